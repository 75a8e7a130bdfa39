// The controls: the console's two controller ports with their devices (joypads, multitaps, mice, the Super
// Scope, Justifiers), the command model through which a host drives them (control ids bound to parsed
// command texts, reported presses, axes and pointers, multi-command sequences, emulator commands) and the
// controls block of the snapshot.
//
// Everything here runs on the emulation thread and takes no lock. Button reports from another thread go
// through the button queue (core/button_queue.h), which the emulation thread drains before each frame.
//
// Files: controls.cpp (ports and devices, the snapshot block), control_commands.cpp (parser, bindings,
// reports and polling), control_run.cpp (running commands, the emulator commands, the frame-end work).
#pragma once

#include <cstdint>

// ---- Devices and ports ----

// Device codes of a port.
constexpr int32_t kDeviceJoypad1 = 0; // 0-7: joypads 1-8
constexpr int32_t kDeviceMouse1 = 8;  // 8-9: mice 1-2
constexpr int32_t kDeviceSuperScope = 10;
constexpr int32_t kDeviceJustifier = 11;
constexpr int32_t kDeviceTwoJustifiers = 12;
constexpr int32_t kDeviceMultitap = -1;
constexpr int32_t kDeviceNone = -2;

// Joypad button bits, as the console reads them (bit 15 first); bits 3-0 are always 0.
constexpr uint16_t kPadB = 0x8000;
constexpr uint16_t kPadY = 0x4000;
constexpr uint16_t kPadSelect = 0x2000;
constexpr uint16_t kPadStart = 0x1000;
constexpr uint16_t kPadUp = 0x0800;
constexpr uint16_t kPadDown = 0x0400;
constexpr uint16_t kPadLeft = 0x0200;
constexpr uint16_t kPadRight = 0x0100;
constexpr uint16_t kPadA = 0x0080;
constexpr uint16_t kPadX = 0x0040;
constexpr uint16_t kPadL = 0x0020;
constexpr uint16_t kPadR = 0x0010;

// Mouse Buttons bits: right, left, the speed field (0-2); bits 3-0 always read 0001.
constexpr uint8_t kMouseRight = 0x80;
constexpr uint8_t kMouseLeft = 0x40;
constexpr uint8_t kMouseSpeed = 0x30;

// Super Scope bits.
constexpr uint8_t kScopeFire = 0x80;
constexpr uint8_t kScopeCursor = 0x40;
constexpr uint8_t kScopeTurbo = 0x20; // a switch, not a button
constexpr uint8_t kScopePause = 0x10;
constexpr uint8_t kScopeOffscreen = 0x02;

// Justifier Buttons bits.
constexpr uint8_t kJustifierTrigger1 = 0x80;
constexpr uint8_t kJustifierTrigger2 = 0x40;
constexpr uint8_t kJustifierStart1 = 0x20;
constexpr uint8_t kJustifierStart2 = 0x10;
constexpr uint8_t kJustifierSelect = 0x08; // which gun the console latches

// A crosshair: picture index and two colour indexes of the video unit's crosshair tables.
struct CrosshairStyle
{
    uint8_t Picture;
    uint8_t Foreground;
    uint8_t Background;
};

struct JoypadState
{
    uint16_t Buttons;      // as the console sees them
    uint16_t Turbos;       // buttons in turbo mode
    uint16_t ToggleTurbo;  // per button: inverts the turbo of every later command on it
    uint16_t ToggleSticky; // per button: inverts the stickiness of every later command on it
    uint8_t TurboCounter;
};

struct MouseState
{
    uint8_t DeltaX; // sign and magnitude: bit 7 left/up, bits 6-0 the distance
    uint8_t DeltaY;
    int16_t OldX; // position at the last latch
    int16_t OldY;
    int16_t CurX; // pointer position
    int16_t CurY;
    uint8_t Buttons;
    CrosshairStyle Crosshair;
};

struct ScopeState
{
    int16_t X;
    int16_t Y;
    uint8_t PhysButtons; // held
    uint8_t NextButtons; // delivered by the next latch
    uint8_t ReadButtons; // read serially
    CrosshairStyle Crosshair;
};

struct JustifierState
{
    int16_t X[2];
    int16_t Y[2];
    uint8_t Buttons;
    uint8_t Offscreen[2];
    CrosshairStyle Crosshair[2];
};

struct SControllerPorts
{
    int32_t NewControllers[2]; // selected; takes effect at the next falling strobe edge
    int32_t CurControllers[2]; // what the console reads
    JoypadState Joypads[8];
    MouseState Mice[2];
    ScopeState Scope;
    JustifierState Justifiers;
    int8_t MultitapPads[2][4]; // per port and slot: joypad 0-7, or -2 for an empty slot
    uint8_t StrobeLatch;       // 1 while $4016 bit 0 is held high
    uint8_t ReadIndex[2][2];   // per port: serial position; the second only for a multitap's slots 3-4
    uint8_t PadRead;
    uint8_t PadReadLast;
    uint8_t TurboSpeed; // frames between two flips of a turbo button, 1-120
};

extern SControllerPorts ControllerPorts;

// Kq7AttachController types (also the types Kq7QueryController reports).
constexpr int kAttachNone = 0;
constexpr int kAttachJoypad = 1;
constexpr int kAttachMouse = 2;
constexpr int kAttachSuperScope = 3;
constexpr int kAttachJustifier = 4;
constexpr int kAttachMultitap = 5;

// Selects the device of port 0 or 1 (any other port is ignored). Joypad: id1 0-7; mouse: id1 0-1;
// Justifier: id1 0 for one gun, 1 for two; multitap: id1-id4 each -1 (empty) or 0-7. A bad id, an unknown
// type or a device whose master switch is off selects nothing.
void Kq7AttachController(int port, int type, int id1, int id2, int id3, int id4);

struct ControllerQuery
{
    int Type;   // as Kq7AttachController
    int Ids[4]; // -1 where the type has none (and for an empty multitap slot)
};
// The device selected for a port, in the terms of Kq7AttachController; type 0 for any other port.
ControllerQuery Kq7QueryController(int port);

// Disables devices that cannot be used (master switch off, a device on both ports, a joypad twice);
// 1 when it changed anything.
int Kq7CheckControllerUse();
// Checks the ports, then sends one text describing both to the message sink.
void Kq7DescribeControllers();

// The controller part of the power-on reset, and the reset button's.
void Kq7ResetControllerPorts();
void Kq7SoftResetControllerPorts();

// The console wrote bit 0 of $4016.
void Kq7WriteJoypadStrobe(uint8_t bit);
// A console read of $4016 (n 0 or 0x4016) or $4017 (n 1 or 0x4017).
uint8_t Kq7ReadJOYSERn(uint32_t n);
// The automatic joypad read into $4218-$421F.
void Kq7AutoReadJoypads();
// Once at the end of every frame: turbo buttons, gun latches, crosshairs, pseudo-pointers, pending
// multi-command runs, polling of set 13, the movie's frame step.
void Kq7ControlsEndOfFrame();

// Latches a light-gun position into the PPU's gun latch.
void Kq7LatchGunPosition(int x, int y);
// Turns the mouse's movement since its last latch into DeltaX/DeltaY (at most 127 a latch).
void Kq7UpdateMouseDelta(int mouse);

// Device state for input movies. The mouse, scope and Justifier forms act only when the port currently
// reads that kind of device; they return 1 then, else 0 with nothing copied.
uint16_t Kq7GetJoypadState(int pad); // 0 for a pad above 7
void Kq7SetJoypadState(int pad, uint16_t buttons);
int Kq7GetMouseState(int port, uint8_t out[5]); // CurX, CurY little-endian, Buttons
int Kq7SetMouseState(int port, const uint8_t in[5], int update);
int Kq7GetScopeState(int port, uint8_t out[6]); // X, Y, PhysButtons, NextButtons
int Kq7SetScopeState(int port, const uint8_t in[6]);
int Kq7GetJustifierState(int port, uint8_t out[11]); // X[0], X[1], Y[0], Y[1], Buttons, Offscreen[0], [1]
int Kq7SetJustifierState(int port, const uint8_t in[11]);

// ---- The controls block of a snapshot ("CTL", 86 bytes) ----

struct ControlsSnapshot
{
    uint8_t ver;
    uint8_t port1_read_idx[2];
    uint8_t dummy1[4];
    uint8_t port2_read_idx[2];
    uint8_t dummy2[4];
    uint8_t mouse_speed[2];
    uint8_t justifier_select;
    uint8_t dummy3[8];
    uint8_t pad_read;
    uint8_t pad_read_last;
    uint8_t internal[60]; // device state; 16-bit values little-endian
};
static_assert(sizeof(ControlsSnapshot) == 86);

constexpr uint8_t kControlsBlockVersion = 3;

void Kq7SaveControlsBlock(ControlsSnapshot* out);
// 1 when a decoded block may be applied: every stored multitap slot is -2 or 0-7. The snapshot reader runs
// it before the machine is reset.
int Kq7CheckControlsBlock(const ControlsSnapshot& in);
// Applies a block after the snapshot reader's machine reset.
void Kq7LoadControlsBlock(const ControlsSnapshot& in);

// ---- Commands ----

enum ControlCommandType : uint8_t
{
    kCommandNone = 0, // also the wait element of a multi-command
    kCommandJoypad = 1,
    kCommandMouse = 2,
    kCommandSuperScope = 3,
    kCommandJustifier = 4,
    kCommandEmulator = 5,
    kCommandMulti = 6,
    kCommandJoypadAxis = 7,
    kCommandPointer = 8,
    kCommandPortPointer = 249,
    kCommandPortAxis = 250,
    kCommandPortButton = 251,
    kCommandAxisToButtons = 252,
    kCommandAxisToPointer = 253,
    kCommandButtonToPointer = 254,
    kCommandBad = 255,
};

// MultiPress of a multi-command element.
constexpr uint8_t kMultiFollow = 0;
constexpr uint8_t kMultiPress = 1;
constexpr uint8_t kMultiRelease = 2;
constexpr uint8_t kMultiEnd = 3;

// Pointer aims (Pointer) and pseudo-pointer speeds.
constexpr uint8_t kAimMouse1 = 0x01;
constexpr uint8_t kAimMouse2 = 0x02;
constexpr uint8_t kAimSuperScope = 0x04;
constexpr uint8_t kAimJustifier1 = 0x08;
constexpr uint8_t kAimJustifier2 = 0x10;
constexpr uint8_t kSpeedVar = 0;
constexpr uint8_t kSpeedSlow = 1;
constexpr uint8_t kSpeedMed = 2;
constexpr uint8_t kSpeedFast = 3;

// Joypad axes: (negative, positive) Left/Right, Up/Down, Y/A, X/B, L/R.
constexpr uint8_t kAxisLeftRight = 0;
constexpr uint8_t kAxisUpDown = 1;
constexpr uint8_t kAxisYA = 2;
constexpr uint8_t kAxisXB = 3;
constexpr uint8_t kAxisLR = 4;

// The parsed form of a command text. Only the fields of its type are used; the others stay 0.
struct ControlCommand
{
    uint8_t Type = kCommandBad;
    uint8_t MultiPress = 0; // kMultiFollow ... kMultiEnd
    uint8_t LastState = 0;  // emulator commands: the last state reported

    uint8_t Pad = 0;     // joypad button, joypad axis: 0-7
    uint8_t Toggle = 0;  // joypad button
    uint8_t Turbo = 0;   // joypad button
    uint8_t Sticky = 0;  // joypad button
    uint16_t Buttons = 0; // joypad button: the mask

    uint8_t Mouse = 0; // mouse button: 0-1
    uint8_t Left = 0;
    uint8_t Right = 0;

    uint8_t Fire = 0; // Super Scope
    uint8_t Cursor = 0;
    uint8_t ToggleTurbo = 0;
    uint8_t Pause = 0;
    uint8_t AimOffscreen = 0; // Super Scope, Justifier

    uint8_t Gun = 0; // Justifier: 0-1
    uint8_t Trigger = 0;
    uint8_t Start = 0;

    uint16_t Command = 0; // emulator command: its number
    uint32_t Multi = 0;   // multi-command: index into the multi list

    uint8_t Invert = 0;    // joypad axis, axis to pseudo-pointer
    uint8_t Axis = 0;      // joypad axis: kAxis...
    uint8_t Threshold = 0; // joypad axis, axis to pseudo-buttons

    uint8_t Aims = 0; // pointer: kAim... bits

    uint8_t Negative = 0; // axis to pseudo-buttons: pseudo-button numbers
    uint8_t Positive = 0;

    uint8_t PseudoPointer = 0; // axis or button to pseudo-pointer: 0-7
    uint8_t Speed = 0;         // kSpeed...
    uint8_t Vertical = 0;      // axis to pseudo-pointer: 1 for the vertical axis
    int8_t VerticalDir = 0;    // button to pseudo-pointer: -1 up, 1 down
    int8_t HorizontalDir = 0;  // button to pseudo-pointer: -1 left, 1 right

    bool operator==(const ControlCommand&) const = default;
};

// Control ids: any 32-bit value but the invalid one; the top ones name pseudo-pointers and pseudo-buttons.
constexpr uint32_t kInvalidControlID = 0xFFFFFFFF;
constexpr uint32_t kPseudoPointerBase = 0xFFFFFFF7; // + 0-7
constexpr uint32_t kPseudoButtonBase = 0xFFFFFEF7;  // + 0-255

// Poll sets: 0-7 joypads, 8-9 mice, 10 Super Scope, 11 and 12 the Justifier guns, 13 everything else.
constexpr int kPollSets = 14;
constexpr int kPollOther = 13;

constexpr int kEmulatorCommands = 63;
// The emulator commands' names in byte-wise sorted order; a command's number is its position.
extern const char* const CommandNames[kEmulatorCommands];

// Unmaps everything and resets the device state.
void Kq7ClearControlMap();
// The parsed command; type 255 when the text does not parse. A multi-command definition adds its sequence
// to the multi list.
ControlCommand Kq7ParseCommand(const char* text);
// 1 on success, 0 on refusal.
int Kq7BindButton(uint32_t id, ControlCommand command, int poll);
void Kq7RemoveMapping(uint32_t id);
// The bound command, or one of type 0.
ControlCommand Kq7LookupMapping(uint32_t id);

// The host reports a change of a bound id.
void Kq7ReportButton(uint32_t id, int pressed);
void Kq7ReportPointer(uint32_t id, int16_t x, int16_t y);
void Kq7ReportAxis(uint32_t id, int16_t value);
// Asks the host for the state of every id of a poll set and reports it.
void Kq7PollDevice(int set);

// ---- Running commands ----

// Runs a command: data1 is 1/0 for a button, the value for an axis, x for a pointer; data2 y for a pointer.
void Kq7RunCommand(ControlCommand command, int32_t data1, int32_t data2);
// Runs a multi-command sequence from a position up to its next wait; the next position, or -1 at its end.
int Kq7StepMulti(uint32_t sequence, int position, int pressed);

// ---- Internal to the controls' files ----

// The multi list: the element at a position of a sequence (nullptr past the list).
const ControlCommand* Kq7MultiElement(uint32_t sequence, int position);
uint32_t Kq7MultiCount();
// Ends every pending multi-command run.
void Kq7EndPendingRuns();
// Pseudo-pointer movement, pending runs and polling of set 13, in that order.
void Kq7RunFrameEndCommands();
// The pseudo-pointers and pseudo-buttons.
struct PseudoPointerState
{
    int16_t X;
    int16_t Y;
    int16_t VAdj;
    uint8_t VVar;
    int16_t HAdj;
    uint8_t HVar;
    uint8_t Mapped;
};
extern PseudoPointerState PseudoPointers[8];
extern uint8_t PseudoButtons[256];
