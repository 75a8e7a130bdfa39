/*
 * Passes false, so fileLoaded fills the view without logging.
 */
#include "app/viewers/text/log_ExtensionViewController.h"

log_ExtensionViewController::log_ExtensionViewController()
    : TextExtensionViewController("log_ExtensionViewController", false)
{
}
