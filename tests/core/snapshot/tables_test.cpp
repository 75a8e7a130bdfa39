// Every block of the table: where it stands in the file, its payload sizes, and rows that lie inside
// their records. Blocks added later are checked the same way.
#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/snapshot.h"
#include "core/snapshot_blocks.h"

namespace
{

// The blocks in file order; the table may hold fewer of them, never in another order.
const std::vector<std::string> kFileOrder = {"CPU", "REG", "PPU", "DMA", "VRA", "RAM", "SRA", "FIL", "SND",
                                             "CTL", "TIM", "SFX", "SA1", "SAR", "DP1", "DP2", "DP4", "CX4",
                                             "ST0", "OBC", "OBM", "S71", "SRT", "CLK", "BSX", "SHO"};

// A block's place in kFileOrder may not fall below that of the block before it. The comparison
// lets equal places pass, so the set catches a block that appears twice. Blocks may be missing
// from the table, except the eleven checked at the end.
TEST(SnapshotTables, BlocksStandInFileOrder)
{
    size_t last = 0;
    std::set<std::string> seen;
    for (const SnapshotBlock& b : Kq7SnapshotBlocks())
    {
        if (b.need == SnapshotNeed::NoBlock) continue;
        const std::string name = b.name;
        const auto at = std::find(kFileOrder.begin(), kFileOrder.end(), name);
        ASSERT_NE(at, kFileOrder.end()) << name;
        const size_t index = static_cast<size_t>(at - kFileOrder.begin());
        EXPECT_TRUE(seen.insert(name).second) << name << " twice";
        EXPECT_GE(index, last) << name << " out of order";
        last = index;
    }
    for (const char* required : {"CPU", "REG", "PPU", "DMA", "VRA", "RAM", "SRA", "FIL", "SND", "CTL", "TIM"})
        EXPECT_TRUE(seen.count(required)) << required;
}

struct Documented
{
    const char* name;
    int32_t version7;
    int32_t version6;
};

// Sizes in bytes, written out rather than computed from the tables, so a table change shows as a
// mismatch. Between the versions only CPU, TIM and SA1 differ: TIM, for instance, gained four
// bytes of IRQTriggerCycles and one of APUAllowTimeOverflow, 61 + 5 = 66.
const Documented kSizes[] = {
    {"CPU", 48, 56},         {"REG", 16, 16},         {"PPU", 2649, 2649},   {"DMA", 152, 152},
    {"TIM", 66, 61},         {"SHO", 734213, 734213}, {"VRA", 65536, 65536}, {"RAM", 131072, 131072},
    {"SRA", 131072, 131072}, {"FIL", 32768, 32768},   {"SND", 69640, 69640}, {"CTL", 86, 86},
    {"SFX", 996, 996},       {"SA1", 60, 49},         {"SAR", 16, 16},       {"DP1", 1449, 1449},
    {"DP2", 1066, 1066},     {"DP4", 1297, 1297},     {"CX4", 8192, 8192},   {"ST0", 35, 35},
    {"OBC", 6, 6},           {"OBM", 8192, 8192},     {"S71", 219, 219},     {"SRT", 8, 8},
    {"CLK", 20, 20},         {"BSX", 147, 147},
};

int32_t PayloadSize(const SnapshotBlock& b, int version)
{
    // Field tables are summed over the rows the version has; a raw block has one length whatever
    // the version.
    return b.fields ? SnapshotPayloadSize(b.fields, b.rows, version) : b.length;
}

TEST(SnapshotTables, PayloadSizesAreTheFormats)
{
    for (const SnapshotBlock& b : Kq7SnapshotBlocks())
    {
        if (b.need == SnapshotNeed::NoBlock) continue;
        const auto doc = std::find_if(std::begin(kSizes), std::end(kSizes),
                                      [&](const Documented& d) { return std::string(d.name) == b.name; });
        // A block new to the table needs an entry in kSizes, or the test stops here.
        ASSERT_NE(doc, std::end(kSizes)) << b.name;
        EXPECT_EQ(PayloadSize(b, 7), doc->version7) << b.name;
        EXPECT_EQ(PayloadSize(b, 6), doc->version6) << b.name;
    }
    EXPECT_EQ(SnapshotPayloadSize(SnapshotFields_MOV.data(), SnapshotFields_MOV.size(), 7), 4);
}

// Checks one table against the record its rows address, so that encoding or decoding through the
// offsets cannot leave that record. recordSize is the size in memory, not the encoded payload
// size.
void ExpectRowsInside(const char* block, const SnapshotField* table, int32_t rows, size_t recordSize)
{
    std::set<std::string> names;
    for (int32_t i = 0; i < rows; i++)
    {
        const SnapshotField& f = table[i];
        const std::string where = std::string(block) + " " + f.name.text;
        // OffsetOf returns the first row with a given name, which is only meaningful while names
        // are unique.
        EXPECT_TRUE(names.insert(f.name.text).second) << where << " named twice";
        // A row exists from debuted_in up to but not including removed_in, so equal values would
        // give a row that no version has.
        EXPECT_LT(f.debuted_in, f.removed_in) << where;
        EXPECT_LE(f.debuted_in, kSnapshotVersion) << where;
        // A negative offset means the row has no place in the record, so there is no range to
        // check.
        if (f.offset < 0) continue;
        // Rows that version 7 no longer keeps lie in the scratch record.
        const size_t limit = f.removed_in <= kSnapshotVersion ? sizeof(SSnapshotScratch) : recordSize;
        size_t bytes = 0;
        // f.size counts bytes for FieldInt but elements for the arrays: a FieldWords row of 256
        // covers 512 bytes of the record.
        switch (f.type)
        {
        case FieldInt:
            bytes = static_cast<size_t>(f.size);
            break;
        case FieldBytes:
        case FieldWords:
        case FieldDWords:
            bytes = static_cast<size_t>(f.size) * (f.type == FieldBytes ? 1 : f.type == FieldWords ? 2 : 4);
            break;
        // The record holds the pointer itself, so its size in memory counts here, whatever f.size
        // says about the payload.
        default: // pointers
            bytes = sizeof(void*);
            break;
        }
        EXPECT_LE(static_cast<size_t>(f.offset) + bytes, limit) << where;
        // This type needs a second pointer, at base_offset, which must lie inside the same record
        // as well.
        if (f.type == FieldPointerOffset)
        {
            EXPECT_GE(f.base_offset, 0) << where;
            EXPECT_LE(static_cast<size_t>(f.base_offset) + sizeof(void*), limit) << where;
        }
    }
}

TEST(SnapshotTables, EveryRowLiesInsideItsRecord)
{
    for (const SnapshotBlock& b : Kq7SnapshotBlocks())
        if (b.fields)
            ExpectRowsInside(b.name, b.fields, b.rows, b.recordSize);
        else if (b.need != SnapshotNeed::NoBlock)
        {
            EXPECT_GT(b.length, 0) << b.name;
            // A raw block must either point at its memory or bring both a fill and a restore
            // function; with one of the two alone it could be saved but not loaded, or the
            // reverse.
            EXPECT_TRUE(b.record || (b.fill && b.restore)) << b.name;
        }
    ExpectRowsInside("MOV", SnapshotFields_MOV.data(), SnapshotFields_MOV.size(), sizeof(SMovieLengthRecord));
}

// Rows at the offsets the format gives (the first column of its tables) for version-7 payloads.
int32_t OffsetOf(const SnapshotField* table, int32_t rows, const std::string& name)
{
    // Adds up the encoded sizes of the rows before the wanted one, skipping those the current
    // version lacks. The -1 for an unknown name equals no expected offset, so a renamed row fails
    // the test.
    int32_t at = 0;
    for (int32_t i = 0; i < rows; i++)
    {
        const SnapshotField& f = table[i];
        if (!SnapshotFieldInVersion(f, kSnapshotVersion)) continue;
        if (name == f.name.text) return at;
        at += SnapshotPayloadSize(&f, 1, kSnapshotVersion);
    }
    return -1;
}

TEST(SnapshotTables, RowsStandAtTheFormatsOffsets)
{
    struct Case
    {
        const SnapshotField* table;
        int32_t rows;
        const char* name;
        int32_t offset;
    };
    // The numbers can be followed from one to the next: CGDATA at 63 with 256 two-byte entries
    // ends at 575, where OBJ starts; 128 sprites of 11 bytes end at 1983. dma[7].DoTransfer is 7 *
    // 19 + 18 = 151.
    const Case cases[] = {
        {SnapshotFields_CPU.data(), SnapshotFields_CPU.size(), "IRQPending", 16},
        {SnapshotFields_CPU.data(), SnapshotFields_CPU.size(), "NextEvent", 38},
        {SnapshotFields_CPU.data(), SnapshotFields_CPU.size(), "NMILine", 43},
        {SnapshotFields_PPU.data(), SnapshotFields_PPU.size(), "WRAM", 10},
        {SnapshotFields_PPU.data(), SnapshotFields_PPU.size(), "BGMode", 58},
        {SnapshotFields_PPU.data(), SnapshotFields_PPU.size(), "CGDATA", 63},
        {SnapshotFields_PPU.data(), SnapshotFields_PPU.size(), "OBJ[0].HPos", 575},
        {SnapshotFields_PPU.data(), SnapshotFields_PPU.size(), "OBJThroughMain", 1983},
        {SnapshotFields_PPU.data(), SnapshotFields_PPU.size(), "OBJSizeSelect", 1990},
        {SnapshotFields_PPU.data(), SnapshotFields_PPU.size(), "OAMData", 2002},
        {SnapshotFields_PPU.data(), SnapshotFields_PPU.size(), "FirstSprite", 2546},
        {SnapshotFields_PPU.data(), SnapshotFields_PPU.size(), "MatrixA", 2572},
        {SnapshotFields_PPU.data(), SnapshotFields_PPU.size(), "BGMosaic", 2590},
        {SnapshotFields_PPU.data(), SnapshotFields_PPU.size(), "ClipCounts[0]", 2599},
        {SnapshotFields_PPU.data(), SnapshotFields_PPU.size(), "ForcedBlanking", 2635},
        {SnapshotFields_PPU.data(), SnapshotFields_PPU.size(), "ScreenHeight", 2640},
        {SnapshotFields_PPU.data(), SnapshotFields_PPU.size(), "OpenBus2", 2648},
        {SnapshotFields_DMA.data(), SnapshotFields_DMA.size(), "dma[1].ReverseTransfer", 19},
        {SnapshotFields_DMA.data(), SnapshotFields_DMA.size(), "dma[7].DoTransfer", 151},
        {SnapshotFields_TIM.data(), SnapshotFields_TIM.size(), "InterlaceField", 44},
        {SnapshotFields_TIM.data(), SnapshotFields_TIM.size(), "IRQTriggerCycles", 61},
        {SnapshotFields_TIM.data(), SnapshotFields_TIM.size(), "APUAllowTimeOverflow", 65},
        {SnapshotFields_SHO.data(), SnapshotFields_SHO.size(), "Data", 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OffsetOf(c.table, c.rows, c.name), c.offset) << c.name;
}

} // namespace
