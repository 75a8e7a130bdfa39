/*
 * Binds the shared document viewer to this interface name and "svg".
 */
#include "app/viewers/documents/svg_ExtensionViewController.h"

svg_ExtensionViewController::svg_ExtensionViewController()
    : DocumentExtensionViewController("svg_ExtensionViewController", "svg")
{
}
