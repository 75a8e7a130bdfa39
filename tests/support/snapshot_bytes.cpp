/*
 * Moves snapshots between the machine and gzip files, handing tests the plain bytes. Load
 * compresses its bytes into the file and leaves the reading to LoadFile.
 */
#include "tests/support/snapshot_bytes.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <zlib.h>

#include "core/snapshot.h"
#include "tests/support/capture.h"
#include "tests/support/gzip.h"

namespace snapshot_bytes
{

std::string Save(const std::string& path)
{
    gzFile out = gzopen(path.c_str(), "wb");
    EXPECT_NE(out, nullptr);
    if (out == nullptr)
        return {};
    EXPECT_TRUE(Kq7WriteSnapshotStream(out));
    // gzclose writes the remaining data and the gzip trailer, so the file is complete only after
    // it.
    EXPECT_EQ(gzclose(out), Z_OK);
    std::ifstream in(path, std::ios::binary);
    return Gunzip(std::string(std::istreambuf_iterator<char>(in), {}));
}

int LoadFile(const std::string& path, std::string* output)
{
    gzFile in = gzopen(path.c_str(), "rb");
    EXPECT_NE(in, nullptr);
    if (in == nullptr)
        return -1;
    int result;
    {
        // The capture covers the reader's call alone, and its text is fetched before the scope
        // ends.
        CaptureOutput capture;
        result = Kq7ReadSnapshotStream(in);
        if (output != nullptr)
            *output = capture.Out();
    }
    gzclose(in);
    return result;
}

int Load(const std::string& path, const std::string& bytes, std::string* output)
{
    {
        // The block closes the file, so that all bytes are written before LoadFile opens it.
        const std::string compressed = Gzip(bytes);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(compressed.data(), static_cast<std::streamsize>(compressed.size()));
        EXPECT_TRUE(out.good());
    }
    return LoadFile(path, output);
}

} // namespace snapshot_bytes
