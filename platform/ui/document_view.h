// The documents' view: one place that shows a document the way it can be shown here: a PDF (PdfView), a
// picture or an SVG drawing (PictureView), styled text from a converter (a text browser that follows no
// link and loads nothing), plain text, a picture under the line "Preview only", or a message.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <string>

#include "platform/ui/pdf_view.h"
#include "platform/ui/picture_view.h"
#include "platform/ui/view.h"

class QLabel;
class QTextBrowser;

namespace tb
{

class DocumentView : public View
{
  public:
    enum class Showing
    {
        Nothing,
        Pdf,
        Picture,
        RichText,
        PlainText,
        Preview,
        Message
    };

    explicit DocumentView(Rect frame = {});

    PdfView::Result ShowPdf(const std::string& path);
    PdfView::Result ShowPdfData(const QByteArray& data);
    PictureView::Result ShowPicture(const std::string& path);
    PictureView::Result ShowSvg(const std::string& path);
    void ShowRichText(const QString& html);
    void ShowPlainText(const QString& text);
    // A decoded picture under the line "Preview only"; false when the bytes are no picture.
    bool ShowPreview(const QByteArray& picture);
    void ShowMessage(const std::string& message);

    Showing Shows() const { return showing_; }
    std::string Message() const;
    std::shared_ptr<PdfView> Pdf() const { return pdf_; }
    std::shared_ptr<PictureView> Picture() const { return picture_; }
    QTextBrowser* Text() const { return text_; }
    QLabel* Caption() const { return caption_; }

  protected:
    void PresentationChanged() override;
    void LayoutSubviews() override;

  private:
    void Show(Showing what);

    Showing showing_ = Showing::Nothing;
    std::shared_ptr<PdfView> pdf_;
    std::shared_ptr<PictureView> picture_;
    QTextBrowser* text_;
    QLabel* caption_; // the message, or "Preview only" above a preview
};

} // namespace tb
