/*
 * Supplies just the rar unpack function; the comic base does the rest.
 */
#include "app/cbr_ExtensionViewController.h"

#include "app/rar_ExtensionViewController.h"

cbr_ExtensionViewController::cbr_ExtensionViewController()
    : ComicExtensionViewController("cbr_ExtensionViewController", &rar_ExtensionViewController::unpack)
{
}
