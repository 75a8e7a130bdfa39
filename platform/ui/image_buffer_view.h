// The screen layer: shows a 16-bit xRGB1555 screen buffer (bit 15 ignored, red 14-10, green 9-5, blue
// 4-0, little-endian) as a QImage of Format_RGB555 laid over the caller's memory, without copying it. It
// shows a chosen rectangle from the buffer's top-left corner (256 or 512 wide, 224 to 478 tall for the
// emulator) scaled to the view, with nearest or linear filtering. Two buffers may be given; the view
// shows the main one or the alternate one, and Display() redraws.
//
// The buffers belong to the caller, who keeps them alive while they are set. Drawing happens on the main
// thread; the caller makes sure the buffer shown is not being written meanwhile.
#pragma once

#include <QImage>
#include <cstdint>

#include "platform/ui/view.h"

namespace tb
{

enum class ScalingFilter
{
    Nearest,
    Linear
};

class ImageBufferView : public View
{
  public:
    // The emulator's screen buffers: 512 x 478 pixels of 2 bytes, rows of 1,024 bytes.
    static constexpr int kBufferWidth = 512;
    static constexpr int kBufferHeight = 478;
    static constexpr int kBytesPerRow = 1024;

    explicit ImageBufferView(Rect frame = {});

    // The main buffer and its layout (nullptr clears it). Pixels are 16-bit; bytesPerRow >= 2 x width.
    void SetImageBuffer(const void* pixels, int width, int height, int bytesPerRow);
    // The alternate buffer, with the main buffer's layout.
    void SetAlternateImageBuffer(const void* pixels);
    bool DisplaysMainBuffer() const { return displayMain_; }
    void SetDisplaysMainBuffer(bool main) { displayMain_ = main; }

    // The rectangle shown (from the top-left corner), clamped to the buffer.
    void SetShownSize(int width, int height);
    int ShownWidth() const { return shownWidth_; }
    int ShownHeight() const { return shownHeight_; }

    // One filter for enlarging and one for shrinking, as a compositor has.
    void SetMagnificationFilter(ScalingFilter f);
    void SetMinificationFilter(ScalingFilter f);
    ScalingFilter MagnificationFilter() const { return magnification_; }
    ScalingFilter MinificationFilter() const { return minification_; }

    // Redraws the chosen buffer at the next drawing. Nothing is drawn while the chosen buffer is unset.
    void Display() { SetNeedsDisplay(); }

    // The image over the chosen buffer (null when unset): it shares the buffer's memory.
    const QImage& CurrentImage() const { return displayMain_ ? main_ : alternate_; }

    void DrawRect(QPainter& painter, Rect rect) override;

  private:
    QImage Wrap(const void* pixels) const;
    QImage main_, alternate_;
    int width_ = 0, height_ = 0, bytesPerRow_ = 0;
    int shownWidth_ = 0, shownHeight_ = 0;
    bool displayMain_ = true;
    ScalingFilter magnification_ = ScalingFilter::Nearest;
    ScalingFilter minification_ = ScalingFilter::Nearest;
};

} // namespace tb
