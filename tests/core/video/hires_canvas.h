// Small drawing buffers for comparing renderer members: a target, its depth bytes and a sub-screen with its
// depth bytes, `width` pixels by `lines` lines, with guard pixels on every side (a line above and below, and
// `guard` pixels left and right of each line) that no call may touch.
#pragma once

#include <cstdint>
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
    size_t At(int32_t l, int32_t x) const
    {
        return static_cast<size_t>((l + 1) * stride + guard + x);
    }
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

} // namespace video_test
