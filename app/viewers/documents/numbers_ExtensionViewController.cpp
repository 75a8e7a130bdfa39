/*
 * Binds the shared document viewer to this interface name and "numbers".
 */
#include "app/viewers/documents/numbers_ExtensionViewController.h"

numbers_ExtensionViewController::numbers_ExtensionViewController()
    : DocumentExtensionViewController("numbers_ExtensionViewController", "numbers")
{
}
