/*
 * Adds no behaviour; loading and escaping stay in the base class.
 */
#include "app/viewers/text/json_ExtensionViewController.h"

json_ExtensionViewController::json_ExtensionViewController()
    : SourceExtensionViewController("json_ExtensionViewController", "json")
{
}
