// Small drawing buffers for comparing renderer members: a target, its depth bytes and a sub-screen with its
// depth bytes, `width` pixels by `lines` lines, with guard pixels on every side (a line above and below, and
// `guard` pixels left and right of each line) that no call may touch.
#pragma once

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/video/video.h"

namespace video_test
{

struct Canvas
{
    static constexpr uint16_t kGuardColour = 0x7BAD;

    int32_t width, lines, guard;
    int32_t stride; // LineStride while bound
    std::vector<uint16_t> target, sub;
    std::vector<uint8_t> depth, subDepth;

    Canvas(int32_t width_, int32_t lines_, int32_t guard_)
        : width(width_), lines(lines_), guard(guard_), stride(width_ + 2 * guard_),
          target(Size(), kGuardColour), sub(Size(), 0), depth(Size(), 0), subDepth(Size(), 0)
    {
    }

    size_t Size() const { return static_cast<size_t>(stride) * static_cast<size_t>(lines + 2); }
    // Index in the vectors of pixel x of line l (l from -1 to lines, x from -guard to width + guard - 1).
    size_t At(int32_t l, int32_t x) const { return static_cast<size_t>((l + 1) * stride + guard + x); }
    // Offset of pixel x of line l as the renderers take it.
    int32_t Offset(int32_t l, int32_t x) const { return l * stride + x; }

    // Points DrawContext's four buffers at pixel 0 of line 0 and sets LineStride.
    void Bind()
    {
        DrawContext.Target = target.data() + At(0, 0);
        DrawContext.TargetDepth = depth.data() + At(0, 0);
        DrawContext.SubScreenBuffer = sub.data() + At(0, 0);
        DrawContext.SubDepthBuffer = subDepth.data() + At(0, 0);
        DrawContext.LineStride = static_cast<uint32_t>(stride);
    }

    bool Inside(int32_t l, int32_t x) const { return l >= 0 && l < lines && x >= 0 && x < width; }

    // Guard pixels: the guard colour and depth 0, which every depth test would pass.
    void ExpectGuardsUntouched() const
    {
        for (int32_t l = -1; l <= lines; l++)
            for (int32_t x = -guard; x < width + guard; x++)
                if (!Inside(l, x))
                {
                    ASSERT_EQ(target[At(l, x)], kGuardColour) << "guard at line " << l << " x " << x;
                    ASSERT_EQ(depth[At(l, x)], 0) << "guard at line " << l << " x " << x;
                }
    }

    bool SameDrawing(const Canvas& other) const { return target == other.target && depth == other.depth; }
};

// Sub-screen noise at an odd index of a wide canvas.
inline void SubScreenNoise(std::mt19937& random, Canvas& wide, size_t odd)
{
    wide.sub[odd] = static_cast<uint16_t>(random() & 0x7FFF);
    wide.subDepth[odd] = static_cast<uint8_t>(random() % 0x40);
}

// Random state in a normal canvas and the same state in the even columns of a wide one (twice as wide),
// whose odd columns hold noise, the sub-screen's too. Depth bytes are below 0x40, a quarter of them 0, and
// never one of the values the call writes, so that every drawn pixel shows as changed.
inline void RandomState(std::mt19937& random, Canvas& normal, Canvas& wide,
                        std::initializer_list<uint8_t> written)
{
    for (int32_t l = 0; l < normal.lines; l++)
        for (int32_t x = 0; x < normal.width; x++)
        {
            const size_t n = normal.At(l, x), w = wide.At(l, 2 * x);
            uint8_t depth = static_cast<uint8_t>(random() % 4 == 0 ? 0 : random() % 0x40);
            while (std::find(written.begin(), written.end(), depth) != written.end())
                depth++;
            normal.depth[n] = wide.depth[w] = depth;
            normal.sub[n] = wide.sub[w] = static_cast<uint16_t>(random() & 0x7FFF);
            normal.subDepth[n] = wide.subDepth[w] = static_cast<uint8_t>(random() % 0x40);
            normal.target[n] = wide.target[w + 1] = static_cast<uint16_t>(random() & 0x7FFF);
            wide.target[w] = static_cast<uint16_t>(random() & 0x7FFF);
            wide.depth[w + 1] = static_cast<uint8_t>(random() % 0x40);
            SubScreenNoise(random, wide, w + 1);
        }
}

// The wide canvas's odd columns and even depth bytes are the normal canvas's pixels and depth bytes; a pair
// the normal member did not change is untouched, and a changed one has both depth bytes equal and shows the
// sub-screen pixel as it is in its even column (black where DrawContext ColoursClipped is set).
inline void ExpectOddColumnsAreTheNormalDrawing(const Canvas& normalBefore, const Canvas& normal,
                                                const Canvas& wideBefore, const Canvas& wide)
{
    const bool clipped = DrawContext.ColoursClipped != 0;
    for (int32_t l = 0; l < normal.lines; l++)
        for (int32_t x = 0; x < normal.width; x++)
        {
            const size_t n = normal.At(l, x), w = wide.At(l, 2 * x);
            const bool changed = normal.depth[n] != normalBefore.depth[n];
            ASSERT_EQ(wide.target[w + 1], normal.target[n]) << "line " << l << " x " << x;
            ASSERT_EQ(wide.depth[w], normal.depth[n]) << "line " << l << " x " << x;
            ASSERT_EQ(wide.depth[w + 1], changed ? normal.depth[n] : wideBefore.depth[w + 1])
                << "line " << l << " x " << x;
            uint16_t even = wideBefore.target[w];
            if (changed) even = clipped ? 0 : wide.sub[w];
            ASSERT_EQ(wide.target[w], even) << "line " << l << " x " << x;
        }
}

// Draws with `call`(canvas) into `wide`, then into a copy whose sub-screen odd entries differ: the same
// drawing.
template <class F> void DrawIgnoringOddSubScreen(std::mt19937& random, Canvas& wide, F&& call)
{
    Canvas other = wide;
    for (int32_t l = 0; l < other.lines; l++)
        for (int32_t x = 1; x < other.width; x += 2)
            SubScreenNoise(random, other, other.At(l, x));
    call(wide);
    call(other);
    ASSERT_TRUE(wide.SameDrawing(other)) << "the sub-screen's odd entries changed the drawing";
}

} // namespace video_test
