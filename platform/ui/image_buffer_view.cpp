/*
 * Draws a 16-bit pixel buffer through QImage objects that point straight at the caller's memory,
 * so new pixels need only a redraw. SetImageBuffer comes first, since the alternate buffer and the
 * shown size are checked against the layout it stores.
 */
#include "platform/ui/image_buffer_view.h"

#include <QPainter>
#include <algorithm>

namespace tb
{

ImageBufferView::ImageBufferView(Rect frame) : View(frame)
{
    SetBackgroundColor(Color::Black());
    SetOpaque(true);
}

QImage ImageBufferView::Wrap(const void* pixels) const
{
    // A row needs two bytes per pixel, so width 512 takes at least 1,024. A null image is skipped
    // by DrawRect.
    if (!pixels || width_ <= 0 || height_ <= 0 || bytesPerRow_ < width_ * 2)
        return QImage();
    // The const constructor keeps the buffer as it is: the image reads the caller's memory.
    return QImage(static_cast<const uchar*>(pixels), width_, height_, bytesPerRow_, QImage::Format_RGB555);
}

void ImageBufferView::SetImageBuffer(const void* pixels, int width, int height, int bytesPerRow)
{
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    bytesPerRow_ = bytesPerRow;
    main_ = Wrap(pixels);
    // The alternate was wrapped with the old layout, so it must be set again.
    alternate_ = QImage();
    // Zero takes the full width. A shown 256 survives a 512-wide buffer, while 512 drops to 256 in
    // a 256-wide one.
    if (shownWidth_ == 0 || shownWidth_ > width_)
        shownWidth_ = width_;
    if (shownHeight_ == 0 || shownHeight_ > height_)
        shownHeight_ = height_;
    SetNeedsDisplay();
}

void ImageBufferView::SetAlternateImageBuffer(const void* pixels)
{
    alternate_ = Wrap(pixels);
    SetNeedsDisplay();
}

void ImageBufferView::SetShownSize(int width, int height)
{
    shownWidth_ = std::clamp(width, 0, width_);
    shownHeight_ = std::clamp(height, 0, height_);
    SetNeedsDisplay();
}

void ImageBufferView::SetMagnificationFilter(ScalingFilter f)
{
    magnification_ = f;
    SetNeedsDisplay();
}

void ImageBufferView::SetMinificationFilter(ScalingFilter f)
{
    minification_ = f;
    SetNeedsDisplay();
}

void ImageBufferView::DrawRect(QPainter& p, Rect b)
{
    const QImage& img = CurrentImage();
    if (img.isNull() || shownWidth_ <= 0 || shownHeight_ <= 0)
        return;
    // The filter is chosen by whether the picture is enlarged or shrunk on the device's pixels.
    qreal ratio = Widget()->devicePixelRatioF();
    // Shrinking on one axis is enough to select the minification filter.
    bool enlarging = b.Width() * ratio >= shownWidth_ && b.Height() * ratio >= shownHeight_;
    ScalingFilter f = enlarging ? magnification_ : minification_;
    p.setRenderHint(QPainter::SmoothPixmapTransform, f == ScalingFilter::Linear);
    p.drawImage(b.ToQt(), img, QRectF(0, 0, shownWidth_, shownHeight_));
}

} // namespace tb
