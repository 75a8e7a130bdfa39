// The "tiff" viewer: the file shown by what it holds (see DocumentExtensionViewController).
#pragma once

#include "app/viewers/documents/DocumentExtensionViewController.h"

class tiff_ExtensionViewController : public DocumentExtensionViewController
{
  public:
    tiff_ExtensionViewController();
};
