// Shared set-up of the application's screen tests: a private home folder, a manual run-loop clock, a shown
// window with a navigation controller, the system log captured, and a loader that the test drives by hand.
#pragma once

#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/browsers/FileLoader.h"
#include "platform/services/clock.h"
#include "platform/services/dispatch.h"
#include "platform/services/temporary_directory.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "platform/ui/window.h"
#include "tests/platform/ui_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

// A loader that keeps its callbacks for the test to call, and counts what it was asked.
class ManualLoader : public FileLoader
{
  public:
    void BeginLoading(Finished f, Progress p, Failed x) override
    {
        begins++;
        finished = std::move(f);
        progress = std::move(p);
        failed = std::move(x);
    }
    void cancel() override { cancels++; }

    int begins = 0;
    int cancels = 0;
    Finished finished;
    Progress progress;
    Failed failed;
};

class ViewerAppTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        tb::UserDefaults::ResetStandard();
        tb::RunLoop::Main().SetClock(&clock);
        tb::Application::Shared().SetIdiom(tb::InterfaceIdiom::Pad);
        tb::Application::Shared().SetQuitHandler([] {});
        tb::Application::Shared().SetActive(true);
        window = tb::Make<tb::Window>(tb::Rect(0, 0, 768, 1024));
    }
    void TearDown() override
    {
        for (auto& p : tb::ModalPanel::Shown())
            p->DismissWithClickedButtonIndex(-1, false);
        Advance(1);
        window->SetRootViewController(nullptr);
        navigation.reset();
        window.reset();
        tb::DrainMainQueue();
        tb::RunLoop::Main().SetClock(nullptr);
        tb::Application::Shared().SetQuitHandler({});
        tb::UserDefaults::ResetStandard();
    }

    // Shows a navigation controller with this root.
    void Show(std::shared_ptr<tb::ViewController> root)
    {
        navigation = std::make_shared<tb::NavigationController>(std::move(root));
        window->SetRootViewController(navigation);
        window->MakeKeyAndVisible();
        Advance(1);
    }

    // Moves time on and runs what falls due, then what was posted to the main thread.
    void Advance(double seconds)
    {
        tb::DrainMainQueue();
        clock.Advance(seconds);
        tb::DrainMainQueue();
    }

    // Runs the main thread's queue until the condition holds (real time); false after the timeout.
    static bool PumpUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds timeout = kEventWait)
    {
        return WaitUntil(condition, timeout, [] {
            tb::DrainMainQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    }

    // Runs a Qt event loop until the condition holds (Chromium's replies arrive as events); false after the
    // timeout.
    static bool LoopUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = kEventWait)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        QEventLoop loop;
        QTimer poll;
        bool met = condition();
        QObject::connect(&poll, &QTimer::timeout, [&] {
            tb::DrainMainQueue();
            met = condition();
            if (met || std::chrono::steady_clock::now() > end)
                loop.quit();
        });
        if (!met)
        {
            poll.start(5);
            loop.exec();
        }
        return met;
    }

    TempHome home;
    tb::ManualClock clock;
    std::shared_ptr<tb::Window> window;
    std::shared_ptr<tb::NavigationController> navigation;
};

// A viewer test that opens its files from the cache folder, as the browser leaves them there. The files a suite
// makes once (in its SetUpTestSuite) go into fixtures, which goes when the suite ends.
class CachedViewerTest : public ViewerAppTest
{
  protected:
    static void TearDownTestSuite()
    {
        delete fixtures;
        fixtures = nullptr;
    }
    void SetUp() override
    {
        ViewerAppTest::SetUp();
        cache = *tb::temporaryDirectory();
    }

    // Copies every file of the folder into the cache.
    void CacheFilesOf(const std::string& folder)
    {
        for (auto& e : std::filesystem::directory_iterator(folder))
            std::filesystem::copy_file(e.path(), cache + e.path().filename().string());
    }
    // Writes the bytes into the cache under name; the file's path.
    std::string Write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(cache + name, std::ios::binary) << bytes;
        return cache + name;
    }

    static inline TempHome* fixtures = nullptr;
    std::string cache;
};
