// The ROM viewer: the road from the file browser into the emulator. When the ROM file is here it pushes the
// emulator screen on it; the viewer stays on the stack underneath, so leaving the emulator shows the empty
// viewer and going back once more returns to the browser.
#pragma once

#include "app/viewers/ExtensionViewController.h"

class smc_ExtensionViewController : public ExtensionViewController
{
  public:
    smc_ExtensionViewController();
    // Pushes the emulator screen with the local path unchanged.
    void fileLoaded(const std::string& path) override;
};
