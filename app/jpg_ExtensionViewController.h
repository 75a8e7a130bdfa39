// The "jpg" viewer: the file shown by what it holds (see DocumentExtensionViewController).
#pragma once

#include "app/DocumentExtensionViewController.h"

class jpg_ExtensionViewController : public DocumentExtensionViewController
{
  public:
    jpg_ExtensionViewController();
};
