/*
 * The extension given here decides which template the base fills.
 */
#include "app/viewers/text/php_ExtensionViewController.h"

php_ExtensionViewController::php_ExtensionViewController()
    : SourceExtensionViewController("php_ExtensionViewController", "php")
{
}
