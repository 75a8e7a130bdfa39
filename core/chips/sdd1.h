// The S-DD1.
// Placeholder: the reset, the bank mapping and the decompressor that DMA calls.
#pragma once

#include <cstdint>

void Kq7SDD1Reset();

// Points the read map of the 16 banks of group (0: $C0-$CF ... 3: $F0-$FF) at 1 MiB page `page` of the image.
void Kq7SDD1MapBanks(uint32_t group, uint32_t page);

// Writes length bytes (0 meaning 65,536) decompressed from the stream at source into destination. The stream
// ends at source + available (the end of the memory behind it): no byte is read at or past that point.
void Kq7SDD1Decompress(uint8_t* destination, const uint8_t* source, uint32_t length, uint32_t available);
