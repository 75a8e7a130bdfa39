// Shared set-up of the media players' tests: the platform tests' window and manual clock, the process's
// private PulseAudio daemon, media files made once per process, and waits that run Qt's event loop in real
// time (the players decode and play on their own).
#pragma once

#include <QColor>
#include <QImage>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "platform/services/dispatch.h"
#include "tests/platform/ui_fixture.h"
#include "tests/support/media_files.h"
#include "tests/support/pulse_server.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

class MediaTest : public UiTest
{
  protected:
    static void SetUpTestSuite() { files = new TempHome; }
    static void TearDownTestSuite()
    {
        delete files;
        files = nullptr;
    }
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(SharedPulseServer().Ready()) << SharedPulseServer().Error();
    }

    static std::string File(const std::string& name)
    {
        std::string path = MakeMediaFile(files->Path(), name);
        EXPECT_FALSE(path.empty()) << "ffmpeg could not make " << name;
        return path;
    }

    // Runs the event loop until the condition holds; false after the timeout.
    static bool PumpUntil(const std::function<bool()>& condition,
                          std::chrono::milliseconds limit = kEventWait)
    {
        return WaitUntil(condition, limit, [] {
            tb::DrainMainQueue();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
    }
    static void PumpFor(double seconds)
    {
        PumpUntil([] { return false; }, std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
    }

    // Whether the picture's centre is near the colour (each channel within 48 of it).
    static bool CentreIs(const QImage& image, QColor want)
    {
        if (image.isNull())
            return false;
        QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
        return std::abs(c.red() - want.red()) <= 48 && std::abs(c.green() - want.green()) <= 48 &&
               std::abs(c.blue() - want.blue()) <= 48;
    }

    static inline TempHome* files = nullptr;
};
