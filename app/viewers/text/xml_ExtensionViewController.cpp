/*
 * Supplies the base with its two names and overrides nothing.
 */
#include "app/viewers/text/xml_ExtensionViewController.h"

xml_ExtensionViewController::xml_ExtensionViewController()
    : SourceExtensionViewController("xml_ExtensionViewController", "xml")
{
}
