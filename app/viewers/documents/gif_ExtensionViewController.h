// The "gif" viewer: the file shown by what it holds (see DocumentExtensionViewController).
#pragma once

#include "app/viewers/documents/DocumentExtensionViewController.h"

class gif_ExtensionViewController : public DocumentExtensionViewController
{
  public:
    gif_ExtensionViewController();
};
