/*
 * Hands raw pixel buffers to the image view beneath, withholding those whose layout it cannot
 * show; SetImageBuffer must come before AddAltImageBuffer, which is judged by the layout the first
 * one stored.
 */
#include "frontend/pixel_view.h"

#include <limits>

KPPixelView::KPPixelView(tb::Rect frame) : tb::ImageBufferView(frame)
{
    SetDisplaysMainBuffer(true);
    // The picture is shown, never touched: touches reach the controls and the screen beneath.
    SetUserInteractionEnabled(false);
}

bool KPPixelView::ValidLayout() const
{
    // Half of INT_MAX keeps the casts to int in range and 2 * width within 32 bits; a width of 256
    // needs at least 512 bytes a row.
    constexpr uint32_t kMax = static_cast<uint32_t>(std::numeric_limits<int>::max() / 2);
    return bufferBitsPerComponent_ == kBitsPerComponent && bufferBitmapInfo_ == kBitmapInfoXRGB1555 &&
           bufferWidth_ > 0 && bufferHeight_ > 0 && bufferWidth_ <= kMax && bufferHeight_ <= kMax &&
           bufferBytesPerRow_ <= kMax && bufferBytesPerRow_ >= 2 * bufferWidth_;
}

void KPPixelView::SetImageBuffer(uint16_t* buffer, uint32_t width, uint32_t height, uint16_t bitsPerComponent,
                                 uint32_t bytesPerRow, uint32_t bitmapInfo)
{
    // The fields are filled first, even with values that will be refused, because ValidLayout
    // reads them.
    imageBuffer_ = buffer;
    bufferWidth_ = width;
    bufferHeight_ = height;
    bufferBitsPerComponent_ = bitsPerComponent;
    bufferBytesPerRow_ = bytesPerRow;
    bufferBitmapInfo_ = bitmapInfo;
    const bool valid = buffer && ValidLayout();
    tb::ImageBufferView::SetImageBuffer(valid ? buffer : nullptr, static_cast<int>(width), static_cast<int>(height),
                                        static_cast<int>(bytesPerRow));
}

void KPPixelView::AddAltImageBuffer(uint16_t* buffer)
{
    imageBufferAlt_ = buffer;
    SetAlternateImageBuffer(buffer && ValidLayout() ? buffer : nullptr);
    SetMagnificationFilter(tb::ScalingFilter::Nearest);
    SetMinificationFilter(tb::ScalingFilter::Nearest);
}
