// The 65c816 test cartridge, which runs every instruction in every addressing mode and writes "Success" at
// BG1 word $0032 when all pass, run with every instruction through the slow table.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/cpu65816/main_cpu.h"
#include "core/cart/memmap.h"
#include "core/settings.h"
#include "port/port.h"
#include "tests/support/testdata.h"

namespace
{

// Runs the slow handler and keeps this table current when the handler selects another.
template <unsigned Op> void ThroughSlowTable();

template <size_t... I> constexpr std::array<OpHandler, 256> MakeTable(std::index_sequence<I...>)
{
    return {{&ThroughSlowTable<I>...}};
}

const std::array<OpHandler, 256> kSlowOnly = MakeTable(std::make_index_sequence<256>{});

template <unsigned Op> void ThroughSlowTable()
{
    OpTableSlow[Op]();
    CPUInternals.OpTable = kSlowOnly.data();
}

// The text of the BG1 tilemap, one character per word, from word first on.
std::string TilemapText(size_t first, size_t words)
{
    std::string text;
    for (size_t w = first; w < first + words; w++)
    {
        const char c = static_cast<char>(Memory.VideoRAM[2 * w]);
        text += (c >= 0x20 && c < 0x7F) ? c : ' ';
    }
    return text;
}

TEST(SlowCartridge, TestCartridgeReportsSuccessThroughTheSlowTable)
{
    const std::string rom = TestDataPath("roms/cpu/cputest.sfc");
    HJPrepareSettings(kAutomaticFrameSkip);
    ASSERT_EQ(Memory.Allocate(), 1);
    ASSERT_EQ(Memory.LoadCartridge(rom), 1);
    CPUInternals.OpTable = kSlowOnly.data();
    // It finishes in about 200 frames.
    for (int frame = 0; frame < 600; frame++)
        Kq7RunFrame();
    EXPECT_EQ(TilemapText(0x32, 7), "Success")
        << "last test $" << std::hex << (Memory.WorkRAM[0x10] | Memory.WorkRAM[0x11] << 8) << ": "
        << TilemapText(0x32, 32);
    Kq7SelectOpTable();
    Memory.Release();
    std::memset(Memory.ReadMap, 0, sizeof Memory.ReadMap);
    std::memset(Memory.WriteMap, 0, sizeof Memory.WriteMap);
    Settings = SSettings{};
}

} // namespace
