/*
 * Turns the untyped result of collect into the page list of a new reader, which then takes this
 * viewer's place.
 */
#include "app/comics/ComicExtensionViewController.h"

#include "app/comics/ComicReaderViewController.h"

ComicExtensionViewController::ComicExtensionViewController(std::string interfaceName, Unpack unpack)
    : ArchiveExtensionViewController(std::move(interfaceName), unpack, &ComicReaderViewController::collect)
{
}

void ComicExtensionViewController::unpacked(const std::string&, const std::shared_ptr<void>& pages)
{
    auto reader = std::make_shared<ComicReaderViewController>();
    reader->SetTitle(Title());
    // The cast must name the type that collect made.
    if (pages)
        reader->setImages(*std::static_pointer_cast<ComicPageRecords>(pages));
    replaceSelfBy(std::move(reader));
}
