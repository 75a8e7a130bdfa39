/*
 * Hands the shared comic viewer its own name and the zip viewer's unpack function.
 */
#include "app/comics/cbz_ExtensionViewController.h"

#include "app/viewers/archives/zip_ExtensionViewController.h"

cbz_ExtensionViewController::cbz_ExtensionViewController()
    : ComicExtensionViewController("cbz_ExtensionViewController", &zip_ExtensionViewController::unpack)
{
}
