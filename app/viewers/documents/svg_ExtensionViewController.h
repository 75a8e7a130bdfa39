// The "svg" viewer: the file shown by what it holds (see DocumentExtensionViewController).
#pragma once

#include "app/viewers/documents/DocumentExtensionViewController.h"

class svg_ExtensionViewController : public DocumentExtensionViewController
{
  public:
    svg_ExtensionViewController();
};
