// The "doc" viewer: the file shown by what it holds (see DocumentExtensionViewController).
#pragma once

#include "app/viewers/documents/DocumentExtensionViewController.h"

class doc_ExtensionViewController : public DocumentExtensionViewController
{
  public:
    doc_ExtensionViewController();
};
