// Placeholder for DMA and HDMA: power-on channel values, and HDMA steps that transfer nothing.
#include "core/dma.h"

SDMAChannel dma[8];

void Kq7ResetDMAChannels()
{
    for (SDMAChannel& c : dma)
        c = SDMAChannel{1, 1, 1, 1, 1, 7, 0xFF, 0xFFFF, 0xFF, 0xFFFF, 0xFF, 0xFFFF, 0, 0x7F, 0xFF, 0};
}

void Kq7StartHDMAFrame() {}

uint8_t Kq7RunHDMALine(uint8_t mask) { return mask; }
