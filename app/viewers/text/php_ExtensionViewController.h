// The "php" viewer: the file as source code in the page CodeMirror/phpViewer.html.
#pragma once

#include "app/viewers/text/SourceExtensionViewController.h"

class php_ExtensionViewController : public SourceExtensionViewController
{
  public:
    php_ExtensionViewController();
};
