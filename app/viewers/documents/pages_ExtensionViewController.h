// The "pages" viewer: the file shown by what it holds (see DocumentExtensionViewController).
#pragma once

#include "app/viewers/documents/DocumentExtensionViewController.h"

class pages_ExtensionViewController : public DocumentExtensionViewController
{
  public:
    pages_ExtensionViewController();
};
