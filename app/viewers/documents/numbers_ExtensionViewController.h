// The "numbers" viewer: the file shown by what it holds (see DocumentExtensionViewController).
#pragma once

#include "app/viewers/documents/DocumentExtensionViewController.h"

class numbers_ExtensionViewController : public DocumentExtensionViewController
{
  public:
    numbers_ExtensionViewController();
};
