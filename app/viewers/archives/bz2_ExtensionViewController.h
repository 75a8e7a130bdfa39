// The bz2 viewer: a bzip2-compressed tar archive, extracted like a tar; success is whether the archive
// was read to its end. The folder browser follows in every case.
#pragma once

#include "app/viewers/archives/ArchiveExtensionViewController.h"

class bz2_ExtensionViewController : public ArchiveExtensionViewController
{
  public:
    bz2_ExtensionViewController();
    // The unpacking step with its log lines (run on the worker).
    static Unpacking unpack(const std::string& path, const std::string& folder, const std::atomic<bool>& stop);
};
