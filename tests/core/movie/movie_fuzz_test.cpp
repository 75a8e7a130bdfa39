// The movie reader on damaged files: every cut of the front of a file and mutated header, ROM-block and stream
// bytes. Each file is either played or refused with an error code, a refused one leaving the machine and the
// controllers as they were; the sanitizer build checks that no read strays.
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
        int result;
        {
            CaptureOutput quiet;
            result = Kq7StartMoviePlayback(Path("fuzz.kzq"), 0);
            if (result == 1)
            {
                EXPECT_EQ(Kq7IsMoviePlaying(), 1);
                for (int i = 0; i < 6; i++)
                    Kq7AdvanceMovie(i % 2);
                Kq7StopMovie(1);
            }
        }
        if (result != 1)
        {
            EXPECT_TRUE(result == -1 || result == -2 || result == -3 || result <= -4) << result;
            EXPECT_EQ(Kq7IsMovieActive(), 0);
            EXPECT_TRUE(MachineFingerprint() == before) << "a refused file changed the machine";
            EXPECT_TRUE(CurrentSetup() == setup) << "a refused file changed the controllers";
        }
        return result;
    }

    std::string valid;
    MovieFile parsed;
};

TEST_F(MovieFuzz, EveryCutOfTheFileIsRefused)
{
    ASSERT_EQ(Try(valid), 1);
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= parsed.snapshotOffset + 64; n++)
        lengths.push_back(n);
    for (size_t n = parsed.snapshotOffset + 64; n < parsed.inputOffset; n += 509)
        lengths.push_back(n);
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
        if (p.size() >= 20 && random() % 2)
            Put32(p, 0, MovieState.MovieID);
        const int result =
            Kq7UnfreezeMovieInput(reinterpret_cast<const uint8_t*>(p.data()), static_cast<uint32_t>(p.size()));
        EXPECT_TRUE(result == 1 || result == -1 || result == -4 || result == -6) << result;
        EXPECT_EQ(Kq7IsMoviePlaying(), 1);
        EXPECT_LE(MovieState.CurrentSample, MovieState.MaxSample);
    }
}

} // namespace
} // namespace movie_test
