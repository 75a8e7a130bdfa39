/*
 * Binds the shared document viewer to this interface name and "bmp".
 */
#include "app/viewers/documents/bmp_ExtensionViewController.h"

bmp_ExtensionViewController::bmp_ExtensionViewController()
    : DocumentExtensionViewController("bmp_ExtensionViewController", "bmp")
{
}
