// The "pdf" viewer: the file shown by what it holds (see DocumentExtensionViewController).
#pragma once

#include "app/viewers/documents/DocumentExtensionViewController.h"

class pdf_ExtensionViewController : public DocumentExtensionViewController
{
  public:
    pdf_ExtensionViewController();
};
