// A hand-assembled SA-1 cartridge run frame by frame: the main CPU starts the SA-1, which multiplies, moves
// the product into I-RAM by DMA, counts timer interrupts and then interrupts the main CPU, whose handler
// copies the results into work RAM. A snapshot taken while it runs reloads to the same frames.
#include <zlib.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/apu/glue.h"
#include "core/apu/sound_state.h"
#include "core/chips/sa1.h"
#include "core/cart/memmap.h"
#include "core/cpu.h"
#include "core/snapshot.h"
#include "tests/core/chips/sa1_fixture.h"
#include "tests/support/capture.h"
#include "tests/support/temp_home.h"

namespace sa1_test
{
namespace
{

// Bytes at a bus address of bank $00's ROM ($8000-$FFFF).
void Assemble(uint16_t address, std::initializer_list<uint8_t> bytes)
{
    std::memcpy(Memory.ROMImage + (address - 0x8000), bytes.begin(), bytes.size());
}

class Cartridge : public SA1Machine
{
protected:
    TempHome home;

    void SetUp() override
    {
        ASSERT_EQ(Kq7CreateAPU(), 1); // the snapshot carries the sound unit's state
        Kq7OpenSoundOutput(2132, 0);
        SA1Machine::SetUp();
    }
    void TearDown() override
    {
        SA1Machine::TearDown();
        Kq7DestroyAPU();
    }

    // The program; with forever set the SA-1 never stops its timer and interrupts the main CPU at every
    // sixteenth timer interrupt.
    void Build(bool forever)
    {
        // The main CPU: start the SA-1 and wait for its interrupt.
        Assemble(0x8000, {
                             0x78,             // SEI
                             0x18,             // CLC
                             0xFB,             // XCE
                             0xE2, 0x30,       // SEP #$30
                             0x9C, 0x00, 0x42, // STZ $4200
                             0xA9, 0x00,       // LDA #$00
                             0x8D, 0x03, 0x22, // STA $2203   the SA-1's reset vector $9000
                             0xA9, 0x90,       // LDA #$90
                             0x8D, 0x04, 0x22, // STA $2204
                             0xA9, 0x00,       // LDA #$00
                             0x8D, 0x07, 0x22, // STA $2207   its IRQ vector $9100
                             0xA9, 0x91,       // LDA #$91
                             0x8D, 0x08, 0x22, // STA $2208
                             0xA9, 0x80,       // LDA #$80
                             0x8D, 0x01, 0x22, // STA $2201   accept the SA-1's IRQ request
                             0x9C, 0x00, 0x22, // STZ $2200   start it
                             0x58,             // CLI
                             0x80, 0xFE,       // BRA *
                         });
        // Its IRQ handler: acknowledge, copy the product and the count from I-RAM to work RAM.
        Assemble(0x8100, {
                             0x48,             // PHA
                             0xA9, 0x80,       // LDA #$80
                             0x8D, 0x02, 0x22, // STA $2202
                             0xAD, 0x00, 0x30, // LDA $3000
                             0x8D, 0x10, 0x00, // STA $0010
                             0xAD, 0x01, 0x30, // LDA $3001
                             0x8D, 0x11, 0x00, // STA $0011
                             0xAD, 0x02, 0x30, // LDA $3002
                             0x8D, 0x12, 0x00, // STA $0012
                             0xAD, 0x03, 0x30, // LDA $3003
                             0x8D, 0x13, 0x00, // STA $0013
                             0xAD, 0x10, 0x30, // LDA $3010
                             0x8D, 0x14, 0x00, // STA $0014
                             0xEE, 0x20, 0x00, // INC $0020
                             0x68,             // PLA
                             0x40,             // RTI
                         });
        Memory.ROMImage[0x7FEE] = 0x00; // native IRQ vector $8100
        Memory.ROMImage[0x7FEF] = 0x81;
        // The SA-1: multiply, DMA the product to I-RAM, then wait for three timer interrupts.
        Assemble(0x9000, {
                             0x18,                   // CLC
                             0xFB,                   // XCE
                             0x9C, 0x50, 0x22,       // STZ $2250     multiply
                             0xA9, 0x34,             // LDA #$34
                             0x8D, 0x51, 0x22,       // STA $2251
                             0xA9, 0x12,             // LDA #$12
                             0x8D, 0x52, 0x22,       // STA $2252
                             0x9C, 0x53, 0x22,       // STZ $2253
                             0xA9, 0x01,             // LDA #$01
                             0x8D, 0x54, 0x22,       // STA $2254     $1234 x $0100
                             0xAD, 0x06, 0x23,       // LDA $2306
                             0x8F, 0x00, 0x00, 0x40, // STA $400000
                             0xAD, 0x07, 0x23,       // LDA $2307
                             0x8F, 0x01, 0x00, 0x40, // STA $400001
                             0xAD, 0x08, 0x23,       // LDA $2308
                             0x8F, 0x02, 0x00, 0x40, // STA $400002
                             0xAD, 0x09, 0x23,       // LDA $2309
                             0x8F, 0x03, 0x00, 0x40, // STA $400003
                             0xA9, 0x81,             // LDA #$81
                             0x8D, 0x30, 0x22,       // STA $2230     BW-RAM to I-RAM
                             0x9C, 0x32, 0x22,       // STZ $2232
                             0x9C, 0x33, 0x22,       // STZ $2233
                             0xA9, 0x40,             // LDA #$40
                             0x8D, 0x34, 0x22,       // STA $2234     from $400000
                             0xA9, 0x04,             // LDA #$04
                             0x8D, 0x38, 0x22,       // STA $2238
                             0x9C, 0x39, 0x22,       // STZ $2239     4 bytes
                             0x9C, 0x35, 0x22,       // STZ $2235
                             0x9C, 0x36, 0x22,       // STZ $2236     to $0000: the DMA runs
                             0x9C, 0x10, 0x00,       // STZ $0010
                             0xA9, 0x40,             // LDA #$40
                             0x8D, 0x0B, 0x22,       // STA $220B     timer blocked until it matches
                             0x8D, 0x0A, 0x22,       // STA $220A     and enabled
                             0xA9, 0x64,             // LDA #$64
                             0x8D, 0x12, 0x22,       // STA $2212     H position 100
                             0x9C, 0x13, 0x22,       // STZ $2213
                             0xA9, 0x01,             // LDA #$01
                             0x8D, 0x10, 0x22,       // STA $2210     H match
                             0x58,                   // CLI
                             0xCB,                   // WAI
                             0x80, 0xFD,             // BRA WAI
                         });
        // The SA-1's IRQ handler: count timer interrupts; at the third, stop the timer and interrupt the
        // main CPU.
        if (!forever)
            Assemble(0x9100, {
                             0x48,             // PHA
                             0xA9, 0x40,       // LDA #$40
                             0x8D, 0x0B, 0x22, // STA $220B
                             0xEE, 0x10, 0x00, // INC $0010
                             0xAD, 0x10, 0x00, // LDA $0010
                             0xC9, 0x03,       // CMP #$03
                             0xD0, 0x08,       // BNE +8
                             0x9C, 0x0A, 0x22, // STZ $220A
                             0xA9, 0x80,       // LDA #$80
                             0x8D, 0x09, 0x22, // STA $2209
                             0x68,             // PLA
                             0x40,             // RTI
                         });
        else
            Assemble(0x9100, {
                                 0x48,             // PHA
                                 0xA9, 0x40,       // LDA #$40
                                 0x8D, 0x0B, 0x22, // STA $220B
                                 0xEE, 0x10, 0x00, // INC $0010
                                 0xAD, 0x10, 0x00, // LDA $0010
                                 0x29, 0x0F,       // AND #$0F
                                 0xD0, 0x05,       // BNE +5
                                 0xA9, 0x80,       // LDA #$80
                                 0x8D, 0x09, 0x22, // STA $2209
                                 0x68,             // PLA
                                 0x40,             // RTI
                             });
        Kq7ResetMachine();
    }

    // What a frame leaves: the memories, both processors' records and the sound unit's state.
    static std::vector<uint8_t> Fingerprint()
    {
        std::vector<uint8_t> f;
        const auto add = [&f](const void* p, size_t n) {
            const uint8_t* b = static_cast<const uint8_t*>(p);
            f.insert(f.end(), b, b + n);
        };
        add(Memory.WorkRAM, CMemory::kWorkRAMSize);
        add(Memory.RegisterShadow, CMemory::kRegisterShadowSize);
        add(Memory.BatteryRAM, CMemory::kBatteryRAMSize);
        add(&SA1Registers, sizeof SA1Registers);
        // The bitmap format 0 of a reset reads back from $223F as 4, which the views treat alike.
        const size_t sa1 = f.size();
        add(&SA1, sizeof SA1);
        uint8_t& format = f[sa1 + offsetof(SSA1, VirtualBitmapFormat)];
        if (format == 0)
            format = 4;
        add(&Registers, sizeof Registers);
        add(&CPU, sizeof CPU);
        std::vector<uint8_t> sound(kAPUStateBlockSize);
        Kq7SaveAPUState(sound.data());
        f.insert(f.end(), sound.begin(), sound.end());
        return f;
    }
};

TEST_F(Cartridge, TheSA1WorksForTheMainCPUThroughItsRegisters)
{
    Build(false);
    Kq7RunFrame();
    Kq7RunFrame();
    const uint8_t* wram = Memory.WorkRAM;
    EXPECT_EQ(wram[0x10], 0x00);
    EXPECT_EQ(wram[0x11], 0x34);
    EXPECT_EQ(wram[0x12], 0x12);
    EXPECT_EQ(wram[0x13], 0x00);
    EXPECT_EQ(wram[0x14], 3) << "three timer interrupts";
    EXPECT_EQ(wram[0x20], 0x55 + 1) << "one interrupt of the main CPU (work RAM starts at $55)";
    EXPECT_EQ(CPU.IRQExternal, 0);
    EXPECT_EQ(Reg(0x2301) & 0x20, 0x20) << "the DMA ended";
    EXPECT_EQ(SA1.WaitingForInterrupt, 1);
    EXPECT_EQ(SA1Registers.PCw, 0x906A);
}

TEST_F(Cartridge, ASnapshotTakenWhileItRunsReloadsToTheSameFrames)
{
    Build(true);
    for (int i = 0; i < 3; i++)
        Kq7RunFrame();
    ASSERT_GT(Memory.WorkRAM[0x20], 0x55) << "the main CPU has been interrupted";
    const std::string path = home.Path() + "/mid.frz";
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(Kq7WriteSnapshotStream(out));
    gzclose(out);

    std::vector<std::vector<uint8_t>> first;
    for (int i = 0; i < 60; i++)
    {
        Kq7RunFrame();
        first.push_back(Fingerprint());
    }
    ASSERT_NE(first.front(), first.back()) << "the frames differ from one another";

    gzFile in = gzopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    {
        CaptureOutput quiet;
        ASSERT_EQ(Kq7ReadSnapshotStream(in), 1);
    }
    gzclose(in);
    for (int i = 0; i < 60; i++)
    {
        Kq7RunFrame();
        ASSERT_TRUE(Fingerprint() == first[static_cast<size_t>(i)]) << "frame " << i << " after the load";
    }
}

} // namespace
} // namespace sa1_test
