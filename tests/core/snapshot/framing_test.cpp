// Block framing: headers in both length forms, and reading blocks that are absent, longer, shorter or cut.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/snapshot.h"
#include "tests/support/capture.h"
#include "tests/support/temp_home.h"

namespace
{

class SnapshotFraming : public TempHomeTest
{
  protected:
    std::string path;
    gzFile in = nullptr;

    void SetUp() override { path = home.Path() + "/blocks.gz"; }
    void TearDown() override
    {
        if (in) gzclose(in);
    }

    // Writes raw bytes as one gzip stream and opens it for reading.
    void Stream(const std::string& bytes)
    {
        gzFile out = gzopen(path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())),
                  static_cast<int>(bytes.size()));
        ASSERT_EQ(gzclose(out), Z_OK);
        in = gzopen(path.c_str(), "rb");
        ASSERT_NE(in, nullptr);
    }

    std::string Decompressed()
    {
        gzFile f = gzopen(path.c_str(), "rb");
        std::string all;
        char chunk[4096];
        int n;
        while ((n = gzread(f, chunk, sizeof chunk)) > 0)
            all.append(chunk, static_cast<size_t>(n));
        gzclose(f);
        return all;
    }
};

TEST_F(SnapshotFraming, HeadersInTheShortAndLongForms)
{
    gzFile out = gzopen(path.c_str(), "wb");
    const std::vector<uint8_t> small = {1, 2, 3};
    const std::vector<uint8_t> large(1000000, 0x5A);
    ASSERT_TRUE(FreezeRawBlock(out, "ABC", small.data(), 3));
    ASSERT_TRUE(FreezeRawBlock(out, "BIG", large.data(), static_cast<int32_t>(large.size())));
    ASSERT_EQ(gzclose(out), Z_OK);

    const std::string all = Decompressed();
    ASSERT_EQ(all.size(), 11u + 3 + 11 + 1000000);
    EXPECT_EQ(all.substr(0, 14), std::string("ABC:000003:\x01\x02\x03", 14));
    // Above 999,999 bytes: the length big-endian in bytes 6-9.
    EXPECT_EQ(all.substr(14, 11), std::string("BIG:--\x00\x0F\x42\x40:", 11));

    in = gzopen(path.c_str(), "rb");
    SnapshotInput input(in);
    std::vector<uint8_t> a, b;
    EXPECT_EQ(UnfreezeRawBlockToCopy(input, "ABC", a, 3), 1);
    EXPECT_EQ(a, small);
    EXPECT_EQ(UnfreezeRawBlockToCopy(input, "BIG", b, 1000000), 1);
    EXPECT_EQ(b, large);
    EXPECT_TRUE(input.FinishAndCheck());
}

TEST_F(SnapshotFraming, LongerBlocksAreCutShorterOnesEndInZeros)
{
    Stream(std::string("LNG:000005:abcdeSHT:000002:xyNXT:000001:!", 11 + 5 + 11 + 2 + 11 + 1));
    SnapshotInput input(in);
    uint8_t buffer[4];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(UnfreezeRawBlock(input, "LNG", buffer, 3), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "abc");
    EXPECT_EQ(UnfreezeRawBlock(input, "SHT", buffer, 4), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), std::string("xy\0\0", 4));
    EXPECT_EQ(UnfreezeRawBlock(input, "NXT", buffer, 1), 1); // the surplus of LNG was dropped
    EXPECT_EQ(buffer[0], '!');
}

TEST_F(SnapshotFraming, AnAbsentBlockLeavesTheNextOneToBeRead)
{
    Stream("NXT:000001:!");
    SnapshotInput input(in);
    uint8_t buffer[8];
    CaptureOutput capture;
    EXPECT_EQ(UnfreezeRawBlock(input, "SFX", buffer, 8), -1);
    EXPECT_EQ(capture.Out(), "absent: SFX(8); next: 'NXT:000001:'\n");
    EXPECT_EQ(UnfreezeRawBlock(input, "NXT", buffer, 1), 1);
    EXPECT_EQ(buffer[0], '!');
    // At the end of the stream every block is absent.
    EXPECT_EQ(UnfreezeRawBlock(input, "END", buffer, 1), -1);
}

TEST_F(SnapshotFraming, HeadersThatAreNotThisBlock)
{
    const char* cases[] = {
        "ABC:000000:",             // a length of 0
        "ABC-000003:x",            // no colon after the name
        "ABC:00x003:",             // no digits up to the colon: read as 0
        "ABC:--\xff\xff\xff\xf0:", // a negative long length
        "ABC:0000",                // cut inside the header
    };
    for (const char* bytes : cases)
    {
        SCOPED_TRACE(bytes);
        Stream(std::string(bytes, std::strlen(bytes)));
        SnapshotInput input(in);
        std::vector<uint8_t> buffer;
        CaptureOutput capture;
        EXPECT_EQ(UnfreezeRawBlockToCopy(input, "ABC", buffer, 3), -1);
        EXPECT_TRUE(buffer.empty());
        gzclose(in);
        in = nullptr;
    }
}

TEST_F(SnapshotFraming, AStreamEndingInsideABlockFailsIt)
{
    Stream("ABC:000010:12345");
    SnapshotInput input(in);
    std::vector<uint8_t> buffer;
    EXPECT_EQ(UnfreezeRawBlockToCopy(input, "ABC", buffer, 10), -1);
    EXPECT_TRUE(buffer.empty());
    // Its surplus cut short fails it the same way.
    gzclose(in);
    Stream("ABC:000010:12345");
    SnapshotInput again(in);
    EXPECT_EQ(UnfreezeRawBlockToCopy(again, "ABC", buffer, 3), -1);
}

TEST_F(SnapshotFraming, FinishingChecksTheWholeGzipStream)
{
    // A whole stream.
    Stream("ABC:000001:x");
    {
        SnapshotInput input(in);
        EXPECT_TRUE(input.FinishAndCheck());
    }
    gzclose(in);
    in = nullptr;

    // A plain file, and a gzip file cut inside its trailer.
    const std::string whole = ReadWholeFile(path);
    for (const std::string& bytes : {std::string("ABC:000001:x"), whole.substr(0, whole.size() - 4)})
    {
        home.WriteFile("blocks.gz", bytes);
        in = gzopen(path.c_str(), "rb");
        SnapshotInput input(in);
        std::vector<uint8_t> buffer;
        EXPECT_EQ(UnfreezeRawBlockToCopy(input, "ABC", buffer, 1), 1);
        EXPECT_FALSE(input.FinishAndCheck());
        gzclose(in);
        in = nullptr;
    }
}

} // namespace
