// Snapshots taken during a movie: re-recording from a writable movie's snapshot, rewinding a read-only
// replay, and the snapshots a movie refuses, with nothing changed.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/controls.h"
#include "core/movie.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "tests/core/movie/movie_support.h"
#include "tests/support/capture.h"

namespace movie_test
{
namespace
{

// Saves snapshots while a movie records and loads them into a recording, a replay or no movie at
// all, checking how the movie carries on. Load and Save wrap the core's snapshot calls and keep
// the printed messages in output, which tells a re-record from a rewind or a refusal. The tests
// first run the cartridge for 20 frames, so sample n of a movie holds the joypad of frame 20 + n -
// 1. The last two tests skip the snapshot files and handle the movie input directly.
class MovieSnapshots : public MovieMachine
{
  protected:
    // Loads a snapshot file; its result, with the messages in output.
    int Load(const std::string& path)
    {
        CaptureOutput capture;
        const int result = Kq7LoadSnapshotFile(path);
        output = Messages(capture.Out());
        SyncHostButtons();
        return result;
    }
    int Save(const std::string& path)
    {
        CaptureOutput capture;
        const int result = Kq7SaveSnapshotFile(path);
        output = Messages(capture.Out());
        return result;
    }
    // The messages of the latest Load or Save; the next call overwrites them.
    std::string output;
};

TEST_F(MovieSnapshots, AWritableMoviesSnapshotAtFrame100ResumesRecordingFromThere)
{
    Run(20);
    {
        CaptureOutput quiet;
        ASSERT_EQ(Kq7StartMovieRecording(Path("w.kzq"), 0x01, 0, nullptr, 0), 1);
    }
    Run(100, Walk);
    ASSERT_EQ(Save(Path("at100.frz")), 1);
    EXPECT_EQ(output, "Movie snapshot at100.frz\n");
    Run(50, Walk);
    EXPECT_EQ(MovieState.MaxFrame, 150u);

    ASSERT_EQ(Load(Path("at100.frz")), 1);
    EXPECT_EQ(output, "Movie re-record at100.frz\n");
    EXPECT_EQ(Kq7IsMoviePlaying(), 0);
    EXPECT_EQ(Kq7IsMovieActive(), 1);
    EXPECT_EQ(Kq7MovieFrameNumber(), 100u);
    EXPECT_EQ(MovieState.MaxFrame, 100u);
    EXPECT_EQ(MovieState.RerecordCount, 1u);

    // The fixture's frame counter is not restored by the load, so it is set back by hand to 120,
    // the number that Other must get for sample 101.
    frame = 20 + 100;
    Run(30, Other);
    const std::vector<uint8_t> end = WorkRAM();
    {
        CaptureOutput quiet;
        Kq7StopMovie(1);
    }
    const MovieFile m = ParseMovie(ReadWholeFile(Path("w.kzq")));
    EXPECT_EQ(m.maxFrame, 130u);
    EXPECT_EQ(m.maxSample, 130u);
    EXPECT_EQ(m.rerecords, 1u);
    ASSERT_EQ(m.samples.size(), 131u);
    // Samples 1 to 100 are kept from the first take and 101 to 130 come from the second; the 50
    // Walk frames recorded after the snapshot are gone. Sample 0, from before the first frame, is
    // left out.
    for (int n = 1; n <= 130; n++)
    {
        SCOPED_TRACE(n);
        EXPECT_EQ(m.Pad(n), n <= 100 ? Walk(20 + n - 1) : Other(20 + n - 1));
    }

    // The re-recorded movie plays back to the same end.
    CaptureOutput quiet;
    ASSERT_EQ(Kq7StartMoviePlayback(Path("w.kzq"), 1), 1);
    Run(130);
    EXPECT_TRUE(WorkRAM() == end);
}

// The snapshot is taken while recording and loaded into a read-only replay of the finished file. A
// matching snapshot moves the replay's position back and adds no re-record.
TEST_F(MovieSnapshots, AReadOnlyReplayRewindsAndRefusesInputThatDiffers)
{
    Run(20);
    std::vector<uint8_t> at80;
    {
        CaptureOutput quiet;
        ASSERT_EQ(Kq7StartMovieRecording(Path("ro.kzq"), 0x01, 0, nullptr, 0), 1);
        Run(50, Walk);
        ASSERT_EQ(Kq7SaveSnapshotFile(Path("at50.frz")), 1);
        Run(30, Walk);
        at80 = WorkRAM();
        Run(20, Walk);
        Kq7StopMovie(1);
    }

    {
        CaptureOutput quiet;
        ASSERT_EQ(Kq7StartMoviePlayback(Path("ro.kzq"), 1), 1);
    }
    Run(90);
    ASSERT_EQ(Load(Path("at50.frz")), 1);
    EXPECT_EQ(output, "Movie rewind at50.frz\n");
    EXPECT_EQ(Kq7IsMoviePlaying(), 1);
    EXPECT_EQ(Kq7IsMovieReadOnly(), 1);
    EXPECT_EQ(Kq7MovieFrameNumber(), 50u);
    EXPECT_EQ(MovieState.RerecordCount, 0u);
    Run(30);
    EXPECT_TRUE(WorkRAM() == at80);

    // The same snapshot with one earlier sample changed.
    std::string bytes = Gunzip(ReadWholeFile(Path("at50.frz")));
    // Searches from the back, as the same four characters could turn up by chance earlier in the
    // data.
    const size_t mid = bytes.rfind("MID:");
    ASSERT_NE(mid, std::string::npos);
    // The 11 bytes that open the block, the 20 bytes of numbers and thirty two-byte samples lead
    // to sample 30, at mid + 91. It lies before the snapshot's frame 50, so the snapshot's past no
    // longer matches the movie.
    bytes[mid + 11 + 20 + 2 * 30] ^= static_cast<char>(kPadX);
    std::ofstream(Path("changed.frz"), std::ios::binary) << Gzip(bytes);

    const std::vector<uint8_t> before = MachineFingerprint();
    EXPECT_EQ(Load(Path("changed.frz")), 0);
    EXPECT_EQ(output, "Snapshot inconsistent with movie\n");
    EXPECT_TRUE(MachineFingerprint() == before);
    EXPECT_EQ(Kq7IsMoviePlaying(), 1);
    EXPECT_EQ(Kq7MovieFrameNumber(), 80u);
}

TEST_F(MovieSnapshots, SnapshotsOfOtherMoviesAndWithoutMovies)
{
    Run(20);
    {
        CaptureOutput quiet;
        ASSERT_EQ(Kq7SaveSnapshotFile(Path("plain.frz")), 1);
        ASSERT_EQ(Kq7StartMovieRecording(Path("a.kzq"), 0x01, 0, nullptr, 0), 1);
        Run(30, Walk);
        ASSERT_EQ(Kq7SaveSnapshotFile(Path("a30.frz")), 1);
        Kq7StopMovie(1);
    }
    const std::string b = Record("b.kzq", 60, Other);
    // A copy of the first 20 frames of movie a under another id: a's snapshot continues it.
    std::string prefix = ReadWholeFile(Path("a.kzq"));
    // Sets the id, the frame count and the sample count in the header. The movie now ends at frame
    // 20 and its input agrees with the snapshot's up to there, so the differing id alone does not
    // lead to a refusal.
    Put32(prefix, 8, 77);
    Put32(prefix, 16, 20);
    Put32(prefix, 32, 20);
    std::ofstream(Path("prefix.kzq"), std::ios::binary) << prefix;

    struct Case
    {
        const char* what;
        std::string movie; // empty: none
        int readOnly;
        std::string snapshot;
        int result;
        std::string message;
    };
    const Case cases[] = {
        {"another movie's snapshot", b, 0, "a30.frz", 0, "Snapshot not from this movie\n"},
        {"another movie's snapshot, read-only", b, 1, "a30.frz", 0, "Snapshot not from this movie\n"},
        {"a snapshot without a movie", b, 0, "plain.frz", 0, "Not a movie snapshot\n"},
        {"a movie's snapshot without a movie", "", 0, "a30.frz", 1, "Loaded a30.frz\n"},
        {"a longer movie's snapshot under another id", Path("prefix.kzq"), 0, "a30.frz", 1,
         "Movie re-record a30.frz\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (!c.movie.empty())
        {
            CaptureOutput quiet;
            ASSERT_EQ(Kq7StartMoviePlayback(c.movie, c.readOnly), 1);
            Run(5);
        }
        const std::vector<uint8_t> before = MachineFingerprint();
        const uint32_t frameBefore = Kq7MovieFrameNumber();
        EXPECT_EQ(Load(Path(c.snapshot)), c.result);
        EXPECT_EQ(output, c.message);
        // Only a refusal has to leave the machine alone; an accepted snapshot replaces its state.
        if (c.result == 0)
        {
            EXPECT_TRUE(MachineFingerprint() == before);
            EXPECT_EQ(Kq7MovieFrameNumber(), frameBefore);
        }
        CaptureOutput quiet;
        Kq7StopMovie(1);
    }
    // The accepted prefix became a recording from frame 30, counted as a re-record.
    const MovieFile m = ParseMovie(ReadWholeFile(Path("prefix.kzq")));
    // The snapshot's 30 frames replaced the file's 20, while the file keeps its own id and not
    // that of movie a.
    EXPECT_EQ(m.maxFrame, 30u);
    EXPECT_EQ(m.rerecords, 1u);
    EXPECT_EQ(m.id, 77u);
}

TEST_F(MovieSnapshots, TheMovieInputOfASnapshot)
{
    Run(20);
    std::vector<uint8_t> payload;
    EXPECT_FALSE(Kq7FreezeMovieInput(payload));
    EXPECT_TRUE(payload.empty());
    {
        CaptureOutput quiet;
        ASSERT_EQ(Kq7StartMovieRecording(Path("f.kzq"), 0x01, 0, nullptr, 0), 1);
    }
    Run(6, Walk);
    // The reset adds a frame and a sample of its own, so six frames become seven; with sample 0
    // that makes eight samples of two bytes, 36 bytes with the numbers.
    Kq7RunCommand(Kq7ParseCommand("SoftReset"), 1, 0);
    ASSERT_TRUE(Kq7FreezeMovieInput(payload));
    ASSERT_EQ(payload.size(), 20u + 2 * 8);
    const std::string p(payload.begin(), payload.end());
    EXPECT_EQ(Get32(p, 0), MovieState.MovieID);
    EXPECT_EQ(Get32(p, 4), 7u);  // current frame
    EXPECT_EQ(Get32(p, 8), 7u);  // frames
    EXPECT_EQ(Get32(p, 12), 7u); // current sample
    EXPECT_EQ(Get32(p, 16), 7u); // samples
    EXPECT_EQ(p.substr(20 + 2 * 7), "\xFF\xFF");
}

// A refused payload must leave the replay at frame 4, so the cases can share one running movie;
// the accepted payload comes last because it moves the position.
TEST_F(MovieSnapshots, MovieInputTheMovieRefuses)
{
    Run(20);
    {
        CaptureOutput quiet;
        ASSERT_EQ(Kq7StartMovieRecording(Path("u.kzq"), 0x01, 0, nullptr, 0), 1);
        Run(10, Walk);
        Kq7StopMovie(1);
    }
    std::vector<uint8_t> valid;
    // Builds the five numbers followed by zeroed two-byte samples. The real number of samples is
    // separate from ms, so a payload can claim more than it holds.
    auto input = [](uint32_t id, uint32_t cf, uint32_t mf, uint32_t cs, uint32_t ms, size_t samples) {
        std::string p(20 + 2 * samples, '\0');
        Put32(p, 0, id);
        Put32(p, 4, cf);
        Put32(p, 8, mf);
        Put32(p, 12, cs);
        Put32(p, 16, ms);
        return p;
    };
    {
        const std::string p = input(1000, 0, 0, 0, 0, 1);
        EXPECT_EQ(Kq7UnfreezeMovieInput(reinterpret_cast<const uint8_t*>(p.data()), 22), -3) << "no movie";
    }
    CaptureOutput quiet;
    ASSERT_EQ(Kq7StartMoviePlayback(Path("u.kzq"), 1), 1);
    Run(4);
    const uint32_t id = MovieState.MovieID;
    // Frame 5 of 10, with samples 0 to 10 copied from the movie below: 42 bytes that the movie
    // accepts. Several cases are altered copies of it.
    std::string own = input(id, 5, 10, 5, 10, 11);
    for (size_t n = 0; n <= 10; n++)
    {
        const uint16_t pad = static_cast<uint16_t>(MovieState.Input[2 * n] | MovieState.Input[2 * n + 1] << 8);
        own[20 + 2 * n] = static_cast<char>(pad);
        own[21 + 2 * n] = static_cast<char>(pad >> 8);
    }
    struct Case
    {
        const char* what;
        std::string payload;
        int result;
    };
    const Case cases[] = {
        {"shorter than its numbers", own.substr(0, 19), -1},
        {"a frame past its frame count", input(id, 11, 10, 5, 10, 11), -4},
        {"a sample past its sample count", input(id, 5, 10, 11, 10, 11), -4},
        {"fewer samples than it counts", own.substr(0, own.size() - 1), -4},
        {"no room for the samples besides the numbers", own.substr(0, 2 * 11 + 19), -4},
        {"another id with fewer frames", input(id + 1, 5, 9, 5, 10, 11), -4},
        {"another id with different input", [&] {
             std::string p = own;
             Put32(p, 0, id + 1);
             // Sample 7 lies past the payload's current sample 5, so a comparison that stopped at
             // the current position would miss this change.
             p[20 + 2 * 7] ^= 0x01;
             return p;
         }(), -4},
        {"beyond the read-only movie's end", [&] {
             // Consistent in itself, with 11 frames and 12 samples in 44 bytes, but the read-only
             // movie ends at frame 10 and cannot be extended.
             std::string p = own + std::string(2, '\0');
             Put32(p, 4, 11), Put32(p, 8, 11), Put32(p, 12, 11), Put32(p, 16, 11);
             return p;
         }(), -6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Kq7UnfreezeMovieInput(reinterpret_cast<const uint8_t*>(c.payload.data()),
                                        static_cast<uint32_t>(c.payload.size())),
                  c.result);
        EXPECT_EQ(Kq7IsMoviePlaying(), 1);
        EXPECT_EQ(Kq7MovieFrameNumber(), 4u);
        EXPECT_EQ(MovieState.CurrentSample, 4u);
    }
    EXPECT_EQ(Kq7UnfreezeMovieInput(reinterpret_cast<const uint8_t*>(own.data()), static_cast<uint32_t>(own.size())),
              1);
    EXPECT_EQ(Kq7MovieFrameNumber(), 5u);
}

} // namespace
} // namespace movie_test
