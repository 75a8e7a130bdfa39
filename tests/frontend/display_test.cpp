// The display layer over the screen buffers: only the core's own pixel layout is shown, the alternate buffer
// takes the main one's layout, and adding it returns the filters to nearest.
#include <vector>

#include "frontend/pixel_view.h"
#include "tests/frontend/screen_fixture.h"

namespace screen_test
{
namespace
{

TEST(PixelView, ShowsOnlyTheCoresPixelLayout)
{
    std::vector<uint16_t> main(512 * 478), alt(512 * 478);
    struct Case
    {
        uint16_t bits;
        uint32_t info;
        uint32_t width, bytesPerRow;
        bool shown;
    };
    const Case cases[] = {
        {5, 0x1006, 512, 1024, true},  // the emulator's buffers
        {5, 0x1006, 256, 512, true},   // the layout with 256-pixel rows
        {8, 0x1006, 512, 1024, false}, // another component size
        {5, 0x2006, 512, 1024, false}, // big-endian pixels
        {5, 0x1005, 512, 1024, false}, // another alpha placement
        {5, 0x1006, 512, 512, false},  // rows too short for their pixels
        {5, 0x1006, 0, 1024, false},
    };
    for (const Case& c : cases)
    {
        KPPixelView view(tb::Rect(0, 0, 256, 224));
        view.SetImageBuffer(main.data(), c.width, 478, c.bits, c.bytesPerRow, c.info);
        view.AddAltImageBuffer(alt.data());
        EXPECT_EQ(view.ImageBuffer(), main.data());
        EXPECT_EQ(view.BufferBitsPerComponent(), c.bits);
        EXPECT_EQ(view.BufferBitmapInfo(), c.info);
        EXPECT_EQ(!view.CurrentImage().isNull(), c.shown) << c.bits << " " << c.info << " " << c.bytesPerRow;
        view.SetDisplayMainBuffer(false);
        EXPECT_EQ(!view.CurrentImage().isNull(), c.shown);
        if (c.shown)
        {
            EXPECT_EQ(view.CurrentImage().constBits(), reinterpret_cast<const uchar*>(alt.data()));
        }
    }
}

TEST(PixelView, StartsOnTheMainBufferAndAddingTheAlternateMakesTheFiltersNearest)
{
    std::vector<uint16_t> main(512 * 478), alt(512 * 478);
    KPPixelView view;
    EXPECT_TRUE(view.DisplayMainBuffer());
    EXPECT_TRUE(view.CurrentImage().isNull()); // nothing to show before a buffer is set
    view.SetImageBuffer(main.data(), 512, 478, 5, 1024, KPPixelView::kBitmapInfoXRGB1555);
    view.SetMagnificationFilter(tb::ScalingFilter::Linear);
    view.SetMinificationFilter(tb::ScalingFilter::Linear);
    view.SetDisplayMainBuffer(false);
    EXPECT_TRUE(view.CurrentImage().isNull()); // no alternate yet: nothing for this pass
    view.AddAltImageBuffer(alt.data());
    EXPECT_EQ(view.MagnificationFilter(), tb::ScalingFilter::Nearest);
    EXPECT_EQ(view.MinificationFilter(), tb::ScalingFilter::Nearest);
    EXPECT_EQ(view.CurrentImage().constBits(), reinterpret_cast<const uchar*>(alt.data()));
    EXPECT_FALSE(view.IsUserInteractionEnabled());
}

} // namespace
} // namespace screen_test
