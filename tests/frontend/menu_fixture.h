// Set-up shared by the tests of the settings screen, the ROM browser and the pause menu: a private
// TALLOWBOX_HOME with a fresh user-defaults store, a manual clock on the main run loop, and a shown window.
#pragma once

#include <QApplication>
#include <QTest>
#include <memory>

#include <gtest/gtest.h>

#include "platform/services/clock.h"
#include "platform/services/dispatch.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"
#include "tests/support/temp_home.h"

class MenuTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        tb::UserDefaults::ResetStandard();
        tb::RunLoop::Main().SetClock(&clock);
        tb::Application::Shared().SetIdiom(tb::InterfaceIdiom::Pad);
        window = tb::Make<tb::Window>(tb::Rect(0, 0, 768, 1024));
    }
    void TearDown() override
    {
        for (auto& p : tb::ModalPanel::Shown())
            p->DismissWithClickedButtonIndex(-1, false);
        Advance(1);
        window.reset();
        tb::DrainMainQueue();
        tb::UserDefaults::ResetStandard();
        tb::RunLoop::Main().SetClock(nullptr);
    }
    // Moves time on and runs what falls due, then what was posted to the main thread.
    void Advance(double seconds)
    {
        tb::DrainMainQueue();
        clock.Advance(seconds);
        tb::DrainMainQueue();
    }
    void Settle() { Advance(2); }
    void Show(const std::shared_ptr<tb::ViewController>& root)
    {
        window->SetRootViewController(root);
        window->MakeKeyAndVisible();
        Settle();
    }
    static void ClickCentre(const tb::View& view)
    {
        tb::Rect b = view.Bounds();
        QTest::mouseClick(view.Widget(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(static_cast<int>(b.Width() / 2), static_cast<int>(b.Height() / 2)));
    }

    TempHome home;
    tb::ManualClock clock;
    std::shared_ptr<tb::Window> window;
};
