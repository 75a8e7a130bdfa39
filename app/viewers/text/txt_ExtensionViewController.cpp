/*
 * Passes true, so fileLoaded logs even when reading fails.
 */
#include "app/viewers/text/txt_ExtensionViewController.h"

txt_ExtensionViewController::txt_ExtensionViewController()
    : TextExtensionViewController("txt_ExtensionViewController", true)
{
}
