// Running control commands: joypad buttons with turbo, sticky and toggle behaviour, the other devices'
// buttons and pointers, axes, pseudo-pointers and pseudo-buttons, multi-command sequences spread over frames,
// the emulator commands and the commands' frame-end work.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/apu/glue.h"
#include "core/cart/memmap.h"
#include "core/controls.h"
#include "core/cpu.h"
#include "core/movie.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "core/video/video.h"
#include "port/port.h"

namespace
{

// Carries out control commands by changing controller port state, pseudo-device state or settings,
// or by calling into the rest of the emulator. Kq7RunCommand picks the handler by command type. A
// multi-command goes through RunMulti to Kq7StepMulti, which calls Kq7RunCommand again for its
// elements until it meets a pause; what remains is queued as a PendingRun. Kq7RunFrameEndCommands
// is meant to run once per frame: it moves the pseudo-pointers, whose speeds the pointer commands
// set, then takes the queued runs one step further. Kq7EndPendingRuns drops the queue and may be
// called even while it is being walked.
struct PendingRun
{
    // Index of the element to run next, already past the pause that stopped the run.
    int Position;
    // The press state that started the run, kept for later elements that don't fix their own.
    uint8_t Pressed;
    uint32_t Sequence;
};

// Runs waiting for the next frame end, in the order they were started.
std::vector<PendingRun> PendingRuns;
// Counts the times the pending runs were ended, so that a frame-end walk notices a reset inside a step.
uint32_t PendingGeneration;

// Pixels per frame end, indexed by a command's Speed. Var starts at 1 like Slow, but
// MovePseudoPointers then speeds it up.
constexpr int kPointerSpeeds[4] = {1, 1, 4, 8}; // Var, Slow, Med, Fast

// Emulator command numbers.
enum : uint16_t
{
    BeginRecordingMovie = 0,
    ClipWindows = 1,
    Debugger = 2,
    DecEmuTurbo = 3,
    DecFrameRate = 4,
    DecFrameTime = 5,
    DecTurboSpeed = 6,
    EmuTurbo = 7,
    EndRecordingMovie = 8,
    ExitEmu = 9,
    IncEmuTurbo = 10,
    IncFrameRate = 11,
    IncFrameTime = 12,
    IncTurboSpeed = 13,
    LoadFreezeFile = 14,
    LoadMovie = 15,
    LoadOopsFile = 16,
    Pause = 17,
    // Only the ends of a numbered range are named: RunEmulatorCommand gets the slot by
    // subtraction, so 21 is slot 21 - 18 = 3. The numbers within a range must stay consecutive.
    QuickLoad000 = 18,
    QuickLoad010 = 28,
    QuickSave000 = 29,
    QuickSave010 = 39,
    Reset = 40,
    SaveFreezeFile = 41,
    SaveSPC = 42,
    Screenshot = 43,
    SeekToFrame = 44,
    SoftReset = 45,
    SoundChannel0 = 46,
    SoundChannel7 = 53,
    SoundChannelsOn = 54,
    SwapJoypads = 55,
    ToggleBG0 = 56,
    ToggleBG3 = 59,
    ToggleEmuTurbo = 60,
    ToggleSprites = 61,
    ToggleTransparency = 62,
};

// The on-screen text of the last command: the video unit may keep the pointer while the text is shown.
char InfoText[256];

void ShowText(const char* text) { Kq7SetInfoText(text); }

// Formats into the static InfoText, so the text outlives the call. Longer text is cut to 255
// characters, and the next call overwrites it.
template <typename... Args> void ShowFormatted(const char* format, Args... args)
{
    std::snprintf(InfoText, sizeof InfoText, format, args...);
    ShowText(InfoText);
}

void ShowSwitch(const char* title, bool on) { ShowFormatted("%s: %s", title, on ? "on" : "off"); }

// TurboActive is a plain byte, so it is reached through atomic_ref here and in TurboOn. Code that
// may run at the same time on another thread has to do likewise, or the accesses race.
void SetTurbo(uint8_t on) { std::atomic_ref<uint8_t>(Settings.TurboActive).store(on); }
uint8_t TurboOn() { return std::atomic_ref<uint8_t>(Settings.TurboActive).load(); }

// A toggle command presses nothing; it only flips, on press, which buttons of the pad count as
// turbo or sticky. Other commands sort their buttons into four modes: plain is held in Buttons,
// turbo is held in Turbos, sticky flips Buttons on each press, and turbo with sticky flips Turbos
// on each press.
void RunJoypad(const ControlCommand& c, bool pressed)
{
    JoypadState& j = ControllerPorts.Joypads[c.Pad & 7];
    const uint16_t buttons = c.Buttons;
    if (c.Toggle)
    {
        if (pressed)
        {
            if (c.Turbo)
                j.ToggleTurbo ^= buttons;
            if (c.Sticky)
                j.ToggleSticky ^= buttons;
        }
        return;
    }
    // The pad's toggle mask inverts the command's own flag button by button. With A set in
    // ToggleTurbo, a plain A command acts as turbo, while a turbo A command acts as plain.
    const uint16_t turbo = static_cast<uint16_t>(buttons & (j.ToggleTurbo ^ (c.Turbo ? 0xFFFF : 0)));
    const uint16_t sticky = static_cast<uint16_t>(buttons & (j.ToggleSticky ^ (c.Sticky ? 0xFFFF : 0)));
    // The four masks from here on don't overlap and together make up buttons, so each button
    // follows exactly one mode below.
    const uint16_t plain = static_cast<uint16_t>(buttons & ~turbo & ~sticky);
    const uint16_t turboOnly = static_cast<uint16_t>(turbo & ~sticky);
    const uint16_t stickyOnly = static_cast<uint16_t>(sticky & ~turbo);
    const uint16_t both = static_cast<uint16_t>(turbo & sticky);
    if (pressed)
    {
        // The whole axis is cleared before the new direction is set, so the latest press wins:
        // Right pressed while Left is held leaves only Right. Movie playback skips this and keeps
        // its input as it comes.
        if (!Settings.AllowOppositeDirections && !Kq7IsMoviePlaying())
        {
            uint16_t clear = 0;
            if (buttons & (kPadLeft | kPadRight))
                clear |= kPadLeft | kPadRight;
            if (buttons & (kPadUp | kPadDown))
                clear |= kPadUp | kPadDown;
            j.Buttons &= static_cast<uint16_t>(~clear);
            j.Turbos &= static_cast<uint16_t>(~clear);
        }
        j.Buttons |= plain;
        j.Turbos |= turboOnly;
        j.Buttons ^= stickyOnly;
        // Buttons whose turbo is about to be switched off are released, so that none stays down.
        // This has to read Turbos before the next line flips it.
        j.Buttons &= static_cast<uint16_t>(~(j.Turbos & both));
        j.Turbos ^= both;
    }
    else
    {
        // Sticky buttons are not touched on release; their state lasts until a later press.
        j.Buttons &= static_cast<uint16_t>(~plain);
        // Releases only buttons whose turbo is still running, so it must come before Turbos is
        // cleared.
        j.Buttons &= static_cast<uint16_t>(~(j.Turbos & turboOnly));
        j.Turbos &= static_cast<uint16_t>(~turboOnly);
    }
}

// PhysButtons follows the inputs, including the off-screen and turbo flags, while NextButtons
// gathers fire, cursor and pause.
void RunScope(const ControlCommand& c, bool pressed)
{
    ScopeState& s = ControllerPorts.Scope;
    const uint8_t bits = static_cast<uint8_t>((c.Fire ? kScopeFire : 0) | (c.Cursor ? kScopeCursor : 0) |
                                              (c.Pause ? kScopePause : 0) | (c.AimOffscreen ? kScopeOffscreen : 0));
    if (!pressed)
    {
        s.PhysButtons &= static_cast<uint8_t>(~bits);
        s.NextButtons &= static_cast<uint8_t>(~(bits & ~kScopeOffscreen));
        return;
    }
    s.PhysButtons |= bits;
    // The turbo flag is not part of bits, so a release leaves it alone and only another press
    // flips it back. Switching it on puts a held fire or cursor back into NextButtons; switching
    // it off takes both out.
    if (c.ToggleTurbo)
    {
        s.PhysButtons ^= kScopeTurbo;
        if (s.PhysButtons & kScopeTurbo)
            s.NextButtons |= static_cast<uint8_t>(s.PhysButtons & (kScopeFire | kScopeCursor));
        else
            s.NextButtons &= static_cast<uint8_t>(~(kScopeFire | kScopeCursor));
    }
    // Comes after the turbo change, so that a fire or cursor pressed by this same command is kept
    // even when turbo was just switched off.
    s.NextButtons |= static_cast<uint8_t>(bits & (kScopeFire | kScopeCursor | kScopePause));
    // The position is latched only when no movie is active, the scope is in the second port and
    // the aim is on screen. PhysButtons was updated above, so an off-screen flag in this same
    // command already prevents the latch.
    if (!Kq7IsMovieActive() && (s.NextButtons & (kScopeFire | kScopeCursor)) &&
        ControllerPorts.CurControllers[1] == kDeviceSuperScope && !(s.PhysButtons & kScopeOffscreen))
        Kq7LatchGunPosition(s.X, s.Y);
}

void RunJustifier(const ControlCommand& c, bool pressed)
{
    JustifierState& j = ControllerPorts.Justifiers;
    const int gun = c.Gun & 1;
    if (c.AimOffscreen)
        j.Offscreen[gun] = pressed ? 1 : 0;
    // Shifting right by one turns the first gun's bits into the second's, which relies on each
    // second-gun bit lying directly below its first-gun bit.
    const uint8_t bits =
        static_cast<uint8_t>(((c.Trigger ? kJustifierTrigger1 : 0) | (c.Start ? kJustifierStart1 : 0)) >> gun);
    if (pressed)
        j.Buttons |= bits;
    else
        j.Buttons &= static_cast<uint8_t>(~bits);
}

// Treats an axis as two opposite buttons. Both are set anew on every report, so a jump from one
// side straight to the other also releases the button left behind.
void RunJoypadAxis(const ControlCommand& c, int32_t value)
{
    static constexpr uint16_t kNegative[5] = {kPadLeft, kPadUp, kPadY, kPadX, kPadL};
    static constexpr uint16_t kPositive[5] = {kPadRight, kPadDown, kPadA, kPadB, kPadR};
    // Guards both tables, which have five entries.
    if (c.Axis > 4)
        return;
    JoypadState& j = ControllerPorts.Joypads[c.Pad & 7];
    const int32_t v = c.Invert ? -value : value;
    // Threshold 63 gives 64 * 127 = 8128. The positive button is then held from 8129 up and the
    // negative one from -8128 down.
    const int32_t t = (c.Threshold + 1) * 127;
    const uint16_t negative = kNegative[c.Axis], positive = kPositive[c.Axis];
    auto set = [&j](uint16_t bit, bool on) {
        if (on)
            j.Buttons |= bit;
        else
            j.Buttons &= static_cast<uint16_t>(~bit);
    };
    set(positive, v > t);
    set(negative, v <= -t);
    // The axis takes both buttons over from turbo, whichever way it points.
    j.Turbos &= static_cast<uint16_t>(~(negative | positive));
}

// Aims is a bit mask, so one pointer can move several devices at once. Coordinates are narrowed to
// 16 bits and not clamped to the screen here.
void RunPointer(const ControlCommand& c, int32_t x, int32_t y)
{
    SControllerPorts& p = ControllerPorts;
    const int16_t px = static_cast<int16_t>(x), py = static_cast<int16_t>(y);
    for (int m = 0; m < 2; m++)
        if (c.Aims & (kAimMouse1 << m))
        {
            p.Mice[m].CurX = px;
            p.Mice[m].CurY = py;
        }
    if (c.Aims & kAimSuperScope)
    {
        p.Scope.X = px;
        p.Scope.Y = py;
    }
    for (int gun = 0; gun < 2; gun++)
        if (c.Aims & (kAimJustifier1 << gun))
        {
            p.Justifiers.X[gun] = px;
            p.Justifiers.Y[gun] = py;
        }
}

// Uses the same limits as RunJoypadAxis, but drives pseudo-buttons, which are reported like real
// ones.
void RunAxisToButtons(const ControlCommand& c, int32_t value)
{
    const int32_t t = (c.Threshold + 1) * 127;
    auto hold = [](uint8_t n, bool held) {
        // Reports only changes: with a limit of 8128, the values 8000, 9000, 10000 give one press.
        // The new state is stored before the report, so whatever the report sets off already sees
        // it.
        if (PseudoButtons[n] != static_cast<uint8_t>(held))
        {
            PseudoButtons[n] = held;
            Kq7ReportButton(kPseudoButtonBase + n, held);
        }
    };
    hold(c.Positive, value > t);
    hold(c.Negative, value <= -t);
}

// Turns the axis position into a speed that MovePseudoPointers applies at frame ends. Zero stops
// the direction and ends any acceleration.
void RunAxisToPointer(const ControlCommand& c, int32_t value)
{
    PseudoPointerState& pp = PseudoPointers[c.PseudoPointer & 7];
    int16_t& adj = c.Vertical ? pp.VAdj : pp.HAdj;
    uint8_t& var = c.Vertical ? pp.VVar : pp.HVar;
    if (value == 0)
    {
        adj = 0;
        var = 0;
        return;
    }
    const int32_t h = c.Invert ? -value : value;
    // A speed already set is kept, so further axis reports don't undo the acceleration of a Var
    // pointer.
    if (adj == 0)
        adj = static_cast<int16_t>(h * kPointerSpeeds[c.Speed & 3] / 32767);
    if (c.Speed == kSpeedVar)
        var = 1;
}

void RunButtonToPointer(const ControlCommand& c, bool pressed)
{
    PseudoPointerState& pp = PseudoPointers[c.PseudoPointer & 7];
    const int speed = kPointerSpeeds[c.Speed & 3];
    const uint8_t variable = c.Speed == kSpeedVar ? 1 : 0;
    auto direction = [&](int8_t dir, int16_t& adj, uint8_t& var) {
        // A button with no part in this direction leaves it alone, so a horizontal button doesn't
        // stop a vertical movement.
        if (!dir)
            return;
        if (!pressed)
        {
            adj = 0;
            var = 0;
            return;
        }
        // A repeated press keeps the speed already built up.
        if (adj == 0)
            adj = static_cast<int16_t>(dir * speed);
        var = variable;
    };
    direction(c.VerticalDir, pp.VAdj, pp.VVar);
    direction(c.HorizontalDir, pp.HAdj, pp.HVar);
}

// ---- Emulator commands ----

// The folder and name of the numbered and oops snapshot files; false when either cannot be had.
bool SnapshotFileParts(std::string& folder, std::string& name)
{
    name = HJSplitPath(Memory.ROMPath).name;
    if (name.empty())
        return false;
    folder = HJDirectoryForFileType(HJFileTypeSnapshot);
    return !folder.empty();
}

// Slot 3 loads folder/name.003. With no ROM name or snapshot folder it returns without a message;
// a failed load shows one.
void QuickLoad(int slot)
{
    std::string folder, name;
    if (!SnapshotFileParts(folder, name))
        return;
    char extension[8];
    std::snprintf(extension, sizeof extension, "%03d", slot);
    if (Kq7LoadSnapshotFile(folder + "/" + name + "." + extension))
        ShowFormatted("%s.%03d loaded", name.c_str(), slot);
    else
        HJPrintMessage(4, 17, "Freeze file not found");
}

// Builds the file name exactly as QuickLoad does; the two must stay alike or saved slots won't be
// found.
void QuickSave(int slot)
{
    std::string folder, name;
    if (!SnapshotFileParts(folder, name))
        return;
    char extension[8];
    std::snprintf(extension, sizeof extension, "%03d", slot);
    // The text says "saved" only once the file is written.
    if (Kq7SaveSnapshotFile(folder + "/" + name + "." + extension))
        ShowFormatted("%s.%03d saved", name.c_str(), slot);
}

void LoadOops()
{
    std::string folder, name;
    if (!SnapshotFileParts(folder, name))
        return;
    if (Kq7LoadSnapshotFile(folder + "/" + name + ".oops"))
        ShowFormatted("%s.%.*s loaded", name.c_str(), 4, "oops");
    else
        HJPrintMessage(4, 17, "Oops file not found");
}

// FrameSkip is stored one higher than it is shown: 1 means no skipped frames and reads "Frame
// skip: 0".
void ShowFrameSkip()
{
    if (Settings.FrameSkip == kAutomaticFrameSkip)
        ShowText("Auto frame skip");
    else
        ShowFormatted("Frame skip: %d", static_cast<int>(Settings.FrameSkip) - 1);
}

// Works only with an active movie and only forwards. At frame 1200, the reply 1500 sets SeekFrames
// to 300.
void SeekFrame()
{
    if (!Kq7IsMovieActive())
        return;
    const int current = static_cast<int>(Kq7MovieFrameNumber());
    char prompt[64];
    std::snprintf(prompt, sizeof prompt, "Select frame number (current: %d)", current);
    const char* reply = HJPromptForString(prompt);
    if (!reply)
        return;
    char* end = nullptr;
    const long n = std::strtol(reply, &end, 10);
    // end == reply means that no number was read. The INT32_MAX check matters where long has 64
    // bits.
    if (end == reply || n <= 0 || n <= current || n > INT32_MAX)
        return;
    Settings.SeekFrames = static_cast<uint32_t>(n - current);
}

// Checks both ports before touching either, so a refused swap changes nothing. It swaps the
// requested controllers in NewControllers, not the current ones.
void SwapPads()
{
    int32_t* controllers = ControllerPorts.NewControllers;
    // An empty port counts as a pad, so a single joypad can be moved to the other port.
    auto padOrNone = [](int32_t device) { return device == kDeviceNone || (device >= 0 && device <= 7); };
    if (!padOrNone(controllers[0]))
    {
        ShowText("Cannot swap pads: port 1 is not a joypad");
        return;
    }
    if (!padOrNone(controllers[1]))
    {
        ShowText("Cannot swap pads: port 2 is not a joypad");
        return;
    }
    std::swap(controllers[0], controllers[1]);
    char names[2][16];
    for (int port = 0; port < 2; port++)
    {
        if (controllers[port] == kDeviceNone)
            std::snprintf(names[port], sizeof names[port], "<none>");
        else
            std::snprintf(names[port], sizeof names[port], "Joypad%d", static_cast<int>(controllers[port]) + 1);
    }
    ShowFormatted("Swap pads: P1=%s P2=%s", names[0], names[1]);
}

// Unknown numbers are dropped first, then releases, then the numbered ranges are handled, and the
// switch gets the single commands.
void RunEmulatorCommand(uint16_t number, bool pressed)
{
    if (number >= kEmulatorCommands)
    {
        std::fprintf(stderr, "Unknown command %04x\n", number);
        return;
    }
    // Commands act on press; only EmuTurbo also needs the release, because it lasts as long as the
    // button is held.
    if (!pressed)
    {
        if (number == EmuTurbo)
            SetTurbo(0);
        return;
    }
    if (number >= QuickLoad000 && number <= QuickLoad010)
        return QuickLoad(number - QuickLoad000);
    if (number >= QuickSave000 && number <= QuickSave010)
        return QuickSave(number - QuickSave000);
    if (number >= SoundChannel0 && number <= SoundChannel7)
    {
        HJToggleSoundChannel(number - SoundChannel0);
        return ShowFormatted("Sound channel %d toggled", number - SoundChannel0);
    }
    if (number >= ToggleBG0 && number <= ToggleBG3)
    {
        const int layer = number - ToggleBG0;
        // A set bit hides the layer, so the text shows the inverted bit. Bits 0 to 3 are the
        // backgrounds and 0x10 the sprites.
        Settings.HiddenLayers ^= static_cast<uint8_t>(1 << layer);
        char title[8];
        std::snprintf(title, sizeof title, "BG#%d", layer);
        return ShowSwitch(title, !(Settings.HiddenLayers & (1 << layer)));
    }

    switch (number)
    {
    case BeginRecordingMovie:
        // The name is asked for before the running movie is stopped, so cancelling leaves that
        // movie alone. It is copied because the calls that follow might reuse the buffer behind
        // the pointer.
        if (const char* name = HJChooseMovieFileName(0))
        {
            const std::string path = name;
            Kq7StopMovie(0);
            Kq7StartMovieRecording(path, 0xFF, 1, nullptr, 0);
        }
        break;
    case ClipWindows:
        Settings.ClipWindowsOff ^= 1;
        ShowSwitch("Graphic clip windows", !Settings.ClipWindowsOff);
        break;
    case Debugger:
        break;
    case DecEmuTurbo:
        // Steps are 5 above 20 and 1 from there down, so 25 goes to 20, then 19. Zero is the
        // lowest value. IncEmuTurbo mirrors this.
        if (Settings.TurboFrameSkip > 20)
            Settings.TurboFrameSkip -= 5;
        else if (Settings.TurboFrameSkip > 0)
            Settings.TurboFrameSkip -= 1;
        ShowFormatted("Turbo frame skip: %d", static_cast<int>(Settings.TurboFrameSkip));
        break;
    case DecFrameRate:
        // Going below 1, shown as 0, switches to automatic, and IncFrameRate leads back from
        // automatic to 1. Automatic itself is left as it is.
        if (Settings.FrameSkip <= 1)
            Settings.FrameSkip = kAutomaticFrameSkip;
        else if (Settings.FrameSkip != kAutomaticFrameSkip)
            Settings.FrameSkip--;
        ShowFrameSkip();
        break;
    case DecFrameTime:
        // Keeps the subtraction from passing below zero. The text drops the fraction: 16639
        // becomes 15639 and shows as 15ms.
        if (Settings.FrameMicros > 999)
            Settings.FrameMicros -= 1000;
        ShowFormatted("Emulated frame time: %dms", static_cast<int>(Settings.FrameMicros / 1000));
        break;
    case DecTurboSpeed:
        // Together with IncTurboSpeed this keeps the speed within 1 to 120. At a limit neither the
        // value nor the text changes.
        if (ControllerPorts.TurboSpeed >= 2)
        {
            ControllerPorts.TurboSpeed--;
            ShowFormatted("Turbo speed: %d", ControllerPorts.TurboSpeed);
        }
        break;
    case EmuTurbo:
        SetTurbo(1);
        break;
    case EndRecordingMovie:
        if (Kq7IsMovieActive())
            Kq7StopMovie(0);
        break;
    case ExitEmu:
        HJExitEmulator(0);
        break;
    case IncEmuTurbo:
        // From 20 on the steps are 5, so 19 goes to 20, then 25. Nothing is added once 200 is
        // reached.
        if (Settings.TurboFrameSkip < 20)
            Settings.TurboFrameSkip += 1;
        else if (Settings.TurboFrameSkip < 200)
            Settings.TurboFrameSkip += 5;
        ShowFormatted("Turbo frame skip: %d", static_cast<int>(Settings.TurboFrameSkip));
        break;
    case IncFrameRate:
        if (Settings.FrameSkip == kAutomaticFrameSkip)
            Settings.FrameSkip = 1;
        else if (Settings.FrameSkip < 10)
            Settings.FrameSkip++;
        ShowFrameSkip();
        break;
    case IncFrameTime:
        Settings.FrameMicros += 1000;
        ShowFormatted("Emulated frame time: %dms", static_cast<int>(Settings.FrameMicros / 1000));
        break;
    case IncTurboSpeed:
        if (ControllerPorts.TurboSpeed <= 119)
        {
            ControllerPorts.TurboSpeed++;
            ShowFormatted("Turbo speed: %d", ControllerPorts.TurboSpeed);
        }
        break;
    case LoadFreezeFile:
        if (const char* name = HJChooseFreezeFileName(1))
            Kq7LoadSnapshotFile(name);
        break;
    case LoadMovie:
        if (const char* name = HJChooseMovieFileName(1))
        {
            const std::string path = name;
            Kq7StopMovie(0);
            Kq7StartMoviePlayback(path, 0);
        }
        break;
    case LoadOopsFile:
        LoadOops();
        break;
    case Pause:
        Settings.Paused ^= 1;
        ShowSwitch("Pause", Settings.Paused);
        break;
    case Reset:
        Kq7ResetMachine();
        break;
    case SaveFreezeFile:
        if (const char* name = HJChooseFreezeFileName(0))
            Kq7SaveSnapshotFile(name);
        break;
    case SaveSPC:
        Kq7ArmKeyOnSPCDump();
        break;
    case Screenshot:
        // Only raises a request; no picture is taken here.
        Settings.TakeScreenshot = 1;
        break;
    case SeekToFrame:
        SeekFrame();
        break;
    case SoftReset:
        // The reset is recorded before the machine is reset, and a movie being played is stopped
        // first, so it doesn't run on against a restarted machine.
        Kq7RecordMovieReset();
        if (Kq7IsMoviePlaying())
            Kq7StopMovie(1);
        Kq7WarmResetMachine();
        break;
    case SoundChannelsOn:
        // Channels are 0 to 7; the number 8 stands for all of them and switches them on.
        HJToggleSoundChannel(8);
        ShowText("All sound channels on");
        break;
    case SwapJoypads:
        SwapPads();
        break;
    case ToggleEmuTurbo:
        SetTurbo(TurboOn() ? 0 : 1);
        ShowSwitch("Turbo mode", TurboOn());
        break;
    case ToggleSprites:
        Settings.HiddenLayers ^= 0x10;
        ShowSwitch("Sprites", !(Settings.HiddenLayers & 0x10));
        break;
    case ToggleTransparency:
        Settings.TransparencyOn ^= 1;
        ShowSwitch("Transparency effects", Settings.TransparencyOn);
        break;
    default:
        break;
    }
}

// Runs the first step at once and queues the rest, if any. The same sequence can be queued several
// times, and each run keeps its own position.
void RunMulti(const ControlCommand& c, bool pressed)
{
    const ControlCommand* first = Kq7MultiElement(c.Multi, 0);
    if (!first)
        return;
    // The first element decides for the whole sequence. Unless it follows the button, a release is
    // ignored; otherwise one click would run the sequence twice.
    if (!pressed && first->MultiPress != kMultiFollow)
        return;
    const int next = Kq7StepMulti(c.Multi, 0, pressed);
    if (next >= 0)
        PendingRuns.push_back({next, static_cast<uint8_t>(pressed), c.Multi});
}

void MovePseudoPointers()
{
    // std::clamp needs its upper limit to be no less than the lower one, so a screen height of 0
    // gives 0 rather than -1.
    const int bottom = std::max<int>(PPU.ScreenHeight - 1, 0);
    for (int n = 0; n < 8; n++)
    {
        PseudoPointerState& pp = PseudoPointers[n];
        if (!pp.Mapped)
            continue;
        auto move = [](int16_t& position, int16_t& adj, uint8_t var, int limit) {
            if (!adj)
                return;
            // The sum is formed as int and clamped before it is narrowed, so it can't wrap around
            // at 16 bits.
            position = static_cast<int16_t>(std::clamp(position + adj, 0, limit));
            // The speed grows after the move, up to 8 either way. A Var pointer moves 1, 2, 3,
            // then 4 pixels, 10 in all after four frame ends.
            if (var && adj > -8 && adj < 8)
                adj = static_cast<int16_t>(adj + (adj > 0 ? 1 : -1));
        };
        move(pp.X, pp.HAdj, pp.HVar, 255);
        move(pp.Y, pp.VAdj, pp.VVar, bottom);
        // Reported even when the pointer stood still, as long as it is mapped.
        Kq7ReportPointer(kPseudoPointerBase + static_cast<uint32_t>(n), pp.X, pp.Y);
    }
}

void StepPendingRuns()
{
    // Runs started while stepping wait for the next frame end; a reset inside a step ends them all.
    const size_t count = PendingRuns.size();
    const uint32_t generation = PendingGeneration;
    size_t kept = 0;
    for (size_t i = 0; i < count; i++)
    {
        // A copy, because a step may start new runs, and the growing vector would leave a
        // reference dangling.
        const PendingRun run = PendingRuns[i];
        const int next = Kq7StepMulti(run.Sequence, run.Position, run.Pressed);
        // The vector has been emptied by now, so count and kept no longer match it and the erase
        // below must not run.
        if (generation != PendingGeneration)
            return;
        // Packs unfinished runs to the front in their old order. kept never passes i, so no run is
        // overwritten before it is read.
        if (next >= 0)
            PendingRuns[kept++] = {next, run.Pressed, run.Sequence};
    }
    // Removes only the gap between kept and the old count. If the second of three runs ended,
    // entry 2 goes and runs added meanwhile close up behind the third.
    PendingRuns.erase(PendingRuns.begin() + static_cast<std::ptrdiff_t>(kept),
                      PendingRuns.begin() + static_cast<std::ptrdiff_t>(count));
}

} // namespace

// data1 is the press state, the axis value or the pointer's x, depending on the type; data2 is
// used only as the pointer's y. Any nonzero data1 counts as pressed.
void Kq7RunCommand(ControlCommand command, int32_t data1, int32_t data2)
{
    const bool pressed = data1 != 0;
    switch (command.Type)
    {
    case kCommandNone:
        break;
    case kCommandJoypad:
        RunJoypad(command, pressed);
        break;
    case kCommandMouse:
    {
        uint8_t& buttons = ControllerPorts.Mice[command.Mouse & 1].Buttons;
        const uint8_t bits =
            static_cast<uint8_t>((command.Left ? kMouseLeft : 0) | (command.Right ? kMouseRight : 0));
        if (pressed)
            buttons |= bits;
        else
            buttons &= static_cast<uint8_t>(~bits);
        break;
    }
    case kCommandSuperScope:
        RunScope(command, pressed);
        break;
    case kCommandJustifier:
        RunJustifier(command, pressed);
        break;
    case kCommandEmulator:
        RunEmulatorCommand(command.Command, pressed);
        break;
    case kCommandMulti:
        RunMulti(command, pressed);
        break;
    case kCommandJoypadAxis:
        RunJoypadAxis(command, data1);
        break;
    case kCommandPointer:
        RunPointer(command, data1, data2);
        break;
    case kCommandPortPointer:
    case kCommandPortAxis:
    case kCommandPortButton:
        HJExecutePortCommand(command.Type);
        break;
    case kCommandAxisToButtons:
        RunAxisToButtons(command, data1);
        break;
    case kCommandAxisToPointer:
        RunAxisToPointer(command, data1);
        break;
    case kCommandButtonToPointer:
        RunButtonToPointer(command, pressed);
        break;
    default:
        std::fprintf(stderr, "WARNING: Unknown command type %d\n", command.Type);
        break;
    }
}

// Runs elements until a kCommandNone, which ends this frame's share, and returns the position to
// continue from, or -1 at the end. For press A, pause, release A, the first call presses A and
// returns 2; the next one releases A and returns -1. An element may itself be a multi-command,
// which then starts a run of its own.
int Kq7StepMulti(uint32_t sequence, int position, int pressed)
{
    for (;;)
    {
        const ControlCommand* element = Kq7MultiElement(sequence, position);
        if (!element || element->MultiPress == kMultiEnd)
            return -1;
        const ControlCommand e = *element; // running it may not change the list, but keep no reference
        position++;
        // position has already moved past the pause; otherwise the next step would stop at the
        // same one again.
        if (e.Type == kCommandNone)
            return position;
        // An element marked as press or release fixes its own state; others take the state that
        // started the run.
        const int32_t data = e.MultiPress == kMultiPress ? 1 : e.MultiPress == kMultiRelease ? 0 : (pressed ? 1 : 0);
        Kq7RunCommand(e, data, 0);
    }
}

// Both lines are needed: with the queue cleared but the count unchanged, a StepPendingRuns under
// way would go on with entries that no longer exist.
void Kq7EndPendingRuns()
{
    PendingRuns.clear();
    PendingGeneration++;
}

// Pointers move before the pending runs are stepped, so a speed set by a sequence step first moves
// its pointer at the next frame end.
void Kq7RunFrameEndCommands()
{
    MovePseudoPointers();
    StepPendingRuns();
    Kq7PollDevice(kPollOther);
}
