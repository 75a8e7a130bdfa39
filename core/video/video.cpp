// The video unit's records and tables, defined once.
#include "core/video/video.h"

SVideoState VideoState;
SDrawContext DrawContext;
SLayerContext LayerContext;
SLineScroll LineScroll[kLatchedLines][4];
SMode7Line Mode7Lines[kLatchedLines];

uint16_t BlackPalette[256];
uint16_t DirectColourPalettes[8][256];
uint32_t BitplaneSpread[8][16];
uint8_t EvenPixelNibbles[256];
uint8_t OddPixelNibbles[256];
