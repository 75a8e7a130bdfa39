// The S-DD1 decompressor: codes and context states worked out by hand, the output order of the plane modes,
// streams cut short by the memory behind them, the tables against the published ones, and round trips through
// an encoder of the same context model.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/chips/sdd1.h"
#include "tests/core/chips/sdd1_encoder.h"

namespace sdd1_test
{
namespace
{

// The decoder keeps a pointer into the stream: the stream must outlive it.
SDD1Decoder Start(const std::vector<uint8_t>&& bytes) = delete;
SDD1Decoder Start(const std::vector<uint8_t>& bytes)
{
    SDD1Decoder d;
    Kq7SDD1StartDecoder(d, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return d;
}

TEST(SDD1Tables, RunTableEntries)
{
    EXPECT_EQ(kSDD1RunTable.entry[0], 128);
    EXPECT_EQ(kSDD1RunTable.entry[1], 64);
    EXPECT_EQ(kSDD1RunTable.entry[2], 96);
    EXPECT_EQ(kSDD1RunTable.entry[0x3F], 2);
    EXPECT_EQ(kSDD1RunTable.entry[127], 1);
}

// Entry by entry: the evolution table as published, and the run table's rule, 128 less the index with its
// seven bits in reverse order.
TEST(SDD1Tables, EvolutionAndRunTablesAreThePublishedTables)
{
    for (int row = 0; row < 33; row++)
    {
        EXPECT_EQ(kSDD1Evolution[row].code, kPublishedEvolution[row].code) << "row " << row;
        EXPECT_EQ(kSDD1Evolution[row].nextAfterMPS, kPublishedEvolution[row].nextAfterMPS) << "row " << row;
        EXPECT_EQ(kSDD1Evolution[row].nextAfterLPS, kPublishedEvolution[row].nextAfterLPS) << "row " << row;
    }
    for (uint32_t i = 0; i < 128; i++)
    {
        uint32_t reversed = 0;
        for (uint32_t rest = i, b = 0; b < 7; b++, rest >>= 1)
            reversed = reversed * 2 + (rest & 1);
        EXPECT_EQ(kSDD1RunTable.entry[i], 128 - reversed) << "entry " << i;
    }
}

TEST(SDD1Decoder, HeaderSelectsModeAndContextMasks)
{
    const struct
    {
        uint8_t header;
        uint32_t mode, high, low;
    } cases[] = {{0x00, 0, 0x1C0, 0x001}, {0x5F, 1, 0x180, 0x001}, {0xA0, 2, 0x0C0, 0x001},
                 {0xF0, 3, 0x180, 0x003}};
    for (const auto& c : cases)
    {
        const uint8_t bytes[2] = {c.header, 0xA5};
        SDD1Decoder d;
        Kq7SDD1StartDecoder(d, bytes, 2);
        EXPECT_EQ(d.PlaneMode, c.mode) << int{c.header};
        EXPECT_EQ(d.HighContextMask, c.high);
        EXPECT_EQ(d.LowContextMask, c.low);
        EXPECT_EQ(d.Window, static_cast<uint16_t>(c.header << 11 | 0xA5 << 3));
        EXPECT_EQ(d.BitsLeft, 5);
    }
}

// Contexts start in row 0, whose code number is 0: one bit a code.
TEST(SDD1Decoder, CodeNumberZeroIsOneBit)
{
    const std::vector<uint8_t> stream = Stream(0, 0, {0, 1, 1});
    SDD1Decoder d = Start(stream);
    EXPECT_EQ(Kq7SDD1GetBit(d, 0), 0u) << "0: the MPS";
    EXPECT_EQ(d.ContextState[0], 25) << "an MPS run ends: next-after-MPS of row 0";
    EXPECT_EQ(d.RunCount[0], 0);
    EXPECT_EQ(Kq7SDD1GetBit(d, 1), 1u) << "1: the LPS at once";
    EXPECT_EQ(d.ContextState[16], 25) << "odd planes use contexts 16-31";
    EXPECT_EQ(d.ContextMPS[16], 1u) << "an LPS in row 0 flips the MPS";
    // Plane 0's history is now 0b0, its context still 0, in row 25 (code 0): an LPS there keeps the MPS.
    EXPECT_EQ(Kq7SDD1GetBit(d, 0), 1u);
    EXPECT_EQ(d.ContextState[0], 1);
    EXPECT_EQ(d.ContextMPS[0], 0u);
    EXPECT_EQ(d.PlaneHistory[0], 0b01u);
    EXPECT_EQ(d.PlaneHistory[1], 0b1u);
}

TEST(SDD1Decoder, RunsOfEachCode)
{
    const struct
    {
        const char* what;
        uint8_t row;               // the context's row (its code number from the table)
        std::vector<int> bits;     // the code
        std::vector<uint32_t> out; // the bits of plane 0 that follow, the MPS being 0
        uint8_t rowAfter;
        uint32_t mpsAfter;
    } cases[] = {
        {"code 2, bits 1 0 1: one MPS, then the LPS", 9, {1, 0, 1}, {0, 1}, 8, 0},
        {"code 2, bits 1 1 1: the LPS at once", 9, {1, 1, 1}, {1}, 8, 0},
        {"code 2, bits 1 0 0: three MPS, then the LPS", 9, {1, 0, 0}, {0, 0, 0, 1}, 8, 0},
        {"code 2, bit 0: four MPS", 9, {0}, {0, 0, 0, 0}, 10, 0},
        {"code 7, bit 0: 128 MPS", 23, {0}, std::vector<uint32_t>(128, 0), 24, 0},
        {"code 7, bits 1 0000000: 127 MPS, then the LPS", 23, {1, 0, 0, 0, 0, 0, 0, 0},
         [] {
             std::vector<uint32_t> v(127, 0);
             v.push_back(1);
             return v;
         }(),
         22, 0},
        {"an LPS in row 1 flips the MPS", 1, {1}, {1}, 1, 1},
        {"an LPS in row 2 keeps it", 2, {1}, {1}, 1, 0},
        {"an MPS run in row 1", 1, {0}, {0}, 2, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Plane 0 with a history of 0 is context 0: the history is cleared before each bit to stay there.
        const std::vector<uint8_t> stream = Stream(0, 3, c.bits);
        SDD1Decoder d = Start(stream);
        d.ContextState[0] = c.row;
        for (size_t i = 0; i < c.out.size(); i++)
        {
            d.PlaneHistory[0] = 0;
            ASSERT_EQ(Kq7SDD1GetBit(d, 0), c.out[i]) << "bit " << i;
        }
        EXPECT_EQ(d.ContextState[0], c.rowAfter);
        EXPECT_EQ(d.ContextMPS[0], c.mpsAfter);
        EXPECT_EQ(d.RunCount[kSDD1Evolution[c.row].code], 0) << "the run is over";
    }
}

// The run counter belongs to the code number: contexts with the same code share one run, and the context of
// the bit that ends the run takes the state change.
TEST(SDD1Decoder, ContextsOfOneCodeShareItsRun)
{
    const std::vector<uint8_t> stream = Stream(0, 0, {1, 0, 0});
    SDD1Decoder d = Start(stream); // code 2: three MPS, then the LPS
    d.ContextState[0] = 9;
    d.ContextState[16] = 10; // plane 1's first context: code 2 as well
    d.ContextMPS[16] = 1;
    EXPECT_EQ(Kq7SDD1GetBit(d, 0), 0u);
    EXPECT_EQ(d.RunCount[2], 3);
    EXPECT_EQ(Kq7SDD1GetBit(d, 1), 1u) << "the run goes on in context 16, with its MPS";
    EXPECT_EQ(d.RunCount[2], 2);
    d.PlaneHistory[0] = d.PlaneHistory[1] = 0;
    EXPECT_EQ(Kq7SDD1GetBit(d, 0), 0u);
    EXPECT_EQ(Kq7SDD1GetBit(d, 1), 0u) << "the LPS ends the shared run in context 16";
    EXPECT_EQ(d.ContextState[16], 9);
    EXPECT_EQ(d.ContextMPS[16], 1u);
    EXPECT_EQ(d.ContextState[0], 9) << "untouched";
    EXPECT_EQ(d.RunCount[2], 0);
}

TEST(SDD1Decoder, ContextIsFormedFromTheMaskedHistory)
{
    const struct
    {
        uint32_t masks, plane, history, context;
    } cases[] = {
        {0, 0, 0x1FF, 0x0F}, {0, 1, 0x1C1, 0x1F}, {0, 0, 0x03E, 0x00}, {1, 0, 0x1FF, 0x0D},
        {2, 3, 0x0C1, 0x17}, {3, 0, 0x183, 0x0F}, {3, 2, 0x07C, 0x00}, {3, 7, 0x102, 0x1A},
    };
    for (const auto& c : cases)
    {
        const std::vector<uint8_t> stream = Stream(0, c.masks, {0});
        SDD1Decoder d = Start(stream);
        d.PlaneHistory[c.plane] = c.history;
        Kq7SDD1GetBit(d, c.plane); // code 0, bit 0: one MPS run in row 0, which moves the context to row 25
        for (uint32_t i = 0; i < 32; i++)
            EXPECT_EQ(d.ContextState[i], i == c.context ? 25 : 0)
                << "masks " << c.masks << " plane " << c.plane << " history " << c.history << " context " << i;
    }
}

// ---- Output order and length ----

std::vector<uint8_t> Decode(const std::vector<uint8_t>& stream, uint32_t length, uint32_t room)
{
    std::vector<uint8_t> out(room, 0xEE);
    Kq7SDD1Decompress(out.data(), stream.data(), length, static_cast<uint32_t>(stream.size()));
    return out;
}

TEST(SDD1Decoder, RoundTripsInEveryModeAndContextMask)
{
    std::mt19937 random(37);
    for (uint32_t mode = 0; mode < 4; mode++)
        for (uint32_t masks = 0; masks < 4; masks++)
            for (uint32_t length : {1u, 2u, 333u, 4097u, 65536u})
            {
                SCOPED_TRACE(testing::Message() << "mode " << mode << " masks " << masks << " length " << length);
                // Plane data with some structure, so that runs of every length occur.
                std::vector<uint8_t> data(length);
                const uint32_t flavour = random() % 3;
                for (size_t i = 0; i < length; i++)
                {
                    const uint32_t r = random();
                    data[i] = flavour == 0 ? static_cast<uint8_t>(r)
                              : flavour == 1 ? static_cast<uint8_t>(r % 16 == 0 ? r >> 8 : 0)
                                             : static_cast<uint8_t>((i / 7 % 3 ? 0xF0 : 0x0F) ^ (r % 29 == 0));
                }
                Encoder encoder(mode, masks);
                encoder.Bytes(data, static_cast<uint8_t>(random()));
                const std::vector<uint8_t> stream = encoder.Stream();
                const std::vector<uint8_t> out = Decode(stream, length == 65536 ? 0 : length, length + 16);
                ASSERT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
                for (size_t i = length; i < out.size(); i++)
                    ASSERT_EQ(out[i], 0xEE) << "written past the length at " << i;
            }
}

// The byte count ends the output, even after the first byte of a pair.
TEST(SDD1Decoder, LengthOneInModeZeroWritesOnlyThePlaneZeroByte)
{
    Encoder encoder(0, 0);
    encoder.Bytes({0x96, 0x3C}, 0);
    const std::vector<uint8_t> stream = encoder.Stream();
    const std::vector<uint8_t> one = Decode(stream, 1, 4);
    EXPECT_EQ(one, (std::vector<uint8_t>{0x96, 0xEE, 0xEE, 0xEE}));
    EXPECT_EQ(Decode(stream, 2, 4), (std::vector<uint8_t>{0x96, 0x3C, 0xEE, 0xEE}));
}

// Mode 1 steps through planes (0,1), (2,3), (4,5), (6,7) every 8 pairs and mode 2 through (0,1), (2,3): with
// planes 2 and 3 all ones and the others all zeros, 64 bytes hold 16 and 32 bytes of ones. Mode 3 has the bit
// of plane i in bit i.
TEST(SDD1Decoder, PlaneOrderOfEachMode)
{
    const auto planesOf = [](uint32_t mode, uint32_t byteIndex) {
        const uint32_t pair = byteIndex / 2;
        const uint32_t p = mode == 0 ? 0 : mode == 1 ? (pair / 8 % 4) * 2 : (pair / 8 % 2) * 2;
        return std::pair<uint32_t, uint32_t>{p, p + 1};
    };
    for (uint32_t mode = 0; mode < 3; mode++)
    {
        // Planes 2 and 3 all ones, the others all zeros.
        std::vector<uint8_t> data(64);
        for (uint32_t i = 0; i < 64; i++)
            data[i] = planesOf(mode, i).first == 2 ? 0xFF : 0x00;
        Encoder encoder(mode, 0);
        encoder.Bytes(data, 0);
        const std::vector<uint8_t> out = Decode(encoder.Stream(), 64, 64);
        EXPECT_EQ(out, data) << "mode " << mode;
        const size_t ones = static_cast<size_t>(std::count(out.begin(), out.end(), 0xFF));
        EXPECT_EQ(ones, mode == 0 ? 0u : mode == 1 ? 16u : 32u) << "mode " << mode;
    }
    // Mode 3 by hand. Even planes share contexts 0-15 and odd planes 16-31, so one LPS as the first bit of
    // plane 0 (flipping the MPS of context 0) makes every even plane's bit 1, and one as the first bit of
    // plane 1 every odd plane's: plane i is bit i.
    EXPECT_EQ(Decode(Stream(3, 0, {1, 0, 0, 0, 0, 0, 0, 0}), 1, 2)[0], 0x55);
    EXPECT_EQ(Decode(Stream(3, 0, {0, 1, 0, 0, 0, 0, 0, 0}), 1, 2)[0], 0xAA);
}

// A stream that ends at the end of the memory behind it decodes on zeros, reading nothing beyond (the input
// lies in an allocation of exactly its size, so the sanitizer build catches any read past it).
TEST(SDD1Decoder, StreamCutShortDecodesOnZeros)
{
    std::mt19937 random(7);
    std::vector<uint8_t> stream(64);
    for (uint8_t& b : stream)
        b = static_cast<uint8_t>(random());
    for (uint32_t available : {0u, 1u, 2u, 3u, 17u, 64u})
    {
        SCOPED_TRACE(available);
        std::unique_ptr<uint8_t[]> exact(new uint8_t[available ? available : 1]);
        std::memcpy(exact.get(), stream.data(), available);
        std::vector<uint8_t> out(4096);
        Kq7SDD1Decompress(out.data(), exact.get(), 4096, available);

        std::vector<uint8_t> padded(stream.begin(), stream.begin() + available);
        padded.resize(4096, 0);
        std::vector<uint8_t> expected(4096);
        Kq7SDD1Decompress(expected.data(), padded.data(), 4096, static_cast<uint32_t>(padded.size()));
        EXPECT_EQ(out, expected);
    }
}

} // namespace
} // namespace sdd1_test
