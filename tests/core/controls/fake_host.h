// What the controls call outside themselves, replaced for their tests: the linker wraps each of these
// symbols (tests.cmake), and the wrappers record the calls and answer as a test asks. Resets go on to the real
// machine resets unless a test asks otherwise.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

struct CrosshairCall
{
    int Picture; // the index asked of the picture lookup, -1 for none
    int Foreground;
    int Background;
    int X;
    int Y;
    bool operator==(const CrosshairCall&) const = default;
};

struct FakeHost
{
    // On-screen text and crosshairs.
    std::vector<std::string> InfoTexts;
    std::vector<CrosshairCall> Crosshairs;

    // Snapshot files: the paths asked for and the result to give.
    std::vector<std::string> Saved, Loaded;
    int SaveResult = 1;
    int LoadResult = 1;

    // Movies.
    int MovieMode = 0; // 0 none, 1 playing, 2 recording
    uint32_t MovieFrame = 0;
    std::vector<std::string> MovieCalls;
    std::vector<int> MovieSteps; // the frame_end argument of each step

    // Port hooks.
    int SPCDumpsArmed = 0;
    std::vector<int> SoundChannels;
    int Exits = 0;
    std::vector<int> PortCommands;
    const char* PromptReply = nullptr;
    std::vector<std::string> Prompts;
    const char* FreezeName = nullptr;
    const char* MovieName = nullptr;
    std::map<uint32_t, uint8_t> ButtonStates;                  // ids the host answers when polled
    std::map<uint32_t, int16_t> AxisValues;
    std::map<uint32_t, std::pair<int16_t, int16_t>> Pointers;
    std::vector<uint32_t> Polled; // every id asked, in order

    // Machine resets: the real ones, or (RealResets false) only their controller-port part.
    int Resets = 0;
    int WarmResets = 0;
    bool RealResets = true;
};

extern FakeHost Host;

// A fresh fake host, the controls' map cleared and ports set to their first state, Settings with every
// controller master on, the memory object allocated (the serial reads look at the register shadow).
class ControlsTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;
};
