/*
 * Binds the shared document viewer to this interface name and "rtf".
 */
#include "app/viewers/documents/rtf_ExtensionViewController.h"

rtf_ExtensionViewController::rtf_ExtensionViewController()
    : DocumentExtensionViewController("rtf_ExtensionViewController", "rtf")
{
}
