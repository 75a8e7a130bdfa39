/*
 * Binds the shared document viewer to this interface name and "jpg".
 */
#include "app/viewers/documents/jpg_ExtensionViewController.h"

jpg_ExtensionViewController::jpg_ExtensionViewController()
    : DocumentExtensionViewController("jpg_ExtensionViewController", "jpg")
{
}
