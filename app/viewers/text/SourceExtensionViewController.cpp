/*
 * Shows a source file in a web view by placing its escaped text into an HTML template chosen by
 * extension. fileLoaded passes the file and the template path to showFile, which reads the text,
 * has fillTemplate build the page and loads the result. Escaping keeps the file's own markup as
 * visible text rather than part of the page.
 */
#include "app/viewers/text/SourceExtensionViewController.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "app/viewers/text/TextExtensionViewController.h"
#include "platform/services/bundle.h"
#include "platform/ui/interface_file.h"
#include "platform/ui/web_view.h"

namespace
{

// Each occurrence of this in a template is replaced by the escaped text.
const QByteArray Marker = QByteArrayLiteral("<replaceMe/>");

// The character reference that replaces c, or none.
std::string_view Reference(char c)
{
    switch (c)
    {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return {};
    }
}

} // namespace

SourceExtensionViewController::SourceExtensionViewController(std::string interfaceName, std::string extension)
    : ExtensionViewController(std::move(interfaceName)), extension_(std::move(extension))
{
    // Every viewer of this kind runs the constructor, but the class name needs registering only
    // once per process. After that an interface file can create the web view by name.
    static std::once_flag once;
    std::call_once(once, [] { tb::RegisterInterfaceClass("WebView", [] { return tb::Make<tb::WebView>(); }); });
}

std::shared_ptr<tb::WebView> SourceExtensionViewController::webView() const { return Outlet<tb::WebView>("webView"); }

std::string SourceExtensionViewController::templatePath() const
{
    // An extension of "js" gives /CodeMirror/jsViewer.html under the resource path.
    return tb::Bundle::Main().ResourcePath() + "/CodeMirror/" + extension_ + "Viewer.html";
}

QByteArray SourceExtensionViewController::escapeHTML(QByteArrayView utf8)
{
    // The five characters are ASCII, so they never occur inside a multi-byte sequence. One pass to size the
    // result, one to write it.
    qsizetype size = utf8.size();
    // Each reference takes the place of one byte, hence the minus one: a<b has 3 bytes, &lt; adds
    // 3, and a&lt;b has 6.
    for (char c : utf8)
        if (std::string_view r = Reference(c); !r.empty())
            size += qsizetype(r.size()) - 1;
    // The buffer starts uninitialized, so the second pass must write exactly the number of bytes
    // counted by the first. Both rely on Reference for that.
    QByteArray out(size, Qt::Uninitialized);
    char* o = out.data();
    for (char c : utf8)
    {
        if (std::string_view r = Reference(c); !r.empty())
            o = std::copy(r.begin(), r.end(), o);
        else
            *o++ = c;
    }
    return out;
}

std::optional<QByteArray> SourceExtensionViewController::fillTemplate(const std::string& templatePath,
                                                                      const QByteArray& utf8)
{
    std::optional<QByteArray> page = TextExtensionViewController::readUtf8Bytes(templatePath);
    if (!page)
        return std::nullopt;
    // Escaped once, however many markers the template holds.
    const QByteArray escaped = escapeHTML(utf8);
    // The template's pieces between the markers joined by the text: what is inserted is never searched for
    // the marker again.
    QByteArray out;
    out.reserve(page->size() + escaped.size() * std::max<qsizetype>(1, page->count(Marker)));
    qsizetype from = 0;
    // With the page A<replaceMe/>B and the text x<y, the marker is found at 1, A and x&lt;y are
    // appended, and the search goes on at 13.
    for (qsizetype at; (at = page->indexOf(Marker, from)) >= 0; from = at + Marker.size())
    {
        out.append(page->constData() + from, at - from);
        out.append(escaped);
    }
    // Adds what follows the last marker. A template without a marker comes out unchanged, without
    // the text.
    out.append(page->constData() + from, page->size() - from);
    return out;
}

void SourceExtensionViewController::showFile(const std::string& path, const std::string& templatePath)
{
    std::optional<QByteArray> text = TextExtensionViewController::readUtf8Bytes(path);
    // An unreadable file still shows the template, with empty text in it. An unreadable template
    // gives an empty page.
    std::optional<QByteArray> html = fillTemplate(templatePath, text ? *text : QByteArray());
    if (auto view = webView())
        view->LoadHTMLString(html ? *html : QByteArray(), templatePath);
}

void SourceExtensionViewController::fileLoaded(const std::string& path) { showFile(path, templatePath()); }
