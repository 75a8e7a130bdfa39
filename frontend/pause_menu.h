// The emulator screen's pause menu: an action sheet that holds the game paused and offers back to the game,
// exit, reset, load state, save state and settings; reset, load and save ask first. Load and save use slot 1
// of the save-state files (frontend/save_manager.h); exit stops the game (its thread saves the battery RAM and
// the running state) and goes back past the screen that opened the game; the settings screen opens without
// the settings that need a new game, and the menu comes back when it closes.
//
// Everything here runs on the main thread. The machine is touched only after the emulation thread has
// acknowledged the pause (HJWaitUntilPaused; HJResetGame waits itself).
#pragma once

#include <memory>

#include "frontend/settings_controller.h"
#include "platform/ui/alert_view.h"

class KPEmulatorController;

class KPPauseMenu : public tb::ActionSheetDelegate,
                    public tb::AlertViewDelegate,
                    public KPSettingsControllerDelegate,
                    public std::enable_shared_from_this<KPPauseMenu>
{
  public:
    // The sheet's buttons: the destructive one first, the others in order, the cancel last.
    enum SheetButton : int
    {
        kExitButton = 0,
        kResetButton = 1,
        kLoadStateButton = 2,
        kSaveStateButton = 3,
        kSettingsButton = 4,
        kBackToGameButton = 5,
    };
    // The confirmation alerts' tags.
    enum AlertTag : int
    {
        kResetTag = 0,
        kSaveTag = 1,
        kLoadTag = 2,
    };
    // The slot the menu saves to and loads from.
    static constexpr int kMenuSlot = 1;

    explicit KPPauseMenu(std::weak_ptr<KPEmulatorController> screen);

    // Pauses the game and shows the menu in the screen's view.
    void Open();
    // The menu while it is showing, else null.
    const std::shared_ptr<tb::ActionSheet>& ActionSheet() const { return actionSheet_; }
    bool IsOpen() const { return actionSheet_ != nullptr; }
    // Whether the menu, one of its confirmations or the settings screen opened from it is showing: the game
    // is held by it until the user answers.
    bool IsInUse() const { return actionSheet_ != nullptr || confirming_ || inSettings_; }

    // tb::ActionSheetDelegate
    void ActionSheetWillDismissWithButtonIndex(tb::ActionSheet& sheet, int index) override;
    // tb::AlertViewDelegate
    void AlertViewDidDismissWithButtonIndex(tb::AlertView& alert, int index) override;
    // KPSettingsControllerDelegate: the menu comes back.
    void SettingsDidDismiss(KPSettingsController& settings) override;

  private:
    void Confirm(const char* title, const char* message, const char* action, AlertTag tag);
    void ExitGame();
    void ShowSettings();

    std::weak_ptr<KPEmulatorController> screen_;
    std::shared_ptr<tb::ActionSheet> actionSheet_;
    bool confirming_ = false;
    bool inSettings_ = false;
};
