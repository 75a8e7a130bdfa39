// The render pass: one screen (main or sub) of the pending batch of lines, drawn as sprites, then the
// backgrounds of the BG mode, then the backdrop, with the depth bytes deciding what stays on top.
#pragma once

#include <cstdint>

// subScreen 0 draws the main screen, 1 the sub-screen, for lines DrawContext FirstLine to LastLine.
void Kq7RenderScreenPass(uint32_t subScreen);
