// Speed of general-purpose DMA by target (VRAM, the work-RAM port, a register through the register file, the
// OAM and CGRAM ports) and of HDMA lines with all eight channels running.
#include <cstring>
#include <initializer_list>

#include <benchmark/benchmark.h>

#include "bench/bench_machine.h"

#include "core/bus.h"
#include "core/cpu.h"
#include "core/dma.h"
#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"

namespace
{

struct Machine : BenchMachine
{
    Machine()
    {
        for (uint32_t block = 0; block < kBlockCount; block++)
        {
            const uint32_t address = block << kBlockShift;
            const uint32_t bank = address >> 16;
            const uint32_t offset = address & 0xFFFF;
            uintptr_t entry = NoBlock;
            if (bank >= 0xC0)
                entry = Kq7HostEntry(Memory.ROMImage + (bank - 0xC0) * 0x10000 + offset, address);
            else if (bank == 0x7E || bank == 0x7F)
                entry = Kq7HostEntry(Memory.WorkRAM + (bank - 0x7E) * 0x10000 + offset, address);
            else if (offset < 0x2000)
                entry = Kq7HostEntry(Memory.WorkRAM + offset, address);
            else if (offset < 0x4000)
                entry = PPUArea;
            else if (offset < 0x6000)
                entry = CPUArea;
            Memory.ReadMap[block] = Memory.WriteMap[block] = entry;
        }
        for (uint32_t i = 0; i < 0x10000; i++)
            Memory.ROMImage[i] = static_cast<uint8_t>(i * 13);
        Memory.ROMImage[0xFFFC] = 0x00;
        Memory.ROMImage[0xFFFD] = 0x80;
        Kq7ResetMachine();
    }
};

void RunBank(benchmark::State& state, uint8_t mode, uint8_t b)
{
    Machine machine;
    PPU.VMA.Increment = 1;
    PPU.VMA.High = 1;
    for (auto _ : state)
    {
        SDMAChannel& c = dma[0];
        c = SDMAChannel{};
        c.TransferMode = mode;
        c.BAddress = b;
        c.ABank = 0xC0;
        c.DMACount_Or_HDMAIndirectAddress = 0; // 64 KiB
        Kq7RunDMAChannel(0);
    }
    state.SetBytesProcessed(state.iterations() * 0x10000);
}

void BM_DMAToVRAM(benchmark::State& state) { RunBank(state, 1, 0x18); }
BENCHMARK(BM_DMAToVRAM);

void BM_DMAToWorkRAMPort(benchmark::State& state) { RunBank(state, 0, 0x80); }
BENCHMARK(BM_DMAToWorkRAMPort);

void BM_DMAToRegister(benchmark::State& state) { RunBank(state, 0, 0xF0); }
BENCHMARK(BM_DMAToRegister);

// An upload of bytes to port $21xx from two ROM tables in turn, so that every byte changes, after the
// port's address is set by the writes of addressRegisters.
void RunUpload(benchmark::State& state, std::initializer_list<uint16_t> addressRegisters, uint8_t port,
               uint16_t bytes)
{
    Machine machine;
    uint16_t from = 0;
    for (auto _ : state)
    {
        for (uint16_t r : addressRegisters)
            Kq7WritePPUArea(0x00, r);
        SDMAChannel& c = dma[0];
        c = SDMAChannel{};
        c.BAddress = port;
        c.ABank = 0xC0;
        c.AAddress = from;
        c.DMACount_Or_HDMAIndirectAddress = bytes;
        Kq7RunDMAChannel(0);
        from ^= 0x400;
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The sprite table upload of a frame, 544 bytes to $2104.
void BM_DMAToOAM(benchmark::State& state) { RunUpload(state, {0x2102, 0x2103}, 0x04, kOAMBytes); }
BENCHMARK(BM_DMAToOAM);

// A whole palette, 512 bytes to $2122.
void BM_DMAToCGRAM(benchmark::State& state) { RunUpload(state, {0x2121}, 0x22, 512); }
BENCHMARK(BM_DMAToCGRAM);

void BM_HDMAEightChannels(benchmark::State& state)
{
    Machine machine;
    // Every channel: mode 4 (four bytes a line) from its own table of 224 lines in work RAM.
    for (uint32_t n = 0; n < 8; n++)
    {
        uint8_t* table = Memory.WorkRAM + 0x10000 + n * 0x1000;
        table[0] = 0xFF;                 // 127 lines, a unit on each
        table[1 + 127 * 4] = 0xE1;       // 97 more
        table[2 + 224 * 4] = 0x00;
        SDMAChannel& c = dma[n];
        c = SDMAChannel{};
        c.TransferMode = 4;
        c.BAddress = static_cast<uint8_t>(0xC0 + 4 * n);
        c.ABank = 0x7F;
        c.AAddress = static_cast<uint16_t>(n * 0x1000);
    }
    Memory.RegisterShadow[0x420C] = 0xFF;
    for (auto _ : state)
    {
        Kq7StartHDMAFrame();
        for (int line = 0; line < 224; line++)
            PPU.HDMA = Kq7RunHDMALine(PPU.HDMA);
        CPU.Cycles = 0;
    }
    state.SetItemsProcessed(state.iterations() * 224);
    state.SetLabel("lines");
}
BENCHMARK(BM_HDMAEightChannels);

} // namespace

BENCHMARK_MAIN();
