// The PPU registers through the main CPU's bus, the B-bus side that DMA uses, the resets and the screen
// colours.
#include <cstring>

#include "core/dma.h"
#include "tests/support/machine_fixture.h"

namespace machine_test
{
namespace
{

// Fixture for register tests: helpers go through the CPU's bus, so a register's side effects
// happen as they would for a program, while the checks look straight into PPU, VideoState and
// Memory. Tests that need another scan line set CPU.V_Counter themselves.
class Ppu : public Machine
{
protected:
    void SetUp() override
    {
        Machine::SetUp();
        // No line event falls due while a test runs.
        CPU.WhichEvent = EventWRAMRefresh;
        CPU.NextEvent = 1 << 30;
        CPU.V_Counter = 230;
    }

    // Takes the address first, while the bus function takes the byte first.
    static void Write(uint16_t address, uint8_t byte) { Kq7BusWriteByte(byte, address); }
    static uint8_t Read(uint16_t address) { return Kq7BusReadByte(address); }
    // Looks at the shadow without a bus read, so no latch flips and no address steps.
    static uint8_t Shadow(uint16_t address) { return Memory.RegisterShadow[address]; }

    // A line is latched but not drawn yet; Rendered tells whether the video unit was asked to draw it.
    static void LatchLine() { VideoState.LineNext = VideoState.LineDone + 1; }
    // Meaningful after LatchLine, because with no line pending the two counters are equal as well.
    // Once a line has been drawn, LatchLine must be called again before the next check.
    static bool Rendered() { return VideoState.LineDone == VideoState.LineNext; }

    static void SetVRAMAddress(uint16_t address)
    {
        Write(0x2116, static_cast<uint8_t>(address));
        Write(0x2117, static_cast<uint8_t>(address >> 8));
    }
    // The high byte goes first because a write to $2102 keeps the table bit set through $2103. Bit
    // 15 of the argument lands in bit 7 of $2103, which switches priority rotation on.
    static void SetOAMAddress(uint16_t address)
    {
        Write(0x2103, static_cast<uint8_t>(address >> 8));
        Write(0x2102, static_cast<uint8_t>(address));
    }
    // The index write starts again at the low byte, so this works even when a previous test step
    // left half a colour written. Afterwards CGADD is index + 1.
    static void WriteColour(uint8_t index, uint16_t colour)
    {
        Write(0x2121, index);
        Write(0x2122, static_cast<uint8_t>(colour));
        Write(0x2122, static_cast<uint8_t>(colour >> 8));
    }
    // A DMA channel is current; reverse says whether it reads the B bus.
    static void StartTransfer(bool reverse)
    {
        // The direction is looked up in the current channel's record, so the channel number and
        // the dma entry set here have to agree. Registers a test needs must be written before
        // this, since a reverse transfer drops its writes.
        CPU.InDMA = CPU.InDMAorHDMA = 1;
        CPU.CurrentDMAChannel = 3;
        dma[3].ReverseTransfer = reverse ? 1 : 0;
    }
    static void EndTransfer()
    {
        CPU.InDMA = CPU.InDMAorHDMA = 0;
        CPU.CurrentDMAChannel = -1;
    }
};

// ---- Resets ----

TEST_F(Ppu, ResetFillsTheRegisterShadowByPage)
{
    struct Case
    {
        uint16_t address;
        uint8_t expected;
    };
    // The filler is the page number, as 0x22 at $2200 and 0x7F at $7FFF. The cases sit on both
    // sides of the borders to the zeroed ranges, and pick out $4201 and $4213, which hold 0xFF
    // among zeros.
    const Case cases[] = {
        {0x0000, 0x00}, {0x0FFF, 0x0F}, {0x1000, 0x00}, {0x1FFF, 0x00}, {0x2000, 0x20}, {0x20FF, 0x20},
        {0x2100, 0x00}, {0x21FF, 0x00}, {0x2200, 0x22}, {0x3000, 0x30}, {0x3FFF, 0x3F}, {0x4000, 0x00},
        {0x40FF, 0x00}, {0x4100, 0x41}, {0x4200, 0x00}, {0x4201, 0xFF}, {0x4210, 0x00}, {0x4213, 0xFF},
        {0x5000, 0x50}, {0x7FFF, 0x7F},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(Shadow(c.address), c.expected);
    }
}

TEST_F(Ppu, ResetLeavesAForceBlankedDarkScreenWithTheStartPalette)
{
    // Dirty what the reset must clear.
    Write(0x2100, 0x0F);
    // Asks for steps of 32 after the high byte, so that the later checks for Increment 1 and High
    // 0 have something to undo.
    Write(0x2115, 0x81);
    SetVRAMAddress(0x1234);
    // Word address 0x0105 is byte 2 * 0x105 = 0x20A, the OAM byte checked after the reset.
    SetOAMAddress(0x0105);
    Write(0x2104, 0x55);
    Write(0x2126, 0x10);
    Write(0x2133, 0x05);
    Write(0x2181, 0x77);
    for (int i = 0; i < 7; i++)
        std::memset(VideoState.TileCacheState[i], 1, kTileCacheStateBytes[i]);
    VideoState.TallPixels = VideoState.WidePixels = 1;
    VideoState.FrameWidth = 512;

    Kq7ResetPPUState();

    // Both nonzero samples follow the index bits: the low three bits times 4 are red and the next
    // three times 4 are green. Index 0x09 has 1 in each group, giving 4 and 4; index 0xFF has 7 in
    // each, giving 28 and 28.
    EXPECT_EQ(PPU.CGDATA[0xFF], 0x439C); // red 28, green 28, blue 16
    EXPECT_EQ(PPU.CGDATA[0x09], 0x0084); // red 4, green 4, blue 0
    EXPECT_EQ(PPU.CGDATA[0x00], 0x0000);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(VideoState.HostPalette[i], 0) << i; // brightness 0
    // Compares addresses, not colours: BrightnessRow must point at row 0 of the table itself.
    EXPECT_EQ(VideoState.BrightnessRow, BrightnessTable[0].data());
    EXPECT_EQ(PPU.Brightness, 0);
    EXPECT_EQ(PPU.ForcedBlanking, 1);
    EXPECT_EQ(PPU.ScreenHeight, 224);
    EXPECT_EQ(VideoState.InterlaceOn, 0);
    EXPECT_EQ(PPU.VMA.Address, 0);
    EXPECT_EQ(PPU.VMA.Increment, 1);
    EXPECT_EQ(PPU.VMA.High, 0);
    EXPECT_EQ(PPU.VMA.FullGraphicCount, 0);
    EXPECT_EQ(PPU.OAMAddr, 0);
    EXPECT_EQ(PPU.OAMData[0x20A], 0);
    EXPECT_EQ(PPU.WRAM, 0u);
    EXPECT_EQ(PPU.LastSprite, 127);
    EXPECT_EQ(PPU.GunVLatch, kNoGunLatch);
    EXPECT_EQ(PPU.IRQHBeamPos, 0x1FF);
    EXPECT_EQ(PPU.IRQVBeamPos, 0x1FF);
    // One past the maximum, so a counter that stays within its line or frame does not meet either
    // timer position.
    EXPECT_EQ(PPU.HTimerPosition, Timings.H_Max + 1);
    EXPECT_EQ(PPU.VTimerPosition, Timings.V_Max + 1);
    // A left edge greater than the right edge describes an empty window.
    EXPECT_EQ(PPU.Window1Left, 1);
    EXPECT_EQ(PPU.Window1Right, 0);
    EXPECT_EQ(PPU.Window2Left, 1);
    EXPECT_EQ(PPU.Window2Right, 0);
    EXPECT_EQ(PPU.RecomputeClipWindows, 1);
    for (int n = 0; n < kClipLayers; n++)
    {
        EXPECT_EQ(PPU.ClipWindow1Inside[n], 1);
        EXPECT_EQ(PPU.ClipWindow2Inside[n], 1);
    }
    // ASSERT ends the test at the first stale entry rather than printing a failure for thousands
    // of them.
    for (int i = 0; i < 7; i++)
        for (uint32_t t = 0; t < kTileCacheStateBytes[i]; t++)
            ASSERT_EQ(VideoState.TileCacheState[i][t], 0) << i << " " << t;
    EXPECT_EQ(VideoState.TallPixels, 0);
    EXPECT_EQ(VideoState.WidePixels, 0);
    EXPECT_EQ(VideoState.FrameWidth, 256u);
    EXPECT_EQ(VideoState.FrameHeight, 224u);
    EXPECT_EQ(VideoState.DrawThisFrame, 1);
    EXPECT_EQ(VideoState.PaletteDirty, 1);
    EXPECT_EQ(VideoState.SpritesDirty, 1);
    EXPECT_EQ(VideoState.DirectColourStale, 1);
}

TEST_F(Ppu, WarmResetKeepsTheModeSevenLatchAndPowerOnClearsIt)
{
    // The bytes 0x34 and 0x12 make the offset 0x1234 and leave 0x12 in the mode-7 latch, which the
    // warm reset must keep.
    Write(0x210D, 0x34);
    Write(0x210D, 0x12);
    Write(0x2106, 0x30); // MosaicStart = line 230 > 224: 0
    CPU.V_Counter = 100;
    Write(0x2106, 0x31);
    // Turns address translation on. After the warm reset Mask1 still has this mode's 1023 while
    // FullGraphicCount is back at 0.
    Write(0x2115, 0x0C);
    Write(0x2133, 0x08);

    Kq7WarmResetPPUState();
    EXPECT_EQ(PPU.M7HOFS, 0x1234);
    EXPECT_EQ(PPU.M7byte, 0x12);
    EXPECT_EQ(PPU.MosaicStart, 100);
    EXPECT_EQ(PPU.Mosaic, 0);
    EXPECT_EQ(PPU.VMA.Mask1, 1023);
    EXPECT_EQ(PPU.VMA.FullGraphicCount, 0);
    EXPECT_EQ(VideoState.PseudoHiresOn, 0x08);
    // The latch still pairs with the next mode-7 byte.
    Write(0x211B, 0x56);
    // The new byte is the upper half and the latched one the lower: 0x56 and 0x12 give 0x5612.
    EXPECT_EQ(PPU.MatrixA, 0x5612);

    Kq7ResetPPUState();
    EXPECT_EQ(PPU.M7HOFS, 0);
    EXPECT_EQ(PPU.M7VOFS, 0);
    EXPECT_EQ(PPU.M7byte, 0);
}

// ---- Brightness and colours ----

TEST_F(Ppu, BrightnessTableScalesAndRounds)
{
    for (int v = 0; v < 32; v++)
    {
        EXPECT_EQ(BrightnessTable[15][v], v);
        EXPECT_EQ(BrightnessTable[0][v], 0);
    }
    struct Case
    {
        int b, v, expected;
    };
    // Each entry is v * b / 15 rounded to the nearest whole number: 7 * 1 / 15 = 0.47 gives 0, 8 *
    // 1 / 15 = 0.53 gives 1, and 31 * 14 / 15 = 28.93 gives 29.
    const Case cases[] = {{7, 31, 14}, {1, 31, 2}, {1, 7, 0}, {1, 8, 1}, {8, 1, 1}, {7, 1, 0}, {14, 31, 29}};
    for (const Case& c : cases)
        EXPECT_EQ(BrightnessTable[c.b][c.v], c.expected) << c.b << " " << c.v;
}

TEST_F(Ppu, ScreenColoursSwapRedAndBlueAtFullBrightnessAndScaleBelow)
{
    // The colours go in before the brightness is raised, so the checks also show that a $2100
    // write rebuilds palette entries stored earlier.
    WriteColour(0x10, 0x7C00); // blue 31
    WriteColour(0x11, 0x001F); // red 31
    WriteColour(0x12, 0x03E0); // green 31
    WriteColour(0x13, 0x1234);
    Write(0x2100, 0x0F);
    EXPECT_EQ(VideoState.HostPalette[0x10], 0x001F);
    EXPECT_EQ(VideoState.HostPalette[0x11], 0x7C00);
    EXPECT_EQ(VideoState.HostPalette[0x12], 0x03E0);
    // 0x1234 is red 20, green 17 and blue 4. Red moves up to bit 10, green stays and blue drops to
    // bit 0, giving 0x5224.
    EXPECT_EQ(VideoState.HostPalette[0x13], ((0x1234 & 0x1F) << 10) | (0x1234 & 0x3E0) | (0x1234 >> 10));
    EXPECT_EQ(VideoState.PaletteBlue[0x10], 31);

    Write(0x2100, 0x07);
    // 31 * 7 / 15 = 14.47, which the table rounds to 14. The same 14 then appears in each colour's
    // own position.
    EXPECT_EQ(VideoState.HostPalette[0x10], 14);
    EXPECT_EQ(VideoState.HostPalette[0x11], 14 << 10);
    EXPECT_EQ(VideoState.HostPalette[0x12], 14 << 5);
    EXPECT_EQ(VideoState.BrightnessRow, BrightnessTable[7].data());

    // A CGRAM write at this brightness goes through the current row.
    WriteColour(0x20, 0x7FFF);
    EXPECT_EQ(VideoState.HostPalette[0x20], 14 << 10 | 14 << 5 | 14);
}

TEST_F(Ppu, BrightnessWriteRendersOnlyOnChangeAndRaisesThePeak)
{
    LatchLine();
    Write(0x2100, 0x0F);
    EXPECT_TRUE(Rendered());
    EXPECT_EQ(PPU.Brightness, 15);
    EXPECT_EQ(VideoState.PeakBrightness, 15);

    // Flags are cleared by hand so that the repeated 0x0F can be seen to set neither of them.
    VideoState.PaletteDirty = VideoState.DirectColourStale = 0;
    LatchLine();
    Write(0x2100, 0x0F);
    EXPECT_FALSE(Rendered());
    EXPECT_EQ(VideoState.PaletteDirty, 0);

    Write(0x2100, 0x03);
    EXPECT_EQ(PPU.Brightness, 3);
    // The peak remembers the highest brightness so far, so falling to 3 leaves it at 15.
    EXPECT_EQ(VideoState.PeakBrightness, 15);
    EXPECT_EQ(VideoState.PaletteDirty, 1);
    EXPECT_EQ(VideoState.DirectColourStale, 1);

    // Only the blanking bit changes: no new colours, but the palette is dirty.
    VideoState.PaletteDirty = VideoState.DirectColourStale = 0;
    Write(0x2100, 0x83);
    EXPECT_EQ(PPU.ForcedBlanking, 1);
    EXPECT_EQ(VideoState.PaletteDirty, 1);
    EXPECT_EQ(VideoState.DirectColourStale, 0);
}

TEST_F(Ppu, LeavingForcedBlankOnTheFirstVBlankLineReloadsTheOAMAddress)
{
    struct Case
    {
        const char* name;
        uint8_t before;
        int32_t line;
        bool reloads;
    };
    const Case cases[] = {
        {"blanked, V-blank start", 0x80, 225, true},
        {"blanked, later line", 0x80, 226, false},
        {"display on, V-blank start", 0x0F, 225, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Write(0x2100, c.before);
        SetOAMAddress(0x0010);
        Write(0x2104, 0x11); // moves the address on
        Write(0x2104, 0x22);
        ASSERT_EQ(PPU.OAMAddr, 0x11);
        CPU.V_Counter = c.line;
        // 0x0E differs from both starting values, so even the display-on case is a real change of
        // the register and not a repeat that would be ignored.
        Write(0x2100, 0x0E);
        EXPECT_EQ(PPU.OAMAddr, c.reloads ? 0x10 : 0x11);
        CPU.V_Counter = 230;
    }
}

// ---- CGRAM ----

TEST_F(Ppu, CGRAMTakesLowThenHighByteAndReadsBack)
{
    // Full brightness maps each colour part to itself, so white must reach the host palette as
    // 0x7FFF.
    Write(0x2100, 0x0F);
    WriteColour(0x40, 0x7FFF);
    WriteColour(0x41, 0x1234);
    EXPECT_EQ(PPU.CGDATA[0x40], 0x7FFF);
    EXPECT_EQ(PPU.CGDATA[0x41], 0x1234);
    EXPECT_EQ(PPU.CGADD, 0x42);
    EXPECT_EQ(VideoState.HostPalette[0x40], 0x7FFF);

    // Bit 7 of the high byte is not kept.
    WriteColour(0x42, 0xFFFF);
    EXPECT_EQ(PPU.CGDATA[0x42], 0x7FFF);

    // Reads: low byte, then the high byte with bit 7 from the PPU2 open bus.
    Write(0x2121, 0x41);
    PPU.OpenBus2 = 0x80;
    EXPECT_EQ(Read(0x213B), 0x34);
    EXPECT_EQ(Read(0x213B), 0x12); // the low byte just read put 0 in bit 7
    EXPECT_EQ(Read(0x213B), 0xFF); // colour $42, low byte
    EXPECT_EQ(Read(0x213B), 0xFF); // high byte $7F with open-bus bit 7
    // Two colours were read from index 0x41 on, and the index steps after each high byte.
    EXPECT_EQ(PPU.CGADD, 0x43);
}

// The first byte is stored at once, so colour 5 keeps 0xAA as its low half. Without the restart,
// 0xBB would be taken as a high byte and colour 6 would not become 0x11BB.
TEST_F(Ppu, CGRAMAddressWriteRestartsAtTheLowByte)
{
    Write(0x2121, 0x05);
    Write(0x2122, 0xAA);
    Write(0x2121, 0x06);
    Write(0x2122, 0xBB);
    Write(0x2122, 0x11);
    EXPECT_EQ(PPU.CGDATA[0x05] & 0xFF, 0xAA);
    EXPECT_EQ(PPU.CGDATA[0x06], 0x11BB);
}

TEST_F(Ppu, CGRAMRendersOnlyForANewColourButAlwaysSteps)
{
    WriteColour(0x30, 0x2345);
    LatchLine();
    VideoState.PaletteDirty = 0;
    WriteColour(0x30, 0x2345);
    EXPECT_FALSE(Rendered());
    EXPECT_EQ(VideoState.PaletteDirty, 0);
    EXPECT_EQ(PPU.CGADD, 0x31);

    Write(0x2121, 0x30);
    // The low byte equals the stored 0x45, so nothing is drawn yet; the high byte then changes
    // 0x23 to 0x24 and draws the pending line before the colour changes.
    Write(0x2122, 0x45);
    EXPECT_FALSE(Rendered());
    Write(0x2122, 0x24);
    EXPECT_TRUE(Rendered());
    EXPECT_EQ(VideoState.PaletteDirty, 1);
    EXPECT_EQ(PPU.CGDATA[0x30], 0x2445);
}

// ---- Scroll and mode-7 latches ----

TEST_F(Ppu, HorizontalScrollTakesBitsFromBothWrites)
{
    // Zeros, ones and a mixed pattern as the old offset show that none of its bits survive the two
    // writes.
    for (const uint16_t before : {0x0000, 0xFFFF, 0x5A5A})
    {
        SCOPED_TRACE(before);
        PPU.BG[0].HOffset = before;
        Write(0x210D, 0x34);
        Write(0x210D, 0x12);
        EXPECT_EQ(PPU.BG[0].HOffset, 0x1234);
        EXPECT_EQ(PPU.M7HOFS, 0x1234);
    }
    Write(0x210E, 0x78);
    Write(0x210E, 0x01);
    EXPECT_EQ(PPU.BG[0].VOffset, 0x0178);
    EXPECT_EQ(PPU.M7VOFS, 0x0178);
}

// The horizontal and vertical values differ for each background, so a write that reached the wrong
// axis or the wrong layer would show up.
TEST_F(Ppu, ScrollRegistersOfEachBackground)
{
    struct Case
    {
        uint16_t h, v;
        int bg;
    };
    const Case cases[] = {{0x210D, 0x210E, 0}, {0x210F, 0x2110, 1}, {0x2111, 0x2112, 2}, {0x2113, 0x2114, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bg);
        Write(c.h, 0xFF);
        Write(c.h, 0x03);
        Write(c.v, 0x21);
        Write(c.v, 0x01);
        EXPECT_EQ(PPU.BG[c.bg].HOffset, 0x03FF);
        EXPECT_EQ(PPU.BG[c.bg].VOffset, 0x0121);
    }
    // The scroll latch is shared: a vertical byte pairs with the last byte of any scroll register.
    Write(0x210F, 0x66);
    Write(0x2112, 0x02);
    EXPECT_EQ(PPU.BG[2].VOffset, 0x0266);
}

TEST_F(Ppu, ModeSevenProductIsSignedAndLittleEndian)
{
    // The product is MatrixA times the byte last written to $211C: 0x1234 * 0x56 = 0x061D78, read
    // back as 78, 1D, 06.
    Write(0x211B, 0x34);
    Write(0x211B, 0x12);
    Write(0x211C, 0x78);
    Write(0x211C, 0x56);
    EXPECT_EQ(PPU.MatrixA, 0x1234);
    EXPECT_EQ(PPU.MatrixB, 0x5678);
    EXPECT_EQ(Read(0x2134), 0x78);
    EXPECT_EQ(Read(0x2135), 0x1D);
    EXPECT_EQ(Read(0x2136), 0x06);
    EXPECT_EQ(PPU.OpenBus1, 0x06);

    Write(0x211C, 0x00);
    // 0xFF counts as -1, so the product is -0x1234, or 0xFFEDCC in 24 bits.
    Write(0x211C, 0xFF);
    EXPECT_EQ(PPU.MatrixB, static_cast<int16_t>(0xFF00));
    EXPECT_EQ(Read(0x2134), 0xCC);
    EXPECT_EQ(Read(0x2135), 0xED);
    EXPECT_EQ(Read(0x2136), 0xFF);

    // A negative MatrixA times a negative byte is positive.
    Write(0x211B, 0x00);
    // MatrixA is now -32768 and the other factor still -1, which gives 0x008000.
    Write(0x211B, 0x80);
    EXPECT_EQ(Read(0x2134), 0x00);
    EXPECT_EQ(Read(0x2135), 0x80);
    EXPECT_EQ(Read(0x2136), 0x00);

    // Writes to the product registers are ignored, the shadow included.
    Write(0x2134, 0x99);
    EXPECT_EQ(Read(0x2134), 0x00);
}

TEST_F(Ppu, ModeSevenRegistersPairWithThePreviousByte)
{
    struct Case
    {
        uint16_t address;
        int16_t SPPU::*field;
    };
    // Pointers to members let one loop check four registers. 0xABCD has its top bit set, so it
    // must arrive as a negative 16-bit value.
    const Case cases[] = {{0x211D, &SPPU::MatrixC}, {0x211E, &SPPU::MatrixD}, {0x211F, &SPPU::CentreX},
                          {0x2120, &SPPU::CentreY}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        Write(c.address, 0xCD);
        Write(c.address, 0xAB);
        EXPECT_EQ(PPU.*c.field, static_cast<int16_t>(0xABCD));
    }
    // A scroll write feeds the mode-7 latch too.
    Write(0x210D, 0x42);
    Write(0x211D, 0x01);
    EXPECT_EQ(PPU.MatrixC, 0x0142);
}

TEST_F(Ppu, ModeSevenSettings)
{
    struct Case
    {
        uint8_t byte, repeat, vflip, hflip;
    };
    // Bits 7 and 6 choose the repeat mode, and 01 there reads as 0. Bit 1 flips vertically and bit
    // 0 horizontally, so 0xC3 gives 3 with both flips.
    const Case cases[] = {{0x00, 0, 0, 0}, {0x40, 0, 0, 0}, {0x80, 2, 0, 0}, {0xC3, 3, 1, 1}, {0x02, 0, 1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.byte);
        Write(0x211A, c.byte);
        EXPECT_EQ(PPU.Mode7Repeat, c.repeat);
        EXPECT_EQ(PPU.Mode7VFlip, c.vflip);
        EXPECT_EQ(PPU.Mode7HFlip, c.hflip);
    }
}

// ---- VRAM ----

TEST_F(Ppu, VRAMAddressStepsAfterTheByteVMAINNames)
{
    // Bit 7 set means the step follows the high byte, clear means it follows the low one.
    // Addresses count words, so word 0x0100 is bytes 0x0200 and 0x0201.
    Write(0x2115, 0x80);
    SetVRAMAddress(0x0100);
    Write(0x2118, 0x11);
    EXPECT_EQ(PPU.VMA.Address, 0x0100);
    Write(0x2119, 0x22);
    EXPECT_EQ(PPU.VMA.Address, 0x0101);
    EXPECT_EQ(Memory.VideoRAM[0x0200], 0x11);
    EXPECT_EQ(Memory.VideoRAM[0x0201], 0x22);

    Write(0x2115, 0x00);
    // Written in the opposite order on purpose: the high byte now leaves the address alone, and
    // both bytes still meet in word 0x0101.
    Write(0x2119, 0x33);
    EXPECT_EQ(PPU.VMA.Address, 0x0101);
    Write(0x2118, 0x44);
    EXPECT_EQ(PPU.VMA.Address, 0x0102);
    EXPECT_EQ(Memory.VideoRAM[0x0202], 0x44);
    EXPECT_EQ(Memory.VideoRAM[0x0203], 0x33);

    struct Case
    {
        uint8_t vmain;
        uint16_t step;
    };
    const Case cases[] = {{0x80, 1}, {0x81, 32}, {0x82, 128}, {0x83, 128}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.vmain);
        Write(0x2115, c.vmain);
        // Starting at the top shows the 16-bit wrap as well: steps of 1, 32 and 128 end at 0x0000,
        // 0x001F and 0x007F.
        SetVRAMAddress(0xFFFF);
        Write(0x2119, 0);
        EXPECT_EQ(PPU.VMA.Address, static_cast<uint16_t>(0xFFFF + c.step));
    }
}

TEST_F(Ppu, VRAMAddressTranslation)
{
    struct Case
    {
        uint8_t vmain;
        uint16_t address;
        uint16_t byteAddress;
    };
    // Translation takes the low 8, 9 or 10 address bits and moves their top three to the bottom.
    // For mode 0x04, 0x23 is 001 00011 and becomes 00011 001 = 0x19; word 0x0119 is byte 0x0232.
    // For mode 0x08, 0x041 is 001 000001 and becomes 000001 001 = 9, which is byte 0x0012.
    const Case cases[] = {
        {0x04, 0x0123, 0x0232}, // $0123 becomes $0119
        {0x00, 0x0123, 0x0246}, {0x04, 0x0020, 0x0002}, {0x04, 0x00FF, 0x01FE}, {0x08, 0x01FF, 0x03FE},
        {0x08, 0x0041, 0x0012}, {0x0C, 0x0081, 0x0012}, {0x0C, 0xFFFF, 0xFFFE},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        SCOPED_TRACE(c.vmain);
        Write(0x2115, static_cast<uint8_t>(c.vmain | 0x80));
        SetVRAMAddress(c.address);
        Memory.VideoRAM[c.byteAddress] = 0;
        Write(0x2118, 0xA5);
        EXPECT_EQ(Memory.VideoRAM[c.byteAddress], 0xA5);
        Memory.VideoRAM[c.byteAddress] = 0;
    }
}

TEST_F(Ppu, VRAMReadsComeThroughThePrefetch)
{
    // Word 0x0200 starts at byte 0x0400, and each byte has its own value, so a result tells which
    // word the prefetch was loaded from.
    for (int i = 0; i < 8; i++)
        Memory.VideoRAM[0x0400 + i] = static_cast<uint8_t>(0x10 + i);
    Write(0x2115, 0x00);
    SetVRAMAddress(0x0200);
    EXPECT_EQ(VideoState.VramPrefetch, 0x1110);
    // Low byte first: each low read reloads from the current address and then steps it.
    EXPECT_EQ(Read(0x2139), 0x10);
    EXPECT_EQ(PPU.VMA.Address, 0x0201);
    EXPECT_EQ(Read(0x213A), 0x11);
    // Still 0x10: the first low read reloaded word 0x0200 before stepping. This read reloads from
    // 0x0201, so 0x12 appears one read later.
    EXPECT_EQ(Read(0x2139), 0x10);
    EXPECT_EQ(Read(0x2139), 0x12);
    EXPECT_EQ(PPU.OpenBus1, 0x12);

    Write(0x2115, 0x80);
    SetVRAMAddress(0x0202);
    EXPECT_EQ(Read(0x2139), 0x14);
    EXPECT_EQ(PPU.VMA.Address, 0x0202);
    EXPECT_EQ(Read(0x213A), 0x15);
    EXPECT_EQ(PPU.VMA.Address, 0x0203);
    // The same delay with stepping on the high byte: the read before reloaded word 0x0202 and then
    // stepped, so 0x15 comes twice before 0x17.
    EXPECT_EQ(Read(0x213A), 0x15);
    EXPECT_EQ(Read(0x213A), 0x17);

    // Writes do not refresh the prefetch.
    SetVRAMAddress(0x0200);
    // Stepping still follows the high byte, so the address stays at this word; the read below
    // returns the old 0x10 because the prefetch was loaded before the write.
    Write(0x2118, 0xEE);
    EXPECT_EQ(Memory.VideoRAM[0x0400], 0xEE);
    EXPECT_EQ(Read(0x2139), 0x10);
}

// Marks every cache entry valid, writes one byte and then looks at each entry, so both a missed
// tile and one cleared needlessly fail the test.
TEST_F(Ppu, VRAMWriteMarksTheTilesThatHoldTheByteStale)
{
    struct Case
    {
        uint16_t word;
        bool high;
    };
    const Case cases[] = {{0x0000, false}, {0x1234, true}, {0x7FFF, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.word);
        for (int i = 0; i < 7; i++)
            std::memset(VideoState.TileCacheState[i], 1, kTileCacheStateBytes[i]);
        Write(0x2115, c.high ? 0x80 : 0x00);
        SetVRAMAddress(c.word);
        Write(c.high ? 0x2119 : 0x2118, 0x5A);
        // Byte address d lies in tile d / 16, d / 32 or d / 64. The last four caches also lose the
        // entry before it, with wrap. Word 0x1234, high byte, gives d = 0x2469: tiles 0x246, 0x123
        // and 0x91, with 0x245 or 0x122 as the earlier entry. At d = 0 the earlier entry is 0xFFF
        // or 0x7FF.
        const uint32_t d = c.word * 2u + (c.high ? 1 : 0);
        const uint32_t stale[7][2] = {
            {d >> 4, d >> 4},
            {d >> 5, d >> 5},
            {d >> 6, d >> 6},
            {d >> 4, ((d >> 4) + 0xFFF) & 0xFFF},
            {d >> 4, ((d >> 4) + 0xFFF) & 0xFFF},
            {d >> 5, ((d >> 5) + 0x7FF) & 0x7FF},
            {d >> 5, ((d >> 5) + 0x7FF) & 0x7FF},
        };
        for (int i = 0; i < 7; i++)
        {
            uint32_t cleared = 0;
            for (uint32_t t = 0; t < kTileCacheStateBytes[i]; t++)
            {
                const bool expected = t == stale[i][0] || t == stale[i][1];
                EXPECT_EQ(VideoState.TileCacheState[i][t] == 0, expected) << "cache " << i << " tile " << t;
                cleared += VideoState.TileCacheState[i][t] == 0;
            }
            EXPECT_EQ(cleared, stale[i][0] == stale[i][1] ? 1u : 2u) << "cache " << i;
        }
    }
}

TEST_F(Ppu, GuardedVRAMWritesWaitForBlanking)
{
    Settings.GuardVRAMWrites = 1;
    Write(0x2100, 0x80);
    Write(0x2100, 0x0F); // display on
    Write(0x2115, 0x00);
    struct Case
    {
        const char* name;
        int32_t line;
        uint8_t inidisp;
        bool stored;
    };
    const Case cases[] = {
        {"drawing", 100, 0x0F, false},
        {"last visible line", 224, 0x0F, false},
        {"V-blank", 225, 0x0F, true},
        {"forced blank", 100, 0x8F, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Write(0x2100, c.inidisp);
        CPU.V_Counter = c.line;
        SetVRAMAddress(0x0300);
        Memory.VideoRAM[0x0600] = 0;
        Write(0x2118, 0x77);
        EXPECT_EQ(Memory.VideoRAM[0x0600], c.stored ? 0x77 : 0x00);
        // A refused write does not step the address either, though the register shadow still takes
        // the byte.
        EXPECT_EQ(PPU.VMA.Address, c.stored ? 0x0301 : 0x0300);
        EXPECT_EQ(Shadow(0x2118), 0x77);
    }

    // With the guard off, the same kind of write in the middle of the picture is stored.
    Settings.GuardVRAMWrites = 0;
    Write(0x2100, 0x0F);
    CPU.V_Counter = 100;
    SetVRAMAddress(0x0300);
    Write(0x2118, 0x66);
    EXPECT_EQ(Memory.VideoRAM[0x0600], 0x66);
}

// ---- OAM ----

TEST_F(Ppu, OAMLowTablePairsDecodeASprite)
{
    // Four bytes per sprite and two per address: address 6 is byte 12, the start of sprite 3.
    SetOAMAddress(0x0006); // sprite 3
    Write(0x2104, 0x80);   // X low
    Write(0x2104, 0x40);   // Y
    Write(0x2104, 0x23);   // name low
    Write(0x2104, 0xFB);   // V, H flip, priority 3, palette 5, name bit 8
    const SPPUOBJ& obj = PPU.OBJ[3];
    // The low table supplies just the lower eight bits of X; the rest belongs to the high table,
    // hence the mask.
    EXPECT_EQ(obj.HPos & 0xFF, 0x80);
    EXPECT_EQ(obj.VPos, 0x40);
    EXPECT_EQ(obj.Name, 0x123);
    EXPECT_EQ(obj.Palette, 5);
    EXPECT_EQ(obj.Priority, 3);
    EXPECT_EQ(obj.HFlip, 1);
    EXPECT_EQ(obj.VFlip, 1);
    EXPECT_EQ(PPU.OAMAddr, 0x0008);
    EXPECT_EQ(PPU.OAMData[12], 0x80);
    EXPECT_EQ(PPU.OAMData[15], 0xFB);

    // A lone first byte stores nothing.
    Write(0x2104, 0x99);
    EXPECT_EQ(PPU.OAMData[16], 0x00);
    EXPECT_EQ(PPU.OAMAddr, 0x0008);
}

TEST_F(Ppu, OAMHighTableSetsXSignAndSizeOfFourSprites)
{
    // A nonzero low byte shows that a high-table write changes the sign part of X and keeps the
    // rest.
    PPU.OBJ[4].HPos = 0x0012;
    SetOAMAddress(0x0100);
    Write(0x2104, 0x00);
    // Each sprite has two bits, X high below size, with the lowest pair for the first of the four.
    // 0x6C is 01 10 11 00: sprite 4 gets neither, 5 both, 6 the size alone and 7 the X bit alone.
    Write(0x2104, 0x6C); // sprites 4-7: bits 01 10 11 00 from the top
    EXPECT_EQ(PPU.OAMAddr, 0x0101);
    EXPECT_EQ(PPU.OAMData[0x201], 0x6C);
    EXPECT_EQ(PPU.OBJ[4].HPos, 0x0012);
    EXPECT_EQ(PPU.OBJ[4].Size, 0);
    EXPECT_EQ(PPU.OBJ[5].HPos, static_cast<int16_t>(0xFF00));
    EXPECT_NE(PPU.OBJ[5].Size, 0);
    EXPECT_EQ(PPU.OBJ[6].HPos, 0);
    EXPECT_NE(PPU.OBJ[6].Size, 0);
    EXPECT_EQ(PPU.OBJ[7].HPos, static_cast<int16_t>(0xFF00));
    EXPECT_EQ(PPU.OBJ[7].Size, 0);

    // With the X high bit set, the low byte written later gives a negative position.
    SetOAMAddress(0x000A);
    Write(0x2104, 0xF0);
    Write(0x2104, 0x10);
    EXPECT_EQ(PPU.OBJ[5].HPos, -16);

    // The high table mirrors above $10F and wraps at 9 bits.
    SetOAMAddress(0x01FF);
    Write(0x2104, 0x01);
    Write(0x2104, 0x02);
    EXPECT_EQ(PPU.OAMData[0x21E], 0x01);
    EXPECT_EQ(PPU.OAMData[0x21F], 0x02);
    EXPECT_EQ(PPU.OAMAddr, 0x0000);
}

TEST_F(Ppu, OAMAddressWriteRestartsAWord)
{
    SetOAMAddress(0x0020);
    Write(0x2104, 0xAA); // first byte of a pair
    // Drops the pending 0xAA: byte 0x40 stays 0, and the next pair goes to bytes 0x60 and 0x61.
    Write(0x2102, 0x30); // new address: the next byte is a first byte again
    EXPECT_EQ(PPU.OAMFlip, 2);
    Write(0x2104, 0x11);
    Write(0x2104, 0x22);
    EXPECT_EQ(PPU.OAMData[0x60], 0x11);
    EXPECT_EQ(PPU.OAMData[0x61], 0x22);
    EXPECT_EQ(PPU.OAMData[0x40], 0x00);
    // The saved address keeps what was written, although the pair has already moved OAMAddr on.
    // This is the value a reload goes back to.
    EXPECT_EQ(PPU.SavedOAMAddr, 0x0030);

    // $2102 keeps the table bit of $2103.
    Write(0x2103, 0x01);
    Write(0x2102, 0x05);
    EXPECT_EQ(PPU.OAMAddr, 0x0105);
}

TEST_F(Ppu, OAMReadsBothTablesAndStepsTheAddress)
{
    // Multiples of 7, cut to a byte, make neighbouring bytes differ, so reading the wrong half of
    // a word is noticed.
    for (int i = 0; i < kOAMBytes; i++)
        PPU.OAMData[i] = static_cast<uint8_t>(i * 7);
    SetOAMAddress(0x0003);
    EXPECT_EQ(Read(0x2138), static_cast<uint8_t>(6 * 7));
    EXPECT_EQ(PPU.OAMAddr, 0x0003);
    EXPECT_EQ(Read(0x2138), static_cast<uint8_t>(7 * 7));
    EXPECT_EQ(PPU.OAMAddr, 0x0004);
    EXPECT_EQ(PPU.OpenBus1, static_cast<uint8_t>(7 * 7));

    // Folds onto the 32-byte high table for the data: word 1 of it, bytes 0x202 and 0x203. The
    // address itself is not folded and steps to 0x0112.
    SetOAMAddress(0x0111);
    EXPECT_EQ(Read(0x2138), static_cast<uint8_t>(0x202 * 7));
    EXPECT_EQ(Read(0x2138), static_cast<uint8_t>(0x203 * 7));
    EXPECT_EQ(PPU.OAMAddr, 0x0112);

    SetOAMAddress(0x01FF);
    Read(0x2138);
    Read(0x2138);
    EXPECT_EQ(PPU.OAMAddr, 0x0000);
}

TEST_F(Ppu, PriorityRotationFollowsTheOAMAddress)
{
    // The first sprite is the address divided by 2: 0x46 gives 0x23, and so does 0x47; 0x48 gives
    // 0x24.
    SetOAMAddress(0x8000 | 0x0046);
    EXPECT_EQ(PPU.OAMPriorityRotation, 1);
    EXPECT_EQ(PPU.FirstSprite, 0x23);
    // Pairs equal to what the OAM holds, so that only the address can make the sprites dirty.
    VideoState.SpritesDirty = 0;
    Write(0x2104, 0x00);
    Write(0x2104, 0x00);
    EXPECT_EQ(PPU.FirstSprite, 0x23); // address $47
    EXPECT_EQ(VideoState.SpritesDirty, 0);
    // At an odd address the first byte of a pair already marks the sprites dirty, before the
    // address moves. The flag is then cleared again so that the second byte can be checked on its
    // own.
    Write(0x2104, 0x00); // first byte at an odd address
    EXPECT_EQ(VideoState.SpritesDirty, 1);
    VideoState.SpritesDirty = 0;
    Write(0x2104, 0x00);
    EXPECT_EQ(PPU.FirstSprite, 0x24); // address $48
    EXPECT_EQ(VideoState.SpritesDirty, 1);

    // Off again: the first sprite is 0.
    Write(0x2103, 0x00);
    EXPECT_EQ(PPU.OAMPriorityRotation, 0);
    EXPECT_EQ(PPU.FirstSprite, 0);
}

// ---- Other PPU registers ----

TEST_F(Ppu, RegistersThatDecodeIntoTheRecord)
{
    // 0xA3 is 101 00 011: size 5, name select 0, and base 3 * 0x4000 = 0xC000. In 0x18 the select
    // field is 3, giving 3 * 0x2000 = 0x6000.
    Write(0x2101, 0xA3);
    EXPECT_EQ(PPU.OBJNameBase, 0xC000);
    EXPECT_EQ(PPU.OBJNameSelect, 0x0000);
    EXPECT_EQ(PPU.OBJSizeSelect, 5);
    Write(0x2101, 0x18);
    EXPECT_EQ(PPU.OBJNameSelect, 0x6000);

    // 0x59 has mode 1 in the low bits, the BG3 priority in bit 3 and 0101 on top, which gives
    // large tiles to indexes 0 and 2.
    Write(0x2105, 0x59);
    EXPECT_EQ(PPU.BGMode, 1);
    EXPECT_EQ(PPU.BG3Priority, 1);
    EXPECT_EQ(PPU.BG[0].BGSize, 1);
    EXPECT_EQ(PPU.BG[1].BGSize, 0);
    EXPECT_EQ(PPU.BG[2].BGSize, 1);
    EXPECT_EQ(PPU.BG[3].BGSize, 0);
    Write(0x2105, 0x01);
    EXPECT_EQ(PPU.BG3Priority, 0);

    Write(0x2109, 0x7E);
    EXPECT_EQ(PPU.BG[2].SCSize, 2);
    EXPECT_EQ(PPU.BG[2].SCBase, 0x1F << 10);
    // Each nibble supplies three bits of a base: 0xA keeps 2 and becomes 0x2000, 5 becomes 0x5000.
    Write(0x210B, 0x5A);
    EXPECT_EQ(PPU.BG[0].NameBase, 0x2000);
    EXPECT_EQ(PPU.BG[1].NameBase, 0x5000);
    Write(0x210C, 0x73);
    EXPECT_EQ(PPU.BG[2].NameBase, 0x3000);
    EXPECT_EQ(PPU.BG[3].NameBase, 0x7000);

    // Each layer has four bits, from the lowest: window 1 inverted, window 1 on, window 2
    // inverted, window 2 on. The Inside fields hold the opposite of the inverted bits.
    Write(0x2123, 0xA6); // BG1: window 1 on, window 2 off and inverted; BG2: both on
    EXPECT_EQ(PPU.ClipWindow1Enable[0], 1);
    EXPECT_EQ(PPU.ClipWindow1Inside[0], 1);
    EXPECT_EQ(PPU.ClipWindow2Enable[0], 0);
    EXPECT_EQ(PPU.ClipWindow2Inside[0], 0);
    EXPECT_EQ(PPU.ClipWindow1Enable[1], 1);
    EXPECT_EQ(PPU.ClipWindow2Enable[1], 1);
    EXPECT_EQ(PPU.ClipWindow1Inside[1], 1);
    EXPECT_EQ(PPU.ClipWindow2Inside[1], 1);
    Write(0x2125, 0x31);
    EXPECT_EQ(PPU.ClipWindow1Inside[4], 0);
    EXPECT_EQ(PPU.ClipWindow1Enable[4], 0);
    EXPECT_EQ(PPU.ClipWindow1Inside[5], 0);
    EXPECT_EQ(PPU.ClipWindow1Enable[5], 1);

    Write(0x2127, 0x40);
    Write(0x2128, 0x50);
    EXPECT_EQ(PPU.Window1Right, 0x40);
    EXPECT_EQ(PPU.Window2Left, 0x50);
    // 0xE4 is 11 10 01 00, so each of the four layers gets a different value and a swapped pair
    // would show.
    Write(0x212A, 0xE4);
    EXPECT_EQ(PPU.ClipWindowOverlapLogic[0], 0);
    EXPECT_EQ(PPU.ClipWindowOverlapLogic[1], 1);
    EXPECT_EQ(PPU.ClipWindowOverlapLogic[2], 2);
    EXPECT_EQ(PPU.ClipWindowOverlapLogic[3], 3);
    Write(0x212B, 0x09);
    EXPECT_EQ(PPU.ClipWindowOverlapLogic[4], 1);
    EXPECT_EQ(PPU.ClipWindowOverlapLogic[5], 2);

    // The top three bits choose which colours take the 5-bit value. The second write selects blue
    // and green with 5, and red keeps 0x1F from the first.
    Write(0x2132, 0x3F); // red only
    Write(0x2132, 0xC5); // blue and green
    EXPECT_EQ(PPU.FixedColourRed, 0x1F);
    EXPECT_EQ(PPU.FixedColourGreen, 0x05);
    EXPECT_EQ(PPU.FixedColourBlue, 0x05);
}

TEST_F(Ppu, MosaicStartsAtTheWrittenLine)
{
    CPU.V_Counter = 100;
    // The size is the upper nibble plus 1, so 3 gives 4. The lower nibble 0101 enables layers 0
    // and 2.
    Write(0x2106, 0x35);
    EXPECT_EQ(PPU.Mosaic, 4);
    EXPECT_EQ(PPU.MosaicStart, 100);
    EXPECT_NE(PPU.BGMosaic[0], 0);
    EXPECT_EQ(PPU.BGMosaic[1], 0);
    EXPECT_NE(PPU.BGMosaic[2], 0);
    EXPECT_EQ(PPU.BGMosaic[3], 0);
    CPU.V_Counter = 225;
    Write(0x2106, 0xF0);
    EXPECT_EQ(PPU.Mosaic, 16);
    EXPECT_EQ(PPU.MosaicStart, 0);
    CPU.V_Counter = 224;
    Write(0x2106, 0x00);
    EXPECT_EQ(PPU.MosaicStart, 224);
}

TEST_F(Ppu, ScreenSettings)
{
    Write(0x2133, 0x04);
    EXPECT_EQ(PPU.ScreenHeight, 239);
    EXPECT_EQ(VideoState.FrameHeight, 239u);
    Write(0x2133, 0x00);
    EXPECT_EQ(PPU.ScreenHeight, 224);
    // The frame height has grown to 239 and does not shrink when the register goes back to 224
    // lines. With tall pixels the next change doubles it: 2 * 239 = 478.
    EXPECT_EQ(VideoState.FrameHeight, 239u);
    VideoState.TallPixels = 1;
    Write(0x2133, 0x04);
    EXPECT_EQ(VideoState.FrameHeight, 478u);

    VideoState.SpritesDirty = 0;
    // Bit 0 alone leaves the sprites clean; bit 1, the sprite interlace, is what marks them dirty
    // below.
    Write(0x2133, 0x05);
    EXPECT_EQ(VideoState.InterlaceOn, 1);
    EXPECT_EQ(VideoState.SpritesDirty, 0);
    Write(0x2133, 0x07);
    EXPECT_EQ(VideoState.InterlaceSprites, 0x02);
    EXPECT_EQ(VideoState.SpritesDirty, 1);
    Write(0x2133, 0x0C);
    EXPECT_EQ(VideoState.PseudoHiresOn, 0x08);
    EXPECT_EQ(VideoState.InterlaceOn, 0);
    EXPECT_EQ(VideoState.InterlaceSprites, 0);
}

TEST_F(Ppu, RendersPendingLinesOnlyWhenARegisterReallyChanges)
{
    struct Case
    {
        uint16_t address;
        uint8_t byte;
    };
    const Case cases[] = {
        {0x2100, 0x0F}, {0x2101, 0x02}, {0x2105, 0x01}, {0x2106, 0x10}, {0x2107, 0x04}, {0x2108, 0x04},
        {0x2109, 0x04}, {0x210A, 0x04}, {0x210B, 0x11}, {0x210C, 0x11}, {0x211A, 0x80}, {0x2123, 0x02},
        {0x2124, 0x02}, {0x2125, 0x02}, {0x2126, 0x08}, {0x2127, 0x08}, {0x2128, 0x08}, {0x2129, 0x08},
        {0x212A, 0x01}, {0x212B, 0x01}, {0x212C, 0x01}, {0x212D, 0x01}, {0x212E, 0x01}, {0x212F, 0x01},
        {0x2130, 0x02}, {0x2131, 0x21}, {0x2132, 0xE0}, {0x2133, 0x01}, {0x2133, 0x08},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.address);
        Write(c.address, 0x00);
        // Comes after the zero write, because that write may itself have drawn the line pending
        // before.
        LatchLine();
        Write(c.address, c.byte);
        EXPECT_TRUE(Rendered());
        EXPECT_EQ(Shadow(c.address), c.byte);
        LatchLine();
        Write(c.address, c.byte);
        EXPECT_FALSE(Rendered());
    }

    // Registers that never draw the pending lines first, whatever their value.
    const Case never[] = {
        {0x2102, 0x10}, {0x2103, 0x01}, {0x210D, 0x12}, {0x210E, 0x12}, {0x210F, 0x12}, {0x2114, 0x12},
        {0x2115, 0x84}, {0x2116, 0x12}, {0x2117, 0x12}, {0x211B, 0x12}, {0x2120, 0x12}, {0x2121, 0x12},
        {0x2133, 0x04}, {0x2181, 0x12},
    };
    for (const Case& c : never)
    {
        SCOPED_TRACE(c.address);
        Write(c.address, 0x00);
        LatchLine();
        Write(c.address, c.byte);
        EXPECT_FALSE(Rendered());
    }

    // Reading the sprite flags draws first.
    LatchLine();
    Read(0x213E);
    EXPECT_TRUE(Rendered());
}

TEST_F(Ppu, OAMWritesRenderOnlyForNewData)
{
    SetOAMAddress(0x0000);
    LatchLine();
    // The first pair equals the zeros already in OAM and draws nothing. The second changes one
    // byte, and that is enough.
    Write(0x2104, 0x00);
    Write(0x2104, 0x00);
    EXPECT_FALSE(Rendered());
    Write(0x2104, 0x00);
    Write(0x2104, 0x01);
    EXPECT_TRUE(Rendered());
    SetOAMAddress(0x0100);
    LatchLine();
    Write(0x2104, 0x00);
    EXPECT_FALSE(Rendered());
    Write(0x2104, 0x40);
    EXPECT_TRUE(Rendered());
}

// ---- Counters and status ----

TEST_F(Ppu, CounterLatchNeedsTheIOLine)
{
    // Clears the line that allows latching. The read still returns the CPU's open bus, but the old
    // position 7 and the latch flag stay untouched.
    Memory.RegisterShadow[0x4213] = 0x00;
    OpenBus = 0x5C;
    PPU.HBeamPosLatched = 7;
    CPU.V_Counter = 50;
    EXPECT_EQ(Read(0x2137), 0x5C);
    EXPECT_EQ(PPU.HVBeamCounterLatched, 0);
    EXPECT_EQ(PPU.HBeamPosLatched, 7);
    EXPECT_EQ(Shadow(0x213F) & 0x40, 0);
}

TEST_F(Ppu, CounterLatchGivesTheDotAndLine)
{
    struct Case
    {
        int32_t cycles;
        bool shortLine;
        uint16_t dot;
    };
    // A dot is four cycles, but on a normal line two late dots take six. So 2 comes off from cycle
    // 1292 and 4 from 1310: 1300 gives 1298 / 4 = 324, 1310 gives 1306 / 4 = 326. A short line has
    // no long dots, so 1300 / 4 = 325.
    const Case cases[] = {
        {0, false, 0},      {403, false, 100},   {1291, false, 322}, {1292, false, 322}, {1300, false, 324},
        {1308, false, 326}, {1310, false, 326},  {1363, false, 339}, {1300, true, 325},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cycles);
        // Being 4 cycles shorter than the master length is what marks a short line.
        Timings.H_Max = c.shortLine ? Timings.H_Max_Master - 4 : Timings.H_Max_Master;
        CPU.V_Counter = 0x105;
        CPU.Cycles = c.cycles;
        OpenBus = 0x21;
        EXPECT_EQ(Read(0x2137), 0x21);
        EXPECT_EQ(PPU.HBeamPosLatched, c.dot);
        EXPECT_EQ(PPU.VBeamPosLatched, 0x105);
        EXPECT_EQ(PPU.HVBeamCounterLatched, 1);
    }
    Timings.H_Max = Timings.H_Max_Master;
    CPU.Cycles = 1308;
    Read(0x2137);

    // Low byte, then bit 8 over the PPU2 open bus; $213F starts both again at the low byte.
    PPU.OpenBus2 = 0xFF;
    // 326 is 0x146. The low read leaves 0x46 on the PPU2 open bus, and the high read replaces just
    // bit 0 of that with bit 8, giving 0x47.
    EXPECT_EQ(Read(0x213C), static_cast<uint8_t>(326 & 0xFF));
    EXPECT_EQ(Read(0x213C), 0x47); // bit 8 over the byte just read
    EXPECT_EQ(Read(0x213D), 0x05);
    Read(0x213F);
    EXPECT_EQ(Read(0x213D), 0x05);
    PPU.OpenBus2 = 0xF0;
    EXPECT_EQ(Read(0x213D), 0xF1);
}

TEST_F(Ppu, StatusReadTwiceShowsTheLatchOnce)
{
    struct Case
    {
        uint8_t isPAL;
        uint8_t first;
    };
    // 0x40 is the latch flag and 0x10 marks PAL. The first read clears the latch flag, so the
    // second differs by 0x40 alone.
    const Case cases[] = {{0, 0x43}, {1, 0x53}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.isPAL);
        Settings.IsPAL = c.isPAL;
        PPU.OpenBus2 = 0;
        Read(0x2137);
        EXPECT_EQ(Read(0x213F), c.first);
        EXPECT_EQ(Read(0x213F), c.first & ~0x40);
    }
    // The field bit comes from the shadow; bit 5 from the PPU2 open bus.
    Memory.RegisterShadow[0x213F] |= 0x80;
    PPU.OpenBus2 = 0x20;
    // 0x10 belongs here because the loop's last case left the machine set to PAL.
    EXPECT_EQ(Read(0x213F), 0x80 | 0x20 | 0x10 | 0x03);
}

TEST_F(Ppu, OpenBusOfTheTwoPPUChips)
{
    Memory.VideoRAM[0] = 0x9E;
    SetVRAMAddress(0);
    Write(0x2115, 0x80);
    EXPECT_EQ(Read(0x2139), 0x9E);
    // Write-only registers of PPU1 read back its last value.
    for (const uint16_t address : {0x2104, 0x2105, 0x2106, 0x2108, 0x210A, 0x2114, 0x2116, 0x2118, 0x211A,
                                   0x2124, 0x2126, 0x2128, 0x212A})
        EXPECT_EQ(Read(address), 0x9E) << address;
    // The sprite status keeps bit 4 of the PPU1 open bus.
    PPU.SpriteOverflowFlags = 0x80;
    // Bit 4 comes from the 0x9E read before. The result, 0x91, becomes the new PPU1 open bus, as
    // the next read shows.
    EXPECT_EQ(Read(0x213E), 0x80 | 0x10 | 0x01);
    EXPECT_EQ(Read(0x2104), 0x91);

    // Others read the CPU's open bus.
    OpenBus = 0x3C;
    for (const uint16_t address : {0x2000, 0x20FF, 0x2100, 0x2107, 0x2117, 0x2121, 0x2133, 0x2181, 0x21C2, 0x2200,
                                   0x3000, 0x3FFF})
        EXPECT_EQ(Read(address), 0x3C) << address;
}

// ---- Work-RAM port ----

TEST_F(Ppu, WorkRAMPortAddressesSeventeenBitsAndWraps)
{
    // Of the top byte one bit counts, so three 0xFF bytes give 0x1FFFF, the last byte of work RAM;
    // the next access starts again at 0.
    Write(0x2181, 0xFF);
    Write(0x2182, 0xFF);
    Write(0x2183, 0xFF);
    EXPECT_EQ(PPU.WRAM, 0x1FFFFu);
    Write(0x2180, 0xAB);
    EXPECT_EQ(Memory.WorkRAM[0x1FFFF], 0xAB);
    EXPECT_EQ(PPU.WRAM, 0u);

    Memory.WorkRAM[0x10234] = 0x42;
    Memory.WorkRAM[0x10235] = 0x43;
    Write(0x2181, 0x34);
    Write(0x2182, 0x02);
    Write(0x2183, 0x01);
    EXPECT_EQ(Read(0x2180), 0x42);
    EXPECT_EQ(Read(0x2180), 0x43);
    EXPECT_EQ(PPU.WRAM, 0x10236u);
}

// ---- Transfers ----

TEST_F(Ppu, TransferThatReadsTheBBusWritesNothing)
{
    // Set before the transfer starts, as register writes would be dropped once it runs. The check
    // that the address is still 0x0010 depends on this.
    SetVRAMAddress(0x0010);
    StartTransfer(true);
    Kq7WritePPUArea(0x55, 0x2118);
    Kq7WritePPUArea(0x0F, 0x2100);
    Kq7WritePPUArea(0x66, 0x2140);
    EXPECT_EQ(Memory.VideoRAM[0x20], 0x00);
    EXPECT_EQ(PPU.VMA.Address, 0x0010);
    EXPECT_EQ(PPU.Brightness, 0);
    EXPECT_EQ(Shadow(0x2118), 0x00);
    EXPECT_EQ(Shadow(0x2100), 0x00);
    EXPECT_EQ(Shadow(0x2140), 0x00);
    // It reads the registers, folded onto $21xx.
    Memory.WorkRAM[0] = 0x31;
    // The low byte of the address is kept, so $2280 is the work-RAM port $2180, which reads
    // address 0.
    EXPECT_EQ(Kq7ReadPPUArea(0x2280), 0x31);
    EndTransfer();
}

TEST_F(Ppu, TransferThatWritesTheBBusReadsOpenBusAndFoldsItsWrites)
{
    SetVRAMAddress(0x0040);
    StartTransfer(false);
    OpenBus = 0x77;
    // A value unlike the CPU's open bus, so that the reads below show which of the two buses
    // answers. The unchanged WRAM address shows that such a read has no side effect.
    PPU.OpenBus1 = 0x12;
    for (const uint16_t address : {0x2104, 0x2139, 0x213F, 0x2180, 0x2200, 0x3000})
        EXPECT_EQ(Kq7ReadPPUArea(address), 0x77) << address;
    EXPECT_EQ(PPU.WRAM, 0u);

    // Addresses past $21FF come back onto $2100-$21FF, through the CPU bus as well.
    Kq7WritePPUArea(0x12, 0x2218);
    // Both writes fold to $2118. The low byte steps the address here, so words 0x40 and 0x41 are
    // filled, bytes 0x80 and 0x82. The shadow of $2218 keeps its reset filler.
    Kq7BusWriteByte(0x34, 0x003F18);
    EXPECT_EQ(Memory.VideoRAM[0x80], 0x12);
    EXPECT_EQ(Memory.VideoRAM[0x82], 0x34);
    EXPECT_EQ(Shadow(0x2218), 0x22);
    EndTransfer();
}

TEST_F(Ppu, WorkRAMPortIsIdleWhileWorkRAMIsTheOtherSide)
{
    // Written before the transfer, because $2181 ignores writes as well while work RAM is the
    // other side. Address 0x20 must come through the whole test unchanged.
    Write(0x2181, 0x20);
    StartTransfer(false);
    CPU.InWRAMDMAorHDMA = 1;
    Kq7WritePPUArea(0x99, 0x2180);
    Kq7WritePPUArea(0x44, 0x2181);
    // The 0x55 is what the work RAM held beforehand; 0x99 must not replace it.
    EXPECT_EQ(Memory.WorkRAM[0x20], 0x55);
    EXPECT_EQ(PPU.WRAM, 0x20u);
    CPU.InWRAMDMAorHDMA = 0;
    EndTransfer();

    CPU.InWRAMDMAorHDMA = 1; // an HDMA line from work RAM, reading
    CPU.InDMAorHDMA = 1;
    OpenBus = 0x0D;
    EXPECT_EQ(Kq7ReadPPUArea(0x2180), 0x0D);
    EXPECT_EQ(PPU.WRAM, 0x20u);
    CPU.InWRAMDMAorHDMA = CPU.InDMAorHDMA = 0;
}

// ---- Chip windows and the rest of the area ----

TEST_F(Ppu, AreaOutsideThePPURegisters)
{
    // Without chips: shadow only.
    for (const uint16_t address : {0x2000, 0x2184, 0x2200, 0x2801, 0x3000})
    {
        Write(address, 0xC3);
        EXPECT_EQ(Shadow(address), 0xC3) << address;
    }
    // Status and product registers ignore writes altogether.
    for (uint16_t address = 0x2134; address <= 0x213F; address++)
    {
        const uint8_t before = Shadow(address);
        // The complement differs from the old value in every bit, so a store that got through
        // could not go unnoticed.
        Write(address, static_cast<uint8_t>(~before));
        EXPECT_EQ(Shadow(address), before) << address;
    }
    // The sound ports keep the shadow too.
    Write(0x2143, 0x5E);
    EXPECT_EQ(Shadow(0x2143), 0x5E);

    // The SA-1 takes $2200-$23FF; above that only the shadow.
    Settings.HasSA1 = 1;
    // With the chip present, $2201 reads back what was written, whereas without it this area
    // answers with the CPU's open bus.
    Write(0x2201, 0x81);
    EXPECT_EQ(Shadow(0x2201), 0x81);
    EXPECT_EQ(Read(0x2201), 0x81);
    Write(0x2400, 0x19);
    EXPECT_EQ(Shadow(0x2400), 0x19);
    Settings.HasSA1 = 0;
}

} // namespace
} // namespace machine_test
