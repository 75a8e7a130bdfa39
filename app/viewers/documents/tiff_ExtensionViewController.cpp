/*
 * Binds the shared document viewer to this interface name and "tiff".
 */
#include "app/viewers/documents/tiff_ExtensionViewController.h"

tiff_ExtensionViewController::tiff_ExtensionViewController()
    : DocumentExtensionViewController("tiff_ExtensionViewController", "tiff")
{
}
