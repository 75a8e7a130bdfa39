// The DSP-2: its record, the byte protocol of the data register and the command set.
#include "core/chips/dsp2.h"

#include "core/chips/dsp.h"

SDSP2 DSP2;

namespace
{

// The chip's two windows in each of its banks; elsewhere writes are dropped and reads give 0x80.
bool InWindow(uint16_t address)
{
    return (address >= 0x6000 && address <= 0x6FFF) || (address >= 0x8000 && address <= 0xBFFF);
}

uint8_t SwapNibbles(uint8_t b)
{
    return static_cast<uint8_t>(b << 4 | b >> 4);
}

// 01: an 8 x 8 block of packed pixels (4 bytes a row) into the 4-bitplane tile layout: bit p of pixel x of
// row y lands on bit 7 - x of byte 2y (p = 0), 2y + 1 (p = 1), 16 + 2y (p = 2) or 17 + 2y (p = 3).
void ConvertTile(SDSP2& d)
{
    for (int y = 0; y < 8; y++)
    {
        uint8_t planes[4] = {};
        for (int x = 0; x < 8; x++)
        {
            const uint8_t packed = d.parameters[4 * y + x / 2];
            const int pixel = (x & 1) ? packed & 0x0F : packed >> 4;
            for (int p = 0; p < 4; p++)
                planes[p] = static_cast<uint8_t>(planes[p] | ((pixel >> p) & 1) << (7 - x));
        }
        d.output[2 * y] = planes[0];
        d.output[2 * y + 1] = planes[1];
        d.output[16 + 2 * y] = planes[2];
        d.output[17 + 2 * y] = planes[3];
    }
    d.out_count = 32;
}

// 05: the second layer (bytes L..2L-1) over the first (bytes 0..L-1); a second-layer pixel of the
// transparent colour lets the first layer's pixel through.
void Overlay(SDSP2& d)
{
    if (!d.Op05HasLen)
    {
        const int32_t length = d.parameters[0];
        d.Op05Len = length;
        d.in_count = 2 * length;
        d.in_index = 0;
        d.Op05HasLen = 1;
        if (length != 0) d.waiting4command = 0;
        return;
    }
    d.Op05HasLen = 0;
    const int32_t length = d.Op05Len;
    const uint8_t transparent = d.Op05Transparent & 0x0F;
    for (int32_t i = 0; i < length; i++)
    {
        const uint8_t below = d.parameters[i];
        const uint8_t over = d.parameters[length + i];
        const uint8_t high = (over >> 4) == transparent ? below & 0xF0 : over & 0xF0;
        const uint8_t low = (over & 0x0F) == transparent ? below & 0x0F : over & 0x0F;
        d.output[i] = static_cast<uint8_t>(high | low);
    }
    d.out_count = length;
}

// 06: a row of 2L pixels reversed.
void Mirror(SDSP2& d)
{
    if (!d.Op06HasLen)
    {
        const int32_t length = d.parameters[0];
        d.Op06Len = length;
        d.in_count = length;
        d.in_index = 0;
        d.Op06HasLen = 1;
        if (length != 0) d.waiting4command = 0;
        return;
    }
    d.Op06HasLen = 0;
    const int32_t length = d.Op06Len;
    for (int32_t i = 0; i < length; i++)
        d.output[length - 1 - i] = SwapNibbles(d.parameters[i]);
    d.out_count = length;
}

// 09: the unsigned 32-bit product of two 16-bit words, low byte first.
void Multiply(SDSP2& d)
{
    d.Op09Word1 = static_cast<uint16_t>(d.parameters[0] | d.parameters[1] << 8);
    d.Op09Word2 = static_cast<uint16_t>(d.parameters[2] | d.parameters[3] << 8);
    const uint32_t product = static_cast<uint32_t>(d.Op09Word1) * d.Op09Word2;
    for (int i = 0; i < 4; i++)
        d.output[i] = static_cast<uint8_t>(product >> (8 * i));
    d.out_count = 4;
}

// 0D: a row of Op0DInLen pixels scaled to 2N pixels (N = Op0DOutLen bytes). The source may lie beyond the
// bytes of this phase: the parameter area still holds the bytes of earlier writes there.
void ScaleRow(SDSP2& d)
{
    if (!d.Op0DHasLen)
    {
        d.Op0DInLen = d.parameters[0];
        d.Op0DOutLen = d.parameters[1];
        d.in_count = (d.Op0DInLen + 1) >> 1;
        d.in_index = 0;
        d.Op0DHasLen = 1;
        // An input length of 0 owes no bytes: the first data byte that comes runs the phase (Kq7DSP2Write).
        if (d.parameters[1] != 0) d.waiting4command = 0;
        return;
    }
    d.Op0DHasLen = 0;
    const uint32_t in = static_cast<uint32_t>(d.Op0DInLen);
    const uint32_t n = static_cast<uint32_t>(d.Op0DOutLen);
    // j x step stays below in x 2^17 (at most 255 x 2^17) because j < 2N + 1.
    const uint32_t step = in > n ? (in << 17) / (2 * n + 1) : 0x10000;
    for (uint32_t i = 0; i < n; i++)
    {
        uint8_t pixels[2];
        for (uint32_t k = 0; k < 2; k++)
        {
            const uint32_t position = (2 * i + k) * step;
            const uint8_t source = d.parameters[position >> 17];
            pixels[k] = (position & 0x10000) ? source & 0x0F : source >> 4;
        }
        d.output[i] = static_cast<uint8_t>(pixels[0] << 4 | pixels[1]);
    }
    d.out_count = static_cast<int32_t>(n);
}

void Execute(SDSP2& d)
{
    d.waiting4command = 1;
    d.out_index = 0;
    switch (d.command)
    {
    case 0x01:
        ConvertTile(d);
        break;
    case 0x03:
        d.Op05Transparent = d.parameters[0];
        break;
    case 0x05:
        Overlay(d);
        break;
    case 0x06:
        Mirror(d);
        break;
    case 0x09:
        Multiply(d);
        break;
    case 0x0D:
        ScaleRow(d);
        break;
    default: // a pending result restarts from its first byte
        break;
    }
}

int32_t ParameterCount(uint8_t command)
{
    switch (command)
    {
    case 0x01:
        return 32;
    case 0x03:
    case 0x05:
    case 0x06:
        return 1;
    case 0x09:
        return 4;
    case 0x0D:
        return 2;
    default:
        return 0;
    }
}

} // namespace

void Kq7DSP2Write(uint8_t byte, uint16_t address)
{
    SDSP2& d = DSP2;
    if (!InWindow(address)) return;
    if (d.waiting4command == 1)
    {
        d.command = byte;
        d.in_index = 0;
        d.waiting4command = 0;
        d.in_count = ParameterCount(byte);
        if (d.in_count == 0) Execute(d);
        return;
    }
    if (d.in_index < kDSP2BufferSize) d.parameters[d.in_index] = byte;
    d.in_index++;
    // At or past the count: a phase that owes no bytes (0D with an input length of 0) runs at its first.
    if (d.in_index >= d.in_count) Execute(d);
}

uint8_t Kq7DSP2Read(uint16_t address)
{
    SDSP2& d = DSP2;
    if (!InWindow(address)) return 0x80;
    if (d.out_count == 0) return 0xFF;
    const uint8_t byte = d.out_index < kDSP2BufferSize ? d.output[d.out_index] : 0xFF;
    if (++d.out_index >= d.out_count) d.out_count = 0;
    return byte;
}

void Kq7DSP2Reset()
{
    DSP2 = SDSP2{};
    DSP2.waiting4command = 1;
}

bool Kq7DSP2SnapshotValid(const SDSP2& decoded)
{
    const auto within = [](int32_t v, int32_t low, int32_t high) { return v >= low && v <= high; };
    if (!within(decoded.in_index, 0, kDSP2BufferSize) || !within(decoded.in_count, 0, kDSP2BufferSize))
        return false;
    if (!within(decoded.out_count, 0, kDSP2BufferSize) ||
        (decoded.out_count != 0 && !within(decoded.out_index, 0, decoded.out_count - 1)))
        return false;
    for (int32_t length : {decoded.Op05Len, decoded.Op06Len, decoded.Op0DOutLen, decoded.Op0DInLen})
        if (!within(length, 0, 255)) return false;
    for (uint8_t flag : {decoded.Op05HasLen, decoded.Op06HasLen, decoded.Op0DHasLen})
        if (flag > 1) return false;
    return true;
}
