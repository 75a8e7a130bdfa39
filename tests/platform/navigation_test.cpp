// Navigation and modal presentation: the lifecycle calls in the phone's order, the stack during them,
// the bars, the keyboard's way back, and the keyboard going to the screen that appears.
#include <string>
#include <vector>

#include "platform/ui/navigation_controller.h"
#include "platform/ui/text_input.h"
#include "tests/platform/ui_fixture.h"

namespace
{
using Log = std::vector<std::string>;

// Writes its lifecycle calls into a log that several screens share, so one comparison checks both
// which calls came and their order across screens. An animated call gets the suffix "(a)": the
// name "root" yields "root.willDisappear(a)" with animation and "root.willDisappear" without. The
// log is a raw pointer, so it has to be alive for every lifecycle call.
class Screen : public tb::ViewController
{
  public:
    // The parameter has been moved from by the time the body runs, so the title is taken from
    // name_. The bar tests rely on the title being the name: the back button over "root" reads
    // "root".
    Screen(std::string name, Log* log) : name_(std::move(name)), log_(log) { SetTitle(name_); }
    void ViewDidLoad() override { log_->push_back(name_ + ".didLoad"); }
    void ViewWillAppear(bool a) override { Note("willAppear", a); }
    void ViewDidAppear(bool a) override { Note("didAppear", a); }
    void ViewWillDisappear(bool a) override
    {
        Note("willDisappear", a);
        // What a viewer checks to know it was popped: is it still on the stack?
        if (auto* nav = GetNavigationController())
        {
            bool onStack = false;
            for (auto& c : nav->ViewControllers())
                onStack |= c.get() == this;
            // Overwritten at each disappearance, so a test reads the answer of the latest one.
            stillOnStackAtWillDisappear = onStack;
        }
    }
    void ViewDidDisappear(bool a) override { Note("didDisappear", a); }
    // Stays at its initial true when the screen has no navigation controller, so false can only
    // come from a call where the controller was reachable and its list no longer held the screen.
    bool stillOnStackAtWillDisappear = true;

  private:
    void Note(const char* what, bool animated) { log_->push_back(name_ + "." + what + (animated ? "(a)" : "")); }
    std::string name_;
    Log* log_;
};

// Starts each test with a navigation controller showing only "root" in the key window, and with an
// empty log.
class NavigationTest : public UiTest
{
  protected:
    void SetUp() override
    {
        UiTest::SetUp();
        root = std::make_shared<Screen>("root", &log);
        nav = std::make_shared<tb::NavigationController>(root);
        window->SetRootViewController(nav);
        window->MakeKeyAndVisible();
        Settle();
        // Cleared only after Settle, once the root's own first appearance has run its course.
        // Clearing earlier could leave some of those entries in front of what a test expects.
        log.clear();
    }
    // Does not settle: an animated push returns while the slide is still going, and the caller has
    // to turn time on. The shared log also receives the calls of pushes that are mere preparation,
    // which is why many tests clear it afterwards.
    std::shared_ptr<Screen> Push(const std::string& name, bool animated)
    {
        auto s = std::make_shared<Screen>(name, &log);
        nav->PushViewController(s, animated);
        return s;
    }
    // Declared ahead of root and nav because members are destroyed in reverse order: the log is
    // still there when those two let go of their screens.
    Log log;
    std::shared_ptr<Screen> root;
    std::shared_ptr<tb::NavigationController> nav;
};

TEST_F(NavigationTest, AnimatedPushGivesWillCallsAtOnceAndDidCallsAfterTheSlide)
{
    auto a = Push("a", true);
    // Compared with no time passed since the push: loading and both "will" calls have to happen
    // inside PushViewController, and the "did" calls must not be there yet.
    EXPECT_EQ(log, (Log{"a.didLoad", "root.willDisappear(a)", "a.willAppear(a)"}));
    EXPECT_TRUE(nav->IsTransitioning());
    // The step has to be shorter than kTransitionDuration, or the slide would be over and x would
    // already be 0.
    Advance(0.1);
    // Mid-slide the new screen is on its way in from the right.
    float x = a->GetView()->PresentationFrame().X();
    EXPECT_GT(x, 0);
    EXPECT_LT(x, window->Frame().Width());
    // A whole duration on top of the 0.1 already spent, so the slide is past its end whatever the
    // constant's value.
    Advance(tb::NavigationController::kTransitionDuration);
    EXPECT_EQ(log, (Log{"a.didLoad", "root.willDisappear(a)", "a.willAppear(a)", "root.didDisappear(a)", "a.didAppear(a)"}));
    EXPECT_FALSE(nav->IsTransitioning());
    EXPECT_EQ(a->GetView()->PresentationFrame().X(), 0);
    EXPECT_FALSE(root->GetView()->Superview()); // the covered screen's view leaves the window
    EXPECT_EQ(nav->GetNavigationBar()->TitleLabel()->Text(), "a");
    // An assertion rather than an expectation, since the next line dereferences the button.
    ASSERT_TRUE(nav->GetNavigationBar()->BackButton());
    EXPECT_EQ(nav->GetNavigationBar()->BackButton()->CurrentTitle(), "root");
}

// Two states change at different times in an animated pop. The screen leaves the list before
// willDisappear, while its link to the controller lasts until the slide ends. Without that link
// Screen could not look at the list, and its flag would keep the initial true.
TEST_F(NavigationTest, PoppedScreenIsOffTheStackWhenToldItWillDisappear)
{
    auto a = Push("a", false);
    log.clear();
    auto popped = nav->PopViewController(true);
    EXPECT_EQ(popped, a);
    EXPECT_FALSE(a->stillOnStackAtWillDisappear);
    EXPECT_EQ(a->GetNavigationController(), nav.get()); // until the slide ends
    Settle();
    EXPECT_EQ(log, (Log{"a.willDisappear(a)", "root.willAppear(a)", "a.didDisappear(a)", "root.didAppear(a)"}));
    EXPECT_EQ(a->GetNavigationController(), nullptr);
    EXPECT_EQ(nav->ViewControllers().size(), 1u);
}

// The counterpart of the pop: pushing b also makes a disappear, but a remains in the list, so the
// same look at the stack gives the other answer.
TEST_F(NavigationTest, CoveredScreenStaysOnTheStack)
{
    auto a = Push("a", false);
    Push("b", false);
    EXPECT_TRUE(a->stillOnStackAtWillDisappear);
}

TEST_F(NavigationTest, PopToAControllerAndToTheRootTellOnlyTheTopAndTheNewTop)
{
    Push("a", false);
    auto b = Push("b", false);
    Push("c", false);
    log.clear();
    // The stack is root, a, b, c, so going back to b takes off c alone and the result has one
    // entry.
    auto popped = nav->PopToViewController(b.get(), false);
    ASSERT_EQ(popped.size(), 1u);
    EXPECT_EQ(log, (Log{"c.willDisappear", "b.willAppear", "c.didDisappear", "b.didAppear"}));
    log.clear();
    // From root, a, b this removes two screens, yet the log names only b and root: a was already
    // covered, so nothing about its visibility changes and it gets no call.
    popped = nav->PopToRootViewController(false);
    EXPECT_EQ(popped.size(), 2u);
    EXPECT_EQ(log, (Log{"b.willDisappear", "root.willAppear", "b.didDisappear", "root.didAppear"}));
    // With only the root left, popping to it is a valid request that removes nothing and returns
    // an empty list.
    EXPECT_TRUE(nav->PopToRootViewController(false).empty());
    EXPECT_EQ(nav->PopViewController(false), nullptr); // the root stays
}

TEST_F(NavigationTest, ReplacingTheTopWithoutAnimation)
{
    // A viewer that leaves for good puts its successor in its own place.
    auto viewer = Push("viewer", false);
    log.clear();
    // This is a copy, so the edits below do not touch the controller. The change happens in one
    // step when SetViewControllers receives the finished list.
    auto stack = nav->ViewControllers();
    stack.pop_back();
    auto browser = std::make_shared<Screen>("browser", &log);
    stack.push_back(browser);
    nav->SetViewControllers(stack, false);
    EXPECT_FALSE(viewer->stillOnStackAtWillDisappear);
    // The successor is loaded before the old top hears anything, and both then go through the same
    // order of calls as in a push. The screen below, root, is not told, because it is covered
    // before and after.
    EXPECT_EQ(log, (Log{"browser.didLoad", "viewer.willDisappear", "browser.willAppear", "viewer.didDisappear", "browser.didAppear"}));
    ASSERT_EQ(nav->ViewControllers().size(), 2u);
    EXPECT_EQ(nav->TopViewController(), browser);
    EXPECT_EQ(nav->GetNavigationBar()->BackButton()->CurrentTitle(), "root");
}

TEST_F(NavigationTest, BackButtonAndKeyboardGoBack)
{
    Push("a", false);
    Push("b", false);
    // Three screens are on the stack here, so the click leaves two and the key after it leaves the
    // root alone.
    ClickCentre(*nav->GetNavigationBar()->BackButton());
    Settle();
    EXPECT_EQ(nav->ViewControllers().size(), 2u);
    Key(*nav->TopViewController()->GetView(), Qt::Key_Left, Qt::AltModifier);
    Settle();
    EXPECT_EQ(nav->ViewControllers().size(), 1u);
    // At the root there is no way back.
    Key(*nav->TopViewController()->GetView(), Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(nav->ViewControllers().size(), 1u);
}

// A screen with two fields that can hold the keyboard.
class FieldsScreen : public Screen
{
  public:
    using Screen::Screen;
    // The base call keeps the "didLoad" entry in the log. The fields span 20 to 50 and 80 to 110,
    // so they do not overlap, and the one added first is the one expected to get the keyboard when
    // the screen appears.
    void ViewDidLoad() override
    {
        Screen::ViewDidLoad();
        for (float y : {20.0f, 80.0f})
        {
            fields.push_back(tb::Make<tb::TextField>(tb::Rect(20, y, 200, 30)));
            GetView()->AddSubview(fields.back());
        }
    }
    std::vector<std::shared_ptr<tb::TextField>> fields;
};

// One screen, a, is covered in turn by a sheet, an alert and a pushed screen. After each the
// keyboard has to be back inside it, and for the sheet and the alert in the very field that had
// it.
TEST_F(NavigationTest, AScreenThatAppearsTakesTheKeyboardAndGetsItBackWhenWhatCoveredItGoes)
{
    // Whether the keyboard is in the view (the window's focus, also while the window is not active).
    auto holds = [&](const tb::View& v) {
        QWidget* focus = window->Widget()->focusWidget();
        // True for the view's own widget and for anything nested in it, so asking about a whole
        // screen succeeds when one of its fields has the focus. A window without a focus widget
        // counts as not holding.
        return focus && (focus == v.Widget() || v.Widget()->isAncestorOf(focus));
    };
    auto a = std::make_shared<FieldsScreen>("a", &log);
    nav->PushViewController(a, true);
    Settle();
    EXPECT_TRUE(holds(*a->fields[0])) << "a pushed screen";
    // Moves the keyboard away from the field it gets by default. Otherwise the later checks could
    // not tell a restored focus from the first field simply being chosen again.
    a->fields[1]->BecomeFirstResponder();

    auto sheet = std::make_shared<FieldsScreen>("sheet", &log);
    sheet->SetModalPresentationStyle(tb::ModalPresentationStyle::FormSheet);
    a->PresentViewController(sheet, true);
    Settle();
    EXPECT_TRUE(holds(*sheet->GetView())) << "a presented sheet";
    sheet->DismissViewController(true);
    Settle();
    EXPECT_TRUE(holds(*a->fields[1])) << "back from the sheet, to the field that had it";

    auto alert = tb::AlertView::Make("Alert", "", {}, "Cancel", {});
    alert->Show();
    Settle();
    EXPECT_FALSE(holds(*a->GetView())) << "the alert holds it";
    // Goes to whatever widget has the focus, so it closes the alert only because the alert has
    // taken the keyboard.
    KeyToFocus(Qt::Key_Escape);
    Settle();
    EXPECT_TRUE(Alerts().empty());
    EXPECT_TRUE(holds(*a->fields[1])) << "back from the alert";

    auto b = std::make_shared<FieldsScreen>("b", &log);
    nav->PushViewController(b, false);
    Settle();
    EXPECT_TRUE(holds(*b->fields[0])) << "a screen pushed without a slide";
    nav->PopViewController(true);
    Settle();
    // Asks about the whole view, not a particular field: after a pop it is enough that the
    // keyboard is somewhere in the screen.
    EXPECT_TRUE(holds(*a->GetView())) << "the screen popped back to";
}

TEST_F(NavigationTest, PushingDuringASlideFinishesTheSlideFirst)
{
    Push("a", true);
    // Short enough to leave the first slide unfinished when the second push arrives.
    Advance(0.05);
    Push("b", true);
    Settle();
    // Both "did" calls of the first push come before b is even loaded. The calls of two
    // transitions therefore never interleave, and a has fully appeared before it is told that it
    // will disappear.
    EXPECT_EQ(log, (Log{"a.didLoad", "root.willDisappear(a)", "a.willAppear(a)", "root.didDisappear(a)", "a.didAppear(a)",
                        "b.didLoad", "a.willDisappear(a)", "b.willAppear(a)", "a.didDisappear(a)", "b.didAppear(a)"}));
}

TEST_F(NavigationTest, HidingTheBarGivesTheContentTheWholeHeight)
{
    auto a = Push("a", false);
    // The content's top-left corner measured from the top of the window: kBarHeight while the bar
    // is shown, 0 once it is hidden.
    EXPECT_EQ(a->GetView()->ConvertPointToView({0, 0}, nullptr).y, tb::NavigationController::kBarHeight);
    nav->SetNavigationBarHidden(true, true);
    Settle();
    EXPECT_TRUE(nav->GetNavigationBar()->IsHidden());
    EXPECT_EQ(a->GetView()->ConvertPointToView({0, 0}, nullptr).y, 0);
    EXPECT_EQ(a->GetView()->Frame().Height(), window->Frame().Height());
    nav->SetNavigationBarHidden(false, false);
    // Checked without settling, since a change without animation must have its final layout on
    // return.
    EXPECT_EQ(a->GetView()->Frame().Height(), window->Frame().Height() - tb::NavigationController::kBarHeight);
}

TEST_F(NavigationTest, ResizingTheWindowResizesTheScreenAndTellsOfTheTurn)
{
    class Turning : public Screen
    {
      public:
        using Screen::Screen;
        // Accepts every orientation, so the resize below can turn this screen, unlike the root,
        // which leaves the rule as it is.
        bool ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation) const override { return true; }
        void WillAnimateRotationToInterfaceOrientation(tb::InterfaceOrientation o, double) override { turns.push_back(o); }
        std::vector<tb::InterfaceOrientation> turns;
    };
    auto t = std::make_shared<Turning>("t", &log);
    nav->PushViewController(t, false);
    EXPECT_EQ(t->GetInterfaceOrientation(), tb::InterfaceOrientation::Portrait);
    // The window becomes wider than high, which is what makes it a turn to landscape. The content
    // then gets the full 1024 in width and 768 less the bar in height.
    window->SetFrame(tb::Rect(0, 0, 1024, 768));
    EXPECT_EQ(t->GetView()->Frame().Width(), 1024);
    EXPECT_EQ(t->GetView()->Frame().Height(), 768 - tb::NavigationController::kBarHeight);
    // Exactly one: neither the push nor the layout it causes may be reported as a turn.
    ASSERT_EQ(t->turns.size(), 1u);
    EXPECT_EQ(t->GetInterfaceOrientation(), tb::InterfaceOrientation::LandscapeRight);
    // The root keeps the portrait-only rule.
    EXPECT_EQ(root->GetInterfaceOrientation(), tb::InterfaceOrientation::Portrait);
}

TEST_F(NavigationTest, ModalFormSheetPresentsAndDismissesWithCompletions)
{
    auto top = Push("top", false);
    log.clear();
    auto settings = std::make_shared<Screen>("settings", &log);
    auto sheetNav = std::make_shared<tb::NavigationController>(settings);
    sheetNav->SetModalPresentationStyle(tb::ModalPresentationStyle::FormSheet);
    bool presented = false;
    // The completion writes to a local by reference, so it has to run before the test ends. Settle
    // below sees to that, and the check in between shows that it waits for the animation.
    top->PresentViewController(sheetNav, true, [&] { presented = true; });
    EXPECT_FALSE(presented);
    Settle();
    EXPECT_TRUE(presented);
    // A form sheet leaves the screen below in place: it is told nothing.
    EXPECT_EQ(log, (Log{"settings.didLoad", "settings.willAppear(a)", "settings.didAppear(a)"}));
    // Asked to present by top, but presented by nav: the request moves up to the controller that
    // contains top. In the same way settings finds the presenter through its own container,
    // sheetNav.
    EXPECT_EQ(settings->PresentingViewController(), nav.get());
    tb::Rect f = sheetNav->GetView()->Frame();
    EXPECT_EQ(f.Width(), 540);
    // A sheet 540 wide centred in a window 768 wide leaves (768 - 540) / 2 = 114 on each side.
    EXPECT_EQ(f.X(), (768 - 540) / 2);
    log.clear();
    bool dismissed = false;
    // Sent to the presenter, not to the sheet: a controller that is presenting takes down what it
    // presented.
    settings->PresentingViewController()->DismissViewController(true, [&] { dismissed = true; });
    EXPECT_FALSE(dismissed);
    Settle();
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(log, (Log{"settings.willDisappear(a)", "settings.didDisappear(a)"}));
    EXPECT_EQ(nav->PresentedViewController(), nullptr);
    // The local pointer keeps the controller alive, so its view can still be asked after it has
    // left the window.
    EXPECT_FALSE(sheetNav->GetView()->GetWindow());
}

TEST_F(NavigationTest, FullScreenModalCoversAndUncoversTheScreenBelow)
{
    auto top = Push("top", false);
    log.clear();
    auto modal = std::make_shared<Screen>("modal", &log);
    top->PresentViewController(modal, false);
    // The modal is told first in each phase, both here and on dismissal. A push has the opposite
    // order: there the outgoing screen hears first.
    EXPECT_EQ(log, (Log{"modal.didLoad", "modal.willAppear", "top.willDisappear", "modal.didAppear", "top.didDisappear"}));
    // The whole window, so the navigation bar is covered as well as the content.
    EXPECT_EQ(modal->GetView()->Frame(), window->Bounds());
    log.clear();
    modal->DismissViewController(false); // a presented screen may dismiss itself
    EXPECT_EQ(log, (Log{"modal.willDisappear", "top.willAppear", "modal.didDisappear", "top.didAppear"}));
}

TEST_F(NavigationTest, ModalOnAPhoneCoversTheWindowWhateverItsStyle)
{
    // The idiom belongs to the shared application, so it is put back at the end. Left as Phone, it
    // would change the sheets in tests that run later in the same process.
    tb::Application::Shared().SetIdiom(tb::InterfaceIdiom::Phone);
    auto modal = std::make_shared<Screen>("modal", &log);
    modal->SetModalPresentationStyle(tb::ModalPresentationStyle::FormSheet);
    root->PresentViewController(modal, false);
    EXPECT_EQ(modal->GetView()->Frame(), window->Bounds());
    modal->DismissViewController(false);
    tb::Application::Shared().SetIdiom(tb::InterfaceIdiom::Pad);
}

TEST_F(NavigationTest, BarButtonItemsShowAndAct)
{
    auto a = Push("a", false);
    int taps = 0;
    a->GetNavigationItem().rightBarButtonItem =
        std::make_shared<tb::BarButtonItem>(tb::BarButtonSystemItem::Done, [&](tb::BarButtonItem&) { ++taps; });
    // The item's fields are set directly, and this call is what makes the bar take them over.
    a->NavigationItemChanged();
    auto right = std::dynamic_pointer_cast<tb::Button>(nav->GetNavigationBar()->RightView());
    ASSERT_TRUE(right);
    EXPECT_EQ(right->CurrentTitle(), "Done");

    ClickCentre(*right);
    EXPECT_EQ(taps, 1);
    // A left button takes the back button's place.
    a->GetNavigationItem().leftBarButtonItem = std::make_shared<tb::BarButtonItem>("Cancel", tb::BarButtonStyle::Plain, nullptr);
    a->NavigationItemChanged();
    // The screen lies above the root and would have a back button otherwise, so its absence is due
    // to the left item.
    EXPECT_FALSE(nav->GetNavigationBar()->BackButton());
}

TEST_F(NavigationTest, MemoryWarningUnloadsOnlyViewsOutOfSight)
{
    auto a = Push("a", false);
    log.clear();
    struct Unloading : Screen
    {
        using Screen::Screen;
        void ViewDidUnload() override { unloaded = true; }
        bool unloaded = false;
    };
    auto b = std::make_shared<Unloading>("b", &log);
    nav->PushViewController(b, false);
    // a is loaded but covered by b at this point, while b is on screen: only a's view may go. The
    // controller a itself stays on the stack, which is what allows the pop below to bring it back.
    tb::Application::Shared().PostMemoryWarning();
    EXPECT_FALSE(a->IsViewLoaded());
    EXPECT_TRUE(b->IsViewLoaded());
    nav->PopViewController(false);
    EXPECT_TRUE(a->IsViewLoaded()); // loaded again to be shown
}

} // namespace
