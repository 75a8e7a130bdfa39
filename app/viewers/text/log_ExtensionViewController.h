// The "log" viewer: the file as plain UTF-8 text; it logs nothing.
#pragma once

#include "app/viewers/text/TextExtensionViewController.h"

class log_ExtensionViewController : public TextExtensionViewController
{
  public:
    log_ExtensionViewController();
};
