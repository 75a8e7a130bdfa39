// Control commands: the parser's accepted and refused texts, the multi list, bindings with their messages and
// poll sets, reports and polling.
#include <string>
#include <vector>

#include "core/controls.h"
#include "core/settings.h"
#include "tests/core/controls/fake_host.h"
#include "tests/support/capture.h"

namespace
{

// Starts each expected command from a value-initialised ControlCommand, so a field that the
// helpers below don't set keeps its default. The parser tests compare whole commands, which means
// a stray field set by the parser fails the test just as a missing one does.
ControlCommand Command(uint8_t type)
{
    ControlCommand c{};
    c.Type = type;
    return c;
}

// The pad is the zero-based index, one less than the number in the text: "Joypad8" is Pad(7, ...).
// The last three arguments follow the order of the prefix words, so "ToggleSticky" is 1, 1, 0 and
// "StickyTurbo" is 0, 1, 1.
ControlCommand Pad(uint8_t pad, uint16_t buttons, uint8_t toggle = 0, uint8_t sticky = 0, uint8_t turbo = 0)
{
    ControlCommand c = Command(kCommandJoypad);
    c.Pad = pad;
    c.Buttons = buttons;
    c.Toggle = toggle;
    c.Sticky = sticky;
    c.Turbo = turbo;
    return c;
}

// The number is the position of the command's name in CommandNames, as
// EveryEmulatorCommandNameParsesToItsNumber checks.
ControlCommand Emulator(uint16_t number)
{
    ControlCommand c = Command(kCommandEmulator);
    c.Command = number;
    return c;
}

} // namespace

TEST_F(ControlsTest, ParserAcceptsEachForm)
{
    struct Case
    {
        const char* text;
        ControlCommand expected;
    };
    // The joypad forms come first because Pad() can build them in one expression. The long
    // "Joypad8" text names all twelve buttons, which fill the upper twelve bits and leave the low
    // four clear, hence 0xFFF0.
    std::vector<Case> cases = {
        {"None", Command(kCommandNone)},
        {"Joypad1 A", Pad(0, kPadA)},
        {"Joypad8 Up+Down+Left+Right+A+B+X+Y+L+R+Start+Select", Pad(7, 0xFFF0)},
        {"Joypad2 L+R", Pad(1, kPadL | kPadR)},
        {"Joypad3 Left", Pad(2, kPadLeft)},
        {"Joypad3 Turbo A+B", Pad(2, kPadA | kPadB, 0, 0, 1)},
        {"Joypad4 Sticky Start", Pad(3, kPadStart, 0, 1, 0)},
        {"Joypad4 StickyTurbo Select", Pad(3, kPadSelect, 0, 1, 1)},
        {"Joypad5 ToggleTurbo X", Pad(4, kPadX, 1, 0, 1)},
        {"Joypad5 ToggleSticky Y", Pad(4, kPadY, 1, 1, 0)},
        {"Joypad5 ToggleStickyTurbo Right+R", Pad(4, kPadRight | kPadR, 1, 1, 1)},
    };
    // Adds the kinds that have no helper. The fill function receives a fresh command and sets just
    // what the text should change, so a field missing from a fill is expected at its default.
    // "Mouse1 L", for example, names no mouse index because the first mouse is the default.
    auto add = [&cases](const char* text, auto fill) {
        ControlCommand c{};
        fill(c);
        cases.push_back({text, c});
    };
    // Thresholds go from a percentage to a byte. The values in this test agree with (tenths of a
    // percent - 1) * 256 / 1000 in integer arithmetic: 50% is 499 * 256 / 1000 = 127, 100% gives
    // 255 and 25% gives 63. Plain scaling by 255 or 256 would miss the small cases below.
    add("Joypad6 Axis Left/Right T=50%", [](ControlCommand& c) {
        c.Type = kCommandJoypadAxis, c.Pad = 5, c.Axis = kAxisLeftRight, c.Threshold = 127;
    });
    // An axis has one stored direction. Naming its ends the other way round gives the same axis
    // constant with Invert set, so "R/L" is kAxisLR inverted and "Down/Up" is kAxisUpDown
    // inverted.
    add("Joypad1 Axis R/L T=100%", [](ControlCommand& c) {
        c.Type = kCommandJoypadAxis, c.Axis = kAxisLR, c.Invert = 1, c.Threshold = 255;
    });
    add("Joypad1 Axis B/X T=0.0%", [](ControlCommand& c) {
        c.Type = kCommandJoypadAxis, c.Axis = kAxisXB, c.Invert = 1, c.Threshold = 0;
    });
    // This and the next case sit on either side of a step: 0.5% is 4 * 256 / 1000 = 1, while 0.4%
    // is 3 * 256 / 1000 = 0.
    add("Joypad1 Axis Y/A T=0.5%", [](ControlCommand& c) { c.Type = kCommandJoypadAxis, c.Axis = kAxisYA, c.Threshold = 1; });
    add("Joypad1 Axis Y/A T=0.4%", [](ControlCommand& c) { c.Type = kCommandJoypadAxis, c.Axis = kAxisYA, c.Threshold = 0; });
    add("Joypad1 Axis Down/Up T=99.9%", [](ControlCommand& c) {
        c.Type = kCommandJoypadAxis, c.Axis = kAxisUpDown, c.Invert = 1, c.Threshold = 255;
    });
    add("Mouse1 L", [](ControlCommand& c) { c.Type = kCommandMouse, c.Left = 1; });
    add("Mouse2 R", [](ControlCommand& c) { c.Type = kCommandMouse, c.Mouse = 1, c.Right = 1; });
    add("Mouse2 LR", [](ControlCommand& c) { c.Type = kCommandMouse, c.Mouse = 1, c.Left = c.Right = 1; });
    add("Superscope Fire", [](ControlCommand& c) { c.Type = kCommandSuperScope, c.Fire = 1; });
    add("Superscope Fire+Cursor+ToggleTurbo+Pause", [](ControlCommand& c) {
        c.Type = kCommandSuperScope, c.Fire = c.Cursor = c.ToggleTurbo = c.Pause = 1;
    });
    add("Superscope AimOffscreen", [](ControlCommand& c) { c.Type = kCommandSuperScope, c.AimOffscreen = 1; });
    add("Superscope AimOffscreen Cursor+Pause", [](ControlCommand& c) {
        c.Type = kCommandSuperScope, c.AimOffscreen = c.Cursor = c.Pause = 1;
    });
    add("Justifier1 Trigger", [](ControlCommand& c) { c.Type = kCommandJustifier, c.Trigger = 1; });
    add("Justifier2 AimOffscreen Trigger+Start", [](ControlCommand& c) {
        c.Type = kCommandJustifier, c.Gun = 1, c.AimOffscreen = c.Trigger = c.Start = 1;
    });
    add("Justifier2 AimOffscreen", [](ControlCommand& c) { c.Type = kCommandJustifier, c.Gun = 1, c.AimOffscreen = 1; });
    add("Pointer Mouse1", [](ControlCommand& c) { c.Type = kCommandPointer, c.Aims = kAimMouse1; });
    add("Pointer Mouse2+Superscope+Justifier1+Justifier2", [](ControlCommand& c) {
        c.Type = kCommandPointer, c.Aims = kAimMouse2 | kAimSuperScope | kAimJustifier1 | kAimJustifier2;
    });
    // The pseudo-pointer number is one-based in the text and zero-based in the command, so 1 stays
    // at the default and 8 becomes 7. Up and left are -1, down and right are 1, and a direction
    // that isn't named stays at its default.
    add("ButtonToPointer 1u Var", [](ControlCommand& c) {
        c.Type = kCommandButtonToPointer, c.VerticalDir = -1, c.Speed = kSpeedVar;
    });
    add("ButtonToPointer 8dr Fast", [](ControlCommand& c) {
        c.Type = kCommandButtonToPointer, c.PseudoPointer = 7, c.VerticalDir = 1, c.HorizontalDir = 1, c.Speed = kSpeedFast;
    });
    add("ButtonToPointer 3l Med", [](ControlCommand& c) {
        c.Type = kCommandButtonToPointer, c.PseudoPointer = 2, c.HorizontalDir = -1, c.Speed = kSpeedMed;
    });
    add("AxisToPointer 2h Slow", [](ControlCommand& c) {
        c.Type = kCommandAxisToPointer, c.PseudoPointer = 1, c.Speed = kSpeedSlow;
    });
    add("AxisToPointer 5v -Fast", [](ControlCommand& c) {
        c.Type = kCommandAxisToPointer, c.PseudoPointer = 4, c.Vertical = 1, c.Invert = 1, c.Speed = kSpeedFast;
    });
    // Pseudo-button numbers are taken as written, from 0 to 255, unlike the one-based pads and
    // pointers. The first is Negative and the second Positive; the next case has the larger number
    // first and shows that they are not sorted.
    add("AxisToButtons 0/255 T=25%", [](ControlCommand& c) {
        c.Type = kCommandAxisToButtons, c.Negative = 0, c.Positive = 255, c.Threshold = 63;
    });
    add("AxisToButtons 17/3 T=0.0%", [](ControlCommand& c) {
        c.Type = kCommandAxisToButtons, c.Negative = 17, c.Positive = 3, c.Threshold = 0;
    });
    // These fixed numbers are positions in the sorted name table. A name inserted before one of
    // them moves it up by one, and the number here must then change too.
    cases.push_back({"BeginRecordingMovie", Emulator(0)});
    cases.push_back({"QuickSave005", Emulator(34)});
    cases.push_back({"SoundChannelsOn", Emulator(54)});
    cases.push_back({"ToggleTransparency", Emulator(62)});

    for (const Case& c : cases)
        EXPECT_EQ(Kq7ParseCommand(c.text), c.expected) << c.text;
    // Only a definition in braces may add a sequence, so parsing all these single commands must
    // leave the multi list empty.
    EXPECT_EQ(Kq7MultiCount(), 0u);
}

TEST_F(ControlsTest, ParserRefusesMalformedTexts)
{
    // Each text is one small step from an accepted one. Buttons must follow the fixed order of the
    // full "Joypad8" text, without repeats, and the whole text must be used up, so a trailing
    // blank is refused. "T=0%" is refused although "T=0.0%" is accepted: zero needs its decimal.
    const char* const refused[] = {
        "", "none", "None ", "Nonesuch",
        // joypads: order, repeats, a trailing "+", the prefixes, pad numbers, blanks
        "Joypad1 B+A", "Joypad1 A+A", "Joypad1 A+", "Joypad1 +A", "Joypad1 Toggle A", "Joypad1 TurboSticky A",
        "Joypad1 TurboA", "Joypad1 Turbo", "Joypad1 ", "Joypad0 A", "Joypad9 A", "Joypad1A", "Joypad1  A",
        "Joypad1 a", "Joypad1 Start+Up", "Joypad1 A B", "Joypad1 Lef", "Joypad1 A+Bx", "Joypad10 A",
        // axes and thresholds
        "Joypad1 Axis Left/Right", "Joypad1 Axis Left/Right T=0%", "Joypad1 Axis Left/Right T=05%",
        "Joypad1 Axis Left/Right T=100.1%", "Joypad1 Axis Left/Right T=101%", "Joypad1 Axis Left/Right T=50.55%",
        "Joypad1 Axis Left/Right T=50.%", "Joypad1 Axis Left/Right T=.5%", "Joypad1 Axis Left/Right T=50",
        "Joypad1 Axis Left/Right T=50%x", "Joypad1 Axis Left/Right  T=50%", "Joypad1 Axis Right/Up T=50%",
        "Joypad1 Axis Left/RightT=50%", "Joypad1 Axis Left/Right T=1000%",
        // mice, guns, pointers
        "Mouse3 L", "Mouse1 RL", "Mouse1 ", "Mouse1 L ", "Superscope", "Superscope ", "Superscope Cursor+Fire",
        "Superscope AimOffscreen ", "Superscope AimOffscreenFire", "Superscope Fire AimOffscreen",
        "Justifier3 Trigger", "Justifier1 Start+Trigger", "Justifier1 ", "Pointer ", "Pointer Mouse2+Mouse1",
        "Pointer Mouse3",
        // pseudo-pointers and pseudo-buttons
        "ButtonToPointer 1 Var", "ButtonToPointer 0u Var", "ButtonToPointer 9u Var", "ButtonToPointer 1lu Var",
        "ButtonToPointer 1u Quick", "ButtonToPointer 1u Var ", "ButtonToPointer 1uVar", "AxisToPointer 1 Var",
        "AxisToPointer 1x Var", "AxisToPointer 1h +Var", "AxisToPointer 1h  Var", "AxisToButtons 256/0 T=50%",
        "AxisToButtons 01/2 T=50%", "AxisToButtons 1/2", "AxisToButtons 1-2 T=50%", "AxisToButtons 1/2 T=0%",
        // multi references and emulator commands
        "MULTI#0", "MULTI#", "MULTI#x", "QuickSave011", "quicksave000", "Reset ", "Unknown",
    };
    // A refusal must return an untouched default command, not a half-filled one. "Joypad1 A+" has
    // a good pad and button before its error, and neither may remain in the result. That default
    // is also distinct from "None", which is a valid command that unbinds.
    for (const char* text : refused)
        EXPECT_EQ(Kq7ParseCommand(text), ControlCommand{}) << '"' << text << '"';
    EXPECT_EQ(Kq7ParseCommand(nullptr), ControlCommand{});
    EXPECT_EQ(Kq7MultiCount(), 0u);
}

TEST_F(ControlsTest, EveryEmulatorCommandNameParsesToItsNumber)
{
    for (int n = 0; n < kEmulatorCommands; n++)
    {
        EXPECT_EQ(Kq7ParseCommand(CommandNames[n]), Emulator(static_cast<uint16_t>(n))) << CommandNames[n];
        // The first name has no predecessor. Strict order by character codes is required, which
        // also rules out two equal names; a new command therefore has to go in its sorted place,
        // not at the end.
        if (n > 0)
        {
            EXPECT_LT(std::string(CommandNames[n - 1]), std::string(CommandNames[n])); // searched in order
        }
    }
}

TEST_F(ControlsTest, MultiCommandDefinitions)
{
    // Elements, and a wait after each semicolon.
    ControlCommand plain = Kq7ParseCommand("{Joypad1 A;Joypad1 B,Mouse1 L;;QuickSave000}");
    // The definition returns a command of kind kCommandMulti that carries just the index of the
    // stored sequence. Indexes start at 0 in order of definition and are the numbers used by
    // MULTI#n.
    ASSERT_EQ(plain.Type, kCommandMulti);
    EXPECT_EQ(plain.Multi, 0u);
    std::vector<int> types, presses;
    // The walk ends when Kq7MultiElement returns null, which happens after the terminator, so the
    // terminator is collected too. A wait and the terminator both have type 0; only kMultiEnd in
    // MultiPress tells them apart.
    for (int i = 0; const ControlCommand* e = Kq7MultiElement(0, i); i++)
    {
        types.push_back(e->Type);
        presses.push_back(e->MultiPress);
    }
    // Traced through the text: Joypad1 A is 1, its semicolon 0, Joypad1 B 1, Mouse1 L 2, the two
    // semicolons 0 and 0, QuickSave000 5, and the terminator 0. A comma separates elements without
    // adding one.
    EXPECT_EQ(types, (std::vector<int>{1, 0, 1, 2, 0, 0, 5, 0}));
    EXPECT_EQ(presses, (std::vector<int>{0, 0, 0, 0, 0, 0, 0, kMultiEnd}));

    // The signed form: "+" always presses, "-" always releases; waits stay unsigned. A reference to an
    // earlier sequence is a button kind.
    ControlCommand signedForm = Kq7ParseCommand("+{;+Joypad2 X,-Joypad2 X;+MULTI#0}");
    ASSERT_EQ(signedForm.Type, kCommandMulti);
    EXPECT_EQ(signedForm.Multi, 1u);
    types.clear(), presses.clear();
    for (int i = 0; const ControlCommand* e = Kq7MultiElement(1, i); i++)
    {
        types.push_back(e->Type);
        presses.push_back(e->MultiPress);
    }
    EXPECT_EQ(types, (std::vector<int>{0, 1, 1, 0, 6, 0}));
    EXPECT_EQ(presses, (std::vector<int>{0, kMultiPress, kMultiRelease, 0, kMultiPress, kMultiEnd}));

    // A reference yields the same command as the definition itself, so it shares the stored
    // sequence rather than adding a copy. Index 2 is the first one not defined yet and is bad.
    EXPECT_EQ(Kq7ParseCommand("MULTI#1"), signedForm);
    EXPECT_EQ(Kq7ParseCommand("MULTI#2").Type, kCommandBad);

    // Refused definitions add nothing to the list.
    const char* const refused[] = {
        "{,Joypad1 A}", "{Joypad1 A,}", "{Joypad1 A;}", "{Joypad1 A,,Joypad1 B}", "{}", "{", "Joypad1 A}",
        "{Joypad1 A", "{Joypad1 A,{Joypad1 B}}", "{Joypad1 A}x", "{Joypad1 A}}", "{Joypad1 Axis L/R T=50%}",
        "{Pointer Mouse1}", "{Joypad1 A,Nothing}", "{None}", "+{Joypad1 A}", "+{+Joypad1 A,Joypad1 B}",
        "{+Joypad1 A}", "+{+}", "{Joypad1 A;,Joypad1 B}", "+ {+Joypad1 A}",
    };
    // An empty place is allowed only before a semicolon, so ";;" is fine but ";," and a final ";"
    // are not. Signs must be on every element or on none, to match the form, and axis, pointer and
    // "None" commands have no place in a sequence.
    for (const char* text : refused)
        EXPECT_EQ(Kq7ParseCommand(text).Type, kCommandBad) << text;
    // Some refused texts, such as "{Joypad1 A,Nothing}", fail after a good first element. The
    // count staying at the two sequences above shows that such a partial sequence is not kept.
    EXPECT_EQ(Kq7MultiCount(), 2u);

    // Clearing the map frees every sequence.
    Kq7ClearControlMap();
    EXPECT_EQ(Kq7MultiCount(), 0u);
    EXPECT_EQ(Kq7ParseCommand("MULTI#0").Type, kCommandBad);
}

TEST_F(ControlsTest, BindingMessagesAndRefusals)
{
    const ControlCommand a = Kq7ParseCommand("Joypad1 A");
    struct Case
    {
        const char* name;
        uint32_t id;
        ControlCommand command;
        int poll;
        int result;
        const char* err;
    };
    // The refusals that use id 5 must come before the case that binds it, because each refusal
    // also expects to find nothing mapped to its id.
    const Case cases[] = {
        {"the invalid id", kInvalidControlID, a, 0, 0, "Cannot map InvalidControlID\n"},
        {"a pseudo-pointer", kPseudoPointerBase + 5, a, 0, 0, "ERROR: Refusing to map pseudo-pointer #5 as a button\n"},
        {"the last pseudo-pointer", kPseudoPointerBase + 7, a, 1, 0,
         "ERROR: Refusing to map pseudo-pointer #7 as a button\n"},
        {"a polled pseudo-button", kPseudoButtonBase + 200, a, 1, 1,
         "INFO: Ignoring attempt to set pseudo-button #200 to polling\n"},
        {"an axis kind", 5, Kq7ParseCommand("Joypad1 Axis L/R T=50%"), 0, 0, ""},
        {"a pointer kind", 5, Kq7ParseCommand("Pointer Mouse1"), 0, 0, ""},
        {"a bad command", 5, Kq7ParseCommand("Nothing"), 0, 0, ""},
        {"a button", 5, a, 1, 1, ""},
        {"the id before the pseudo-buttons", kPseudoButtonBase - 1, a, 0, 1, ""},
    };
    for (const Case& c : cases)
    {
        // A fresh capture for each case makes the comparison exact: an empty expected text also
        // demands that nothing is printed. The axis, pointer and bad commands are refused
        // silently, through the result alone.
        CaptureOutput out;
        EXPECT_EQ(Kq7BindButton(c.id, c.command, c.poll), c.result) << c.name;
        EXPECT_EQ(out.Err(), c.err) << c.name;
        EXPECT_EQ(Kq7LookupMapping(c.id).Type, c.result ? c.command.Type : uint8_t{kCommandNone}) << c.name;
    }

    // The polled pseudo-button is bound unpolled.
    Kq7PollDevice(0);
    // The pseudo-button and the last case are also Joypad1 A, so they would show up in set 0 if
    // either were polled. Only id 5 was bound with polling in force.
    EXPECT_EQ(Host.Polled, std::vector<uint32_t>{5});
}

TEST_F(ControlsTest, RebindingMovesAnIdToItsNewPollSet)
{
    // The command, not the id, picks the poll set. Joypads use their zero-based index (Joypad3 is
    // set 2, Joypad8 set 7), Mouse2 is 9, the Super Scope 10 and Justifier2 12; the emulator and
    // pointer commands share kPollOther.
    ASSERT_EQ(Kq7BindButton(10, Kq7ParseCommand("Joypad3 A"), 1), 1);
    ASSERT_EQ(Kq7BindButton(11, Kq7ParseCommand("Mouse2 L"), 1), 1);
    ASSERT_EQ(Kq7BindButton(12, Kq7ParseCommand("Superscope Fire"), 1), 1);
    ASSERT_EQ(Kq7BindButton(13, Kq7ParseCommand("Justifier2 Trigger"), 1), 1);
    ASSERT_EQ(Kq7BindButton(14, Kq7ParseCommand("Pause"), 1), 1);
    ASSERT_EQ(Kq7BindButton(15, Kq7ParseCommand("ButtonToPointer 1u Var"), 1), 1);
    ASSERT_EQ(Kq7BindButton(16, Kq7ParseCommand("Joypad3 B"), 0), 1); // unpolled
    // The host's list grows with each question, so it is emptied before a poll. The lambda returns
    // a copy, which the next call can't change.
    auto polledBy = [](int set) {
        Host.Polled.clear();
        Kq7PollDevice(set);
        return Host.Polled;
    };
    EXPECT_EQ(polledBy(2), std::vector<uint32_t>{10});
    EXPECT_EQ(polledBy(9), std::vector<uint32_t>{11});
    EXPECT_EQ(polledBy(10), std::vector<uint32_t>{12});
    EXPECT_EQ(polledBy(12), std::vector<uint32_t>{13});
    EXPECT_EQ(polledBy(kPollOther), (std::vector<uint32_t>{14, 15}));

    // Bound again, the id leaves its old set and takes the new command.
    ASSERT_EQ(Kq7BindButton(10, Kq7ParseCommand("Joypad8 Start"), 1), 1);
    EXPECT_TRUE(polledBy(2).empty());
    EXPECT_EQ(polledBy(7), std::vector<uint32_t>{10});
    EXPECT_EQ(Kq7LookupMapping(10).Buttons, kPadStart);

    // Binding "None" removes the mapping; so does Kq7RemoveMapping.
    ASSERT_EQ(Kq7BindButton(10, Kq7ParseCommand("None"), 1), 1);
    // Binding "None" reports success even though it leaves nothing behind, and the poll flag
    // passed with it has no effect.
    EXPECT_TRUE(polledBy(7).empty());
    EXPECT_EQ(Kq7LookupMapping(10).Type, kCommandNone);
    Kq7RemoveMapping(14);
    EXPECT_EQ(polledBy(kPollOther), std::vector<uint32_t>{15});
    Kq7PollDevice(14); // not a set
    Kq7PollDevice(-1);
}

TEST_F(ControlsTest, ReportsRunTheirBoundCommands)
{
    ASSERT_EQ(Kq7BindButton(1, Kq7ParseCommand("Joypad2 Y"), 0), 1);
    Kq7ReportButton(1, 1);
    EXPECT_EQ(ControllerPorts.Joypads[1].Buttons, kPadY);
    Kq7ReportButton(1, 0);
    EXPECT_EQ(ControllerPorts.Joypads[1].Buttons, 0);
    Kq7ReportButton(2, 1); // unbound: nothing
    Kq7ReportPointer(2, 1, 1);
    Kq7ReportAxis(2, 1);

    // Other kinds are refused with a message (they can only be reached through a report of the wrong kind).
    CaptureOutput out;
    Kq7ReportPointer(1, 10, 20);
    Kq7ReportAxis(1, 100);
    EXPECT_EQ(out.Err(), "ERROR: Kq7ReportPointer called on button ID 0x00000001\n"
                         "ERROR: Kq7ReportAxis called on button ID 0x00000001\n");
}

TEST_F(ControlsTest, HeldEmulatorCommandRunsOnce)
{
    // IncFrameTime adds 1000 to this value, so the total counts how often the command ran: 17667
    // after the first hold, 18667 after the second, 19667 after the third.
    Settings.FrameMicros = 16667;
    ASSERT_EQ(Kq7BindButton(0x77, Kq7ParseCommand("IncFrameTime"), 0), 1);
    Kq7ReportButton(0x77, 1);
    Kq7ReportButton(0x77, 1); // a held key does not repeat
    Kq7ReportButton(0x77, 0);
    Kq7ReportButton(0x77, 0); // a second release does nothing
    EXPECT_EQ(Settings.FrameMicros, 17667u);
    Kq7ReportButton(0x77, 1);
    EXPECT_EQ(Settings.FrameMicros, 18667u);
    // The mapping itself remembers whether the button is down. That state is what turns repeated
    // reports into a single run, so it has to be updated on releases as well.
    EXPECT_EQ(Kq7LookupMapping(0x77).LastState, 1);

    // Any nonzero report is a press.
    Kq7ReportButton(0x77, 0);
    Kq7ReportButton(0x77, 5);
    EXPECT_EQ(Settings.FrameMicros, 19667u);
}

TEST_F(ControlsTest, PollingAsksTheHostByKindInIdOrder)
{
    ASSERT_EQ(Kq7BindButton(30, Kq7ParseCommand("Joypad1 A"), 1), 1);
    ASSERT_EQ(Kq7BindButton(20, Kq7ParseCommand("Joypad1 B"), 1), 1);
    ASSERT_EQ(Kq7BindButton(25, Kq7ParseCommand("Joypad1 X"), 1), 1);
    Host.ButtonStates = {{20, 1}, {30, 1}}; // 25 has no answer: left as it is
    // X is set beforehand so that the unanswered id 25 can be seen: if no answer were taken as a
    // release, X would be gone after the poll.
    ControllerPorts.Joypads[0].Buttons = kPadX;
    Kq7PollDevice(0);
    EXPECT_EQ(Host.Polled, (std::vector<uint32_t>{20, 25, 30}));
    EXPECT_EQ(ControllerPorts.Joypads[0].Buttons, kPadA | kPadB | kPadX);

    // Id 20 still answers 1, so B stays held while A is released.
    Host.ButtonStates[30] = 0;
    Kq7PollDevice(0);
    EXPECT_EQ(ControllerPorts.Joypads[0].Buttons, kPadB | kPadX);

    // Nothing while a movie plays.
    Host.MovieMode = 1;
    Host.Polled.clear();
    Kq7PollDevice(0);
    EXPECT_TRUE(Host.Polled.empty());
}
