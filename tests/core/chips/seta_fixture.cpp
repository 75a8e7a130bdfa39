/*
 * Builds a cartridge image in memory, writes it to a temporary file and loads it into the global
 * machine state, which the bus and snapshot helpers then use. Load comes before any bus or
 * snapshot call, and TearDown clears the globals so that nothing carries over to the next test.
 * The free functions work on snapshot bytes alone, walking the chain of blocks to read or swap one
 * payload.
 */
#include "tests/core/chips/seta_fixture.h"

#include <cstdio>
#include <cstring>
#include <fstream>


#include "core/apu/glue.h"
#include "core/bus.h"
#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "port/port.h"
#include "tests/support/capture.h"
#include "tests/support/snapshot_bytes.h"

namespace seta_test
{

void ChipCartridge::TearDown()
{
    Memory.Release();
    std::memset(Memory.ReadMap, 0, sizeof Memory.ReadMap);
    std::memset(Memory.WriteMap, 0, sizeof Memory.WriteMap);
    Memory.SRAMMask = 0;
    Settings = SSettings{};
    if (apu)
        Kq7DestroyAPU();
}

void ChipCartridge::Load(uint8_t chipset, uint8_t romSizeCode)
{
    ASSERT_EQ(Kq7CreateAPU(), 1);
    // Set only once creation succeeded: a failed assertion returns from here, and TearDown then
    // has no APU to destroy.
    apu = true;
    std::vector<uint8_t> image(kImageSize, 0);
    uint8_t* h = image.data() + 0x7FB0;
    std::memcpy(h + 0x10, "CHIP FIXTURE         ", 21);
    h[0x25] = 0x30;
    h[0x26] = chipset;
    h[0x27] = romSizeCode;
    h[0x28] = 0x00;
    h[0x29] = 0x01;
    h[0x2A] = 0x33;
    h[0x4C] = 0x00; // reset vector $8000
    h[0x4D] = 0x80;
    // Placeholders for the complement and the sum. They add up to 0x1FE, as any 16-bit value and
    // its complement do byte by byte, so the sum taken now still holds once the real values
    // replace them.
    h[0x2C] = h[0x2D] = 0xFF;
    h[0x2E] = h[0x2F] = 0x00;
    uint16_t sum = 0;
    for (uint8_t b : image)
        sum = static_cast<uint16_t>(sum + b);
    h[0x2C] = static_cast<uint8_t>(~sum);
    h[0x2D] = static_cast<uint8_t>(~sum >> 8);
    h[0x2E] = static_cast<uint8_t>(sum);
    h[0x2F] = static_cast<uint8_t>(sum >> 8);

    const std::string path = home.Path() + "/chip.sfc";
    {
        // The inner scope closes the stream, so the whole image is flushed before the cartridge is
        // loaded from the path.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    HJPrepareSettings(kAutomaticFrameSkip);
    ASSERT_EQ(Memory.Allocate(), 1);
    CaptureOutput capture;
    ASSERT_EQ(Memory.LoadCartridge(path), 1);
}

uint8_t ChipCartridge::Read(uint32_t address) { return Kq7BusReadByte(address); }

void ChipCartridge::Write(uint32_t address, uint8_t byte) { Kq7BusWriteByte(byte, address); }

std::string ChipCartridge::Save() { return snapshot_bytes::Save(home.Path() + "/state.frz"); }

int ChipCartridge::Load(const std::string& bytes)
{
    return snapshot_bytes::Load(home.Path() + "/state.frz", bytes);
}

namespace
{

// The block's header offset, or npos. Headers are "NAM:123456:" or "NAM:--LLLL:" (length in 4 bytes).
size_t FindBlock(const std::string& s, const std::string& name, size_t& length)
{
    size_t at = kSnapshotHeaderBytes;
    while (at + kSnapshotBlockHeaderBytes <= s.size())
    {
        if (s[at + 4] == '-')
        {
            // The binary length is big-endian: bytes 00 01 00 02 give 65538.
            length = 0;
            for (int i = 0; i < 4; i++)
                length = length << 8 | static_cast<uint8_t>(s[at + 6 + i]);
        }
        else
            length = std::stoul(s.substr(at + 4, 6));
        if (s.compare(at, 3, name) == 0)
            return at;
        at += kSnapshotBlockHeaderBytes + length;
    }
    return std::string::npos;
}

} // namespace

std::string BlockPayload(const std::string& snapshot, const std::string& name)
{
    size_t length = 0;
    const size_t at = FindBlock(snapshot, name, length);
    // A missing block and a block with no payload both give an empty string.
    if (at == std::string::npos)
        return {};
    return snapshot.substr(at + kSnapshotBlockHeaderBytes, length);
}

std::string ReplacePayload(const std::string& snapshot, const std::string& name, const std::string& payload)
{
    size_t length = 0;
    const size_t at = FindBlock(snapshot, name, length);
    EXPECT_NE(at, std::string::npos) << name;
    // The header is kept as it stands, so its length field stays true only for a payload of the
    // same size.
    EXPECT_EQ(length, payload.size()) << name;
    std::string out = snapshot;
    out.replace(at + kSnapshotBlockHeaderBytes, length, payload);
    return out;
}

} // namespace seta_test
