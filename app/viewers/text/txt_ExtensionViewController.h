// The "txt" viewer: the file as plain UTF-8 text, logging its first 80 characters.
#pragma once

#include "app/viewers/text/TextExtensionViewController.h"

class txt_ExtensionViewController : public TextExtensionViewController
{
  public:
    txt_ExtensionViewController();
};
