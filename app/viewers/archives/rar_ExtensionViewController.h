// The rar viewer (RAR 1.5-4 and RAR 5): members under their stored paths in the emptied target folder;
// the first member that fails (refused, damaged, encrypted, unsupported) stops the extraction and leaves no
// partial file. An archive that cannot be opened leaves the empty viewer.
#pragma once

#include "app/viewers/archives/ArchiveExtensionViewController.h"

class rar_ExtensionViewController : public ArchiveExtensionViewController
{
  public:
    rar_ExtensionViewController();
    // The unpacking step with its log lines (run on the worker).
    static Unpacking unpack(const std::string& path, const std::string& folder, const std::atomic<bool>& stop);
};
