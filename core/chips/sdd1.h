// The S-DD1: the bank pages of $C0-$FF (registers $4804-$4807) and the graphics decompressor that DMA runs
// when register $4801 arms it. The registers $4800-$4807 live in the register shadow.
//
// The compressed stream is a bit-plane code: each output bit is predicted from a context of earlier bits of
// its plane; each context's state selects one of eight run-length codes, and the stream is a sequence of them.
#pragma once

#include <cstdint>

// Machine reset: $4800-$4803 cleared, $4804-$4807 = 0-3 and each bank group on the page of its number.
void Kq7SDD1Reset();
// After a snapshot load: each bank group on the page its restored register names.
void Kq7SDD1PostLoad();

// Points the read map of the 16 banks of group (0: $C0-$CF ... 3: $F0-$FF) at 1 MiB page `page` (0-7) of the
// image: bank $C0 + 16 × group + b reads image byte page × 0x100000 + b × 0x10000 + its offset.
void Kq7SDD1MapBanks(uint32_t group, uint32_t page);

// Writes length bytes (0 meaning 65,536) decompressed from the stream at source into destination. The stream
// ends at source + available (the end of the memory behind it): no byte is read at or past that point, and
// the stream goes on as zeros.
void Kq7SDD1Decompress(uint8_t* destination, const uint8_t* source, uint32_t length, uint32_t available);

// The decompressor's working state for one stream.
struct SDD1Decoder
{
    uint32_t PlaneMode;       // header bits 7-6: how output bytes are made of bit planes
    uint32_t HighContextMask; // history bits that form the context (header bits 5-4)
    uint32_t LowContextMask;
    uint16_t Window;          // input bits; bit 15 is the last bit consumed
    int32_t BitsLeft;         // shifts before the next input byte is merged into the window
    const uint8_t* Input;     // next compressed byte
    uint32_t InputLeft;       // compressed bytes left before the end of the memory behind the stream
    uint8_t ContextState[32]; // per context: row of the evolution table
    uint32_t ContextMPS[32];  // per context: the more probable bit value
    uint32_t PlaneHistory[8]; // per plane: its decoded bits, newest in bit 0
    uint8_t RunCount[8];      // per code number: bits left in the current run (0: read a new code)
};

// One row of the evolution table: the row's code number and the rows that follow a run of MPS bits only and
// a run ended by an LPS.
struct SDD1Evolution
{
    uint8_t code;
    uint8_t nextAfterMPS;
    uint8_t nextAfterLPS;
};
inline constexpr SDD1Evolution kSDD1Evolution[33] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// Run table: entry i = 128 - (i with its seven bits reversed): the run length + 1 of a code whose bits,
// first bit highest, fill the top of i and ones the rest.
inline constexpr auto kSDD1RunTable = []
{
    struct Table
    {
        uint8_t entry[128];
    } t{};
    for (uint32_t i = 0; i < 128; i++)
    {
        uint32_t reversed = 0;
        for (uint32_t b = 0; b < 7; b++)
            reversed |= ((i >> b) & 1) << (6 - b);
        t.entry[i] = static_cast<uint8_t>(128 - reversed);
    }
    return t;
}();

// Sets the decoder up on a stream: the header byte's mode and masks, the bits from bit 3 of the first byte on,
// every context, run and history cleared.
void Kq7SDD1StartDecoder(SDD1Decoder& d, const uint8_t* source, uint32_t available);

inline uint32_t Kq7SDD1NextInputByte(SDD1Decoder& d)
{
    if (!d.InputLeft)
        return 0;
    d.InputLeft--;
    return *d.Input++;
}

inline uint32_t Kq7SDD1ReadBit(SDD1Decoder& d)
{
    d.Window = static_cast<uint16_t>(d.Window << 1);
    const uint32_t bit = d.Window >> 15;
    if (--d.BitsLeft == 0)
    {
        d.Window = static_cast<uint16_t>(d.Window | Kq7SDD1NextInputByte(d));
        d.BitsLeft = 8;
    }
    return bit;
}

// The next bit (0 or 1) of bit plane `plane` (0-7).
inline uint32_t Kq7SDD1GetBit(SDD1Decoder& d, uint32_t plane)
{
    const uint32_t h = d.PlaneHistory[plane];
    const uint32_t c = (plane & 1) * 16 + ((h & d.HighContextMask) >> 5) + (h & d.LowContextMask);
    const uint32_t s = d.ContextState[c];
    const uint32_t k = kSDD1Evolution[s].code;
    uint32_t v = d.RunCount[k];
    if (v == 0)
    {
        if (Kq7SDD1ReadBit(d) == 0)
            v = 0x80 + (1u << k);
        else
        {
            uint32_t bits = 0;
            for (uint32_t i = 0; i < k; i++)
                bits = bits << 1 | Kq7SDD1ReadBit(d);
            v = kSDD1RunTable.entry[(bits << (7 - k)) | ((1u << (7 - k)) - 1)];
        }
    }
    d.RunCount[k] = static_cast<uint8_t>(v - 1);

    uint32_t bit = d.ContextMPS[c];
    if (v == 1)
    {
        bit ^= 1;
        d.ContextState[c] = kSDD1Evolution[s].nextAfterLPS;
        if (s < 2)
            d.ContextMPS[c] ^= 1;
    }
    else if (v == 0x81)
    {
        d.RunCount[k] = 0;
        d.ContextState[c] = kSDD1Evolution[s].nextAfterMPS;
    }
    d.PlaneHistory[plane] = h << 1 | bit;
    return bit;
}
