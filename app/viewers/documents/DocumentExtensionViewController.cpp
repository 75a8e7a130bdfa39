/*
 * Shows a document, picture or office package in the viewer's document view. fileLoaded picks a
 * kind from the file's content, then from the viewer's extension, and either shows the file
 * directly or sends it through an outside converter. Conversions go through convert, which runs a
 * job on a thread of its own; the job returns a second function that touches the view and runs on
 * the main thread. What cannot be shown ends in a message in the view, with the reason logged
 * where there is one.
 */
#include "app/viewers/documents/DocumentExtensionViewController.h"

#include <QImageReader>
#include <QMimeDatabase>
#include <mutex>
#include <thread>

#include "platform/archive/archive.h"
#include "platform/services/converter_runner.h"
#include "platform/services/dispatch.h"
#include "platform/services/system_log.h"
#include "platform/ui/document_view.h"
#include "platform/ui/interface_file.h"

namespace
{
// 64 << 20 is 67,108,864 bytes (64 MiB), the cap given to each read of a package member.
constexpr uint64_t kMemberCap = uint64_t(64) << 20;

bool IsOneOf(const std::string& s, std::initializer_list<const char*> list)
{
    for (const char* e : list)
        if (s == e)
            return true;
    return false;
}

// The package's own converter to text: pages2text, key2text or numbers2csv.
std::string PackageTool(const std::string& extension)
{
    return extension == "numbers" ? "numbers2csv" : extension + "2text";
}
} // namespace

DocumentExtensionViewController::DocumentExtensionViewController(std::string interfaceName, std::string extension)
    : ExtensionViewController(std::move(interfaceName)), extension_(std::move(extension))
{
    // The interface class is registered once per process, however many viewers are made and on
    // whichever thread.
    static std::once_flag once;
    std::call_once(once,
                   [] { tb::RegisterInterfaceClass("DocumentView", [] { return tb::Make<tb::DocumentView>(); }); });
}

std::shared_ptr<tb::DocumentView> DocumentExtensionViewController::webView() const
{
    return Outlet<tb::DocumentView>("webView");
}

DocumentExtensionViewController::Kind DocumentExtensionViewController::kindOf(const std::string& path) const
{
    // Only the content is looked at, not the name, so a PDF named "a.doc" is shown as a PDF. The
    // extension decides further down, when the content gives none of the types tested here; a
    // package, for instance, is a zip by content.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path), QMimeDatabase::MatchContent);
    if (type.inherits("application/pdf"))
        return Kind::Pdf;
    // Has to come before the general picture test: "image/svg+xml" also starts with "image/", and
    // would be taken for an ordinary picture wherever Qt has an SVG image plugin.
    if (type.inherits("image/svg+xml"))
        return Kind::Svg;
    if (type.inherits("text/rtf") || type.inherits("application/rtf"))
        return Kind::Rtf;
    // An image type that Qt has no reader for is not accepted here and falls through to the
    // extension.
    if (type.name().startsWith("image/") && QImageReader::supportedMimeTypes().contains(type.name().toUtf8()))
        return Kind::Picture;
    if (extension_ == "pdf")
        return Kind::Pdf;
    if (extension_ == "svg")
        return Kind::Svg;
    if (extension_ == "rtf")
        return Kind::Rtf;
    if (extension_ == "doc")
        return Kind::Doc;
    if (IsOneOf(extension_, {"pages", "key", "numbers"}))
        return Kind::Package;
    // Other extensions, those of the ordinary picture formats among them, end here; a file that is
    // no picture then gets the message from showPicture.
    return Kind::Picture;
}

void DocumentExtensionViewController::fileLoaded(const std::string& path)
{
    // The show functions below use the view without a null check and rely on this one.
    std::shared_ptr<tb::DocumentView> view = webView();
    if (!view)
        return;
    switch (kindOf(path))
    {
    case Kind::Pdf:
        return showPdf(path);
    case Kind::Picture:
        return showPicture(path, false);
    case Kind::Svg:
        return showPicture(path, true);
    case Kind::Rtf:
        // unrtf writes HTML, so its output is shown as rich text; --nopict leaves the pictures
        // out.
        return convertText(path, "unrtf", {"--html", "--nopict"}, true);
    case Kind::Doc:
        // antiword writes plain text, mapped to UTF-8 because convertText decodes it as such; a
        // width of 0 keeps each paragraph on one line, leaving the wrapping to the view.
        return convertText(path, "antiword", {"-m", "UTF-8.txt", "-w", "0"}, false);
    case Kind::Package:
        break;
    }

    // A package: its own PDF preview, else its text, else its picture preview.
    if (auto pdf = tb::archive::readMember(path, tb::archive::Format::Zip, "QuickLook/Preview.pdf", kMemberCap))
    {
        // The bytes are copied into the QByteArray, so the view does not depend on pdf after this
        // block. Any result other than Shown goes on to the converter instead of ending in a
        // message.
        if (view->ShowPdfData(QByteArray(reinterpret_cast<const char*>(pdf->data()), qsizetype(pdf->size()))) ==
            tb::PdfView::Result::Shown)
            return;
        tb::systemLog("The document's preview could not be read.");
    }
    // A local copy, so that the job does not reach into the viewer from the worker.
    const std::string tool = PackageTool(extension_);
    convert([path, tool] {
        tb::ConversionResult r = tb::runConverter(tool, {}, path);
        std::optional<std::vector<uint8_t>> picture;
        // A converter that succeeds but writes nothing counts as having no text. The picture is
        // read here, still on the worker, and only when it will be needed; the first name found
        // wins.
        if (!r.ok || r.output.empty())
        {
            for (const char* name : {"preview.jpg", "QuickLook/Thumbnail.jpg"})
                if ((picture = tb::archive::readMember(path, tb::archive::Format::Zip, name, kMemberCap)))
                    break;
        }
        // The result and the picture are captured by value, since the job has returned by the time
        // this runs. Text comes first, then the picture, and the message only when there is no
        // picture or the view refuses it.
        return std::function<void(tb::DocumentView&)>([r, picture](tb::DocumentView& v) {
            if (r.ok && !r.output.empty())
                return v.ShowPlainText(QString::fromUtf8(r.output.data(), qsizetype(r.output.size())));
            if (!r.ok)
                tb::systemLog("The document could not be converted: " + r.failure);
            if (picture && v.ShowPreview(QByteArray(reinterpret_cast<const char*>(picture->data()),
                                                    qsizetype(picture->size()))))
                return;
            v.ShowMessage(kCannotShow);
        });
    });
}

void DocumentExtensionViewController::showPdf(const std::string& path)
{
    auto view = webView();
    // Each outcome leaves something in the view: the document itself, or a message that tells a
    // password apart from a damaged file.
    switch (view->ShowPdf(path))
    {
    case tb::PdfView::Result::Shown:
        return;
    case tb::PdfView::Result::Protected:
        tb::systemLog("The PDF document is protected by a password.");
        return view->ShowMessage(kProtected);
    case tb::PdfView::Result::Unreadable:
        tb::systemLog("The PDF document could not be read.");
        return view->ShowMessage(kCannotShow);
    }
}

void DocumentExtensionViewController::showPicture(const std::string& path, bool svg)
{
    auto view = webView();
    // Both calls give the same result type, so SVG and ordinary pictures share the handling of
    // size and read errors.
    switch (svg ? view->ShowSvg(path) : view->ShowPicture(path))
    {
    case tb::PictureView::Result::Shown:
        return;
    case tb::PictureView::Result::TooLarge:
        tb::systemLog("The picture is too large to show.");
        return view->ShowMessage(kTooLarge);
    case tb::PictureView::Result::Unreadable:
        tb::systemLog("The picture could not be read.");
        return view->ShowMessage(kNoPicture);
    }
}

void DocumentExtensionViewController::convertText(const std::string& path, const std::string& tool,
                                                  std::vector<std::string> arguments, bool rich)
{
    // The job owns its copies of the path, tool and arguments, as the caller's are gone before the
    // thread is done with them.
    convert([path, tool, arguments = std::move(arguments), rich] {
        tb::ConversionResult r = tb::runConverter(tool, arguments, path);
        return std::function<void(tb::DocumentView&)>([r, rich](tb::DocumentView& v) {
            // Only a failed run gives the message; a good run with no output is shown as empty
            // text.
            if (!r.ok)
            {
                tb::systemLog("The document could not be converted: " + r.failure);
                return v.ShowMessage(kCannotShow);
            }
            const QString text = QString::fromUtf8(r.output.data(), qsizetype(r.output.size()));
            if (rich)
                v.ShowRichText(text);
            else
                v.ShowPlainText(text);
        });
    });
}

void DocumentExtensionViewController::convert(std::function<std::function<void(tb::DocumentView&)>()> job)
{
    // Set here and cleared in the function dispatched below, both on the main thread, so the flag
    // needs no lock.
    converting_ = true;
    // Held weakly, so that a slow converter does not keep a viewer alive after the user has left
    // it.
    std::weak_ptr<ExtensionViewController> self =
        std::static_pointer_cast<ExtensionViewController>(shared_from_this());
    std::thread([self, job = std::move(job)] {
        std::function<void(tb::DocumentView&)> show = job();
        tb::DispatchToMain(self, std::function<void(ExtensionViewController&)>([show](ExtensionViewController& c) {
            // The downcast holds because self was made from this very object.
            auto& viewer = static_cast<DocumentExtensionViewController&>(c);
            viewer.converting_ = false;
            // The view is looked up afresh on the main thread instead of being carried through the
            // worker, and a missing one just drops the result.
            if (auto view = viewer.webView())
                show(*view);
        }));
    }).detach();
}
