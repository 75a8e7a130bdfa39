// The "jpg" viewer: the file shown by what it holds (see DocumentExtensionViewController).
#pragma once

#include "app/viewers/documents/DocumentExtensionViewController.h"

class jpg_ExtensionViewController : public DocumentExtensionViewController
{
  public:
    jpg_ExtensionViewController();
};
