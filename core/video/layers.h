// Background layer drawers: one background layer of the pending batch of lines turned into calls of the
// current tile renderers, span by span, through the tile maps and the per-line scroll latches.
#pragma once

#include <cstdint>

// Layer 0-3 (BG1-BG4). depthHigh and depthLow serve as DepthTest and DepthWrite of the tiles whose map entry
// has the priority bit set or clear. The render pass sets LayerContext (tile size, format, BlendOn) first.
void Kq7DrawLayer(uint32_t layer, uint32_t depthHigh, uint32_t depthLow);
void Kq7DrawLayerMosaic(uint32_t layer, uint32_t depthHigh, uint32_t depthLow);
// Layer 0 or 1, its columns offset by BG3's entries; option 8 (modes 2 and 6: a horizontal and a vertical
// entry row) or 0 (mode 4: one entry whose bit 15 says which).
void Kq7DrawLayerOffsetPerTile(uint32_t layer, uint32_t depthHigh, uint32_t depthLow, uint32_t option);
void Kq7DrawLayerOffsetPerTileMosaic(uint32_t layer, uint32_t depthHigh, uint32_t depthLow, uint32_t option);

