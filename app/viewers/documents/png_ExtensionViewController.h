// The "png" viewer: the file shown by what it holds (see DocumentExtensionViewController).
#pragma once

#include "app/viewers/documents/DocumentExtensionViewController.h"

class png_ExtensionViewController : public DocumentExtensionViewController
{
  public:
    png_ExtensionViewController();
};
