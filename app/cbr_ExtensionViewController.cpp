#include "app/cbr_ExtensionViewController.h"

#include "app/ComicReaderViewController.h"
#include "app/rar_ExtensionViewController.h"

cbr_ExtensionViewController::cbr_ExtensionViewController()
    : ArchiveExtensionViewController("cbr_ExtensionViewController", &rar_ExtensionViewController::unpack,
                                     &ComicReaderViewController::collect)
{
}

void cbr_ExtensionViewController::unpacked(const std::string&, const std::shared_ptr<void>& pages)
{
    ComicReaderViewController::replaceViewer(*this, pages, [this](std::shared_ptr<tb::ViewController> reader) {
        replaceSelfBy(std::move(reader));
    });
}
