// Files the reader refuses: values the machine would misuse, movie blocks of bad lengths, files that are
// not gzip, empty or cut short. A refusal leaves the machine exactly as it was.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cpu.h"
#include "core/snapshot.h"
#include "core/settings.h"
#include "tests/core/snapshot/snapshot_support.h"
#include "tests/support/capture.h"

namespace snapshot_test
{
namespace
{

// Keeps a saved snapshot next to a fingerprint of a machine that was changed after the save. If a
// refused load had already applied one of the changed values from the file, the fingerprint would
// differ.
class Refusals : public SnapshotMachine
{
  protected:
    std::string bytes;
    std::vector<uint8_t> before;

    void SetUp() override
    {
        SnapshotMachine::SetUp();
        // Set before the save so that the file gets its SHO block, which the last two rows of
        // kChanges edit.
        Settings.SnapshotScreenshots = 1;
        bytes = Save();
        // The machine the refusals must leave alone differs from the file.
        Registers.A.W = 0x4321;
        PPU.BGMode = 1;
        Memory.WorkRAM[5] = 0x99;
        // Has to follow the changes above; taken earlier, it would differ from the machine even
        // when a load touches nothing.
        before = MachineFingerprint();
    }

    // Loads the file through compression and compares the machine with the fingerprint from SetUp.
    // One fingerprint serves many calls, as long as no load between them succeeds.
    void ExpectRefused(const std::string& file, int code = SnapshotWrongFormat)
    {
        const int result = Load(file);
        EXPECT_EQ(result, code);
        EXPECT_EQ(MachineFingerprint(), before);
    }
};

// One overwrite at an offset counted from the start of a block's payload. It replaces as many
// bytes as it brings, so block headers stay true and just the value is wrong.
struct Change
{
    const char* block;
    size_t offset;
    std::string bytes;
    const char* what;
};

// Takes numbers so that zeros survive: Bytes({0, 32}) is two bytes long, where a string made from
// a plain C literal would stop at the zero.
std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s += static_cast<char>(v);
    return s;
}

// Numbers are big-endian: {0, 0, 1, 6} is 262, and {0x02, 0x01} is 513, one above the widest
// screenshot. Offsets into repeated records are start + index * size + field: BG entries take 11
// bytes from 14 on, so BG[2].NameBase is at 14 + 22 + 7 = 43. OBJ entries also take 11 bytes, DMA
// channels 19. Moving a field in a block's layout means correcting these offsets.
const Change kChanges[] = {
    {"CPU", 37, Bytes({0}), "WhichEvent 0"},
    {"CPU", 37, Bytes({7}), "WhichEvent 7"},
    {"CPU", 8, Bytes({0, 0, 1, 6}), "V_Counter at V_Max"},
    {"CPU", 8, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), "V_Counter negative"},
    {"CPU", 0, Bytes({0x80, 0, 0, 0}), "Cycles far below the line"},
    {"CPU", 38, Bytes({0x7F, 0xFF, 0xFF, 0xFF}), "NextEvent never reached"},
    {"CPU", 28, Bytes({0, 0, 0, 7}), "FastROMSpeed 7"},
    {"PPU", 1, Bytes({3}), "VMA.Increment 3"},
    {"PPU", 8, Bytes({0, 32}), "VMA.Shift 32"},
    {"PPU", 14, Bytes({0x80, 0x00}), "BG[0].SCBase outside VRAM"},
    {"PPU", 14 + 11 + 9, Bytes({0, 4}), "BG[1].SCSize 4"},
    {"PPU", 14 + 22 + 7, Bytes({0x80, 0x00}), "BG[2].NameBase outside VRAM"},
    {"PPU", 58, Bytes({8}), "BGMode 8"},
    {"PPU", 575, Bytes({0x01, 0x00}), "OBJ[0].HPos 256"},
    {"PPU", 575 + 127 * 11 + 6, Bytes({0x02, 0x00}), "OBJ[127].Name 512"},
    {"PPU", 575 + 5 * 11 + 8, Bytes({4}), "OBJ[5].Priority 4"},
    {"PPU", 575 + 5 * 11 + 9, Bytes({8}), "OBJ[5].Palette 8"},
    {"PPU", 1986, Bytes({0x12, 0x34}), "OBJNameBase off a 16 KiB boundary"},
    {"PPU", 1988, Bytes({0x80, 0x00}), "OBJNameSelect 0x8000"},
    {"PPU", 1990, Bytes({8}), "OBJSizeSelect 8"},
    {"PPU", 1991, Bytes({0x02, 0x00}), "OAMAddr 0x200"},
    {"PPU", 1993, Bytes({0xFF, 0xFF}), "SavedOAMAddr 0xFFFF"},
    {"PPU", 2546, Bytes({128}), "FirstSprite 128"},
    {"PPU", 2547, Bytes({200}), "LastSprite 200"},
    {"PPU", 2571, Bytes({1}), "Mode7Repeat 1"},
    {"PPU", 2588, Bytes({17}), "Mosaic 17"},
    {"PPU", 2589, Bytes({230}), "MosaicStart below the screen"},
    {"PPU", 2599 + 3 * 6, Bytes({7}), "ClipCounts[3] 7"},
    {"PPU", 2599 + 5 * 6 + 1, Bytes({4}), "ClipWindowOverlapLogic[5] 4"},
    {"PPU", 2637, Bytes({32}), "FixedColourGreen 32"},
    {"PPU", 2639, Bytes({16}), "Brightness 16"},
    {"PPU", 2640, Bytes({0, 230}), "ScreenHeight 230"},
    {"DMA", 5, Bytes({0xFF}), "dma[0].TransferMode 255"},
    {"DMA", 7 * 19 + 5, Bytes({8}), "dma[7].TransferMode 8"},
    {"CTL", 82, Bytes({9}), "multitap slot of joypad 9"},
    {"TIM", 0, Bytes({0, 0, 0, 0}), "H_Max_Master 0"},
    {"TIM", 4, Bytes({0, 0, 0, 0}), "H_Max 0"},
    {"TIM", 4, Bytes({0xFF, 0xFF, 0xFF, 0xFF}), "H_Max negative"},
    {"TIM", 4, Bytes({0, 0, 5, 0x55}), "H_Max above H_Max_Master"},
    {"TIM", 8, Bytes({0, 0, 0, 0}), "V_Max_Master 0"},
    {"TIM", 8, Bytes({0, 0, 0x10, 0}), "V_Max_Master 4096"},
    {"TIM", 12, Bytes({0, 0, 1, 8}), "V_Max two above V_Max_Master"},
    {"TIM", 16, Bytes({0xFF, 0xFF, 0xFF, 0xF0}), "HBlankStart negative"},
    {"TIM", 40, Bytes({0, 1, 0, 0}), "RenderPos beyond any line"},
    {"SHO", 0, Bytes({0x02, 0x01}), "screenshot Width 513"},
    {"SHO", 2, Bytes({0x01, 0xDF}), "screenshot Height 479"},
};

TEST_F(Refusals, ValuesTheMachineWouldMisuse)
{
    const std::vector<Block> blocks = ParseBlocks(bytes);
    for (const Change& c : kChanges)
    {
        SCOPED_TRACE(c.what);
        const Block* b = FindBlock(blocks, c.block);
        ASSERT_NE(b, nullptr);
        // Keeps the edit inside its block; an offset too large would overwrite the header of the
        // block that follows.
        ASSERT_LE(c.offset + c.bytes.size(), b->length);
        std::string file = bytes;
        file.replace(b->payload + c.offset, c.bytes.size(), c.bytes);
        ExpectRefused(file);
    }
    // The unchanged file loads.
    const int result = Load(bytes);
    // Shows that the edits caused the refusals, not the file itself. It comes last because a
    // successful load replaces the state that the fingerprint describes.
    EXPECT_EQ(result, 1);
}

TEST_F(Refusals, ASoundStateTheSoundUnitRefuses)
{
    const std::vector<Block> blocks = ParseBlocks(bytes);
    const Block* snd = FindBlock(blocks, "SND");
    ASSERT_NE(snd, nullptr);
    // The payload keeps its length, so the framing still holds and the refusal must come from the
    // contents.
    ExpectRefused(WithPayload(bytes, "SND", std::string(snd->length, '\xFF')));
}

TEST_F(Refusals, MovieBlocksOfBadLengths)
{
    // The last two are the largest positive 32-bit value and, read as signed, -1. MID holds 20
    // bytes in each round, so just the length stated in MOV varies.
    for (uint32_t length : {0u, 19u, 0x7FFFFFFFu, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(length);
        const std::string mov = BlockHeader("MOV", 4) +
                                std::string{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                                            static_cast<char>(length >> 8), static_cast<char>(length)};
        ExpectRefused(bytes + mov + BlockHeader("MID", 20) + std::string(20, '\0'));
    }
}

TEST_F(Refusals, AMovieBlockIsIgnoredWithoutAMovie)
{
    // 0x18 is 24, the size of the MID block below, so the lengths agree. The explicit count of 4
    // keeps the leading zeros.
    const std::string mov = BlockHeader("MOV", 4) + std::string("\0\0\0\x18", 4);
    const int result = Load(bytes + mov + BlockHeader("MID", 24) + std::string(24, '\x01'));
    EXPECT_EQ(result, 1);
}

TEST_F(Refusals, FilesThatAreNotWholeGzipSnapshots)
{
    const std::string compressed = Gzip(bytes);
    struct Case
    {
        const char* what;
        std::string file;
        bool dataWhole; // only the trailer is cut: the stream alone may not notice
    };
    // A gzip trailer is a 4-byte checksum, then a 4-byte length. Dropping 6 bytes leaves half the
    // checksum, and dropping 1 leaves three bytes of the length. The last two cases are complete
    // gzip streams around short data, so the decompressor has nothing to report and the snapshot
    // reader must notice.
    const Case cases[] = {
        {"empty", "", false},
        {"plain bytes", bytes, false},
        {"plain text", "#!kq7snp:0007\nnot a snapshot", false},
        {"cut in the gzip header", compressed.substr(0, 10), false},
        {"cut in the blocks", compressed.substr(0, compressed.size() / 2), false},
        {"cut in the checksum", compressed.substr(0, compressed.size() - 6), true},
        {"cut in the length", compressed.substr(0, compressed.size() - 1), true},
        {"a wrong checksum",
         compressed.substr(0, compressed.size() - 8) + std::string(4, '\x55') +
             compressed.substr(compressed.size() - 4),
         false},
        {"cut after the magic", Gzip(bytes.substr(0, 9)), false},
        {"cut inside the last block", Gzip(bytes.substr(0, bytes.size() - 100)), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path = home.WriteFile("bad.frz", c.file);
        int result;
        std::string messages;
        {
            // The capture ends with this block, before the checks, so that it does not take in
            // their failure messages.
            CaptureOutput capture;
            result = Kq7LoadSnapshotFile(path);
            messages = capture.Out();
        }
        EXPECT_EQ(result, 0);
        EXPECT_NE(messages.find("File not in Kumrel snapshot format"), std::string::npos) << messages;
        EXPECT_EQ(MachineFingerprint(), before);
        // The stream reader refuses the rest on its own.
        if (!c.dataWhole)
        {
            EXPECT_EQ(LoadCompressed(c.file), SnapshotWrongFormat);
            EXPECT_EQ(MachineFingerprint(), before);
        }
    }
}

} // namespace
} // namespace snapshot_test
