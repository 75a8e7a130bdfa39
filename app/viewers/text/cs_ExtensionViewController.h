// The "cs" viewer: the file as source code in the page CodeMirror/csViewer.html.
#pragma once

#include "app/viewers/text/SourceExtensionViewController.h"

class cs_ExtensionViewController : public SourceExtensionViewController
{
  public:
    cs_ExtensionViewController();
};
