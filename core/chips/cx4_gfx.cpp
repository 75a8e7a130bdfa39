// The Cx4's graphics operations: a sprite table built from records and ROM part lists, a rotated wireframe
// drawn into 2-bit tiles, a bitmap scaled and rotated or scattered into 4-bit tiles, and a column wave.
// Sizes come from the RAM unchecked, so every access goes through the bounded helpers of cx4.h.
#include "core/chips/cx4.h"

namespace
{

using cx4::Byte;
using cx4::SetByte;
using cx4::SignedWord;
using cx4::Word;

// Runs the Cx4's picture operations, which take their parameters from the chip's RAM and leave
// their results there. The sprite builder turns records and ROM part lists into table entries
// through SpriteOutput. The wireframe code passes points and line steps through the shared Cx4Math
// cells, so results must be taken out before the next geometry call reuses them. The scaling and
// scattering operations only OR pixels in and therefore clear their output first, while the wave
// edits its tiles in place.
inline void OrByte(uint32_t address, uint8_t bits) { SetByte(address, static_cast<uint8_t>(Byte(address) | bits)); }

// Clears count bytes from $6000 (those inside the RAM).
void ClearFromStart(uint32_t count)
{
    for (uint32_t i = 0; i < count && i < kC4RAMSize; i++)
        Memory.C4RAM[i] = 0;
}

// The sprite table being written: entries of 4 bytes from $6000, two high-table bits each from $6200.
struct SpriteOutput
{
    // The next slot and the number of slots left: starting at slot 126 leaves 2. Emit does not
    // test room, so callers must stop at 0.
    uint32_t entry;
    uint32_t room;

    void Emit(uint8_t x, uint8_t y, uint8_t tile, uint8_t attributes, bool xHigh, bool large)
    {
        const uint32_t at = 0x6000 + 4 * entry;
        SetByte(at, x);
        SetByte(at + 1, y);
        SetByte(at + 2, tile);
        SetByte(at + 3, attributes);
        // Four entries share a high-table byte, so the other three are masked through: entry 5
        // owns bits 2 and 3 of $6201, x bit 8 and then the size.
        const uint32_t high = 0x6200 + entry / 4;
        const uint32_t shift = 2 * (entry & 3);
        const uint32_t bits = (xHigh ? 1u : 0u) | (large ? 2u : 0u);
        SetByte(high, static_cast<uint8_t>((Byte(high) & ~(3u << shift)) | bits << shift));
        entry++;
        room = (room - 1) & 0xFF;
    }
};

// One screen coordinate of a sprite part: the offset, mirrored about the part's size when flipped.
inline int16_t PartPosition(uint16_t base, int8_t offset, bool flipped, bool large)
{
    // The position names the part's left or top edge, so a flip takes the size off too: a small
    // part at offset 0 covers 0 to 7 and, flipped, -8 to -1.
    int32_t d = offset;
    if (flipped)
        d = (large ? -16 : -8) - d;
    return static_cast<int16_t>(base + d);
}

// The 2-bit wireframe bitmap: 96 x 96 pixels, 12 tiles a row, at $6300.
void PlotLine(int32_t fx, int32_t fy, int32_t stepX, int32_t stepY, uint32_t count, uint8_t colour)
{
    for (uint32_t i = 0; i < count; i++, fx += stepX, fy += stepY)
    {
        // Coordinates are 8.8 pixels, so pixels 1 to 95 pass and row and column 0 stay undrawn. A
        // point outside is skipped without ending the line, which may still enter the bitmap.
        if (fx < 0x100 || fx >= 0x6000 || fy < 0x100 || fy >= 0x6000)
            continue;
        const uint32_t at = 0x6300 + 16 * (fx >> 11) + 0xC0 * (fy >> 11) + ((fy >> 7) & 0xE);
        const uint8_t bit = static_cast<uint8_t>(0x80 >> ((fx >> 8) & 7));
        // Clearing the bit in both planes first lets a later line replace an earlier one where
        // they cross; colour 0 erases.
        uint8_t plane0 = static_cast<uint8_t>(Byte(at) & ~bit), plane1 = static_cast<uint8_t>(Byte(at + 1) & ~bit);
        if (colour & 1)
            plane0 |= bit;
        if (colour & 2)
            plane1 |= bit;
        SetByte(at, plane0);
        SetByte(at + 1, plane1);
    }
}

// The rotated (x, y) of a big-endian ROM vertex (x, y, z) at an image offset.
void RotateVertex(uint32_t at, int16_t& x, int16_t& y)
{
    auto coordinate = [at](uint32_t k)
    { return static_cast<int16_t>(cx4::ROMByte(at + 2 * k) << 8 | cx4::ROMByte(at + 2 * k + 1)); };
    SCx4Math& m = Cx4Math;
    m.X = coordinate(0);
    m.Y = coordinate(1);
    m.Z = coordinate(2);
    // Loaded again for each vertex, because the line stepping between vertices uses the angle
    // cells for its own operands.
    m.AngleX = Byte(0x7F86);
    m.AngleY = Byte(0x7F87);
    m.AngleZ = Byte(0x7F88);
    m.Scale = Byte(0x7F90);
    Kq7C4RotatePoint();
    x = m.X;
    y = m.Y;
}

inline uint16_t BigEndian(uint32_t at)
{
    return static_cast<uint16_t>(cx4::ROMByte(at) << 8 | cx4::ROMByte(at + 1));
}

// One pixel of the packed 4-bit source bitmap at $6600, the even pixel in the low nibble.
inline uint8_t SourcePixel(uint32_t number)
{
    const uint8_t pair = Byte(0x6600 + number / 2);
    return (number & 1) ? pair >> 4 : pair & 0xF;
}

// ORs a 4-bit pixel into a 4-bit tile row at $6000 + offset under the column mask.
inline void PutPixel(uint32_t offset, uint8_t pixel, uint8_t mask)
{
    const uint32_t at = 0x6000 + offset;
    // Planes 2 and 3 lie 16 bytes after planes 0 and 1: pixel 5 sets the mask in bytes 0 and 16.
    // Zero bits clear nothing.
    if (pixel & 1)
        OrByte(at, mask);
    if (pixel & 2)
        OrByte(at + 1, mask);
    if (pixel & 4)
        OrByte(at + 16, mask);
    if (pixel & 8)
        OrByte(at + 17, mask);
}

} // namespace

void Kq7C4BuildSprites()
{
    const uint8_t first = Byte(0x6626);
    // Parks the entries from first on at y 224, below a 224-line picture, so that slots the
    // records leave unfilled stay hidden.
    if (first <= 127)
        for (uint32_t e = first; e < 128; e++)
            SetByte(0x6000 + 4 * e + 1, 0xE0);
    const uint8_t records = Byte(0x6620);
    SpriteOutput out{first, static_cast<uint32_t>(0x80 - first) & 0xFF};
    if (records == 0 || out.room == 0)
        return;
    const uint16_t originX = Word(0x6621), originY = Word(0x6623);
    for (uint32_t k = 0; k < records && out.room != 0; k++)
    {
        const uint32_t record = 0x6220 + 16 * k;
        const uint16_t rx = static_cast<uint16_t>(Word(record) - originX);
        const uint16_t ry = static_cast<uint16_t>(Word(record + 2) - originY);
        const uint8_t attributes = Byte(record + 4) | Byte(record + 6);
        const uint8_t tile = Byte(record + 5);
        const uint32_t list = cx4::LoROM(Byte(record + 7), Byte(record + 8), Byte(record + 9));
        const uint8_t parts = cx4::ROMByte(list);
        // An empty part list stands for one large sprite made from the record itself, emitted
        // without the screen test that parts go through.
        if (parts == 0)
        {
            out.Emit(static_cast<uint8_t>(rx), static_cast<uint8_t>(ry), tile, attributes, (rx >> 8) & 1, true);
            continue;
        }
        for (uint32_t q = 0; q < parts && out.room != 0; q++)
        {
            const uint32_t part = list + 1 + 4 * q;
            const uint8_t flags = cx4::ROMByte(part);
            const bool large = flags & 0x20;
            const int16_t sx = PartPosition(rx, static_cast<int8_t>(cx4::ROMByte(part + 1)), attributes & 0x40, large);
            // A part outside the range takes no slot. One kept at x -10 stores 0xF6 in its entry
            // and sets x bit 8 in the high table.
            if (sx < -16 || sx > 272)
                continue;
            const int16_t sy = PartPosition(ry, static_cast<int8_t>(cx4::ROMByte(part + 2)), attributes & 0x80, large);
            if (sy < -16 || sy > 224)
                continue;
            // The record's flips mirror the layout and also toggle each part's own flip bits: 0x40
            // in both comes out unflipped. The tile sum wraps in its byte without carrying into
            // the attributes.
            out.Emit(static_cast<uint8_t>(sx), static_cast<uint8_t>(sy), static_cast<uint8_t>(tile + cx4::ROMByte(part + 3)),
                     static_cast<uint8_t>((flags & 0xC0) ^ attributes), (sx >> 8) & 1, large);
        }
    }
}

void Kq7C4SetUpWireframe()
{
    SCx4Math& m = Cx4Math;
    // Stored once for the whole point loop, which counts on Kq7C4TransformPoint leaving them
    // alone. The line loop reuses the angle cells, so it must come after the points.
    m.AngleX = Byte(0x7F83);
    m.AngleY = Byte(0x7F86);
    m.AngleZ = Byte(0x7F89);
    m.Scale = Byte(0x7F8C);
    // Points past the RAM's end neither read nor write anything.
    const uint32_t points = Word(0x7F80);
    for (uint32_t k = 0; k < points && 16 * k < kC4RAMSize; k++)
    {
        const uint32_t point = 0x6000 + 16 * k;
        m.X = SignedWord(point + 1);
        m.Y = SignedWord(point + 5);
        m.Z = SignedWord(point + 9);
        Kq7C4TransformPoint();
        // The results replace the inputs, centred on (128, 80), and the line loop reads them from
        // here. Another run needs fresh points.
        cx4::SetWord(point + 1, static_cast<uint16_t>(m.X + 0x80));
        cx4::SetWord(point + 5, static_cast<uint16_t>(m.Y + 0x50));
    }

    static constexpr uint8_t kPreset[15] = {0x17, 0, 0x60, 0, 0, 0x40, 0, 0, 0x17, 0, 0x60, 0, 0, 0x40, 0};
    // Fills the first two line records with count 0x17, x step 0x60 and y step 0x40. It must
    // precede the line loop, which overwrites the records it reaches; the skipped bytes are ones
    // that loop leaves alone too.
    for (uint32_t i = 0; i < sizeof kPreset; i++)
        if (i != 4 && i != 7 && i != 12)
            SetByte(0x6600 + i, kPreset[i]);

    // Line records past the RAM's end are the loop's only output, so it stops there.
    const uint32_t lines = Word(0x6B00);
    for (uint32_t k = 0; k < lines && 0x600 + 8 * k < kC4RAMSize; k++)
    {
        // A line is two one-byte point numbers: 2 and 5 take the ends from $6020 and $6050.
        const uint32_t i = 0x6000 + 16u * Byte(0x6B02 + 2 * k), j = 0x6000 + 16u * Byte(0x6B03 + 2 * k);
        m.X = SignedWord(i + 1);
        m.Y = SignedWord(i + 5);
        m.AngleX = SignedWord(j + 1);
        m.AngleY = SignedWord(j + 5);
        Kq7C4LineSteps();
        const uint32_t record = 0x6600 + 8 * k;
        cx4::SetWord(record, static_cast<uint16_t>(m.AngleZ == 0 ? 1 : m.AngleZ));
        cx4::SetWord(record + 2, static_cast<uint16_t>(m.X));
        cx4::SetWord(record + 5, static_cast<uint16_t>(m.Y));
    }
}

// Draws over what $6300 already holds; command 0x01 clears the bitmap before calling this.
void Kq7C4DrawWireframe()
{
    const uint32_t lines = Byte(0x6295);
    const uint32_t list = cx4::LoROM(Byte(0x7F80), Byte(0x7F81), Byte(0x7F82));
    const uint8_t bank = Byte(0x7F82);
    auto vertexAt = [bank](uint16_t pointer)
    { return cx4::LoROM(static_cast<uint8_t>(pointer), static_cast<uint8_t>(pointer >> 8), bank); };
    for (uint32_t l = 0; l < lines; l++)
    {
        const uint32_t line = list + 5 * l;
        uint16_t first = BigEndian(line);
        // 0xFFFF continues from an earlier line: after (p, q) and (0xFFFF, r), a third line
        // (0xFFFF, s) runs from r to s. With no earlier vertex to find, the line is skipped.
        if (first == 0xFFFF)
        {
            // The second vertex of the nearest earlier line that names one.
            uint32_t back = l;
            while (back > 0 && BigEndian(list + 5 * (back - 1) + 2) == 0xFFFF)
                back--;
            if (back == 0)
                continue;
            first = BigEndian(list + 5 * (back - 1) + 2);
        }
        int16_t x1, y1, x2, y2;
        RotateVertex(vertexAt(first), x1, y1);
        RotateVertex(vertexAt(BigEndian(line + 2)), x2, y2);

        SCx4Math& m = Cx4Math;
        // Filled only after both rotations, which use the same cells. Adding 48 centres the model
        // in the 96-pixel bitmap; 0x3000 below is the same 48 in 8.8 form.
        m.X = static_cast<int16_t>(x1 + 48);
        m.Y = static_cast<int16_t>(y1 + 48);
        m.AngleX = static_cast<int16_t>(x2 + 48);
        m.AngleY = static_cast<int16_t>(y2 + 48);
        Kq7C4LineSteps();
        const uint16_t count = static_cast<uint16_t>(m.AngleZ);
        PlotLine(x1 * 256 + 0x3000, y1 * 256 + 0x3000, m.X, m.Y, count == 0 ? 1 : count, cx4::ROMByte(line + 4));
    }
}

void Kq7C4ScaleRotateBitmap(uint32_t extraBytes)
{
    // Rounded down to whole tiles, 0x2F to 0x28, because the offset stepping below needs a row to
    // advance by exactly 4 * w.
    const uint32_t w = Byte(0x7F89) & 0xF8, h = Byte(0x7F8C) & 0xF8;
    auto scale = [](uint16_t s) -> int32_t { return (s & 0x8000) ? 0x7FFF : s; };
    const int32_t s1 = scale(Word(0x7F8F)), s2 = scale(Word(0x7F92));
    const int32_t cx = SignedWord(0x7F83), cy = SignedWord(0x7F86);

    int32_t colX, colY, rowX, rowY;
    switch (Word(0x7F80))
    {
    // Quarter turns bypass the tables to stay exact: a scale of 0x1000 times the table's 32767
    // would shift down to 4095, not 4096.
    case 0x000: colX = s1, colY = 0, rowX = 0, rowY = s2; break;
    case 0x080: colX = 0, colY = s1, rowX = -s2, rowY = 0; break;
    case 0x100: colX = -s1, colY = 0, rowX = 0, rowY = -s2; break;
    case 0x180: colX = 0, colY = -s1, rowX = s2, rowY = 0; break;
    default:
    {
        const uint32_t a = Byte(0x7F80) | (Byte(0x7F81) & 1u) << 8;
        colX = (s1 * Cx4CosineTable[a]) >> 15;
        colY = (s1 * Cx4SineTable[a]) >> 15;
        rowX = -((s2 * Cx4SineTable[a]) >> 15);
        rowY = (s2 * Cx4CosineTable[a]) >> 15;
        break;
    }
    }

    // Half a byte a pixel plus extraBytes for each tile row: 64 by 64 with 64 extra gives (64 +
    // 16) * 64 / 2 = 2560, eight rows of 320.
    ClearFromStart(((w + extraBytes / 4) * h) / 2);
    if (h == 0)
        return;

    // 20.12 fixed point, wrapping at 32 bits.
    const uint32_t ux = static_cast<uint32_t>(cx), uy = static_cast<uint32_t>(cy);
    // Unrotated, this keeps the centre fixed: with cx 32 and colX 0x2000, x starts at source pixel
    // -32 and reaches 32 at column 32.
    uint32_t x0 = ux * 4096 - ux * static_cast<uint32_t>(colX) - ux * static_cast<uint32_t>(rowX);
    uint32_t y0 = uy * 4096 - uy * static_cast<uint32_t>(colY) - uy * static_cast<uint32_t>(rowY);
    uint32_t o = 0;
    uint8_t mask = 0x80;
    for (uint32_t row = 0; row < h; row++)
    {
        uint32_t x = x0, y = y0;
        for (uint32_t column = 0; column < w; column++)
        {
            // The signed shift followed by the unsigned cast turns negative positions into huge
            // ones, so the single upper-bound test rejects them as well.
            const uint32_t px = static_cast<uint32_t>(static_cast<int32_t>(x) >> 12);
            const uint32_t py = static_cast<uint32_t>(static_cast<int32_t>(y) >> 12);
            const uint8_t pixel = (px < w && py < h) ? SourcePixel(py * w + px) : 0;
            PutPixel(o, pixel, mask);
            mask >>= 1;
            if (mask == 0)
            {
                mask = 0x80;
                o += 32;
            }
            x += static_cast<uint32_t>(colX);
            y += static_cast<uint32_t>(colY);
        }
        o += extraBytes + 2;
        if (o & 0x10)
            o &= ~0x10u;
        else
            o -= extraBytes + 4 * w;
        x0 += static_cast<uint32_t>(rowX);
        y0 += static_cast<uint32_t>(rowY);
    }
}

// Goes from source to destination, the reverse of Kq7C4ScaleRotateBitmap. With steps under 0x100
// several pixels can meet in one cell and their bits combine; larger steps leave gaps.
void Kq7C4ScatterBitmap()
{
    const uint32_t w = Byte(0x7F89), h = Byte(0x7F8C);
    const uint32_t cx = static_cast<uint32_t>(int32_t{SignedWord(0x7F80)});
    const uint32_t cy = static_cast<uint32_t>(int32_t{SignedWord(0x7F83)});
    const uint32_t sx = static_cast<uint32_t>(int32_t{SignedWord(0x7F86)});
    const uint32_t sy = static_cast<uint32_t>(int32_t{SignedWord(0x7F8F)});

    ClearFromStart((w * h) / 2);
    if (h == 0)
        return;

    // Keeps the centre in place: cx 32 and step 0x80 start at pixel 16, and source pixel 32 lands
    // on 32.
    const uint32_t x0 = cx * 256 - cx * sx;
    uint32_t y = cy * 256 - cy * sy;
    uint32_t source = 0x6600;
    for (uint32_t row = 0; row < h; row++, y += sy)
    {
        uint32_t x = x0;
        for (uint32_t c = 0; c < w; c++, x += sx)
        {
            const uint32_t px = x >> 8, py = y >> 8;
            if (px < w && py < h && px + py * w < 8192)
            {
                const uint8_t pair = Byte(source);
                const uint8_t pixel = (c & 1) ? pair >> 4 : pair & 0xF;
                PutPixel(32 * (x >> 11) + 4 * w * (y >> 11) + ((y >> 7) & 0xE), pixel,
                         static_cast<uint8_t>(0x80 >> (px & 7)));
            }
            // Advances even when the pixel was rejected, so the source stays in step with c.
            if (c & 1)
                source++;
        }
    }
}

void Kq7C4WaveBitmap()
{
    static constexpr uint16_t kMasks[4] = {0xC0C0, 0x3030, 0x0C0C, 0x0303};
    // The 16 * 8 strips step the index once round its 128 entries. Planes 0-1 and planes 2-3 of
    // the same columns therefore use different entries.
    uint32_t wave = Byte(0x7F83);
    for (uint32_t t = 0; t < 16; t++)
        for (uint32_t strip = 0; strip < 8; strip++)
        {
            const uint32_t planes = strip < 4 ? 0 : 16; // planes 0-1, then 2-3
            const uint16_t mask = kMasks[strip & 3];
            const int32_t d = -16 - static_cast<int8_t>(Byte(0x6B00 + wave));
            for (int32_t k = 0; k < 40; k++)
            {
                const uint32_t at = 0x6000 + 32 * t + 0x200 * (k / 8) + 2 * (k % 8) + planes;
                // Clears just this strip's two columns in one plane pair, keeping its neighbours'
                // pixels. The fill below the pattern then sets only the high byte, plane 1 or 3.
                uint16_t word = static_cast<uint16_t>(Word(at) & ~mask);
                const int32_t l = d + k;
                if (l >= 0 && l <= 7)
                    word = static_cast<uint16_t>(word | (Word(0x6A00 + planes + 2 * static_cast<uint32_t>(l)) & mask));
                else if (l >= 8)
                    word |= mask & 0xFF00;
                cx4::SetWord(at, word);
            }
            wave = (wave + 1) & 0x7F;
        }
}
