// The movie reader: the header, the metadata, the ROM block, the start (battery RAM or a snapshot) and the
// samples, played for a few frames; then, on request, a snapshot taken during the movie is loaded back, as a
// rewind or a re-record does, so that the movie input it carries is read as well.
//
// Input: one byte (bit 0 read-only, bit 1 rewind through a snapshot after the frames), then the movie file.
#include <cstdint>
#include <string>
#include <vector>

#include "core/movie.h"
#include "core/snapshot.h"
#include "tests/fuzz/support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Start();
    Kq7SetMovieClock([]() -> uint32_t { return 0x5EED; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t mode = in.Byte();
    fuzz::FitCartridge(fuzz::Fittings()[0]);

    const std::string path = fuzz::InHome("Game.kzq");
    if (!fuzz::WriteFile(path, in.Rest()))
        fuzz::Fail("cannot write the movie");
    if (Kq7StartMoviePlayback(path, mode & 0x01) == MovieOK)
    {
        fuzz::RunFrames(3);
        if ((mode & 0x02) && Kq7IsMovieActive())
        {
            const std::string state = fuzz::InHome("Game.001.frz");
            if (Kq7SaveSnapshotFile(state) == 1 && Kq7LoadSnapshotFile(state) == 1)
                fuzz::RunFrames(1);
        }
        Kq7StopMovie(1);
    }
    return 0;
}
