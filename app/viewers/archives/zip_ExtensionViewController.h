// The zip viewer: every regular file lands directly in the target folder under its base name (paths
// discarded, later members written over earlier ones of the same name), the folder emptied first; an archive
// that cannot be opened leaves the empty viewer and logs why.
#pragma once

#include "app/viewers/archives/ArchiveExtensionViewController.h"

class zip_ExtensionViewController : public ArchiveExtensionViewController
{
  public:
    zip_ExtensionViewController();
    // The unpacking step with its log lines (run on the worker).
    static Unpacking unpack(const std::string& path, const std::string& folder, const std::atomic<bool>& stop);
};
