/*
 * Binds the shared movie viewer to the interface name for "avi".
 */
#include "app/viewers/media/avi_ExtensionViewController.h"

avi_ExtensionViewController::avi_ExtensionViewController() : MovieExtensionViewController("avi_ExtensionViewController")
{
}
