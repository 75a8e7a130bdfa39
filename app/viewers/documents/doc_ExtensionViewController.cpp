/*
 * Binds the shared document viewer to this interface name and "doc".
 */
#include "app/viewers/documents/doc_ExtensionViewController.h"

doc_ExtensionViewController::doc_ExtensionViewController()
    : DocumentExtensionViewController("doc_ExtensionViewController", "doc")
{
}
