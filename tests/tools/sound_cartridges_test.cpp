// Cartridges that exercise the sound unit, run through the headless driver: the SPC700 test cartridge's
// own verdict, and the music example's sound as the driver writes it to a WAV file.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/run_tool.h"
#include "tests/support/temp_home.h"
#include "tests/support/testdata.h"

namespace
{

uint32_t Le32(const std::string& s, size_t at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint16_t Le16(const std::string& s, size_t at)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
    return uint16_t(p[0] | p[1] << 8);
}

// The SPC700 test cartridge uploads its tests through the boot ROM, runs every SPC700 instruction and
// writes "Success" at BG1 word $0032 when all pass, or "Failed" there with the registers and the test
// number below. It finishes in about 250 frames.
TEST_F(TempHomeTest, SpcTestCartridgeReportsSuccess)
{
    const std::string rom = TestDataPath("roms/cpu/spctest.sfc");
    const std::string vramPath = home.Path() + "/v.bin";
    ToolResult r = RunTool(KUMREL_RUN, {rom, "--frames", "600", "--dump-vram", vramPath});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string vram = ReadWholeFile(vramPath);
    ASSERT_EQ(vram.size(), 0x10000u);
    std::string text, screen;
    for (size_t w = 0; w < 32 * 32; w++)
    {
        const char c = vram[2 * w];
        const char shown = (c >= 0x20 && c < 0x7F) ? c : ' ';
        if (w >= 0x32 && w < 0x32 + 7)
            text += shown;
        screen += shown;
        if (w % 32 == 31)
            screen += '\n';
    }
    EXPECT_EQ(text, "Success") << "the screen:\n" << screen;
}

// The music example plays a tune on the sound CPU. Its WAV: 32 kHz 16-bit stereo, as long as the frames
// run, and in tenth-of-a-second windows mostly sounding and never clipping for long.
TEST_F(TempHomeTest, MusicExampleMakesSound)
{
    const std::string rom = TestDataPath("roms/homebrew/sdk-examples/music.sfc");
    const std::string wavPath = home.Path() + "/music.wav";
    const int frames = 900;
    ToolResult r = RunTool(KUMREL_RUN, {rom, "--frames", std::to_string(frames), "--dump-audio", wavPath});
    ASSERT_EQ(r.status, 0) << r.err;

    const std::string wav = ReadWholeFile(wavPath);
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(Le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(Le32(wav, 16), 16u);
    EXPECT_EQ(Le16(wav, 20), 1) << "PCM";
    EXPECT_EQ(Le16(wav, 22), 2) << "stereo";
    EXPECT_EQ(Le32(wav, 24), 32000u);
    EXPECT_EQ(Le32(wav, 28), 128000u);
    EXPECT_EQ(Le16(wav, 32), 4);
    EXPECT_EQ(Le16(wav, 34), 16);
    EXPECT_EQ(wav.substr(36, 4), "data");
    ASSERT_EQ(Le32(wav, 40), wav.size() - 44);

    std::vector<int16_t> values((wav.size() - 44) / 2);
    std::memcpy(values.data(), wav.data() + 44, values.size() * 2);
    // 262 lines of 1,364 master cycles a frame, 32 kHz counted as 15664/328125 sound clocks a cycle.
    const double expected = frames * 262.0 * 1364 * 15664 / 328125 / 32;
    EXPECT_NEAR(double(values.size() / 2), expected, 64.0);

    const size_t window = 2 * 3200;
    int windows = 0, silent = 0, clipped = 0;
    for (size_t at = 0; at + window <= values.size(); at += window)
    {
        double energy = 0;
        int extremes = 0;
        for (size_t i = at; i < at + window; i++)
        {
            energy += double(values[i]) * values[i];
            extremes += values[i] == 32767 || values[i] == -32768;
        }
        windows++;
        silent += std::sqrt(energy / window) < 100;
        clipped += extremes > int(window / 100);
    }
    EXPECT_LT(silent, windows / 4) << "silent windows of " << windows;
    EXPECT_LT(clipped, windows / 20) << "clipped windows of " << windows;
}

TEST_F(TempHomeTest, DumpAudioNeedsAFileName)
{
    const std::string rom = TestDataPath("roms/homebrew/sdk-examples/music.sfc");
    ToolResult r = RunTool(KUMREL_RUN, {rom, "--dump-audio"});
    EXPECT_EQ(r.status, 2);
    r = RunTool(KUMREL_RUN, {rom, "--frames", "1", "--dump-audio", home.Path() + "/no/such/folder/a.wav"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write the sound dump"), std::string::npos) << r.err;
}

} // namespace
