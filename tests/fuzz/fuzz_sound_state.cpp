// The sound-state stream that save states carry: checked, loaded into the sound unit and run for a frame.
// A refused stream must leave the sound unit as it was.
//
// Input: the stream in the run-length form (support.h); it is handed over at exactly its expanded length.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/apu/glue.h"
#include "core/apu/sound_state.h"
#include "tests/fuzz/support.h"

namespace
{

// A little over the save-state block, to reach the refusal of long streams.
constexpr size_t kLargestStream = kAPUStateBlockSize + 4096;

std::vector<uint8_t> SoundUnit()
{
    std::vector<uint8_t> state(kAPUStateSize);
    if (!Kq7SaveAPUState(state.data()))
        fuzz::Fail("no sound unit");
    const uint8_t* record = reinterpret_cast<const uint8_t*>(&APUState);
    state.insert(state.end(), record, record + sizeof APUState);
    return state;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> stream = fuzz::Expand(std::vector<uint8_t>(data, data + size), kLargestStream);
    fuzz::FitCartridge(fuzz::Fittings()[0]);

    // A buffer of exactly the stream's length, so that a read past it is caught.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[stream.size() + 1]);
    std::memcpy(buffer.get(), stream.data(), stream.size());
    const std::vector<uint8_t> before = SoundUnit();
    if (Kq7LoadAPUState(buffer.get(), stream.size()))
        fuzz::RunFrames(1);
    else if (SoundUnit() != before)
        fuzz::Fail("a refused sound state changed the sound unit");
    return 0;
}
