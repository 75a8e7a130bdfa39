/*
 * Shows the stored settings as a table and writes each edit straight back to the user defaults.
 * PlaceRows decides where the rows sit, and the row count, the cells and the frame-skip callback
 * all go by the index paths it sets, so a change to the layout starts there. Edits raise one
 * shared flag, which Done reads to decide whether to post the change notification before it
 * dismisses the screen. Defaults are filled in by the constructor, before any cell reads them.
 */
#include "frontend/settings_controller.h"

#include "platform/services/bundle.h"
#include "platform/services/notification_center.h"
#include "platform/services/user_defaults.h"
#include "platform/ui/application.h"
#include "platform/ui/bar_button_item.h"
#include "tallowbox_version.h"

namespace
{
// Each kind of cell has its own reuse identifier, so a cell taken back from the table is of the
// class the row needs.
constexpr const char* kNumberCellIdentifier = "NumberCell";
constexpr const char* kSwitchCellIdentifier = "SwitchCell";
constexpr const char* kAboutCellIdentifier = "AboutCell";

// The credit line of the About section.
constexpr const char* kAuthorCredit = "The Tallowbox developers";

// The application's name and version ("%@ %@"), as the build gives them.
std::string ApplicationNameAndVersion() { return std::string(kTallowboxName) + " " + kTallowboxVersion; }
} // namespace

KPSettingsController::KPSettingsController() : tb::TableViewController(tb::TableViewStyle::Grouped)
{
    SetDefaultsIfNotDefined();
}

void KPSettingsController::SetDefaultsIfNotDefined()
{
    tb::UserDefaults& defaults = tb::UserDefaults::Standard();
    auto setBool = [&](const char* key, bool value) {
        // Tests for a missing value rather than a false one. A user who turned sound off has false
        // stored, and it must not be turned back to true the next time the screen is made.
        if (defaults.ObjectForKey(key).is_null())
            defaults.SetBool(key, value);
    };
    setBool(kp::kSmoothScalingKey, false);
    setBool(kp::kFullScreenKey, false);
    setBool(kp::kSoundKey, true);
    setBool(kp::kAutoFrameskipKey, false);
    if (defaults.ObjectForKey(kp::kFrameskipValueKey).is_null())
        defaults.SetInteger(kp::kFrameskipValueKey, 0);
}

void KPSettingsController::HideSettingsThatRequireReset()
{
    hideSettingsThatRequireReset_ = true;
    // The sound path is set only once ViewDidLoad has placed the rows. Before that, raising the
    // flag is enough, as ViewDidLoad will place them by it; afterwards the rows are placed again
    // and the table reloaded. A second call finds no sound path and does nothing more.
    if (soundIndexPath_)
    {
        PlaceRows();
        GetTableView()->ReloadData();
    }
}

void KPSettingsController::PlaceRows()
{
    smoothScalingIndexPath_ = tb::IndexPath{0, 0};
    fullScreenIndexPath_ = tb::IndexPath{0, 1};
    if (hideSettingsThatRequireReset_)
    {
        // An empty optional equals no index path, so CellForRow can never match the sound row
        // while it is hidden. The rows below move up by one: automatic frame skip goes from row 1
        // to row 0 of section 1.
        soundIndexPath_.reset();
        autoFrameskipIndexPath_ = tb::IndexPath{1, 0};
        frameskipValueIndexPath_ = tb::IndexPath{1, 1};
    }
    else
    {
        soundIndexPath_ = tb::IndexPath{1, 0};
        autoFrameskipIndexPath_ = tb::IndexPath{1, 1};
        frameskipValueIndexPath_ = tb::IndexPath{1, 2};
    }
}

void KPSettingsController::ViewDidLoad()
{
    tb::TableViewController::ViewDidLoad();
    SetTitle(tb::LocalizedString("SETTINGS"));
    // The button belongs to this controller's navigation item, so a strong pointer in its action
    // would make the two keep each other alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    GetNavigationItem().rightBarButtonItem =
        std::make_shared<tb::BarButtonItem>(tb::BarButtonSystemItem::Done, [weak](tb::BarButtonItem&) {
            if (auto self = std::static_pointer_cast<KPSettingsController>(weak.lock()))
                self->Done();
        });
    NavigationItemChanged();
    PlaceRows();
}

void KPSettingsController::ViewWillDisappear(bool animated)
{
    tb::TableViewController::ViewWillDisappear(animated);
    // Called once as the screen leaves, whichever way it is closed, and not after each edit.
    tb::UserDefaults::Standard().Synchronize();
}

bool KPSettingsController::ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const
{
    // A pad may turn any way; other devices may turn any way but upside down.
    return tb::Application::Shared().Idiom() == tb::InterfaceIdiom::Pad || o != tb::InterfaceOrientation::PortraitUpsideDown;
}

void KPSettingsController::Done()
{
    // Posted before the dismissal starts, so listeners hear of the new settings before the
    // delegate learns that the screen is gone.
    if (changed_)
        tb::NotificationCenter::Default().Post(kp::kSettingsChangedNotification);
    // The screen stays alive until the delegate has heard of the dismissal.
    std::shared_ptr<ViewController> self = shared_from_this();
    DismissViewController(true, [self] {
        auto settings = std::static_pointer_cast<KPSettingsController>(self);
        // The delegate is held weakly and may be gone by now; then the dismissal simply goes
        // unreported.
        if (auto d = settings->delegate_.lock())
            d->SettingsDidDismiss(*settings);
    });
}

void KPSettingsController::Store(const char* key, bool value)
{
    // Nothing here lowers the flag again, so a switch turned on and back off still counts as a
    // change and Done will post.
    changed_ = true;
    tb::UserDefaults::Standard().SetBool(key, value);
}

// Like the other three, it stores the state the switch now shows instead of flipping the stored
// value, so the two cannot drift apart.
void KPSettingsController::ToggleSmoothScaling(tb::Switch& sender) { Store(kp::kSmoothScalingKey, sender.IsOn()); }
void KPSettingsController::ToggleFullScreen(tb::Switch& sender) { Store(kp::kFullScreenKey, sender.IsOn()); }
void KPSettingsController::ToggleSound(tb::Switch& sender) { Store(kp::kSoundKey, sender.IsOn()); }
void KPSettingsController::ToggleAutoFrameskip(tb::Switch& sender) { Store(kp::kAutoFrameskipKey, sender.IsOn()); }

void KPSettingsController::CellValueChanged(KPTableViewNumberCell& cell)
{
    changed_ = true;
    std::optional<tb::IndexPath> path = GetTableView()->IndexPathForCell(&cell);
    // Both sides are optionals, and two empty ones compare equal. The test of path first keeps a
    // cell that is not in the table from matching before the rows are placed.
    if (path && path == frameskipValueIndexPath_)
        tb::UserDefaults::Standard().SetInteger(kp::kFrameskipValueKey, cell.Value());
}

// ---- Table ----

int KPSettingsController::NumberOfSections(tb::TableView&) { return 3; }

int KPSettingsController::NumberOfRowsInSection(tb::TableView&, int section)
{
    switch (section)
    {
    case 0:
        return 2;
    case 1:
        // Derived from the sound path and not from the hide flag, so the count agrees with the
        // rows PlaceRows last laid out: 3 with sound, 2 without.
        return soundIndexPath_ ? 3 : 2;
    case 2:
        return 3;
    default:
        return 0;
    }
}

std::optional<std::string> KPSettingsController::TitleForFooterInSection(tb::TableView&, int section)
{
    if (section == 0)
        return tb::LocalizedString("FULL_SCREEN_EXPLANATION");
    if (section == 1)
        return tb::LocalizedString("AUTO_FRAMESKIP_EXPLANATION");
    // The About section has no footer.
    return std::nullopt;
}

std::optional<tb::IndexPath> KPSettingsController::WillSelectRow(tb::TableView&, tb::IndexPath)
{
    return std::nullopt; // selecting a row does nothing
}

std::shared_ptr<KPTableViewNumberCell> KPSettingsController::NumberCell(tb::TableView& table)
{
    // The cast gives null both when the table has no cell to reuse and when it hands back one of
    // another class; either way a new cell is made.
    if (auto cell = std::dynamic_pointer_cast<KPTableViewNumberCell>(table.DequeueReusableCell(kNumberCellIdentifier)))
        return cell;
    return tb::Make<KPTableViewNumberCell>(kNumberCellIdentifier);
}

std::shared_ptr<KPTableViewSwitchCell> KPSettingsController::SwitchCell(tb::TableView& table)
{
    if (auto cell = std::dynamic_pointer_cast<KPTableViewSwitchCell>(table.DequeueReusableCell(kSwitchCellIdentifier)))
        return cell;
    return tb::Make<KPTableViewSwitchCell>(kSwitchCellIdentifier);
}

std::shared_ptr<tb::TableViewCell> KPSettingsController::SwitchRow(tb::TableView& table, const char* title,
                                                                   const char* key,
                                                                   void (KPSettingsController::*toggle)(tb::Switch&))
{
    auto cell = SwitchCell(table);
    cell->TextLabel()->SetText(tb::LocalizedString(title));
    const std::shared_ptr<tb::Switch>& control = cell->SwitchView();
    // Read from the user defaults each time the row is built, so a reloaded table shows what was
    // last stored.
    control->SetOn(tb::UserDefaults::Standard().BoolForKey(key));
    // The action holds the controller weakly: a cell that outlives the screen then does nothing,
    // and the controller, its table and the cell do not keep one another alive.
    std::weak_ptr<ViewController> weak = weak_from_this();
    control->AddTarget(tb::ValueChanged, [weak, toggle](tb::Control& sender, tb::ControlEvent) {
        if (auto self = std::static_pointer_cast<KPSettingsController>(weak.lock()))
            ((*self).*toggle)(static_cast<tb::Switch&>(sender));
    });
    return cell;
}

std::shared_ptr<tb::TableViewCell> KPSettingsController::AboutRow(tb::TableView& table, const char* title,
                                                                  const std::string& detail)
{
    std::shared_ptr<tb::TableViewCell> cell = table.DequeueReusableCell(kAboutCellIdentifier);
    // The style with a detail label is chosen when the cell is made, and the detail text set below
    // relies on it. Title and detail are written on every call, since a reused cell still carries
    // another row's text.
    if (!cell)
        cell = tb::Make<tb::TableViewCell>(tb::TableViewCellStyle::Value1, kAboutCellIdentifier);
    cell->SetSelectionStyle(tb::TableViewCellSelectionStyle::None);
    cell->TextLabel()->SetText(tb::LocalizedString(title));
    cell->DetailTextLabel()->SetText(detail);
    return cell;
}

std::shared_ptr<tb::TableViewCell> KPSettingsController::CellForRow(tb::TableView& table, tb::IndexPath path)
{
    // Rows are recognised by the placed paths, not by fixed numbers. Section 1, row 0 is the sound
    // switch when that row is shown and the automatic frame-skip switch when it is hidden.
    if (path == smoothScalingIndexPath_)
        return SwitchRow(table, "SMOOTH_SCALING", kp::kSmoothScalingKey, &KPSettingsController::ToggleSmoothScaling);
    if (path == fullScreenIndexPath_)
        return SwitchRow(table, "FULL_SCREEN", kp::kFullScreenKey, &KPSettingsController::ToggleFullScreen);
    if (path == soundIndexPath_)
        return SwitchRow(table, "SOUND", kp::kSoundKey, &KPSettingsController::ToggleSound);
    if (path == autoFrameskipIndexPath_)
        return SwitchRow(table, "AUTO_FRAMESKIP", kp::kAutoFrameskipKey, &KPSettingsController::ToggleAutoFrameskip);
    if (path == frameskipValueIndexPath_)
    {
        auto cell = NumberCell(table);
        cell->TextLabel()->SetText(tb::LocalizedString("SKIP_EVERY"));
        cell->SetMinimumValue(kFrameskipMinimum);
        cell->SetMaximumValue(kFrameskipMaximum);
        cell->SetSuffix(tb::LocalizedString("FRAMES"));
        cell->SetAllowsDefault(false);
        // A stored value outside the bounds is not taken: the cell keeps the value it had.
        int64_t stored = tb::UserDefaults::Standard().IntegerForKey(kp::kFrameskipValueKey);
        // Compared as a 64-bit number before narrowing, so a huge stored value cannot wrap into
        // the range. Both ends belong to it: 0 and 10 are taken, 11 is not.
        if (stored >= kFrameskipMinimum && stored <= kFrameskipMaximum)
            cell->SetValue(static_cast<int>(stored));
        // The pointer from shared_from_this is to the view controller side of this object. The
        // delegate interface is a separate base class, which a dynamic cast can reach from there.
        cell->SetDelegate(std::dynamic_pointer_cast<KPTableViewCellDelegate>(shared_from_this()));
        return cell;
    }
    // The About rows have no stored paths because hiding the sound row moves only section 1. A
    // fourth row here would also need the count in NumberOfRowsInSection raised.
    if (path.section == 2 && path.row == 0)
        return AboutRow(table, "VERSION", ApplicationNameAndVersion());
    if (path.section == 2 && path.row == 1)
        return AboutRow(table, "PORT_OF", std::string("KUMREL ") + kCoreVersion);
    if (path.section == 2 && path.row == 2)
        return AboutRow(table, "BY", kAuthorCredit);
    // A path that matches no row gets a blank cell, so the table is never handed a null pointer.
    return tb::Make<tb::TableViewCell>();
}
