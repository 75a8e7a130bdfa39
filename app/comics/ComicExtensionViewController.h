// What the comic viewers ("cbz", "cbr") share: the archive unpacked as its archive viewer does, the pages
// collected on the worker, then the viewer replaced by the comic reader of those pages, titled as the viewer.
#pragma once

#include "app/viewers/archives/ArchiveExtensionViewController.h"

class ComicExtensionViewController : public ArchiveExtensionViewController
{
  protected:
    ComicExtensionViewController(std::string interfaceName, Unpack unpack);
    void unpacked(const std::string& folder, const std::shared_ptr<void>& pages) override;
};
