// The controls block of a snapshot: its byte layout, what each version restores, and the check that refuses
// a block whose multitap slots are not joypads.
#include <cstring>
#include <vector>

#include "core/cart/memmap.h"
#include "core/controls.h"
#include "tests/core/controls/fake_host.h"
#include "tests/support/capture.h"

namespace
{

// Copies the block's raw memory, so the layout is compared byte for byte, including the order of
// the bytes within each 16-bit value.
std::vector<uint8_t> Bytes(const ControlsSnapshot& block)
{
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&block);
    return std::vector<uint8_t>(p, p + sizeof block);
}

// Gives the stored fields mostly distinct values, so that a swapped or shifted field shows up in
// the bytes. Pad n holds 0x1110 * (n + 1), from 0x1110 to 0x8880. Negative numbers check the sign:
// -3 is stored as 0xFD, 0xFF. The braced triples at the end of each mouse, the scope and the
// Justifiers are not part of the block.
void FillDevices()
{
    SControllerPorts& p = ControllerPorts;
    p.ReadIndex[0][0] = 3;
    p.ReadIndex[0][1] = 4;
    p.ReadIndex[1][0] = 5;
    p.ReadIndex[1][1] = 6;
    p.PadRead = 1;
    p.PadReadLast = 0;
    for (int pad = 0; pad < 8; pad++)
        p.Joypads[pad].Buttons = static_cast<uint16_t>(0x1110 * (pad + 1));
    p.Mice[0] = {0x81, 0x02, -3, 4, 0x1234, -1, 0x61, {0, 5, 1}};
    p.Mice[1] = {0x7F, 0xFF, 100, -100, 7, 8, 0xA1, {0, 5, 1}};
    p.Scope = {-2, 300, kScopeFire, kScopeCursor, kScopePause, {2, 5, 1}};
    p.Justifiers = {{11, 12}, {13, 14}, 0xD8, {1, 0}, {{4, 12, 1}, {4, 14, 1}}};
    p.MultitapPads[0][0] = 2;
    p.MultitapPads[0][1] = -2;
    p.MultitapPads[1][0] = 7;
    p.MultitapPads[1][1] = 0;
    p.MultitapPads[1][2] = 5; // slots 3 and 4 are not stored
}

} // namespace

TEST_F(ControlsTest, ControlsBlockLayout)
{
    FillDevices();
    ControlsSnapshot block;
    // Fills the block with a value that the save must overwrite everywhere. A dummy byte that it
    // forgot would read 0xEE instead of the expected 0.
    std::memset(&block, 0xEE, sizeof block);
    Kq7SaveControlsBlock(&block);

    const std::vector<uint8_t> expected = {
        3,                                                   // ver
        3, 4, 0, 0, 0, 0, 5, 6, 0, 0, 0, 0,                  // read positions, dummies
        2, 2, 1,                                             // mouse speeds, Justifier select
        0, 0, 0, 0, 0, 0, 0, 0, 1, 0,                        // dummy, pad_read, pad_read_last
        0x10, 0x11, 0x20, 0x22, 0x30, 0x33, 0x40, 0x44,      // joypads 1-4
        0x50, 0x55, 0x60, 0x66, 0x70, 0x77, 0x80, 0x88,      // joypads 5-8
        0x81, 0x02, 0xFD, 0xFF, 4, 0, 0x34, 0x12, 0xFF, 0xFF, 0x61,   // mouse 1
        0x7F, 0xFF, 100, 0, 0x9C, 0xFF, 7, 0, 8, 0, 0xA1,             // mouse 2
        0xFE, 0xFF, 0x2C, 0x01, 0x80, 0x40, 0x10,                     // Super Scope
        11, 0, 12, 0, 13, 0, 14, 0, 0xD8, 1, 0,                       // Justifiers
        2, 0xFE, 7, 0,                                                // multitap slots 1-2 of each port
    };
    // Mouse speeds are stored twice: inside each button byte and, shifted down, near the start.
    // The speed bits of 0x61 and 0xA1 are both 0x20, giving 2 and 2. That early copy lets version
    // 1 restore the speed without the rest of the mouse.
    EXPECT_EQ(Bytes(block), expected);
}

TEST_F(ControlsTest, ControlsBlockRestoresByVersion)
{
    FillDevices();
    ControlsSnapshot saved;
    Kq7SaveControlsBlock(&saved);
    const SControllerPorts before = ControllerPorts;

    struct Case
    {
        uint8_t ver;
        bool devices, padRead;
    };
    // Version 3 has to come last, because the final check saves the state left by this loop and
    // expects every stored field to be back.
    for (const Case c : {Case{1, false, false}, Case{2, true, false}, Case{3, true, true}})
    {
        SCOPED_TRACE(int(c.ver));
        Kq7ClearControlMap();
        for (JoypadState& j : ControllerPorts.Joypads)
            j.Buttons = 0;
        for (auto& slots : ControllerPorts.MultitapPads)
            std::fill(std::begin(slots), std::end(slots), static_cast<int8_t>(kDeviceNone));
        // The block holds 1 and 0 for these two, so a 9 that survives shows that the version left
        // them alone.
        ControllerPorts.PadRead = ControllerPorts.PadReadLast = 9;
        Memory.RegisterShadow[0x4016] = 0x03;
        // Only the version byte changes, so even the version 1 block still carries all the later
        // fields. The load must go by the version and not by what it finds there.
        ControlsSnapshot block = saved;
        block.ver = c.ver;
        Kq7LoadControlsBlock(block);
        const SControllerPorts& p = ControllerPorts;

        // Every version: read positions, mouse speeds, the select bit and the strobe from $4016.
        EXPECT_EQ(std::memcmp(p.ReadIndex, before.ReadIndex, sizeof p.ReadIndex), 0);
        EXPECT_EQ(p.Mice[0].Buttons & kMouseSpeed, 0x20);
        EXPECT_EQ(p.Mice[1].Buttons & kMouseSpeed, 0x20);
        EXPECT_TRUE(p.Justifiers.Buttons & kJustifierSelect);
        // The strobe is not in the block. It comes out as 1, not as the 3 in the register.
        EXPECT_EQ(p.StrobeLatch, 1);

        EXPECT_EQ(p.Joypads[7].Buttons, c.devices ? 0x8880 : 0);
        EXPECT_EQ(p.Mice[0].CurX, c.devices ? 0x1234 : 0);
        EXPECT_EQ(p.Mice[1].OldY, c.devices ? -100 : 0);
        // Version 1 keeps the delta that was there before, while the positions read 0 after the
        // control map is cleared.
        EXPECT_EQ(p.Mice[1].DeltaX, c.devices ? 0x7F : before.Mice[1].DeltaX);
        EXPECT_EQ(p.Scope.Y, c.devices ? 300 : 0);
        EXPECT_EQ(p.Scope.ReadButtons, c.devices ? kScopePause : 0);
        EXPECT_EQ(p.Justifiers.X[1], c.devices ? 12 : 0);
        EXPECT_EQ(p.Justifiers.Offscreen[0], c.devices ? 1 : 0);
        EXPECT_EQ(p.MultitapPads[0][0], c.devices ? 2 : kDeviceNone);
        EXPECT_EQ(p.MultitapPads[1][0], c.devices ? 7 : kDeviceNone);
        EXPECT_EQ(p.MultitapPads[1][2], kDeviceNone);
        EXPECT_EQ(p.PadRead, c.padRead ? 1 : 9);
        EXPECT_EQ(p.PadReadLast, c.padRead ? 0 : 9);
    }

    // A saved and reloaded block is the same block.
    ControlsSnapshot again;
    Kq7SaveControlsBlock(&again);
    EXPECT_EQ(Bytes(again), Bytes(saved));
}

TEST_F(ControlsTest, OldControlsBlockWithAMultitapInPort1)
{
    // A value-initialised block has version 0. With a multitap current in port 1, loading it puts
    // the multitap's first pad, here 4, into CurControllers and leaves the choice in
    // NewControllers as it was.
    ControlsSnapshot block{};
    ControllerPorts.NewControllers[0] = ControllerPorts.CurControllers[0] = kDeviceMultitap;
    ControllerPorts.MultitapPads[0][0] = 4;
    {
        CaptureOutput out;
        Kq7LoadControlsBlock(block);
        EXPECT_EQ(out.Out(), "Old savestate has no support for MP5 in port 1.\n");
    }
    EXPECT_EQ(ControllerPorts.NewControllers[0], kDeviceMultitap);
    EXPECT_EQ(ControllerPorts.CurControllers[0], 4);

    // Version 1 says nothing about it.
    block.ver = 1;
    // The first load replaced the current controller with 4, so the multitap is put back for
    // version 1.
    ControllerPorts.CurControllers[0] = kDeviceMultitap;
    CaptureOutput out;
    Kq7LoadControlsBlock(block);
    EXPECT_EQ(out.Out(), "");
    EXPECT_EQ(ControllerPorts.CurControllers[0], kDeviceMultitap);
}

TEST_F(ControlsTest, ControlsBlockMultitapSlotsMustBeJoypads)
{
    struct Case
    {
        uint8_t ver;
        int offset; // 82-85
        uint8_t value;
        int accepted;
    };
    // Accepted slot bytes are 0 to 7 and 0xFE, which is -2 and means empty. The refused ones lie
    // just outside or at the ends of the signed range: 8, 0xFF (-1), 0x7F (127) and 0x80 (-128).
    const Case cases[] = {
        {3, 82, 0xFE, 1}, {3, 83, 0, 1}, {3, 84, 7, 1},  {3, 85, 8, 0},    {3, 82, 0xFF, 0},
        {2, 84, 0x80, 0}, {2, 83, 0x7F, 0}, {1, 82, 0x42, 1}, // version 1 restores no slots
    };
    for (const Case& c : cases)
    {
        ControlsSnapshot block{};
        block.ver = c.ver;
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&block);
        // All four slots start empty, so the single byte set next decides the result. They are the
        // last four bytes of the 86-byte block.
        std::fill(bytes + 82, bytes + 86, 0xFE);
        bytes[c.offset] = c.value;
        EXPECT_EQ(Kq7CheckControlsBlock(block), c.accepted) << c.offset << " " << int(c.value);

        // Applied anyway, a bad slot is read as empty: nothing indexes past the eight joypads.
        Kq7LoadControlsBlock(block);
        // A version 1 load leaves the slots from the case before it, and those must be valid as
        // well.
        for (auto& slots : ControllerPorts.MultitapPads)
            for (int8_t slot : slots)
                EXPECT_TRUE(slot == kDeviceNone || (slot >= 0 && slot <= 7));
    }
}
