// The gz viewer: a gzip-compressed tar archive (never a bare gzip file), extracted like a tar; success is
// whether the archive was read to its end. The folder browser follows in every case.
#pragma once

#include "app/viewers/archives/ArchiveExtensionViewController.h"

class gz_ExtensionViewController : public ArchiveExtensionViewController
{
  public:
    gz_ExtensionViewController();
    // The unpacking step with its log lines (run on the worker).
    static Unpacking unpack(const std::string& path, const std::string& folder, const std::atomic<bool>& stop);
};
