// The field coder: every field type, big-endian, across the versions a row belongs to.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/snapshot.h"

namespace
{

// Sample record with one member for each kind of row in kTable. The pointers pb, pw and pd lead to
// data that is coded in place of the addresses, while base has no row of its own and serves only
// as the reference for relative.
struct SCoded
{
    uint8_t b;
    uint16_t w;
    uint32_t d;
    uint64_t q;
    uint8_t bytes[3];
    uint16_t words[2];
    uint32_t dwords[2];
    uint8_t* pb;
    uint16_t* pw;
    uint32_t* pd;
    uint8_t* base;
    uint8_t* relative; // kept as its distance from base
    uint8_t newOnly;
};

// Rows are coded in the order they are added, so kVersion7Payload must list its bytes in the same
// order. The template argument matches the 14 rows added here. Rows without version numbers belong
// to versions 6 and 7, but not to 5.
constexpr auto kTable = []
{
    SnapshotTable<14> t;
    t.Int(KQ7_SNAP(SCoded, b));
    t.Int(KQ7_SNAP(SCoded, w));
    t.Int(KQ7_SNAP(SCoded, d));
    t.Int(KQ7_SNAP(SCoded, q));
    t.Array(KQ7_SNAP_ARRAY(SCoded, bytes));
    t.Array(KQ7_SNAP_ARRAY(SCoded, words));
    t.Array(KQ7_SNAP_ARRAY(SCoded, dwords));
    // The two numbers are element size and element count: pb covers 3 bytes, pw 2 * 2 = 4 and pd 4
    // * 1 = 4.
    t.ArrayAtPointer(offsetof(SCoded, pb), 1, 3, "pb");
    t.ArrayAtPointer(offsetof(SCoded, pw), 2, 2, "pw");
    t.ArrayAtPointer(offsetof(SCoded, pd), 4, 1, "pd");
    t.Pointer(KQ7_SNAP(SCoded, relative), offsetof(SCoded, base));
    // The range 6, 7 excludes its end, so these two bytes occupy space in a version 6 payload and
    // none in version 7.
    t.Dropped(2, "gone", 6, 7);
    // This offset lies in SSnapshotScratch, not SCoded, so the decoded value lands in the global
    // SnapshotScratch.
    t.Int(KQ7_SNAP(SSnapshotScratch, CPU_IRQActive), 6, 7);
    t.Int(KQ7_SNAP(SCoded, newOnly), 7);
    return t.Done();
}();

// A record whose pointers lead into its own arrays.
struct Holder
{
    SCoded r{};
    uint8_t area[32]{};
    uint8_t pb[3]{};
    uint16_t pw[2]{};
    uint32_t pd[1]{};

    // The pointers refer to this object's own arrays, so a copied Holder would still point into
    // the original. They must be set before coding, which reads or writes through them.
    Holder()
    {
        r.pb = pb;
        r.pw = pw;
        r.pd = pd;
        // Starting in the middle of area leaves room for a negative distance, such as the -5 that
        // Fill uses.
        r.base = area + 16;
    }
};

const std::vector<uint8_t> kVersion7Payload = {
    0x12,                                           // b
    0x34, 0x56,                                     // w
    0x78, 0x9A, 0xBC, 0xDE,                         // d
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, // q: the more significant half first
    1,    2,    3,                                  // bytes
    0xA1, 0xB2, 0xC3, 0xD4,                         // words
    0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, // dwords
    9,    8,    7,                                  // *pb
    0x12, 0x34, 0xFE, 0xDC,                         // *pw
    0xCA, 0xFE, 0xBA, 0xBE,                         // *pd
    0xFF, 0xFF, 0xFF, 0xFB,                         // relative - base = -5
    0x5A,                                           // newOnly
};

void Fill(Holder& h)
{
    h.r.b = 0x12;
    h.r.w = 0x3456;
    h.r.d = 0x789ABCDE;
    h.r.q = 0x0102030405060708ull;
    const uint8_t bytes[3] = {1, 2, 3};
    std::memcpy(h.r.bytes, bytes, 3);
    h.r.words[0] = 0xA1B2;
    h.r.words[1] = 0xC3D4;
    h.r.dwords[0] = 0x11223344;
    h.r.dwords[1] = 0x55667788;
    h.pb[0] = 9;
    h.pb[1] = 8;
    h.pb[2] = 7;
    h.pw[0] = 0x1234;
    h.pw[1] = 0xFEDC;
    h.pd[0] = 0xCAFEBABE;
    h.r.relative = h.r.base - 5;
    h.r.newOnly = 0x5A;
}

// Version 7 adds up as 15 bytes for b to q, 15 for the inline arrays, 11 behind the pointers, 4
// for relative and 1 for newOnly, giving 46. Version 6 swaps newOnly for 2 dropped bytes and 1
// scratch byte: 45 + 3 = 48.
TEST(SnapshotCoding, PayloadSizesFollowTheVersion)
{
    EXPECT_EQ(SnapshotPayloadSize(kTable.data(), kTable.size(), 7), 46);
    // Version 6 holds the dropped and scratch rows and lacks the version-7 row.
    EXPECT_EQ(SnapshotPayloadSize(kTable.data(), kTable.size(), 6), 48);
    EXPECT_EQ(SnapshotPayloadSize(kTable.data(), kTable.size(), 5), 0);
}

TEST(SnapshotCoding, EncodesEveryTypeBigEndian)
{
    Holder h;
    Fill(h);
    // The 0xEE filler makes a byte the encoder fails to write show up in the comparison.
    std::vector<uint8_t> out(46, 0xEE);
    EncodeSnapshotFields(&h.r, kTable.data(), kTable.size(), out.data());
    EXPECT_EQ(out, kVersion7Payload);
}

TEST(SnapshotCoding, DecodesIntoARecordElsewhereWithItsOwnBase)
{
    Holder h;
    UnfreezeStructFromCopy(&h.r, kTable.data(), kTable.size(), kVersion7Payload.data(), 7);
    EXPECT_EQ(h.r.b, 0x12);
    EXPECT_EQ(h.r.w, 0x3456);
    EXPECT_EQ(h.r.d, 0x789ABCDEu);
    EXPECT_EQ(h.r.q, 0x0102030405060708ull);
    EXPECT_EQ(h.r.bytes[2], 3);
    EXPECT_EQ(h.r.words[1], 0xC3D4);
    EXPECT_EQ(h.r.dwords[1], 0x55667788u);
    EXPECT_EQ(h.pb[0], 9);
    EXPECT_EQ(h.pb[2], 7);
    EXPECT_EQ(h.pw[1], 0xFEDC);
    EXPECT_EQ(h.pd[0], 0xCAFEBABEu);
    // The pointer comes back at the same distance from this record's base.
    EXPECT_EQ(h.r.relative, h.r.base - 5);
    EXPECT_EQ(h.r.newOnly, 0x5A);
}

// The final false argument turns off writing through pb, pw and pd, so their arrays keep the zeros
// Holder gave them while inline fields such as b are still decoded.
TEST(SnapshotCoding, ACopyLeavesTheArraysBehindItsPointersAlone)
{
    Holder h;
    UnfreezeStructFromCopy(&h.r, kTable.data(), kTable.size(), kVersion7Payload.data(), 7, false);
    EXPECT_EQ(h.r.b, 0x12);
    EXPECT_EQ(h.pb[0], 0);
    EXPECT_EQ(h.pw[1], 0);
    EXPECT_EQ(h.pd[0], 0u);
}

TEST(SnapshotCoding, AVersion6PayloadSkipsDroppedRowsAndFillsTheScratchRecord)
{
    Holder h;
    h.r.newOnly = 0x77;
    // Both versions share the first 45 bytes; only the trailing newOnly byte is cut before the
    // version 6 rows are appended.
    std::vector<uint8_t> v6(kVersion7Payload.begin(), kVersion7Payload.end() - 1);
    v6.push_back(0xAB); // gone (dropped)
    v6.push_back(0xCD);
    v6.push_back(0x42); // CPU_IRQActive, into the scratch record
    ASSERT_EQ(v6.size(), 48u);
    // The scratch record is global, so clearing it first ensures that 0x42 comes from this decode.
    SnapshotScratch = SSnapshotScratch{};
    UnfreezeStructFromCopy(&h.r, kTable.data(), kTable.size(), v6.data(), 6);
    EXPECT_EQ(h.r.relative, h.r.base - 5);
    EXPECT_EQ(SnapshotScratch.CPU_IRQActive, 0x42);
    EXPECT_EQ(h.r.newOnly, 0x77); // not in version 6: untouched
}

// An empty member name also drops the dot, leaving just the indexed array name.
TEST(SnapshotCoding, IndexedNames)
{
    EXPECT_EQ(SnapshotFieldName("BG", 3, "SCSize").View(), "BG[3].SCSize");
    EXPECT_EQ(SnapshotFieldName("OBJ", 127, "HPos").View(), "OBJ[127].HPos");
    EXPECT_EQ(SnapshotFieldName("ClipCounts", 0, "").View(), "ClipCounts[0]");
}

} // namespace
