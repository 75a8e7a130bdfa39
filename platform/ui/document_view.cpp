/*
 * Shows one document at a time by switching between child views and two Qt widgets. The calls that
 * show something go through Show, which drops the child the new kind doesn't use, creates the one
 * it needs and lays out; only then is content loaded, as the child pointer may be null before. The
 * text browser and caption live as long as the view and are just hidden.
 */
#include "platform/ui/document_view.h"

#include <QImage>
#include <QLabel>
#include <QTextBrowser>
#include <algorithm>

namespace tb
{
namespace
{
constexpr int kCaptionHeight = 28;

// Styled text that reaches nothing: links are not followed and no resource (picture, style sheet) is loaded.
class ClosedTextBrowser final : public QTextBrowser
{
  public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int, const QUrl&) override { return {}; }
};
} // namespace

DocumentView::DocumentView(Rect frame) : View(frame)
{
    // Both widgets are children of Widget(), so Qt deletes them with it.
    text_ = new ClosedTextBrowser(Widget());
    text_->setOpenLinks(false);
    text_->setOpenExternalLinks(false);
    text_->setReadOnly(true);
    text_->hide();
    caption_ = new QLabel(Widget());
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setWordWrap(true);
    // Keeps markup in a message, such as "<b>", as literal characters.
    caption_->setTextFormat(Qt::PlainText);
    caption_->hide();
}

void DocumentView::Show(Showing what)
{
    showing_ = what;
    if (pdf_ && what != Showing::Pdf)
    {
        pdf_->RemoveFromSuperview();
        pdf_.reset();
    }
    // Picture and Preview share this child, so switching between them keeps it.
    if (picture_ && what != Showing::Picture && what != Showing::Preview)
    {
        picture_->RemoveFromSuperview();
        picture_.reset();
    }
    text_->setVisible(what == Showing::RichText || what == Showing::PlainText);
    caption_->setVisible(what == Showing::Message || what == Showing::Preview);
    if (what == Showing::Pdf && !pdf_)
    {
        pdf_ = Make<PdfView>(Bounds());
        AddSubview(pdf_);
    }
    if ((what == Showing::Picture || what == Showing::Preview) && !picture_)
    {
        picture_ = Make<PictureView>(Bounds());
        AddSubview(picture_);
    }
    LayoutSubviews();
}

PdfView::Result DocumentView::ShowPdf(const std::string& path)
{
    Show(Showing::Pdf);
    // The switch has already happened, so after a failed load Shows() still says Pdf.
    return pdf_->LoadFile(path);
}

PdfView::Result DocumentView::ShowPdfData(const QByteArray& data)
{
    Show(Showing::Pdf);
    return pdf_->LoadData(data);
}

PictureView::Result DocumentView::ShowPicture(const std::string& path)
{
    Show(Showing::Picture);
    return picture_->LoadPicture(path);
}

PictureView::Result DocumentView::ShowSvg(const std::string& path)
{
    Show(Showing::Picture);
    return picture_->LoadSvg(path);
}

void DocumentView::ShowRichText(const QString& html)
{
    Show(Showing::RichText);
    text_->setHtml(html);
}

void DocumentView::ShowPlainText(const QString& text)
{
    Show(Showing::PlainText);
    text_->setPlainText(text);
}

bool DocumentView::ShowPreview(const QByteArray& picture)
{
    // Decoded before Show, so bad bytes leave the present document on screen.
    QImage image = QImage::fromData(picture);
    if (image.isNull())
        return false;
    Show(Showing::Preview);
    caption_->setText(QStringLiteral("Preview only"));
    picture_->SetImage(image);
    return true;
}

void DocumentView::ShowMessage(const std::string& message)
{
    Show(Showing::Message);
    caption_->setText(QString::fromStdString(message));
}

std::string DocumentView::Message() const
{
    // The caption also carries "Preview only", which is no message.
    return showing_ == Showing::Message ? caption_->text().toStdString() : std::string();
}

void DocumentView::LayoutSubviews()
{
    const Rect bounds = Bounds();
    const bool preview = showing_ == Showing::Preview;
    if (pdf_)
        pdf_->SetFrame(bounds);
    // A preview leaves a strip for the caption: at height 300 the picture starts at 28 and is 272
    // high. At height 20 the max gives 0, not -8.
    if (picture_)
        picture_->SetFrame(preview ? Rect(0, kCaptionHeight, bounds.size.width,
                                          std::max(0.0f, float(bounds.size.height) - kCaptionHeight))
                                   : bounds);
    const QRect all = Widget()->rect();
    text_->setGeometry(all);
    caption_->setGeometry(preview ? QRect(0, 0, all.width(), kCaptionHeight) : all);
}

void DocumentView::PresentationChanged() { LayoutSubviews(); }

} // namespace tb
