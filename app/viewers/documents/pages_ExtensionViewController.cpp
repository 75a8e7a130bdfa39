/*
 * Binds the shared document viewer to this interface name and "pages".
 */
#include "app/viewers/documents/pages_ExtensionViewController.h"

pages_ExtensionViewController::pages_ExtensionViewController()
    : DocumentExtensionViewController("pages_ExtensionViewController", "pages")
{
}
