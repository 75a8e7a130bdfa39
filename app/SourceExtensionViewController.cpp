/*
 * Shows a source file in a web view by placing its escaped text into an HTML template chosen by
 * extension. A loaded file's path passes from fileLoaded to showFile, which reads the text, lets
 * fillTemplate insert it at the marker and gives the page to the web view.
 */
#include "app/SourceExtensionViewController.h"

#include "app/TextExtensionViewController.h"
#include <mutex>

#include "platform/services/bundle.h"
#include "platform/ui/interface_file.h"
#include "platform/ui/web_view.h"

namespace
{
const QString Marker = QStringLiteral("<replaceMe/>");
}

SourceExtensionViewController::SourceExtensionViewController(std::string interfaceName, std::string extension)
    : ExtensionViewController(std::move(interfaceName)), extension_(std::move(extension))
{
    static std::once_flag once;
    // The registration serves every instance, so only the first construction performs it.
    std::call_once(once, [] { tb::RegisterInterfaceClass("WebView", [] { return tb::Make<tb::WebView>(); }); });
}

std::shared_ptr<tb::WebView> SourceExtensionViewController::webView() const { return Outlet<tb::WebView>("webView"); }

std::string SourceExtensionViewController::templatePath() const
{
    // The extension "js" gives "CodeMirror/jsViewer.html" under the resource folder.
    return tb::Bundle::Main().ResourcePath() + "/CodeMirror/" + extension_ + "Viewer.html";
}

QString SourceExtensionViewController::escapeHTML(const QString& text)
{
    QString out;
    // Leaves an eighth for growth: 800 characters reserve 900, and a longer result just
    // reallocates.
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text)
    {
        switch (c.unicode())
        {
        // One pass over the input never sees its own output, so "<" becomes "&lt;" and not
        // "&amp;lt;".
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

std::optional<QByteArray> SourceExtensionViewController::fillTemplate(const std::string& templatePath,
                                                                      const QString& text)
{
    std::optional<QString> page = TextExtensionViewController::readUtf8File(templatePath);
    if (!page)
        return std::nullopt;
    const QString escaped = escapeHTML(text);
    // Split and join: what is inserted is never searched for the marker again.
    const QStringList pieces = page->split(Marker);
    // A template without the marker is a single piece and comes back unchanged; one with two
    // markers receives the text twice.
    return pieces.join(escaped).toUtf8();
}

void SourceExtensionViewController::showFile(const std::string& path, const std::string& templatePath)
{
    std::optional<QString> text = TextExtensionViewController::readUtf8File(path);
    // An unreadable or non-UTF-8 file still shows the template, with empty text; an unreadable
    // template gives an empty page.
    std::optional<QByteArray> html = fillTemplate(templatePath, text ? *text : QString());
    if (auto view = webView())
        view->LoadHTMLString(html ? *html : QByteArray(), templatePath);
}

void SourceExtensionViewController::fileLoaded(const std::string& path) { showFile(path, templatePath()); }
