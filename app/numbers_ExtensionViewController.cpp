/*
 * Gives the shared document viewer its class name and extension.
 */
#include "app/numbers_ExtensionViewController.h"

numbers_ExtensionViewController::numbers_ExtensionViewController()
    : DocumentExtensionViewController("numbers_ExtensionViewController", "numbers")
{
}
