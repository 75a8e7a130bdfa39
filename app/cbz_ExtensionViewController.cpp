/*
 * Pairs the zip unpack function with the comic page collector. When the pages arrive,
 * replaceViewer is given a callback that puts the finished reader in this viewer's place.
 */
#include "app/cbz_ExtensionViewController.h"

#include "app/ComicReaderViewController.h"
#include "app/zip_ExtensionViewController.h"

cbz_ExtensionViewController::cbz_ExtensionViewController()
    : ArchiveExtensionViewController("cbz_ExtensionViewController", &zip_ExtensionViewController::unpack,
                                     &ComicReaderViewController::collect)
{
}

void cbz_ExtensionViewController::unpacked(const std::string&, const std::shared_ptr<void>& pages)
{
    ComicReaderViewController::replaceViewer(*this, pages, [this](std::shared_ptr<tb::ViewController> reader) {
        replaceSelfBy(std::move(reader));
    });
}
