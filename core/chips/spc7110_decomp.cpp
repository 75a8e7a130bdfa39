// The SPC7110's decompressor: the arithmetic decoder, its three output modes and the output ring.
#include <array>
#include <cstdint>

#include "core/cart/memmap.h"
#include "core/chips/spc7110.h"

namespace
{

// A spreading table: bit k of the index moves to bit target[7 - k] of the entry.
constexpr std::array<uint32_t, 256> Spread(std::array<uint8_t, 8> target)
{
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; i++)
        for (int k = 0; k < 8; k++)
            if (i & (1u << (7 - k)))
                table[i] |= 1u << target[k];
    return table;
}

// Rows of two 2-bit pixels (first pixel in bits 15-14) to their high and low planes (bytes 1 and 0).
constexpr std::array<uint32_t, 256> kSpread2[2] = {
    Spread({11, 3, 10, 2, 9, 1, 8, 0}),
    Spread({15, 7, 14, 6, 13, 5, 12, 4}),
};
// Rows of eight 4-bit pixels (first pixel in bits 31-28) to their four planes (bytes 3, 2, 1, 0).
constexpr std::array<uint32_t, 256> kSpread4[4] = {
    Spread({25, 17, 9, 1, 24, 16, 8, 0}),
    Spread({27, 19, 11, 3, 26, 18, 10, 2}),
    Spread({29, 21, 13, 5, 28, 20, 12, 4}),
    Spread({31, 23, 15, 7, 30, 22, 14, 6}),
};

// The registers every mode's coder keeps.
struct Coder
{
    uint8_t range;
    uint8_t value;
    uint8_t input;
    int32_t inputBitsLeft;
    // The newest decision is in bit 0 of both histories. XORing the two gives back the symbols
    // Decide returned, which is how the modes read their last few decisions.
    uint32_t lpsHistory;
    uint32_t invertHistory;
};

struct Mode0Coder : Coder
{
    uint32_t outputBits;
};

template <int Values> struct PixelCoder : Coder
{
    // Past pixels, newest in the lowest bits, 2 bits each in mode 1 and 4 in mode 2. Mode 2 needs
    // more than 32 bits, as it reads the pixel nine back from bits 35-32.
    uint64_t pixelHistory;
    int32_t recentOrder[Values];
    int32_t rankOrder[Values];
};

struct Mode2Coder : PixelCoder<16>
{
    uint8_t lowPlanes[16];
    uint8_t lowPlaneCount;
};

// Each mode keeps its coder between decompressions; snapshots do not carry them.
Mode0Coder Mode0;
PixelCoder<4> Mode1;
Mode2Coder Mode2;

// Moves value to the front of order, shifting the entries before its old place back by one.
template <int Values> void MoveToFront(int32_t (&order)[Values], int32_t value)
{
    // The search stops at the last entry without testing it, so order must hold value; otherwise
    // the last entry would be overwritten and lost.
    int at = 0;
    while (at < Values - 1 && order[at] != value)
        at++;
    for (; at > 0; at--)
        order[at] = order[at - 1];
    order[0] = value;
}

// The neighbourhood class of a pixel from a (two back in mode 1, previous in mode 2), b and c.
uint32_t Neighbourhood(int32_t a, int32_t b, int32_t c)
{
    if (a == b) return b == c ? 0 : 1;
    if (b == c) return 2;
    return a == c ? 3 : 4;
}

// Fills rankOrder from recentOrder after a moved to the front of it: a, b, c first without repeats.
template <int Values> void Rank(PixelCoder<Values>& coder, int32_t a, int32_t b, int32_t c)
{
    MoveToFront(coder.recentOrder, a);
    for (int i = 0; i < Values; i++)
        coder.rankOrder[i] = coder.recentOrder[i];
    // Moved in reverse, so that a ends up in front. With recentOrder at 2, 0, 1, 3 and a = 2, b =
    // c = 1, rankOrder becomes 2, 1, 0, 3.
    MoveToFront(coder.rankOrder, c);
    MoveToFront(coder.rankOrder, b);
    MoveToFront(coder.rankOrder, a);
}

} // namespace

uint32_t Kq7SPC7110DataROMSize()
{
    return Memory.ComputedSize > kSPC7110DataROMStart ? Memory.ComputedSize - kSPC7110DataROMStart : 0;
}

uint32_t SPC7110Decomp::SpreadRow2(uint32_t row)
{
    // The tables for the two bytes set different bits, so adding merges them: 0xC000, a first
    // pixel of 3, gives 0x8080, the top bit of each plane.
    return kSpread2[0][row & 0xFF] + kSpread2[1][(row >> 8) & 0xFF];
}

uint32_t SPC7110Decomp::SpreadRow4(uint32_t row)
{
    return kSpread4[0][row & 0xFF] + kSpread4[1][(row >> 8) & 0xFF] + kSpread4[2][(row >> 16) & 0xFF] +
           kSpread4[3][row >> 24];
}

void SPC7110Decomp::Reset()
{
    decomp_mode = kIdleMode;
    decomp_buffer_rdoffset = decomp_buffer_wroffset = decomp_buffer_length = 0;
}

void SPC7110Decomp::Start(uint32_t mode, uint32_t offset, uint32_t skip)
{
    decomp_mode = static_cast<int32_t>(mode); // any mode but 0, 1 and 2 is idle
    decomp_offset = offset;
    decomp_buffer_rdoffset = decomp_buffer_wroffset = decomp_buffer_length = 0;
    // The offset and the contexts must be set before the init call below, which already reads two
    // data bytes from that offset.
    for (Context& c : context)
        c = Context{};
    switch (mode)
    {
    case 0:
        DecodeMode0(true);
        break;
    case 1:
        DecodeMode1(true);
        break;
    case 2:
        DecodeMode2(true);
        break;
    default:
        return; // idle: nothing to skip
    }
    for (uint32_t i = 0; i < skip; i++)
        ReadByte();
}

uint8_t SPC7110Decomp::NextDataByte()
{
    const uint32_t size = Kq7SPC7110DataROMSize();
    if (size == 0)
        return 0;
    // The offset is brought back into range here rather than after the increment, so any starting
    // offset works and reading runs on from the end of the data to its start.
    if (decomp_offset >= size)
        decomp_offset %= size;
    return Memory.ROMImage[kSPC7110DataROMStart + decomp_offset++];
}

bool SPC7110Decomp::Refill()
{
    switch (decomp_mode)
    {
    case 0:
        DecodeMode0(false);
        return true;
    case 1:
        DecodeMode1(false);
        return true;
    case 2:
        DecodeMode2(false);
        return true;
    default:
        return false;
    }
}

// One binary decision in context c; the symbol bit (LPS XOR the context's invert flag before its update).
template <class CoderType> uint32_t SPC7110Decomp::Decide(CoderType& coder, uint32_t c)
{
    Context& ctx = context[c];
    const SPC7110Evolution& row = kSPC7110Evolution[ctx.index];
    const int32_t p = row.probability;
    int32_t range = coder.range;
    int32_t value = coder.value;
    uint32_t lps;
    // The interval runs from 0 to range inclusive, and its top p values mean LPS. With range 0xFF
    // and p 0x5A, values above 0xA5 are LPS: 0xB0 becomes 0x0A in a new range of 0x59, which one
    // doubling below lifts to 0xB3.
    if (value > range - p)
    {
        value -= range - (p - 1);
        range = p - 1;
        lps = 1;
    }
    else
    {
        range -= p;
        lps = 0;
    }
    bool shifted = false;
    while (range <= 0x7E)
    {
        shifted = true;
        // Range shifts in a 1 because it is the highest value and not a size, while value takes
        // the next input bit, high bit first; value therefore stays at or below range.
        range = (range * 2 + 1) & 0xFF;
        value = (value * 2 + (coder.input >> 7)) & 0xFF;
        coder.input = static_cast<uint8_t>(coder.input << 1);
        if (--coder.inputBitsLeft == 0)
        {
            coder.input = NextDataByte();
            coder.inputBitsLeft = 8;
        }
    }
    coder.range = static_cast<uint8_t>(range);
    coder.value = static_cast<uint8_t>(value);
    const uint32_t invert = ctx.invert;
    coder.lpsHistory = coder.lpsHistory << 1 | lps;
    coder.invertHistory = coder.invertHistory << 1 | invert;
    // An LPS takes the row's LPS successor every time, an MPS its own successor only if the range
    // had to be doubled.
    if (lps)
    {
        ctx.invert = static_cast<uint8_t>(invert ^ row.toggle);
        ctx.index = row.nextLPS;
    }
    else if (shifted)
        ctx.index = row.nextMPS;
    return lps ^ invert;
}

namespace
{

template <class CoderType> void InitCoder(CoderType& coder, uint8_t first, uint8_t second)
{
    coder.range = 0xFF;
    coder.value = first;
    coder.input = second;
    coder.inputBitsLeft = 8;
    coder.lpsHistory = 0;
    coder.invertHistory = 0;
}

} // namespace

void SPC7110Decomp::DecodeMode0(bool init)
{
    Mode0Coder& coder = Mode0;
    if (init)
    {
        // Read in a statement of its own because C++ leaves the order of evaluating arguments
        // unspecified, and first must be the earlier byte.
        const uint8_t first = NextDataByte();
        InitCoder(coder, first, NextDataByte());
        coder.outputBits = 0;
        return;
    }
    while (decomp_buffer_length < kRefillBytes)
    {
        for (uint32_t k = 0; k < 8; k++)
        {
            // Each nibble walks a binary tree of 15 contexts, 0-14 and then 15-29, by the symbols
            // already decoded in it. At k = 2 after symbols 1 and 0, m is 3 and c is 3 + 2 = 5.
            const uint32_t m = (1u << (k & 3)) - 1;
            const uint32_t c = m + ((coder.invertHistory ^ coder.lpsHistory) & m) + (k >= 4 ? 15 : 0);
            // The bit decoded 16 bits earlier, so a symbol of 0 repeats the same bit of the byte
            // two back.
            const uint32_t prediction = (coder.outputBits >> 15) & 1;
            coder.outputBits = coder.outputBits << 1 | (prediction ^ Decide(coder, c));
        }
        Store(static_cast<uint8_t>(coder.outputBits));
    }
}

void SPC7110Decomp::DecodeMode1(bool init)
{
    PixelCoder<4>& coder = Mode1;
    if (init)
    {
        const uint8_t first = NextDataByte();
        InitCoder(coder, first, NextDataByte());
        coder.pixelHistory = 0;
        for (int i = 0; i < 4; i++)
            coder.recentOrder[i] = i;
        return;
    }
    while (decomp_buffer_length < kRefillBytes)
    {
        for (int pixel = 0; pixel < 8; pixel++)
        {
            const uint32_t history = static_cast<uint32_t>(coder.pixelHistory);
            // With 2 bits a pixel, a is two pixels back, b eight back and c nine back: in rows of
            // eight, b is the pixel above and c the one decoded just before b.
            const int32_t a = static_cast<int32_t>((history >> 2) & 3);
            const int32_t b = static_cast<int32_t>((history >> 14) & 3);
            const int32_t c = static_cast<int32_t>((history >> 16) & 3);
            const uint32_t n = Neighbourhood(a, b, c);
            Rank(coder, a, b, c);
            const uint32_t first = Decide(coder, n);
            // Contexts 0-4 serve the first decision and 5-14 the second, chosen by n and the first
            // symbol. Both symbols are then read from the histories as an index into rankOrder.
            Decide(coder, 5 + 2 * n + first);
            const uint32_t s = (coder.invertHistory ^ coder.lpsHistory) & 3;
            coder.pixelHistory = (history << 2 | static_cast<uint32_t>(coder.rankOrder[s])) & 0xFFFFFFFFu;
        }
        const uint32_t v = SpreadRow2(static_cast<uint32_t>(coder.pixelHistory));
        Store(static_cast<uint8_t>(v >> 8));
        Store(static_cast<uint8_t>(v));
    }
}

void SPC7110Decomp::DecodeMode2(bool init)
{
    Mode2Coder& coder = Mode2;
    if (init)
    {
        const uint8_t first = NextDataByte();
        InitCoder(coder, first, NextDataByte());
        coder.pixelHistory = 0;
        for (int i = 0; i < 16; i++)
            coder.recentOrder[i] = i;
        coder.lowPlaneCount = 0;
        return;
    }
    while (decomp_buffer_length < kRefillBytes)
    {
        for (int pixel = 0; pixel < 8; pixel++)
        {
            const uint64_t history = coder.pixelHistory;
            const int32_t a = static_cast<int32_t>(history & 15);
            const int32_t b = static_cast<int32_t>((history >> 28) & 15);
            const int32_t c = static_cast<int32_t>((history >> 32) & 15);
            const uint32_t n = Neighbourhood(a, b, c);
            Rank(coder, a, b, c);
            uint32_t x = 0;
            for (int decision = 0; decision < 4; decision++)
            {
                const uint32_t t = Decide(coder, x);
                // The neighbourhood n is added only on leaving context 1, where it selects among
                // five successive contexts. The fourth symbol needs no successor.
                if (decision < 3)
                    x = kSPC7110Successor[x][t] + (x == 1 ? n : 0);
            }
            // All four symbols, the first in bit 3, rank the pixel: four zeros repeat a, the
            // previous pixel.
            const uint32_t s = (coder.invertHistory ^ coder.lpsHistory) & 15;
            coder.pixelHistory = history << 4 | static_cast<uint32_t>(coder.rankOrder[s]);
        }
        const uint32_t v = SpreadRow4(static_cast<uint32_t>(coder.pixelHistory));
        Store(static_cast<uint8_t>(v >> 24));
        Store(static_cast<uint8_t>(v >> 16));
        // The upper two bytes of a row go out at once and the lower two wait. Eight rows thus give
        // 32 bytes: 16 from the upper planes, then 16 from the lower. lowPlaneCount outlives the
        // call, so a group cut short by the refill limit goes on in the next one.
        coder.lowPlanes[coder.lowPlaneCount & 15] = static_cast<uint8_t>(v >> 8);
        coder.lowPlanes[(coder.lowPlaneCount + 1) & 15] = static_cast<uint8_t>(v);
        coder.lowPlaneCount = static_cast<uint8_t>(coder.lowPlaneCount + 2);
        if (coder.lowPlaneCount >= 16)
        {
            for (uint8_t byte : coder.lowPlanes)
                Store(byte);
            coder.lowPlaneCount = 0;
        }
    }
}
