/*
 * Gives the shared document viewer its class name and extension.
 */
#include "app/svg_ExtensionViewController.h"

svg_ExtensionViewController::svg_ExtensionViewController()
    : DocumentExtensionViewController("svg_ExtensionViewController", "svg")
{
}
