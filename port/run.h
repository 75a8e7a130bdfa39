// The run entry and the emulation loop: HJRunRom is the whole body of the emulation thread. The front end
// drives it through the run-state words below (pause, resume, reset, stop) and reports joypad 1's buttons.
//
// Threads and calling order:
//   emulation thread (made by the front end): HJSetPaused(0), HJSetRunning(1), HJRunRom(path), HJSetRunning(0)
//   main thread, while the thread runs: HJSetPaused, HJWaitUntilPaused, HJResetGame, HJPressButton,
//     HJReleaseButton; to end: HJSetRunning(0), then HJWaitForEmulationEnd
// While the thread is parked (HJWaitUntilPaused has returned) the main thread may load or save snapshots, reset
// the machine and read or write battery RAM; at no other time does it touch the core.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// The run-state words. Written only through the functions below, except where noted.
extern std::atomic<int32_t> HJEmulationRunning;     // 1 while the front end wants the game to run
extern std::atomic<int32_t> HJEmulationPaused;      // 1 while the front end wants the game held
extern std::atomic<int32_t> HJEmulationDidPause;    // the thread has saved and parked (set by the thread)
extern std::atomic<int32_t> HJEmulationThreadAlive; // 1 from the start of HJRunRom until it returns

// Joypad 1's buttons as the front end reports them; plain control identifiers, not register bits.
enum HJButtonId : uint32_t
{
    HJButtonUp = 0x0001,
    HJButtonLeft = 0x0004,
    HJButtonDown = 0x0010,
    HJButtonRight = 0x0040,
    HJButtonStart = 0x0100,
    HJButtonSelect = 0x0200,
    HJButtonL = 0x0400,
    HJButtonR = 0x0800,
    HJButtonA = 0x1000,
    HJButtonB = 0x2000,
    HJButtonX = 0x4000,
    HJButtonY = 0x8000,
};

struct HJButtonBinding
{
    const char* name; // "A", "Start", ...
    HJButtonId id;
    const char* command; // the command it is bound to
};
// In the order the run entry binds them.
extern const HJButtonBinding kHJButtonBindings[12];

// Attaches joypad 0 to the first controller port and binds the twelve buttons by command name (emulation
// thread, or any thread while no game runs).
void HJBindJoypad1();

// Emulation thread: runs the cartridge at path until HJEmulationRunning goes to 0. Returns 0 after an orderly
// stop, in which the battery RAM and the running state are saved; 1 when the memory, the sound unit or the
// graphics buffers cannot be made, or the cartridge cannot be loaded (an empty or over-long path included):
// the message goes to standard error and nothing is left running or allocated. failure, when given,
// receives that message without its final line feed ("Error opening the ROM file.").
int HJRunRom(const std::string& path, std::string* failure = nullptr);

// Main thread. Flags are clamped to 0 or 1.
void HJSetRunning(int flag);
void HJSetPaused(int flag);
// Returns once the thread has parked and the audio output has gone silent (that last part waits at most about
// 250 ms), or at once when no pause is requested or no thread is alive.
void HJWaitUntilPaused();
// Returns once HJRunRom has returned.
void HJWaitForEmulationEnd();
// Power-on reset of the running game: pauses, saves the battery RAM, resets, loads the battery RAM, resumes.
// Does nothing when no thread is alive.
void HJResetGame();

// Main thread: a press or release of one of joypad 1's buttons, reported before the next frame.
void HJPressButton(uint32_t id);
void HJReleaseButton(uint32_t id);
