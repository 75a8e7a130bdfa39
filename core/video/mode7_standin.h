// Stand-in for the mode-7 renderers until the mode-7 unit provides them: the four mode-7 families of the
// renderer table as templates over the width policy and the colour-math operation. These draw nothing.
#pragma once

#include <cstdint>

namespace video
{

template <class W, class Op> void RenderMode7Bg1(uint32_t, uint32_t, int32_t) {}
template <class W, class Op> void RenderMode7Bg1Mosaic(uint32_t, uint32_t, int32_t) {}
template <class W, class Op> void RenderMode7Bg2(uint32_t, uint32_t, int32_t) {}
template <class W, class Op> void RenderMode7Bg2Mosaic(uint32_t, uint32_t, int32_t) {}

} // namespace video
