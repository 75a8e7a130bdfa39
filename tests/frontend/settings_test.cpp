// The emulator settings screen and its two cells: the stored defaults, the rows with and without the
// sound switch, Done with and without changes, and the number cell's bounds, default mode and label.
#include <regex>
#include <string>
#include <vector>

#include "frontend/settings_controller.h"
#include "frontend/table_view_cells.h"
#include "platform/services/bundle.h"
#include "platform/services/notification_center.h"
#include "platform/ui/navigation_controller.h"
#include "tests/frontend/menu_fixture.h"

namespace
{
// Looks the store up on each call instead of keeping a reference, so it still gives the current
// one after a test calls ResetStandard.
tb::UserDefaults& Defaults() { return tb::UserDefaults::Standard(); }

// Counts the dismissal calls and notes, at the moment of the call, whether the settings still had
// a presenting screen.
class DismissRecorder : public KPSettingsControllerDelegate
{
  public:
    void SettingsDidDismiss(KPSettingsController& settings) override
    {
        ++calls;
        wasStillPresented = settings.PresentingViewController() != nullptr;
    }
    int calls = 0;
    // Starts as true so that a delegate that is never called cannot pass for one called after the
    // dismissal.
    bool wasStillPresented = true;
};

// Keeps the cell's value at each call, so a test can check the number of calls and their order as
// well as the values.
class CellRecorder : public KPTableViewCellDelegate
{
  public:
    void CellValueChanged(KPTableViewNumberCell& cell) override { values.push_back(cell.Value()); }
    std::vector<int> values;
};

// Presents the settings screen over a plain one and counts the settings-changed notifications, so
// a test can tell an edit that is merely stored from one that Done has announced.
class SettingsTest : public MenuTest
{
  protected:
    void SetUp() override
    {
        MenuTest::SetUp();
        tb::NotificationCenter::Default().AddObserver(this, kp::kSettingsChangedNotification,
                                                      [this](const tb::Notification&) { ++posted; });
    }
    void TearDown() override
    {
        // The observer captures this fixture, so it goes before the base class takes the rest
        // down.
        tb::NotificationCenter::Default().RemoveObserver(this);
        MenuTest::TearDown();
    }
    // The settings inside their own navigation controller, presented as a form sheet over a plain screen.
    std::shared_ptr<KPSettingsController> Present(bool hideReset)
    {
        root = std::make_shared<tb::ViewController>();
        Show(root);
        auto settings = std::make_shared<KPSettingsController>();
        // Hidden before the screen is presented, so the table is built without the sound row;
        // hiding it on a loaded screen has a test of its own.
        if (hideReset)
            settings->HideSettingsThatRequireReset();
        settings->SetDelegate(recorder);
        auto nav = std::make_shared<tb::NavigationController>(settings);
        nav->SetModalPresentationStyle(tb::ModalPresentationStyle::FormSheet);
        root->PresentViewController(nav, true);
        // The presentation is animated; tests get the screen once it has settled.
        Settle();
        return settings;
    }
    static std::string Title(KPSettingsController& s, tb::IndexPath p)
    {
        auto cell = s.GetTableView()->CellForRow(p);
        // A missing cell gives a text that matches no title, so the comparison fails readably
        // instead of following a null pointer.
        return cell ? cell->TextLabel()->Text() : "(no cell)";
    }
    static std::shared_ptr<KPTableViewNumberCell> FrameskipCell(KPSettingsController& s)
    {
        // Asks the screen for the row because it moves: {1, 2} with the sound switch, {1, 1}
        // without. The result is null if the cell there is of another kind.
        return std::dynamic_pointer_cast<KPTableViewNumberCell>(s.GetTableView()->CellForRow(*s.FrameskipValueIndexPath()));
    }

    std::shared_ptr<tb::ViewController> root;
    std::shared_ptr<DismissRecorder> recorder = std::make_shared<DismissRecorder>();
    int posted = 0;
};

TEST_F(SettingsTest, DefaultsAreStoredOnlyWhereNothingIsStored)
{
    // Both values differ from the defaults checked further down, true for the sound and 0 for the
    // frame skip, so overwriting either would show.
    Defaults().SetBool(kp::kSoundKey, false);
    Defaults().SetInteger(kp::kFrameskipValueKey, 7);
    KPSettingsController::SetDefaultsIfNotDefined();
    EXPECT_TRUE(Defaults().HasStoredObject(kp::kSmoothScalingKey));
    EXPECT_FALSE(Defaults().BoolForKey(kp::kSmoothScalingKey));
    EXPECT_FALSE(Defaults().BoolForKey(kp::kFullScreenKey));
    EXPECT_FALSE(Defaults().BoolForKey(kp::kAutoFrameskipKey));
    EXPECT_FALSE(Defaults().BoolForKey(kp::kSoundKey)) << "a stored value is kept";
    EXPECT_EQ(Defaults().IntegerForKey(kp::kFrameskipValueKey), 7);

    tb::UserDefaults::ResetStandard();
    // The file goes as well as the store in memory, so the values stored above cannot be read back
    // from it.
    std::remove((home.Path() + "/config/defaults.json").c_str());
    KPSettingsController settings; // making the screen stores them too
    EXPECT_TRUE(Defaults().BoolForKey(kp::kSoundKey));
    EXPECT_EQ(Defaults().ObjectForKey(kp::kFrameskipValueKey), tb::UserDefaults::Value(0));
}

TEST_F(SettingsTest, RowsWithAndWithoutTheSoundSwitch)
{
    struct Case
    {
        bool hidden;
        std::vector<int> rows;
        // For the hidden case only rows at or below the missing switch are listed: "Auto Frame
        // Skip" moves from {1, 1} to {1, 0} and "Skip" from {1, 2} to {1, 1}, while the last
        // section stays put.
        std::vector<std::pair<tb::IndexPath, std::string>> titles;
    };
    const Case cases[] = {
        {false,
         {2, 3, 3},
         {{{0, 0}, "Smooth Scaling"},
          {{0, 1}, "Full Screen"},
          {{1, 0}, "Sound"},
          {{1, 1}, "Auto Frame Skip"},
          {{1, 2}, "Skip"},
          {{2, 0}, "Version"},
          {{2, 1}, "Port of"},
          {{2, 2}, "By"}}},
        {true, {2, 2, 3}, {{{1, 0}, "Auto Frame Skip"}, {{1, 1}, "Skip"}, {{2, 2}, "By"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hidden ? "hidden" : "shown");
        auto settings = Present(c.hidden);
        auto table = settings->GetTableView();
        ASSERT_EQ(table->NumberOfSections(), 3);
        for (int s = 0; s < 3; s++)
            EXPECT_EQ(table->NumberOfRowsInSection(s), c.rows[static_cast<size_t>(s)]) << "section " << s;
        for (auto& [path, title] : c.titles)
            EXPECT_EQ(Title(*settings, path), title) << path.section << "," << path.row;
        EXPECT_EQ(settings->SoundIndexPath().has_value(), !c.hidden);
        EXPECT_EQ(settings->Title(), "Settings");
        EXPECT_EQ(table->Layout().sections[0].footerTitle, tb::LocalizedString("FULL_SCREEN_EXPLANATION"));
        EXPECT_EQ(table->Layout().sections[1].footerTitle, tb::LocalizedString("AUTO_FRAMESKIP_EXPLANATION"));
        EXPECT_FALSE(table->Layout().sections[2].footerTitle);
        // The application's name and version, as the build gives them.
        const std::string version = table->CellForRow({2, 0})->DetailTextLabel()->Text();
        EXPECT_TRUE(std::regex_match(version, std::regex("Tallowbox [0-9]+\\.[0-9]+\\.[0-9]+"))) << version;
        EXPECT_EQ(table->CellForRow({2, 1})->DetailTextLabel()->Text(), "KUMREL 1.53");
        // Dismisses this pass's screen before the next one presents another over a new root.
        settings->Done();
        Settle();
    }
}

// The table has already been built with three rows in section 1 when the sound row goes, so both
// the cells and the index paths the screen hands out have to follow.
TEST_F(SettingsTest, HidingTheSoundRowOfALoadedScreenMovesTheRowsBelowIt)
{
    auto settings = Present(false);
    settings->HideSettingsThatRequireReset();
    Settle();
    EXPECT_EQ(settings->GetTableView()->NumberOfRowsInSection(1), 2);
    EXPECT_EQ(Title(*settings, {1, 0}), "Auto Frame Skip");
    EXPECT_EQ(Title(*settings, {1, 1}), "Skip");
    EXPECT_EQ(settings->AutoFrameskipIndexPath(), (tb::IndexPath{1, 0}));
}

TEST_F(SettingsTest, DoneWithoutChangesPostsNothingButTellsTheDelegateAfterTheDismissal)
{
    auto settings = Present(true);
    settings->Done();
    // Done starts the dismissal; the delegate's call is checked after it has run its course.
    Settle();
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(recorder->calls, 1);
    EXPECT_FALSE(recorder->wasStillPresented) << "told only once the screen has gone";
    EXPECT_FALSE(root->PresentedViewController());
}

TEST_F(SettingsTest, EachSwitchStoresAtOnceAndDonePostsOnce)
{
    KPSettingsController::SetDefaultsIfNotDefined();
    // The sound switch is shown, so its index path has a value and the loop may dereference each
    // of the four.
    auto settings = Present(false);
    const std::pair<std::optional<tb::IndexPath>, const char*> switches[] = {
        {settings->SmoothScalingIndexPath(), kp::kSmoothScalingKey},
        {settings->FullScreenIndexPath(), kp::kFullScreenKey},
        {settings->SoundIndexPath(), kp::kSoundKey},
        {settings->AutoFrameskipIndexPath(), kp::kAutoFrameskipKey},
    };
    for (auto& [path, key] : switches)
    {
        SCOPED_TRACE(key);
        auto cell = std::dynamic_pointer_cast<KPTableViewSwitchCell>(settings->GetTableView()->CellForRow(*path));
        ASSERT_TRUE(cell);
        // Compared with the value before the click rather than a fixed one, as the defaults
        // differ: the sound goes from true to false, smooth scaling from false to true.
        bool before = Defaults().BoolForKey(key);
        EXPECT_EQ(cell->SwitchView()->IsOn(), before);
        ClickCentre(*cell->SwitchView());
        EXPECT_EQ(Defaults().BoolForKey(key), !before);
    }
    EXPECT_TRUE(settings->Changed());
    EXPECT_EQ(posted, 0) << "nothing is posted before Done";
    settings->Done();
    Settle();
    // Four switches were changed, yet Done sends a single notification for them all.
    EXPECT_EQ(posted, 1);
    EXPECT_EQ(recorder->calls, 1);
    // Leaving the screen wrote the values to storage.
    std::string stored = ReadWholeFile(home.Path() + "/config/defaults.json");
    // Smooth scaling was false by default, so true in the file can only come from the click above.
    EXPECT_NE(stored.find("\"VormSmoothScaling\": true"), std::string::npos) << stored;
}

TEST_F(SettingsTest, FrameskipCellStaysWithinItsBoundsAndStoresItsValue)
{
    Defaults().SetInteger(kp::kFrameskipValueKey, 3);
    auto settings = Present(true);
    auto cell = FrameskipCell(*settings);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->DefaultButton()->CurrentTitle(), "3 frames");
    EXPECT_FALSE(cell->DefaultButton()->IsEnabled()) << "no default is allowed for the frame-skip count";
    // A click on the disabled button must leave the label as it was.
    ClickCentre(*cell->DefaultButton());
    EXPECT_EQ(cell->DefaultButton()->CurrentTitle(), "3 frames");

    struct Step
    {
        bool plus;
        int times;
        int stored;
    };
    // The value starts at 3 and the bounds are 0 and 10: one plus gives 4, nine more stop at 10
    // instead of 13, three minuses give 7, and twenty more stop at 0.
    const Step steps[] = {{true, 1, 4}, {true, 9, 10}, {false, 3, 7}, {false, 20, 0}};
    for (const Step& s : steps)
    {
        for (int i = 0; i < s.times; i++)
            ClickCentre(s.plus ? *cell->PlusButton() : *cell->MinusButton());
        // Read from the store before Done is called: the presses themselves write the value.
        EXPECT_EQ(Defaults().IntegerForKey(kp::kFrameskipValueKey), s.stored);
        EXPECT_EQ(cell->Value(), s.stored);
    }
    EXPECT_TRUE(settings->Changed()) << "a press at a bound still counts as an edit";
}

// 50 lies above the upper bound of 10, so the cell refuses it and stays at the 1 it was made with,
// while the store keeps 50.
TEST_F(SettingsTest, StoredFrameskipOutsideTheBoundsIsNotShown)
{
    Defaults().SetInteger(kp::kFrameskipValueKey, 50);
    auto settings = Present(true);
    auto cell = FrameskipCell(*settings);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->Value(), 1) << "the new cell keeps its own value";
    EXPECT_EQ(cell->DefaultButton()->CurrentTitle(), "1 frames");
    EXPECT_EQ(Defaults().IntegerForKey(kp::kFrameskipValueKey), 50) << "nothing is stored until the user edits";
}

// Works on a bare cell with no settings screen around it, so the bounds and the suffix are the
// cell's own and not those the frame-skip row sets.
TEST_F(MenuTest, NumberCellValueDefaultModeAndLabel)
{
    auto cell = tb::Make<KPTableViewNumberCell>("NumberCell");
    auto recorder = std::make_shared<CellRecorder>();
    // As made: value 1 of 0-100 in pixels, defaults allowed but not used.
    EXPECT_EQ(cell->Value(), 1);
    EXPECT_EQ(cell->MinimumValue(), 0);
    EXPECT_EQ(cell->MaximumValue(), 100);
    EXPECT_TRUE(cell->AllowsDefault());
    EXPECT_FALSE(cell->UsesDefaultValue());
    EXPECT_EQ(cell->DefaultButton()->CurrentTitle(), "1 px");
    EXPECT_EQ(cell->AccessoryView(), cell->PlusMinusAccessoryView());
    EXPECT_EQ(cell->PlusMinusAccessoryView()->Frame().size, (tb::Size{135, 27}));
    EXPECT_EQ(cell->PlusButton()->Frame().X(), 100);
    EXPECT_FALSE(cell->MinusButton()->BackgroundImageForState(tb::StateNormal).IsNull());

    // SetValue takes only a different value within the bounds.
    struct Case
    {
        int set;
        int expected;
    };
    // The cases build on each other: 5 is taken, -1 and 101 are refused and leave 5, then 100 and
    // 0 show that both bounds are allowed. The cell ends at 0, where the steps below start.
    for (const Case& c : {Case{5, 5}, Case{-1, 5}, Case{101, 5}, Case{100, 100}, Case{0, 0}})
    {
        cell->SetValue(c.set);
        EXPECT_EQ(cell->Value(), c.expected) << "set " << c.set;
    }

    // Set only now, so the recorder sees none of the values set in the loop.
    cell->SetDelegate(recorder);
    cell->ToggleDefault();
    EXPECT_TRUE(cell->UsesDefaultValue());
    EXPECT_EQ(cell->DefaultButton()->CurrentTitle(), "Default");
    cell->Plus(); // leaves the default mode
    EXPECT_FALSE(cell->UsesDefaultValue());
    EXPECT_EQ(cell->DefaultButton()->CurrentTitle(), "1 px");
    cell->ToggleDefault();
    cell->SetAllowsDefault(false); // also stops using the default
    EXPECT_FALSE(cell->UsesDefaultValue());
    EXPECT_FALSE(cell->DefaultButton()->IsEnabled());
    cell->ToggleDefault(); // not allowed: nothing, and the delegate is not told
    EXPECT_FALSE(cell->UsesDefaultValue());
    // The first ToggleDefault reports 0, Plus reports 1 and the second ToggleDefault reports 1
    // again, as the default mode leaves the number alone. SetAllowsDefault and the refused toggle
    // add nothing.
    EXPECT_EQ(recorder->values, (std::vector<int>{0, 1, 1}));
    cell->SetSuffix("frames");
    EXPECT_EQ(cell->DefaultButton()->CurrentTitle(), "1 frames");

    // Reuse drops the delegate.
    cell->PrepareForReuse();
    EXPECT_FALSE(cell->Delegate());
    cell->Plus();
    // Still the three calls from before the reuse; the press of Plus reached nobody.
    EXPECT_EQ(recorder->values.size(), 3u);
}

TEST_F(MenuTest, SwitchCellReuseDropsTargetsAndTexts)
{
    auto cell = tb::Make<KPTableViewSwitchCell>("SwitchCell");
    auto control = cell->SwitchView();
    EXPECT_EQ(cell->SwitchView(), control) << "made once";
    EXPECT_EQ(cell->AccessoryView(), control);
    int fired = 0;
    control->AddTarget(tb::ValueChanged, [&](tb::Control&, tb::ControlEvent) { ++fired; });
    cell->TextLabel()->SetText("Sound");
    cell->PrepareForReuse();
    // Sent straight to the control that had the target, so a target surviving the reuse would
    // raise the count.
    control->SendActions(tb::ValueChanged);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(cell->TextLabel()->Text(), "");
    EXPECT_EQ(cell->SelectionStyle(), tb::TableViewCellSelectionStyle::None);
}

} // namespace
