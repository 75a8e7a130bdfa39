// The cbz comic viewer: unpacks the zip archive (pages flat: folders are dropped, a later page of the same name written over an earlier one) as the zip viewer does, on its worker, collects the pages there,
// then replaces itself by the comic reader. An archive that cannot be opened leaves the empty viewer.
#pragma once

#include "app/comics/ComicExtensionViewController.h"

class cbz_ExtensionViewController : public ComicExtensionViewController
{
  public:
    cbz_ExtensionViewController();
};
