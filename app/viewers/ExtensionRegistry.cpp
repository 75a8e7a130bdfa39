/*
 * Finds the screen that shows a file by the file's extension, and opens it. OpenFile() takes the
 * lower-case extension from the name, asks MakeViewer() for a viewer, gives it a title and the
 * loader and pushes it, or shows an alert when there is none. Two tables must agree: the fixed
 * list in Extensions() says what is allowed, the factory map says how to build it. The map is
 * filled by the first MakeViewer() call, so callers need no set-up.
 */
#include "app/viewers/ExtensionRegistry.h"

#include <QString>
#include <algorithm>
#include <map>
#include <mutex>

#include "app/viewers/ExtensionViewController.h"
#include "app/viewers/media/avi_ExtensionViewController.h"
#include "app/viewers/archives/bz2_ExtensionViewController.h"
#include "app/comics/cbr_ExtensionViewController.h"
#include "app/comics/cbz_ExtensionViewController.h"
#include "app/viewers/archives/gz_ExtensionViewController.h"
#include "app/viewers/documents/pdf_ExtensionViewController.h"
#include "app/viewers/documents/png_ExtensionViewController.h"
#include "app/viewers/documents/jpg_ExtensionViewController.h"
#include "app/viewers/documents/gif_ExtensionViewController.h"
#include "app/viewers/documents/tiff_ExtensionViewController.h"
#include "app/viewers/documents/bmp_ExtensionViewController.h"
#include "app/viewers/documents/rtf_ExtensionViewController.h"
#include "app/viewers/documents/doc_ExtensionViewController.h"
#include "app/viewers/documents/pages_ExtensionViewController.h"
#include "app/viewers/documents/key_ExtensionViewController.h"
#include "app/viewers/documents/numbers_ExtensionViewController.h"
#include "app/viewers/documents/svg_ExtensionViewController.h"
#include "app/viewers/text/cs_ExtensionViewController.h"
#include "app/viewers/text/css_ExtensionViewController.h"
#include "app/viewers/text/json_ExtensionViewController.h"
#include "app/viewers/text/log_ExtensionViewController.h"
#include "app/viewers/text/php_ExtensionViewController.h"
#include "app/viewers/text/txt_ExtensionViewController.h"
#include "app/viewers/text/xml_ExtensionViewController.h"
#include "app/viewers/media/mov_ExtensionViewController.h"
#include "app/viewers/media/mp3_ExtensionViewController.h"
#include "app/viewers/media/mp4_ExtensionViewController.h"
#include "app/viewers/archives/rar_ExtensionViewController.h"
#include "app/viewers/smc_ExtensionViewController.h"
#include "app/viewers/archives/tar_ExtensionViewController.h"
#include "app/viewers/archives/zip_ExtensionViewController.h"
#include "platform/services/bundle.h"
#include "platform/services/system_log.h"
#include "platform/ui/alert_view.h"
#include "platform/ui/navigation_controller.h"

namespace ExtensionRegistry
{
namespace
{
// Made on first use, so it exists even if Register() is called while other static objects are
// being built.
std::map<std::string, Factory, std::less<>>& Factories()
{
    // The transparent comparison lets find() take a string_view without making a string.
    static std::map<std::string, Factory, std::less<>> factories;
    return factories;
}

// Every viewer class of the program, once.
void RegisterViewers()
{
    static std::once_flag once;
    // Runs for the first caller only, so a factory registered later to replace one of these is not
    // overwritten by the next lookup.
    std::call_once(once, [] {
        // Only the way to build each viewer is stored; none is made yet. An extension that is
        // absent from Extensions() would be dropped here without a message.
        Register("smc", [] { return std::make_shared<smc_ExtensionViewController>(); });
        Register("zip", [] { return std::make_shared<zip_ExtensionViewController>(); });
        Register("tar", [] { return std::make_shared<tar_ExtensionViewController>(); });
        Register("gz", [] { return std::make_shared<gz_ExtensionViewController>(); });
        Register("bz2", [] { return std::make_shared<bz2_ExtensionViewController>(); });
        Register("rar", [] { return std::make_shared<rar_ExtensionViewController>(); });
        Register("cbz", [] { return std::make_shared<cbz_ExtensionViewController>(); });
        Register("cbr", [] { return std::make_shared<cbr_ExtensionViewController>(); });
        Register("txt", [] { return std::make_shared<txt_ExtensionViewController>(); });
        Register("log", [] { return std::make_shared<log_ExtensionViewController>(); });
        Register("cs", [] { return std::make_shared<cs_ExtensionViewController>(); });
        Register("php", [] { return std::make_shared<php_ExtensionViewController>(); });
        Register("css", [] { return std::make_shared<css_ExtensionViewController>(); });
        Register("json", [] { return std::make_shared<json_ExtensionViewController>(); });
        Register("xml", [] { return std::make_shared<xml_ExtensionViewController>(); });
        Register("pdf", [] { return std::make_shared<pdf_ExtensionViewController>(); });
        Register("png", [] { return std::make_shared<png_ExtensionViewController>(); });
        Register("jpg", [] { return std::make_shared<jpg_ExtensionViewController>(); });
        Register("gif", [] { return std::make_shared<gif_ExtensionViewController>(); });
        Register("tiff", [] { return std::make_shared<tiff_ExtensionViewController>(); });
        Register("bmp", [] { return std::make_shared<bmp_ExtensionViewController>(); });
        Register("rtf", [] { return std::make_shared<rtf_ExtensionViewController>(); });
        Register("doc", [] { return std::make_shared<doc_ExtensionViewController>(); });
        Register("pages", [] { return std::make_shared<pages_ExtensionViewController>(); });
        Register("key", [] { return std::make_shared<key_ExtensionViewController>(); });
        Register("numbers", [] { return std::make_shared<numbers_ExtensionViewController>(); });
        Register("svg", [] { return std::make_shared<svg_ExtensionViewController>(); });
        Register("mp3", [] { return std::make_shared<mp3_ExtensionViewController>(); });
        Register("mp4", [] { return std::make_shared<mp4_ExtensionViewController>(); });
        Register("avi", [] { return std::make_shared<avi_ExtensionViewController>(); });
        Register("mov", [] { return std::make_shared<mov_ExtensionViewController>(); });
    });
}
} // namespace

// A new viewer needs an entry here, a line in RegisterViewers() and an interface file; if one is
// missing, MakeViewer() returns null.
const std::vector<std::string>& Extensions()
{
    static const std::vector<std::string> extensions = {
        "txt",  "log", "cs",  "php", "css", "json", "xml",   "pdf", "png", "jpg", "gif",
        "tiff", "bmp", "rtf", "doc", "pages", "key", "numbers", "svg", "mp3", "mp4", "avi",
        "mov",  "zip", "tar", "gz",  "bz2", "rar",  "cbr",   "cbz", "smc"};
    return extensions;
}

// The match is exact: "txt" is known, while "TXT" and ".txt" are not, so callers lower the case
// and drop the dot first.
bool IsKnownExtension(std::string_view extension)
{
    const auto& all = Extensions();
    return std::find(all.begin(), all.end(), extension) != all.end();
}

// The name is only put together, not checked: "pdf" gives "pdf_ExtensionViewController", and so
// would an unknown extension in its place.
std::string ViewerClassName(std::string_view extension)
{
    return std::string(extension) + "_ExtensionViewController";
}

void Register(const std::string& extension, Factory factory)
{
    // Unknown extensions are ignored silently; for a known one, the last factory registered wins.
    if (IsKnownExtension(extension))
        Factories()[extension] = std::move(factory);
}

std::shared_ptr<ExtensionViewController> MakeViewer(std::string_view extension)
{
    // Must come before the lookup, which would find an empty map on the first call.
    RegisterViewers();
    if (!IsKnownExtension(extension))
        return nullptr;
    auto it = Factories().find(extension);
    // An empty factory counts as none, because calling it would throw.
    if (it == Factories().end() || !it->second)
        return nullptr;
    // Tested before the viewer is built, so none is made without the interface it is shown with.
    if (!tb::Bundle::Main().HasInterfaceFile(ViewerClassName(extension)))
        return nullptr;
    return it->second();
}

std::string lastPathComponent(const std::string& name)
{
    // Trailing slashes do not count: in "/a/b//" the last other character is at 3 and the slash
    // before it at 2, which gives "b".
    size_t end = name.find_last_not_of('/');
    // Nothing but slashes gives "/", and an empty name stays empty.
    if (end == std::string::npos)
        return name.empty() ? name : "/";
    size_t slash = name.rfind('/', end);
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    return name.substr(start, end + 1 - start);
}

std::string lowercasePathExtension(const std::string& name)
{
    // Only the last component is searched, so the dot in "v1.2/readme" does not make an extension.
    std::string component = lastPathComponent(name);
    size_t dot = component.rfind('.');
    // A leading dot marks a hidden file, not an extension: ".log" gives none.
    if (dot == std::string::npos || dot == 0)
        return {};
    // Only the part after the last dot counts: "a.tar.gz" gives "gz". A name that ends in a dot
    // gives an empty extension, which no viewer has.
    std::string extension = component.substr(dot + 1);
    return QString::fromStdString(extension).toLower().toStdString();
}

bool OpenFile(tb::NavigationController* navigation, const std::string& fileName, std::shared_ptr<FileLoader> loader)
{
    std::string extension = lowercasePathExtension(fileName);
    tb::systemLog("Open file called with path: " + fileName + ". Extension: " + extension);
    std::shared_ptr<ExtensionViewController> viewer = MakeViewer(extension);
    // With no navigation controller there is nowhere to show the viewer, so that case ends in the
    // same alert.
    if (!viewer || !navigation)
    {
        tb::AlertView::Make("Extension unsupported",
                            "That extension is not yet supported. If you would like it added, please leave a review "
                            "and let us know!",
                            {}, "OK", {})
            ->Show();
        return false;
    }
    // Title and loader are set before the push, so the screen has both when it appears.
    viewer->SetTitle(lastPathComponent(fileName));
    viewer->setFileLoader(std::move(loader));
    navigation->PushViewController(viewer, true);
    // True means the viewer was pushed, not that the file has been loaded.
    return true;
}

} // namespace ExtensionRegistry
