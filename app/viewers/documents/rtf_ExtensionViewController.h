// The "rtf" viewer: the file shown by what it holds (see DocumentExtensionViewController).
#pragma once

#include "app/viewers/documents/DocumentExtensionViewController.h"

class rtf_ExtensionViewController : public DocumentExtensionViewController
{
  public:
    rtf_ExtensionViewController();
};
