// Running control commands: joypad buttons with turbo, sticky and toggle over frames, the other devices,
// axes, pseudo-buttons and pseudo-pointers, multi-command sequences, and the emulator commands.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/cart/memmap.h"
#include "core/controls.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "tests/core/controls/fake_host.h"
#include "tests/support/capture.h"
#include "tests/support/temp_home.h"

namespace
{

// The pressed flag goes in as the first data value, 1 or 0, with the second left at 0. ASSERT_NE
// returns from this helper alone when the text does not parse, so the command is not run but the
// calling test carries on to its next line.
void Run(const char* text, int pressed)
{
    const ControlCommand c = Kq7ParseCommand(text);
    ASSERT_NE(c.Type, kCommandBad) << text;
    Kq7RunCommand(c, pressed, 0);
}

void Press(const char* text) { Run(text, 1); }
void Release(const char* text) { Run(text, 0); }

uint16_t Pad1() { return ControllerPorts.Joypads[0].Buttons; }
uint16_t Turbos1() { return ControllerPorts.Joypads[0].Turbos; }

// Joypad 1 in port 1, read by the console, with a turbo speed of 1 (a turbo button flips every frame).
void PlugPad1()
{
    // Device number 0 is Joypad1, just as number 5 is shown as Joypad6 in the SwapJoypads cases.
    // Both arrays get it, so the requested and the current device agree from the start.
    ControllerPorts.NewControllers[0] = ControllerPorts.CurControllers[0] = 0;
}

// Whether A is held over the next frames, one character a frame.
std::string AOverFrames(int frames)
{
    std::string s;
    for (int i = 0; i < frames; i++)
    {
        // The sample is taken after the frame end, so the first character already includes the
        // first turbo flip: a turbo button that starts released reads "1" first.
        Kq7ControlsEndOfFrame();
        s += (Pad1() & kPadA) ? '1' : '0';
    }
    return s;
}

} // namespace

TEST_F(ControlsTest, TurboButtonFlipsWhileHeld)
{
    PlugPad1();
    Press("Joypad1 Turbo A");
    EXPECT_EQ(Turbos1(), kPadA);
    EXPECT_EQ(Pad1(), 0); // the first flip comes at the frame end
    // From released, four flips give 1, 0, 1, 0, and the button ends up released again. An odd
    // count, as in the "101" checks, leaves it held.
    EXPECT_EQ(AOverFrames(4), "1010");
    Release("Joypad1 Turbo A");
    EXPECT_EQ(Turbos1(), 0);
    EXPECT_EQ(Pad1(), 0);
    EXPECT_EQ(AOverFrames(2), "00");

    // After a Toggle Turbo command on A, the plain command on A is a turbo button; toggled again, plain.
    Press("Joypad1 ToggleTurbo A");
    Release("Joypad1 ToggleTurbo A"); // a toggle does nothing on release
    EXPECT_EQ(ControllerPorts.Joypads[0].ToggleTurbo, kPadA);
    Press("Joypad1 A");
    EXPECT_EQ(Turbos1(), kPadA);
    EXPECT_EQ(AOverFrames(3), "101");
    Release("Joypad1 A");
    EXPECT_EQ(Turbos1(), 0);
    Press("Joypad1 ToggleTurbo A");
    Press("Joypad1 A");
    // The second ToggleTurbo cleared the toggle, so A is a plain button again. It stays held over
    // both frames where a turbo button would have changed between them.
    EXPECT_EQ(AOverFrames(2), "11");
    // The turbo command on a toggled button is then the plain one.
    Release("Joypad1 A");
    // This is the third ToggleTurbo press on A, so the toggle is on again. It inverts the Turbo
    // command, which then holds A down without setting its turbo bit.
    Press("Joypad1 ToggleTurbo A");
    Press("Joypad1 Turbo A");
    EXPECT_EQ(Turbos1(), 0);
    EXPECT_EQ(Pad1(), kPadA);
}

TEST_F(ControlsTest, StickyButtonsAndTheirToggle)
{
    PlugPad1();
    // Sticky: each press flips the button; releases do nothing.
    std::string states;
    for (int i = 0; i < 2; i++)
    {
        Press("Joypad1 Sticky B");
        // The state is sampled after the press and again after the release, two characters a
        // round. Round one gives "11" because the release is ignored, and round two gives "00"
        // because the second press flips B off.
        states += (Pad1() & kPadB) ? '1' : '0';
        Release("Joypad1 Sticky B");
        states += (Pad1() & kPadB) ? '1' : '0';
    }
    EXPECT_EQ(states, "1100");

    // Sticky turbo: a press switches turbo on (the button then flips each frame) and the next press off.
    Press("Joypad1 StickyTurbo A");
    Release("Joypad1 StickyTurbo A");
    EXPECT_EQ(Turbos1(), kPadA);
    // Three flips leave A held, so the next press has to clear the button as well as its turbo
    // bit. Dropping the turbo bit alone would leave A stuck down.
    EXPECT_EQ(AOverFrames(3), "101");
    Press("Joypad1 StickyTurbo A");
    EXPECT_EQ(Turbos1(), 0);
    EXPECT_EQ(Pad1() & kPadA, 0);
    EXPECT_EQ(AOverFrames(2), "00");

    // Toggle Sticky makes the plain command sticky; a plain press still sets it on the first time.
    Press("Joypad1 ToggleSticky X+Y");
    EXPECT_EQ(ControllerPorts.Joypads[0].ToggleSticky, kPadX | kPadY);
    // X is sticky through the toggle: the first press sets it, the release is ignored, and the
    // second press clears it.
    Press("Joypad1 X");
    Release("Joypad1 X");
    EXPECT_EQ(Pad1() & kPadX, kPadX);
    Press("Joypad1 X");
    EXPECT_EQ(Pad1() & kPadX, 0);
    // The toggles survive clearing the map.
    Kq7ClearControlMap();
    EXPECT_EQ(ControllerPorts.Joypads[0].ToggleSticky, kPadX | kPadY);
}

TEST_F(ControlsTest, OppositeDirections)
{
    // after is the whole button mask expected once Right, Up and Left have been pressed in that
    // order. setUp runs after the shared settings are put back.
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        uint16_t after;
    };
    const std::vector<Case> cases = {
        {"not allowed: Left releases Right and its turbo", [] {}, kPadLeft | kPadUp},
        {"allowed by the settings", [] { Settings.AllowOppositeDirections = 1; }, kPadLeft | kPadRight | kPadUp},
        {"a playing movie decides", [] { Host.MovieMode = 1; }, kPadLeft | kPadRight | kPadUp},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Kq7ClearControlMap();
        // Both values are put back before setUp. Otherwise the 1 from the second case would carry
        // over to the movie case, which has to allow both directions while the setting itself is
        // 0.
        Settings.AllowOppositeDirections = 0;
        Host.MovieMode = 0;
        c.setUp();
        Press("Joypad1 Right");
        Press("Joypad1 Up");
        // The turbo bit is planted by hand, so that pressing Left has something to clear when
        // opposite directions are refused.
        ControllerPorts.Joypads[0].Turbos = kPadRight;
        Press("Joypad1 Left");
        EXPECT_EQ(Pad1(), c.after);
        // The Right bit of the expected mask serves for the turbo as well: button and turbo are
        // dropped together or kept together.
        EXPECT_EQ(Turbos1() & kPadRight, c.after & kPadRight);
    }
    // Up and Down likewise, and a command holding both directions keeps them.
    Kq7ClearControlMap();
    Host.MovieMode = 0;
    Settings.AllowOppositeDirections = 0;
    Press("Joypad1 Down+Right");
    Press("Joypad1 Up");
    // Up releases its opposite, Down, and leaves Right alone because that belongs to the other
    // axis.
    EXPECT_EQ(Pad1(), kPadUp | kPadRight);
    // Both directions come from one command here, so neither cancels the other even with the
    // setting at 0. Up is still held from the press before.
    Press("Joypad1 Left+Right");
    EXPECT_EQ(Pad1(), kPadUp | kPadLeft | kPadRight);
}

TEST_F(ControlsTest, MultiCommandsSpreadOverFrames)
{
    PlugPad1();
    // A semicolon in the braces puts the next command one frame later. The commands carry no sign,
    // so each follows the report that started the run: a press report presses A and then B, a
    // release report releases them in the same order.
    const ControlCommand multi = Kq7ParseCommand("{Joypad1 A;Joypad1 B}");
    ASSERT_EQ(multi.Type, kCommandMulti);

    Kq7RunCommand(multi, 1, 0);
    EXPECT_EQ(Pad1(), kPadA); // the first at once
    Kq7ControlsEndOfFrame();
    EXPECT_EQ(Pad1(), kPadA | kPadB); // the second at the next frame end
    Kq7ControlsEndOfFrame();
    EXPECT_EQ(Pad1(), kPadA | kPadB);

    // The release report starts a run of its own: A is released at once and B at the next frame
    // end, so B alone is held in between.
    Kq7RunCommand(multi, 0, 0);
    EXPECT_EQ(Pad1(), kPadB);
    Kq7ControlsEndOfFrame();
    EXPECT_EQ(Pad1(), 0);

    // The signed form presses and releases by itself; its release report does nothing.
    const ControlCommand tap = Kq7ParseCommand("+{+Joypad1 X;;-Joypad1 X,+Joypad1 Y}");
    // X is pressed at once. The first frame end handles just the empty step between the two
    // semicolons, and the second releases X and presses Y together, because a comma does not wait.
    // With the state before any frame end in front, that gives X, X, Y, Y.
    Kq7RunCommand(tap, 1, 0);
    Kq7RunCommand(tap, 0, 0);
    std::vector<uint16_t> frames{Pad1()};
    for (int i = 0; i < 3; i++)
    {
        Kq7ControlsEndOfFrame();
        frames.push_back(Pad1());
    }
    EXPECT_EQ(frames, (std::vector<uint16_t>{kPadX, kPadX, kPadY, kPadY}));

    // Stepping by hand: the next position after a wait, -1 at the end.
    EXPECT_EQ(Kq7StepMulti(tap.Multi, 0, 1), 2);
    EXPECT_EQ(Kq7StepMulti(tap.Multi, 2, 1), 3);
    EXPECT_EQ(Kq7StepMulti(tap.Multi, 3, 1), -1);
    // A list number that does not exist gives the same -1 as a finished list, so a caller can
    // treat both as nothing left to run.
    EXPECT_EQ(Kq7StepMulti(99, 0, 1), -1);

    // An index beyond the list does nothing.
    ControlCommand missing = multi;
    missing.Multi = 40;
    // There is no expectation after this call; the check is that it returns normally with a list
    // number out of range.
    Kq7RunCommand(missing, 1, 0);
}

TEST_F(ControlsTest, ResetsEndPendingMultiCommandRuns)
{
    PlugPad1();
    const ControlCommand multi = Kq7ParseCommand("{Joypad1 A;Joypad1 B;Joypad1 X}");
    Kq7RunCommand(multi, 1, 0);
    // The run still has B and X to come. The reset drops them but leaves the A that is already
    // held, so the mask after the next frame end is A alone.
    Kq7SoftResetControllerPorts();
    Kq7ControlsEndOfFrame();
    EXPECT_EQ(Pad1(), kPadA);

    // A reset run by a sequence ends every run, its own included; runs stepped before it in the same
    // frame have taken their step.
    Host.RealResets = false;
    const ControlCommand first = Kq7ParseCommand("{Joypad1 L;Joypad1 R;Joypad1 X}");
    const ControlCommand resetting = Kq7ParseCommand("{Joypad1 Start;SoftReset;Joypad1 Select}");
    const ControlCommand last = Kq7ParseCommand("{Joypad1 Up;Joypad1 Down}");
    // Runs are stepped in the order they were started. At the next frame end the first run presses
    // R, then the second one resets, which drops the third before its Down and the second's own
    // Select.
    Kq7RunCommand(first, 1, 0);
    Kq7RunCommand(resetting, 1, 0);
    Kq7RunCommand(last, 1, 0);
    // The mask is saved rather than spelled out because A is still held from the first half, next
    // to L, Start and Up from the three runs.
    const uint16_t before = Pad1();
    Kq7ControlsEndOfFrame();
    EXPECT_EQ(Host.WarmResets, 1);
    EXPECT_EQ(Pad1(), before | kPadR);
    Kq7ControlsEndOfFrame();
    // A run that had survived the reset would show up here, for example as X from the first one.
    EXPECT_EQ(Pad1(), before | kPadR);
}

TEST_F(ControlsTest, JoypadAxes)
{
    struct Case
    {
        const char* command;
        int16_t value;
        uint16_t held;
    };
    // The button named first is on the negative side, so Right/Left turns the axis round. The
    // limits fit (t + 1) * 127, with t the percentage of 255 cut to a whole number. For 50%, t is
    // 127 and the limit 128 * 127 = 16256: 16257 presses the positive side, while -16256 already
    // presses the negative one. For 0.0% the limit is 127, and for 100% it is 256 * 127 = 32512,
    // which the ends of the range can still pass.
    const Case cases[] = {
        {"Joypad1 Axis Left/Right T=50%", 16257, kPadRight},
        {"Joypad1 Axis Left/Right T=50%", 16256, 0},
        {"Joypad1 Axis Left/Right T=50%", -16256, kPadLeft},
        {"Joypad1 Axis Left/Right T=50%", -16255, 0},
        {"Joypad1 Axis Right/Left T=50%", 20000, kPadLeft},
        {"Joypad2 Axis Up/Down T=0.0%", 128, kPadDown},
        {"Joypad2 Axis Up/Down T=0.0%", 127, 0},
        {"Joypad2 Axis Up/Down T=0.0%", -127, kPadUp},
        {"Joypad2 Axis Y/A T=100%", 32512, 0},
        {"Joypad2 Axis Y/A T=100%", 32513, kPadA},
        {"Joypad2 Axis Y/A T=100%", -32511, 0},
        {"Joypad2 Axis Y/A T=100%", -32512, kPadY},
        {"Joypad2 Axis Y/A T=99.0%", 32767, kPadA},
        {"Joypad2 Axis X/B T=10%", -5000, kPadX},
        {"Joypad2 Axis L/R T=10%", 5000, kPadR},
        {"Joypad2 Axis R/L T=10%", -32768, kPadR},
    };
    for (const Case& c : cases)
    {
        const ControlCommand command = Kq7ParseCommand(c.command);
        JoypadState& pad = ControllerPorts.Joypads[command.Pad];
        // Both buttons of the axis are set by each report and lose their turbo; the others are left alone.
        const uint16_t all = kPadSelect | kPadLeft | kPadRight | kPadUp | kPadDown | kPadA | kPadB | kPadX |
                             kPadY | kPadL | kPadR;
        // Everything listed starts held, so a value inside the limits has to release both buttons
        // of the axis, and a value outside them has to release the opposite one.
        pad.Buttons = all;
        pad.Turbos = 0xFFF0;
        // The array is indexed by the axis number the parser stores in the command, so its order
        // has to match that numbering: Left/Right is 0 and L/R is 4.
        static constexpr uint16_t kAxisButtons[5] = {kPadLeft | kPadRight, kPadUp | kPadDown, kPadY | kPadA,
                                                     kPadX | kPadB, kPadL | kPadR};
        const uint16_t axis = kAxisButtons[command.Axis];
        Kq7RunCommand(command, c.value, 0);
        EXPECT_EQ(pad.Buttons & axis, c.held) << c.command << " " << c.value;
        EXPECT_EQ(pad.Buttons & ~axis, all & ~axis) << c.command;
        EXPECT_EQ(pad.Turbos, static_cast<uint16_t>(0xFFF0 & ~axis)) << c.command;
    }
}

TEST_F(ControlsTest, AxisToPseudoButtons)
{
    PlugPad1();
    // Pseudo-buttons 3 and 200 press sticky joypad buttons, so that a repeated report would show.
    ASSERT_EQ(Kq7BindButton(kPseudoButtonBase + 200, Kq7ParseCommand("Joypad1 Sticky A"), 0), 1);
    ASSERT_EQ(Kq7BindButton(kPseudoButtonBase + 3, Kq7ParseCommand("Joypad1 Sticky B"), 0), 1);
    // 3 is the button for the negative side and 200 the one for the positive side.
    const ControlCommand axis = Kq7ParseCommand("AxisToButtons 3/200 T=50%");
    // 50% of 255 is 127.5, cut to 127. That puts the limits at 16256, as for the joypad axes.
    ASSERT_EQ(axis.Threshold, 127);

    Kq7RunCommand(axis, 20000, 0);
    EXPECT_EQ(PseudoButtons[200], 1);
    EXPECT_EQ(Pad1(), kPadA);
    // A second press report would flip the sticky A off, so A still being held shows that no
    // report was sent for an unchanged state.
    Kq7RunCommand(axis, 20000, 0); // no change, no report
    EXPECT_EQ(Pad1(), kPadA);
    Kq7RunCommand(axis, 0, 0);
    EXPECT_EQ(PseudoButtons[200], 0);
    EXPECT_EQ(Pad1(), kPadA); // the release reaches a sticky button, which keeps it
    // This value lies exactly on the negative limit and counts as pressed; one step closer to the
    // centre, -16255, releases the button again.
    Kq7RunCommand(axis, -16256, 0);
    EXPECT_EQ(PseudoButtons[3], 1);
    EXPECT_EQ(Pad1(), kPadA | kPadB);
    Kq7RunCommand(axis, -16255, 0);
    EXPECT_EQ(PseudoButtons[3], 0);
}

TEST_F(ControlsTest, PseudoPointers)
{
    // Button to pseudo-pointer: a direction's step is set once while held, cleared on release.
    Press("ButtonToPointer 2ur Med");
    EXPECT_EQ(PseudoPointers[1].VAdj, -4);
    EXPECT_EQ(PseudoPointers[1].HAdj, 4);
    EXPECT_EQ(PseudoPointers[1].HVar, 0);
    Press("ButtonToPointer 2d Fast"); // a step already running is kept
    EXPECT_EQ(PseudoPointers[1].VAdj, -4);
    // The release names another speed than the press did, and still stops the step: the direction
    // alone decides. The horizontal step goes on.
    Release("ButtonToPointer 2u Var");
    EXPECT_EQ(PseudoPointers[1].VAdj, 0);
    EXPECT_EQ(PseudoPointers[1].HAdj, 4);
    // The vertical step is 0 again, so this press takes effect. Var starts at 1 and sets the flag
    // that makes the step grow at each frame end.
    Press("ButtonToPointer 2d Var");
    EXPECT_EQ(PseudoPointers[1].VAdj, 1);
    EXPECT_EQ(PseudoPointers[1].VVar, 1);

    // Axis to pseudo-pointer: the step is the deflection scaled by the speed; 0 stops it.
    struct Case
    {
        const char* command;
        int32_t value;
        int16_t adj;
        uint8_t var;
    };
    // The step is value * speed / 32767 with the fraction cut off, where the speeds are 8 for
    // Fast, 4 for Med and 1 for Slow. Fast at 20000 gives 4.88, so 4; -Med at 20000 gives -2.44,
    // so -2. Slow at 32766 falls just short of 1 and gives 0. Var scales like Slow and sets the
    // growth flag as well.
    const Case cases[] = {
        {"AxisToPointer 3h Fast", 32767, 8, 0},  {"AxisToPointer 3h Fast", 20000, 4, 0},
        {"AxisToPointer 3h -Med", 20000, -2, 0}, {"AxisToPointer 3v Slow", -32767, -1, 0},
        {"AxisToPointer 3v Slow", 32766, 0, 0},  {"AxisToPointer 3h Var", -32767, -1, 1},
    };
    for (const Case& c : cases)
    {
        PseudoPointers[2] = PseudoPointerState{};
        const ControlCommand command = Kq7ParseCommand(c.command);
        Kq7RunCommand(command, c.value, 0);
        const PseudoPointerState& pp = PseudoPointers[2];
        EXPECT_EQ(command.Vertical ? pp.VAdj : pp.HAdj, c.adj) << c.command << " " << c.value;
        EXPECT_EQ(command.Vertical ? pp.VVar : pp.HVar, c.var) << c.command;
        // About half the deflection would give a smaller step: 32767 becomes 16384, which is 4 at
        // Fast instead of 8. For -32767 at Slow it would even scale to 0, yet the step of -1
        // stays, because a running step is stopped by a value of 0 and not by a small one.
        Kq7RunCommand(command, c.value / 2 + 1, 0); // a running step is kept
        EXPECT_EQ(command.Vertical ? pp.VAdj : pp.HAdj, c.adj) << c.command;
        Kq7RunCommand(command, 0, 0);
        EXPECT_EQ(pp.HAdj | pp.VAdj | pp.HVar | pp.VVar, 0) << c.command;
    }
}

TEST_F(ControlsTest, MappedPseudoPointersMoveEachFrameWithinTheScreen)
{
    // Nothing in this system maps a pseudo-pointer; the frame-end movement is exercised directly.
    PseudoPointerState& pp = PseudoPointers[0];
    // X starts at 250 and Y at 3. The vertical step is a fixed -2, while the horizontal one starts
    // at 1 with its growth flag set. The last value marks the pointer as mapped.
    pp = {250, 3, -2, 0, 1, 1, 1};
    std::vector<int> xs, ys;
    for (int i = 0; i < 4; i++)
    {
        Kq7ControlsEndOfFrame();
        xs.push_back(pp.X);
        ys.push_back(pp.Y);
    }
    // 250 + 1 is 251 and + 2 is 253; + 3 would be 256 and is held at 255.
    EXPECT_EQ(xs, (std::vector<int>{251, 253, 255, 255})); // the variable step grows: 1, 2, 3 ...
    // 3 - 2 is 1, and the next step would give -1, which is held at 0.
    EXPECT_EQ(ys, (std::vector<int>{1, 0, 0, 0}));
    for (int i = 0; i < 10; i++)
        Kq7ControlsEndOfFrame();
    // The variable step stops growing at 8, the same as Fast. It reaches that although X has been
    // stuck at the right edge since the third frame.
    EXPECT_EQ(pp.HAdj, 8);
    pp = {0, 0, 50, 1, 0, 0, 1};
    Kq7ControlsEndOfFrame();
    Kq7ControlsEndOfFrame();
    Kq7ControlsEndOfFrame();
    Kq7ControlsEndOfFrame();
    Kq7ControlsEndOfFrame();
    EXPECT_EQ(pp.Y, 223); // limited to the screen's last line
    // The array is global, so the entry is cleared by hand; left mapped, it would keep moving at
    // later frame ends.
    PseudoPointers[0] = PseudoPointerState{};
}

TEST_F(ControlsTest, MouseScopeJustifierAndPointerCommands)
{
    SControllerPorts& p = ControllerPorts;
    Press("Mouse2 LR");
    EXPECT_EQ(p.Mice[1].Buttons, 0xC1);
    Release("Mouse2 R");
    // Releasing R takes away its own bit, 0x80, and leaves the rest of the byte as it was.
    EXPECT_EQ(p.Mice[1].Buttons, 0x41);

    // Press sends (1, 0), which a pointer command takes as a position. The direct call after it
    // overwrites that with the values being checked.
    Press("Pointer Mouse1+Superscope+Justifier2");
    // A pointer's position comes as (data1, data2).
    Kq7RunCommand(Kq7ParseCommand("Pointer Mouse1+Superscope+Justifier2"), -3, 300);
    // Positions are stored as they come, negative or beyond the screen, unlike those of the
    // pseudo-pointers. Devices the command does not name keep their old position.
    EXPECT_EQ(p.Mice[0].CurX, -3);
    EXPECT_EQ(p.Mice[0].CurY, 300);
    EXPECT_EQ(p.Mice[1].CurX, 0);
    EXPECT_EQ(p.Scope.X, -3);
    EXPECT_EQ(p.Justifiers.Y[1], 300);
    EXPECT_EQ(p.Justifiers.Y[0], 0);

    Press("Justifier2 Trigger+Start");
    EXPECT_EQ(p.Justifiers.Buttons, kJustifierTrigger2 | kJustifierStart2);
    Press("Justifier1 AimOffscreen Trigger");
    EXPECT_EQ(p.Justifiers.Offscreen[0], 1);
    // Both guns share one button mask, so a press on the first has to leave the bits of the second
    // in place. The off-screen flags are kept per gun, outside that mask.
    EXPECT_EQ(p.Justifiers.Buttons, kJustifierTrigger1 | kJustifierTrigger2 | kJustifierStart2);
    Release("Justifier1 AimOffscreen Trigger");
    Release("Justifier2 Start");
    EXPECT_EQ(p.Justifiers.Offscreen[0], 0);
    EXPECT_EQ(p.Justifiers.Buttons, kJustifierTrigger2);

    // Super Scope in port 2: firing latches the aim at once; the turbo switch carries fire.
    p.NewControllers[1] = p.CurControllers[1] = kDeviceSuperScope;
    p.Scope.X = 20, p.Scope.Y = 30;
    // The latch is emptied first, so that a value in it afterwards must come from the Fire press.
    PPU.GunVLatch = kNoGunLatch;
    Press("Superscope Fire");
    EXPECT_EQ(p.Scope.PhysButtons, kScopeFire);
    EXPECT_EQ(p.Scope.NextButtons, kScopeFire);
    // The aim at X 20 and Y 30 is latched as 60 across and 31 down.
    EXPECT_EQ(PPU.GunHLatch, 60);
    EXPECT_EQ(PPU.GunVLatch, 31);
    Press("Superscope ToggleTurbo");
    EXPECT_EQ(p.Scope.PhysButtons, kScopeFire | kScopeTurbo);
    Release("Superscope Fire");
    // PhysButtons keeps what is held or switched on, here the turbo switch, while NextButtons
    // collects what the next latch will report. The switch itself does not appear there.
    EXPECT_EQ(p.Scope.PhysButtons, kScopeTurbo);
    EXPECT_EQ(p.Scope.NextButtons, 0);
    // The cursor button is not released again in this part. It therefore stays in PhysButtons
    // while turbo is off, and that is where the last toggle gets it back from.
    Press("Superscope Cursor");
    Press("Superscope ToggleTurbo"); // off: fire and cursor leave the next latch
    EXPECT_EQ(p.Scope.NextButtons, 0);
    Press("Superscope ToggleTurbo"); // on again: the held cursor comes back
    EXPECT_EQ(p.Scope.NextButtons, kScopeCursor);

    // Aimed off screen, or with a movie active, nothing is latched at once.
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
    };
    // In the last case the scope sits in port 1. On the SNES, the second controller port is the
    // one wired to the PPU's position latch, so firing from port 1 latches nothing.
    const std::vector<Case> cases = {
        {"off screen", [] { Press("Superscope AimOffscreen"); }},
        {"movie", [] { Host.MovieMode = 2; }},
        {"port 1", [] {
             ControllerPorts.CurControllers[1] = kDeviceNone;
             ControllerPorts.CurControllers[0] = kDeviceSuperScope;
         }},
    };
    for (const Case& c : cases)
    {
        // Clearing PhysButtons also drops the off-screen bit left by the first case, so that the
        // movie case is stopped by the movie alone. The scope goes back to port 2 for the same
        // reason.
        p.Scope.PhysButtons = p.Scope.NextButtons = 0;
        p.CurControllers[1] = kDeviceSuperScope;
        Host.MovieMode = 0;
        c.setUp();
        PPU.GunVLatch = kNoGunLatch;
        Press("Superscope Fire+Pause");
        EXPECT_EQ(PPU.GunVLatch, kNoGunLatch) << c.name;
        // The buttons still reach the next latch; it is just the immediate position latch that is
        // skipped. The mask leaves out the off-screen bit, which the first case also sets.
        EXPECT_EQ(p.Scope.NextButtons & (kScopeFire | kScopePause), kScopeFire | kScopePause) << c.name;
    }
    // Releasing the off-screen aim leaves the next latch's off-screen bit.
    p.Scope.NextButtons = kScopeOffscreen | kScopeFire;
    p.Scope.PhysButtons = kScopeOffscreen | kScopeFire;
    Release("Superscope AimOffscreen Fire");
    EXPECT_EQ(p.Scope.PhysButtons, 0);
    EXPECT_EQ(p.Scope.NextButtons, kScopeOffscreen);
}

TEST_F(ControlsTest, UnknownCommandsAndPortCommands)
{
    CaptureOutput out;
    ControlCommand c{};
    c.Type = 100;
    Kq7RunCommand(c, 1, 0);
    c.Type = kCommandBad;
    Kq7RunCommand(c, 1, 0);
    c.Type = kCommandEmulator;
    c.Command = 63;
    Kq7RunCommand(c, 1, 0);
    // Command types are printed in decimal, and an emulator command number as four hex digits, so
    // 63 appears as 003f.
    EXPECT_EQ(out.Err(), "WARNING: Unknown command type 100\nWARNING: Unknown command type 255\nUnknown command 003f\n");
    for (uint8_t type : {kCommandPortPointer, kCommandPortAxis, kCommandPortButton})
    {
        c.Type = type;
        // Port commands are passed on to the host, which records their type numbers in the order
        // of the loop.
        Kq7RunCommand(c, 1, 2);
    }
    EXPECT_EQ(Host.PortCommands, (std::vector<int>{249, 250, 251}));
}

TEST_F(ControlsTest, EmulatorCommandsAndTheirTexts)
{
    // texts is the exact list of messages expected, so an extra one fails the case too, and an
    // empty list means silence. done checks the state left behind; where it just returns true, the
    // text already shows the result.
    struct Case
    {
        const char* command;
        std::function<void()> setUp;
        std::vector<std::string> texts;
        std::function<bool()> done;
    };
    // Turbo frame skip moves by 5 above 20 and by 1 below it: 25, 20, 19 going down and 19, 20, 25
    // going up, within 0 to 200. FrameSkip is stored one higher than shown, so a stored 4 reads
    // "Frame skip: 3"; below 1 it becomes automatic, and 10 is the top. Frame time moves by 1000
    // microseconds and shows whole milliseconds: 15667 reads 15ms, and 999 is left alone because
    // it cannot give up 1000. HiddenLayers has one bit a layer, so showing BG#3 turns 0x1F into
    // 0x17.
    const std::vector<Case> cases = {
        {"ClipWindows", [] {}, {"Graphic clip windows: off"}, [] { return Settings.ClipWindowsOff == 1; }},
        {"ClipWindows", [] { Settings.ClipWindowsOff = 1; }, {"Graphic clip windows: on"},
         [] { return Settings.ClipWindowsOff == 0; }},
        {"Debugger", [] {}, {}, [] { return true; }},
        {"DecEmuTurbo", [] { Settings.TurboFrameSkip = 25; }, {"Turbo frame skip: 20"},
         [] { return Settings.TurboFrameSkip == 20; }},
        {"DecEmuTurbo", [] { Settings.TurboFrameSkip = 20; }, {"Turbo frame skip: 19"}, [] { return true; }},
        {"DecEmuTurbo", [] { Settings.TurboFrameSkip = 0; }, {"Turbo frame skip: 0"}, [] { return true; }},
        {"IncEmuTurbo", [] { Settings.TurboFrameSkip = 19; }, {"Turbo frame skip: 20"}, [] { return true; }},
        {"IncEmuTurbo", [] { Settings.TurboFrameSkip = 20; }, {"Turbo frame skip: 25"}, [] { return true; }},
        {"IncEmuTurbo", [] { Settings.TurboFrameSkip = 200; }, {"Turbo frame skip: 200"}, [] { return true; }},
        {"DecFrameRate", [] { Settings.FrameSkip = 1; }, {"Auto frame skip"},
         [] { return Settings.FrameSkip == kAutomaticFrameSkip; }},
        {"DecFrameRate", [] { Settings.FrameSkip = 0; }, {"Auto frame skip"}, [] { return true; }},
        {"DecFrameRate", [] { Settings.FrameSkip = kAutomaticFrameSkip; }, {"Auto frame skip"}, [] { return true; }},
        {"DecFrameRate", [] { Settings.FrameSkip = 5; }, {"Frame skip: 3"}, [] { return Settings.FrameSkip == 4; }},
        {"IncFrameRate", [] { Settings.FrameSkip = kAutomaticFrameSkip; }, {"Frame skip: 0"},
         [] { return Settings.FrameSkip == 1; }},
        {"IncFrameRate", [] { Settings.FrameSkip = 9; }, {"Frame skip: 9"}, [] { return Settings.FrameSkip == 10; }},
        {"IncFrameRate", [] { Settings.FrameSkip = 10; }, {"Frame skip: 9"}, [] { return Settings.FrameSkip == 10; }},
        {"DecFrameTime", [] { Settings.FrameMicros = 16667; }, {"Emulated frame time: 15ms"},
         [] { return Settings.FrameMicros == 15667; }},
        {"DecFrameTime", [] { Settings.FrameMicros = 999; }, {"Emulated frame time: 0ms"},
         [] { return Settings.FrameMicros == 999; }},
        {"IncFrameTime", [] { Settings.FrameMicros = 20000; }, {"Emulated frame time: 21ms"}, [] { return true; }},
        {"DecTurboSpeed", [] { ControllerPorts.TurboSpeed = 2; }, {"Turbo speed: 1"}, [] { return true; }},
        {"DecTurboSpeed", [] { ControllerPorts.TurboSpeed = 1; }, {}, [] { return ControllerPorts.TurboSpeed == 1; }},
        {"IncTurboSpeed", [] { ControllerPorts.TurboSpeed = 119; }, {"Turbo speed: 120"}, [] { return true; }},
        {"IncTurboSpeed", [] { ControllerPorts.TurboSpeed = 120; }, {},
         [] { return ControllerPorts.TurboSpeed == 120; }},
        {"EmuTurbo", [] {}, {}, [] { return Settings.TurboActive == 1; }},
        {"ToggleEmuTurbo", [] {}, {"Turbo mode: on"}, [] { return Settings.TurboActive == 1; }},
        {"ToggleEmuTurbo", [] { Settings.TurboActive = 1; }, {"Turbo mode: off"}, [] { return !Settings.TurboActive; }},
        {"Pause", [] {}, {"Pause: on"}, [] { return Settings.Paused == 1; }},
        {"Pause", [] { Settings.Paused = 1; }, {"Pause: off"}, [] { return Settings.Paused == 0; }},
        {"ToggleBG0", [] {}, {"BG#0: off"}, [] { return Settings.HiddenLayers == 0x01; }},
        {"ToggleBG3", [] { Settings.HiddenLayers = 0x1F; }, {"BG#3: on"}, [] { return Settings.HiddenLayers == 0x17; }},
        {"ToggleSprites", [] {}, {"Sprites: off"}, [] { return Settings.HiddenLayers == 0x10; }},
        {"ToggleTransparency", [] { Settings.TransparencyOn = 1; }, {"Transparency effects: off"},
         [] { return Settings.TransparencyOn == 0; }},
        {"SoundChannel5", [] {}, {"Sound channel 5 toggled"}, [] { return Host.SoundChannels == std::vector<int>{5}; }},
        {"SoundChannelsOn", [] {}, {"All sound channels on"}, [] { return Host.SoundChannels == std::vector<int>{8}; }},
        {"SaveSPC", [] {}, {}, [] { return Host.SPCDumpsArmed == 1; }},
        {"Screenshot", [] {}, {}, [] { return Settings.TakeScreenshot == 1; }},
        {"ExitEmu", [] {}, {}, [] { return Host.Exits == 1; }},
        {"Reset", [] {}, {}, [] { return Host.Resets == 1; }},
        {"SoftReset", [] {}, {}, [] { return Host.WarmResets == 1 && Host.MovieCalls.empty(); }},
        {"SoftReset", [] { Host.MovieMode = 2; }, {},
         [] { return Host.WarmResets == 1 && Host.MovieCalls == std::vector<std::string>{"reset marker"}; }},
        {"SoftReset", [] { Host.MovieMode = 1; }, {},
         [] { return Host.WarmResets == 1 && Host.MovieCalls == std::vector<std::string>{"stop quiet"}; }},
        {"SwapJoypads", [] {}, {"Swap pads: P1=<none> P2=Joypad1"},
         [] { return ControllerPorts.NewControllers[0] == kDeviceNone && ControllerPorts.NewControllers[1] == 0; }},
        {"SwapJoypads", [] { ControllerPorts.NewControllers[1] = 5; }, {"Swap pads: P1=Joypad6 P2=Joypad1"},
         [] { return ControllerPorts.NewControllers[0] == 5; }},
        {"SwapJoypads", [] { ControllerPorts.NewControllers[1] = kDeviceMouse1; },
         {"Cannot swap pads: port 2 is not a joypad"}, [] { return ControllerPorts.NewControllers[0] == 0; }},
        {"SwapJoypads", [] { ControllerPorts.NewControllers[0] = kDeviceMultitap; },
         {"Cannot swap pads: port 1 is not a joypad"}, [] { return ControllerPorts.NewControllers[0] == -1; }},
        {"SeekToFrame", [] {}, {}, [] { return Host.Prompts.empty(); }},
        {"SeekToFrame",
         [] {
             // The number typed is an absolute frame, and what gets stored is the distance to it:
             // 25 - 10 = 15. Entering the current frame, or text that is not a number, leaves 0.
             Host.MovieMode = 1, Host.MovieFrame = 10, Host.PromptReply = "25";
         },
         {}, [] { return Settings.SeekFrames == 15 && Host.Prompts[0] == "Select frame number (current: 10)"; }},
        {"SeekToFrame", [] { Host.MovieMode = 2, Host.MovieFrame = 10, Host.PromptReply = "10"; }, {},
         [] { return Settings.SeekFrames == 0 && Host.Prompts.size() == 1; }},
        {"SeekToFrame", [] { Host.MovieMode = 1, Host.PromptReply = "x"; }, {},
         [] { return Settings.SeekFrames == 0; }},
        {"LoadFreezeFile", [] {}, {}, [] { return Host.Loaded.empty(); }},
        {"LoadFreezeFile", [] { Host.FreezeName = "/f/a.frz"; }, {},
         [] { return Host.Loaded == std::vector<std::string>{"/f/a.frz"}; }},
        {"SaveFreezeFile", [] { Host.FreezeName = "/f/b.frz"; }, {},
         [] { return Host.Saved == std::vector<std::string>{"/f/b.frz"}; }},
        {"BeginRecordingMovie", [] {}, {}, [] { return Host.MovieCalls.empty(); }},
        {"BeginRecordingMovie", [] { Host.MovieMode = 1, Host.MovieName = "/m/x.kzq"; }, {},
         [] { return Host.MovieCalls == std::vector<std::string>{"stop", "record /m/x.kzq 255 1"}; }},
        {"LoadMovie", [] { Host.MovieName = "/m/y.kzq"; }, {},
         [] { return Host.MovieCalls == std::vector<std::string>{"stop", "play /m/y.kzq 0"}; }},
        {"EndRecordingMovie", [] {}, {}, [] { return Host.MovieCalls.empty(); }},
        {"EndRecordingMovie", [] { Host.MovieMode = 2; }, {},
         [] { return Host.MovieCalls == std::vector<std::string>{"stop"}; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        Host = FakeHost{};
        // The line above replaced the whole host object, so this has to be switched off again for
        // each case.
        Host.RealResets = false;
        Settings = SSettings{};
        Settings.InfoTextFrames = 120;
        // The base state for the SwapJoypads cases is Joypad1 in port 1 and nothing in port 2. The
        // ports and the turbo speed are not part of Settings, so the reset above does not cover
        // them.
        ControllerPorts.NewControllers[0] = 0;
        ControllerPorts.NewControllers[1] = kDeviceNone;
        ControllerPorts.TurboSpeed = 1;
        c.setUp();
        Press(c.command);
        EXPECT_EQ(Host.InfoTexts, c.texts);
        EXPECT_TRUE(c.done());
    }
}

TEST_F(ControlsTest, OnlyEmuTurboActsOnRelease)
{
    for (int n = 0; n < kEmulatorCommands; n++)
    {
        Host = FakeHost{};
        Host.RealResets = false;
        Settings = SSettings{};
        // Turbo mode starts on, so that a release which ends it can be seen. The movie mode and
        // file names give the other commands something to work with, so that one acting on release
        // would leave a trace in the host.
        Settings.TurboActive = 1;
        Host.MovieMode = 2;
        Host.FreezeName = Host.MovieName = "/x";
        Kq7RunCommand(Kq7ParseCommand(CommandNames[n]), 0, 0);
        // 7 is the place of EmuTurbo in CommandNames. A name inserted before it would shift that
        // number.
        EXPECT_EQ(Settings.TurboActive, n == 7 ? 0 : 1) << CommandNames[n];
        EXPECT_TRUE(Host.InfoTexts.empty() && Host.MovieCalls.empty() && Host.Saved.empty() && Host.Loaded.empty() &&
                    Host.Resets + Host.WarmResets + Host.Exits + Host.SPCDumpsArmed == 0)
            << CommandNames[n];
    }
}

TEST_F(ControlsTest, NumberedAndOopsSnapshotFiles)
{
    TempHome home;
    const std::string states = home.Path() + "/data/States/";
    // The snapshot name drops the directory and the last extension only: ".rev" stays, and the
    // slot number or "oops" takes the place of ".smc".
    std::strcpy(Memory.ROMPath, "/roms/Super Game.rev.smc");
    struct Case
    {
        const char* command;
        int result;
        std::vector<std::string> saved, loaded, texts;
        std::string message;
    };
    const Case cases[] = {
        {"QuickSave000", 1, {states + "Super Game.rev.000"}, {}, {"Super Game.rev.000 saved"}, ""},
        {"QuickSave010", 1, {states + "Super Game.rev.010"}, {}, {"Super Game.rev.010 saved"}, ""},
        // A failed save shows no "saved" text.
        {"QuickSave003", 0, {states + "Super Game.rev.003"}, {}, {}, ""},
        {"QuickLoad007", 1, {}, {states + "Super Game.rev.007"}, {"Super Game.rev.007 loaded"}, ""},
        {"QuickLoad001", 0, {}, {states + "Super Game.rev.001"}, {}, "Freeze file not found\n"},
        {"LoadOopsFile", 1, {}, {states + "Super Game.rev.oops"}, {"Super Game.rev.oops loaded"}, ""},
        {"LoadOopsFile", 0, {}, {states + "Super Game.rev.oops"}, {}, "Oops file not found\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.command);
        Host = FakeHost{};
        // One result serves both directions because each command here either saves or loads.
        Host.SaveResult = Host.LoadResult = c.result;
        CaptureOutput out;
        Press(c.command);
        // The host lists attempts, failed ones included: QuickSave003 returns 0 and its path is
        // still expected here. An empty list therefore means that no save was tried at all.
        EXPECT_EQ(Host.Saved, c.saved);
        EXPECT_EQ(Host.Loaded, c.loaded);
        EXPECT_EQ(Host.InfoTexts, c.texts);
        // The messages for missing files go to standard output, not to the error stream that the
        // unknown-command warnings use.
        EXPECT_EQ(out.Out(), c.message);
    }

    // Without a cartridge there is no name: nothing is saved or loaded, and nothing goes to the root.
    Memory.ROMPath[0] = 0;
    Host = FakeHost{};
    Press("QuickSave000");
    Press("QuickLoad000");
    Press("LoadOopsFile");
    EXPECT_TRUE(Host.Saved.empty() && Host.Loaded.empty() && Host.InfoTexts.empty());
}
