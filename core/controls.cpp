// The controller ports and their devices: attaching, checking and describing devices, the strobe, the
// serial and automatic reads, the per-frame device work, the light-gun latch, mouse movement, the device
// state for input movies and the controls block of the snapshot.
#include "core/controls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "core/kq7assert.h"
#include "core/movie.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/video/video.h"
#include "port/port.h"

// Emulates the two SNES controller ports on one global state, ControllerPorts. The host selects
// devices into NewControllers, while console reads use CurControllers, which takes the selection
// over when the strobe falls or an automatic read runs. A rising strobe rewinds the serial
// positions and polls the plugged devices, and reads of $4016/$4017 then shift their bits out one
// at a time. The end of a frame flips turbo buttons, latches a gun position and draws crosshairs.
// The movie functions copy single devices in and out, and the block functions pack the state into
// a fixed byte layout and restore it.
SControllerPorts ControllerPorts = [] {
    SControllerPorts p{};
    p.NewControllers[0] = kDeviceJoypad1;
    p.NewControllers[1] = kDeviceNone;
    // Both ports read as empty until the first falling strobe edge or automatic read takes the
    // selection over.
    p.CurControllers[0] = p.CurControllers[1] = kDeviceNone;
    // Device code 0 is joypad 1, so slots left zeroed would name that pad; an empty slot has to be
    // set to -2 explicitly.
    for (auto& slots : p.MultitapPads)
        for (int8_t& slot : slots)
            slot = kDeviceNone;
    // A period of 1 flips the turbo buttons at every frame end.
    p.TurboSpeed = 1;
    return p;
}();

namespace
{

constexpr int kMessageConfig = 2;
constexpr int kMessageInfo = 3;
constexpr int kCodeDevice = 4;
constexpr int kCodePorts = 2;
constexpr int kCodeOldControls = 23;

// The bits a single Justifier delivers before its buttons, counted from bit 0.
constexpr uint32_t kJustifierId = 0x00AA7000;
// Keeps the second gun's trigger and start out of the serial data when only one gun is plugged in.
constexpr uint8_t kOneJustifierButtons = kJustifierTrigger1 | kJustifierStart1 | kJustifierSelect;

// Joypad codes equal the pad numbers 0-7, so a code that passes here indexes Joypads directly. The
// multitap (-1) and none (-2) fail the lower bound.
bool IsJoypad(int32_t device) { return device >= kDeviceJoypad1 && device < kDeviceJoypad1 + 8; }
bool IsMouse(int32_t device) { return device == kDeviceMouse1 || device == kDeviceMouse1 + 1; }
bool IsJustifier(int32_t device) { return device == kDeviceJustifier || device == kDeviceTwoJustifiers; }

bool ValidPad(int id) { return id >= 0 && id <= 7; }

void DeviceMessage(const char* text) { HJPrintMessage(kMessageConfig, kCodeDevice, text); }

// These four texts are shared by Kq7AttachController and Kq7CheckControllerUse, since a master
// switch may go off after a device was selected.
const char* const kMouseMasterOff = "Cannot select SNES Mouse: MouseMaster disabled";
const char* const kScopeMasterOff = "Cannot select SNES Superscope: SuperScopeMaster disabled";
const char* const kJustifierMasterOff = "Cannot select Konami Justifier: JustifierMaster disabled";
const char* const kMultitapMasterOff = "Cannot select MP5: MultiPlayer5Master disabled";

void PadUsedTwice(int pad)
{
    char text[64];
    std::snprintf(text, sizeof text, "Joypad%d used more than once! Disabling extra instances", pad + 1);
    DeviceMessage(text);
}

// The multitap pair the console reads on a port: $4213 bit 6 (port 1) or 7 (port 2) set selects slots 1-2
// with the first counter, clear slots 3-4 with the second.
int MultitapPair(int port) { return (Memory.RegisterShadow[0x4213] & (0x40 << port)) ? 0 : 1; }

// An empty slot gives no buttons, so the automatic read stores 0 for it.
uint16_t SlotButtons(int port, int slot)
{
    const int8_t pad = ControllerPorts.MultitapPads[port][slot];
    return ValidPad(pad) ? ControllerPorts.Joypads[pad].Buttons : 0;
}

void PlotCrosshair(const CrosshairStyle& style, int x, int y)
{
    Kq7PlotCrosshair(Kq7FindCrosshairPicture(style.Picture), style.Foreground, style.Background, x, y);
}

// Writes byte by byte, so the stored layout does not depend on the host's byte order. Going
// through an unsigned value keeps the shift simple for negative input: -2 is stored as FE FF.
void PutWord(uint8_t* p, int16_t value)
{
    const uint16_t v = static_cast<uint16_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The inverse of PutWord: FE FF gives 0xFFFE, which the cast turns back into -2.
int16_t GetWord(const uint8_t* p) { return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8)); }

// The mouse in a port's current device, or -1.
int CurrentMouse(int port)
{
    if (port != 0 && port != 1)
        return -1;
    const int32_t device = ControllerPorts.CurControllers[port];
    return IsMouse(device) ? device - kDeviceMouse1 : -1;
}

// Tests the port before it is used as an index, so the movie functions can pass an out-of-range
// port on and simply get false.
bool CurrentIs(int port, bool (*kind)(int32_t))
{
    return (port == 0 || port == 1) && kind(ControllerPorts.CurControllers[port]);
}

bool IsScope(int32_t device) { return device == kDeviceSuperScope; }

// The part of the internal device state of a controls block: 16-bit values little-endian.
constexpr int kInternalPads = 26;
// The offsets count from the start of ControlsSnapshot and follow each other without gaps: eight
// pads of 2 bytes fill 26-41, two mice of 11 bytes 42-63, the scope's 7 bytes 64-70, the
// Justifiers' 11 bytes 71-81 and four multitap slots 82-85. Resizing one entry moves the later
// ones and makes stored blocks unreadable.
constexpr int kInternalMice = 42;
constexpr int kMouseBytes = 11;
constexpr int kInternalScope = 64;
constexpr int kInternalJustifier = 71;
constexpr int kInternalMultitap = 82;

} // namespace

// ---- Attaching, checking and describing ----

void Kq7AttachController(int port, int type, int id1, int id2, int id3, int id4)
{
    if (port != 0 && port != 1)
        return;
    int32_t& selected = ControllerPorts.NewControllers[port];
    // Empties the port first, so a refused request leaves nothing selected instead of the former
    // device.
    selected = kDeviceNone;
    switch (type)
    {
    case kAttachNone:
        return;
    case kAttachJoypad:
        if (ValidPad(id1))
            selected = kDeviceJoypad1 + id1;
        return;
    case kAttachMouse:
        if (!Settings.MouseMaster)
            DeviceMessage(kMouseMasterOff);
        else if (id1 == 0 || id1 == 1)
            selected = kDeviceMouse1 + id1;
        return;
    case kAttachSuperScope:
        if (!Settings.SuperScopeMaster)
            DeviceMessage(kScopeMasterOff);
        else
            selected = kDeviceSuperScope;
        return;
    case kAttachJustifier:
        if (!Settings.JustifierMaster)
            DeviceMessage(kJustifierMasterOff);
        else if (id1 == 0 || id1 == 1)
            selected = id1 ? kDeviceTwoJustifiers : kDeviceJustifier;
        return;
    case kAttachMultitap:
    {
        if (!Settings.MultiPlayer5Master)
        {
            DeviceMessage(kMultitapMasterOff);
            return;
        }
        // The four ids are checked before the first slot is written, so one bad id such as 8
        // leaves the former slots as they were; the port itself is already empty by then.
        const int ids[4] = {id1, id2, id3, id4};
        for (int id : ids)
            if (id < -1 || id > 7)
                return;
        for (int slot = 0; slot < 4; slot++)
            ControllerPorts.MultitapPads[port][slot] = static_cast<int8_t>(ids[slot] < 0 ? kDeviceNone : ids[slot]);
        selected = kDeviceMultitap;
        return;
    }
    default:
        std::fprintf(stderr, "Unknown controller type %d\n", type);
        return;
    }
}

// Decodes NewControllers, so the answer can differ from what the console reads until the selection
// is taken over.
ControllerQuery Kq7QueryController(int port)
{
    ControllerQuery q{kAttachNone, {-1, -1, -1, -1}};
    if (port != 0 && port != 1)
        return q;
    const int32_t device = ControllerPorts.NewControllers[port];
    if (IsJoypad(device))
        q = {kAttachJoypad, {device - kDeviceJoypad1, -1, -1, -1}};
    else if (IsMouse(device))
        q = {kAttachMouse, {device - kDeviceMouse1, -1, -1, -1}};
    else if (device == kDeviceSuperScope)
        q = {kAttachSuperScope, {1, -1, -1, -1}};
    else if (IsJustifier(device))
        q = {kAttachJustifier, {device == kDeviceTwoJustifiers ? 1 : 0, -1, -1, -1}};
    else if (device == kDeviceMultitap)
    {
        q.Type = kAttachMultitap;
        for (int slot = 0; slot < 4; slot++)
        {
            const int8_t pad = ControllerPorts.MultitapPads[port][slot];
            q.Ids[slot] = ValidPad(pad) ? pad : -1;
        }
    }
    return q;
}

// Goes through port 1 before port 2 and counts uses, so when both ports claim one device, port 1
// keeps it. Only the selection changes; a disabled device stays readable until the next falling
// strobe edge or automatic read.
int Kq7CheckControllerUse()
{
    // Use counts: joypads 0-7, mice 8-9, the Super Scope 10, both Justifier codes 11.
    int used[12] = {};
    bool changed = false;
    for (int port = 0; port < 2; port++)
    {
        int32_t& device = ControllerPorts.NewControllers[port];
        auto disable = [&](const char* text) {
            DeviceMessage(text);
            device = kDeviceNone;
            changed = true;
        };
        if (IsJoypad(device))
        {
            // The old count is nonzero from the second use on. Joypad and mouse codes serve as
            // indexes here, and multitap slots count in the same entries 0-7, so a pad plugged
            // into port 1 also collides with the same pad in a multitap on port 2.
            if (used[device]++)
            {
                PadUsedTwice(device);
                device = kDeviceNone;
                changed = true;
            }
        }
        else if (IsMouse(device))
        {
            if (!Settings.MouseMaster)
                disable(kMouseMasterOff);
            else if (used[device]++)
            {
                char text[64];
                std::snprintf(text, sizeof text, "Mouse%d used more than once! Disabling extra instances",
                              device - kDeviceMouse1 + 1);
                disable(text);
            }
        }
        else if (device == kDeviceSuperScope)
        {
            if (!Settings.SuperScopeMaster)
                disable(kScopeMasterOff);
            else if (used[10]++)
                disable("Superscope used more than once! Disabling extra instances");
        }
        else if (IsJustifier(device))
        {
            if (!Settings.JustifierMaster)
                disable(kJustifierMasterOff);
            else if (used[11]++)
                disable("Justifier used more than once! Disabling extra instances");
        }
        else if (device == kDeviceMultitap)
        {
            if (!Settings.MultiPlayer5Master)
            {
                disable(kMultitapMasterOff);
                // Leaves before the slots are counted, so the pads of a disabled multitap stay
                // free for the other port.
                continue;
            }
            for (int8_t& slot : ControllerPorts.MultitapPads[port])
            {
                if (!ValidPad(slot))
                    continue;
                if (used[slot]++)
                {
                    PadUsedTwice(slot);
                    // Only the slot is emptied; the port keeps its multitap and the other pads.
                    slot = kDeviceNone;
                    changed = true;
                    break;
                }
            }
        }
    }
    return changed ? 1 : 0;
}

void Kq7DescribeControllers()
{
    // Checking first makes the text describe what is left once unusable devices are disabled.
    Kq7CheckControllerUse();
    std::string text;
    char part[64];
    for (int port = 0; port < 2; port++)
    {
        std::snprintf(part, sizeof part, "Port %d: ", port + 1);
        text += part;
        const int32_t device = ControllerPorts.NewControllers[port];
        // Kq7ControlsEndOfFrame latches gun positions for port index 1 alone, so a gun in port 1
        // can be read but gives no position.
        const bool cannotFire = port == 0;
        if (IsJoypad(device))
        {
            std::snprintf(part, sizeof part, "Pad #%d. ", device - kDeviceJoypad1 + 1);
            text += part;
        }
        else if (IsMouse(device))
        {
            std::snprintf(part, sizeof part, "Mouse #%d. ", device - kDeviceMouse1 + 1);
            text += part;
        }
        else if (device == kDeviceSuperScope)
            text += cannotFire ? "Superscope (cannot fire). " : "Superscope. ";
        else if (device == kDeviceJustifier)
            text += cannotFire ? "Blue Justifier (cannot fire). " : "Blue Justifier. ";
        else if (device == kDeviceTwoJustifiers)
            text += cannotFire ? "Blue and Pink Justifiers (cannot fire). " : "Blue and Pink Justifiers. ";
        else if (device == kDeviceMultitap)
        {
            text += "MP5 with pads";
            for (int8_t slot : ControllerPorts.MultitapPads[port])
            {
                if (ValidPad(slot))
                {
                    std::snprintf(part, sizeof part, " #%d. ", slot + 1);
                    text += part;
                }
                else
                    text += " <none>. ";
            }
        }
        else
            text += "<none>. ";
    }
    HJPrintMessage(kMessageInfo, kCodePorts, text.c_str());
}

// ---- Resets ----

void Kq7SoftResetControllerPorts()
{
    Kq7EndPendingRuns();
    std::memset(ControllerPorts.ReadIndex, 0, sizeof ControllerPorts.ReadIndex);
    // With the latch at 0 the next write of 1 counts as a rising edge and latches the devices
    // afresh.
    ControllerPorts.StrobeLatch = 0;
}

void Kq7ResetControllerPorts()
{
    // Beyond the soft reset only the mouse speeds and the Justifier select bit are cleared; held
    // buttons, positions and the selected devices survive.
    Kq7SoftResetControllerPorts();
    for (MouseState& mouse : ControllerPorts.Mice)
        mouse.Buttons &= static_cast<uint8_t>(~kMouseSpeed);
    ControllerPorts.Justifiers.Buttons &= static_cast<uint8_t>(~kJustifierSelect);
}

// ---- The console side ----

void Kq7WriteJoypadStrobe(uint8_t bit)
{
    // Only a change of this bit has an effect; writing the same value again does nothing.
    bit &= 1;
    SControllerPorts& p = ControllerPorts;
    // The strobe falls: the selection is taken over here, after the latch. A newly plugged device
    // is therefore polled for the first time at the following rising edge.
    if (p.StrobeLatch && !bit)
    {
        p.CurControllers[0] = p.NewControllers[0];
        p.CurControllers[1] = p.NewControllers[1];
    }
    else if (!p.StrobeLatch && bit)
    {
        for (int port = 0; port < 2; port++)
        {
            // Both counters are rewound, so each pair of a multitap starts again at its first bit.
            p.ReadIndex[port][0] = p.ReadIndex[port][1] = 0;
            const int32_t device = p.CurControllers[port];
            if (IsJoypad(device))
                Kq7PollDevice(device);
            else if (IsMouse(device))
            {
                // The poll comes first, so the movement is measured against the position the host
                // has just reported.
                Kq7PollDevice(device);
                // During movie playback the deltas are not recomputed here; Kq7SetMouseState can
                // do that through its update argument.
                if (!Kq7IsMoviePlaying())
                    Kq7UpdateMouseDelta(device - kDeviceMouse1);
            }
            else if (device == kDeviceSuperScope)
            {
                ScopeState& s = p.Scope;
                // The turbo bit follows the held switch only when a shot goes out, and the
                // offscreen bit only with a shot or a cursor press; otherwise both keep their
                // former value.
                if (s.NextButtons & kScopeFire)
                    s.NextButtons = static_cast<uint8_t>((s.NextButtons & ~kScopeTurbo) | (s.PhysButtons & kScopeTurbo));
                if (s.NextButtons & (kScopeFire | kScopeCursor))
                    s.NextButtons =
                        static_cast<uint8_t>((s.NextButtons & ~kScopeOffscreen) | (s.PhysButtons & kScopeOffscreen));
                // With NextButtons 0x80 and PhysButtons 0x82 the byte goes out as 0x82. The turbo
                // switch is off in this example, so NextButtons then drops to 0x02 and the shot is
                // delivered by one latch. With turbo on, fire and cursor stay set and go out again
                // at the next latch.
                s.ReadButtons = s.NextButtons;
                // Pause is dropped after each latch, whatever the turbo switch says.
                s.NextButtons &= static_cast<uint8_t>(~kScopePause);
                if (!(s.PhysButtons & kScopeTurbo))
                    s.NextButtons &= static_cast<uint8_t>(~(kScopeFire | kScopeCursor));
                // ReadButtons is already filled, so whatever the poll changes in NextButtons goes
                // out with the following latch.
                Kq7PollDevice(kDeviceSuperScope);
            }
            else if (IsJustifier(device))
            {
                if (device == kDeviceTwoJustifiers)
                    Kq7PollDevice(12);
                // Flips at every latch. Kq7ControlsEndOfFrame uses the bit to let two guns take
                // turns, or to give a single gun's position only while the bit is clear.
                p.Justifiers.Buttons ^= kJustifierSelect;
                Kq7PollDevice(11);
            }
            else if (device == kDeviceMultitap)
            {
                for (int8_t slot : p.MultitapPads[port])
                    if (ValidPad(slot))
                        Kq7PollDevice(slot);
            }
        }
    }
    p.StrobeLatch = bit;
}

uint8_t Kq7ReadJOYSERn(uint32_t n)
{
    // Maps the register addresses to port indexes: 0x4016 becomes 0 and 0x4017 becomes 1.
    if (n > 1)
        n -= 0x4016;
    KQ7_ASSERT(n == 0 || n == 1);
    SControllerPorts& p = ControllerPorts;
    // Device data uses only bits 0 and 1. The other bits come from the open bus, and $4017 also
    // forces bits 2-4 to 1: an open bus of 0x40 reads as 0x5C there.
    uint8_t value = static_cast<uint8_t>((OpenBus & 0xFC) | (n == 1 ? 0x1C : 0));
    const int32_t device = p.CurControllers[n];
    uint8_t& index = p.ReadIndex[n][0];

    // While the strobe is high the serial position stands still, so repeated reads give the first
    // bit again: B for a joypad, fire for the scope. A multitap sets bit 1 whatever its pads hold.
    if (p.StrobeLatch)
    {
        if (device == kDeviceMultitap)
            value |= 2;
        else if (IsJoypad(device))
            value |= p.Joypads[device].Buttons >> 15;
        else if (IsMouse(device))
        {
            uint8_t& buttons = p.Mice[device - kDeviceMouse1].Buttons;
            // Each read with the strobe high steps the mouse speed through 0x00, 0x10 and 0x20;
            // 0x30 is cleared at once. From a speed of 0-2 the addition therefore cannot carry
            // into the left button at bit 6.
            buttons = static_cast<uint8_t>(buttons + 0x10);
            if ((buttons & kMouseSpeed) == kMouseSpeed)
                buttons &= static_cast<uint8_t>(~kMouseSpeed);
        }
        else if (device == kDeviceSuperScope)
            value |= p.Scope.ReadButtons >> 7;
        return value;
    }

    if (device == kDeviceMultitap)
    {
        // The pair is chosen anew at each read and has its own counter, so a program can read
        // slots 1-2, switch $4213 and read slots 3-4 without another strobe.
        const int pair = MultitapPair(static_cast<int>(n));
        const uint32_t k = p.ReadIndex[n][pair]++;
        for (int i = 0; i < 2; i++)
        {
            // An empty slot keeps its bit at 0 even past the 16th read, where a plugged pad gives
            // 1.
            if (!ValidPad(p.MultitapPads[n][2 * pair + i]))
                continue;
            const uint32_t bit = k >= 16 ? 1 : (SlotButtons(static_cast<int>(n), 2 * pair + i) >> (15 - k)) & 1;
            // The pair's first slot answers on bit 0 and its second on bit 1, so one read serves
            // two pads.
            value |= static_cast<uint8_t>(bit << i);
        }
        return value;
    }

    const uint32_t k = index++;
    uint32_t bit = 0;
    // Bit 15 goes out first: the fourth read has k = 3 and shifts by 12, which picks Start
    // (0x1000). After 16 bits a joypad keeps returning 1.
    if (IsJoypad(device))
        bit = k >= 16 ? 1 : (p.Joypads[device].Buttons >> (15 - k)) & 1;
    else if (IsMouse(device))
    {
        const MouseState& m = p.Mice[device - kDeviceMouse1];
        // A mouse sends eight zeros, its buttons byte, then the vertical movement before the
        // horizontal one, highest bit first. k = 16 thus reads bit 7 of DeltaY, its direction.
        if (k < 8)
            bit = 0;
        else if (k < 16)
            bit = (m.Buttons >> (15 - k)) & 1;
        else if (k < 24)
            bit = (m.DeltaY >> (23 - k)) & 1;
        else if (k < 32)
            bit = (m.DeltaX >> (31 - k)) & 1;
        else
            bit = 1;
    }
    else if (device == kDeviceSuperScope)
        bit = k >= 8 ? 1 : (p.Scope.ReadButtons >> (7 - k)) & 1;
    else if (IsJustifier(device))
    {
        const uint8_t buttons = device == kDeviceTwoJustifiers ? p.Justifiers.Buttons
                                                                : (p.Justifiers.Buttons & kOneJustifierButtons);
        // The id goes out lowest bit first, unlike the buttons. Its lowest set bits are 12-14, so
        // the first 16 reads form 0x000E, the value Kq7AutoReadJoypads stores directly.
        if (k < 24)
            bit = (kJustifierId >> k) & 1;
        else if (k < 32)
            bit = (buttons >> (31 - k)) & 1;
        else
            bit = 1;
    }
    return static_cast<uint8_t>(value | bit);
}

void Kq7AutoReadJoypads()
{
    SControllerPorts& p = ControllerPorts;
    // Latches the devices as a write of 1 to $4016 does. If the program left the strobe high there
    // is no edge, so nothing is rewound or polled.
    Kq7WriteJoypadStrobe(1);
    // These three steps do by hand what Kq7WriteJoypadStrobe(0) does on a falling edge.
    p.CurControllers[0] = p.NewControllers[0];
    p.CurControllers[1] = p.NewControllers[1];
    p.StrobeLatch = 0;

    // Placed between the latch and the copy below, so device state changed by the movie still
    // reaches $4218-$421F in this read.
    Kq7AdvanceMovie(0);

    uint8_t* shadow = Memory.RegisterShadow;
    for (int port = 0; port < 2; port++)
    {
        // Port 1 fills $4218/$4219 and $421C/$421D, port 2 fills $421A/$421B and $421E/$421F; the
        // second pair of each is used only by a multitap. Zeroing them first makes an empty port
        // read 0.
        uint8_t& l = shadow[0x4218 + 2 * port];
        uint8_t& h = shadow[0x4219 + 2 * port];
        uint8_t& l2 = shadow[0x421C + 2 * port];
        uint8_t& h2 = shadow[0x421D + 2 * port];
        l = h = l2 = h2 = 0;
        const int32_t device = p.CurControllers[port];
        if (device == kDeviceNone)
            continue;
        if (device == kDeviceMultitap)
        {
            const int pair = MultitapPair(port);
            const uint16_t first = SlotButtons(port, 2 * pair);
            const uint16_t second = SlotButtons(port, 2 * pair + 1);
            l = static_cast<uint8_t>(first);
            h = static_cast<uint8_t>(first >> 8);
            l2 = static_cast<uint8_t>(second);
            h2 = static_cast<uint8_t>(second >> 8);
            // Only the pair read here counts as shifted out; the other pair's position stays where
            // it was.
            p.ReadIndex[port][pair] = 16;
            continue;
        }
        // Counts the 16 bits as already shifted out, so a manual read goes on from there: a joypad
        // gives 1s, a mouse continues with DeltaY and a Justifier with the third byte of its id.
        p.ReadIndex[port][0] = 16;
        if (IsJoypad(device))
        {
            l = static_cast<uint8_t>(p.Joypads[device].Buttons);
            h = static_cast<uint8_t>(p.Joypads[device].Buttons >> 8);
        }
        else if (IsMouse(device))
            l = p.Mice[device - kDeviceMouse1].Buttons;
        else if (device == kDeviceSuperScope)
        {
            // The scope sends 8 bits and then only 1s, so the first byte holds its buttons and the
            // second is 0xFF.
            l = 0xFF;
            h = p.Scope.ReadButtons;
        }
        else if (IsJustifier(device))
            l = 0x0E;
    }
}

// ---- Per-frame device work ----

void Kq7ControlsEndOfFrame()
{
    SControllerPorts& p = ControllerPorts;
    // Drops the last frame's position, so the latch stays at no position unless a gun is found
    // aiming below.
    PPU.GunVLatch = kNoGunLatch;
    PPU.GunHLatch = 0;
    // Gates the crosshairs alone. Gun positions are latched on undrawn frames too, so skipping
    // frames does not change what the game reads.
    const bool drawn = VideoState.DrawThisFrame != 0;

    auto turbo = [&p](int pad) {
        JoypadState& j = p.Joypads[pad];
        // With TurboSpeed 3 the counter runs 1, 2, 3 and every third frame flips the buttons in
        // Turbos between pressed and released.
        if (++j.TurboCounter >= p.TurboSpeed)
        {
            j.TurboCounter = 0;
            j.Buttons ^= j.Turbos;
        }
    };

    for (int port = 0; port < 2; port++)
    {
        const int32_t device = p.CurControllers[port];
        if (IsJoypad(device))
            turbo(device);
        else if (device == kDeviceMultitap)
        {
            for (int8_t slot : p.MultitapPads[port])
                if (ValidPad(slot))
                    turbo(slot);
        }
        else if (IsMouse(device))
        {
            const MouseState& m = p.Mice[device - kDeviceMouse1];
            if (drawn)
                PlotCrosshair(m.Crosshair, m.CurX, m.CurY);
        }
        else if (device == kDeviceSuperScope)
        {
            // Guns fire only in port 2.
            const ScopeState& s = p.Scope;
            if (port != 1 || (s.PhysButtons & kScopeOffscreen))
                continue;
            // Tests NextButtons rather than the held buttons, so a position is latched only while
            // a shot or cursor press is waiting to go out.
            if (s.NextButtons & (kScopeFire | kScopeCursor))
                Kq7LatchGunPosition(s.X, s.Y);
            if (drawn)
                PlotCrosshair(s.Crosshair, s.X, s.Y);
        }
        else if (IsJustifier(device))
        {
            if (port != 1)
                continue;
            const JustifierState& j = p.Justifiers;
            const bool two = device == kDeviceTwoJustifiers;
            const bool select = (j.Buttons & kJustifierSelect) != 0;
            if (two && !j.Offscreen[1] && drawn)
                PlotCrosshair(j.Crosshair[1], j.X[1], j.Y[1]);
            // With two guns the select bit picks the one whose position is latched. A single gun
            // is latched only while the bit is clear; -1 stands for no position in this frame.
            const int gun = two ? (select ? 1 : 0) : (select ? -1 : 0);
            if (gun >= 0 && !j.Offscreen[gun])
                Kq7LatchGunPosition(j.X[gun], j.Y[gun]);
            if (!j.Offscreen[0] && drawn)
                PlotCrosshair(j.Crosshair[0], j.X[0], j.Y[0]);
        }
    }

    // Runs after the loop above, so pointer movement made here affects gun latches and crosshairs
    // from the next frame on.
    Kq7RunFrameEndCommands();
    Kq7AdvanceMovie(1);
    // The copy has to come before the clearing, so that PadReadLast describes the finished frame
    // while PadRead starts over.
    p.PadReadLast = p.PadRead;
    p.PadRead = 0;
}

void Kq7LatchGunPosition(int x, int y)
{
    const int height = PPU.ScreenHeight;
    // Screen columns 0-255 map to 40-295: x = 128 gives 168, and x = -5 is held at 40.
    PPU.GunHLatch = static_cast<uint16_t>(std::clamp(x + 40, 40, 295));
    // Lines are stored counting from 1: with a height of 224, y = 300 is held at 223 and stored as
    // 224. The inner max keeps the upper bound from dropping below 0 at height 0, where std::clamp
    // would be undefined.
    PPU.GunVLatch = static_cast<uint16_t>(std::clamp(y, 0, std::max(height - 1, 0)) + 1);
}

void Kq7UpdateMouseDelta(int mouse)
{
    if (mouse != 0 && mouse != 1)
        return;
    MouseState& m = ControllerPorts.Mice[mouse];
    auto axis = [](int16_t cur, int16_t& old) -> uint8_t {
        // The difference wraps at 16 bits, so a pointer going from 32767 to -32768 counts as one
        // step forward.
        const int16_t d = static_cast<int16_t>(static_cast<uint16_t>(cur - old));
        if (d < -127)
        {
            old = static_cast<int16_t>(old - 127);
            return 0xFF;
        }
        if (d > 127)
        {
            // Moves the old position only by what was reported, which leaves the rest for later
            // latches. A jump from 0 to 300 is delivered as 127, 127 and 46, with old at 127, 254
            // and then 300.
            old = static_cast<int16_t>(old + 127);
            return 0x7F;
        }
        old = cur;
        // The hardware format is sign and magnitude, not two's complement: -5 becomes 0x85 and 5
        // stays 0x05.
        return d < 0 ? static_cast<uint8_t>(0x80 | -d) : static_cast<uint8_t>(d);
    };
    m.DeltaX = axis(m.CurX, m.OldX);
    m.DeltaY = axis(m.CurY, m.OldY);
}

// ---- Device state for input movies ----

uint16_t Kq7GetJoypadState(int pad) { return ValidPad(pad) ? ControllerPorts.Joypads[pad].Buttons : 0; }

void Kq7SetJoypadState(int pad, uint16_t buttons)
{
    if (ValidPad(pad))
        ControllerPorts.Joypads[pad].Buttons = buttons;
}

int Kq7GetMouseState(int port, uint8_t out[5])
{
    const int mouse = CurrentMouse(port);
    if (mouse < 0)
        return 0;
    const MouseState& m = ControllerPorts.Mice[mouse];
    PutWord(out, m.CurX);
    PutWord(out + 2, m.CurY);
    out[4] = m.Buttons;
    return 1;
}

int Kq7SetMouseState(int port, const uint8_t in[5], int update)
{
    const int mouse = CurrentMouse(port);
    if (mouse < 0)
        return 0;
    MouseState& m = ControllerPorts.Mice[mouse];
    m.CurX = GetWord(in);
    m.CurY = GetWord(in + 2);
    m.Buttons = in[4];
    // OldX and OldY are not part of the copied bytes, so the movement is measured from this
    // machine's own last latch position.
    if (update)
        Kq7UpdateMouseDelta(mouse);
    return 1;
}

int Kq7GetScopeState(int port, uint8_t out[6])
{
    if (!CurrentIs(port, IsScope))
        return 0;
    const ScopeState& s = ControllerPorts.Scope;
    PutWord(out, s.X);
    PutWord(out + 2, s.Y);
    out[4] = s.PhysButtons;
    out[5] = s.NextButtons;
    return 1;
}

int Kq7SetScopeState(int port, const uint8_t in[6])
{
    if (!CurrentIs(port, IsScope))
        return 0;
    ScopeState& s = ControllerPorts.Scope;
    s.X = GetWord(in);
    s.Y = GetWord(in + 2);
    s.PhysButtons = in[4];
    // ReadButtons is not set here, so these bits reach the console only with the next latch.
    s.NextButtons = in[5];
    return 1;
}

int Kq7GetJustifierState(int port, uint8_t out[11])
{
    if (!CurrentIs(port, IsJustifier))
        return 0;
    const JustifierState& j = ControllerPorts.Justifiers;
    PutWord(out, j.X[0]);
    PutWord(out + 2, j.X[1]);
    PutWord(out + 4, j.Y[0]);
    PutWord(out + 6, j.Y[1]);
    out[8] = j.Buttons;
    out[9] = j.Offscreen[0];
    out[10] = j.Offscreen[1];
    return 1;
}

int Kq7SetJustifierState(int port, const uint8_t in[11])
{
    if (!CurrentIs(port, IsJustifier))
        return 0;
    JustifierState& j = ControllerPorts.Justifiers;
    j.X[0] = GetWord(in);
    j.X[1] = GetWord(in + 2);
    j.Y[0] = GetWord(in + 4);
    j.Y[1] = GetWord(in + 6);
    j.Buttons = in[8];
    j.Offscreen[0] = in[9];
    j.Offscreen[1] = in[10];
    return 1;
}

// ---- The controls block ----

void Kq7SaveControlsBlock(ControlsSnapshot* out)
{
    const SControllerPorts& p = ControllerPorts;
    // Also clears the dummy fields, so equal state gives equal bytes.
    std::memset(out, 0, sizeof *out);
    out->ver = kControlsBlockVersion;
    out->port1_read_idx[0] = p.ReadIndex[0][0];
    out->port1_read_idx[1] = p.ReadIndex[0][1];
    out->port2_read_idx[0] = p.ReadIndex[1][0];
    out->port2_read_idx[1] = p.ReadIndex[1][1];
    // The speeds and the select flag repeat bits of the buttons bytes stored further down. A block
    // below version 2 is restored from these separate fields alone.
    for (int i = 0; i < 2; i++)
        out->mouse_speed[i] = static_cast<uint8_t>((p.Mice[i].Buttons & kMouseSpeed) >> 4);
    out->justifier_select = (p.Justifiers.Buttons & kJustifierSelect) ? 1 : 0;
    out->pad_read = p.PadRead;
    out->pad_read_last = p.PadReadLast;

    // The internal offsets count from the start of the struct, not from its internal member, so
    // writing goes through a pointer to the whole block.
    uint8_t* block = reinterpret_cast<uint8_t*>(out);
    for (int pad = 0; pad < 8; pad++)
        PutWord(block + kInternalPads + 2 * pad, static_cast<int16_t>(p.Joypads[pad].Buttons));
    for (int i = 0; i < 2; i++)
    {
        const MouseState& m = p.Mice[i];
        uint8_t* b = block + kInternalMice + kMouseBytes * i;
        b[0] = m.DeltaX;
        b[1] = m.DeltaY;
        PutWord(b + 2, m.OldX);
        PutWord(b + 4, m.OldY);
        PutWord(b + 6, m.CurX);
        PutWord(b + 8, m.CurY);
        b[10] = m.Buttons;
    }
    uint8_t* s = block + kInternalScope;
    PutWord(s, p.Scope.X);
    PutWord(s + 2, p.Scope.Y);
    s[4] = p.Scope.PhysButtons;
    s[5] = p.Scope.NextButtons;
    s[6] = p.Scope.ReadButtons;
    uint8_t* j = block + kInternalJustifier;
    PutWord(j, p.Justifiers.X[0]);
    PutWord(j + 2, p.Justifiers.X[1]);
    PutWord(j + 4, p.Justifiers.Y[0]);
    PutWord(j + 6, p.Justifiers.Y[1]);
    j[8] = p.Justifiers.Buttons;
    j[9] = p.Justifiers.Offscreen[0];
    j[10] = p.Justifiers.Offscreen[1];
    uint8_t* t = block + kInternalMultitap;
    t[0] = static_cast<uint8_t>(p.MultitapPads[0][0]);
    t[1] = static_cast<uint8_t>(p.MultitapPads[0][1]);
    t[2] = static_cast<uint8_t>(p.MultitapPads[1][0]);
    t[3] = static_cast<uint8_t>(p.MultitapPads[1][1]);
}

int Kq7CheckControlsBlock(const ControlsSnapshot& in)
{
    // Kq7LoadControlsBlock does not apply the slots of such a block, so their contents do not
    // matter.
    if (in.ver < 2)
        return 1;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(&in) + kInternalMultitap;
    for (int i = 0; i < 4; i++)
    {
        const int8_t pad = static_cast<int8_t>(t[i]);
        if (pad != kDeviceNone && !ValidPad(pad))
            return 0;
    }
    return 1;
}

void Kq7LoadControlsBlock(const ControlsSnapshot& in)
{
    SControllerPorts& p = ControllerPorts;
    if (p.CurControllers[0] == kDeviceMultitap && in.ver == 0)
    {
        HJPrintMessage(kMessageConfig, kCodeOldControls, "Old savestate has no support for MP5 in port 1.");
        // Until the next falling strobe edge or automatic read, port 1 acts as the multitap's
        // first pad; then the selection kept here brings the multitap back. Slot values work as
        // device codes because 0-7 name the same joypads and -2 is an empty port.
        p.NewControllers[0] = kDeviceMultitap;
        p.CurControllers[0] = p.MultitapPads[0][0];
    }
    p.ReadIndex[0][0] = in.port1_read_idx[0];
    p.ReadIndex[0][1] = in.port1_read_idx[1];
    p.ReadIndex[1][0] = in.port2_read_idx[0];
    p.ReadIndex[1][1] = in.port2_read_idx[1];
    // This only sets bits, so it relies on the speed having been cleared by the reset. A leftover
    // 0x10 joined with a stored 2 would give 3, outside the range 0-2.
    for (int i = 0; i < 2; i++)
        p.Mice[i].Buttons |= static_cast<uint8_t>((in.mouse_speed[i] & 3) << 4);
    if (in.justifier_select & 1)
        p.Justifiers.Buttons |= kJustifierSelect;
    else
        p.Justifiers.Buttons &= static_cast<uint8_t>(~kJustifierSelect);
    // The strobe level is not in the block but comes from the register shadow, which must
    // therefore be restored before this call.
    p.StrobeLatch = Memory.RegisterShadow[0x4016] & 1;
    // Below version 2 the remaining device state stays as the reset left it.
    if (in.ver < 2)
        return;

    const uint8_t* block = reinterpret_cast<const uint8_t*>(&in);
    for (int pad = 0; pad < 8; pad++)
        p.Joypads[pad].Buttons = static_cast<uint16_t>(GetWord(block + kInternalPads + 2 * pad));
    for (int i = 0; i < 2; i++)
    {
        MouseState& m = p.Mice[i];
        const uint8_t* b = block + kInternalMice + kMouseBytes * i;
        m.DeltaX = b[0];
        m.DeltaY = b[1];
        m.OldX = GetWord(b + 2);
        m.OldY = GetWord(b + 4);
        m.CurX = GetWord(b + 6);
        m.CurY = GetWord(b + 8);
        // Replaces the whole byte, speed field included, and so overrides the speed merged in
        // above.
        m.Buttons = b[10];
    }
    const uint8_t* s = block + kInternalScope;
    p.Scope.X = GetWord(s);
    p.Scope.Y = GetWord(s + 2);
    p.Scope.PhysButtons = s[4];
    p.Scope.NextButtons = s[5];
    p.Scope.ReadButtons = s[6];
    const uint8_t* j = block + kInternalJustifier;
    p.Justifiers.X[0] = GetWord(j);
    p.Justifiers.X[1] = GetWord(j + 2);
    p.Justifiers.Y[0] = GetWord(j + 4);
    p.Justifiers.Y[1] = GetWord(j + 6);
    p.Justifiers.Buttons = j[8];
    p.Justifiers.Offscreen[0] = j[9];
    p.Justifiers.Offscreen[1] = j[10];
    // A slot that is not a joypad is read as empty, whether or not the block was checked first.
    const uint8_t* t = block + kInternalMultitap;
    for (int i = 0; i < 4; i++)
    {
        const int8_t pad = static_cast<int8_t>(t[i]);
        // Bytes 0-1 belong to port 1 and bytes 2-3 to port 2: i = 3 goes to [1][1].
        p.MultitapPads[i / 2][i % 2] = ValidPad(pad) ? pad : static_cast<int8_t>(kDeviceNone);
    }
    // A version 2 block does not supply these two values, so the current ones are kept.
    if (in.ver > 2)
    {
        p.PadRead = in.pad_read;
        p.PadReadLast = in.pad_read_last;
    }
}
