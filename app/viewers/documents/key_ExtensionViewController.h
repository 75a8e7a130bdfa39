// The "key" viewer: the file shown by what it holds (see DocumentExtensionViewController).
#pragma once

#include "app/viewers/documents/DocumentExtensionViewController.h"

class key_ExtensionViewController : public DocumentExtensionViewController
{
  public:
    key_ExtensionViewController();
};
