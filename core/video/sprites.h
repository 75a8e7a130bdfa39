// Sprite line lists: the object table evaluated once per change into, for each picture line, the sprites
// shown on it in drawing order, with the tile budget left and the range-over and time-over flags.
#pragma once

#include <array>
#include <cstdint>

struct SpriteSize
{
    uint8_t Width;
    uint8_t Height;
};

// [OBJSizeSelect][large]: object sizes in pixels. Select values above 7 give 32 x 32 and 64 x 64.
constexpr std::array<std::array<SpriteSize, 2>, 8> SpriteSizes = {{
    {{{8, 8}, {16, 16}}},
    {{{8, 8}, {32, 32}}},
    {{{8, 8}, {64, 64}}},
    {{{16, 16}, {32, 32}}},
    {{{16, 16}, {64, 64}}},
    {{{32, 32}, {64, 64}}},
    {{{16, 32}, {32, 64}}},
    {{{16, 32}, {32, 32}}},
}};

// Rewrites DrawContext SpriteLines, SpriteWidth and the SpriteTiles of the objects in range; clears
// VideoState SpritesDirty.
void Kq7BuildSpriteLines();
