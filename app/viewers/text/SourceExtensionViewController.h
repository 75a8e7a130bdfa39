// What the source-code viewers share ("cs", "php", "css", "json", "xml"): the file's text, escaped for HTML
// in one pass, put in place of every "<replaceMe/>" of the extension's page template (CodeMirror/
// <extension>Viewer.html among the resources; the inserted text is never searched again), and the page shown
// in the web view at the template's own path. A file that is not UTF-8 (or cannot be read) inserts nothing;
// a missing template gives an empty page; no alert in either case.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <string>

#include "app/viewers/ExtensionViewController.h"

namespace tb
{
class WebView;
}

class SourceExtensionViewController : public ExtensionViewController
{
  public:
    void fileLoaded(const std::string& path) override;

    std::shared_ptr<tb::WebView> webView() const;
    // The extension's template: "<resources>/CodeMirror/<extension>Viewer.html".
    std::string templatePath() const;

    // Fills templatePath's template with the file and shows it.
    void showFile(const std::string& path, const std::string& templatePath);

    // Each & < > " ' of UTF-8 text replaced by its character reference.
    static QByteArray escapeHTML(QByteArrayView utf8);
    // The template with every marker replaced by the UTF-8 text, escaped (not rescanned); none when the
    // template cannot be read as UTF-8.
    static std::optional<QByteArray> fillTemplate(const std::string& templatePath, const QByteArray& utf8);

  protected:
    SourceExtensionViewController(std::string interfaceName, std::string extension);

  private:
    std::string extension_;
};
