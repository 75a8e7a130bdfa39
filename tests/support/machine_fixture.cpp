/*
 * Sets up a small machine for each test: memory, timings, a block map and an instruction table,
 * then a reset. The map and table live in globals, so SetUp rebuilds them and TearDown clears the
 * map. PowerOn can also be called by a test to restart at another address.
 */
#include "tests/support/machine_fixture.h"

#include <cstring>

namespace machine_test
{

OpHandler TestTable[256];
uint8_t TestLengths[256];

void NopHandler() { Kq7AddCycles(OneCycle); }

void Machine::SetUp()
{
    Settings = SSettings{};
    ASSERT_EQ(Memory.Allocate(), 1);
    SetNTSCTimings();
    BuildMap();
    for (int op = 0; op < 256; op++)
    {
        // Refilled for each test, because a handler installed by an earlier one would otherwise
        // stay.
        TestTable[op] = NopHandler;
        TestLengths[op] = 1;
    }
    VideoState.InterlaceOn = 0;
    PowerOn();
}

void Machine::TearDown()
{
    Memory.Release();
    // BuildMap stored addresses inside Memory's buffers, which must not be followed after the
    // release.
    std::memset(Memory.ReadMap, 0, sizeof Memory.ReadMap);
    std::memset(Memory.WriteMap, 0, sizeof Memory.WriteMap);
    Memory.SRAMMask = 0;
    Settings = SSettings{};
}

void Machine::SetNTSCTimings()
{
    Timings = STimings{};
    Timings.H_Max_Master = Timings.H_Max = 1364;
    Timings.V_Max_Master = Timings.V_Max = 262;
    Timings.HBlankStart = 1096;
    Timings.HBlankEnd = 4;
    Timings.HDMAInit = 20;
    Timings.HDMAStart = 1106;
    Timings.NMITriggerPos = 0xFFFF;
    Timings.IRQTriggerCycles = 10;
    Timings.WRAMRefreshPos = 538;
    Timings.RenderPos = 192;
    Timings.DMACPUSync = 18;
    Timings.NMIDMADelay = 24;
    Timings.IRQPendCount = 0;
}

void Machine::BuildMap()
{
    for (uint32_t block = 0; block < kBlockCount; block++)
    {
        // Sixteen blocks make a 64 KiB bank: block 0x018 is bank 0x01, offset 0x8000.
        const uint32_t bank = block >> 4;
        const uint32_t address = block << kBlockShift;
        const uint32_t offset = address & 0xFFFF;
        // Ranges that no branch below assigns stay unmapped, as do writes to ROM.
        uintptr_t read = NoBlock;
        uintptr_t write = NoBlock;
        if (bank <= 0x3F || (bank >= 0x80 && bank <= 0xBF))
        {
            if (offset < 0x2000)
                read = write = Kq7HostEntry(Memory.WorkRAM + offset, address);
            else if (offset < 0x4000)
                read = write = PPUArea;
            else if (offset < 0x6000)
                read = write = CPUArea;
            else if (offset >= 0x8000)
                read = Kq7HostEntry(LoROMByte(address), address);
        }
        else if (bank >= 0x70 && bank <= 0x7D)
        {
            if (offset < 0x8000)
                read = write = LoROMSRAM;
        }
        else if (bank == 0x7E || bank == 0x7F)
            read = write = Kq7HostEntry(Memory.WorkRAM + (bank - 0x7E) * 0x10000 + offset, address);
        else if (bank >= 0xC0)
            read = Kq7HostEntry(Memory.ROMImage + (bank - 0xC0) * 0x10000 + offset, address);
        Memory.ReadMap[block] = read;
        Memory.WriteMap[block] = write;
    }
}

void Machine::PowerOn(uint16_t resetVector)
{
    // The vector goes in before the reset, low byte first; bus address 0x00FFFC is image offset
    // 0x7FFC.
    LoROMByte(0x00FFFC)[0] = static_cast<uint8_t>(resetVector);
    LoROMByte(0x00FFFC)[1] = static_cast<uint8_t>(resetVector >> 8);
    Kq7ResetMachine();
    // Comes after the reset, so the test table is in force whatever the reset selects.
    InstallTestTable();
}

void Machine::InstallTestTable()
{
    CPUInternals.OpTable = TestTable;
    CPUInternals.OpLengths = TestLengths;
}

} // namespace machine_test
