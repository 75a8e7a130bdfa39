/*
 * Binds the shared document viewer to this interface name and "png".
 */
#include "app/viewers/documents/png_ExtensionViewController.h"

png_ExtensionViewController::png_ExtensionViewController()
    : DocumentExtensionViewController("png_ExtensionViewController", "png")
{
}
