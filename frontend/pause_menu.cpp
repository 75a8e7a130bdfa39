#include "frontend/pause_menu.h"

#include "frontend/emulator_controller.h"
#include "frontend/log.h"
#include "frontend/save_manager.h"
#include "platform/services/bundle.h"
#include "platform/ui/application.h"
#include "platform/ui/navigation_controller.h"
#include "port/run.h"

KPPauseMenu::KPPauseMenu(std::weak_ptr<KPEmulatorController> screen) : screen_(std::move(screen)) {}

void KPPauseMenu::Open()
{
    HJSetPaused(1);
    auto screen = screen_.lock();
    // One menu at a time: a second one would leave the first without its owner.
    if (!screen || actionSheet_)
        return;
    using tb::LocalizedString;
    actionSheet_ = tb::ActionSheet::Make(std::nullopt, weak_from_this(), LocalizedString("BACK_TO_GAME"),
                                         LocalizedString("EXIT_GAME"),
                                         {LocalizedString("RESET"), LocalizedString("LOAD_STATE"),
                                          LocalizedString("SAVE_STATE"), LocalizedString("SETTINGS")});
    actionSheet_->ShowInView(screen->GetView());
}

void KPPauseMenu::ActionSheetWillDismissWithButtonIndex(tb::ActionSheet&, int index)
{
    KPLog("UIActionSheet button index: %i", index);
    // The sheet is forgotten first: what an entry opens (an alert, the settings) may open the menu again.
    actionSheet_.reset();
    switch (index)
    {
    case kExitButton:
        ExitGame();
        break;
    case kResetButton:
        Confirm("RESET_GAME?", "RESET_CONSEQUENCES", "RESET", kResetTag);
        break;
    case kLoadStateButton:
        Confirm("LOAD_SAVE?", "EXIT_CONSEQUENCES", "LOAD", kLoadTag);
        break;
    case kSaveStateButton:
        Confirm("SAVE_SAVE?", "SAVE_CONSEQUENCES", "SAVE", kSaveTag);
        break;
    case kSettingsButton:
        ShowSettings(); // the game stays paused
        break;
    default: // back to the game, or the sheet went without a choice
        HJSetPaused(0);
        break;
    }
}

void KPPauseMenu::Confirm(const char* title, const char* message, const char* action, AlertTag tag)
{
    using tb::LocalizedString;
    auto alert = tb::AlertView::Make(LocalizedString(title), LocalizedString(message), weak_from_this(),
                                     LocalizedString("CANCEL"), {LocalizedString(action)});
    alert->SetTag(tag);
    confirming_ = true;
    alert->Show();
}

void KPPauseMenu::AlertViewDidDismissWithButtonIndex(tb::AlertView& alert, int index)
{
    const int tag = alert.Tag();
    if (tag != kResetTag && tag != kSaveTag && tag != kLoadTag)
        return;
    confirming_ = false;
    if (index == alert.CancelButtonIndex())
    {
        HJSetPaused(0);
        return;
    }
    if (tag == kResetTag)
    {
        HJResetGame(); // saves the battery RAM, resets, reloads it and resumes
        return;
    }
    auto screen = screen_.lock();
    HJSetPaused(1);
    HJWaitUntilPaused();
    std::string refusal;
    if (screen)
    {
        if (tag == kLoadTag)
            KPSaveManager::LoadStateForROMNamed(screen->RomFileName(), kMenuSlot, &refusal);
        else
            KPSaveManager::SaveStateForROMNamed(screen->RomFileName(), kMenuSlot);
    }
    HJSetPaused(0);
    if (screen && !refusal.empty())
        screen->ShowStateRefused(refusal);
}

void KPPauseMenu::ExitGame()
{
    // The thread's stop saves the battery RAM and the running state.
    HJSetRunning(0);
    HJWaitForEmulationEnd();
    auto screen = screen_.lock();
    if (!screen)
        return;
    tb::Application::Shared().SetStatusBarHidden(false, tb::StatusBarAnimation::Fade);
    tb::NavigationController* nav = screen->GetNavigationController();
    if (nav)
        nav->SetNavigationBarHidden(false, true);
    // Back past the screen that opened the game: to the controller three from the top, or to the root when
    // the stack is shorter. A screen that is all there is leaves as after a failure.
    const size_t count = nav ? nav->ViewControllers().size() : 0;
    if (count >= 3)
        nav->PopToViewController(nav->ViewControllers()[count - 3].get(), true);
    else if (count == 2)
        nav->PopToRootViewController(true);
    else
        screen->LeaveScreen();
}

void KPPauseMenu::ShowSettings()
{
    auto screen = screen_.lock();
    if (!screen)
        return;
    auto settings = std::make_shared<KPSettingsController>();
    settings->HideSettingsThatRequireReset();
    settings->SetDelegate(weak_from_this());
    auto nav = std::make_shared<tb::NavigationController>(settings);
    nav->SetModalPresentationStyle(tb::ModalPresentationStyle::FormSheet);
    inSettings_ = true;
    screen->PresentViewController(nav, true);
}

void KPPauseMenu::SettingsDidDismiss(KPSettingsController&)
{
    inSettings_ = false;
    Open();
}
