// The cbr comic viewer: unpacks the rar archive (pages under their stored paths) as the rar viewer does, on its worker, collects the pages there,
// then replaces itself by the comic reader. An archive that cannot be opened leaves the empty viewer.
#pragma once

#include "app/comics/ComicExtensionViewController.h"

class cbr_ExtensionViewController : public ComicExtensionViewController
{
  public:
    cbr_ExtensionViewController();
};
