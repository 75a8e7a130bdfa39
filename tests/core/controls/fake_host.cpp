/*
 * Stands in at link time for what the controls call outside themselves: the wrappers note their
 * arguments in the shared Host object and answer from fields a test has set there. The movie
 * wrappers also keep a small state in Host.MovieMode, so starting, stopping and querying a movie
 * agree with one another. The two reset wrappers count the call and then run either the real reset
 * or just its controller-port part. The fixture's SetUp replaces Host, Settings and the port state
 * before a test body runs, so records and answers do not carry over from one test to the next.
 */
#include "tests/core/controls/fake_host.h"

#include <cstring>

#include "core/cart/memmap.h"
#include "core/controls.h"
#include "core/cpu.h"
#include "core/settings.h"

// The wrappers are free functions with fixed signatures, so this global is their one way to hand
// records to a test and take answers from it.
FakeHost Host;

namespace
{
// Picture lookups answer a pointer into this table, so that a plot can say which index it was given.
char Pictures[32][2];
} // namespace

// Each wrapper takes the linker name "__wrap_" + the wrapped function's name (see tests.cmake).
#define WRAPS(name) asm("__wrap_" name)
// The linker binds a __real_ name to the original function. Calling Kq7ResetMachine by its own
// name from the wrapper would lead back into the wrapper and recurse.
#define REAL(name) asm("__real_" name)

// The strings hold mangled names, which encode the parameter types: a final v means no parameters,
// PKc a const char*. Changing the parameters of a wrapped function therefore means changing its
// string here as well.
void RealResetMachine() REAL("_Z15Kq7ResetMachinev");
void RealWarmResetMachine() REAL("_Z19Kq7WarmResetMachinev");

void FakeSetInfoText(const char* text) WRAPS("_Z14Kq7SetInfoTextPKc");
// A null text is recorded as an empty string, since a std::string must not be built from null. The
// call still adds one entry.
void FakeSetInfoText(const char* text) { Host.InfoTexts.emplace_back(text ? text : ""); }

const char* FakeFindCrosshairPicture(uint32_t index) WRAPS("_Z23Kq7FindCrosshairPicturej");
// Indices 0 to 31 give a pointer into the table. From 32 on the answer is null, which the plot
// wrapper records as picture -1.
const char* FakeFindCrosshairPicture(uint32_t index) { return index < 32 ? Pictures[index] : nullptr; }

void FakePlotCrosshair(const char* picture, int foreground, int background, int x, int y)
    WRAPS("_Z16Kq7PlotCrosshairPKciiii");
void FakePlotCrosshair(const char* picture, int foreground, int background, int x, int y)
{
    // Turns the pointer back into its index: a row is 2 bytes, so index 3 lies 6 bytes past
    // Pictures[0], and 6 / 2 = 3.
    const int index = picture ? static_cast<int>((picture - Pictures[0]) / 2) : -1;
    Host.Crosshairs.push_back({index, foreground, background, x, y});
}

int FakeSaveSnapshotFile(const std::string& path)
    WRAPS("_Z19Kq7SaveSnapshotFileRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
int FakeSaveSnapshotFile(const std::string& path)
{
    // Just the path is noted and no file is written. The result is whatever the test put in
    // SaveResult, 1 by default.
    Host.Saved.push_back(path);
    return Host.SaveResult;
}

int FakeLoadSnapshotFile(const std::string& path)
    WRAPS("_Z19Kq7LoadSnapshotFileRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE");
int FakeLoadSnapshotFile(const std::string& path)
{
    Host.Loaded.push_back(path);
    return Host.LoadResult;
}

int FakeStopMovie(int quiet) WRAPS("_Z12Kq7StopMoviei");
int FakeStopMovie(int quiet)
{
    Host.MovieCalls.push_back(quiet ? "stop quiet" : "stop");
    // The old mode is read before it is cleared, because the result tells whether a movie was
    // active. The call is recorded in both cases.
    const int was = Host.MovieMode;
    Host.MovieMode = 0;
    return was ? 1 : 0;
}

int FakeStartMovieRecording(const std::string& path, uint8_t padMask, uint8_t options, const uint16_t*, uint32_t)
    WRAPS("_Z22Kq7StartMovieRecordingRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEhhPKtj");
int FakeStartMovieRecording(const std::string& path, uint8_t padMask, uint8_t options, const uint16_t*, uint32_t)
{
    // to_string promotes the 8-bit arguments to int, so a mask of 0xFF is recorded as "255" and
    // not as a character.
    Host.MovieCalls.push_back("record " + path + " " + std::to_string(padMask) + " " + std::to_string(options));
    Host.MovieMode = 2;
    return 1;
}

int FakeStartMoviePlayback(const std::string& path, int readOnly)
    WRAPS("_Z21Kq7StartMoviePlaybackRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEi");
int FakeStartMoviePlayback(const std::string& path, int readOnly)
{
    Host.MovieCalls.push_back("play " + path + " " + std::to_string(readOnly));
    Host.MovieMode = 1;
    return 1;
}

int FakeIsMovieActive() WRAPS("_Z16Kq7IsMovieActivev");
int FakeIsMovieActive() { return Host.MovieMode != 0; }
int FakeIsMoviePlaying() WRAPS("_Z17Kq7IsMoviePlayingv");
int FakeIsMoviePlaying() { return Host.MovieMode == 1; }
uint32_t FakeMovieFrameNumber() WRAPS("_Z19Kq7MovieFrameNumberv");
// Without a movie the frame number is 0, whatever the test left in MovieFrame.
uint32_t FakeMovieFrameNumber() { return Host.MovieMode ? Host.MovieFrame : 0; }
void FakeAdvanceMovie(int frameEnd) WRAPS("_Z15Kq7AdvanceMoviei");
void FakeAdvanceMovie(int frameEnd) { Host.MovieSteps.push_back(frameEnd); }
void FakeRecordMovieReset() WRAPS("_Z19Kq7RecordMovieResetv");
void FakeRecordMovieReset()
{
    // A marker is noted only while recording (mode 2). During playback or without a movie the call
    // leaves no trace.
    if (Host.MovieMode == 2)
        Host.MovieCalls.push_back("reset marker");
}

void FakeArmKeyOnSPCDump() WRAPS("_Z18Kq7ArmKeyOnSPCDumpv");
void FakeArmKeyOnSPCDump() { Host.SPCDumpsArmed++; }
void FakeToggleSoundChannel(int channel) WRAPS("_Z20HJToggleSoundChanneli");
void FakeToggleSoundChannel(int channel) { Host.SoundChannels.push_back(channel); }
int FakeExitEmulator(int code) WRAPS("_Z14HJExitEmulatori");
int FakeExitEmulator(int code)
{
    // The call is counted and returns, so the test process goes on running.
    Host.Exits++;
    return code;
}
int FakeExecutePortCommand(int command) WRAPS("_Z20HJExecutePortCommandi");
int FakeExecutePortCommand(int command)
{
    Host.PortCommands.push_back(command);
    return command;
}
const char* FakePromptForString(const char* message) WRAPS("_Z17HJPromptForStringPKc");
const char* FakePromptForString(const char* message)
{
    Host.Prompts.emplace_back(message);
    return Host.PromptReply;
}
const char* FakeChooseFreezeFileName(int) WRAPS("_Z22HJChooseFreezeFileNamei");
const char* FakeChooseFreezeFileName(int) { return Host.FreezeName; }
const char* FakeChooseMovieFileName(int) WRAPS("_Z21HJChooseMovieFileNamei");
const char* FakeChooseMovieFileName(int) { return Host.MovieName; }

int FakeReadButtonState(uint32_t id, uint8_t* pressed) WRAPS("_Z17HJReadButtonStatejPh");
int FakeReadButtonState(uint32_t id, uint8_t* pressed)
{
    // The id is noted before the lookup, so polls that get no answer show up in the log too.
    Host.Polled.push_back(id);
    // find is used because operator[] would insert the missing id, and the next poll would then be
    // answered with 0. For an unknown id the caller's variable stays untouched.
    const auto it = Host.ButtonStates.find(id);
    if (it == Host.ButtonStates.end())
        return 0;
    *pressed = it->second;
    return 1;
}
int FakeReadAxisValue(uint32_t id, int16_t* value) WRAPS("_Z15HJReadAxisValuejPs");
int FakeReadAxisValue(uint32_t id, int16_t* value)
{
    Host.Polled.push_back(id);
    const auto it = Host.AxisValues.find(id);
    if (it == Host.AxisValues.end())
        return 0;
    *value = it->second;
    return 1;
}
int FakeReadPointerPosition(uint32_t id, int16_t* x, int16_t* y) WRAPS("_Z21HJReadPointerPositionjPsS_");
int FakeReadPointerPosition(uint32_t id, int16_t* x, int16_t* y)
{
    Host.Polled.push_back(id);
    const auto it = Host.Pointers.find(id);
    if (it == Host.Pointers.end())
        return 0;
    *x = it->second.first;
    *y = it->second.second;
    return 1;
}

void FakeResetMachine() WRAPS("_Z15Kq7ResetMachinev");
void FakeResetMachine()
{
    // Counted before the branch, so Resets is right with both settings of RealResets.
    Host.Resets++;
    if (Host.RealResets)
        RealResetMachine();
    else
        Kq7ResetControllerPorts(); // what the machine's reset does to the controls
}
void FakeWarmResetMachine() WRAPS("_Z19Kq7WarmResetMachinev");
void FakeWarmResetMachine()
{
    Host.WarmResets++;
    if (Host.RealResets)
        RealWarmResetMachine();
    else
        Kq7SoftResetControllerPorts();
}

void ControlsTest::SetUp()
{
    Host = FakeHost{};
    Settings = SSettings{};
    // Attaching a device is refused while its master is 0, so the masters are switched on after
    // the settings have been cleared.
    Settings.MouseMaster = Settings.SuperScopeMaster = Settings.JustifierMaster = Settings.MultiPlayer5Master = 1;
    Settings.InfoTextFrames = 120;
    // ASSERT ends SetUp on failure, as the lines below and the tests write into this memory.
    ASSERT_EQ(Memory.Allocate(), 1);
    std::memset(Memory.ROMPath, 0, sizeof Memory.ROMPath);
    OpenBus = 0;
    PPU.ScreenHeight = 224;
    // The map is cleared before the ports are set, because clearing it also resets device state
    // such as buttons, crosshairs and the turbo speed.
    Kq7ClearControlMap();
    SControllerPorts& p = ControllerPorts;
    p.NewControllers[0] = kDeviceJoypad1;
    p.NewControllers[1] = kDeviceNone;
    // Nothing is current yet: joypad 1 is selected for port 1 but is not read until a falling
    // strobe edge makes it current.
    p.CurControllers[0] = p.CurControllers[1] = kDeviceNone;
    for (auto& slots : p.MultitapPads)
        for (int8_t& slot : slots)
            slot = kDeviceNone;
    // Clearing the map keeps the turbo and sticky toggles of a joypad, so the joypads are reset
    // whole here.
    for (JoypadState& j : p.Joypads)
        j = JoypadState{};
    p.PadRead = p.PadReadLast = 0;
}

void ControlsTest::TearDown()
{
    Kq7ClearControlMap();
    Memory.Release();
    Settings = SSettings{};
}
