// The cbz comic viewer: unpacks the zip archive (pages flat: folders are dropped, a later page of the same name written over an earlier one) as the zip viewer does, on its worker, collects the pages there,
// then replaces itself by the comic reader. An archive that cannot be opened leaves the empty viewer.
#pragma once

#include "app/ArchiveExtensionViewController.h"

class cbz_ExtensionViewController : public ArchiveExtensionViewController
{
  public:
    cbz_ExtensionViewController();

  protected:
    void unpacked(const std::string& folder, const std::shared_ptr<void>& pages) override;
};
