/*
 * Sets up the shared document viewer for "gif", adding no behaviour.
 */
#include "app/gif_ExtensionViewController.h"

gif_ExtensionViewController::gif_ExtensionViewController()
    : DocumentExtensionViewController("gif_ExtensionViewController", "gif")
{
}
