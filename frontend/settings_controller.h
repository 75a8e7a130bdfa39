// The emulator's settings: the five user-defaults keys with their defaults, and the grouped table screen
// that edits them (picture smoothing, full screen, sound, automatic frame skip, the fixed frame-skip count)
// with an About section. Each change is stored at once; Done posts "VormSettingsChanged" when anything
// changed, so that a running game applies it, and then tells the delegate once the screen is gone.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "frontend/table_view_cells.h"
#include "platform/ui/table_view_controller.h"

namespace kp
{
inline constexpr const char* kSmoothScalingKey = "VormSmoothScaling";   // bool, NO
inline constexpr const char* kFullScreenKey = "VormFullScreen";         // bool, NO
inline constexpr const char* kSoundKey = "Sound";                       // bool, YES
inline constexpr const char* kAutoFrameskipKey = "VormAutoFrameskip";   // bool, NO
inline constexpr const char* kFrameskipValueKey = "VormFrameskipValue"; // integer, 0
inline constexpr const char* kSettingsChangedNotification = "VormSettingsChanged";
} // namespace kp

class KPSettingsController;

class KPSettingsControllerDelegate
{
  public:
    virtual ~KPSettingsControllerDelegate() = default;
    // The settings screen has been dismissed.
    virtual void SettingsDidDismiss(KPSettingsController& settings) = 0;
};

class KPSettingsController : public tb::TableViewController, public KPTableViewCellDelegate
{
  public:
    // The emulator core's version, shown in the About section.
    static constexpr const char* kCoreVersion = "1.53";
    static constexpr int kFrameskipMinimum = 0;
    static constexpr int kFrameskipMaximum = 10;

    KPSettingsController();

    // Stores the default of every key that the user defaults hold no value for.
    static void SetDefaultsIfNotDefined();

    // Leaves out the settings that take effect only when a game starts (the sound row); called by the pause
    // menu before the screen is shown.
    void HideSettingsThatRequireReset();
    bool HidesSettingsThatRequireReset() const { return hideSettingsThatRequireReset_; }
    void SetDelegate(std::weak_ptr<KPSettingsControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    // Whether anything was edited since the screen was made.
    bool Changed() const { return changed_; }

    // The Done button: posts the change notification (when something changed), dismisses the screen and then
    // tells the delegate.
    void Done();
    // The switches' actions: each stores the switch's state.
    void ToggleSmoothScaling(tb::Switch& sender);
    void ToggleFullScreen(tb::Switch& sender);
    void ToggleSound(tb::Switch& sender);
    void ToggleAutoFrameskip(tb::Switch& sender);
    // KPTableViewCellDelegate: the frame-skip cell stores its value.
    void CellValueChanged(KPTableViewNumberCell& cell) override;

    // Where each setting's row is (none for the sound row while it is hidden).
    std::optional<tb::IndexPath> SmoothScalingIndexPath() const { return smoothScalingIndexPath_; }
    std::optional<tb::IndexPath> FullScreenIndexPath() const { return fullScreenIndexPath_; }
    std::optional<tb::IndexPath> SoundIndexPath() const { return soundIndexPath_; }
    std::optional<tb::IndexPath> AutoFrameskipIndexPath() const { return autoFrameskipIndexPath_; }
    std::optional<tb::IndexPath> FrameskipValueIndexPath() const { return frameskipValueIndexPath_; }

    // tb::ViewController
    void ViewDidLoad() override;
    void ViewWillDisappear(bool animated) override;
    bool ShouldAutorotateToInterfaceOrientation(tb::InterfaceOrientation o) const override;

    // tb::TableViewDataSource and tb::TableViewDelegate
    int NumberOfSections(tb::TableView& table) override;
    int NumberOfRowsInSection(tb::TableView& table, int section) override;
    std::shared_ptr<tb::TableViewCell> CellForRow(tb::TableView& table, tb::IndexPath path) override;
    std::optional<std::string> TitleForFooterInSection(tb::TableView& table, int section) override;
    std::optional<tb::IndexPath> WillSelectRow(tb::TableView& table, tb::IndexPath path) override;

  private:
    void PlaceRows();
    std::shared_ptr<KPTableViewNumberCell> NumberCell(tb::TableView& table);
    std::shared_ptr<KPTableViewSwitchCell> SwitchCell(tb::TableView& table);
    std::shared_ptr<tb::TableViewCell> SwitchRow(tb::TableView& table, const char* title, const char* key,
                                                 void (KPSettingsController::*toggle)(tb::Switch&));
    std::shared_ptr<tb::TableViewCell> AboutRow(tb::TableView& table, const char* title, const std::string& detail);
    void Store(const char* key, bool value);

    bool hideSettingsThatRequireReset_ = false;
    bool changed_ = false;
    std::optional<tb::IndexPath> smoothScalingIndexPath_, fullScreenIndexPath_, soundIndexPath_,
        autoFrameskipIndexPath_, frameskipValueIndexPath_;
    std::weak_ptr<KPSettingsControllerDelegate> delegate_;
};
