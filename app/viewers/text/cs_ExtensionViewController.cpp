/*
 * Hands the base the "cs" extension, from which templatePath() follows.
 */
#include "app/viewers/text/cs_ExtensionViewController.h"

cs_ExtensionViewController::cs_ExtensionViewController()
    : SourceExtensionViewController("cs_ExtensionViewController", "cs")
{
}
