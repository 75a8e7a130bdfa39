// The movie reader on damaged files: every cut of the front of a file and mutated header, ROM-block and
// stream bytes. Each file is either played, with the movie record holding what the file says, or refused with
// an error code, a refused one leaving the machine, the controllers and the movie record as they were; the
// sanitizer build checks that no read strays.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/movie.h"
#include "tests/core/movie/movie_support.h"
#include "tests/support/capture.h"

namespace movie_test
{
namespace
{

// Feeds damaged movie files to playback and judges each outcome. SetUp records one intact
// eight-frame movie, and the first three tests derive their files from its bytes and pass them to
// Try, which writes the file, starts playback and checks the result. A played file is compared
// with MovieState, stepped a little and stopped; for a refused one, copies of the state taken
// before the start must equal the state after it. The last test keeps one replay running and gives
// it random snapshot input instead.
class MovieFuzz : public MovieMachine
{
  protected:
    void SetUp() override
    {
        MovieMachine::SetUp();
        Run(20);
        valid = ReadWholeFile(Record("valid.kzq", 8, Walk));
        parsed = ParseMovie(valid);
    }

    // Plays the bytes as a movie file and checks the outcome; the result.
    int Try(const std::string& bytes)
    {
        std::ofstream(Path("fuzz.kzq"), std::ios::binary | std::ios::trunc) << bytes;
        const std::vector<uint8_t> before = MachineFingerprint();
        const ControllerSetup setup = CurrentSetup();
        const MovieFields movie = CurrentMovie();
        int result;
        {
            CaptureOutput quiet;
            result = Kq7StartMoviePlayback(Path("fuzz.kzq"), 0);
            if (result == 1)
            {
                EXPECT_EQ(Kq7IsMoviePlaying(), 1);
                // ExpectLoaded wants frame and sample still at 0, so it has to run before the
                // first step.
                ExpectLoaded(bytes);
                // Six steps alternate latch and frame end, three frames in all. A damaged count
                // may end the movie earlier, so the bounds come from the record and not from the
                // intact movie.
                for (int i = 0; i < 6; i++)
                {
                    Kq7AdvanceMovie(i % 2);
                    const SMovieState& m = MovieState;
                    EXPECT_LE(m.CurrentFrame, m.MaxFrame);
                    EXPECT_LE(m.CurrentSample, m.MaxSample);
                    // The input holds MaxSample + 1 samples, as sample 0 precedes the first step.
                    // The arithmetic is 64-bit because a count of 0xFFFFFFFF plus one would wrap
                    // to 0 in 32 bits.
                    EXPECT_LE(m.Cursor, uint64_t{m.SampleSize} * (uint64_t{m.MaxSample} + 1));
                }
                Kq7StopMovie(1);
            }
        }
        if (result != 1)
        {
            EXPECT_TRUE(result == -1 || result == -2 || result == -3 || result <= -4) << result;
            EXPECT_EQ(Kq7IsMovieActive(), 0);
            EXPECT_TRUE(MachineFingerprint() == before) << "a refused file changed the machine";
            EXPECT_TRUE(CurrentSetup() == setup) << "a refused file changed the controllers";
            EXPECT_TRUE(CurrentMovie() == movie) << "a refused file changed the movie state";
        }
        return result;
    }

    // The movie record as a start sets it, or leaves it when it refuses the file.
    struct MovieFields
    {
        int32_t mode;
        std::string filename, romName;
        uint32_t numbers[11];
        uint8_t bytes[6];
        int8_t ids[2][4];
        std::vector<uint8_t> input;
        size_t cursor;
        bool operator==(const MovieFields&) const = default;
    };
    static MovieFields CurrentMovie()
    {
        const SMovieState& m = MovieState;
        // ROMName is copied by its full size, so bytes after a zero count in the comparison too
        // and no terminator is needed.
        MovieFields f{m.Mode,
                      m.Filename,
                      std::string(m.ROMName, sizeof m.ROMName),
                      {m.ROMCRC32, m.MovieID, m.Version, m.SnapshotOffset, m.InputOffset, m.MaxFrame,
                       m.MaxSample, m.CurrentFrame, m.CurrentSample, m.SampleSize, m.RerecordCount},
                      {m.PadMask, m.Options, m.SyncFlags, m.ReadOnly, m.PortType[0], m.PortType[1]},
                      {},
                      m.Input,
                      m.Cursor};
        std::memcpy(f.ids, m.PortIDs, sizeof f.ids);
        return f;
    }

    // A played file: the record holds what the file's header and samples say, read here on their own.
    void ExpectLoaded(const std::string& bytes)
    {
        const SMovieState& m = MovieState;
        EXPECT_EQ(m.Version, Get32(bytes, 4));
        EXPECT_EQ(m.MovieID, Get32(bytes, 8));
        EXPECT_EQ(m.RerecordCount, Get32(bytes, 12));
        EXPECT_EQ(m.MaxFrame, Get32(bytes, 16));
        EXPECT_EQ(m.PadMask, static_cast<uint8_t>(bytes[20]));
        EXPECT_EQ(m.Options, static_cast<uint8_t>(bytes[21]));
        EXPECT_EQ(m.SyncFlags, static_cast<uint8_t>(bytes[23]));
        EXPECT_EQ(m.SnapshotOffset, Get32(bytes, 24));
        EXPECT_EQ(m.InputOffset, Get32(bytes, 28));
        // A header with 8 frames and 3 samples must load as 8 samples.
        EXPECT_EQ(m.MaxSample, std::max(Get32(bytes, 32), m.MaxFrame)) << "raised to the frame count";
        EXPECT_EQ(m.PortType[0], static_cast<uint8_t>(bytes[36]));
        EXPECT_EQ(m.PortType[1], static_cast<uint8_t>(bytes[37]));
        EXPECT_EQ(std::memcmp(m.PortIDs, bytes.data() + 38, 8), 0);
        // The size of one sample is two bytes for each joypad in the mask plus the bytes of each
        // port's device: mask 0x01 with a type 2 device in one port gives 2 + 5 = 7.
        size_t sampleSize = 2 * static_cast<size_t>(__builtin_popcount(m.PadMask));
        for (uint8_t type : m.PortType)
            sampleSize += type == 2 ? 5 : type == 3 ? 6 : type == 4 ? 11 : 0;
        EXPECT_EQ(m.SampleSize, sampleSize);
        EXPECT_EQ(m.CurrentFrame, 0u);
        EXPECT_EQ(m.CurrentSample, 0u);
        EXPECT_EQ(m.ReadOnly, 0);
        EXPECT_EQ(m.Filename, Path("fuzz.kzq"));
        const uint64_t inputBytes = uint64_t{sampleSize} * (m.MaxSample + uint64_t{1});
        // A fatal check, since the memcmp below would read past the end of bytes if it failed.
        ASSERT_LE(m.InputOffset + inputBytes, bytes.size()) << "samples past the end of the file";
        ASSERT_GE(m.Input.size(), inputBytes);
        EXPECT_EQ(std::memcmp(m.Input.data(), bytes.data() + m.InputOffset, inputBytes), 0) << "the samples";
    }

    std::string valid;
    MovieFile parsed;
};

// Cuts at each length around the borders between the file's parts and at wide steps inside the
// snapshot stream. The intact file has to play first, or a refusal would prove nothing about the
// cut.
TEST_F(MovieFuzz, EveryCutOfTheFileIsRefused)
{
    ASSERT_EQ(Try(valid), 1);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= parsed.snapshotOffset + 64; n++)
        lengths.push_back(n);
    for (size_t n = parsed.snapshotOffset + 64; n < parsed.inputOffset; n += 509)
        lengths.push_back(n);
    // Starts 8 bytes before the samples and stops one byte short of the whole file: even a last
    // sample missing its final byte has to be refused.
    for (size_t n = parsed.inputOffset - 8; n < valid.size(); n++)
        lengths.push_back(n);
    for (size_t n : lengths)
    {
        SCOPED_TRACE(n);
        EXPECT_LT(Try(valid.substr(0, n)), 0);
    }
}

TEST_F(MovieFuzz, MutatedHeaderBytesArePlayedOrRefused)
{
    int played = 0, refused = 0;
    for (size_t at = 0; at < parsed.snapshotOffset; at++)
    {
        const uint8_t original = static_cast<uint8_t>(valid[at]);
        for (uint8_t value : {uint8_t{0x00}, uint8_t{0xFF}, static_cast<uint8_t>(original ^ 0x01),
                              static_cast<uint8_t>(original ^ 0x80)})
        {
            // An equal value would leave the file intact, so a byte of 0x00 gets three tries,
            // 0xFF, 0x01 and 0x80, in place of four.
            if (value == original)
                continue;
            SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int(value));
            std::string bytes = valid;
            bytes[at] = static_cast<char>(value);
            (Try(bytes) == 1 ? played : refused)++;
        }
    }
    // Both outcomes are reached: the metadata and ROM block are not checked, the numbers are.
    EXPECT_GT(played, 0);
    EXPECT_GT(refused, 0);
}

TEST_F(MovieFuzz, RandomDamageToTheHeaderAndTheStream)
{
    std::mt19937 random(20261216);
    for (int round = 0; round < 300; round++)
    {
        std::string bytes = valid;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; i++)
        {
            // Mostly the header's numbers, sometimes the start of the stream or the samples.
            const uint32_t where = random() % 4;
            size_t at;
            if (where < 2)
                at = random() % 64;
            else if (where == 2)
                at = parsed.snapshotOffset + random() % 64;
            else
                at = parsed.inputOffset + random() % (valid.size() - parsed.inputOffset);
            // The new byte can equal the old one and leave the file undamaged, which is why the
            // outcome of Try is not asserted below.
            bytes[at] = static_cast<char>(random());
        }
        if (random() % 5 == 0)
            bytes.resize(random() % bytes.size());
        SCOPED_TRACE(round);
        Try(bytes);
    }
}

TEST_F(MovieFuzz, RandomMovieInputOfASnapshot)
{
    CaptureOutput quiet;
    ASSERT_EQ(Kq7StartMoviePlayback(Path("valid.kzq"), 1), 1);
    std::mt19937 random(7);
    for (int round = 0; round < 2000; round++)
    {
        SCOPED_TRACE(round);
        std::string p(random() % 64, '\0');
        for (char& c : p)
            c = static_cast<char>(random() % 3 ? 0 : random());
        // Twenty bytes hold the five numbers; with the movie's own id in the first, the payload
        // counts as this movie's and not as another's.
        if (p.size() >= 20 && random() % 2)
            Put32(p, 0, MovieState.MovieID);
        const int result =
            Kq7UnfreezeMovieInput(reinterpret_cast<const uint8_t*>(p.data()), static_cast<uint32_t>(p.size()));
        // -1 is a payload that is too short, -4 one that is inconsistent, -6 one past the
        // read-only end; -3, for no movie, must not occur while the replay runs.
        EXPECT_TRUE(result == 1 || result == -1 || result == -4 || result == -6) << result;
        EXPECT_EQ(Kq7IsMoviePlaying(), 1);
        EXPECT_LE(MovieState.CurrentSample, MovieState.MaxSample);
    }
}

} // namespace
} // namespace movie_test
