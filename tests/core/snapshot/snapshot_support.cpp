/*
 * Takes snapshots apart, edits them and loads them back for the tests. Edits work on uncompressed
 * bytes: the parser turns them into a list of blocks with positions, and the editing helpers use
 * those positions to build a new string, leaving their input as it was. The fixture compresses
 * such a string, writes it to the temporary home and hands the file to the loader. Comparing
 * fingerprints taken before and after a load shows whether it changed the machine.
 */
#include "tests/core/snapshot/snapshot_support.h"

#include <cstring>

#include <gtest/gtest.h>

#include "core/apu/glue.h"
#include "core/cpu.h"
#include "core/dma.h"
#include "core/ppu.h"
#include "core/snapshot.h"
#include "core/video/video.h"
#include "tests/support/capture.h"
#include "tests/support/snapshot_bytes.h"

namespace snapshot_test
{

// Walks from header to header, starting after the 14 bytes that precede the first block. Broken
// framing records a test failure and returns the blocks found so far.
std::vector<Block> ParseBlocks(const std::string& bytes)
{
    std::vector<Block> blocks;
    size_t at = 14;
    while (at < bytes.size())
    {
        Block b;
        b.header = at;
        if (at + 11 > bytes.size() || bytes[at + 3] != ':' || bytes[at + 10] != ':')
        {
            ADD_FAILURE() << "broken block header at " << at;
            return blocks;
        }
        b.name = bytes.substr(at, 3);
        // A dash marks the long form, with the length big-endian in bytes 6 to 9: 00 0F 42 40 is
        // 1,000,000. Otherwise six decimal digits follow the name.
        if (bytes[at + 4] == '-')
            for (int i = 6; i < 10; i++)
                b.length = b.length << 8 | static_cast<uint8_t>(bytes[at + i]);
        else
            b.length = std::stoul(bytes.substr(at + 4, 6));
        b.payload = at + 11;
        at = b.payload + b.length;
        if (at > bytes.size())
        {
            ADD_FAILURE() << b.name << " runs past the end";
            return blocks;
        }
        blocks.push_back(b);
    }
    return blocks;
}

// The result points into the given vector, so it must not outlive it. The first block of that name
// wins; null means there is none.
const Block* FindBlock(const std::vector<Block>& blocks, const std::string& name)
{
    for (const Block& b : blocks)
        if (b.name == name) return &b;
    return nullptr;
}

// Gives the short form, such as "MID:000020:". The length must not exceed 999,999, or the header
// grows past 11 bytes.
std::string BlockHeader(const std::string& name, size_t length)
{
    char header[16];
    std::snprintf(header, sizeof header, "%s:%06zu:", name.c_str(), length);
    return header;
}

std::string WithoutBlock(const std::string& bytes, const std::string& name)
{
    const std::vector<Block> blocks = ParseBlocks(bytes);
    const Block* b = FindBlock(blocks, name);
    if (!b)
    {
        ADD_FAILURE() << "no block " << name;
        return bytes;
    }
    return bytes.substr(0, b->header) + bytes.substr(b->payload + b->length);
}

// Writes a new header from the payload's size, so the replacement may be longer or shorter than
// the old one.
std::string WithPayload(const std::string& bytes, const std::string& name, const std::string& payload)
{
    const std::vector<Block> blocks = ParseBlocks(bytes);
    const Block* b = FindBlock(blocks, name);
    if (!b)
    {
        ADD_FAILURE() << "no block " << name;
        return bytes;
    }
    return bytes.substr(0, b->header) + BlockHeader(name, payload.size()) + payload +
           bytes.substr(b->payload + b->length);
}

namespace
{
// Copies the object's raw bytes, padding and pointer values included, so results are comparable
// just within one run.
template <class T> void Append(std::vector<uint8_t>& out, const T& value)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

void AppendArea(std::vector<uint8_t>& out, const uint8_t* area, size_t size)
{
    out.insert(out.end(), area, area + size);
}
} // namespace

std::vector<uint8_t> MachineFingerprint()
{
    std::vector<uint8_t> out;
    Append(out, CPU);
    Append(out, Registers);
    Append(out, Timings);
    Append(out, CPUInternals);
    Append(out, OpenBus);
    Append(out, PPU);
    Append(out, dma);
    Append(out, VideoState);
    Append(out, Settings);
    AppendArea(out, Memory.WorkRAM, CMemory::kWorkRAMSize);
    AppendArea(out, Memory.VideoRAM, CMemory::kVideoRAMSize);
    AppendArea(out, Memory.BatteryRAM, CMemory::kBatteryRAMSize);
    AppendArea(out, Memory.RegisterShadow, CMemory::kRegisterShadowSize);
    return out;
}

void SnapshotMachine::SetUp()
{
    ASSERT_EQ(Kq7CreateAPU(), 1);
    Kq7OpenSoundOutput(2132, 0);
    Machine::SetUp();
    Kq7ResetOopsTimer();
}

// Undoes SetUp in reverse: the machine goes before the sound unit, which was created first.
void SnapshotMachine::TearDown()
{
    Kq7SetOopsClock(nullptr);
    Kq7ResetOopsTimer();
    Machine::TearDown();
    Kq7DestroyAPU();
}

std::string SnapshotMachine::Save() { return snapshot_bytes::Save(FilePath("save.frz")); }

int SnapshotMachine::Load(const std::string& bytes)
{
    return LoadCompressed(Gzip(bytes));
}

// Writes the bytes as given, so damaged gzip data reaches the loader unchanged.
int SnapshotMachine::LoadCompressed(const std::string& compressed)
{
    return snapshot_bytes::LoadFile(home.WriteFile("load.frz", compressed), &output);
}

} // namespace snapshot_test
