/*
 * Only the constructor arguments differ from the other source viewers.
 */
#include "app/viewers/text/css_ExtensionViewController.h"

css_ExtensionViewController::css_ExtensionViewController()
    : SourceExtensionViewController("css_ExtensionViewController", "css")
{
}
