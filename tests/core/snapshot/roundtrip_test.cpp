// A snapshot of a running cartridge, loaded back: the next 60 frames (picture, sound and memory) are those
// of a run that never saved.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/apu/SNES_SPC.h"
#include "core/apu/glue.h"
#include "core/apu/sound_state.h"
#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "core/video/video.h"
#include "port/port.h"
#include "tests/support/capture.h"
#include "tests/support/temp_home.h"
#include "tests/support/testdata.h"

namespace
{

// The screen buffer the core draws into, room for every output.
constexpr uint32_t kScreenRowPixels = 512;
constexpr uint32_t kScreenRows = 478;

// What one frame leaves behind.
struct Frame
{
    std::vector<uint16_t> picture; // the finished frame, FrameWidth x FrameHeight
    std::vector<uint8_t> workRAM;
    std::vector<uint8_t> videoRAM;
    std::vector<uint8_t> sound;   // the sound unit's whole state
    std::vector<int16_t> samples; // what the sound output took

    bool operator==(const Frame&) const = default;
};

// What the sound output takes from the sound unit after the frame, as the audio thread would.
std::vector<int16_t> TakeSamples()
{
    Kq7QueueDSPSamples();
    std::vector<int16_t> output(static_cast<size_t>(std::max(Kq7ReadySampleCount(), 0)));
    if (!output.empty() && !Kq7FillSoundBuffer(reinterpret_cast<uint8_t*>(output.data()), int(output.size())))
        output.clear();
    return output;
}

std::vector<int16_t> Joined(const std::vector<Frame>& frames)
{
    std::vector<int16_t> all;
    for (const Frame& f : frames)
        all.insert(all.end(), f.samples.begin(), f.samples.end());
    return all;
}

// The last finished picture on the screen.
std::vector<uint16_t> Picture()
{
    std::vector<uint16_t> picture;
    for (uint32_t y = 0; y < std::min<uint32_t>(VideoState.FrameHeight, kScreenRows); y++)
    {
        const uint16_t* row = DrawContext.ScreenBuffer + static_cast<size_t>(y) * DrawContext.RowPixels;
        picture.insert(picture.end(), row, row + std::min<uint32_t>(VideoState.FrameWidth, kScreenRowPixels));
    }
    return picture;
}

std::vector<Frame> RunFrames(int count)
{
    std::vector<Frame> frames;
    for (int i = 0; i < count; i++)
    {
        Kq7RunFrame();
        Frame f;
        for (uint32_t y = 0; y < std::min<uint32_t>(VideoState.FrameHeight, kScreenRows); y++)
        {
            const uint16_t* row = DrawContext.ScreenBuffer + static_cast<size_t>(y) * DrawContext.RowPixels;
            f.picture.insert(f.picture.end(), row,
                             row + std::min<uint32_t>(VideoState.FrameWidth, kScreenRowPixels));
        }
        f.workRAM.assign(Memory.WorkRAM, Memory.WorkRAM + CMemory::kWorkRAMSize);
        f.videoRAM.assign(Memory.VideoRAM, Memory.VideoRAM + CMemory::kVideoRAMSize);
        f.sound.resize(kAPUStateSize);
        Kq7SaveAPUState(f.sound.data());
        f.samples = TakeSamples();
        frames.push_back(std::move(f));
    }
    return frames;
}

class RoundTrip : public TempHomeTest, public ::testing::WithParamInterface<const char*>
{
  protected:
    std::vector<uint16_t> screen = std::vector<uint16_t>(kScreenRowPixels * kScreenRows);

    void SetUp() override
    {
        HJPrepareSettings(kAutomaticFrameSkip);
        ASSERT_EQ(Memory.Allocate(), 1);
        ASSERT_EQ(Kq7CreateAPU(), 1);
        Kq7OpenSoundOutput(2132, 0);
        DrawContext.PitchBytes = kScreenRowPixels * 2;
        DrawContext.ScreenBuffer = screen.data();
        ASSERT_EQ(Kq7SetUpGraphics(), 1);
    }
    void TearDown() override
    {
        Kq7TearDownGraphics();
        DrawContext.ScreenBuffer = nullptr;
        Memory.Release();
        Kq7DestroyAPU();
        std::memset(Memory.ReadMap, 0, sizeof Memory.ReadMap);
        std::memset(Memory.WriteMap, 0, sizeof Memory.WriteMap);
        Settings = SSettings{};
    }
};

TEST_P(RoundTrip, TheNext60FramesAreThoseOfARunThatNeverSaved)
{
    const std::string rom = TestDataPath(GetParam());
    const std::string path = home.Path() + "/state.frz";
    int loaded, saved, restored;
    std::vector<Frame> before, reference, replay;
    std::vector<uint16_t> shown; // the screen right after the load: the screenshot
    {
        CaptureOutput quiet;
        loaded = Memory.LoadCartridge(rom);
        before = RunFrames(90);
        saved = Kq7SaveSnapshotFile(path);
        reference = RunFrames(60);
        restored = Kq7LoadSnapshotFile(path);
        shown = Picture();
        replay = RunFrames(60);
    }
    ASSERT_EQ(loaded, 1);
    ASSERT_EQ(saved, 1);
    ASSERT_EQ(restored, 1);
    EXPECT_TRUE(shown == before.back().picture);
    // The cartridges draw something: a picture of more than one colour.
    const std::vector<uint16_t>& last = reference.back().picture;
    ASSERT_FALSE(last.empty());
    EXPECT_NE(std::count(last.begin(), last.end(), last[0]), static_cast<std::ptrdiff_t>(last.size()));
    for (size_t i = 0; i < reference.size(); i++)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(replay[i].picture == reference[i].picture);
        ASSERT_TRUE(replay[i].workRAM == reference[i].workRAM);
        ASSERT_TRUE(replay[i].videoRAM == reference[i].videoRAM);
        ASSERT_TRUE(replay[i].sound == reference[i].sound);
    }
    // The sound output is the same stream. A load restarts the output's resampler (it is not machine
    // state), which delays the stream by a few values of silence.
    const std::vector<int16_t> heard = Joined(reference);
    const std::vector<int16_t> replayed = Joined(replay);
    ASSERT_GT(heard.size(), 60000u);
    size_t delay = 0;
    while (delay < 16 && replayed[delay] == 0)
        delay++;
    bool same = false;
    for (size_t shift = 0; shift <= 4 && !same; shift += 2)
    {
        const size_t n = std::min(replayed.size(), heard.size() - shift) - delay;
        same =
            std::equal(replayed.begin() + delay, replayed.begin() + delay + n, heard.begin() + delay + shift);
    }
    EXPECT_TRUE(same) << "the sound output differs beyond the resampler's restart";
}

INSTANTIATE_TEST_SUITE_P(Cartridges, RoundTrip,
                         ::testing::Values("roms/homebrew/sdk-examples/music.sfc",
                                           "roms/homebrew/sdk-examples/likemario.sfc",
                                           "roms/homebrew/sdk-examples/Mode7.sfc"));

} // namespace
