/*
 * Builds the SA-1 machine for each test and clears the global state afterwards. SetUp fills in
 * sizes, mask and boot code before it maps the cartridge and resets. A test then calls Code, which
 * stores bytes through Poke, sets the program counter and releases the SA-1, and Mode, which needs
 * the other P bits already in place.
 */
#include "tests/core/chips/sa1_fixture.h"

#include <cstring>

#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/video/video.h"
#include "tests/support/capture.h"

namespace sa1_test
{

void SA1Machine::SetUp()
{
    Settings = SSettings{};
    ASSERT_EQ(Memory.Allocate(), 1);
    Timings = STimings{1364, 1364, 262, 262, 1096, 4, 20, 1106, 0xFFFF, 10, 538, 192, 0, 18, 24, 0, 0, 0};
    VideoState.InterlaceOn = 0;
    Settings.HasSA1 = 1;
    Memory.ComputedSize = CMemory::MAX_ROM_SIZE;
    Memory.SRAMMask = CMemory::kMaxSRAMMask;
    // The main CPU starts on a loop at $00:8000.
    Memory.ROMImage[0x7FFC] = 0x00;
    Memory.ROMImage[0x7FFD] = 0x80;
    Memory.ROMImage[0x0000] = 0x80; // BRA -2
    Memory.ROMImage[0x0001] = 0xFE;
    {
        CaptureOutput quiet;
        Memory.Map_SA1LoROMMap();
    }
    Kq7ResetMachine();
}

void SA1Machine::TearDown()
{
    Memory.Release();
    std::memset(Memory.ReadMap, 0, sizeof Memory.ReadMap);
    std::memset(Memory.WriteMap, 0, sizeof Memory.WriteMap);
    std::memset(SA1.ReadMap, 0, sizeof SA1.ReadMap);
    std::memset(SA1.WriteMap, 0, sizeof SA1.WriteMap);
    Memory.SRAMMask = 0;
    Memory.ComputedSize = 0;
    Settings = SSettings{};
}

void SA1Machine::Poke(uint32_t address, std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
    {
        address &= 0xFFFFFF;
        const uintptr_t entry = SA1.ReadMap[address >> kBlockShift];
        // The direct store also reaches ROM, and the address is masked because the entry is biased
        // by its offset in the bank.
        if (Kq7IsHostEntry(entry))
            *reinterpret_cast<uint8_t*>(entry + (address & 0xFFFF)) = b;
        else
            Kq7SA1BusWriteByte(b, address);
        address++;
    }
}

void SA1Machine::Code(uint32_t address, std::initializer_list<uint8_t> bytes)
{
    Poke(address, bytes);
    Kq7SA1SetProgramCounter(address);
    Run();
}

void SA1Machine::Mode(bool e, bool m8, bool x8)
{
    SRegisters& r = SA1Registers;
    r.P.W = static_cast<uint16_t>((r.P.W & 0x00CF) | (e ? 0x0130 : 0) | (m8 ? 0x20 : 0) | (x8 ? 0x10 : 0));
    if (e)
        r.S.B.h = 0x01;
    // Tests the finished P rather than x8: emulation mode forces X on through 0x0130, so the index
    // high bytes are cleared even when x8 is false.
    if (r.P.B.l & 0x10)
        r.X.B.h = r.Y.B.h = 0;
    Kq7SA1SelectOpTable();
}

} // namespace sa1_test
