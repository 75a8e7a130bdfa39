// The DSP-3: its record, the byte interface of the data and status registers, the command decoder and the
// data commands (02, 0C, 0F, 10, 18, 1C, 1F and the unpacker 38).
#include "core/chips/dsp3.h"

#include <cstring>

#include "core/chips/dsp.h"

SDSP3 DSP3;
DSP3StepFunction DSP3Step = Kq7DSP3Reset;

const std::array<uint16_t, kDSP3DataROMWords> DSP3DataROM = []
{
    std::array<uint16_t, kDSP3DataROMWords> rom{};
    for (uint32_t i = 0; i < 16; i++)
        rom[i] = static_cast<uint16_t>(0x8000u >> i);
    for (uint32_t i = 16; i <= 30; i++)
        rom[i] = static_cast<uint16_t>(1u << (i - 15));
    // (dy, dx) of directions 0-7: up, up-right, down-right, down, down-left, up-left, then 0 and 1 again.
    constexpr int16_t kPairs[16] = {-1, 0, -1, 1, 0, 1, 1, 0, 0, -1, -1, -1, -1, 0, -1, 1};
    for (uint32_t i = 0; i < 16; i++)
        rom[0x3B2 + i] = static_cast<uint16_t>(kPairs[i]);
    return rom;
}();

namespace
{

constexpr uint16_t kReady = 0x0080;
constexpr uint16_t kWantsInput = 0x0040;
constexpr uint16_t kSecondByte = 0x0010; // set between the two bytes of a word
constexpr uint16_t kByteMode = 0x0004;

void Trigger()
{
    DSP3Step();
}

// ---- 02: a cycle of seven transfers, left at the third when it carries 0xFFFF ----

void Command02()
{
    SDSP3& d = DSP3;
    switch (++d.StepIndex)
    {
    case 3:
        if (d.DR == 0xFFFF) Kq7DSP3Reset();
        break;
    case 4:
        d.SavedWord1 = d.DR;
        break;
    case 5:
        d.SavedWord2 = d.DR;
        d.DR = 1;
        break;
    case 6:
        d.DR = d.SavedWord1;
        break;
    case 7:
        d.DR = d.SavedWord2;
        d.StepIndex = 0;
        break;
    default:
        break;
    }
}

// ---- 0C and 0F: one word in, 0 out ----

void Command0C()
{
    DSP3.DR = 0;
    DSP3Step = Kq7DSP3Reset;
}

// ---- 10: echoes every word until 0xFFFF ----

void Command10()
{
    if (DSP3.DR == 0xFFFF) Kq7DSP3Reset();
}

// ---- 18: blocks of 8 bytes (4 words in) turned into their bit transpose (4 words out) ----

void Command18Block()
{
    SDSP3& d = DSP3;
    if (d.PlaneCount < 8)
    {
        d.PlaneBytes[d.PlaneCount++] = static_cast<uint8_t>(d.DR);
        d.PlaneBytes[d.PlaneCount++] = static_cast<uint8_t>(d.DR >> 8);
        if (d.PlaneCount == 8)
        {
            // Bit 7 - i of output byte j is bit j of input byte i.
            for (int i = 0; i < 8; i++)
                for (int j = 0; j < 8; j++)
                    d.TransposedBytes[j] =
                        static_cast<uint8_t>(d.TransposedBytes[j] << 1 | ((d.PlaneBytes[i] >> j) & 1));
            d.TransposedIndex = 0;
            d.BlocksLeft--;
        }
    }
    if (d.PlaneCount != 8) return;
    if (d.TransposedIndex == 8)
    {
        if (d.BlocksLeft == 0) Kq7DSP3Reset();
        d.PlaneCount = 0;
        return;
    }
    d.DR = static_cast<uint16_t>(d.TransposedBytes[d.TransposedIndex] |
                                 d.TransposedBytes[d.TransposedIndex + 1] << 8);
    d.TransposedIndex = static_cast<uint16_t>(d.TransposedIndex + 2);
}

void Command18()
{
    DSP3.BlocksLeft = DSP3.DR;
    DSP3.PlaneCount = 0;
    DSP3Step = Command18Block;
}

// ---- 1C: two words in, two zero words out ----

void Command1C()
{
    SDSP3& d = DSP3;
    switch (++d.StepIndex)
    {
    case 3:
        d.DR = 0;
        break;
    case 4:
        d.DR = 0;
        DSP3Step = Kq7DSP3Reset;
        break;
    default:
        break;
    }
}

// ---- 1F: the data ROM, word 0 first ----

void Command1FNext()
{
    SDSP3& d = DSP3;
    d.DR = DSP3DataROM[d.DumpIndex & (kDSP3DataROMWords - 1)];
    if (++d.DumpIndex == kDSP3DataROMWords) DSP3Step = Kq7DSP3Reset;
}

void Command1F()
{
    DSP3.DR = 0x8000;
    DSP3.DumpIndex = 1;
    DSP3Step = Command1FNext;
}

// ---- 38: the unpacker. A code table, then the groups that index it, then the values ----

void Command38Values();

// One value per step: from a group of the code table, or a literal after a value of 0x100 or more.
void Command38Value()
{
    SDSP3& d = DSP3;
    uint16_t value;
    if (d.LiteralPhase != 0)
    {
        if (d.LiteralPhase == 1)
        {
            if (!Kq7DSP3GetBits(1)) return;
            d.LiteralBits = d.BitsValue ? 12 : 8;
            d.LiteralPhase = 2;
        }
        if (!Kq7DSP3GetBits(d.LiteralBits)) return;
        d.LiteralPhase = 0;
        value = d.BitsValue;
    }
    else
    {
        if (d.GroupIndex == 0xFFFF)
        {
            if (!Kq7DSP3GetBits(d.GroupLengthBits)) return;
            d.GroupIndex = d.BitsValue;
        }
        const uint16_t group = d.GroupIndex & 7; // 2 or 3 bits
        if (!Kq7DSP3GetBits(d.GroupBits[group])) return;
        // Group bases run past the table (to about 2,300); there the table reads 0.
        const uint32_t entry = static_cast<uint32_t>(d.GroupBase[group]) + d.BitsValue;
        value = entry < kDSP3CodeTableSize ? d.CodeTable[entry] : 0;
        d.GroupIndex = 0xFFFF;
        if (value >= 0x100)
        {
            // Handed out as a marker, and not counted; a literal follows.
            d.DR = static_cast<uint16_t>(value + 0x7F02);
            d.LiteralPhase = 1;
            d.SR = kReady;
            return;
        }
    }
    if (--d.OutputCount == 0) DSP3Step = Kq7DSP3Reset;
    d.SR = kReady;
    d.DR = value;
}

void Command38Values()
{
    SDSP3& d = DSP3;
    if (d.BitsLeft == 0)
    {
        if (!(d.SR & kWantsInput))
        {
            d.SR = kReady | kWantsInput;
            return;
        }
        d.BitBuffer = static_cast<int16_t>(d.DR);
        d.BitsLeft = 16;
    }
    Command38Value();
}

// The group sizes: 4 or 8 groups, each of 2^(v + 1) consecutive table entries.
void Command38ReadGroups()
{
    SDSP3& d = DSP3;
    if (d.GroupsLeft == 0)
    {
        if (!Kq7DSP3GetBits(1)) return;
        d.GroupLengthBits = d.BitsValue ? 3 : 2;
        d.GroupsLeft = d.BitsValue ? 8 : 4;
    }
    while (d.GroupsLeft > 0)
    {
        if (!Kq7DSP3GetBits(3)) return;
        const uint16_t v = d.BitsValue;
        const uint16_t group = d.StepIndex & 7;
        d.GroupBits[group] = static_cast<uint8_t>(v + 1);
        d.GroupBase[group] = d.CodeValue;
        d.StepIndex++;
        d.CodeValue = static_cast<uint16_t>(d.CodeValue + (1u << (v + 1)));
        d.GroupsLeft--;
    }
    d.GroupIndex = 0xFFFF;
    d.LiteralPhase = 0;
    DSP3Step = Command38Values;
    if (d.BitsLeft > 0) Command38Value();
}

void Command38Groups()
{
    SDSP3& d = DSP3;
    if (d.BitsLeft == 0)
    {
        d.BitBuffer = static_cast<int16_t>(d.DR);
        d.BitsLeft = 16;
    }
    Command38ReadGroups();
}

// The code table: entries of kind 0 (a 9-bit value), 1 (previous + 1), 2 (previous + 2 or 3) and 3
// (previous + 4 to 19). A count of 0 reads 65,536 entries; entries past the table are read, not kept.
void Command38Table()
{
    SDSP3& d = DSP3;
    d.BitBuffer = static_cast<int16_t>(d.DR);
    d.BitsLeft = static_cast<uint16_t>(d.BitsLeft + 16);
    do
    {
        if (d.CodeKind == -1)
        {
            if (!Kq7DSP3GetBits(2)) return;
            d.CodeKind = static_cast<int16_t>(d.BitsValue);
        }
        uint16_t value;
        switch (d.CodeKind)
        {
        case 0:
            if (!Kq7DSP3GetBits(9)) return;
            value = d.BitsValue;
            break;
        case 1:
            value = static_cast<uint16_t>(d.CodeValue + 1);
            break;
        case 2:
            if (!Kq7DSP3GetBits(1)) return;
            value = static_cast<uint16_t>(d.CodeValue + d.BitsValue + 2);
            break;
        default:
            if (!Kq7DSP3GetBits(4)) return;
            value = static_cast<uint16_t>(d.CodeValue + d.BitsValue + 4);
            break;
        }
        d.CodeValue = value;
        d.CodeKind = -1;
        if (d.StepIndex < kDSP3CodeTableSize) d.CodeTable[d.StepIndex] = value;
        d.StepIndex++;
        d.DecodeCount--;
    } while (d.DecodeCount != 0);
    d.StepIndex = 0;
    d.CodeValue = 0;
    d.GroupsLeft = 0;
    DSP3Step = Command38Groups;
    if (d.BitsLeft > 0) Command38ReadGroups();
}

void Command38Outputs()
{
    SDSP3& d = DSP3;
    d.OutputCount = d.DR;
    d.BitsLeft = 0;
    d.BitsWanted = 0;
    d.CodeValue = 0;
    d.StepIndex = 0;
    d.CodeKind = -1;
    d.SR = kReady | kWantsInput;
    DSP3Step = Command38Table;
}

void Command38()
{
    DSP3.DecodeCount = DSP3.DR;
    DSP3Step = Command38Outputs;
}

} // namespace

bool Kq7DSP3GetBits(uint16_t n)
{
    SDSP3& d = DSP3;
    if (d.BitsWanted == 0)
    {
        d.BitsWanted = n;
        d.BitsValue = 0;
    }
    while (d.BitsLeft > 0)
    {
        const uint16_t bit = (static_cast<uint16_t>(d.BitBuffer) >> 15) & 1;
        d.BitsValue = static_cast<uint16_t>(d.BitsValue << 1 | bit);
        d.BitBuffer = static_cast<int16_t>(static_cast<uint16_t>(d.BitBuffer) << 1);
        d.BitsLeft--;
        if (--d.BitsWanted == 0) return true;
    }
    d.SR = kReady | kWantsInput;
    return false;
}

void Kq7DSP3Decode()
{
    SDSP3& d = DSP3;
    DSP3StepFunction first;
    switch (d.DR)
    {
    case 0x02:
        first = Command02;
        break;
    case 0x03:
        first = Kq7DSP3CellIndexCommand;
        break;
    case 0x06:
        first = Kq7DSP3BoardSize;
        break;
    case 0x07:
        // Stays in 8-bit mode: the direction comes as one byte.
        DSP3Step = Kq7DSP3StepCursor;
        return;
    case 0x0C:
    case 0x0F:
        first = Command0C;
        break;
    case 0x10:
        first = Command10;
        break;
    case 0x18:
        first = Command18;
        break;
    case 0x1C:
        first = Command1C;
        break;
    case 0x1E:
        first = Kq7DSP3Costs;
        break;
    case 0x1F:
        first = Command1F;
        break;
    case 0x38:
        first = Command38;
        break;
    case 0x3E:
        first = Kq7DSP3SetOrigin;
        break;
    default:
        return;
    }
    d.SR = kReady;
    d.StepIndex = 0;
    DSP3Step = first;
}

void Kq7DSP3Reset()
{
    DSP3.DR = 0x0080;
    DSP3.SR = kReady | kByteMode;
    DSP3Step = Kq7DSP3Decode;
}

void Kq7DSP3Write(uint8_t byte, uint16_t address)
{
    SDSP3& d = DSP3;
    if (address >= DSPLayout.boundary) return;
    if (d.SR & kByteMode)
    {
        d.DR = static_cast<uint16_t>((d.DR & 0xFF00) | byte);
        Trigger();
        return;
    }
    d.SR ^= kSecondByte;
    if (d.SR & kSecondByte)
    {
        d.DR = static_cast<uint16_t>((d.DR & 0xFF00) | byte);
        return;
    }
    d.DR = static_cast<uint16_t>((d.DR & 0x00FF) | byte << 8);
    Trigger();
}

uint8_t Kq7DSP3Read(uint16_t address)
{
    SDSP3& d = DSP3;
    if (address >= DSPLayout.boundary) return static_cast<uint8_t>(d.SR);
    if (d.SR & kByteMode)
    {
        const uint8_t byte = static_cast<uint8_t>(d.DR);
        Trigger();
        return byte;
    }
    d.SR ^= kSecondByte;
    if (d.SR & kSecondByte) return static_cast<uint8_t>(d.DR);
    const uint8_t byte = static_cast<uint8_t>(d.DR >> 8);
    Trigger();
    return byte;
}
