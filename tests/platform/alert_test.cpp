// Alerts and action sheets answer with the indices the screens count on, through the delegate calls in
// order, from the mouse, the keyboard and Esc.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/controls.h"
#include "tests/platform/ui_fixture.h"

namespace
{
// Alerts and sheets write the same strings into one list, so a test can compare the exact sequence
// of callbacks whichever panel it showed.
struct Recorder : tb::AlertViewDelegate, tb::ActionSheetDelegate
{
    std::vector<std::string> calls;
    void AlertViewClickedButtonAtIndex(tb::AlertView&, int i) override { calls.push_back("clicked " + std::to_string(i)); }
    void AlertViewWillDismissWithButtonIndex(tb::AlertView&, int i) override { calls.push_back("will " + std::to_string(i)); }
    void AlertViewDidDismissWithButtonIndex(tb::AlertView&, int i) override { calls.push_back("did " + std::to_string(i)); }
    void ActionSheetClickedButtonAtIndex(tb::ActionSheet&, int i) override { calls.push_back("clicked " + std::to_string(i)); }
    void ActionSheetWillDismissWithButtonIndex(tb::ActionSheet&, int i) override { calls.push_back("will " + std::to_string(i)); }
    void ActionSheetDidDismissWithButtonIndex(tb::ActionSheet&, int i) override { calls.push_back("did " + std::to_string(i)); }
};

// Each test gets a key window, a content view filling it for sheets to be shown in, and a fresh
// recorder. The base SetUp must run first, since the window is used right after it.
class AlertTest : public UiTest
{
  protected:
    void SetUp() override
    {
        UiTest::SetUp();
        content = tb::Make<tb::View>(window->Bounds());
        window->AddSubview(content);
        window->MakeKeyAndVisible();
        recorder = std::make_shared<Recorder>();
    }
    std::shared_ptr<tb::View> content;
    std::shared_ptr<Recorder> recorder;
};

// Checks the numbering without showing anything. In an alert the cancel button, if present, is 0
// and pushes the others to start at 1; in a sheet the destructive button comes first and the
// cancel last. A missing button has index -1.
TEST(ButtonIndices, AlertsPutTheCancelFirstAndSheetsPutItLast)
{
    struct Case
    {
        std::optional<std::string> cancel, destructive;
        std::vector<std::string> others;
        std::vector<std::string> alertOrder, sheetOrder;
        int alertCancel, sheetCancel, sheetDestructive;
    };
    const Case cases[] = {
        // The pause menu: destructive 0, the four others 1 to 4, cancel 5.
        {"BACK_TO_GAME", "EXIT_GAME", {"RESET", "LOAD_STATE", "SAVE_STATE", "SETTINGS"},
         {"BACK_TO_GAME", "RESET", "LOAD_STATE", "SAVE_STATE", "SETTINGS"},
         {"EXIT_GAME", "RESET", "LOAD_STATE", "SAVE_STATE", "SETTINGS", "BACK_TO_GAME"}, 0, 5, 0},
        // Remove, Edit, Cancel.
        {"Cancel", "Remove", {"Edit"}, {"Cancel", "Edit"}, {"Remove", "Edit", "Cancel"}, 0, 2, 0},
        // No destructive button: the others start at 0.
        {"Cancel", std::nullopt, {"Unlink Dropbox"}, {"Cancel", "Unlink Dropbox"}, {"Unlink Dropbox", "Cancel"}, 0, 1, -1},
        // No cancel button.
        {std::nullopt, std::nullopt, {"OK"}, {"OK"}, {"OK"}, -1, -1, -1},
    };
    for (const Case& c : cases)
    {
        // The destructive title is not passed to the alert, which is why no alertOrder contains
        // it.
        auto alert = tb::AlertView::Make("t", "m", {}, c.cancel, c.others);
        EXPECT_EQ(alert->Buttons().titles, c.alertOrder);
        EXPECT_EQ(alert->CancelButtonIndex(), c.alertCancel);
        auto sheet = tb::ActionSheet::Make(std::nullopt, {}, c.cancel, c.destructive, c.others);
        EXPECT_EQ(sheet->Buttons().titles, c.sheetOrder);
        EXPECT_EQ(sheet->CancelButtonIndex(), c.sheetCancel);
        EXPECT_EQ(sheet->DestructiveButtonIndex(), c.sheetDestructive);
        // An index past the last button yields an empty title rather than failing.
        EXPECT_EQ(sheet->ButtonTitleAtIndex(99), "");
    }
}

// Pins down the timing: "clicked" and "will" arrive with the click itself, while "did" must still
// be absent after Advance(0.1) and present after a further 0.2.
TEST_F(AlertTest, ClickingAButtonTellsTheDelegateInOrderAndDidAfterTheFade)
{
    auto alert = tb::AlertView::Make("Delete 'a'?", "Are you sure?", recorder, "Cancel", {"OK"});
    alert->SetTag(7);
    alert->Show();
    Settle();
    ASSERT_TRUE(alert->IsVisible());
    ASSERT_EQ(tb::ModalPanel::Shown().size(), 1u);
    // Button 1 is OK, because the cancel button takes index 0.
    ClickCentre(*alert->ButtonView(1));
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"clicked 1", "will 1"}));
    Advance(0.1);
    EXPECT_EQ(recorder->calls.size(), 2u);
    Advance(0.2);
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"clicked 1", "will 1", "did 1"}));
    EXPECT_FALSE(alert->IsVisible());
    EXPECT_TRUE(tb::ModalPanel::Shown().empty());
    // The overlay must be gone as well, or it would go on covering the window after the alert is
    // answered.
    EXPECT_FALSE(alert->Overlay());
}

TEST_F(AlertTest, EscapeAnswersWithTheCancelIndex)
{
    struct Case
    {
        bool sheet;
        std::optional<std::string> cancel;
        int expected;
    };
    // The sheet's buttons are Remove 0, Edit 1 and Cancel 2, hence the expected 2. Without a
    // cancel button Esc still closes the sheet, and reports -1.
    for (const Case& c : {Case{false, "Cancel", 0}, Case{true, "Cancel", 2}, Case{true, std::nullopt, -1}})
    {
        // The recorder is shared by all three cases, so calls left from the previous one would
        // otherwise be taken for this one's.
        recorder->calls.clear();
        std::shared_ptr<tb::ModalPanel> panel;
        if (c.sheet)
        {
            auto s = tb::ActionSheet::Make("t", recorder, c.cancel, "Remove", {"Edit"});
            s->ShowInView(content);
            panel = s;
        }
        else
        {
            auto a = tb::AlertView::Make("t", "m", recorder, c.cancel, {"OK"});
            a->Show();
            panel = a;
        }
        Settle();
        KeyToFocus(Qt::Key_Escape);
        Settle();
        // front and back are undefined on an empty vector, so this has to stop the test rather
        // than just note a failure.
        ASSERT_FALSE(recorder->calls.empty());
        EXPECT_EQ(recorder->calls.front(), "clicked " + std::to_string(c.expected));
        EXPECT_EQ(recorder->calls.back(), "did " + std::to_string(c.expected));
        EXPECT_FALSE(panel->IsVisible());
    }
}

// Six buttons run from EXIT_GAME at 0 to BACK_TO_GAME at 5. Starting at 5, Tab goes to 0 and Down
// to 1, so Return must answer with 1, RESET, and not with the button focused at first.
TEST_F(AlertTest, KeyboardWalksTheButtonsAndEnterPresses)
{
    auto sheet = tb::ActionSheet::Make(std::nullopt, recorder, "BACK_TO_GAME", "EXIT_GAME",
                                       {"RESET", "LOAD_STATE", "SAVE_STATE", "SETTINGS"});
    sheet->SetStyle(tb::ActionSheetStyle::BlackOpaque);
    sheet->ShowInView(content);
    Settle();
    // The cancel button has the focus first; Tab wraps round to the destructive one, then on.
    EXPECT_TRUE(sheet->ButtonView(5)->Widget()->hasFocus());
    KeyToFocus(Qt::Key_Tab);
    EXPECT_TRUE(sheet->ButtonView(0)->Widget()->hasFocus());
    KeyToFocus(Qt::Key_Down);
    EXPECT_TRUE(sheet->ButtonView(1)->Widget()->hasFocus());
    KeyToFocus(Qt::Key_Return);
    Settle();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"clicked 1", "will 1", "did 1"}));
}

TEST_F(AlertTest, TappingOutsideASheetCancelsItButNotAnAlert)
{
    auto sheet = tb::ActionSheet::Make("How would you like to share this file?", recorder, "Cancel", std::nullopt, {"Email"});
    sheet->ShowInView(content);
    Settle();
    Click(*sheet->Overlay(), {10, 10});
    Settle();
    // Email is 0 and Cancel is 1, so a click on the overlay reports the same sequence as pressing
    // Cancel.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"clicked 1", "will 1", "did 1"}));
    // Emptied so that the check below speaks for the alert alone.
    recorder->calls.clear();
    auto alert = tb::AlertView::Make("Unable to connect", "Unknown", recorder, std::nullopt, {"OK"});
    alert->Show();
    Settle();
    Click(*alert->Overlay(), {10, 10});
    Settle();
    EXPECT_TRUE(recorder->calls.empty());
    EXPECT_TRUE(alert->IsVisible());
}

// Covers ownership on both sides: a shown alert stays alive without its maker's pointer, and is
// released once it has been dismissed.
TEST_F(AlertTest, APanelOutlivesItsMakerAndLetsItsDelegateGo)
{
    std::weak_ptr<tb::AlertView> weak;
    {
        // With no other buttons, Cancel is the only one, and it is the index 0 pressed below.
        auto alert = tb::AlertView::Make("t", "m", recorder, "Cancel", {});
        alert->Show();
        weak = alert;
    }
    EXPECT_FALSE(weak.expired());
    recorder.reset(); // the delegate goes first: answering must not reach it
    // The pointer from lock lasts only for this statement, so it cannot be what keeps the alert
    // alive through Settle or afterwards.
    weak.lock()->Press(0);
    Settle();
    EXPECT_TRUE(weak.expired());
}

TEST_F(AlertTest, ASecondAnswerWhileDismissingIsIgnored)
{
    auto alert = tb::AlertView::Make("t", "m", recorder, "Cancel", {"OK"});
    alert->Show();
    Settle();
    alert->Press(1);
    // No time passes between the two presses, so this one lands while the alert is still fading.
    // The list must hold button 1's three calls and nothing for button 0.
    alert->Press(0);
    Settle();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"clicked 1", "will 1", "did 1"}));
}

TEST_F(AlertTest, KeysDoNotReachTheScreenBelow)
{
    struct Below : tb::View
    {
        int keys = 0;
        // Counts the key and reports it as handled, so a single key leaking past the alert would
        // show up in the count.
        bool KeyPressed(QKeyEvent&) override { return ++keys, true; }
    };
    auto below = tb::Make<Below>();
    below->SetFrame(tb::Rect(0, 0, 100, 100));
    content->AddSubview(below);
    auto alert = tb::AlertView::Make("t", "m", recorder, "Cancel", {"OK"});
    alert->Show();
    Settle();
    // A letter key, unlike Esc or Return, does not answer the alert, so it is still up when the
    // count is checked.
    KeyToFocus(Qt::Key_A);
    EXPECT_EQ(below->keys, 0);
}

} // namespace
