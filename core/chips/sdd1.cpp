// The S-DD1: bank pages and the decompressor.
#include "core/chips/sdd1.h"

#include <cstring>

#include "core/cart/memmap.h"

namespace
{

constexpr uint32_t kPageSize = 0x100000;
constexpr uint32_t kBankSize = 0x10000;
constexpr uint32_t kFirstBank = 0xC0;
constexpr uint32_t kBanksPerGroup = 16;
constexpr uint32_t kBlocksPerBank = 16;

// History bits forming the context, by header bits 5-4: the high ones (shifted down by 5) and the low ones.
constexpr uint32_t kHighContextMasks[4] = {0x1C0, 0x180, 0x0C0, 0x180};
constexpr uint32_t kLowContextMasks[4] = {0x001, 0x001, 0x001, 0x003};

// Output bytes in pairs: for each pixel mask from bit 7 down, a bit of plane p, then one of plane p + 1.
// The byte count may end the output after the first byte of a pair.
template <uint32_t Mode> void DecodePairs(SDD1Decoder& d, uint8_t* out, uint32_t n)
{
    uint32_t pair = 0;
    for (uint32_t done = 0; done < n; pair++)
    {
        uint32_t p = 0;
        if constexpr (Mode == 1)
            p = (pair >> 3 & 3) * 2;
        else if constexpr (Mode == 2)
            p = (pair >> 3 & 1) * 2;
        uint32_t low = 0, high = 0;
        for (int i = 0; i < 8; i++)
        {
            low = low << 1 | Kq7SDD1GetBit(d, p);
            high = high << 1 | Kq7SDD1GetBit(d, p + 1);
        }
        out[done++] = static_cast<uint8_t>(low);
        if (done < n)
            out[done++] = static_cast<uint8_t>(high);
    }
}

// Output bytes one at a time: a bit of each plane 0-7, the bit of plane i in bit i.
void DecodeBytes(SDD1Decoder& d, uint8_t* out, uint32_t n)
{
    for (uint32_t done = 0; done < n; done++)
    {
        uint32_t byte = 0;
        for (uint32_t plane = 0; plane < 8; plane++)
            byte |= Kq7SDD1GetBit(d, plane) << plane;
        out[done] = static_cast<uint8_t>(byte);
    }
}

} // namespace

void Kq7SDD1MapBanks(uint32_t group, uint32_t page)
{
    const uintptr_t image = reinterpret_cast<uintptr_t>(Memory.ROMImage);
    const uint32_t firstBank = kFirstBank + kBanksPerGroup * (group & 3);
    for (uint32_t b = 0; b < kBanksPerGroup; b++)
    {
        // The bank's entry plus the 16-bit offset is the byte: no bias to take off.
        const uintptr_t entry = image + (page & 7) * kPageSize + b * kBankSize;
        for (uint32_t block = 0; block < kBlocksPerBank; block++)
            Memory.ReadMap[(firstBank + b) * kBlocksPerBank + block] = entry;
    }
}

void Kq7SDD1Reset()
{
    uint8_t* shadow = Memory.RegisterShadow;
    for (uint32_t group = 0; group < 4; group++)
    {
        shadow[0x4800 + group] = 0;
        shadow[0x4804 + group] = static_cast<uint8_t>(group);
        Kq7SDD1MapBanks(group, group);
    }
}

void Kq7SDD1PostLoad()
{
    for (uint32_t group = 0; group < 4; group++)
        Kq7SDD1MapBanks(group, Memory.RegisterShadow[0x4804 + group] & 7u);
}

void Kq7SDD1StartDecoder(SDD1Decoder& d, const uint8_t* source, uint32_t available)
{
    std::memset(&d, 0, sizeof d);
    d.Input = source;
    d.InputLeft = available;
    const uint32_t header = Kq7SDD1NextInputByte(d);
    d.PlaneMode = header >> 6;
    d.HighContextMask = kHighContextMasks[header >> 4 & 3];
    d.LowContextMask = kLowContextMasks[header >> 4 & 3];
    d.Window = static_cast<uint16_t>(header << 11 | Kq7SDD1NextInputByte(d) << 3);
    d.BitsLeft = 5;
}

void Kq7SDD1Decompress(uint8_t* destination, const uint8_t* source, uint32_t length, uint32_t available)
{
    const uint32_t n = length ? length : 0x10000;
    SDD1Decoder d;
    Kq7SDD1StartDecoder(d, source, available);
    switch (d.PlaneMode)
    {
    case 0:
        DecodePairs<0>(d, destination, n);
        break;
    case 1:
        DecodePairs<1>(d, destination, n);
        break;
    case 2:
        DecodePairs<2>(d, destination, n);
        break;
    default:
        DecodeBytes(d, destination, n);
        break;
    }
}
