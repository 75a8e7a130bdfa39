/*
 * Binds the shared movie viewer to the interface name for "mov".
 */
#include "app/viewers/media/mov_ExtensionViewController.h"

mov_ExtensionViewController::mov_ExtensionViewController() : MovieExtensionViewController("mov_ExtensionViewController")
{
}
