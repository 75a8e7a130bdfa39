// Shared set-up of the platform tests: a manual clock on the main run loop, a shown window, helpers that
// move time on and deliver clicks and keys as the desktop would.
#pragma once

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/services/clock.h"
#include "platform/services/dispatch.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

// The alerts now shown, as (title, message).
inline std::vector<std::pair<std::string, std::string>> Alerts()
{
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& p : tb::ModalPanel::Shown())
        if (auto* alert = dynamic_cast<tb::AlertView*>(p.get()))
            out.emplace_back(alert->Title(), alert->Message());
    return out;
}

// The texts of the labels in the view's tree that are shown (neither they nor a view above them hidden).
inline std::vector<std::string> ShownTexts(const tb::View& view)
{
    std::vector<std::string> out;
    if (view.IsHidden())
        return out;
    if (auto* label = dynamic_cast<const tb::Label*>(&view); label && !label->Text().empty())
        out.push_back(label->Text());
    for (const auto& sub : view.Subviews())
        for (std::string& text : ShownTexts(*sub))
            out.push_back(std::move(text));
    return out;
}

// The sheet or alert shown last.
inline std::shared_ptr<tb::ModalPanel> Top()
{
    auto shown = tb::ModalPanel::Shown();
    return shown.empty() ? nullptr : shown.back();
}

class UiTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        tb::RunLoop::Main().SetClock(&clock);
        tb::Application::Shared().SetIdiom(tb::InterfaceIdiom::Pad);
        window = tb::Make<tb::Window>(tb::Rect(0, 0, 768, 1024));
    }
    void TearDown() override
    {
        // Leave no alert or sheet for the next test.
        for (auto& p : tb::ModalPanel::Shown())
            p->DismissWithClickedButtonIndex(-1, false);
        Advance(1);
        window.reset();
        tb::DrainMainQueue();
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

    // A click (press and release) at a point of a view.
    static void Click(const tb::View& view, tb::Point p)
    {
        QTest::mouseClick(view.Widget(), Qt::LeftButton, Qt::NoModifier, QPoint(static_cast<int>(p.x), static_cast<int>(p.y)));
    }
    static void ClickCentre(const tb::View& view)
    {
        tb::Rect b = view.Bounds();
        Click(view, {b.Width() / 2, b.Height() / 2});
    }
    static void Key(const tb::View& view, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(view.Widget(), key, mods);
    }
    static void KeyToFocus(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget* w = QApplication::focusWidget();
        ASSERT_NE(w, nullptr);
        QTest::keyClick(w, key, mods);
    }

    tb::ManualClock clock;
    std::shared_ptr<tb::Window> window;
};
