/*
 * Shows one picture at a time from one of three sources: a still image, a running movie or an SVG
 * renderer. Loading starts with Clear, fills one of the sources and calls Relayout, which sizes
 * the canvas to the picture times ShownScale. The canvas paints whatever source is set, stretched
 * over its own size, and the scroll area around it scrolls when the canvas is larger than the
 * view. Resizing the view or changing the zoom goes through Relayout too.
 */
#include "platform/ui/picture_view.h"

#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QMovie>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QWheelEvent>
#include <algorithm>

namespace tb
{

// Draws the picture at the view's scale; Ctrl+wheel over it zooms.
class PictureCanvas final : public QWidget
{
  public:
    PictureCanvas(PictureView* owner, QWidget* parent) : QWidget(parent), owner_(owner) {}

  protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // An SVG is rendered straight at the canvas size, so it stays sharp when zoomed; a raster
        // frame is scaled.
        if (owner_->svg_)
            owner_->svg_->render(&p, QRectF(rect()));
        else
        {
            const QImage frame = owner_->CurrentFrame();
            if (!frame.isNull())
                p.drawImage(rect(), frame);
        }
    }
    void wheelEvent(QWheelEvent* event) override
    {
        if (event->modifiers() & Qt::ControlModifier)
        {
            owner_->ZoomBy(event->angleDelta().y() > 0 ? 1.25 : 0.8);
            event->accept();
        }
        else
            event->ignore();
    }

  private:
    PictureView* owner_;
};

PictureView::PictureView(Rect frame) : View(frame)
{
    // The limit is static in QImageReader, so it holds for the whole process and not just for this
    // view.
    QImageReader::setAllocationLimit(kAllocationLimitMB);
    scroll_ = new QScrollArea(Widget());
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setAlignment(Qt::AlignCenter);
    // The canvas keeps the size Relayout gives it; a resizable widget would be stretched to the
    // viewport and the zoom lost.
    scroll_->setWidgetResizable(false);
    canvas_ = new PictureCanvas(this, scroll_);
    scroll_->setWidget(canvas_);
    scroll_->show();
}

PictureView::~PictureView() { Clear(); }

// Leaves no source set and the zoom at the fitted scale. The loaders call this before they can
// fail, so a failed load shows an empty view and not the previous picture.
void PictureView::Clear()
{
    delete movie_;
    movie_ = nullptr;
    delete svg_;
    svg_ = nullptr;
    image_ = QImage();
    zoom_ = 1;
}

PictureView::Result PictureView::LoadPicture(const std::string& path)
{
    Clear();
    const QString file = QString::fromStdString(path);
    QImageReader reader(file);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // Read from the header, without decoding. At 4 bytes a pixel, 8192 x 8192 comes to exactly 256
    // MB and passes; one more column is too large. A format that gives no size skips this check
    // and is left to the reader's allocation limit.
    const QSize size = reader.size();
    if (!reader.canRead())
        return Result::Unreadable;
    // The header's size is checked before anything is decoded: 4 bytes a pixel at most.
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > qint64(kAllocationLimitMB) * 1024 * 1024)
        return Result::TooLarge;
    const QByteArray format = reader.format();
    // A count other than 1 also lets through formats that can't tell their count beforehand. The
    // movie's own count decides next, and a file that turns out to have one frame falls through to
    // the still path.
    if (reader.supportsAnimation() && reader.imageCount() != 1 && format != "tiff")
    {
        auto movie = std::make_unique<QMovie>(file, format);
        if (movie->isValid() && movie->frameCount() != 1)
        {
            movie_ = movie.release();
            movie_->jumpToFrame(0);
            // Layout uses this fixed size instead of the current frame's, so the canvas keeps its
            // size while the movie plays.
            movieSize_ = movie_->currentImage().isNull() ? size : movie_->currentImage().size();
            QObject::connect(movie_, &QMovie::frameChanged, canvas_, [this] { canvas_->update(); });
            movie_->start();
            Relayout();
            return Result::Shown;
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return Result::Unreadable;
    image_ = std::move(image);
    Relayout();
    return Result::Shown;
}

PictureView::Result PictureView::LoadSvg(const std::string& path)
{
    Clear();
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return Result::Unreadable;
    // Held locally until it has loaded, so svg_ is not set to a renderer that failed.
    auto svg = std::make_unique<QSvgRenderer>();
    if (!svg->load(file.readAll()) || !svg->isValid())
        return Result::Unreadable;
    svg_ = svg.release();
    QObject::connect(svg_, &QSvgRenderer::repaintNeeded, canvas_, [this] { canvas_->update(); });
    Relayout();
    return Result::Shown;
}

void PictureView::SetImage(const QImage& image)
{
    Clear();
    image_ = image;
    Relayout();
}

QSize PictureView::PictureSize() const
{
    if (svg_)
    {
        QSize s = svg_->defaultSize();
        return s.isEmpty() ? QSize(300, 150) : s;
    }
    if (movie_)
        return movieSize_;
    return image_.size();
}

int PictureView::FrameCount() const { return movie_ ? movie_->frameCount() : (PictureSize().isEmpty() ? 0 : 1); }

QImage PictureView::CurrentFrame() const
{
    if (movie_)
        return movie_->currentImage();
    if (svg_)
    {
        // At least 1 x 1, because a painter can't draw on an empty image.
        QImage out(canvas_->size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        QPainter p(&out);
        svg_->render(&p, QRectF(out.rect()));
        return out;
    }
    return image_;
}

double PictureView::ShownScale() const
{
    const QSize picture = PictureSize();
    if (picture.isEmpty())
        return 1;
    const QSize area = Widget()->size();
    // A 2000 x 1000 picture in an 800 x 600 view gives min(1, 0.4, 0.6) = 0.4; with a zoom of 1.25
    // it is drawn at 0.5, which is 1000 x 500. The 1.0 keeps small pictures from being enlarged by
    // the fit.
    double fit = std::min({1.0, double(area.width()) / picture.width(), double(area.height()) / picture.height()});
    // A view with no size yet gives 0, which would make the zoom meaningless.
    if (fit <= 0)
        fit = 1;
    return fit * zoom_;
}

void PictureView::SetZoom(double zoom)
{
    zoom_ = std::clamp(zoom, 0.1, 16.0);
    Relayout();
}

void PictureView::ZoomBy(double factor) { SetZoom(zoom_ * factor); }

bool PictureView::KeyPressed(QKeyEvent& event)
{
    if (!(event.modifiers() & Qt::ControlModifier))
        return false;
    if (event.key() == Qt::Key_Plus || event.key() == Qt::Key_Equal)
        ZoomBy(1.25);
    else if (event.key() == Qt::Key_Minus)
        ZoomBy(0.8);
    else if (event.key() == Qt::Key_0)
        SetZoom(1);
    else
        return false;
    return true;
}

void PictureView::Relayout()
{
    const QSize picture = PictureSize();
    const double scale = ShownScale();
    // Rounded to the nearest pixel and kept at 1 or more, so a very thin picture doesn't vanish
    // when shrunk.
    canvas_->resize(std::max(1, int(picture.width() * scale + 0.5)), std::max(1, int(picture.height() * scale + 0.5)));
    canvas_->update();
}

void PictureView::PresentationChanged()
{
    scroll_->setGeometry(Widget()->rect());
    Relayout();
}

} // namespace tb
