// The screen layer shows the chosen rectangle of a 512 x 478 xRGB1555 buffer without copying it.
#include <QImage>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/ui/image_buffer_view.h"
#include "tests/platform/ui_fixture.h"

namespace
{
using Buffer = std::vector<uint16_t>; // 512 x 478, rows of 1,024 bytes

constexpr uint16_t Rgb(int r, int g, int b) { return static_cast<uint16_t>((r << 10) | (g << 5) | b); }

// Four quadrants of the shown rectangle in four colours, and white beyond it.
Buffer Quadrants(int w, int h)
{
    Buffer buf(512 * 478, Rgb(31, 31, 31));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint16_t c = y < h / 2 ? (x < w / 2 ? Rgb(31, 0, 0) : Rgb(0, 31, 0)) : (x < w / 2 ? Rgb(0, 0, 31) : Rgb(31, 31, 0));
            // The top bit is not part of the colour.
            buf[static_cast<size_t>(y) * 512 + static_cast<size_t>(x)] = static_cast<uint16_t>(c | ((x & 1) ? 0x8000 : 0));
        }
    return buf;
}

class ScreenLayerTest : public UiTest
{
  protected:
    QImage Grab(tb::ImageBufferView& v) { return v.Widget()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static QRgb At(const QImage& img, int x, int y) { return img.pixel(x, y) & 0xFFFFFF; }
};

TEST_F(ScreenLayerTest, ShowsTheChosenRectangleScaledToTheView)
{
    struct Case
    {
        int width, height;    // the rectangle of the buffer
        float viewW, viewH;   // the view it is scaled to
    };
    for (const Case& c : {Case{256, 224, 512, 448}, Case{512, 448, 512, 448}, Case{256, 239, 256, 239}, Case{512, 478, 256, 239}})
    {
        Buffer buf = Quadrants(c.width, c.height);
        auto v = tb::Make<tb::ImageBufferView>(tb::Rect(0, 0, c.viewW, c.viewH));
        window->AddSubview(v);
        v->SetImageBuffer(buf.data(), tb::ImageBufferView::kBufferWidth, tb::ImageBufferView::kBufferHeight,
                          tb::ImageBufferView::kBytesPerRow);
        v->SetShownSize(c.width, c.height);
        // The image reads the buffer itself.
        EXPECT_EQ(v->CurrentImage().constBits(), reinterpret_cast<const uchar*>(buf.data()));
        QImage img = Grab(*v);
        ASSERT_EQ(img.width(), static_cast<int>(c.viewW));
        int w = img.width(), h = img.height();
        // Each quadrant's inside shows its colour; nothing beyond the rectangle (white) shows.
        EXPECT_EQ(At(img, w / 4, h / 4), 0xFF0000u) << c.width << "x" << c.height;
        EXPECT_EQ(At(img, 3 * w / 4, h / 4), 0x00FF00u);
        EXPECT_EQ(At(img, w / 4, 3 * h / 4), 0x0000FFu);
        EXPECT_EQ(At(img, 3 * w / 4, 3 * h / 4), 0xFFFF00u);
        EXPECT_EQ(At(img, w - 1, h - 1), 0xFFFF00u);
        EXPECT_EQ(At(img, 0, 0), 0xFF0000u);
        v->RemoveFromSuperview();
    }
}

TEST_F(ScreenLayerTest, NearestKeepsHardEdgesAndLinearBlends)
{
    // A one-pixel checkerboard of black and white, enlarged four times.
    Buffer buf(512 * 478, 0);
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 256; ++x)
            buf[static_cast<size_t>(y) * 512 + static_cast<size_t>(x)] = ((x + y) & 1) ? Rgb(31, 31, 31) : 0;
    auto v = tb::Make<tb::ImageBufferView>(tb::Rect(0, 0, 1024, 896));
    window->AddSubview(v);
    v->SetImageBuffer(buf.data(), 512, 478, 1024);
    v->SetShownSize(256, 224);
    auto distinct = [&] {
        QImage img = Grab(*v);
        std::set<QRgb> colours;
        for (int x = 0; x < 64; ++x)
            colours.insert(At(img, x, 10));
        return colours.size();
    };
    EXPECT_EQ(distinct(), 2u);
    v->SetMagnificationFilter(tb::ScalingFilter::Linear);
    EXPECT_GT(distinct(), 2u);
}

TEST_F(ScreenLayerTest, TwoBuffersAndTheFlip)
{
    Buffer main = Quadrants(256, 224), alt(512 * 478, Rgb(0, 31, 31));
    auto v = tb::Make<tb::ImageBufferView>(tb::Rect(0, 0, 256, 224));
    window->AddSubview(v);
    // Before any buffer nothing is drawn over the black background.
    EXPECT_EQ(At(Grab(*v), 10, 10), 0x000000u);
    v->SetImageBuffer(main.data(), 512, 478, 1024);
    v->SetShownSize(256, 224);
    v->SetDisplaysMainBuffer(false);
    EXPECT_EQ(At(Grab(*v), 10, 10), 0x000000u); // no alternate yet: nothing for this pass
    v->SetAlternateImageBuffer(alt.data());
    v->Display();
    EXPECT_EQ(At(Grab(*v), 10, 10), 0x00FFFFu);
    EXPECT_EQ(v->CurrentImage().constBits(), reinterpret_cast<const uchar*>(alt.data()));
    v->SetDisplaysMainBuffer(true);
    // A change to the buffer shows at the next display without being handed over again.
    main[0] = Rgb(0, 31, 0);
    v->Display();
    EXPECT_EQ(At(Grab(*v), 0, 0), 0x00FF00u);
}

TEST_F(ScreenLayerTest, RectanglesAreClampedToTheBuffer)
{
    Buffer buf(512 * 478, 0);
    auto v = tb::Make<tb::ImageBufferView>(tb::Rect(0, 0, 256, 224));
    v->SetImageBuffer(buf.data(), 512, 478, 1024);
    v->SetShownSize(1000, -5);
    EXPECT_EQ(v->ShownWidth(), 512);
    EXPECT_EQ(v->ShownHeight(), 0);
    // Rows shorter than the pixels they must hold are refused.
    v->SetImageBuffer(buf.data(), 512, 478, 512);
    EXPECT_TRUE(v->CurrentImage().isNull());
}

} // namespace
