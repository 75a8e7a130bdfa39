// The Super FX plot unit: the tile row and column tables of the screen in the GSU RAM, PLOT and RPIX for each
// colour mode, and the colour instructions COLOR, GETC and CMODE.
//
// The screen is stored in the console's tile format: 8 x 8 pixels a tile, bit-planes in pairs 16 bytes apart.
// Every plane byte's offset is taken modulo the RAM, so that layouts that reach past its end (the OBJ layout,
// the 4-bit mode's 64-byte tile spacing) wrap inside it.
#include "core/chips/superfx.h"

using namespace gsu;

namespace
{

// Offsets of the plane bytes of one pixel row from its first byte.
constexpr uint32_t kPlaneOffset[8] = {0, 1, 16, 17, 32, 33, 48, 49};

// Offset in the RAM of the first byte of the pixel's row within its tile.
inline uint32_t PixelRow(uint32_t x, uint32_t y)
{
    return static_cast<uint32_t>(GSU.apvScreen[(y & 0xFF) >> 3] - GSU.pvRamBase) + GSU.x[(x >> 3) & 31] +
           (y & 7) * 2;
}

template <int Planes> void Plot()
{
    const uint32_t x = GSU.avReg[1], y = GSU.avReg[2];
    CommonEnd();
    GSU.avReg[1] = x + 1;
    if ((y & 0xFF) >= GSU.vScreenHeight)
        return;

    const uint32_t por = GSU.vPlotOptionReg;
    uint32_t c = GSU.vColorReg;
    if (Planes < 8 && (por & 0x02) && ((x ^ y) & 1))
        c >>= 4;
    if (!(por & 0x01))
    {
        const uint32_t opaque = (Planes == 8 && (por & 0x10)) ? 0xFF : 0x0F;
        if (!(c & opaque))
            return;
    }

    const uint32_t row = PixelRow(x, y);
    const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
    uint8_t* ram = GSU.pvRamBase;
    for (int k = 0; k < Planes; k++)
    {
        uint8_t& plane = ram[(row + kPlaneOffset[k]) & GSU.nRamMask];
        if (c & (1u << k))
            plane |= bit;
        else
            plane &= static_cast<uint8_t>(~bit);
    }
}

// The pixel's colour always goes to R0; only the 8-bit form sets Z.
template <int Planes> void ReadPixel()
{
    const uint32_t x = GSU.avReg[1], y = GSU.avReg[2];
    CommonEnd();
    if ((y & 0xFF) >= GSU.vScreenHeight)
        return;

    const uint32_t row = PixelRow(x, y);
    const uint32_t shift = 7 - (x & 7);
    const uint8_t* ram = GSU.pvRamBase;
    uint32_t c = 0;
    for (int k = 0; k < Planes; k++)
        c |= ((ram[(row + kPlaneOffset[k]) & GSU.nRamMask] >> shift) & 1) << k;
    GSU.avReg[0] = c;
    if (Planes == 8)
        GSU.vZero = c;
}

// POR bit 2 takes the high nibble into the low one; bit 3 keeps COLR's high nibble.
void SetColour(uint32_t c)
{
    c &= 0xFF;
    const uint32_t por = GSU.vPlotOptionReg;
    if (por & 0x04)
        c = (c & 0xF0) | (c >> 4);
    if (por & 0x08)
        GSU.vColorReg = (GSU.vColorReg & 0xF0) | (c & 0x0F);
    else
        GSU.vColorReg = c;
    CommonEnd();
}

} // namespace

void GSUPlot2bpp() { Plot<2>(); }
void GSUPlot4bpp() { Plot<4>(); }
void GSUPlot8bpp() { Plot<8>(); }
void GSUPlotOBJ() {}
void GSURpix2bpp() { ReadPixel<2>(); }
void GSURpix4bpp() { ReadPixel<4>(); }
void GSURpix8bpp() { ReadPixel<8>(); }
void GSURpixOBJ() {}

const std::array<GSUHandler, 10> GSUPlotTable = {GSUPlot2bpp, GSUPlot4bpp, GSUPlot4bpp, GSUPlot8bpp, GSUPlotOBJ,
                                                 GSURpix2bpp, GSURpix4bpp, GSURpix4bpp, GSURpix8bpp, GSURpixOBJ};

void GSUOpCOLOR() { SetColour(*GSU.pvSreg); }
void GSUOpGETC() { SetColour(GSU.vRomBuffer); }

// The screen size and base follow at the next register load.
void GSUOpCMODE()
{
    GSU.vPlotOptionReg = *GSU.pvSreg;
    GSU.vScreenHeight = (GSU.vPlotOptionReg & 0x10) ? 256 : GSU.vScreenRealHeight;
    Kq7SuperFXBuildScreenPointers();
    CommonEnd();
}

void Kq7SuperFXBuildScreenPointers()
{
    const int32_t height = static_cast<int32_t>(GSU.vScreenHeight);
    if (static_cast<int32_t>(GSU.vMode) == GSU.vPrevMode && height == GSU.vPrevScreenHeight && !GSU.vSCBRDirty)
        return;
    GSU.vSCBRDirty = 0;
    // Modes 2 and 3 both space tiles 64 bytes apart here.
    static constexpr uint32_t kTileSpacing[4] = {16, 32, 64, 64};
    const uint32_t t = kTileSpacing[GSU.vMode & 3];
    const uint32_t base = static_cast<uint32_t>(GSU.pvScreenBase - GSU.pvRamBase);
    for (uint32_t i = 0; i < 32; i++)
    {
        uint32_t row, column;
        if (height == 256)
        {
            // The OBJ layout: four blocks of 16 x 16 tiles.
            row = ((i & 16) * 32 + (i & 15) * 16) * t;
            column = ((i & 16) * 16 + (i & 15)) * t;
        }
        else
        {
            row = i * t;
            column = i * (GSU.vScreenHeight / 8) * t;
        }
        // Rows are kept inside the RAM; with every plane offset masked too, a pixel lands where it would by
        // unbounded addressing taken modulo the RAM.
        GSU.apvScreen[i] = GSU.pvRamBase + ((base + row) & GSU.nRamMask);
        GSU.x[i] = column;
    }
    GSU.vPrevMode = static_cast<int32_t>(GSU.vMode);
    GSU.vPrevScreenHeight = height;
}
