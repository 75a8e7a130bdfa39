// The movie file as the recorder writes it, read back by the reader in movie_support.cpp; and the files the
// player refuses, with nothing changed.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/cart/memmap.h"
#include "core/controls.h"
#include "core/movie.h"
#include "core/settings.h"
#include "core/video/video.h"
#include "tests/core/movie/movie_support.h"
#include "tests/support/capture.h"

namespace movie_test
{
namespace
{

using MovieFileTest = MovieMachine;

// Neighbouring frames get different patterns, so a recording shifted by one frame cannot match.
// The sequence repeats every three frames: frame 30 gives A, frame 31 right and B.
uint16_t Mixed(int frame)
{
    const uint16_t patterns[3] = {kPadA, kPadRight | kPadB, kPadUp | kPadY | kPadL};
    return patterns[frame % 3];
}

TEST_F(MovieFileTest, ARecordingFromASnapshotHoldsItsHeaderROMBlockSnapshotAndOneSampleAFrame)
{
    Run(30);
    // The last character lies outside ASCII, which shows that metadata is kept in 16-bit units.
    const std::vector<uint16_t> metadata = {'T', 'a', 'k', 0x00E9};
    std::string messages;
    {
        CaptureOutput capture;
        // Mask 0x05 has bits 0 and 2 set, for joypads 1 and 3. Each sample therefore holds two
        // 16-bit pads, 4 bytes, in that order.
        ASSERT_EQ(Kq7StartMovieRecording(Path("a.kzq"), 0x05, 0, metadata.data(),
                                         static_cast<uint32_t>(metadata.size())),
                  1);
        Kq7SetJoypadState(2, 0x1230); // joypad 3, recorded second
        Run(20, Mixed);
        ASSERT_EQ(Kq7StopMovie(0), 1);
        messages = capture.Out();
    }
    EXPECT_EQ(messages, "Movie record\nMovie stop\n");

    const MovieFile m = ParseMovie(ReadWholeFile(Path("a.kzq")));
    EXPECT_EQ(m.version, 5u);
    EXPECT_EQ(m.id, 1000u);
    EXPECT_EQ(m.rerecords, 0u);
    EXPECT_EQ(m.maxFrame, 20u);
    EXPECT_EQ(m.maxSample, 20u);
    EXPECT_EQ(m.padMask, 0x05);
    EXPECT_EQ(m.options, 0);
    EXPECT_EQ(m.zero, 0);
    EXPECT_EQ(m.syncFlags, 0x41);
    // Without metadata the stream starts at byte 94; four characters of 2 bytes each move it to
    // 102.
    EXPECT_EQ(m.snapshotOffset, 94u + 2 * 4);
    EXPECT_EQ(m.metadata, metadata);
    EXPECT_EQ(m.portType[0], kAttachJoypad);
    EXPECT_EQ(m.portIds[0][0], 0);
    EXPECT_EQ(m.portType[1], kAttachNone);
    EXPECT_EQ(m.romCRC, Memory.CRC32);
    EXPECT_EQ(m.romTitle, std::string(Memory.RawTitle, 23));
    EXPECT_EQ(m.stream.substr(0, 14), "#!kq7snp:0007\n");
    ASSERT_EQ(m.sampleSize, 4u);
    // There is one sample more than there are frames. Sample 0 precedes the first recorded frame,
    // which is why the loop below starts at 1.
    ASSERT_EQ(m.samples.size(), 21u);
    // Sample n is the input the game reads in frame n (the frame end records what the next read takes).
    for (int n = 1; n <= 20; n++)
    {
        SCOPED_TRACE(n);
        // The frame numbers continue from the 30 frames already run: sample 1 is Mixed(30), the A
        // button, and sample 20 is Mixed(49), right and B.
        EXPECT_EQ(m.Pad(n, 0), Mixed(30 + n - 1));
        EXPECT_EQ(m.Pad(n, 1), 0x1230);
    }
    // The samples are the last part of the file, so 21 of them, 84 bytes, must reach exactly to
    // its end.
    EXPECT_EQ(m.bytes.size(), m.inputOffset + 21 * 4u);
}

TEST_F(MovieFileTest, ARecordingFromResetStoresTheBatteryRAMAndClearsTheDevices)
{
    Run(10);
    Memory.BatteryRAM[5] = 0xA5;
    // A button held beforehand makes the clearing visible; the state would otherwise be 0 anyway.
    Kq7SetJoypadState(0, kPadA);
    {
        CaptureOutput quiet;
        ASSERT_EQ(Kq7StartMovieRecording(Path("r.kzq"), 0x01, kMovieStartsFromReset, nullptr, 0), 1);
    }
    EXPECT_EQ(Kq7GetJoypadState(0), 0); // cleared by the start from reset
    EXPECT_EQ(DrawContext.MovieFrameText[0], '\0');
    Run(3);
    {
        CaptureOutput quiet;
        Kq7StopMovie(1);
    }
    const MovieFile m = ParseMovie(ReadWholeFile(Path("r.kzq")));
    EXPECT_EQ(m.options, kMovieStartsFromReset);
    EXPECT_EQ(m.snapshotOffset, 94u);
    ASSERT_EQ(m.stream.size(), 131072u);
    // The comparison uses battery RAM as it is after the run, so the three frames must leave it as
    // it was when recording started.
    EXPECT_EQ(m.stream, std::string(reinterpret_cast<const char*>(Memory.BatteryRAM), 131072));
    EXPECT_EQ(m.maxFrame, 3u);
}

TEST_F(MovieFileTest, MetadataBeyond512CharactersIsDropped)
{
    const std::vector<uint16_t> metadata(600, 'x');
    {
        CaptureOutput quiet;
        ASSERT_EQ(Kq7StartMovieRecording(Path("m.kzq"), 0x01, 0, metadata.data(), 600), 1);
        Kq7StopMovie(1);
    }
    const MovieFile m = ParseMovie(ReadWholeFile(Path("m.kzq")));
    // Of the 600 characters 512 are kept, and at 2 bytes each they take 1024 bytes.
    EXPECT_EQ(m.snapshotOffset, 94u + 1024);
    EXPECT_EQ(m.metadata.size(), 512u);
}

TEST_F(MovieFileTest, RecordingsThatCannotStart)
{
    struct Case
    {
        const char* what;
        std::string path;
        uint8_t padMask;
        int result;
    };
    // A mask without joypads gives -1, while trouble with the file gives -3. /dev/full opens
    // normally and fails only when data is written, so it tests the write errors apart from the
    // open errors.
    const Case cases[] = {
        {"no joypad", Path("x.kzq"), 0x00, -1},
        {"a folder that does not exist", Path("none/x.kzq"), 0x01, -3},
        {"a path too long", Path(std::string(1100, 'p')), 0x01, -3},
        {"a full device: the writes fail", "/dev/full", 0x01, -3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CaptureOutput quiet;
        EXPECT_EQ(Kq7StartMovieRecording(c.path, c.padMask, 0, nullptr, 0), c.result);
        EXPECT_EQ(Kq7IsMovieActive(), 0);
    }
}

TEST_F(MovieFileTest, FilesThePlayerRefusesChangeNothing)
{
    Run(20);
    const std::string valid = ReadWholeFile(Record("v.kzq", 10, Walk));
    const MovieFile m = ParseMovie(valid);
    const size_t end = valid.size();

    // Both helpers change a copy, edit a 32-bit field and byte a single byte, so valid stays
    // intact for the cases that follow.
    auto edit = [&](size_t at, uint32_t value) {
        std::string b = valid;
        Put32(b, at, value);
        return b;
    };
    auto byte = [&](size_t at, uint8_t value) {
        std::string b = valid;
        b[at] = static_cast<char>(value);
        return b;
    };
    std::string corrupt = valid;
    // The offset lies beyond the 14-byte line that opens the snapshot, so the stream is still
    // recognised as one and the damage is inside it.
    corrupt[m.snapshotOffset + 30] ^= 0x5A;
    struct Case
    {
        const char* what;
        std::string file;
        int result;
    };
    // Results tell the causes apart: -2 for a version outside the supported ones, -1 for contents
    // that do not hold together. The count 0xFFFFFFFF matters because one more sample wraps to 0
    // in 32 bits, and a size computed that way would seem to fit. The frame count 0x80000000 is
    // refused because the sample count is raised to at least the frame count before it is compared
    // with the file's size.
    const std::vector<Case> cases = {
        {"empty", "", -1},
        {"a short header", valid.substr(0, 40), -1},
        {"another magic", byte(3, 0x1B), -1},
        {"version 3", edit(4, 3), -2},
        {"version 6", edit(4, 6), -2},
        {"a snapshot offset inside the header", edit(24, 93), -1},
        {"an input offset before the stream", edit(28, m.snapshotOffset), -1},
        {"an input offset past the end", edit(28, static_cast<uint32_t>(end + 16)), -1},
        {"more samples than the file holds", edit(32, m.maxSample + 1), -1},
        {"a sample count that wraps", edit(32, 0xFFFFFFFF), -1},
        {"a frame count that raises the samples past the end", edit(16, 0x80000000), -1},
        {"samples of no bytes", byte(20, 0), -1},
        {"an unknown port type", byte(37, 9), -1},
        {"cut inside the samples", valid.substr(0, end - 1), -1},
        {"cut inside the stream", valid.substr(0, m.snapshotOffset + 100), -1},
        {"a damaged stream", corrupt, -1},
        {"a stream of battery RAM that is a snapshot", byte(21, kMovieStartsFromReset), -1},
    };
    const ControllerSetup setup = CurrentSetup();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The temporary stream is closed at the end of the statement, so the data is on file
        // before playback opens it.
        std::ofstream(Path("bad.kzq"), std::ios::binary | std::ios::trunc) << c.file;
        // The fingerprint is taken anew for each case, so a change is reported under the case that
        // caused it.
        const std::vector<uint8_t> before = MachineFingerprint();
        int result;
        {
            CaptureOutput quiet;
            result = Kq7StartMoviePlayback(Path("bad.kzq"), 0);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(Kq7IsMovieActive(), 0);
        EXPECT_TRUE(MachineFingerprint() == before) << "the machine changed";
        EXPECT_TRUE(CurrentSetup() == setup) << "the controller set-up changed";
    }
    CaptureOutput quiet;
    EXPECT_EQ(Kq7StartMoviePlayback(Path("missing.kzq"), 0), -3);
}

TEST_F(MovieFileTest, AStoredSampleCountBelowTheFrameCountIsRaised)
{
    Run(20);
    std::string bytes = ReadWholeFile(Record("s.kzq", 12, Walk));
    // Offset 32 holds the sample count. Only the field is lowered to 3; the samples of all 12
    // frames remain in the file, so the raised count still fits.
    Put32(bytes, 32, 3);
    std::ofstream(Path("s.kzq"), std::ios::binary | std::ios::trunc) << bytes;
    CaptureOutput quiet;
    ASSERT_EQ(Kq7StartMoviePlayback(Path("s.kzq"), 1), 1);
    EXPECT_EQ(MovieState.MaxSample, 12u);
    EXPECT_EQ(MovieState.MaxFrame, 12u);
}

} // namespace
} // namespace movie_test
