// The "tiff" viewer: the file shown by what it holds (see DocumentExtensionViewController).
#pragma once

#include "app/DocumentExtensionViewController.h"

class tiff_ExtensionViewController : public DocumentExtensionViewController
{
  public:
    tiff_ExtensionViewController();
};
