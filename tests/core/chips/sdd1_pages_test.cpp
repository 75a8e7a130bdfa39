// The S-DD1 on a machine: the bank pages of $C0-$FF through registers $4804-$4807, the reset, snapshots, and
// a DMA that the chip decompresses.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/chips/sdd1.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "tests/core/chips/rtc_fixture.h"
#include "tests/core/chips/sdd1_encoder.h"

namespace sdd1_test
{
namespace
{

// Every image byte tells where it lies: its page in the high nibble, mixed with its offset.
uint8_t ImageByte(uint32_t offset)
{
    return static_cast<uint8_t>((offset >> 20) << 4 ^ (offset >> 16 & 0x0F) ^ (offset & 0xFF));
}

class SDD1Machine : public rtc_test::SnapshotMachine
{
  protected:
    void SetUp() override
    {
        SnapshotMachine::SetUp();
        for (uint32_t i = 0; i < CMemory::MAX_ROM_SIZE; i++)
            Memory.ROMImage[i] = ImageByte(i);
        Settings.HasSDD1 = 1;
        Kq7ResetMachine();
        InstallTestTable();
    }

    // The image offset a bank reads, checked at a few offsets.
    static void ExpectBankReads(uint32_t bank, uint32_t imageOffset)
    {
        for (uint32_t offset : {0x0000u, 0x1234u, 0x8000u, 0xFFFFu})
            EXPECT_EQ(Kq7BusReadByte(bank << 16 | offset), ImageByte(imageOffset + offset))
                << std::hex << "bank " << bank << " offset " << offset;
    }
};

TEST_F(SDD1Machine, ResetMapsTheFirstFourPagesInOrder)
{
    for (uint32_t group = 0; group < 4; group++)
        Kq7SDD1MapBanks(group, 7 - group);
    for (uint16_t r = 0x4800; r <= 0x4807; r++)
        Kq7BusWriteByte(0x5F, r);
    Kq7ResetMachine();

    ExpectBankReads(0xC0, 0x000000);
    ExpectBankReads(0xCF, 0x0F0000);
    ExpectBankReads(0xD0, 0x100000);
    ExpectBankReads(0xE7, 0x270000);
    ExpectBankReads(0xF0, 0x300000);
    ExpectBankReads(0xFF, 0x3F0000);
    const uint8_t registers[8] = {0, 0, 0, 0, 0, 1, 2, 3};
    for (uint16_t r = 0; r < 8; r++)
        EXPECT_EQ(Kq7BusReadByte(0x4800u + r), registers[r]) << std::hex << 0x4800 + r;
}

TEST_F(SDD1Machine, PageRegistersMapTheirGroupOfBanks)
{
    const uintptr_t writeMapBefore = Memory.WriteMap[0xD0 << 4];
    Kq7BusWriteByte(0x0A, 0x004805);
    EXPECT_EQ(Kq7BusReadByte(0x004805), 0x0A) << "the whole byte reads back";
    ExpectBankReads(0xD0, 0x200000);
    ExpectBankReads(0xDF, 0x2F0000);
    ExpectBankReads(0xC0, 0x000000);
    ExpectBankReads(0xE0, 0x200000);
    EXPECT_EQ(Memory.WriteMap[0xD0 << 4], writeMapBefore) << "only the read map changes";

    // Page 7 reaches the last byte of the 8 MiB image buffer.
    Kq7BusWriteByte(0xFF, 0x804807);
    ExpectBankReads(0xF0, 0x700000);
    EXPECT_EQ(Kq7BusReadByte(0xFFFFFF), ImageByte(CMemory::MAX_ROM_SIZE - 1));
    EXPECT_EQ(Kq7BusReadByte(0x804807), 0xFF);

    // The registers that are only stored.
    Kq7BusWriteByte(0x07, 0x004802);
    ExpectBankReads(0xE0, 0x200000);
    EXPECT_EQ(Kq7BusReadByte(0x004802), 0x07);
}

TEST_F(SDD1Machine, SnapshotBringsThePagesBackFromTheRegisters)
{
    Kq7BusWriteByte(0x0F, 0x004807);
    Kq7BusWriteByte(0x05, 0x004804);
    const std::string saved = Save();
    EXPECT_EQ(saved.find("SDD:"), std::string::npos) << "the chip has no block of its own";

    Kq7BusWriteByte(0x01, 0x004807);
    Kq7BusWriteByte(0x00, 0x004804);
    ASSERT_EQ(Load(saved), SnapshotLoaded);
    ExpectBankReads(0xF0, 0x700000);
    ExpectBankReads(0xC3, 0x530000);
    ExpectBankReads(0xD0, 0x100000);
    EXPECT_EQ(Kq7BusReadByte(0x004807), 0x0F);
}

// Register $4801 arms the chip: a DMA from a fixed address of a mapped bank moves the decompressed bytes, and
// the DMA disarms it.
TEST_F(SDD1Machine, ArmedDMADecompressesFromThePagedBank)
{
    std::vector<uint8_t> tiles(512);
    for (size_t i = 0; i < tiles.size(); i++)
        tiles[i] = static_cast<uint8_t>(i % 32 < 16 ? (i * 37) >> 3 : 0);
    Encoder encoder(1, 2);
    encoder.Bytes(tiles, 0);
    const std::vector<uint8_t> stream = encoder.Stream();
    // The stream at $D4:8000 with D0-DF on page 6.
    std::memcpy(Memory.ROMImage + 0x640000 + 0x8000, stream.data(), stream.size());
    Kq7BusWriteByte(0x06, 0x004805);

    const auto runDMA = [] {
        Kq7BusWriteByte(0x00, 0x002181); // work RAM address $7E:2000
        Kq7BusWriteByte(0x20, 0x002182);
        Kq7BusWriteByte(0x00, 0x002183);
        Kq7BusWriteByte(0x08, 0x004300); // A to B, A address fixed, one register
        Kq7BusWriteByte(0x80, 0x004301); // $2180
        Kq7BusWriteByte(0x00, 0x004302);
        Kq7BusWriteByte(0x80, 0x004303);
        Kq7BusWriteByte(0xD4, 0x004304);
        Kq7BusWriteByte(0x00, 0x004305); // 512 bytes
        Kq7BusWriteByte(0x02, 0x004306);
        Kq7BusWriteByte(0x01, 0x00420B);
    };
    Kq7BusWriteByte(0x01, 0x004801);
    runDMA();
    EXPECT_EQ(std::vector<uint8_t>(Memory.WorkRAM + 0x2000, Memory.WorkRAM + 0x2200), tiles);
    EXPECT_EQ(Kq7BusReadByte(0x004801), 0) << "disarmed";

    runDMA(); // not armed: the fixed source byte, 512 times
    EXPECT_EQ(std::vector<uint8_t>(Memory.WorkRAM + 0x2000, Memory.WorkRAM + 0x2200),
              std::vector<uint8_t>(512, stream[0]));
}

} // namespace
} // namespace sdd1_test
