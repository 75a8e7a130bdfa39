/*
 * Binds the shared document viewer to this interface name and "pdf".
 */
#include "app/viewers/documents/pdf_ExtensionViewController.h"

pdf_ExtensionViewController::pdf_ExtensionViewController()
    : DocumentExtensionViewController("pdf_ExtensionViewController", "pdf")
{
}
