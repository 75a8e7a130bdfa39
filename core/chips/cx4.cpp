// The Cx4's front: the RAM on the bus, the ROM transfer, the command dispatch, the pointer queries and reset.
#include "core/chips/cx4.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr uint16_t kStatus = 0x7F5E;     // reads 0: never busy
constexpr uint16_t kTransfer = 0x7F47;   // any write starts the ROM transfer
constexpr uint16_t kCommand = 0x7F4F;    // a write runs that command
constexpr uint16_t kRegisters = 0x7F40;  // $7F40-$7F5E have no direct pointer
constexpr uint16_t kRegisterCount = 31;
constexpr uint8_t kIndexMode = 0x0E;     // $7F4D value under which small commands store an index

inline uint32_t Own(uint16_t offset) { return offset & (kC4RAMSize - 1); }

inline bool IsRegister(uint32_t offset) { return static_cast<uint16_t>(offset - kRegisters) < kRegisterCount; }

// Copies from the ROM image to the RAM. Only the bytes whose source lies in the image area and whose
// destination lies in the RAM move; the two may overlap (the RAM is carved from the image area).
void TransferFromROM()
{
    using cx4::Byte;
    const uint32_t source = cx4::LoROM(Byte(0x7F40), Byte(0x7F41), Byte(0x7F42));
    const uint32_t destination = Byte(0x7F45) + (Byte(0x7F46) & 0x1Fu) * 0x100u;
    const uint32_t area = cx4::ImageAreaSize();
    if (source >= area)
        return;
    const uint32_t length = std::min({uint32_t{cx4::Word(0x7F43)}, area - source, kC4RAMSize - destination});
    std::memmove(Memory.C4RAM + destination, Memory.ROMImage + source, length);
}

void RunGraphicsOperation()
{
    switch (cx4::Byte(0x7F4D))
    {
    case 0x00: Kq7C4BuildSprites(); break;
    case 0x03: Kq7C4ScaleRotateBitmap(0); break;
    case 0x05: Kq7C4SetUpWireframe(); break;
    case 0x07: Kq7C4ScaleRotateBitmap(64); break;
    case 0x08: Kq7C4DrawWireframe(); break;
    case 0x0B: Kq7C4ScatterBitmap(); break;
    case 0x0C: Kq7C4WaveBitmap(); break;
    default: break;
    }
}

void Dispatch(uint8_t command)
{
    if (cx4::Byte(0x7F4D) == kIndexMode && command < 0x40 && (command & 3) == 0)
    {
        cx4::SetByte(0x7F80, static_cast<uint8_t>(command / 4));
        return;
    }
    switch (command)
    {
    case 0x00:
        RunGraphicsOperation();
        break;
    case 0x01:
        std::memset(Memory.C4RAM + 0x300, 0, 0x900); // the wireframe bitmap, $6300-$6BFF
        Kq7C4DrawWireframe();
        break;
    case 0x89: // identification
        cx4::SetByte(0x7F80, 0x36);
        cx4::SetByte(0x7F81, 0x43);
        cx4::SetByte(0x7F82, 0x05);
        break;
    default:
        Kq7C4MathCommand(command);
        break;
    }
}

} // namespace

uint8_t Kq7C4Read(uint16_t offset)
{
    if (offset == kStatus) [[unlikely]]
        return 0;
    return Memory.C4RAM[Own(offset)];
}

void Kq7C4Write(uint8_t byte, uint16_t offset)
{
    Memory.C4RAM[Own(offset)] = byte;
    if ((offset | 8) == kCommand) [[unlikely]] // $7F47 or $7F4F
    {
        if (offset == kTransfer)
            TransferFromROM();
        else
            Dispatch(byte);
    }
}

uintptr_t Kq7C4GetFetchBase(uint32_t address)
{
    if (IsRegister(address & 0xFFFF))
        return 0;
    return reinterpret_cast<uintptr_t>(Memory.C4RAM) - 0x6000;
}

uint8_t* Kq7C4GetHostPointer(uint16_t offset)
{
    if (IsRegister(offset))
        return nullptr;
    return Memory.C4RAM + Own(offset);
}

void Kq7C4Reset() { std::memset(Memory.C4RAM, 0, kC4RAMSize); }
