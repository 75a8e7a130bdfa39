// The tar viewer: the archive is extracted into the target folder over what it already holds (refused
// members skipped and logged); the folder browser follows whatever the extraction gave.
#pragma once

#include "app/viewers/archives/ArchiveExtensionViewController.h"

class tar_ExtensionViewController : public ArchiveExtensionViewController
{
  public:
    tar_ExtensionViewController();
    // The unpacking step with its log lines (run on the worker).
    static Unpacking unpack(const std::string& path, const std::string& folder, const std::atomic<bool>& stop);
};
