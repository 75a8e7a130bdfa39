// Control commands and bindings: the command parser, the map from control ids to commands with its poll
// sets, the multi list, the host's reports and polling.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <set>
#include <string_view>
#include <vector>

#include "core/controls.h"
#include "core/movie.h"
#include "port/port.h"

// Turns command texts such as "Joypad1 A" into ControlCommand values, binds them to control ids
// and runs the bound command when an id is reported. Kq7ParseCommand goes through ParseInto, which
// picks a sub-parser by prefix and otherwise searches this name table; a multi definition also
// appends its sequence to a shared list that commands refer to by index. Kq7BindButton stores the
// command and may add the id to a poll set, which Kq7PollDevice walks, passing what it reads to
// the report functions. These names must stay in byte order: they are found by binary search, and
// the index becomes the command number.
const char* const CommandNames[kEmulatorCommands] = {
    "BeginRecordingMovie", "ClipWindows", "Debugger", "DecEmuTurbo", "DecFrameRate", "DecFrameTime",
    "DecTurboSpeed", "EmuTurbo", "EndRecordingMovie", "ExitEmu", "IncEmuTurbo", "IncFrameRate", "IncFrameTime",
    "IncTurboSpeed", "LoadFreezeFile", "LoadMovie", "LoadOopsFile", "Pause", "QuickLoad000", "QuickLoad001",
    "QuickLoad002", "QuickLoad003", "QuickLoad004", "QuickLoad005", "QuickLoad006", "QuickLoad007",
    "QuickLoad008", "QuickLoad009", "QuickLoad010", "QuickSave000", "QuickSave001", "QuickSave002",
    "QuickSave003", "QuickSave004", "QuickSave005", "QuickSave006", "QuickSave007", "QuickSave008",
    "QuickSave009", "QuickSave010", "Reset", "SaveFreezeFile", "SaveSPC", "Screenshot", "SeekToFrame",
    "SoftReset", "SoundChannel0", "SoundChannel1", "SoundChannel2", "SoundChannel3", "SoundChannel4",
    "SoundChannel5", "SoundChannel6", "SoundChannel7", "SoundChannelsOn", "SwapJoypads", "ToggleBG0",
    "ToggleBG1", "ToggleBG2", "ToggleBG3", "ToggleEmuTurbo", "ToggleSprites", "ToggleTransparency",
};

// Kq7RemoveMapping indexes this by id minus kPseudoPointerBase, so its length must match the range
// that IsPseudoPointer accepts.
PseudoPointerState PseudoPointers[8];
uint8_t PseudoButtons[256];

namespace
{

// Kq7BindButton and Kq7RemoveMapping change this together with PollSets, so that an id in a poll
// set also has a mapping. A None command is not stored; binding it removes the entry.
std::map<uint32_t, ControlCommand> KeyMap;
std::set<uint32_t> PollSets[kPollSets];
// Sequences are only appended, and they go away all at once in Kq7ClearControlMap. Bound multi
// commands hold an index into this list, so removing or reordering single entries would redirect
// them.
std::vector<std::vector<ControlCommand>> MultiList;

// The form of input that a command accepts, which decides the report function it can be run from.
// Unknown catches type values that KindOf does not list.
enum class Kind
{
    Unmapped,
    Button,
    Axis,
    Pointer,
    Unknown,
};

// Commands are classed by what they take in, not by what they produce: kCommandButtonToPointer is
// a Button and kCommandAxisToButtons is an Axis. A new command type has to be listed here, or
// binding refuses it.
Kind KindOf(uint8_t type)
{
    switch (type)
    {
    case kCommandNone:
        return Kind::Unmapped;
    case kCommandJoypad:
    case kCommandMouse:
    case kCommandSuperScope:
    case kCommandJustifier:
    case kCommandEmulator:
    case kCommandMulti:
    case kCommandPortButton:
    case kCommandButtonToPointer:
        return Kind::Button;
    case kCommandJoypadAxis:
    case kCommandPortAxis:
    case kCommandAxisToButtons:
    case kCommandAxisToPointer:
        return Kind::Axis;
    case kCommandPointer:
    case kCommandPortPointer:
        return Kind::Pointer;
    default:
        return Kind::Unknown;
    }
}

const char* KindName(uint8_t type)
{
    switch (KindOf(type))
    {
    case Kind::Unmapped:
        return "unmapped";
    case Kind::Button:
        return "button";
    case Kind::Axis:
        return "axis";
    case Kind::Pointer:
        return "pointer";
    default:
        return "unknown";
    }
}

bool IsPseudoPointer(uint32_t id) { return id >= kPseudoPointerBase && id < kPseudoPointerBase + 8; }
bool IsPseudoButton(uint32_t id) { return id >= kPseudoButtonBase && id < kPseudoButtonBase + 256; }

// A cursor over the command text. Each Take... consumes its form when it matches and leaves the cursor
// where it was otherwise.
struct Text
{
    // The part not yet consumed. It is a view, so the command text must outlive the cursor.
    std::string_view s;

    bool AtEnd() const { return s.empty(); }
    bool Take(std::string_view prefix)
    {
        // substr clips to what is left, so a text shorter than the prefix fails to match instead
        // of reading past its end.
        if (s.substr(0, prefix.size()) != prefix)
            return false;
        s.remove_prefix(prefix.size());
        return true;
    }
    // A name that must be followed by a separator or the end.
    bool TakeName(std::string_view name, char separator)
    {
        if (s.substr(0, name.size()) != name)
            return false;
        // Keeps a short name from matching the start of a longer one: with "Left" as the text, "L"
        // is refused because "e" follows it.
        if (s.size() > name.size() && s[name.size()] != separator)
            return false;
        s.remove_prefix(name.size());
        return true;
    }
    // A digit in lo..hi.
    bool TakeDigit(int lo, int hi, int& out)
    {
        if (s.empty() || s[0] < '0' + lo || s[0] > '0' + hi)
            return false;
        out = s[0] - '0';
        s.remove_prefix(1);
        return true;
    }
};

// Names joined by "+", each at most once and in the order of the list; at least one, and the text ends
// after a name. Sets bit i of the result for name i. False when the text does not have that form.
bool TakeNameList(Text& t, const std::string_view* names, int count, uint32_t& bits)
{
    bits = 0;
    int next = 0;
    for (;;)
    {
        int found = -1;
        // The search resumes after the last name found, which enforces the order and rules out
        // repeats: "Up+Right" passes, while "Right+Up" fails because only names after "Right" are
        // still tried.
        for (int i = next; i < count && found < 0; i++)
            if (t.TakeName(names[i], '+'))
                found = i;
        if (found < 0)
            return false;
        bits |= 1u << found;
        next = found + 1;
        if (t.AtEnd())
            return true;
        // A "+" promises another name, so "Up+" is refused here.
        if (!t.Take("+") || t.AtEnd())
            return false;
    }
}

// A number 0-255 without leading zeros.
bool TakeByte(Text& t, uint8_t& out)
{
    if (t.s.empty() || t.s[0] < '0' || t.s[0] > '9')
        return false;
    if (t.s[0] == '0')
    {
        // "0" stands alone: "07" is refused, and in "0/1" the cursor is left at the slash.
        if (t.s.size() > 1 && t.s[1] >= '0' && t.s[1] <= '9')
            return false;
        t.s.remove_prefix(1);
        out = 0;
        return true;
    }
    uint32_t v = 0;
    while (!t.s.empty() && t.s[0] >= '0' && t.s[0] <= '9')
    {
        v = v * 10 + static_cast<uint32_t>(t.s[0] - '0');
        // Checked after each digit, so v cannot overflow however long the number is: "256" stops
        // at its third digit.
        if (v > 255)
            return false;
        t.s.remove_prefix(1);
    }
    out = static_cast<uint8_t>(v);
    return true;
}

// "T=" + a percentage 0.0-100.0 with at most one decimal + "%", ending the text.
bool TakeThreshold(Text& t, uint8_t& out)
{
    if (!t.Take("T="))
        return false;
    std::string_view& s = t.s;
    if (s.empty() || s[0] < '0' || s[0] > '9')
        return false;
    // A leading zero is accepted only just before the decimal point: "0.5%" passes, while "0%" and
    // "05%" do not.
    if (s[0] == '0' && (s.size() < 2 || s[1] != '.'))
        return false;
    int32_t v = 0; // tenths of a percent
    while (!s.empty() && s[0] >= '0' && s[0] <= '9')
    {
        v = v * 10 + (s[0] - '0');
        // This bounds the whole part before it can overflow. A value such as 100.5 gets past here
        // and is refused below, as 1005 tenths.
        if (v > 100)
            return false;
        s.remove_prefix(1);
    }
    v *= 10;
    if (!s.empty() && s[0] == '.')
    {
        if (s.size() < 2 || s[1] < '0' || s[1] > '9')
            return false;
        v += s[1] - '0';
        s.remove_prefix(2);
    }
    if (v > 1000 || s != "%")
        return false;
    s.remove_prefix(1);
    // Scales tenths of a percent to a byte: 50% is 500, giving 127744 / 1000 = 127, and 100% gives
    // 255744 / 1000 = 255. For 0.0% the numerator is -256, which integer division truncates to 0.
    out = static_cast<uint8_t>((v * 256 - 256) / 1000);
    return true;
}

// Compares the whole remaining text, so a speed has to be the last thing in a command. The result
// is the index in the list, for example 2 for "Med".
bool TakeSpeed(Text& t, uint8_t& out)
{
    static constexpr std::string_view kSpeeds[] = {"Var", "Slow", "Med", "Fast"};
    for (uint8_t i = 0; i < 4; i++)
        if (t.s == kSpeeds[i])
        {
            t.s = {};
            out = i;
            return true;
        }
    return false;
}

bool ParseJoypad(Text& t, ControlCommand& c)
{
    int digit;
    if (!t.TakeDigit(1, 8, digit) || !t.Take(" "))
        return false;
    c.Pad = static_cast<uint8_t>(digit - 1);
    // Tried before the button names. The button "A" is not mistaken for it, because the prefix
    // needs the full word and its blank.
    if (t.Take("Axis "))
    {
        static constexpr std::string_view kAxes[] = {"Left/Right ", "Up/Down ", "Y/A ", "X/B ", "L/R ",
                                                     "Right/Left ", "Down/Up ", "A/Y ", "B/X ", "R/L "};
        int axis = -1;
        for (int i = 0; i < 10 && axis < 0; i++)
            if (t.Take(kAxes[i]))
                axis = i;
        if (axis < 0 || !TakeThreshold(t, c.Threshold))
            return false;
        // The second five entries are the first five reversed, in the same order: "Down/Up " is
        // entry 6, giving axis 1 with Invert set. Both halves must stay aligned if the list
        // changes.
        c.Axis = static_cast<uint8_t>(axis % 5);
        c.Invert = axis >= 5;
        c.Type = kCommandJoypadAxis;
        return true;
    }
    // The modifiers are written without blanks between them and in this order only, as in
    // "ToggleSticky Up".
    c.Toggle = t.Take("Toggle");
    c.Sticky = t.Take("Sticky");
    c.Turbo = t.Take("Turbo");
    // Toggle only qualifies the other two and is refused on its own.
    if (c.Toggle && !c.Sticky && !c.Turbo)
        return false;
    if ((c.Toggle || c.Sticky || c.Turbo) && !t.Take(" "))
        return false;
    static constexpr std::string_view kNames[] = {"Up", "Down", "Left", "Right", "A", "B",
                                                  "X",  "Y",    "L",    "R",     "Start", "Select"};
    static constexpr uint16_t kBits[] = {kPadUp, kPadDown, kPadLeft, kPadRight, kPadA, kPadB,
                                         kPadX,  kPadY,    kPadL,    kPadR,     kPadStart, kPadSelect};
    uint32_t names;
    if (!TakeNameList(t, kNames, 12, names))
        return false;
    // kNames and kBits run in parallel, so entry i of one must describe entry i of the other.
    for (int i = 0; i < 12; i++)
        if (names & (1u << i))
            c.Buttons |= kBits[i];
    c.Type = kCommandJoypad;
    return true;
}

// The optional "AimOffscreen" of a gun command (followed by the end or a blank), then its buttons.
bool ParseGunButtons(Text& t, const std::string_view* names, int count, uint8_t& aim, uint32_t& buttons)
{
    buttons = 0;
    aim = 0;
    if (t.TakeName("AimOffscreen", ' '))
    {
        aim = 1;
        if (t.AtEnd())
            return true;
        // TakeName has already made sure that a blank comes next. A text ending right after that
        // blank then fails in TakeNameList, which needs at least one name.
        t.Take(" ");
    }
    return TakeNameList(t, names, count, buttons);
}

bool ParseScope(Text& t, ControlCommand& c)
{
    static constexpr std::string_view kNames[] = {"Fire", "Cursor", "ToggleTurbo", "Pause"};
    uint32_t b;
    if (!ParseGunButtons(t, kNames, 4, c.AimOffscreen, b))
        return false;
    c.Fire = b & 1;
    c.Cursor = (b >> 1) & 1;
    c.ToggleTurbo = (b >> 2) & 1;
    c.Pause = (b >> 3) & 1;
    c.Type = kCommandSuperScope;
    return true;
}

bool ParseJustifier(Text& t, ControlCommand& c)
{
    int digit;
    if (!t.TakeDigit(1, 2, digit) || !t.Take(" "))
        return false;
    static constexpr std::string_view kNames[] = {"Trigger", "Start"};
    uint32_t b;
    if (!ParseGunButtons(t, kNames, 2, c.AimOffscreen, b))
        return false;
    c.Gun = static_cast<uint8_t>(digit - 1);
    c.Trigger = b & 1;
    c.Start = (b >> 1) & 1;
    c.Type = kCommandJustifier;
    return true;
}

bool ParseMouse(Text& t, ControlCommand& c)
{
    int digit;
    if (!t.TakeDigit(1, 2, digit) || !t.Take(" "))
        return false;
    c.Mouse = static_cast<uint8_t>(digit - 1);
    // Compares all the remaining text, so "RL" or anything trailing is refused.
    if (t.s == "L")
        c.Left = 1;
    else if (t.s == "R")
        c.Right = 1;
    else if (t.s == "LR")
        c.Left = c.Right = 1;
    else
        return false;
    c.Type = kCommandMouse;
    return true;
}

bool ParsePointer(Text& t, ControlCommand& c)
{
    static constexpr std::string_view kNames[] = {"Mouse1", "Mouse2", "Superscope", "Justifier1", "Justifier2"};
    uint32_t aims;
    if (!TakeNameList(t, kNames, 5, aims))
        return false;
    // Bit i stands for name i of the list: "Mouse1+Superscope" gives 1 + 4 = 5.
    c.Aims = static_cast<uint8_t>(aims);
    c.Type = kCommandPointer;
    return true;
}

bool ParseButtonToPointer(Text& t, ControlCommand& c)
{
    int digit;
    if (!t.TakeDigit(1, 8, digit))
        return false;
    c.PseudoPointer = static_cast<uint8_t>(digit - 1);
    // The vertical letter comes first and each direction is optional: "ur" gives -1 vertical and 1
    // horizontal, while "ru" stops after the "r" and fails at the blank expected below.
    if (t.Take("u"))
        c.VerticalDir = -1;
    else if (t.Take("d"))
        c.VerticalDir = 1;
    if (t.Take("l"))
        c.HorizontalDir = -1;
    else if (t.Take("r"))
        c.HorizontalDir = 1;
    if ((!c.VerticalDir && !c.HorizontalDir) || !t.Take(" ") || !TakeSpeed(t, c.Speed))
        return false;
    c.Type = kCommandButtonToPointer;
    return true;
}

bool ParseAxisToPointer(Text& t, ControlCommand& c)
{
    int digit;
    if (!t.TakeDigit(1, 8, digit))
        return false;
    c.PseudoPointer = static_cast<uint8_t>(digit - 1);
    if (t.Take("v"))
        c.Vertical = 1;
    else if (!t.Take("h"))
        return false;
    if (!t.Take(" "))
        return false;
    // The minus sign belongs to the speed, as in "1v -Fast": pointer 0, vertical, inverted, speed
    // 3.
    c.Invert = t.Take("-");
    if (!TakeSpeed(t, c.Speed))
        return false;
    c.Type = kCommandAxisToPointer;
    return true;
}

bool ParseAxisToButtons(Text& t, ControlCommand& c)
{
    if (!TakeByte(t, c.Negative) || !t.Take("/") || !TakeByte(t, c.Positive) || !t.Take(" ") ||
        !TakeThreshold(t, c.Threshold))
        return false;
    c.Type = kCommandAxisToButtons;
    return true;
}

bool ParseMultiIndex(Text& t, ControlCommand& c)
{
    if (t.AtEnd())
        return false;
    uint64_t v = 0;
    for (char ch : t.s)
    {
        if (ch < '0' || ch > '9')
            return false;
        v = v * 10 + static_cast<uint64_t>(ch - '0');
        // Tested after each digit, so v stays below the list size and cannot overflow. Only
        // sequences already defined can be named: with two of them "MULTI#1" is accepted and
        // "MULTI#2" is not.
        if (v >= MultiList.size())
            return false;
    }
    c.Multi = static_cast<uint32_t>(v);
    c.Type = kCommandMulti;
    return true;
}

// A multi-command definition: "{...}" or "+{...}", elements separated by commas or semicolons (each
// semicolon adds a wait).
bool ParseMultiDefinition(std::string_view text, ControlCommand& c)
{
    // ParseInto has checked for "{" or "+{", so the first character exists and skipping one or two
    // characters stays within the text.
    const bool signedForm = text[0] == '+';
    std::string_view body = text.substr(signedForm ? 2 : 1);
    if (body.empty() || body.back() != '}')
        return false;
    body.remove_suffix(1);
    // Nested definitions are refused, which keeps the call to Kq7ParseCommand below from recursing
    // any deeper.
    if (body.find_first_of("{}") != std::string_view::npos)
        return false;

    try
    {
        // Built locally, so that a failure leaves MultiList as it was. "{Joypad1 A;;Joypad1 B}"
        // yields five entries: A, two waits, B and the end marker.
        std::vector<ControlCommand> sequence;
        ControlCommand wait{};
        wait.Type = kCommandNone;
        size_t pos = 0;
        for (;;)
        {
            // After the opening brace, a comma or a semicolon: an element or a semicolon.
            while (pos < body.size() && body[pos] == ';')
            {
                sequence.push_back(wait);
                pos++;
            }
            // A separator must be followed by an element, so "{}", a trailing comma or semicolon
            // and two commas in a row all fail.
            if (pos >= body.size() || body[pos] == ',')
                return false;
            // body[pos] is known to exist and not to be a separator, so the element has at least
            // one character and element[0] below is valid.
            const size_t end = std::min(body.find_first_of(",;", pos), body.size());
            std::string_view element = body.substr(pos, end - pos);
            uint8_t press = kMultiFollow;
            if (signedForm)
            {
                if (element[0] == '+')
                    press = kMultiPress;
                else if (element[0] == '-')
                    press = kMultiRelease;
                else
                    return false;
                element.remove_prefix(1);
            }
            // The element is a slice of the body without a terminator, and Kq7ParseCommand takes a
            // C string.
            const std::string elementText(element);
            ControlCommand e = Kq7ParseCommand(elementText.c_str());
            // An element may refer to an earlier sequence through MULTI#. It cannot refer to this
            // one, which is not in the list yet, so sequences never form a cycle.
            if (KindOf(e.Type) != Kind::Button)
                return false;
            e.MultiPress = press;
            sequence.push_back(e);
            if (end >= body.size())
                break;
            pos = end;
            if (body[pos] == ';')
                continue; // the loop adds its waits
            pos++;
        }
        // Leaves room for the end marker while every position still fits the int that
        // Kq7MultiElement takes.
        if (sequence.size() >= static_cast<size_t>(INT32_MAX))
        {
            std::fputs("Multi too long!\n", stderr);
            return false;
        }
        if (MultiList.size() >= UINT32_MAX)
        {
            std::fputs("Too many multis!\n", stderr);
            return false;
        }
        // Shares the type kCommandNone with the waits, so MultiPress is what marks it as the end.
        ControlCommand end{};
        end.Type = kCommandNone;
        end.MultiPress = kMultiEnd;
        sequence.push_back(end);
        MultiList.push_back(std::move(sequence));
    }
    catch (const std::bad_alloc&)
    {
        std::perror("malloc error while parsing multi");
        return false;
    }
    c.Type = kCommandMulti;
    c.Multi = static_cast<uint32_t>(MultiList.size() - 1);
    return true;
}

bool ParseCommandName(std::string_view text, ControlCommand& c)
{
    const auto begin = std::begin(CommandNames), end = std::end(CommandNames);
    // Finds the first name not below the text, which need not be equal to it; hence the comparison
    // that follows.
    const auto it = std::lower_bound(begin, end, text, [](const char* a, std::string_view b) {
        return std::string_view(a) < b;
    });
    if (it == end || std::string_view(*it) != text)
        return false;
    c.Type = kCommandEmulator;
    c.Command = static_cast<uint16_t>(it - begin);
    return true;
}

// Once a prefix matches, its parser decides alone and the name table is not tried. An emulator
// command whose name began with "None", "Joypad", "Mouse" or "Justifier" could therefore never be
// reached.
bool ParseInto(std::string_view text, ControlCommand& c)
{
    Text t{text};
    if (t.Take("None"))
    {
        if (!t.AtEnd())
            return false;
        c.Type = kCommandNone;
        return true;
    }
    if (t.Take("Joypad"))
        return ParseJoypad(t, c);
    if (t.Take("Mouse"))
        return ParseMouse(t, c);
    if (t.Take("Superscope "))
        return ParseScope(t, c);
    if (t.Take("Justifier"))
        return ParseJustifier(t, c);
    if (t.Take("Pointer "))
        return ParsePointer(t, c);
    if (t.Take("ButtonToPointer "))
        return ParseButtonToPointer(t, c);
    if (t.Take("AxisToPointer "))
        return ParseAxisToPointer(t, c);
    if (t.Take("AxisToButtons "))
        return ParseAxisToButtons(t, c);
    if (t.Take("MULTI#"))
        return ParseMultiIndex(t, c);
    if (text.substr(0, 1) == "{" || text.substr(0, 2) == "+{")
        return ParseMultiDefinition(text, c);
    return ParseCommandName(text, c);
}

// Sets 0-7 are the joypads, 8-9 the mice, 10 the Super Scope and 11-12 the two Justifier guns.
// Everything else shares kPollOther, including a multi made up of joypad commands.
int PollSetOf(const ControlCommand& c)
{
    switch (c.Type)
    {
    case kCommandJoypad:
        return c.Pad;
    case kCommandMouse:
        return 8 + c.Mouse;
    case kCommandSuperScope:
        return 10;
    case kCommandJustifier:
        return 11 + c.Gun;
    default:
        return kPollOther;
    }
}

} // namespace

// Returns null past either end, so a stale index is harmless to look up. The pointer stays valid
// while further multis are added, because growing the outer list moves the sequences without
// moving their elements; Kq7ClearControlMap invalidates it.
const ControlCommand* Kq7MultiElement(uint32_t sequence, int position)
{
    if (sequence >= MultiList.size() || position < 0 || static_cast<size_t>(position) >= MultiList[sequence].size())
        return nullptr;
    return &MultiList[sequence][static_cast<size_t>(position)];
}

uint32_t Kq7MultiCount() { return static_cast<uint32_t>(MultiList.size()); }

void Kq7ClearControlMap()
{
    Kq7ResetControllerPorts();

    // Bindings and sequences go together: a multi binding that survived would hold an index which
    // a later definition could reuse for something else.
    KeyMap.clear();
    MultiList.clear();
    for (auto& set : PollSets)
        set.clear();

    for (PseudoPointerState& pp : PseudoPointers)
        pp = PseudoPointerState{};
    SControllerPorts& p = ControllerPorts;
    for (JoypadState& j : p.Joypads)
    {
        // With the map empty, the release of a button still held would be ignored as unmapped, so
        // held state is dropped here.
        j.Buttons = j.Turbos = 0;
        j.TurboCounter = 0;
    }
    for (MouseState& m : p.Mice)
    {
        m.OldX = m.OldY = m.CurX = m.CurY = 0;
        m.Buttons = 1;
        m.Crosshair = {0, 5, 1};
    }
    JustifierState& js = p.Justifiers;
    for (int gun = 0; gun < 2; gun++)
    {
        js.X[gun] = js.Y[gun] = 0;
        js.Offscreen[gun] = 0;
    }
    js.Crosshair[0] = {4, 12, 1};
    js.Crosshair[1] = {4, 14, 1};
    js.Buttons = 0;
    ScopeState& s = p.Scope;
    s.X = s.Y = 0;
    s.PhysButtons = s.NextButtons = s.ReadButtons = 0;
    s.Crosshair = {2, 5, 1};

    std::memset(PseudoButtons, 0, sizeof PseudoButtons);
    p.TurboSpeed = 1;
}

// Sub-parsers fill fields as they go and may fail halfway, so a failure returns a fresh command,
// not the partial one. Parsing a multi definition has a lasting effect: each successful call
// appends a new sequence, even for the same text.
ControlCommand Kq7ParseCommand(const char* text)
{
    ControlCommand c{};
    if (!text || !ParseInto(text, c))
        return ControlCommand{};
    return c;
}

// Returns 1 when the request was carried out and 0 when it was refused; a refusal leaves the
// existing mapping in place.
int Kq7BindButton(uint32_t id, ControlCommand command, int poll)
{
    if (id == kInvalidControlID)
    {
        std::fputs("Cannot map InvalidControlID\n", stderr);
        return 0;
    }
    // Binding "None" is how a mapping is removed, and it succeeds even when the id had none.
    if (command.Type == kCommandNone)
    {
        Kq7RemoveMapping(id);
        return 1;
    }
    if (KindOf(command.Type) != Kind::Button)
        return 0;

    const auto old = KeyMap.find(id);
    if (old != KeyMap.end())
    {
        const Kind kind = KindOf(old->second.Type);
        if (kind == Kind::Axis || kind == Kind::Pointer || kind == Kind::Unknown)
            std::fprintf(stderr, "WARNING: Remapping ID 0x%08x from %s to button\n", id, KindName(old->second.Type));
    }
    if (IsPseudoPointer(id))
    {
        std::fprintf(stderr, "ERROR: Refusing to map pseudo-pointer #%d as a button\n",
                     static_cast<int>(id - kPseudoPointerBase));
        return 0;
    }
    // -1 means that the id is not polled and its state arrives only through reports.
    int set = -1;
    if (poll)
    {
        // Only the polling is dropped; the pseudo-button is still bound below.
        if (IsPseudoButton(id))
            std::fprintf(stderr, "INFO: Ignoring attempt to set pseudo-button #%d to polling\n",
                         static_cast<int>(id - kPseudoButtonBase));
        else
            set = PollSetOf(command);
    }
    // Takes the id out of its old poll set first. Rebinding from joypad 1 to joypad 2 thus moves
    // it from set 0 to set 1, and rebinding without polling stops the polling.
    Kq7RemoveMapping(id);
    KeyMap[id] = command;
    if (set >= 0)
        PollSets[set].insert(id);
    return 1;
}

void Kq7RemoveMapping(uint32_t id)
{
    // The set that holds the id is not recorded, so all are tried; erasing an absent id does
    // nothing.
    for (auto& set : PollSets)
        set.erase(id);
    if (IsPseudoPointer(id))
        PseudoPointers[id - kPseudoPointerBase].Mapped = 0;
    KeyMap.erase(id);
}

// Returns a copy, so changing the result does not alter the binding. An unmapped id comes back as
// a command of type kCommandNone.
ControlCommand Kq7LookupMapping(uint32_t id)
{
    const auto it = KeyMap.find(id);
    if (it == KeyMap.end())
    {
        ControlCommand none{};
        none.Type = kCommandNone;
        return none;
    }
    return it->second;
}

void Kq7ReportButton(uint32_t id, int pressed)
{
    const auto it = KeyMap.find(id);
    if (it == KeyMap.end() || it->second.Type == kCommandNone)
        return;
    ControlCommand& bound = it->second;
    if (KindOf(bound.Type) != Kind::Button)
    {
        std::fprintf(stderr, "ERROR: Kq7ReportButton called on %s ID 0x%08x\n", KindName(bound.Type), id);
        return;
    }
    const uint8_t state = pressed ? 1 : 0;
    // Emulator commands run only when the state changes: a key polled as 1, 1, 1, 0 runs its
    // command on the first 1 and on the 0. Other commands receive every report, repeated or not.
    if (bound.Type == kCommandEmulator && bound.LastState == state)
        return;
    // Stored before the command runs, because running it may erase the entry that bound refers to.
    bound.LastState = state;
    // A copy: the command may change the map while it runs.
    const ControlCommand command = bound;
    Kq7RunCommand(command, state, 0);
}

// Passes both coordinates to Kq7RunCommand; the button and axis reports use only the first value
// and pass 0 for the second.
void Kq7ReportPointer(uint32_t id, int16_t x, int16_t y)
{
    const auto it = KeyMap.find(id);
    if (it == KeyMap.end() || it->second.Type == kCommandNone)
        return;
    const ControlCommand command = it->second;
    if (KindOf(command.Type) != Kind::Pointer)
    {
        std::fprintf(stderr, "ERROR: Kq7ReportPointer called on %s ID 0x%08x\n", KindName(command.Type), id);
        return;
    }
    Kq7RunCommand(command, x, y);
}

void Kq7ReportAxis(uint32_t id, int16_t value)
{
    const auto it = KeyMap.find(id);
    if (it == KeyMap.end() || it->second.Type == kCommandNone)
        return;
    const ControlCommand command = it->second;
    if (KindOf(command.Type) != Kind::Axis)
    {
        std::fprintf(stderr, "ERROR: Kq7ReportAxis called on %s ID 0x%08x\n", KindName(command.Type), id);
        return;
    }
    Kq7RunCommand(command, value, 0);
}

// Does nothing for a set out of range or while a movie plays.
void Kq7PollDevice(int set)
{
    if (set < 0 || set >= kPollSets || Kq7IsMoviePlaying())
        return;
    const std::set<uint32_t>& ids = PollSets[set];
    // Walks by value, so that a report that changes the set cannot invalidate the walk.
    for (auto it = ids.begin(); it != ids.end();)
    {
        const uint32_t id = *it;
        const auto bound = KeyMap.find(id);
        if (bound != KeyMap.end())
        {
            switch (KindOf(bound->second.Type))
            {
            case Kind::Button:
            {
                uint8_t pressed = 0;
                // Any result other than 1 produces no report, so the last known state stands and
                // no release is made up.
                if (HJReadButtonState(id, &pressed) == 1)
                    Kq7ReportButton(id, pressed);
                break;
            }
            case Kind::Axis:
            {
                int16_t value = 0;
                if (HJReadAxisValue(id, &value) == 1)
                    Kq7ReportAxis(id, value);
                break;
            }
            case Kind::Pointer:
            {
                int16_t x = 0, y = 0;
                if (HJReadPointerPosition(id, &x, &y) == 1)
                    Kq7ReportPointer(id, x, y);
                break;
            }
            default:
                break;
            }
        }
        // Continues from the id's value, not from the iterator, which is invalid if the id was
        // erased. With ids 3, 7 and 9, if the command for 3 removes 7, the walk goes on to 9; an
        // id 5 added meanwhile is still visited, an id 2 is not.
        it = ids.upper_bound(id);
    }
}
