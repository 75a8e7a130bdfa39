// Views and controls: hierarchy and coordinates, autoresizing, touch events of controls (inside,
// outside, drags), the responder chain to the controller, buttons' looks by state, switches and sliders
// by mouse and keyboard, the progress overlay, the application's activity.
#include <limits>
#include <string>
#include <vector>

#include "platform/services/notification_center.h"
#include "platform/ui/activity_indicator.h"
#include "platform/ui/controls.h"
#include "platform/ui/view_controller.h"
#include "tests/platform/ui_fixture.h"

namespace
{
class ControlsTest : public UiTest
{
  protected:
    void SetUp() override
    {
        // GoogleTest calls only the most derived SetUp, so the base one has to be called by hand,
        // and before the window is used.
        UiTest::SetUp();
        window->MakeKeyAndVisible();
    }
};

TEST_F(ControlsTest, HierarchyOrderAndCoordinates)
{
    auto a = tb::Make<tb::View>(tb::Rect(10, 20, 200, 200));
    auto b = tb::Make<tb::View>(tb::Rect(5, 5, 50, 50));
    auto c = tb::Make<tb::View>(tb::Rect(0, 0, 10, 10));
    window->AddSubview(a);
    a->AddSubview(b);
    a->AddSubview(c);
    // Each step adds the origin of the view: 1 + 5 + 10 = 16 across and 1 + 5 + 20 = 26 down. A
    // null view means the window.
    EXPECT_EQ(b->ConvertPointToView({1, 1}, nullptr), (tb::Point{16, 26}));
    // Siblings convert through their common superview: (1, 1) in b is (6, 6) in a, and c starts at
    // the origin of a.
    EXPECT_EQ(c->ConvertPointFromView({1, 1}, b.get()), (tb::Point{6, 6}));
    a->BringSubviewToFront(b.get());
    // The last subview is the front-most one, the first lies at the back.
    EXPECT_EQ(a->Subviews().back(), b);
    a->InsertSubviewBelow(c, b.get()); // moving within the same superview
    EXPECT_EQ(a->Subviews().front(), c);
    // The view was already a subview, so it is moved and not listed a second time.
    EXPECT_EQ(a->Subviews().size(), 2u);
    // A subview moved to another superview leaves the first.
    window->AddSubview(c);
    EXPECT_EQ(a->Subviews().size(), 1u);
    EXPECT_EQ(c->Superview().get(), window.get());
    EXPECT_EQ(c->GetWindow(), window.get());
    c->RemoveFromSuperview();
    EXPECT_EQ(c->GetWindow(), nullptr);
    // A view outlives a superview that goes.
    a->RemoveFromSuperview();
    // The window has let go of a, so this drops the last reference held here. The subview b lives
    // on through its own pointer and must report no superview instead of a dangling one.
    a.reset();
    EXPECT_FALSE(b->Superview());
    EXPECT_EQ(b->Frame(), tb::Rect(5, 5, 50, 50));
}

TEST_F(ControlsTest, AutoresizingSharesTheChangeAmongFlexibleParts)
{
    struct Case
    {
        unsigned mask;
        tb::Rect before, after; // in a 100 x 100 superview grown to 200 x 150
    };
    // The superview grows by 100 across and 50 down. Flexible sizes take it all, so 80 x 80
    // becomes 180 x 130. Two flexible side margins of 40 each take 50, moving x from 40 to 90. In
    // the last row, like a bar at the bottom, the top margin takes the 50 and y goes from 56 to
    // 106.
    const Case cases[] = {
        {tb::FlexibleWidth | tb::FlexibleHeight, {10, 10, 80, 80}, {10, 10, 180, 130}},
        {tb::FlexibleLeftMargin | tb::FlexibleTopMargin, {10, 10, 20, 20}, {110, 60, 20, 20}},
        {tb::FlexibleLeftMargin | tb::FlexibleRightMargin, {40, 0, 20, 10}, {90, 0, 20, 10}},
        {tb::AutoresizingNone, {10, 10, 20, 20}, {10, 10, 20, 20}},
        {tb::FlexibleWidth | tb::FlexibleTopMargin, {0, 56, 100, 44}, {0, 106, 200, 44}},
    };
    for (const Case& c : cases)
    {
        auto parent = tb::Make<tb::View>(tb::Rect(0, 0, 100, 100));
        auto child = tb::Make<tb::View>(c.before);
        // The mask and the superview must both be set before the resize, because the child is
        // adjusted when the frame of the parent changes.
        child->SetAutoresizingMask(c.mask);
        parent->AddSubview(child);
        parent->SetFrame(tb::Rect(0, 0, 200, 150));
        EXPECT_EQ(child->Frame(), c.after) << c.mask;
    }
}

TEST_F(ControlsTest, ButtonEventsInsideOutsideAndByKeyboard)
{
    auto b = tb::Make<tb::Button>(tb::ButtonType::RoundedRect, tb::Rect(100, 100, 100, 40));
    window->AddSubview(b);
    std::vector<std::string> seen;
    // Turns an event into a short word, so that a whole sequence can be compared as one list.
    auto name = [](unsigned e) -> std::string {
        switch (e)
        {
        case tb::TouchDown: return "down";
        case tb::TouchDragInside: return "drag-in";
        case tb::TouchDragOutside: return "drag-out";
        case tb::TouchDragExit: return "exit";
        case tb::TouchDragEnter: return "enter";
        case tb::TouchUpInside: return "up-in";
        case tb::TouchUpOutside: return "up-out";
        default: return "other";
        }
    };
    b->AddTarget(tb::AllTouchEvents, [&](tb::Control& c, tb::ControlEvent e) {
        // The star marks that the button was highlighted at the moment the event was sent, so the
        // lists below also check when the highlight changes.
        seen.push_back(name(e) + (c.IsHighlighted() ? "*" : ""));
    });
    ClickCentre(*b);
    // The release comes without a star: the highlight is taken away before the up event goes out.
    EXPECT_EQ(seen, (std::vector<std::string>{"down*", "up-in"}));
    seen.clear();
    // Slide far off the button and let go: up outside. A little past the edge still counts as inside.
    QTest::mousePress(b->Widget(), Qt::LeftButton, {}, QPoint(50, 20));
    // The button is 100 wide, so x = 150 is 50 past its edge and still tracks as inside. At x =
    // 400 the touch has left, and that single move sends the exit first and then the outside drag,
    // both after the highlight is gone.
    QTest::mouseMove(b->Widget(), QPoint(150, 20));
    QTest::mouseMove(b->Widget(), QPoint(400, 20));
    QTest::mouseRelease(b->Widget(), Qt::LeftButton, {}, QPoint(400, 20));
    EXPECT_EQ(seen, (std::vector<std::string>{"down*", "drag-in*", "exit", "drag-out", "up-out"}));
    seen.clear();
    b->BecomeFirstResponder();
    Key(*b, Qt::Key_Space);
    // The space bar sends the same pair as a click, but without highlighting the button.
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "up-in"}));
    seen.clear();
    b->SetEnabled(false);
    ClickCentre(*b);
    Key(*b, Qt::Key_Return);
    EXPECT_TRUE(seen.empty());
    // Enabled again first, so that the silence that follows can only come from the removed
    // targets.
    b->SetEnabled(true);
    b->RemoveAllTargets();
    ClickCentre(*b);
    EXPECT_TRUE(seen.empty());
}

TEST_F(ControlsTest, ButtonLooksFallBackToTheNormalState)
{
    tb::Button b;
    b.SetTitle("MENU");
    b.SetTitleColor(tb::Color::White(0.75f));
    b.SetTitle("Pressed", tb::StateHighlighted);
    // No title was set for the selected state, so the normal one is used.
    EXPECT_EQ(b.TitleForState(tb::StateSelected), "MENU");
    // The combined state has no title of its own either, but it takes the one of the highlighted
    // part before falling back to the normal one.
    EXPECT_EQ(b.TitleForState(tb::StateHighlighted | tb::StateSelected), "Pressed");
    EXPECT_EQ(b.TitleColorForState(tb::StateDisabled), tb::Color::White(0.75f));
    b.SetHighlighted(true);
    EXPECT_EQ(b.TitleLabel()->Text(), "Pressed");
    b.SetHighlighted(false);
    b.SetEnabled(false);
    EXPECT_EQ(b.TitleLabel()->Text(), "MENU");
    // 0.375 is half of the 0.75 passed to White. Only the colour of the label is dimmed, as
    // TitleColorForState returned the normal colour unchanged for the disabled state.
    EXPECT_FLOAT_EQ(b.TitleLabel()->TextColor().alpha, 0.375f); // dimmed when no disabled colour is set
}

TEST_F(ControlsTest, TouchesNotHandledReachTheControllerThenTheSuperview)
{
    struct Tapped : tb::ViewController
    {
        int taps = 0;
        void TouchesEnded(const tb::TouchSet& t, tb::TouchEvent& e) override
        {
            // Only a first tap counts, so a click taken as the second of a double tap would leave
            // the counter where it is.
            if (!t.empty() && t.front().tapCount == 1)
                ++taps;
        }
    };
    auto c = std::make_shared<Tapped>();
    window->SetRootViewController(c);
    auto inner = tb::Make<tb::View>(tb::Rect(10, 10, 50, 50));
    c->GetView()->AddSubview(inner);
    ClickCentre(*inner);
    // The inner view does nothing with the touch, so it travels on to the controller whose view
    // contains it.
    EXPECT_EQ(c->taps, 1);
    // A view that takes no touches lets them through to what lies below it.
    inner->SetUserInteractionEnabled(false);
    ClickCentre(*inner);
    // Same spot, other route: the touch now lands on the view of the controller itself, since the
    // inner view is passed over.
    EXPECT_EQ(c->taps, 2);
}

TEST_F(ControlsTest, KeyPressesAndReleasesNotHandledReachTheController)
{
    // A game screen holds a button while its key is down: it needs the release as much as the press.
    struct Keys : tb::ViewController
    {
        std::vector<std::string> seen;
        // The comma expression records the key and then returns true, which reports the event as
        // handled.
        bool KeyPressed(QKeyEvent& e) override { return seen.push_back("press " + std::to_string(e.key())), true; }
        bool KeyReleased(QKeyEvent& e) override { return seen.push_back("release " + std::to_string(e.key())), true; }
    };
    struct Focusable : tb::View
    {
        using tb::View::View;
        // Needed for BecomeFirstResponder to succeed below; without the focus the keys would not
        // start at this view.
        bool CanBecomeFirstResponder() const override { return true; }
    };
    auto c = std::make_shared<Keys>();
    window->SetRootViewController(c);
    auto inner = tb::Make<Focusable>(tb::Rect(0, 0, 0, 0)); // no size: it only takes the keyboard
    c->GetView()->AddSubview(inner);
    ASSERT_TRUE(inner->BecomeFirstResponder());
    // Press and release are sent apart, and the view handles neither, so both have to find their
    // own way to the controller.
    QTest::keyPress(inner->Widget(), Qt::Key_Z);
    QTest::keyRelease(inner->Widget(), Qt::Key_Z);
    EXPECT_EQ(c->seen, (std::vector<std::string>{"press " + std::to_string(Qt::Key_Z), "release " + std::to_string(Qt::Key_Z)}));
}

TEST_F(ControlsTest, SwitchAndSliderByMouseAndKeyboard)
{
    auto sw = tb::Make<tb::Switch>(tb::Rect(10, 10, 0, 0));
    window->AddSubview(sw);
    // The switch was made with an empty size and takes its own fixed one.
    EXPECT_EQ(sw->Frame().size, (tb::Size{79, 27}));
    int changes = 0;
    sw->AddTarget(tb::ValueChanged, [&](tb::Control&, tb::ControlEvent) { ++changes; });
    ClickCentre(*sw);
    EXPECT_TRUE(sw->IsOn());
    sw->BecomeFirstResponder();
    Key(*sw, Qt::Key_Space);
    EXPECT_FALSE(sw->IsOn());
    // One change came from the click and one from the space bar.
    EXPECT_EQ(changes, 2);
    sw->SetOn(true); // set by the program: no event
    EXPECT_EQ(changes, 2);

    // A page slider from 1 to 12: the thumb's centre moves over the width less the thumb.
    auto slider = tb::Make<tb::Slider>(tb::Rect(20, 100, 323, 23));
    window->AddSubview(slider);
    slider->SetMaximumValue(12);
    slider->SetMinimumValue(1);
    slider->SetValue(1);
    // The thumb is 23 wide, so its centre runs from 11.5 to 323 - 11.5 = 311.5 on this slider.
    EXPECT_FLOAT_EQ(slider->ThumbCenterX(), 23 / 2.0f);
    std::vector<std::string> seen;
    slider->AddTarget(tb::TouchDown | tb::ValueChanged | tb::TouchUpInside | tb::TouchUpOutside,
                      [&](tb::Control& c, tb::ControlEvent e) {
                          // The value is cut to a whole number to keep the expected strings
                          // simple.
                          seen.push_back(e == tb::ValueChanged ? "value " + std::to_string(static_cast<int>(static_cast<tb::Slider&>(c).Value()))
                                                               : e == tb::TouchDown ? "down" : "up");
                      });
    // Press at the end of the track: the thumb jumps there.
    QTest::mousePress(slider->Widget(), Qt::LeftButton, {}, QPoint(320, 11));
    // The press at x = 320 lies beyond 311.5, the last place of the centre, so the value is held
    // at the maximum of 12.
    QTest::mouseRelease(slider->Widget(), Qt::LeftButton, {}, QPoint(320, 11));
    EXPECT_EQ(slider->Value(), 12);
    // With the mouse the thumb jumps before the down event is sent, so the value comes first. The
    // keyboard order below differs: down, value, up.
    EXPECT_EQ(seen, (std::vector<std::string>{"value 12", "down", "up"}));
    seen.clear();
    slider->BecomeFirstResponder();
    Key(*slider, Qt::Key_Left);
    EXPECT_EQ(slider->Value(), 11);
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "value 11", "up"}));
    // Going from 11 to 12 adds three events to the three already seen. The key after it adds none,
    // which gives the 6 checked below.
    Key(*slider, Qt::Key_End);
    Key(*slider, Qt::Key_Right); // at the end: nothing moves, nothing is sent
    EXPECT_EQ(seen.size(), 6u);
    // A range of one value puts the thumb at its left-most place.
    slider->SetMaximumValue(1);
    // The value stood at 12 and is pulled down to the new maximum.
    EXPECT_EQ(slider->Value(), 1);
    // With the minimum equal to the maximum there is no range to divide by, so the position must
    // not come out as NaN.
    EXPECT_FLOAT_EQ(slider->ThumbCenterX(), 23 / 2.0f);
}

TEST_F(ControlsTest, ProgressOverlayShowsHidesAndRemovesItself)
{
    auto screen = tb::Make<tb::View>(window->Bounds());
    window->AddSubview(screen);
    auto hud = tb::Make<tb::ProgressHUD>(screen);
    // Passing the screen to the constructor does not attach the overlay; it still has to be added.
    screen->AddSubview(hud);
    hud->SetLabelText("Loading File");
    hud->SetMode(tb::ProgressHUDMode::Determinate);
    hud->SetProgress(0);
    hud->SetRemoveFromSuperviewOnHide(true);
    hud->Show(true);
    // Stops partway through the fade, where the alpha must lie strictly between its two ends.
    Advance(0.15);
    EXPECT_GT(hud->PresentationAlpha(), 0);
    EXPECT_LT(hud->PresentationAlpha(), 1);
    Settle();
    EXPECT_EQ(hud->PresentationAlpha(), 1);
    // Progress is held within 0 to 1, so 2 becomes 1.
    hud->SetProgress(2.0f);
    EXPECT_EQ(hud->Progress(), 1);
    // NaN fails every ordered comparison, so a plain range check could let it through. It has to
    // end up as 0.
    hud->SetProgress(std::numeric_limits<float>::quiet_NaN()); // a size-0 download's fraction
    EXPECT_EQ(hud->Progress(), 0);
    hud->Hide(true);
    // The overlay stays attached while it fades out and is removed only once the animation is
    // over.
    EXPECT_EQ(hud->Superview(), screen);
    Settle();
    EXPECT_FALSE(hud->Superview());
    // Shown again before a hide has finished: it stays.
    auto again = tb::ProgressHUD::ShowAddedTo(screen, false);
    again->SetRemoveFromSuperviewOnHide(true);
    // The animated hide leaves a removal pending, and the Show that follows has to cancel it.
    // Otherwise Settle would run the fade to its end and detach the overlay.
    again->Hide(true);
    again->Show(false);
    Settle();
    EXPECT_EQ(again->Superview(), screen);
    EXPECT_TRUE(again->IsShowing());
}

TEST_F(ControlsTest, ActivityIndicatorTurnsOnTheClockAndHidesWhenStopped)
{
    auto spinner = tb::Make<tb::ActivityIndicator>(tb::ActivityIndicatorStyle::Gray);
    window->AddSubview(spinner);
    // A spinner that has not been started is hidden, just like one that was stopped.
    EXPECT_TRUE(spinner->IsHidden());
    spinner->StartAnimating();
    EXPECT_FALSE(spinner->IsHidden());
    // 0.51 s at twelve steps a second is 6.12 steps, hence phase 6. The extra hundredth keeps the
    // test off the exact boundary at 0.5 s.
    Advance(0.51); // twelve steps a second
    EXPECT_EQ(spinner->Phase(), 6);
    spinner->StopAnimating();
    // A running spinner would move six more steps in this time, so an unchanged phase proves that
    // it stopped.
    Advance(0.5);
    EXPECT_EQ(spinner->Phase(), 6);
    EXPECT_TRUE(spinner->IsHidden());
}

TEST_F(ControlsTest, LabelsShrinkToFitAndMeasure)
{
    tb::Label l(tb::Rect(0, 0, 60, 20));
    l.SetText("A long title that cannot fit");
    l.SetFont(tb::Font::System(17));
    l.SetAdjustsFontSizeToFitWidth(true);
    l.SetMinimumFontSize(8);
    // The first check proves that the text was shrunk below the requested 17, the second that the
    // shrinking respects the minimum size of 8.
    EXPECT_LT(l.FittedFont().size, 17);
    EXPECT_GE(l.FittedFont().size, 8);
    // The same box for a short and a long page count, measured on the widest text.
    tb::Font f = tb::Font::Named("HelveticaNeue", 16);
    EXPECT_EQ(f.family, "HelveticaNeue");
    EXPECT_TRUE(tb::Font::Named("HelveticaNeue-Bold", 16).bold);
    tb::Size wide = f.Measure("555/555");
    EXPECT_GT(wide.width, f.Measure("1/9").width);
    // The width of 60 limits the lines, while the height of 0 sets no limit: the result is taller
    // than the single line measured above.
    tb::Size wrapped = f.Measure("several words that wrap onto more lines", {60, 0}, true);
    EXPECT_LE(wrapped.width, 60);
    EXPECT_GT(wrapped.height, wide.height);
}

TEST_F(ControlsTest, TheApplicationResignsActiveOnFocusLossAndOnClose)
{
    auto& app = tb::Application::Shared();
    std::vector<std::string> seen;
    // Only the address is used, as the key under which the observers are added and later removed.
    // The value is never read.
    int observer;
    for (const char* n : {tb::kApplicationWillResignActiveNotification, tb::kApplicationDidBecomeActiveNotification,
                          tb::kApplicationWillTerminateNotification})
        tb::NotificationCenter::Default().AddObserver(&observer, n, [&](const tb::Notification& note) { seen.push_back(note.name); });
    bool quit = false;
    app.SetQuitHandler([&] { quit = true; });
    // The application is active already, so this sends nothing, and the list below starts with the
    // resign notice.
    app.SetActive(true);
    app.SetActive(false);
    app.SetActive(false); // told once
    app.SetActive(true);
    EXPECT_EQ(seen, (std::vector<std::string>{"ApplicationWillResignActive", "ApplicationDidBecomeActive"}));
    seen.clear();
    // Closing the window resigns first and terminates second, so observers can rely on that order,
    // and then the quit handler has run as well.
    window->Widget()->close();
    EXPECT_EQ(seen, (std::vector<std::string>{"ApplicationWillResignActive", "ApplicationWillTerminate"}));
    EXPECT_TRUE(quit);
    // The notification centre and the application are shared and outlive this test, while the
    // observers and the handler refer to its local variables, so both must be detached before it
    // ends.
    tb::NotificationCenter::Default().RemoveObserver(&observer);
    app.SetQuitHandler({});
    // Closing left the application inactive, so the active state is put back for the tests that
    // follow.
    app.SetActive(true);
    // Background tasks live until their owner ends them.
    int task = app.BeginBackgroundTask();
    EXPECT_EQ(app.RunningBackgroundTaskCount(), 1u);
    app.EndBackgroundTask(task);
    EXPECT_EQ(app.RunningBackgroundTaskCount(), 0u);
}

} // namespace

namespace
{
// Fingers on a touch screen: each view follows the fingers that landed on it; a view without multiple
// touch follows the first only.
struct Fingers : tb::View
{
    std::vector<std::string> seen;
    // Adds one entry per finger, with x in the coordinates of this view cut to a whole number. A
    // touch at 410 in the window is therefore "began 10" for a view that starts at 400.
    void Note(const char* what, const tb::TouchSet& t)
    {
        for (auto& touch : t)
            seen.push_back(std::string(what) + " " + std::to_string(static_cast<int>(touch.LocationInView(this).x)));
    }
    void TouchesBegan(const tb::TouchSet& t, tb::TouchEvent&) override { Note("began", t); }
    void TouchesMoved(const tb::TouchSet& t, tb::TouchEvent&) override { Note("moved", t); }
    void TouchesEnded(const tb::TouchSet& t, tb::TouchEvent&) override { Note("ended", t); }
};

TEST_F(ControlsTest, TouchScreenFingersGoToTheViewsTheyLandOn)
{
    auto pad = tb::Make<Fingers>();
    pad->SetFrame(tb::Rect(0, 300, 150, 150));
    auto button = tb::Make<Fingers>();
    button->SetFrame(tb::Rect(400, 300, 60, 60));
    auto multi = tb::Make<Fingers>();
    multi->SetFrame(tb::Rect(0, 0, 300, 200));
    // Only this view hears more than one finger; pad and button keep the default.
    multi->SetMultipleTouchEnabled(true);
    for (auto& v : {pad, button, multi})
        window->AddSubview(v);
    // The caller owns the device that QTest creates, so the smart pointer frees it at the end of
    // the test.
    std::unique_ptr<QPointingDevice> owned(QTest::createTouchDevice());
    QPointingDevice* device = owned.get();
    QWidget* w = window->Widget();
    // The temporary sequence sends its event when it is destroyed at the end of the statement, so
    // both fingers arrive in one event.
    QTest::touchEvent(w, device).press(0, QPoint(10, 310)).press(1, QPoint(410, 310));
    // The second finger is still down and has to be named in the event, but as it did not move,
    // the button gets no "moved" entry.
    QTest::touchEvent(w, device).move(0, QPoint(20, 310)).stationary(1);
    QTest::touchEvent(w, device).release(0, QPoint(20, 310)).release(1, QPoint(410, 310));
    // Each view hears only its own finger, although both came in the same events.
    EXPECT_EQ(pad->seen, (std::vector<std::string>{"began 10", "moved 20", "ended 20"}));
    EXPECT_EQ(button->seen, (std::vector<std::string>{"began 10", "ended 10"}));
    // Two fingers on one view: a view with multiple touch hears both, one without hears the first.
    QTest::touchEvent(w, device).press(0, QPoint(10, 10)).press(1, QPoint(50, 10));
    QTest::touchEvent(w, device).release(0, QPoint(10, 10)).release(1, QPoint(50, 10));
    EXPECT_EQ(multi->seen, (std::vector<std::string>{"began 10", "began 50", "ended 10", "ended 50"}));
    // Entries from the first gesture are dropped, so the last check sees the two-finger touch
    // alone.
    pad->seen.clear();
    QTest::touchEvent(w, device).press(0, QPoint(10, 310)).press(1, QPoint(60, 310));
    QTest::touchEvent(w, device).release(0, QPoint(10, 310)).release(1, QPoint(60, 310));
    // The finger at x = 60 also lies on the pad, but it landed second, so neither its press nor
    // its release is reported.
    EXPECT_EQ(pad->seen, (std::vector<std::string>{"began 10", "ended 10"}));
}
} // namespace
