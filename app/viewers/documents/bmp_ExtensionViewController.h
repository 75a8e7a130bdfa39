// The "bmp" viewer: the file shown by what it holds (see DocumentExtensionViewController).
#pragma once

#include "app/viewers/documents/DocumentExtensionViewController.h"

class bmp_ExtensionViewController : public DocumentExtensionViewController
{
  public:
    bmp_ExtensionViewController();
};
