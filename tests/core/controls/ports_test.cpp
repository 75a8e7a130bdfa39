// The controller ports: serial streams of every device, the strobe, the automatic read, attaching,
// checking and describing devices, the per-frame device work, the gun latch and mouse movement.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/cart/memmap.h"
#include "core/controls.h"
#include "core/cpu.h"
#include "core/cpuio.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "core/video/video.h"
#include "tests/core/controls/fake_host.h"
#include "tests/support/capture.h"
#include "tests/support/machine_fixture.h"

namespace
{

// One strobe pulse: the rising edge latches the devices the console reads, the falling edge makes the
// selected devices current.
void Pulse()
{
    // The order matters: the 1 restarts the streams with freshly latched buttons, and the 0 then
    // lets the reads step through them.
    Kq7WriteJoypadStrobe(1);
    Kq7WriteJoypadStrobe(0);
}

// Bit 0 (or bit 1 with bit 1) of n reads of a port, as a string of '0' and '1'.
std::string ReadBits(int port, int n, int bit = 0)
{
    // Reads advance the port's position, so a second call goes on where the first one stopped. Two
    // calls can't give bit 0 and bit 1 of the same read.
    std::string bits;
    for (int i = 0; i < n; i++)
        bits += ((Kq7ReadJOYSERn(static_cast<uint32_t>(port)) >> bit) & 1) ? '1' : '0';
    return bits;
}

// Makes a device both selected and current without a strobe edge. It goes round
// Kq7AttachController, so neither the masters nor the range of ids is checked.
void Select(int port, int32_t device)
{
    ControllerPorts.NewControllers[port] = device;
    ControllerPorts.CurControllers[port] = device;
}

} // namespace

// Runs one strobe pulse per device and compares the whole serial stream, including what follows
// once the device's own bits are used up.
TEST_F(ControlsTest, SerialStreamOfEachDevice)
{
    struct Case
    {
        const char* name;
        int port;
        std::function<void()> setUp;
        const char* bits; // what the reads after one strobe pulse give in bit 0
    };
    const std::vector<Case> cases = {
        {"joypad: B, Start, Right, X, then 1s", 0,
         [] {
             // The 16 button bits come out highest first: 0x9140 gives B as bit 1, Start as bit 4,
             // Right as bit 8 and X as bit 10.
             Select(0, 3);
             ControllerPorts.Joypads[3].Buttons = kPadB | kPadStart | kPadRight | kPadX;
         },
         "1001000101000000" "1111"},
        {"mouse: 8 zeros, buttons, Y then X movement, then 1s", 1,
         [] {
             Select(1, kDeviceMouse1 + 1);
             MouseState& m = ControllerPorts.Mice[1];
             // The button byte is 0x40 + 0x10 + 0x01 = 0x51, sent as 01010001 right after the
             // eight zeros.
             m.Buttons = kMouseLeft | 0x10 | 0x01;
             m.OldX = 100, m.CurX = 103; // right 3
             // Movement is sent as a sign bit and a size, not as two's complement: up 5 is 0x80 +
             // 5, or 10000101, and right 3 is 00000011.
             m.OldY = 50, m.CurY = 45;   // up 5
         },
         "00000000" "01010001" "10000101" "00000011" "11"},
        {"Super Scope: the latched buttons, then 1s", 1,
         [] {
             Select(1, kDeviceSuperScope);
             // The turbo switch is held while fire and pause wait for the latch. The strobe pulse
             // joins them into one byte, 10110000.
             ControllerPorts.Scope.PhysButtons = kScopeTurbo;
             ControllerPorts.Scope.NextButtons = kScopeFire | kScopePause;
         },
         "10110000" "11"},
        {"one Justifier: its id, then gun 1's trigger and start and the select bit", 1,
         [] {
             Select(1, kDeviceJustifier);
             // With one gun the bits of gun 2 read as 0 although they are set here: trigger 1
             // gives the first 1 of 10001000, and the other 1 is the select bit, which the pulse
             // has just flipped on.
             ControllerPorts.Justifiers.Buttons = kJustifierTrigger1 | kJustifierTrigger2 | kJustifierStart2;
         },
         "000000000000" "111001010101" "10001000" "11"},
        {"two Justifiers: their id, then all of the buttons", 1,
         [] {
             Select(1, kDeviceTwoJustifiers);
             // The same buttons as in the case before, but now trigger 2 and start 2 come through
             // as well: 11011000.
             ControllerPorts.Justifiers.Buttons = kJustifierTrigger1 | kJustifierTrigger2 | kJustifierStart2;
         },
         "000000000000" "111001010101" "11011000" "11"},
        {"nothing: 0", 1, [] { Select(1, kDeviceNone); }, "0000000000000000000000000000000000000000"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clearing the map puts the device state back, and with it the Justifier select bit.
        // Without this the second Justifier case would flip the bit left by the first one back to
        // 0.
        Kq7ClearControlMap();
        c.setUp();
        Pulse();
        // The length of the expected string sets how many reads are made.
        EXPECT_EQ(ReadBits(c.port, static_cast<int>(std::string(c.bits).size())), c.bits);
    }
}

// The read position is a byte, so after 16 button bits and 240 ones (256 reads) it is 0 again and
// the buttons come round a second time without a new strobe.
TEST_F(ControlsTest, JoypadStreamEndsInOnesAndWrapsAfter256Reads)
{
    Select(0, 0);
    // A is 0x0080, the ninth bit sent, so its place in the stream also shows the bit order.
    ControllerPorts.Joypads[0].Buttons = kPadA;
    Pulse();
    const std::string first = ReadBits(0, 16);
    EXPECT_EQ(first, "0000000010000000");
    EXPECT_EQ(ReadBits(0, 240), std::string(240, '1'));
    EXPECT_EQ(ControllerPorts.ReadIndex[0][0], 0);
    EXPECT_EQ(ReadBits(0, 16), first);
}

// A port drives just its own bits, and the remaining ones keep what was last on the bus. With 0xA3
// there, bits 1 and 0 are replaced and 0xA0 is left.
TEST_F(ControlsTest, SerialReadKeepsTheOpenBusBits)
{
    OpenBus = 0xA3;
    Select(0, kDeviceNone);
    Select(1, kDeviceNone);
    EXPECT_EQ(Kq7ReadJOYSERn(0), 0xA0);
    // 0xA0 from the bus plus the three fixed bits 0x1C gives 0xBC. The argument may be a port
    // number or the register's address: 0 and 0x4016 both mean port 1, 1 and 0x4017 port 2.
    EXPECT_EQ(Kq7ReadJOYSERn(0x4017), 0xBC); // port 2: bits 4-2 set, bit 0 clear
    Select(0, 0);
    ControllerPorts.Joypads[0].Buttons = kPadB;
    Pulse();
    EXPECT_EQ(Kq7ReadJOYSERn(0x4016), 0xA1);
}

// While the strobe stays high a device keeps giving its first bit and the position does not move.
// The mouse differs in that a read changes its speed.
TEST_F(ControlsTest, ReadsWhileTheStrobeIsHighCountNothing)
{
    Select(0, 0);
    ControllerPorts.Joypads[0].Buttons = kPadB;
    Select(1, kDeviceMouse1);
    Kq7WriteJoypadStrobe(1);
    // Five reads all give B, the first bit of the joypad.
    EXPECT_EQ(ReadBits(0, 5), "11111");
    EXPECT_EQ(ControllerPorts.ReadIndex[0][0], 0);

    // Each read of a mouse steps its speed 0, 1, 2, 0 and gives a 0.
    std::vector<int> speeds;
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(Kq7ReadJOYSERn(1) & 1, 0);
        speeds.push_back((ControllerPorts.Mice[0].Buttons & kMouseSpeed) >> 4);
    }
    // The speed is sampled after the read, so the list starts at 1 and not at 0.
    EXPECT_EQ(speeds, (std::vector<int>{1, 2, 0, 1}));
    // Stepping the speed must leave the low four bits alone, as they are part of the stream too.
    EXPECT_EQ(ControllerPorts.Mice[0].Buttons & 0x0F, 1);

    Select(1, kDeviceSuperScope);
    // The scope is selected while the strobe is already high, so no rising edge latches it.
    // ReadButtons is therefore set by hand, and fire is its first bit.
    ControllerPorts.Scope.ReadButtons = kScopeFire;
    EXPECT_EQ(ReadBits(1, 2), "11");
    Select(1, kDeviceMultitap);
    // A multitap answers a high strobe with bit 1 set and bit 0 clear, unlike the other devices
    // checked here.
    EXPECT_EQ(Kq7ReadJOYSERn(1) & 3, 2);
    Select(1, kDeviceJustifier);
    EXPECT_EQ(Kq7ReadJOYSERn(1) & 3, 0);
}

// A multitap sends two joypads at once, one on bit 0 and one on bit 1, and keeps a separate
// position for each pair of slots.
TEST_F(ControlsTest, MultitapReadsTwoSlotsAtOnceByTheIOPortBit)
{
    // The ids count from 0 and -1 leaves a slot empty, so slots 1, 3 and 4 hold Joypads[1], [2]
    // and [3] and slot 2 holds nothing.
    Kq7AttachController(1, kAttachMultitap, 1, -1, 2, 3);
    ControllerPorts.Joypads[1].Buttons = kPadB;           // slot 1
    ControllerPorts.Joypads[2].Buttons = kPadY;           // slot 3
    ControllerPorts.Joypads[3].Buttons = kPadB | kPadR;   // slot 4
    Pulse();
    ASSERT_EQ(ControllerPorts.CurControllers[1], kDeviceMultitap);

    // $4213 bit 7 set: slots 1 and 2 with the first counter; an empty slot gives 0 and ends without 1s.
    Memory.RegisterShadow[0x4213] = 0x80;
    EXPECT_EQ(ReadBits(1, 18, 0), "100000000000000011");
    // These are reads 19 to 22, where a connected joypad would already give 1s. The 0s therefore
    // show that slot 2 is empty, and that empty slots have no closing 1s.
    EXPECT_EQ(ReadBits(1, 4, 1), "0000");
    // 18 + 4 reads so far, all counted for the first pair of slots.
    EXPECT_EQ(ControllerPorts.ReadIndex[1][0], 22);
    EXPECT_EQ(ControllerPorts.ReadIndex[1][1], 0);

    // Clear: slots 3 and 4 with the second counter, which starts at 0.
    Memory.RegisterShadow[0x4213] = 0x00;
    std::string slot3, slot4;
    for (int i = 0; i < 17; i++)
    {
        // Both bits are taken from one read, since a second read would already be the next
        // position.
        const uint8_t v = Kq7ReadJOYSERn(1);
        slot3 += (v & 1) ? '1' : '0';
        slot4 += (v & 2) ? '1' : '0';
    }
    EXPECT_EQ(slot3, "01000000000000001");
    // B is the first bit and R the twelfth. The 17th read is past the buttons and gives 1.
    EXPECT_EQ(slot4, "10000000000100001");
    EXPECT_EQ(ControllerPorts.ReadIndex[1][0], 22);
    EXPECT_EQ(ControllerPorts.ReadIndex[1][1], 17);
}

// Attaching a device changes just the selection. What is read stays the same until the strobe
// falls, so a game in the middle of a stream keeps its old device.
TEST_F(ControlsTest, ADeviceChangeWaitsForAFallingStrobeEdge)
{
    Select(0, 0);
    // The first twelve bits of the joypad are 1 and those of the mouse start with 0, so one read
    // is enough to tell which device answers.
    ControllerPorts.Joypads[0].Buttons = 0xFFF0;
    Kq7AttachController(0, kAttachMouse, 0, 0, 0, 0);
    ControllerPorts.Mice[0].Buttons = 0x01;

    // Strobe low: the joypad is still read.
    EXPECT_EQ(ReadBits(0, 4), "1111");
    // Raised: still the joypad (latched and read while high).
    Kq7WriteJoypadStrobe(1);
    EXPECT_EQ(ControllerPorts.CurControllers[0], 0);
    EXPECT_EQ(ReadBits(0, 1), "1");
    // Lowered: now the mouse, whose stream starts with eight 0s.
    Kq7WriteJoypadStrobe(0);
    EXPECT_EQ(ControllerPorts.CurControllers[0], kDeviceMouse1);
    // The mouse was not current at the earlier rising edge, so a second pulse is made to latch it
    // before its stream is compared.
    Pulse();
    EXPECT_EQ(ReadBits(0, 16), "0000000000000001");
}

// Buttons bound for polling are asked at the rising edge, but just for joypads that a current
// device uses.
TEST_F(ControlsTest, RisingEdgePollsTheDevicesOfBothPorts)
{
    // Joypad 2 in port 1 (set 1), a multitap with joypads 5 and 7 in port 2 (sets 4 and 6).
    ASSERT_EQ(Kq7BindButton(100, Kq7ParseCommand("Joypad2 A"), 1), 1);
    ASSERT_EQ(Kq7BindButton(101, Kq7ParseCommand("Joypad5 B"), 1), 1);
    ASSERT_EQ(Kq7BindButton(102, Kq7ParseCommand("Joypad7 X"), 1), 1);
    ASSERT_EQ(Kq7BindButton(103, Kq7ParseCommand("Joypad8 Y"), 1), 1); // not in a port
    // Joypad 2 becomes current at once through Select, while the multitap is merely selected. The
    // first rising edge therefore polls port 1 alone.
    Select(0, 1);
    Kq7AttachController(1, kAttachMultitap, 4, -1, 6, -1);
    Host.ButtonStates = {{100, 1}, {101, 1}, {102, 0}, {103, 1}};
    // The strobe is brought low and the log emptied first, so that the log starts with the rising
    // edge below.
    Kq7WriteJoypadStrobe(0);
    Host.Polled.clear();
    Kq7WriteJoypadStrobe(1);
    EXPECT_EQ(Host.Polled, (std::vector<uint32_t>{100}));
    Kq7WriteJoypadStrobe(0); // the multitap becomes current
    Kq7WriteJoypadStrobe(1);
    // The log adds up over both edges: 100 from the first, then 100, 101 and 102 from the second.
    // Id 103 is missing because joypad 8 is in no port.
    EXPECT_EQ(Host.Polled, (std::vector<uint32_t>{100, 100, 101, 102}));
    EXPECT_EQ(ControllerPorts.Joypads[1].Buttons, kPadA);
    EXPECT_EQ(ControllerPorts.Joypads[4].Buttons, kPadB);
    // Id 102 was polled but answered not pressed. Joypads[7] below is 0 for another reason: its
    // pressed button was never asked for.
    EXPECT_EQ(ControllerPorts.Joypads[6].Buttons, 0);
    EXPECT_EQ(ControllerPorts.Joypads[7].Buttons, 0);
    // Nothing is polled while a movie plays.
    Host.MovieMode = 1;
    Kq7WriteJoypadStrobe(0);
    Kq7WriteJoypadStrobe(1);
    // The count is still 4 after one more rising edge, since input comes from the movie during
    // playback.
    EXPECT_EQ(Host.Polled.size(), 4u);
}

// The latch builds ReadButtons from the waiting buttons (NextButtons) and the switches held now
// (PhysButtons), then decides which waiting buttons live on until the next latch.
TEST_F(ControlsTest, SuperScopeLatchKeepsTurboFireAndDropsPause)
{
    Select(1, kDeviceSuperScope);
    ScopeState& s = ControllerPorts.Scope;
    struct Case
    {
        // The state set before the pulse, followed by what the game reads and what is left waiting
        // after it.
        uint8_t phys, next;
        uint8_t read, nextAfter;
    };
    const Case cases[] = {
        // fire without the turbo switch: read once, then dropped
        {kScopeFire, kScopeFire, kScopeFire, 0},
        // the turbo switch keeps fire and cursor for the next latch, and shows in the read
        {kScopeTurbo | kScopeFire, kScopeFire | kScopeCursor, kScopeFire | kScopeCursor | kScopeTurbo,
         kScopeFire | kScopeCursor | kScopeTurbo},
        // pause is read once
        {kScopePause, kScopePause, kScopePause, 0},
        // aimed off screen while firing: the read says so (and the next latch still does)
        {kScopeOffscreen, kScopeCursor, kScopeCursor | kScopeOffscreen, kScopeOffscreen},
        // without fire or cursor the off-screen bit is not taken
        {kScopeOffscreen | kScopeTurbo, kScopePause, kScopePause, 0},
    };
    for (const Case& c : cases)
    {
        // Both fields are set anew for each row, because the latch leaves buttons from the row
        // before in NextButtons.
        s.PhysButtons = c.phys;
        s.NextButtons = c.next;
        Pulse();
        EXPECT_EQ(s.ReadButtons, c.read) << int(c.phys) << " " << int(c.next);
        EXPECT_EQ(s.NextButtons, c.nextAfter) << int(c.phys) << " " << int(c.next);
    }
}

// The select bit tells which gun the latch follows, so it has to change with every strobe: 0 from
// the cleared map, 1 after the first pulse, 0 after the second.
TEST_F(ControlsTest, JustifierLatchFlipsTheSelectBit)
{
    Select(1, kDeviceJustifier);
    Pulse();
    EXPECT_TRUE(ControllerPorts.Justifiers.Buttons & kJustifierSelect);
    Pulse();
    EXPECT_FALSE(ControllerPorts.Justifiers.Buttons & kJustifierSelect);
}

// The automatic read strobes the ports itself, clocks 16 bits from each and stores them low byte
// first. Bit 0 of ports 1 and 2 goes to $4218 and $421A, and bit 1 to $421C and $421E.
TEST_F(ControlsTest, AutomaticReadFillsTheJoypadRegisters)
{
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        std::vector<uint8_t> registers; // $4218-$421F
        // The read positions afterwards, by port and then by pair of multitap slots. A port with
        // nothing attached stays at 0.
        uint8_t index[2][2];
    };
    const std::vector<Case> cases = {
        {"joypad in port 1, nothing in port 2",
         [] {
             Kq7AttachController(0, kAttachJoypad, 2, 0, 0, 0);
             // The buttons add up to 0x8890, stored as 0x90 in $4218 and 0x88 in $4219.
             ControllerPorts.Joypads[2].Buttons = kPadB | kPadUp | kPadA | kPadR;
         },
         {0x90, 0x88, 0, 0, 0, 0, 0, 0},
         {{16, 0}, {0, 0}}},
        {"mouse and Super Scope",
         [] {
             Kq7AttachController(0, kAttachMouse, 1, 0, 0, 0);
             Kq7AttachController(1, kAttachSuperScope, 0, 0, 0, 0);
             // The mouse sends eight zeros and then its button byte 0xA1, so the high register is
             // 0 and the low one 0xA1.
             ControllerPorts.Mice[1].Buttons = kMouseRight | 0x21;
             // The scope has just eight bits, which land in the high register $421B. The eight
             // reads after them give 1s, hence 0xFF in $421A.
             ControllerPorts.Scope.ReadButtons = kScopeCursor; // not latched: port 2 held nothing
         },
         {0xA1, 0, 0xFF, kScopeCursor, 0, 0, 0, 0},
         {{16, 0}, {16, 0}}},
        {"Justifiers in port 2",
         [] {
             Kq7AttachController(0, kAttachNone, 0, 0, 0, 0);
             // 16 reads cover the twelve zeros and the first four bits of the id, 1110, so the
             // word is 0x000E. The triggers lie beyond the automatic read.
             Kq7AttachController(1, kAttachJustifier, 1, 0, 0, 0);
         },
         {0, 0, 0x0E, 0, 0, 0, 0, 0},
         {{0, 0}, {16, 0}}},
        {"multitap, slots 1-2 ($4213 bit 7 set)",
         [] {
             Memory.RegisterShadow[0x4213] = 0x80;
             // Slot 1 comes in on bit 0 and fills $421A/$421B, slot 2 on bit 1 and fills
             // $421E/$421F.
             Kq7AttachController(1, kAttachMultitap, 5, 6, 7, -1);
             ControllerPorts.Joypads[5].Buttons = 0x1230;
             ControllerPorts.Joypads[6].Buttons = 0x4560;
         },
         {0, 0, 0x30, 0x12, 0, 0, 0x60, 0x45},
         {{16, 0}, {16, 0}}},
        {"multitap, slots 3-4 ($4213 bit 7 clear), slot 4 empty",
         [] {
             // 0x40 sets the neighbouring bit only, so the case also shows that bit 7 alone picks
             // the pair of slots.
             Memory.RegisterShadow[0x4213] = 0x40;
             Kq7AttachController(1, kAttachMultitap, 5, 6, 7, -1);
             ControllerPorts.Joypads[7].Buttons = 0x78F0;
         },
         {0, 0, 0xF0, 0x78, 0, 0, 0, 0},
         {{16, 0}, {0, 16}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Kq7ClearControlMap();
        // Port 1 gets joypad 1 with no buttons held, so cases that leave port 1 alone expect 0 in
        // its registers but 16 in its position.
        ControllerPorts.NewControllers[0] = 0;
        ControllerPorts.NewControllers[1] = kDeviceNone;
        Memory.RegisterShadow[0x4213] = 0xFF;
        // The filler shows whether all eight registers are written, including those that must
        // become 0.
        std::fill(Memory.RegisterShadow + 0x4218, Memory.RegisterShadow + 0x4220, 0xEE);
        c.setUp();
        Host.MovieSteps.clear();
        Kq7AutoReadJoypads();
        EXPECT_EQ(std::vector<uint8_t>(Memory.RegisterShadow + 0x4218, Memory.RegisterShadow + 0x4220),
                  c.registers);
        // The read's own falling edge makes the selected devices current, so attaching needs no
        // separate strobe here.
        EXPECT_EQ(ControllerPorts.CurControllers[0], ControllerPorts.NewControllers[0]);
        EXPECT_EQ(ControllerPorts.CurControllers[1], ControllerPorts.NewControllers[1]);
        EXPECT_EQ(ControllerPorts.StrobeLatch, 0);
        for (int port = 0; port < 2; port++)
            for (int i = 0; i < 2; i++)
                EXPECT_EQ(ControllerPorts.ReadIndex[port][i], c.index[port][i]) << port << " " << i;
        // The automatic read steps the movie once with argument 0. The end of a frame does so with
        // 1.
        EXPECT_EQ(Host.MovieSteps, std::vector<int>{0});
    }
}

// Attaches a device, checks the number stored for it, and asks for it back in the form it was
// attached with.
TEST_F(ControlsTest, AttachAndQuery)
{
    struct Case
    {
        int port, type, ids[4];
        // Joypads 0 to 7 are stored under their own number and the mice follow from 8, so mouse id
        // 1 is stored as 9.
        int32_t selected;
        ControllerQuery query;
    };
    const Case cases[] = {
        {0, kAttachJoypad, {7, 0, 0, 0}, 7, {kAttachJoypad, {7, -1, -1, -1}}},
        {1, kAttachJoypad, {8, 0, 0, 0}, kDeviceNone, {kAttachNone, {-1, -1, -1, -1}}},
        {1, kAttachJoypad, {-1, 0, 0, 0}, kDeviceNone, {kAttachNone, {-1, -1, -1, -1}}},
        {1, kAttachMouse, {1, 0, 0, 0}, 9, {kAttachMouse, {1, -1, -1, -1}}},
        {1, kAttachMouse, {2, 0, 0, 0}, kDeviceNone, {kAttachNone, {-1, -1, -1, -1}}},
        {1, kAttachSuperScope, {0, 0, 0, 0}, kDeviceSuperScope, {kAttachSuperScope, {1, -1, -1, -1}}},
        {1, kAttachJustifier, {0, 0, 0, 0}, kDeviceJustifier, {kAttachJustifier, {0, -1, -1, -1}}},
        {1, kAttachJustifier, {1, 0, 0, 0}, kDeviceTwoJustifiers, {kAttachJustifier, {1, -1, -1, -1}}},
        {1, kAttachJustifier, {2, 0, 0, 0}, kDeviceNone, {kAttachNone, {-1, -1, -1, -1}}},
        {0, kAttachMultitap, {3, -1, 0, 7}, kDeviceMultitap, {kAttachMultitap, {3, -1, 0, 7}}},
        {0, kAttachMultitap, {3, -2, 0, 7}, kDeviceNone, {kAttachNone, {-1, -1, -1, -1}}},
        {0, kAttachMultitap, {3, 8, 0, 7}, kDeviceNone, {kAttachNone, {-1, -1, -1, -1}}},
        {0, kAttachNone, {0, 0, 0, 0}, kDeviceNone, {kAttachNone, {-1, -1, -1, -1}}},
    };
    for (const Case& c : cases)
    {
        // The port starts with joypad 1, so a refused attach must be seen to empty the port and
        // not just to leave it as it was.
        ControllerPorts.NewControllers[c.port] = 0;
        Kq7AttachController(c.port, c.type, c.ids[0], c.ids[1], c.ids[2], c.ids[3]);
        EXPECT_EQ(ControllerPorts.NewControllers[c.port], c.selected) << c.port << " " << c.type;
        const ControllerQuery q = Kq7QueryController(c.port);
        EXPECT_EQ(q.Type, c.query.Type) << c.type;
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(q.Ids[i], c.query.Ids[i]) << c.type << " id " << i;
    }

    // Other ports are ignored and report nothing.
    const int32_t before[2] = {ControllerPorts.NewControllers[0], ControllerPorts.NewControllers[1]};
    Kq7AttachController(2, kAttachJoypad, 1, 0, 0, 0);
    Kq7AttachController(-1, kAttachJoypad, 1, 0, 0, 0);
    EXPECT_EQ(ControllerPorts.NewControllers[0], before[0]);
    EXPECT_EQ(ControllerPorts.NewControllers[1], before[1]);
    EXPECT_EQ(Kq7QueryController(2).Type, kAttachNone);
}

// A device whose master is off is refused with a message, and the port ends up empty.
TEST_F(ControlsTest, AttachRefusesWhatTheMastersForbid)
{
    struct Case
    {
        // A pointer to member lets one loop switch off a different setting for each row.
        uint8_t SSettings::*master;
        int type;
        const char* message;
    };
    const Case cases[] = {
        {&SSettings::MouseMaster, kAttachMouse, "Cannot select SNES Mouse: MouseMaster disabled"},
        {&SSettings::SuperScopeMaster, kAttachSuperScope, "Cannot select SNES Superscope: SuperScopeMaster disabled"},
        {&SSettings::JustifierMaster, kAttachJustifier, "Cannot select Konami Justifier: JustifierMaster disabled"},
        {&SSettings::MultiPlayer5Master, kAttachMultitap, "Cannot select MP5: MultiPlayer5Master disabled"},
    };
    for (const Case& c : cases)
    {
        Settings.*c.master = 0;
        ControllerPorts.NewControllers[1] = 0;
        CaptureOutput out;
        // The ids 0, 1, 2 and 3 are valid for all four device types, so the master is the only
        // possible reason for the refusal.
        Kq7AttachController(1, c.type, 0, 1, 2, 3);
        EXPECT_EQ(ControllerPorts.NewControllers[1], kDeviceNone);
        EXPECT_EQ(out.Out(), std::string(c.message) + "\n");
        // Switched on again so that just one master is off in each row.
        Settings.*c.master = 1;
    }

    CaptureOutput out;
    ControllerPorts.NewControllers[1] = 0;
    Kq7AttachController(1, 6, 0, 0, 0, 0);
    EXPECT_EQ(ControllerPorts.NewControllers[1], kDeviceNone);
    // An unknown type is reported on the error stream, while the refusals above go to standard
    // output.
    EXPECT_EQ(out.Err(), "Unknown controller type 6\n");
}

// The check goes through port 1 and then port 2. The first user of a device keeps it, and a later
// one is removed with a message.
TEST_F(ControlsTest, CheckDisablesDevicesThatCannotBeUsed)
{
    struct Case
    {
        const char* name;
        std::function<void()> setUp;
        // What the check returns: 1 when it disabled something, otherwise 0.
        int changed;
        int32_t after[2];
        std::vector<int8_t> slots; // port 2's multitap slots afterwards, when it has one
        std::string messages;
    };
    const std::vector<Case> cases = {
        {"a joypad and a mouse", [] { Kq7AttachController(1, kAttachMouse, 0, 0, 0, 0); }, 0, {0, kDeviceMouse1}, {}, ""},
        {"joypad 1 twice", [] { Kq7AttachController(1, kAttachJoypad, 0, 0, 0, 0); }, 1, {0, kDeviceNone}, {},
         "Joypad1 used more than once! Disabling extra instances\n"},
        {"mouse 2 twice",
         [] {
             Kq7AttachController(0, kAttachMouse, 1, 0, 0, 0);
             Kq7AttachController(1, kAttachMouse, 1, 0, 0, 0);
         },
         1, {kDeviceMouse1 + 1, kDeviceNone}, {}, "Mouse2 used more than once! Disabling extra instances\n"},
        {"two Super Scopes",
         [] {
             Kq7AttachController(0, kAttachSuperScope, 0, 0, 0, 0);
             Kq7AttachController(1, kAttachSuperScope, 0, 0, 0, 0);
         },
         1, {kDeviceSuperScope, kDeviceNone}, {}, "Superscope used more than once! Disabling extra instances\n"},
        {"one and two Justifiers",
         [] {
             // The two kinds have different device numbers but share one set of guns, so they
             // count as the same device.
             Kq7AttachController(0, kAttachJustifier, 0, 0, 0, 0);
             Kq7AttachController(1, kAttachJustifier, 1, 0, 0, 0);
         },
         1, {kDeviceJustifier, kDeviceNone}, {}, "Justifier used more than once! Disabling extra instances\n"},
        {"a multitap holding joypad 1 again: that slot is emptied and the check of the multitap stops",
         [] { Kq7AttachController(1, kAttachMultitap, 2, 0, 2, 0); }, 1, {0, kDeviceMultitap}, {2, -2, 2, 0},
         "Joypad1 used more than once! Disabling extra instances\n"},
        {"a multitap repeating its own joypad",
         [] { Kq7AttachController(1, kAttachMultitap, 4, -1, 4, 5); }, 1, {0, kDeviceMultitap}, {4, -2, -2, 5},
         "Joypad5 used more than once! Disabling extra instances\n"},
        {"a mouse after its master was switched off",
         [] {
             Kq7AttachController(1, kAttachMouse, 0, 0, 0, 0);
             // The device was attached while this was still allowed, so the check has to test the
             // masters again and not just look for repeats.
             Settings.MouseMaster = 0;
         },
         1, {0, kDeviceNone}, {}, "Cannot select SNES Mouse: MouseMaster disabled\n"},
        {"a multitap after its master was switched off",
         [] {
             Kq7AttachController(1, kAttachMultitap, 1, 2, 3, 4);
             Settings.MultiPlayer5Master = 0;
         },
         1, {0, kDeviceNone}, {}, "Cannot select MP5: MultiPlayer5Master disabled\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Two rows switch these off, so they are put back before anything is attached.
        Settings.MouseMaster = Settings.MultiPlayer5Master = 1;
        // Common start: joypad 1 in port 1 and nothing in port 2. The capture starts after setUp,
        // so it holds the messages of the check alone.
        Kq7AttachController(0, kAttachJoypad, 0, 0, 0, 0);
        Kq7AttachController(1, kAttachNone, 0, 0, 0, 0);
        c.setUp();
        CaptureOutput out;
        EXPECT_EQ(Kq7CheckControllerUse(), c.changed);
        EXPECT_EQ(out.Out(), c.messages);
        EXPECT_EQ(ControllerPorts.NewControllers[0], c.after[0]);
        EXPECT_EQ(ControllerPorts.NewControllers[1], c.after[1]);
        // An empty list means the case does not look at the multitap slots.
        if (!c.slots.empty())
        {
            EXPECT_EQ(std::vector<int8_t>(ControllerPorts.MultitapPads[1], ControllerPorts.MultitapPads[1] + 4),
                      c.slots);
        }
    }
}

// Ids count from 0 but are printed from 1, so mouse id 1 is shown as #2. Guns in port 1 are marked
// as unable to fire because the gun latch is driven from port 2 alone.
TEST_F(ControlsTest, DescribeNamesBothPorts)
{
    struct Case
    {
        int type0, id0, type1, id1;
        const char* text;
    };
    const Case cases[] = {
        {kAttachJoypad, 0, kAttachNone, 0, "Port 1: Pad #1. Port 2: <none>. "},
        {kAttachMouse, 1, kAttachSuperScope, 0, "Port 1: Mouse #2. Port 2: Superscope. "},
        {kAttachSuperScope, 0, kAttachJustifier, 0, "Port 1: Superscope (cannot fire). Port 2: Blue Justifier. "},
        {kAttachJustifier, 0, kAttachJoypad, 4, "Port 1: Blue Justifier (cannot fire). Port 2: Pad #5. "},
        {kAttachJustifier, 1, kAttachNone, 0, "Port 1: Blue and Pink Justifiers (cannot fire). Port 2: <none>. "},
        {kAttachNone, 0, kAttachJustifier, 1, "Port 1: <none>. Port 2: Blue and Pink Justifiers. "},
    };
    for (const Case& c : cases)
    {
        Kq7AttachController(0, c.type0, c.id0, 0, 0, 0);
        Kq7AttachController(1, c.type1, c.id1, 0, 0, 0);
        CaptureOutput out;
        Kq7DescribeControllers();
        EXPECT_EQ(out.Out(), std::string(c.text) + "\n");
    }

    Kq7AttachController(0, kAttachJoypad, 0, 0, 0, 0);
    Kq7AttachController(1, kAttachMultitap, 1, -1, 0, 3); // the repeated joypad 1 is emptied first
    CaptureOutput out;
    Kq7DescribeControllers();
    // Describing runs the check first, so its message comes before the description. The slots
    // become joypad 2, empty, emptied and joypad 4.
    EXPECT_EQ(out.Out(), "Joypad1 used more than once! Disabling extra instances\n"
                         "Port 1: Pad #1. Port 2: MP5 with pads #2.  <none>.  <none>.  #4. \n");
}

// A turbo button changes state whenever TurboSpeed frames have passed. The count is kept for each
// joypad that a current device uses, in a multitap slot as well as directly in a port.
TEST_F(ControlsTest, TurboButtonsFlipEveryTurboSpeedFrames)
{
    Select(0, 0);
    Kq7AttachController(1, kAttachMultitap, 2, -1, -1, -1);
    // Made current by hand, as there is no strobe in this test.
    ControllerPorts.CurControllers[1] = kDeviceMultitap;
    ControllerPorts.TurboSpeed = 3;
    ControllerPorts.Joypads[0].Turbos = kPadA;
    ControllerPorts.Joypads[2].Turbos = kPadB;
    ControllerPorts.Joypads[5].Turbos = kPadX; // in no port: never flips
    std::string a, b, x;
    for (int frame = 0; frame < 9; frame++)
    {
        Kq7ControlsEndOfFrame();
        a += ControllerPorts.Joypads[0].Buttons & kPadA ? '1' : '0';
        b += ControllerPorts.Joypads[2].Buttons & kPadB ? '1' : '0';
        x += ControllerPorts.Joypads[5].Buttons & kPadX ? '1' : '0';
    }
    // With speed 3 the button flips in frames 3, 6 and 9: two frames up, three down, three up, and
    // down again.
    EXPECT_EQ(a, "001110001");
    EXPECT_EQ(b, "001110001");
    EXPECT_EQ(x, "000000000");

    // A counter past a lowered speed flips at the next frame instead of waiting for its byte to wrap.
    ControllerPorts.TurboSpeed = 10;
    for (int frame = 0; frame < 5; frame++)
        Kq7ControlsEndOfFrame();
    ControllerPorts.TurboSpeed = 2;
    const uint16_t before = ControllerPorts.Joypads[0].Buttons;
    Kq7ControlsEndOfFrame();
    EXPECT_NE(ControllerPorts.Joypads[0].Buttons, before);
}

// At the end of a frame a gun in port 2 sets the position latch the game reads, and crosshairs are
// drawn for the devices in use.
TEST_F(ControlsTest, GunsLatchAndDrawOnlyInPort2)
{
    struct Case
    {
        const char* name;
        int port;
        std::function<void()> setUp;
        // The latch is the aimed position plus 40 across and plus 1 down, so aiming at 100, 50
        // gives 140, 51.
        uint16_t h, v; // the gun latch afterwards (v 1000: none)
        std::vector<CrosshairCall> crosshairs;
    };
    const std::vector<Case> cases = {
        {"Super Scope firing in port 2", 1,
         [] {
             Select(1, kDeviceSuperScope);
             // The fields are X, Y, PhysButtons, NextButtons, ReadButtons and the crosshair. Fire
             // is set as a waiting button, the third number after the position being the last
             // strobe's result.
             ControllerPorts.Scope = {100, 50, 0, kScopeFire, 0, {2, 5, 1}};
         },
         140, 51, {{2, 5, 1, 100, 50}}},
        {"Super Scope aimed but not firing: drawn, not latched", 1,
         [] {
             Select(1, kDeviceSuperScope);
             ControllerPorts.Scope = {100, 50, 0, 0, 0, {2, 5, 1}};
         },
         0, kNoGunLatch, {{2, 5, 1, 100, 50}}},
        {"Super Scope aimed off screen: neither", 1,
         [] {
             Select(1, kDeviceSuperScope);
             // Off screen is a held switch and overrules the waiting fire, although the
             // coordinates themselves lie on the screen.
             ControllerPorts.Scope = {100, 50, kScopeOffscreen, kScopeFire, 0, {2, 5, 1}};
         },
         0, kNoGunLatch, {}},
        {"Super Scope in port 1: neither", 0,
         [] {
             Select(0, kDeviceSuperScope);
             ControllerPorts.Scope = {100, 50, 0, kScopeFire, 0, {2, 5, 1}};
         },
         0, kNoGunLatch, {}},
        {"one Justifier, select clear: gun 1 latched", 1,
         [] {
             Select(1, kDeviceJustifier);
             ControllerPorts.Justifiers.X[0] = 10, ControllerPorts.Justifiers.Y[0] = 20;
         },
         50, 21, {{4, 12, 1, 10, 20}}},
        {"one Justifier, select set: none latched", 1,
         [] {
             Select(1, kDeviceJustifier);
             ControllerPorts.Justifiers.X[0] = 10, ControllerPorts.Justifiers.Y[0] = 20;
             // The select bit points to gun 2, which one Justifier does not have. Nothing is
             // latched, but the crosshair of gun 1 is still drawn.
             ControllerPorts.Justifiers.Buttons = kJustifierSelect;
         },
         0, kNoGunLatch, {{4, 12, 1, 10, 20}}},
        {"two Justifiers, select set: gun 2 latched; gun 2 drawn first", 1,
         [] {
             Select(1, kDeviceTwoJustifiers);
             JustifierState& j = ControllerPorts.Justifiers;
             j.X[0] = 10, j.Y[0] = 20, j.X[1] = 30, j.Y[1] = 40;
             // Now gun 2 exists, so its position 30, 40 is latched as 70, 41.
             j.Buttons = kJustifierSelect;
         },
         70, 41, {{4, 14, 1, 30, 40}, {4, 12, 1, 10, 20}}},
        {"two Justifiers, gun 1 off screen", 1,
         [] {
             Select(1, kDeviceTwoJustifiers);
             JustifierState& j = ControllerPorts.Justifiers;
             j.X[0] = 10, j.Y[0] = 20, j.X[1] = 30, j.Y[1] = 40;
             // Select is clear, so gun 1 has its turn. It is off screen and nothing is latched,
             // and gun 2 does not take its place.
             j.Offscreen[0] = 1;
         },
         0, kNoGunLatch, {{4, 14, 1, 30, 40}}},
        {"Justifier in port 1: neither", 0, [] { Select(0, kDeviceJustifier); }, 0, kNoGunLatch, {}},
        {"mouse in port 1: drawn (a mouse crosshair is blank by default)", 0,
         [] {
             Select(0, kDeviceMouse1);
             ControllerPorts.Mice[0].CurX = 7, ControllerPorts.Mice[0].CurY = 8;
         },
         0, kNoGunLatch, {{0, 5, 1, 7, 8}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Brings back the default crosshairs and clears the select bit and off-screen flags that
        // earlier cases have set.
        Kq7ClearControlMap();
        Select(0, kDeviceNone);
        Select(1, kDeviceNone);
        c.setUp();
        // 77 is not expected in any case, so it shows that both latches are written even when no
        // gun is seen.
        PPU.GunHLatch = 77;
        PPU.GunVLatch = 77;
        Host.Crosshairs.clear();
        VideoState.DrawThisFrame = 1;
        Kq7ControlsEndOfFrame();
        EXPECT_EQ(PPU.GunHLatch, c.h);
        EXPECT_EQ(PPU.GunVLatch, c.v);
        EXPECT_EQ(Host.Crosshairs, c.crosshairs);

        // A skipped frame draws no crosshair but latches the same.
        Host.Crosshairs.clear();
        VideoState.DrawThisFrame = 0;
        // No strobe lies between the two frames, so a waiting fire button is still there and the
        // latch must come out the same.
        Kq7ControlsEndOfFrame();
        EXPECT_TRUE(Host.Crosshairs.empty());
        EXPECT_EQ(PPU.GunVLatch, c.v);
    }
}

// PadRead notes that the pads were read during this frame. The frame end moves it to PadReadLast
// and clears it, so a frame without a read gives 0 one frame later.
TEST_F(ControlsTest, FrameEndStepsTheMovieAndKeepsLastFramesPadRead)
{
    ControllerPorts.PadRead = 1;
    Kq7ControlsEndOfFrame();
    EXPECT_EQ(ControllerPorts.PadReadLast, 1);
    EXPECT_EQ(ControllerPorts.PadRead, 0);
    Kq7ControlsEndOfFrame();
    EXPECT_EQ(ControllerPorts.PadReadLast, 0);
    // One movie step per frame end, both with argument 1.
    EXPECT_EQ(Host.MovieSteps, (std::vector<int>{1, 1}));
}

// The position is limited to the picture before the offsets are added: 0 to 255 across gives 40 to
// 295, and 0 to 223 down gives 1 to 224. So 300, 400 latches like 255, 223.
TEST_F(ControlsTest, GunLatchIsLimitedToTheScreen)
{
    struct Case
    {
        int x, y;
        uint16_t h, v;
    };
    const Case cases[] = {{0, 0, 40, 1},       {255, 223, 295, 224}, {-5, -5, 40, 1},
                          {300, 400, 295, 224}, {128, 100, 168, 101}, {-32768, 32767, 40, 224}};
    for (const Case& c : cases)
    {
        Kq7LatchGunPosition(c.x, c.y);
        EXPECT_EQ(PPU.GunHLatch, c.h) << c.x;
        EXPECT_EQ(PPU.GunVLatch, c.v) << c.y;
    }
    // The lower limit follows the picture height: with 239 lines, 400 is cut to 238 and latched as
    // 239.
    PPU.ScreenHeight = 239;
    Kq7LatchGunPosition(0, 400);
    EXPECT_EQ(PPU.GunVLatch, 239);
}

// One latch can report at most 127 steps. The old position moves on by the reported amount only,
// so the rest comes with later latches: 300 = 127 + 127 + 46.
TEST_F(ControlsTest, LargeMouseMovementsAreDeliveredOverSeveralLatches)
{
    struct Case
    {
        int16_t from, to;
        std::vector<uint8_t> deltas;
    };
    const Case cases[] = {
        {0, 300, {0x7F, 0x7F, 46, 0}},
        {0, -300, {0xFF, 0xFF, 0x80 | 46, 0}},
        {10, 137, {127, 0}},
        {10, -117, {0x80 | 127, 0}},
        {-5, -5, {0}},
        {32000, -32000, {0x7F}}, // the difference wraps to +1536 in 16 bits
    };
    for (const Case& c : cases)
    {
        MouseState& m = ControllerPorts.Mice[0];
        m.OldX = m.OldY = c.from;
        m.CurX = c.to;
        // Y starts and ends at the same value, so its delta must stay 0 whatever happens to X.
        m.CurY = static_cast<int16_t>(c.from);
        std::vector<uint8_t> deltas;
        // The length of the expected list is the number of updates. The closing 0 in several rows
        // shows that nothing is left over.
        for (size_t i = 0; i < c.deltas.size(); i++)
        {
            Kq7UpdateMouseDelta(0);
            deltas.push_back(m.DeltaX);
            EXPECT_EQ(m.DeltaY, 0);
        }
        EXPECT_EQ(deltas, c.deltas) << c.from << " to " << c.to;
    }
}

// These functions copy device state to and from byte buffers, and they refuse a port whose current
// device is a different one.
TEST_F(ControlsTest, DeviceStateForMoviesFollowsTheCurrentDevices)
{
    uint8_t buffer[11] = {};
    // Joypads run from 0 to 7: reading 8 gives 0, and writing 9 has no effect.
    EXPECT_EQ(Kq7GetJoypadState(8), 0);
    Kq7SetJoypadState(3, 0xABC0);
    Kq7SetJoypadState(9, 0xFFFF);
    EXPECT_EQ(Kq7GetJoypadState(3), 0xABC0);

    // Nothing is copied for a port that does not currently read the device.
    Select(1, 0);
    // The filler must survive, since a refused call returns 0 and leaves the buffer alone.
    std::fill(std::begin(buffer), std::end(buffer), 0xEE);
    EXPECT_EQ(Kq7GetMouseState(1, buffer), 0);
    EXPECT_EQ(Kq7GetScopeState(1, buffer), 0);
    EXPECT_EQ(Kq7GetJustifierState(1, buffer), 0);
    EXPECT_EQ(Kq7SetMouseState(1, buffer, 1), 0);
    EXPECT_EQ(Kq7GetMouseState(2, buffer), 0);
    EXPECT_EQ(buffer[0], 0xEE);

    Select(1, kDeviceMouse1 + 1);
    ControllerPorts.Mice[1].DeltaX = ControllerPorts.Mice[1].DeltaY = 0;
    // X and Y are 16 bits each with the low byte first, then come the buttons: 0x1234, 0xFFFE
    // (which is -2) and 0x41.
    const uint8_t mouse[5] = {0x34, 0x12, 0xFE, 0xFF, 0x41};
    // With a last argument of 0 the position changes but the deltas do not. With 1, as in the
    // second call, they are worked out at once.
    EXPECT_EQ(Kq7SetMouseState(1, mouse, 0), 1);
    EXPECT_EQ(ControllerPorts.Mice[1].CurX, 0x1234);
    EXPECT_EQ(ControllerPorts.Mice[1].CurY, -2);
    EXPECT_EQ(ControllerPorts.Mice[1].DeltaX, 0);
    EXPECT_EQ(Kq7SetMouseState(1, mouse, 1), 1);
    // The old position is still 0, so X moved by 0x1234 and is cut to 127, while Y moved by -2 and
    // gives 0x80 + 2.
    EXPECT_EQ(ControllerPorts.Mice[1].DeltaX, 0x7F);
    EXPECT_EQ(ControllerPorts.Mice[1].DeltaY, 0x82);
    EXPECT_EQ(Kq7GetMouseState(1, buffer), 1);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), std::vector<uint8_t>(mouse, mouse + 5));

    // Port 1 is accepted here too, although a gun there cannot fire.
    Select(0, kDeviceSuperScope);
    const uint8_t scope[6] = {0x05, 0x00, 0x80, 0xFF, kScopeTurbo, kScopeFire};
    EXPECT_EQ(Kq7SetScopeState(0, scope), 1);
    EXPECT_EQ(ControllerPorts.Scope.Y, -128);
    EXPECT_EQ(Kq7GetScopeState(0, buffer), 1);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 6), std::vector<uint8_t>(scope, scope + 6));

    Select(1, kDeviceJustifier);
    // Four 16-bit positions with the low byte first, the Y of gun 2 being the last of them,
    // followed by three single bytes.
    const uint8_t justifier[11] = {1, 0, 2, 0, 3, 0, 4, 0, 0xA8, 1, 0};
    EXPECT_EQ(Kq7SetJustifierState(1, justifier), 1);
    EXPECT_EQ(ControllerPorts.Justifiers.Y[1], 4);
    // One and two Justifiers share their state, so what was set under one kind reads back
    // unchanged under the other.
    Select(1, kDeviceTwoJustifiers);
    EXPECT_EQ(Kq7GetJustifierState(1, buffer), 1);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 11), std::vector<uint8_t>(justifier, justifier + 11));
}

// Both resets are run in turn on the same state: the soft one restarts the streams and lowers the
// strobe, and the full one also clears switches kept inside the devices.
TEST_F(ControlsTest, ResetsClearPositionsStrobeAndLatchedSwitches)
{
    ControllerPorts.ReadIndex[0][0] = 5;
    ControllerPorts.ReadIndex[1][1] = 6;
    ControllerPorts.StrobeLatch = 1;
    ControllerPorts.Mice[0].Buttons = 0x21;
    ControllerPorts.Mice[1].Buttons = 0x51;
    ControllerPorts.Justifiers.Buttons = 0x88;
    Kq7SoftResetControllerPorts();
    EXPECT_EQ(ControllerPorts.ReadIndex[0][0], 0);
    EXPECT_EQ(ControllerPorts.ReadIndex[1][1], 0);
    EXPECT_EQ(ControllerPorts.StrobeLatch, 0);
    EXPECT_EQ(ControllerPorts.Mice[0].Buttons, 0x21); // the reset button keeps the mouse speed
    Kq7ResetControllerPorts();
    // 0x21 becomes 0x01 and 0x51 becomes 0x41: the two speed bits go, while the left button and
    // the low bits stay.
    EXPECT_EQ(ControllerPorts.Mice[0].Buttons, 0x01);
    EXPECT_EQ(ControllerPorts.Mice[1].Buttons, 0x41);
    // Just the select bit 0x08 is cleared, and the trigger stays held.
    EXPECT_EQ(ControllerPorts.Justifiers.Buttons, 0x80);
}

// The state is filled with values other than the defaults first, so a field the clearing leaves
// out would be noticed.
TEST_F(ControlsTest, ClearingTheMapResetsTheDevices)
{
    SControllerPorts& p = ControllerPorts;
    // In order: buttons, turbos, turbo toggles, sticky toggles and turbo counter. The two toggle
    // fields are the ones that survive.
    p.Joypads[2] = {0xFFF0, kPadA, kPadB, kPadX, 9};
    p.Mice[1] = {1, 2, 3, 4, 5, 6, 0xF1, {9, 9, 9}};
    p.Scope = {1, 2, 3, 4, 5, {9, 9, 9}};
    p.Justifiers = {{1, 2}, {3, 4}, 0xF8, {1, 1}, {{9, 9, 9}, {9, 9, 9}}};
    p.TurboSpeed = 30;
    PseudoButtons[7] = 1;
    PseudoPointers[3] = {1, 2, 3, 4, 5, 6, 1};
    Kq7ClearControlMap();
    EXPECT_EQ(p.Joypads[2].Buttons, 0);
    EXPECT_EQ(p.Joypads[2].Turbos, 0);
    EXPECT_EQ(p.Joypads[2].TurboCounter, 0);
    EXPECT_EQ(p.Joypads[2].ToggleTurbo, kPadB); // the toggles are kept
    EXPECT_EQ(p.Joypads[2].ToggleSticky, kPadX);
    EXPECT_EQ(p.Mice[1].CurX, 0);
    EXPECT_EQ(p.Mice[1].OldY, 0);
    // 0xF1 becomes 0x01: buttons and speed are cleared, and the low bits that the mouse sends in
    // its stream remain.
    EXPECT_EQ(p.Mice[1].Buttons, 1);
    EXPECT_EQ(p.Mice[1].Crosshair.Picture, 0);
    EXPECT_EQ(p.Mice[1].Crosshair.Foreground, 5);
    EXPECT_EQ(p.Scope.X, 0);
    EXPECT_EQ(p.Scope.ReadButtons, 0);
    EXPECT_EQ(p.Scope.Crosshair.Picture, 2);
    EXPECT_EQ(p.Justifiers.Buttons, 0);
    EXPECT_EQ(p.Justifiers.Offscreen[1], 0);
    // The two guns have their own default colours, 12 and 14, so that they can be told apart on
    // the screen.
    EXPECT_EQ(p.Justifiers.Crosshair[0].Foreground, 12);
    EXPECT_EQ(p.Justifiers.Crosshair[1].Foreground, 14);
    // The default turbo speed is 1, a flip in each frame.
    EXPECT_EQ(p.TurboSpeed, 1);
    EXPECT_EQ(PseudoButtons[7], 0);
    EXPECT_EQ(PseudoPointers[3].X, 0);
    EXPECT_EQ(PseudoPointers[3].Mapped, 0);
}

// The machine reaches the ports through $4016/$4017 and the automatic read of the vertical blank.
class ControlsMachineTest : public machine_test::Machine
{
  protected:
    void SetUp() override
    {
        // Host is renewed before the machine is set up, so wrapped calls made during the set-up
        // meet default answers, with RealResets on. The map is cleared last, on the finished
        // machine.
        Host = FakeHost{};
        machine_test::Machine::SetUp();
        Kq7ClearControlMap();
    }
};

TEST_F(ControlsMachineTest, RegistersReachThePorts)
{
    ControllerPorts.NewControllers[0] = 0;
    ControllerPorts.NewControllers[1] = kDeviceNone;
    ControllerPorts.Joypads[0].Buttons = kPadStart | kPadA;
    // Writing 1 and then 0 to $4016 is the strobe pulse as a game makes it. It also makes the two
    // selected devices current.
    Kq7WriteCPUArea(1, 0x4016);
    Kq7WriteCPUArea(0, 0x4016);
    std::string bits;
    for (int i = 0; i < 16; i++)
        bits += (Kq7ReadCPUArea(0x4016) & 1) ? '1' : '0';
    EXPECT_EQ(bits, "0001000010000000");
    // The mask leaves out bit 1 and the open-bus bits 7 to 5. What remains are the three fixed
    // bits of port 2 and a 0 from the empty port.
    EXPECT_EQ(Kq7ReadCPUArea(0x4017) & 0x1D, 0x1C);

    // Auto-read enabled: the next frame's vertical blank fills $4218/$4219.
    Kq7WriteCPUArea(0x01, 0x4200);
    ControllerPorts.Joypads[0].Buttons = kPadB | kPadL;
    // Two frames are run so that a vertical blank surely passes with the automatic read switched
    // on.
    Kq7RunFrame();
    Kq7RunFrame();
    EXPECT_EQ(Kq7ReadCPUArea(0x4218), 0x20);
    EXPECT_EQ(Kq7ReadCPUArea(0x4219), 0x80);
    // The 16 reads made by hand above are not added in, because the automatic read strobes first
    // and so starts again from 0.
    EXPECT_EQ(ControllerPorts.ReadIndex[0][0], 16);
}

// The automatic read fills $4218-$421F at the line end that starts line ScreenHeight + 3, the last of the
// three lines in which $4212 bit 0 reports the read busy (ScreenHeight + 1 to + 3).
TEST_F(ControlsMachineTest, AutoReadFillsTheRegistersAtTheStartOfTheThirdBusyLine)
{
    ControllerPorts.NewControllers[0] = 0;
    ControllerPorts.NewControllers[1] = kDeviceNone;
    Pulse();
    ControllerPorts.Joypads[0].Buttons = kPadB | kPadL;
    Kq7WriteCPUArea(0x01, 0x4200);
    // The loop below only moves forward in time, so the test has to begin well before the first
    // line it looks at.
    ASSERT_LT(CPU.V_Counter, 100);
    // The filler makes the moment of the read visible, as the registers change from 0xEE to the
    // joypad's values.
    std::fill(Memory.RegisterShadow + 0x4218, Memory.RegisterShadow + 0x4220, 0xEE);

    const int32_t h = PPU.ScreenHeight;
    ASSERT_EQ(h, 224);
    const std::vector<uint8_t> before(8, 0xEE);
    // B and L are 0x8020, stored low byte first. The remaining six registers are written with 0.
    const std::vector<uint8_t> filled = {0x20, 0x80, 0, 0, 0, 0, 0, 0};
    struct Point
    {
        int32_t line, cycle; // the first step at or past the cycle on the line
        uint8_t busy;        // $4212 bit 0
        bool read;           // $4218-$421F hold the joypads
    };
    // The points are in order of time and sit at the start or close to the end of a line, so a
    // read that came one line early or late would be caught.
    const Point points[] = {
        {h, 1360, 0, false}, {h + 1, 0, 1, false},   {h + 2, 0, 1, false}, {h + 2, 1360, 1, false},
        {h + 3, 0, 1, true}, {h + 3, 1360, 1, true}, {h + 4, 0, 0, true},
    };
    for (const Point& p : points)
    {
        SCOPED_TRACE(testing::Message() << "line " << p.line << " cycle " << p.cycle);
        // Time advances in steps of 2 cycles, so the loop stops less than 2 cycles past the wanted
        // point, which the second ASSERT below confirms.
        while (!(CPU.V_Counter == p.line && CPU.Cycles >= p.cycle))
            Kq7AddCycles(2);
        ASSERT_EQ(CPU.V_Counter, p.line);
        ASSERT_LT(CPU.Cycles, p.cycle + 2);
        EXPECT_EQ(Kq7ReadCPUArea(0x4212) & 0x01, p.busy);
        // The stored registers are compared directly, so that looking at them does not go through
        // the bus.
        EXPECT_EQ(std::vector<uint8_t>(Memory.RegisterShadow + 0x4218, Memory.RegisterShadow + 0x4220),
                  p.read ? filled : before);
    }
}
