/*
 * Hands a loaded ROM to a new emulator screen. The path is set before the screen is pushed, and
 * without a navigation controller nothing is shown.
 */
#include "app/viewers/smc_ExtensionViewController.h"

#include "frontend/emulator_controller.h"
#include "platform/ui/navigation_controller.h"

smc_ExtensionViewController::smc_ExtensionViewController() : ExtensionViewController("smc_ExtensionViewController")
{
}

void smc_ExtensionViewController::fileLoaded(const std::string& path)
{
    auto emulator = std::make_shared<KPEmulatorController>();
    emulator->SetRomFileName(path);
    if (tb::NavigationController* navigation = GetNavigationController())
        navigation->PushViewController(emulator, true);
}
