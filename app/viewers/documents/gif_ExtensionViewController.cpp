/*
 * Binds the shared document viewer to this interface name and "gif".
 */
#include "app/viewers/documents/gif_ExtensionViewController.h"

gif_ExtensionViewController::gif_ExtensionViewController()
    : DocumentExtensionViewController("gif_ExtensionViewController", "gif")
{
}
