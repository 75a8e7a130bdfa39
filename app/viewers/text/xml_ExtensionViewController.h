// The "xml" viewer: the file as source code in the page CodeMirror/xmlViewer.html.
#pragma once

#include "app/viewers/text/SourceExtensionViewController.h"

class xml_ExtensionViewController : public SourceExtensionViewController
{
  public:
    xml_ExtensionViewController();
};
