// The "css" viewer: the file as source code in the page CodeMirror/cssViewer.html.
#pragma once

#include "app/viewers/text/SourceExtensionViewController.h"

class css_ExtensionViewController : public SourceExtensionViewController
{
  public:
    css_ExtensionViewController();
};
