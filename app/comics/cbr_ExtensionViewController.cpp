/*
 * Hands the shared comic viewer its own name and the rar viewer's unpack function.
 */
#include "app/comics/cbr_ExtensionViewController.h"

#include "app/viewers/archives/rar_ExtensionViewController.h"

cbr_ExtensionViewController::cbr_ExtensionViewController()
    : ComicExtensionViewController("cbr_ExtensionViewController", &rar_ExtensionViewController::unpack)
{
}
