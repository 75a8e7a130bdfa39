// What the twelve document and picture viewers share ("pdf", "png", "jpg", "gif", "tiff", "bmp", "rtf",
// "doc", "pages", "key", "numbers", "svg"). The content decides before the name: a PDF, a picture, an SVG
// drawing or an RTF document goes to its renderer whatever its extension; only when the content names none
// of these does the extension decide. Word documents and Apple's packages reach their converters only
// through the converter runner and its limits, on a worker; what cannot be shown says so in the view and
// the reason goes to the system log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/viewers/ExtensionViewController.h"

namespace tb
{
class DocumentView;
}

class DocumentExtensionViewController : public ExtensionViewController
{
  public:
    static constexpr const char* kCannotShow = "This document cannot be shown here.";
    static constexpr const char* kProtected = "This document is protected by a password.";
    static constexpr const char* kTooLarge = "This picture is too large to show.";
    static constexpr const char* kNoPicture = "This picture cannot be shown here.";

    void fileLoaded(const std::string& path) override;

    // The view in the web view's place.
    std::shared_ptr<tb::DocumentView> webView() const;
    // Whether a converter is still running for this viewer.
    bool converting() const { return converting_; }

  protected:
    DocumentExtensionViewController(std::string interfaceName, std::string extension);

  private:
    enum class Kind
    {
        Pdf,
        Picture,
        Svg,
        Rtf,
        Doc,
        Package
    };
    Kind kindOf(const std::string& path) const;
    void showPdf(const std::string& path);
    void showPicture(const std::string& path, bool svg);
    // Runs the converting job away from the main thread; done receives its result on the main thread.
    void convert(std::function<std::function<void(tb::DocumentView&)>()> job);
    // Converts the file with the tool and shows its output as rich (HTML) or plain text.
    void convertText(const std::string& path, const std::string& tool, std::vector<std::string> arguments, bool rich);

    std::string extension_;
    bool converting_ = false;
};
