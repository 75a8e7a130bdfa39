/*
 * Builds made-up cartridges directly in Memory.ROMImage. A test writes a header, may then have its
 * checksum pair computed over the image, and calls SetUpCartridge, which sets the fields a loader
 * would fill and captures what the set-up prints. Memory, Settings and MultiCart are globals, so
 * the fixture resets them around each test.
 */
#include "tests/support/cartridge_fixture.h"

#include <algorithm>
#include <cstring>

#include "core/cart/memmap.h"
#include "core/settings.h"
#include "core/cart/sram.h"
#include "port/port.h"
#include "tests/support/capture.h"

namespace cartridge_test
{

void WriteHeader(uint32_t base, const HeaderSpec& spec)
{
    uint8_t* h = Memory.ROMImage + base;
    h[0x00] = static_cast<uint8_t>(spec.maker[0]);
    h[0x01] = static_cast<uint8_t>(spec.maker[1]);
    // Exactly four bytes are copied, so gameCode must hold at least four characters.
    std::memcpy(h + 0x02, spec.gameCode.data(), 4);
    // Spaces go in first, so a short title is padded and no tail of an earlier one remains.
    std::memset(h + 0x10, ' ', 21);
    std::memcpy(h + 0x10, spec.title.data(), std::min<size_t>(spec.title.size(), 21));
    h[0x25] = spec.mapMode;
    h[0x26] = spec.chipset;
    h[0x27] = spec.sizeCode;
    h[0x28] = spec.sramCode;
    h[0x29] = spec.region;
    h[0x2A] = spec.oldMaker;
    h[0x2C] = static_cast<uint8_t>(spec.complement);
    h[0x2D] = static_cast<uint8_t>(spec.complement >> 8);
    h[0x2E] = static_cast<uint8_t>(spec.checksum);
    h[0x2F] = static_cast<uint8_t>(spec.checksum >> 8);
    h[0x4C] = static_cast<uint8_t>(spec.resetVector);
    h[0x4D] = static_cast<uint8_t>(spec.resetVector >> 8);
}

uint16_t ImageSum(uint32_t size)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < size; i++)
        sum += Memory.ROMImage[i];
    // Keeps the low 16 bits: a sum of 0x12345 becomes 0x2345.
    return static_cast<uint16_t>(sum);
}

void MakeChecksumGood(uint32_t base, uint32_t size)
{
    // The four bytes of a checksum pair always add up to 0x1FE, so the sum does not depend on them.
    uint8_t* h = Memory.ROMImage + base;
    h[0x2C] = h[0x2D] = 0xFF;
    h[0x2E] = h[0x2F] = 0x00;
    const uint16_t sum = ImageSum(size);
    // Complement first, low byte first: a sum of 0x1234 is stored as CB ED 34 12, and these four
    // bytes again add up to 0x1FE.
    h[0x2C] = static_cast<uint8_t>(~sum);
    h[0x2D] = static_cast<uint8_t>(~sum >> 8);
    h[0x2E] = static_cast<uint8_t>(sum);
    h[0x2F] = static_cast<uint8_t>(sum >> 8);
}

void Cartridge::SetUp()
{
    HJPrepareSettings(kAutomaticFrameSkip);
    Settings.TextColour = 0x7FFF;
    // A failed allocation ends SetUp here, and the test body is then skipped.
    ASSERT_EQ(Memory.Allocate(), 1);
    MultiCart = SMultiCart{};
    TitleFixFlags.SRAMFillByte = 0x60;
    TitleFixFlags.HDMAOAMFix = 0;
    Memory.ExtendedLayout = 0;
}

void Cartridge::TearDown()
{
    Memory.Release();
    std::memset(Memory.ReadMap, 0, sizeof Memory.ReadMap);
    std::memset(Memory.WriteMap, 0, sizeof Memory.WriteMap);
    Memory.SRAMMask = 0;
    Memory.AfterLoadHook = nullptr;
    MultiCart = SMultiCart{};
    Settings = SSettings{};
}

std::string Cartridge::SetUpCartridge(uint32_t size, bool hiROM, uint8_t extendedLayout)
{
    Memory.ComputedSize = size;
    Memory.IsHiROM = hiROM ? 1 : 0;
    Memory.IsLoROM = hiROM ? 0 : 1;
    Memory.ExtendedLayout = extendedLayout;
    // Covers the set-up alone; the returned text is built before the destructor restores the
    // streams.
    CaptureOutput capture;
    Memory.SetUpAfterLoad();
    return capture.Out();
}

} // namespace cartridge_test
