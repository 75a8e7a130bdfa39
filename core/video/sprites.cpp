// Sprite line lists: the normal evaluation order (from the first sprite once over the table) and the rotated
// one (each line scanned from its own start), with the 32-sprite and 34-tile limits of a line.
#include "core/video/sprites.h"

#include <cstring>

#include "core/ppu.h"
#include "core/video/video.h"

namespace
{

constexpr unsigned kObjects = 128;
constexpr unsigned kMaxSpritesPerLine = 32;
constexpr int16_t kTileBudget = 34;
constexpr uint8_t kRangeOver = 0x40;
constexpr uint8_t kTimeOver = 0x80;
constexpr uint8_t kEndOfList = 0xFF;
constexpr uint8_t kNotOnLine = 0xFF;

// Rotated order: for each line and object, the sprite line shown there, or kNotOnLine.
uint8_t Marks[kSpriteLines][kObjects];

SpriteSize SizeOf(const SPPUOBJ& obj)
{
    const unsigned large = obj.Size ? 1 : 0;
    if (PPU.OBJSizeSelect < SpriteSizes.size())
        return SpriteSizes[PPU.OBJSizeSelect][large];
    return large ? SpriteSize{64, 64} : SpriteSize{32, 32};
}

void ClearLines()
{
    for (SpriteLine& line : DrawContext.SpriteLines)
    {
        line.OverflowFlags = 0;
        line.TilesLeft = kTileBudget;
        for (SpriteLineEntry& entry : line.Entries)
            entry = SpriteLineEntry{kEndOfList, 0};
    }
}

// Lists object s on a line that holds count sprites; false when the line was full (range over).
inline bool Append(SpriteLine& line, uint8_t& count, uint8_t s, uint8_t spriteLine)
{
    if (count >= kMaxSpritesPerLine)
    {
        line.OverflowFlags |= kRangeOver;
        return false;
    }
    line.Entries[count] = SpriteLineEntry{s, spriteLine};
    count++;
    line.TilesLeft = static_cast<int16_t>(line.TilesLeft - DrawContext.SpriteTiles[s]);
    if (line.TilesLeft < 0)
        line.OverflowFlags |= kTimeOver;
    return true;
}

// Calls visit(picture line, sprite line) for every stored picture line (0-238) that the object covers: in
// sprite-interlace mode every other sprite line, those of the current field.
template <class Visit> inline void ForEachLine(const SPPUOBJ& obj, SpriteSize size, Visit visit)
{
    const unsigned step = VideoState.InterlaceSprites ? 2 : 1;
    unsigned spriteLine = VideoState.InterlaceSprites && DrawContext.OddField ? 1 : 0;
    for (unsigned picture = obj.VPos; spriteLine < size.Height; spriteLine += step, picture++)
    {
        const unsigned line = picture & 0xFF;
        if (line >= kSpriteLines)
            continue;
        const unsigned shown = obj.VFlip ? spriteLine ^ (size.Width - 1u) : spriteLine;
        visit(line, static_cast<uint8_t>(shown));
    }
}

void BuildNormalOrder()
{
    ClearLines();
    uint8_t counts[kSpriteLines] = {};
    unsigned s = PPU.FirstSprite & (kObjects - 1);
    for (unsigned n = 0; n < kObjects; n++, s = (s + 1) & (kObjects - 1))
    {
        const SPPUOBJ& obj = PPU.OBJ[s];
        const SpriteSize size = SizeOf(obj);
        const int w = size.Width;
        DrawContext.SpriteWidth[s] = size.Width;
        const int x = obj.HPos == -256 ? 0 : obj.HPos;
        if (x <= -w || x > 256)
            continue;
        DrawContext.SpriteTiles[s] = static_cast<uint8_t>(x < 0 ? (x + w + 7) / 8 : x + w < 256 ? w / 8 : (263 - x) / 8);
        ForEachLine(obj, size, [&](unsigned line, uint8_t spriteLine) {
            Append(DrawContext.SpriteLines[line], counts[line], static_cast<uint8_t>(s), spriteLine);
        });
    }
    for (unsigned line = 1; line < kSpriteLines; line++)
        DrawContext.SpriteLines[line].OverflowFlags |= DrawContext.SpriteLines[line - 1].OverflowFlags;
}

void BuildRotatedOrder()
{
    std::memset(Marks, kNotOnLine, sizeof Marks);
    for (unsigned s = 0; s < kObjects; s++)
    {
        const SPPUOBJ& obj = PPU.OBJ[s];
        const SpriteSize size = SizeOf(obj);
        const int w = size.Width;
        DrawContext.SpriteWidth[s] = size.Width;
        const int x = obj.HPos == -256 ? 256 : obj.HPos;
        if (x <= -w || x > 256)
            continue;
        DrawContext.SpriteTiles[s] = static_cast<uint8_t>(x < 0 ? (x + w + 7) / 8 : x + w <= 256 ? w / 8 : (264 - x) / 8);
        ForEachLine(obj, size, [&](unsigned line, uint8_t spriteLine) { Marks[line][s] = spriteLine; });
    }

    ClearLines();
    uint8_t flags = 0;
    for (unsigned n = 0; n < kSpriteLines; n++)
    {
        SpriteLine& line = DrawContext.SpriteLines[n];
        line.OverflowFlags = flags;
        uint8_t count = 0;
        const unsigned start = PPU.FirstSprite + n;
        for (unsigned k = 0; k < kObjects; k++)
        {
            const unsigned s = (start + k) & (kObjects - 1);
            if (Marks[n][s] != kNotOnLine && !Append(line, count, static_cast<uint8_t>(s), Marks[n][s]))
                break;
        }
        flags = line.OverflowFlags;
    }
}

} // namespace

void Kq7BuildSpriteLines()
{
    if (PPU.OAMPriorityRotation && (PPU.OAMFlip & 1) && (PPU.OAMAddr & 1))
        BuildRotatedOrder();
    else
        BuildNormalOrder();
    VideoState.SpritesDirty = 0;
}
