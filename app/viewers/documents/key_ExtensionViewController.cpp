/*
 * Binds the shared document viewer to this interface name and "key".
 */
#include "app/viewers/documents/key_ExtensionViewController.h"

key_ExtensionViewController::key_ExtensionViewController()
    : DocumentExtensionViewController("key_ExtensionViewController", "key")
{
}
