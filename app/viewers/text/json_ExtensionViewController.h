// The "json" viewer: the file as source code in the page CodeMirror/jsonViewer.html.
#pragma once

#include "app/viewers/text/SourceExtensionViewController.h"

class json_ExtensionViewController : public SourceExtensionViewController
{
  public:
    json_ExtensionViewController();
};
