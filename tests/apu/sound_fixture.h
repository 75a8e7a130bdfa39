// The sound unit as the port sets it up (16-bit stereo at 32 kHz), driven line by line as the machine's
// line end drives it, with helpers to put small sound programs and a tone into it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/apu/SNES_SPC.h"
#include "core/apu/glue.h"
#include "core/apu/resampler.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "port/port.h"
#include "tests/support/capture.h"

namespace sound_test
{

constexpr int32_t kLine = 1364; // master cycles of a line

class Sound : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        HJPrepareSettings(kAutomaticFrameSkip);
        HJSetSoundEnabled(1);
        APUState.OutOfSync = 0;
        CPU.Cycles = 0;
        ASSERT_EQ(Kq7CreateAPU(), 1);
    }

    void TearDown() override
    {
        Kq7DestroyAPU();
        Settings.IsPAL = 0;
        {
            CaptureOutput quiet;
            Kq7SetAPUSpeedup(0);
        }
        APUState.OutOfSync = 0;
        HJSetSoundEnabled(1);
    }

    // Opens the output with the printed size line kept off the test's output; returns what was printed.
    std::string Open(int buffer_ms = 2132, int latency_ms = 0, int* result = nullptr)
    {
        CaptureOutput capture;
        const int r = Kq7OpenSoundOutput(buffer_ms, latency_ms);
        if (result)
            *result = r;
        return capture.Out();
    }

    // Open, power-on reset, unmuted: the state the port runs a game in.
    void Start(int buffer_ms = 2132, int latency_ms = 0)
    {
        Open(buffer_ms, latency_ms);
        Kq7ResetAPU();
        CPU.Cycles = 0;
        Kq7SetSoundMute(0);
    }

    static SNES_SPC& spc() { return *SPCObject; }
    static uint8_t* ram() { return SPCObject->m.ram.ram; }
    static HermiteResampler& ring() { return *APUState.OutputResampler; }

    // Runs lines as the machine's line end does: the line end at `extra` cycles past the line's length
    // (or later, when the CPU is already past it), then the rebase.
    static void RunLines(int n, int32_t extra = 0)
    {
        for (int i = 0; i < n; i++)
        {
            if (CPU.Cycles < kLine + extra)
                CPU.Cycles = kLine + extra;
            Kq7APUEndOfLine();
            CPU.Cycles -= kLine;
            Kq7SetAPUReferenceCycles(CPU.Cycles);
        }
    }

    // Puts code at addr and starts the sound CPU there.
    static void RunProgram(int addr, std::initializer_list<int> code)
    {
        int a = addr;
        for (int b : code)
            ram()[a++] = uint8_t(b);
        spc().m.cpu_state.pc = addr;
    }

    // Parks the sound CPU on SLEEP, so that every run ends exactly at its end time.
    static void Sleep() { RunProgram(0x0200, {0xEF}); }

    // A sound program that keeps timer 0 busy and adds its counts into $10, shown on port 0.
    static void CountTimer()
    {
        RunProgram(0x0200, {0x8F, 0x0A, 0xFA, // MOV $FA,#10: timer 0 target
                            0x8F, 0x81, 0xF1, // MOV $F1,#$81: timer 0 on, boot ROM kept
                            0xE4, 0xFD,       // loop: MOV A,$FD
                            0x60,             // CLRC
                            0x84, 0x10,       // ADC A,$10
                            0xC4, 0x10,       // MOV $10,A
                            0xC4, 0xF4,       // MOV $F4,A
                            0x2F, 0xF5});     // BRA loop
    }

    // Voice 0 plays a looping square wave at full volume through the echo, written straight into the
    // generator's registers and RAM.
    static void StartTone()
    {
        SPC_DSP& dsp = spc().dsp;
        // Directory at $2000: sample 0 starts and loops at $3000.
        const uint8_t dir[4] = {0x00, 0x30, 0x00, 0x30};
        for (int i = 0; i < 4; i++)
            ram()[0x2000 + i] = dir[i];
        ram()[0x3000] = 0xB3; // shift 11, filter 0, loop, end
        for (int i = 1; i < 9; i++)
            ram()[0x3000 + i] = 0x7A; // nibbles 7 and -6
        const std::pair<int, int> regs[] = {
            {0x00, 0x50}, {0x01, 0x30}, {0x02, 0x00}, {0x03, 0x08}, {0x04, 0x00}, {0x05, 0x00},
            {0x07, 0x7F}, // GAIN direct $7F
            {0x0C, 0x60}, {0x1C, 0x60}, {0x2C, 0x30}, {0x3C, 0x30}, {0x0D, 0x40}, {0x2D, 0x00},
            {0x3D, 0x00}, {0x4D, 0x01}, {0x5D, 0x20}, {0x6D, 0x40}, {0x7D, 0x02}, {0x0F, 0x40},
            {0x1F, 0x10}, {0x2F, 0x08}, {0x3F, 0x00}, {0x4F, 0x00}, {0x5F, 0x00}, {0x6F, 0x00},
            {0x7F, 0x00}, {0x6C, 0x00}, // FLG: not muted, echo writes on
            {0x5C, 0x00}, {0x4C, 0x01}, // KOFF none, KON voice 0
        };
        for (auto [addr, value] : regs)
            dsp.write(addr, value);
    }

    // Takes everything the sound unit has ready, as the audio output would.
    static std::vector<int16_t> Drain()
    {
        const int ready = Kq7ReadySampleCount();
        std::vector<int16_t> out(size_t(ready > 0 ? ready : 0));
        if (!out.empty())
        {
            EXPECT_EQ(Kq7FillSoundBuffer(reinterpret_cast<uint8_t*>(out.data()), ready), 1);
        }
        return out;
    }

    // Whether the samples hold sound well above the noise floor.
    static bool Loud(const std::vector<int16_t>& values)
    {
        for (int16_t v : values)
            if (v > 2000 || v < -2000)
                return true;
        return false;
    }
};

} // namespace sound_test
