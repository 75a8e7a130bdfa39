/*
 * Shows a PDF with QtPdf's own document and page view, both children of this view's widget. Both
 * loaders close the old document, load the new one and leave it to Finish to turn the load error
 * into a Result and go back to fitting the width. Ctrl+wheel and the Ctrl keys meet in ZoomBy,
 * which leaves the fitted mode for a fixed factor.
 */
#include "platform/ui/pdf_view.h"

#include <QBuffer>
#include <QKeyEvent>
#include <QPdfDocument>
#include <QPdfView>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace tb
{
namespace
{
// QPdfView with Ctrl+wheel zoom.
class ZoomingPdfView final : public QPdfView
{
  public:
    ZoomingPdfView(PdfView* owner, QWidget* parent) : QPdfView(parent), owner_(owner) {}

  protected:
    void wheelEvent(QWheelEvent* event) override
    {
        if (event->modifiers() & Qt::ControlModifier)
        {
            owner_->ZoomBy(event->angleDelta().y() > 0 ? 1.25 : 0.8);
            event->accept();
            return;
        }
        QPdfView::wheelEvent(event);
    }

  private:
    PdfView* owner_;
};
} // namespace

PdfView::PdfView(Rect frame) : View(frame)
{
    document_ = new QPdfDocument(Widget());
    pages_ = new ZoomingPdfView(this, Widget());
    pages_->setPageMode(QPdfView::PageMode::MultiPage);
    pages_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    pages_->setDocument(document_);
    pages_->show();
}

PdfView::~PdfView()
{
    // The page view lets go of the document first, so it is not showing one while that one closes.
    pages_->setDocument(nullptr);
    document_->close();
}

PdfView::Result PdfView::Finish()
{
    switch (document_->error())
    {
    case QPdfDocument::Error::None:
        pages_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
        return Result::Shown;
    case QPdfDocument::Error::IncorrectPassword:
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        // A refused document is closed, so no half-loaded state stays behind the page view.
        document_->close();
        return Result::Protected;
    default:
        document_->close();
        return Result::Unreadable;
    }
}

PdfView::Result PdfView::LoadFile(const std::string& path)
{
    document_->close();
    document_->load(QString::fromStdString(path));
    return Finish();
}

PdfView::Result PdfView::LoadData(const QByteArray& data)
{
    document_->close();
    // QtPdf reads from the device after load returns, so the buffer is a child of the document
    // instead of a local.
    auto* buffer = new QBuffer(document_);
    buffer->setData(data);
    buffer->open(QIODevice::ReadOnly);
    document_->load(buffer);
    return Finish();
}

double PdfView::Zoom() const
{
    return pages_->zoomMode() == QPdfView::ZoomMode::Custom ? pages_->zoomFactor() : 0;
}

void PdfView::ZoomBy(double factor)
{
    double current = pages_->zoomFactor();
    // While fitted, zoomFactor() is not the scale on screen, so it is worked out here; otherwise
    // the first step would jump. A viewport of 812 with margins of 6 leaves 800; a page 600 points
    // wide at 96 dpi is 800 pixels, so current is 1.0 and one step in gives 1.25.
    if (pages_->zoomMode() != QPdfView::ZoomMode::Custom && document_->pageCount() > 0)
    {
        // The fitted factor: the viewport's width over the widest page's width at the screen's resolution.
        double widest = 1;
        for (int i = 0; i < document_->pageCount(); i++)
            widest = std::max(widest, document_->pagePointSize(i).width());
        const double dpi = pages_->logicalDpiX();
        const QMargins m = pages_->documentMargins();
        current = (pages_->viewport()->width() - m.left() - m.right()) / (widest * dpi / 72.0);
    }
    pages_->setZoomMode(QPdfView::ZoomMode::Custom);
    pages_->setZoomFactor(std::clamp(current * factor, 0.1, 16.0));
}

bool PdfView::KeyPressed(QKeyEvent& event)
{
    if (!(event.modifiers() & Qt::ControlModifier))
        return false;
    if (event.key() == Qt::Key_Plus || event.key() == Qt::Key_Equal)
        ZoomBy(1.25);
    else if (event.key() == Qt::Key_Minus)
        ZoomBy(0.8);
    else if (event.key() == Qt::Key_0)
        pages_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    else
        return false;
    return true;
}

void PdfView::PresentationChanged() { pages_->setGeometry(Widget()->rect()); }

} // namespace tb
