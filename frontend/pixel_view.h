// The display layer: the emulator's picture shown straight from the two screen buffers the emulator screen
// owns, without copying it. The view keeps the layout of the buffers (16-bit xRGB1555 pixels, 5 bits per
// component), shows the main or the alternate buffer as the flip chooses, and leaves scaling to the view's
// frame, with nearest or linear filtering, to the screen layer beneath it.
#pragma once

#include <cstdint>

#include "platform/ui/image_buffer_view.h"

class KPPixelView : public tb::ImageBufferView
{
  public:
    // 16-bit little-endian pixels, no alpha, the ignored top bit first: xRGB1555.
    static constexpr uint32_t kBitmapInfoXRGB1555 = 0x1006;
    static constexpr uint16_t kBitsPerComponent = 5;

    explicit KPPixelView(tb::Rect frame = {});

    // The main buffer and its layout. Only the xRGB1555 layout (5 bits per component, kBitmapInfoXRGB1555,
    // at least two bytes a pixel per row) can be shown; with any other layout, or a null buffer, the view
    // has no main buffer and shows nothing.
    void SetImageBuffer(uint16_t* buffer, uint32_t width, uint32_t height, uint16_t bitsPerComponent,
                        uint32_t bytesPerRow, uint32_t bitmapInfo);
    // The alternate buffer, with the main buffer's layout; the filters return to nearest.
    void AddAltImageBuffer(uint16_t* buffer);

    uint16_t* ImageBuffer() const { return imageBuffer_; }
    uint16_t* AltImageBuffer() const { return imageBufferAlt_; }
    uint32_t BufferWidth() const { return bufferWidth_; }
    uint32_t BufferHeight() const { return bufferHeight_; }
    uint16_t BufferBitsPerComponent() const { return bufferBitsPerComponent_; }
    uint32_t BufferBytesPerRow() const { return bufferBytesPerRow_; }
    uint32_t BufferBitmapInfo() const { return bufferBitmapInfo_; }

    // Which buffer the next display shows: the main one (true) or the alternate one.
    bool DisplayMainBuffer() const { return DisplaysMainBuffer(); }
    void SetDisplayMainBuffer(bool main) { SetDisplaysMainBuffer(main); }

  private:
    bool ValidLayout() const;

    uint16_t* imageBuffer_ = nullptr;
    uint16_t* imageBufferAlt_ = nullptr;
    uint32_t bufferWidth_ = 0;
    uint32_t bufferHeight_ = 0;
    uint16_t bufferBitsPerComponent_ = 0;
    uint32_t bufferBytesPerRow_ = 0;
    uint32_t bufferBitmapInfo_ = 0;
};
