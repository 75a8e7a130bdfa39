// Placeholder for the S-DD1: no bank switching, and a decompressor that copies its input.
#include "core/chips/sdd1.h"

#include <cstring>

void Kq7SDD1Reset() {}

void Kq7SDD1MapBanks(uint32_t, uint32_t) {}

void Kq7SDD1Decompress(uint8_t* destination, const uint8_t* source, uint32_t length, uint32_t available)
{
    const uint32_t n = length ? length : 0x10000;
    const uint32_t copied = n < available ? n : available;
    std::memcpy(destination, source, copied);
    std::memset(destination + copied, 0, n - copied);
}
