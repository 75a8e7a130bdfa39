// Cx4 speed: RAM bytes through the chip front as the bus passes them, and the heaviest graphics operations
// (a full-size scale-and-rotate, a wireframe of long lines, a full sprite table).
#include <cstdint>
#include <cstring>

#include <benchmark/benchmark.h>

#include "bench/bench_machine.h"
#include "core/chips/cx4.h"

namespace
{

// Low byte first: PutWord(0x7F80, 0x0033) puts 0x33 at 0x7F80 and 0x00 at 0x7F81.
void PutWord(uint16_t address, uint16_t value)
{
    Kq7C4Write(static_cast<uint8_t>(value), address);
    Kq7C4Write(static_cast<uint8_t>(value >> 8), address + 1);
}

// The write to 0x7F4F starts the operation, so it comes last, after the selection at 0x7F4D and
// all parameters.
void Operation(uint8_t op)
{
    Kq7C4Write(op, 0x7F4D);
    Kq7C4Write(0x00, 0x7F4F);
}

// Every byte of the RAM read and written once.
void BM_Cx4RamBytes(benchmark::State& state)
{
    // Not used by name, but its constructor allocates Memory and its destructor releases it, so it
    // must come before the reset and outlive the loop.
    BenchMachine machine;
    Kq7C4Reset();
    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (uint32_t a = 0x6000; a < 0x7F00; a++)
        {
            const uint8_t b = Kq7C4Read(static_cast<uint16_t>(a));
            sum += b;
            // Adding one makes each pass store a new value; 0xFF wraps to 0.
            Kq7C4Write(static_cast<uint8_t>(b + 1), static_cast<uint16_t>(a));
        }
        benchmark::DoNotOptimize(sum);
    }
    // 0x7F00 - 0x6000 = 0x1F00 addresses, each counted as one read and one write.
    state.SetItemsProcessed(state.iterations() * 0x1F00 * 2);
}
BENCHMARK(BM_Cx4RamBytes);

// A 64 x 64 bitmap at an angle that takes the tables, half size.
void BM_Cx4ScaleRotate(benchmark::State& state)
{
    BenchMachine machine;
    Kq7C4Reset();
    for (auto _ : state)
    {
        // 0x800 bytes hold 64 x 64 pixels at four bits each. The refill is inside the loop, so its
        // time is counted too.
        for (uint32_t i = 0; i < 0x800; i++)
            Memory.C4RAM[0x600 + i] = static_cast<uint8_t>(i * 7);
        PutWord(0x7F80, 0x0033);
        PutWord(0x7F83, 32);
        PutWord(0x7F86, 32);
        Kq7C4Write(64, 0x7F89);
        Kq7C4Write(64, 0x7F8C);
        PutWord(0x7F8F, 0x0800);
        PutWord(0x7F92, 0x0800);
        Operation(0x03);
        benchmark::DoNotOptimize(Memory.C4RAM[0x100]);
    }
    state.SetItemsProcessed(state.iterations() * 64 * 64);
}
BENCHMARK(BM_Cx4ScaleRotate);

// 32 lines across the whole 96 x 96 bitmap, rotated.
void BM_Cx4Wireframe(benchmark::State& state)
{
    BenchMachine machine;
    Kq7C4Reset();
    uint8_t* rom = Memory.ROMImage + 0x10000; // $02:8000
    for (int n = 0; n < 32; n++)
    {
        // Each end is the address of a six-byte vertex in the table at 0x8100: n = 6 joins vertex
        // 6 (0x8124) to vertex 1 (0x8106). Since n % 8 and n & 3 both repeat, the 32 records are
        // eight different lines, four times over.
        const uint16_t first = static_cast<uint16_t>(0x8100 + 6 * (n % 8)), second = static_cast<uint16_t>(0x8100 + 6 * ((n + 3) % 8));
        // These tables are high byte first, the reverse of PutWord.
        const uint8_t line[5] = {uint8_t(first >> 8), uint8_t(first), uint8_t(second >> 8), uint8_t(second), uint8_t(n & 3)};
        std::memcpy(rom + 5 * n, line, 5);
    }
    // The bits of v choose the signs, giving the corners of a cube: v = 5 is (80, -80, 80).
    for (int v = 0; v < 8; v++)
    {
        const int16_t x = static_cast<int16_t>(v & 1 ? 80 : -80), y = static_cast<int16_t>(v & 2 ? 80 : -80),
                      z = static_cast<int16_t>(v & 4 ? 80 : -80);
        const uint8_t vertex[6] = {uint8_t(x >> 8), uint8_t(x), uint8_t(y >> 8), uint8_t(y), uint8_t(z >> 8), uint8_t(z)};
        std::memcpy(rom + 0x100 + 6 * v, vertex, 6);
    }
    // The three bytes 00 80 02 are the address $02:8000 of the line list, low byte first.
    Kq7C4Write(0x00, 0x7F80);
    Kq7C4Write(0x80, 0x7F81);
    Kq7C4Write(0x02, 0x7F82);
    Kq7C4Write(0x10, 0x7F86);
    Kq7C4Write(0x20, 0x7F87);
    Kq7C4Write(0x08, 0x7F88);
    Kq7C4Write(0x60, 0x7F90);
    // The number of line records built above; the two must agree.
    Kq7C4Write(32, 0x6295);
    for (auto _ : state)
    {
        // The parameters are set once before the loop, so each pass repeats only the starting
        // write.
        Kq7C4Write(0x01, 0x7F4F);
        benchmark::DoNotOptimize(Memory.C4RAM[0x7E0]);
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_Cx4Wireframe);

// 16 sprites of 8 parts each: a full 128-entry table.
void BM_Cx4Sprites(benchmark::State& state)
{
    BenchMachine machine;
    Kq7C4Reset();
    uint8_t* list = Memory.ROMImage + 0x10000;
    // The list begins with its part count, so the four-byte parts start at offset 1; q = 5 gives
    // 0x20, 16, 16, 5.
    list[0] = 8;
    for (int q = 0; q < 8; q++)
    {
        const uint8_t part[4] = {uint8_t(q & 1 ? 0x20 : 0), uint8_t(16 * (q % 4)), uint8_t(16 * (q / 4)), uint8_t(q)};
        std::memcpy(list + 1 + 4 * q, part, 4);
    }
    for (auto _ : state)
    {
        for (uint32_t k = 0; k < 16; k++)
        {
            // Entries are 16 bytes apart: the last, k = 15, is at 0x6310 with the words 240 and
            // 180.
            const uint16_t at = static_cast<uint16_t>(0x6220 + 16 * k);
            PutWord(at, static_cast<uint16_t>(16 * k));
            PutWord(at + 2, static_cast<uint16_t>(12 * k));
            Kq7C4Write(0x30, at + 4);
            Kq7C4Write(static_cast<uint8_t>(k), at + 5);
            Kq7C4Write(0x00, at + 6);
            // 00 80 02 again points to $02:8000, so all 16 sprites share the one list, and 16 x 8
            // parts make the 128 items counted below.
            Kq7C4Write(0x00, at + 7);
            Kq7C4Write(0x80, at + 8);
            Kq7C4Write(0x02, at + 9);
        }
        Kq7C4Write(16, 0x6620);
        Kq7C4Write(0, 0x6626);
        Operation(0x00);
        benchmark::DoNotOptimize(Memory.C4RAM[0x1FC]);
    }
    state.SetItemsProcessed(state.iterations() * 128);
}
BENCHMARK(BM_Cx4Sprites);

} // namespace

BENCHMARK_MAIN();
