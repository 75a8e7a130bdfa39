// The sound unit's glue: buffer sizes, the cycle-to-clock conversion and its carried remainder, the
// ports, the speed-up, queueing at line ends, and the audio thread's fill in every output format.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/apu/sound_fixture.h"

namespace sound_test
{
namespace
{

class SoundGlue : public Sound
{
  protected:
    // Puts stereo frames straight into the ring, as queued samples would arrive.
    static void Queue(const std::vector<int16_t>& values)
    {
        ASSERT_EQ(ring().push(values.data(), int(values.size() * 2)), 1);
    }
};

TEST_F(SoundGlue, OpeningSizesTheBuffersFromMillisecondsAndFormat)
{
    struct Case
    {
        const char* what;
        int buffer_ms, latency_ms;
        uint8_t stereo, bits16, sync;
        int want_size, want_samples, want_ring, want_latency;
    };
    const Case cases[] = {
        {"the port's figures", 2132, 0, 1, 1, 0, 272896, 68224, 272896, 0},
        {"15 ms is below the minimum", 15, 0, 1, 1, 0, 2048, 512, 2048, 0},
        {"16 ms is the minimum", 16, 0, 1, 1, 0, 2048, 512, 2048, 0},
        {"17 ms", 17, 0, 1, 1, 0, 2176, 544, 2176, 0},
        {"synchronised sound doubles the ring", 17, 0, 1, 1, 1, 2176, 544, 4352, 0},
        {"stereo latency counts both channels", 16, 8, 1, 1, 0, 2048, 512, 2048, 512},
        {"mono 16-bit", 16, 8, 0, 1, 0, 1024, 512, 1024, 256},
        {"stereo 8-bit", 16, 0, 1, 0, 0, 1024, 512, 1024, 0},
        {"mono 8-bit", 16, 0, 0, 0, 0, 512, 512, 512, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Settings.StereoOutput = c.stereo;
        Settings.Sound16Bit = c.bits16;
        Settings.SoundSynchronised = c.sync;
        int result = -1;
        const std::string printed = Open(c.buffer_ms, c.latency_ms, &result);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(printed, "Sound buffer size: " + std::to_string(c.want_size) + " (" +
                               std::to_string(c.want_samples) + " samples)\n");
        EXPECT_EQ(APUState.DSPBufferSize, c.want_size);
        EXPECT_EQ(ring().size, c.want_ring);
        EXPECT_EQ(ring().filled, 0);
        EXPECT_EQ(APUState.LatencySamples, c.want_latency);
        EXPECT_EQ(APUState.LatencyNeeded, c.want_latency);
        EXPECT_EQ(spc().m.out_limit - spc().m.out_start, c.want_size / 2) << "the generator's share";
    }
}

TEST_F(SoundGlue, OpeningAgainKeepsTheOneResampler)
{
    Open(2132, 0);
    HermiteResampler* first = APUState.OutputResampler;
    Open(17, 0);
    EXPECT_EQ(APUState.OutputResampler, first);
    EXPECT_EQ(ring().size, 2176);
}

TEST_F(SoundGlue, InputRateZeroIsTakenAs32000)
{
    Settings.InputRate = 0;
    Open();
    EXPECT_EQ(Settings.InputRate, 32000u);
    EXPECT_EQ(ring().ratio, 1.0);

    Settings.InputRate = 32000;
    Settings.OutputRate = 48000;
    Kq7UpdatePlaybackRatio();
    EXPECT_DOUBLE_EQ(ring().ratio, 32000.0 / 48000.0);
}

TEST_F(SoundGlue, SpeedUpScalesTheClockDenominatorTempoAndRatio)
{
    struct Case
    {
        uint8_t pal;
        int hack;
        int want_num, want_den, want_tempo;
        const char* want_printed;
    };
    const Case cases[] = {
        {0, 0, 15664, 328125, 256, ""},
        {0, 1, 15664, 326843, 255, "APU speedup hack: 1\n"},
        {0, 4, 15664, 322998, 252, "APU speedup hack: 4\n"},
        {1, 0, 34176, 709379, 256, ""},
        {1, 1, 34176, 706607, 255, "APU speedup hack: 1\n"},
        {1, 4, 34176, 698294, 252, "APU speedup hack: 4\n"},
    };
    Open();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.pal ? "PAL" : "NTSC") << " hack " << c.hack);
        Settings.IsPAL = c.pal;
        CaptureOutput capture;
        Kq7SetAPUSpeedup(c.hack);
        EXPECT_EQ(capture.Out(), c.want_printed);
        EXPECT_EQ(APUState.ClockNum, c.want_num);
        EXPECT_EQ(APUState.ClockDen, c.want_den);
        EXPECT_EQ(APUState.Tempo, c.want_tempo);
        EXPECT_EQ(spc().m.clock_tempo, c.want_tempo);
        EXPECT_EQ(spc().m.timers[2].tick_clocks, 16) << "the timers keep the console's rate";
        EXPECT_DOUBLE_EQ(ring().ratio, 256.0 / c.want_tempo);
    }
}

TEST_F(SoundGlue, TimeOverflowIsAnnouncedOnlyWhenAllowed)
{
    for (int flag : {0, 1, 0})
    {
        CaptureOutput capture;
        Kq7AllowAPUTimeOverflow(flag);
        EXPECT_EQ(capture.Out(), flag ? "APU time overflow allowed\n" : "");
        EXPECT_EQ(spc().m.overflow_allowed, flag);
    }
}

// With the sound CPU parked on SLEEP every run ends exactly at its end time, so a port read shows the
// sound time of the main CPU's instant in spc_time.
TEST_F(SoundGlue, LineEndsCarryTheRemainderWithoutDrift)
{
    struct Case
    {
        uint8_t pal;
        int hack;
    };
    for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{0, 4}, Case{1, 1}})
    {
        SCOPED_TRACE(testing::Message() << (c.pal ? "PAL" : "NTSC") << " hack " << c.hack);
        Settings.IsPAL = c.pal;
        {
            CaptureOutput quiet;
            Kq7SetAPUSpeedup(c.hack);
        }
        Start();
        Sleep();
        const uint64_t num = uint64_t(APUState.ClockNum), den = uint64_t(APUState.ClockDen);

        uint64_t clocks = 0;
        const int lines = 20000;
        for (int i = 0; i < lines; i++)
        {
            const int32_t overshoot = i % 7; // the line end comes a few cycles late
            CPU.Cycles += kLine + overshoot - (i ? (i - 1) % 7 : 0);
            Kq7APUReadPort(0);
            clocks += uint64_t(spc().m.spc_time);
            Kq7APUEndOfLine();
            CPU.Cycles -= kLine;
            Kq7SetAPUReferenceCycles(CPU.Cycles);
            ASSERT_EQ(CPU.Cycles, overshoot);

            // Right after the line end the same instant is sound time 0.
            Kq7APUReadPort(1);
            ASSERT_EQ(spc().m.spc_time, 0);
        }
        const uint64_t cycles = uint64_t(lines) * kLine + (lines - 1) % 7;
        EXPECT_EQ(clocks, cycles * num / den);
        EXPECT_EQ(APUState.ClockRemainder, cycles * num % den);
        Kq7DestroyAPU();
        ASSERT_EQ(Kq7CreateAPU(), 1);
        CPU.Cycles = 0;
    }
}

TEST_F(SoundGlue, PortReadsAtOneInstantAgreeAndRunNoFurther)
{
    Start();
    CountTimer();
    CPU.Cycles = 900;
    const uint8_t first = Kq7APUReadPort(0);
    const int32_t time = spc().m.spc_time;
    EXPECT_EQ(Kq7APUReadPort(0), first);
    EXPECT_EQ(spc().m.spc_time, time);

    // Later, the timer has counted on and the sound CPU has shown it.
    RunLines(60);
    CPU.Cycles += 900;
    EXPECT_NE(Kq7APUReadPort(0), first);
}

TEST_F(SoundGlue, PortWritesReachTheSoundCpusSideOfTheirPort)
{
    Start();
    Sleep();
    for (int port = 0; port < 4; port++)
    {
        SCOPED_TRACE(port);
        Kq7APUWritePort(port, uint8_t(0x50 + port));
        EXPECT_EQ(spc().m.reg_read[4 + port], 0x50 + port);
        EXPECT_EQ(ram()[0xF4 + port], 0x50 + port);
        EXPECT_EQ(Kq7APUReadPort(port), 0) << "the main CPU reads what the sound CPU wrote";
    }
}

// Master cycles from the last line end to the first main-CPU instant whose sound time is t (NTSC, no
// carried remainder).
int32_t CyclesForSoundTime(int t)
{
    return int32_t((int64_t(t) * 328125 + 15663) / 15664);
}

// A byte the main CPU writes at sound time t lands after the sound CPU has run up to t: the sound CPU's
// reads of that port timed at t or before see the old byte, the ones after it the new.
TEST_F(SoundGlue, APortWriteLandsOnceTheSoundCpuHasReachedItsTime)
{
    struct Case
    {
        int t;
        uint8_t want[3]; // what the reads at clocks 3, 10 and 17 saw
    };
    const Case cases[] = {
        {2, {0x77, 0x77, 0x77}},  {3, {0x00, 0x77, 0x77}},  {9, {0x00, 0x77, 0x77}},
        {10, {0x00, 0x00, 0x77}}, {17, {0x00, 0x00, 0x00}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "written at sound time " << c.t);
        Start();
        RunProgram(0x0200, {0xE4, 0xF4, // MOV A,$F4: read at clock 3
                            0xC4, 0x10, // MOV $10,A (clocks 3-7)
                            0xE4, 0xF4, // read at clock 10
                            0xC4, 0x11, // MOV $11,A
                            0xE4, 0xF4, // read at clock 17
                            0xC4, 0x12, // MOV $12,A
                            0xEF});     // SLEEP
        CPU.Cycles = CyclesForSoundTime(c.t);
        ASSERT_EQ((uint32_t(CPU.Cycles) * 15664) / 328125, uint32_t(c.t));
        Kq7APUWritePort(0, 0x77);
        RunLines(1);
        EXPECT_EQ(ram()[0x10], c.want[0]);
        EXPECT_EQ(ram()[0x11], c.want[1]);
        EXPECT_EQ(ram()[0x12], c.want[2]);
    }
}

// The other way: a main-CPU read at sound time t sees what the sound CPU wrote up to t, no later write.
TEST_F(SoundGlue, APortReadSeesTheSoundCpuRunUpToItsTime)
{
    // NOP x 3 (clocks 0-6), MOV $F4,#$5A written at clock 11, MOV $F4,#$A5 written at clock 16, SLEEP.
    const std::initializer_list<int> program = {0x00, 0x00, 0x00, 0x8F, 0x5A, 0xF4, 0x8F, 0xA5, 0xF4, 0xEF};
    struct Case
    {
        int t;
        uint8_t want;
    };
    for (const Case& c : {Case{10, 0x00}, Case{11, 0x5A}, Case{15, 0x5A}, Case{16, 0xA5}})
    {
        SCOPED_TRACE(testing::Message() << "read at sound time " << c.t);
        Start();
        RunProgram(0x0200, program);
        CPU.Cycles = CyclesForSoundTime(c.t);
        EXPECT_EQ(Kq7APUReadPort(0), c.want);
    }
}

TEST_F(SoundGlue, FillConvertsToEveryOutputFormat)
{
    // Three frames are served; a fourth stays behind as the resampler's position.
    const std::vector<int16_t> frames = {1000, -1001, -1, -256, 32767, -32768, 7, 7};
    struct Case
    {
        const char* what;
        uint8_t stereo, bits16, swap;
        std::vector<int> want; // output values: int16 for 16-bit, bytes for 8-bit
    };
    const Case cases[] = {
        {"16-bit stereo", 1, 1, 0, {1000, -1001, -1, -256, 32767, -32768}},
        {"16-bit stereo swapped", 1, 1, 1, {-1001, 1000, -256, -1, -32768, 32767}},
        {"16-bit mono", 0, 1, 0, {-1, -129, -1}},
        {"16-bit mono, swap has no effect", 0, 1, 1, {-1, -129, -1}},
        {"8-bit stereo", 1, 0, 0, {131, 125, 128, 127, 255, 0}},
        {"8-bit stereo swapped", 1, 0, 1, {125, 131, 127, 128, 0, 255}},
        {"8-bit mono", 0, 0, 0, {128, 128, 128}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Settings.StereoOutput = c.stereo;
        Settings.Sound16Bit = c.bits16;
        Settings.SwapStereo = c.swap;
        Start();
        Queue(frames);
        const int count = int(c.want.size());
        EXPECT_EQ(Kq7ReadySampleCount(), count);

        std::vector<uint8_t> out(size_t(2 * count + 2), 0xEE);
        EXPECT_EQ(Kq7FillSoundBuffer(out.data(), count), 1);
        const int bytes = c.bits16 ? 2 * count : count;
        for (int i = 0; i < count; i++)
        {
            int16_t v16;
            std::memcpy(&v16, &out[2 * size_t(i)], 2);
            EXPECT_EQ(c.bits16 ? int(v16) : int(out[size_t(i)]), c.want[size_t(i)]) << "value " << i;
        }
        EXPECT_EQ(out[size_t(bytes)], 0xEE) << "nothing written past the request";
    }
}

TEST_F(SoundGlue, UnderrunWritesSilenceOfTheFormat)
{
    for (uint8_t bits16 : {1, 0})
    {
        SCOPED_TRACE(bits16 ? "16-bit" : "8-bit");
        Settings.Sound16Bit = bits16;
        Start();
        Queue({5, 5, 6, 6, 7, 7});
        std::vector<uint8_t> out(16, 0x33);
        EXPECT_EQ(Kq7FillSoundBuffer(out.data(), 6), 0) << "two frames ready, three asked";
        const int bytes = bits16 ? 12 : 6;
        for (int i = 0; i < bytes; i++)
            EXPECT_EQ(out[size_t(i)], bits16 ? 0x00 : 0x80);
        EXPECT_EQ(ring().filled, 12) << "nothing taken";
    }
}

TEST_F(SoundGlue, LatencyHoldsTheFirstRequestUntilAnUnderrunRearmsIt)
{
    Start(16, 8); // stereo: 512 values of latency
    ASSERT_EQ(APUState.LatencyNeeded, 512);
    std::vector<int16_t> out(100);
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
    auto queueFrames = [&](int n) { Queue(std::vector<int16_t>(2 * size_t(n), 9)); };

    queueFrames(306); // 610 values available: 100 + 512 needed
    EXPECT_EQ(Kq7FillSoundBuffer(dst, 100), 0);
    EXPECT_EQ(APUState.LatencyNeeded, 512);

    queueFrames(1); // 612
    EXPECT_EQ(Kq7FillSoundBuffer(dst, 100), 1);
    EXPECT_EQ(APUState.LatencyNeeded, 0);

    // Later requests need nothing beyond themselves, down to the last value.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(Kq7FillSoundBuffer(dst, 100), 1);
    EXPECT_EQ(Kq7ReadySampleCount(), 12);
    EXPECT_EQ(Kq7FillSoundBuffer(dst, 12), 1);

    EXPECT_EQ(Kq7FillSoundBuffer(dst, 2), 0) << "underrun";
    EXPECT_EQ(APUState.LatencyNeeded, 512) << "re-armed";
}

TEST_F(SoundGlue, WithoutLatencyARequestForAllThatIsReadyIsServed)
{
    Start(16, 0);
    Queue({1, 1, 2, 2, 3, 3});
    std::vector<uint8_t> out(16);
    EXPECT_EQ(Kq7ReadySampleCount(), 4);
    EXPECT_EQ(Kq7FillSoundBuffer(out.data(), 4), 1);
    EXPECT_EQ(Kq7FillSoundBuffer(out.data(), 2), 0);
    EXPECT_EQ(APUState.LatencyNeeded, 0) << "an underrun re-arms nothing";
}

TEST_F(SoundGlue, MuteEmptiesTheRingAndPlaysSilence)
{
    Start();
    Queue({1, 1, 2, 2, 3, 3});
    Kq7SetSoundMute(1);
    std::vector<int16_t> out(4, 0x1111);
    EXPECT_EQ(Kq7FillSoundBuffer(reinterpret_cast<uint8_t*>(out.data()), 4), 0);
    EXPECT_EQ(out, std::vector<int16_t>(4, 0));
    EXPECT_EQ(ring().filled, 0);

    Kq7SetSoundMute(0);
    EXPECT_EQ(Settings.SoundMuted, 0);
}

// While muted the line ends take the generator's samples and drop them: nothing reaches the ring, even
// with synchronised sound, and once unmuted the ring receives the same samples, from the same line on, as
// a unit that was never muted and whose ring was emptied there.
TEST_F(SoundGlue, MutedLineEndsPushNothingAndUnmutingPicksUpTheStream)
{
    for (uint8_t sync : {0, 1})
    {
        SCOPED_TRACE(sync ? "synchronised" : "unsynchronised");
        Settings.SoundSynchronised = sync;
        std::vector<int16_t> reference;
        {
            Start();
            StartTone();
            RunLines(150);
            ring().clear();
            RunLines(150);
            reference = Drain();
        }
        ASSERT_TRUE(Loud(reference));
        Kq7DestroyAPU();
        ASSERT_EQ(Kq7CreateAPU(), 1);

        Start();
        StartTone();
        Kq7SetSoundMute(1);
        for (int i = 0; i < 150; i++)
        {
            RunLines(1);
            ASSERT_EQ(ring().filled, 0) << "line " << i;
            ASSERT_EQ(APUState.OutOfSync, 0);
            ASSERT_LT(spc().sample_count(), 128) << "the generator's buffer is taken at every block";
        }
        Kq7SetSoundMute(0);
        RunLines(150);
        EXPECT_EQ(Drain(), reference);
        Kq7DestroyAPU();
        ASSERT_EQ(Kq7CreateAPU(), 1);
    }
}

TEST_F(SoundGlue, WithSoundSwitchedOffTheUnitStaysMuted)
{
    HJSetSoundEnabled(0);
    int result = -1;
    Open(2132, 0, &result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(APUState.SoundReady, 0);
    Kq7SetSoundMute(0);
    EXPECT_EQ(Settings.SoundMuted, 1);
}

TEST_F(SoundGlue, SamplesMoveToTheRingInBlocksAtLineEnds)
{
    Start();
    StartTone();
    RunLines(20); // about 40 stereo samples: below a block
    EXPECT_EQ(ring().filled, 0);
    const int made = spc().sample_count();
    EXPECT_GT(made, 0);

    RunLines(20);
    EXPECT_GE(ring().filled, 2 * 128) << "a block of at least 64 stereo samples";
    EXPECT_LT(spc().sample_count(), 128) << "the generator starts its buffer again";
}

TEST_F(SoundGlue, AFullRingDropsUnsynchronisedSamples)
{
    Start(16, 0); // a ring of 2,048 bytes: 512 frames
    StartTone();
    RunLines(400); // about 800 frames made
    EXPECT_LE(ring().filled, ring().size);
    EXPECT_GT(ring().filled, ring().size - 2 * 2 * 128);
    EXPECT_EQ(APUState.OutOfSync, 0) << "raised while dropping, lowered by the next queueing";
    EXPECT_LT(spc().sample_count(), 128) << "dropped, not held";
}

// Synchronised sound holds the generator's samples back while the ring cannot take them, and hands
// them over once it can: nothing is lost.
TEST_F(SoundGlue, AFullRingHoldsSynchronisedSamplesBack)
{
    std::vector<int16_t> reference;
    {
        // The same tone with a ring that never fills.
        Start();
        StartTone();
        for (int i = 0; i < 35; i++)
        {
            RunLines(20);
            const std::vector<int16_t> got = Drain();
            reference.insert(reference.end(), got.begin(), got.end());
        }
    }
    ASSERT_TRUE(Loud(reference));
    Kq7DestroyAPU();
    ASSERT_EQ(Kq7CreateAPU(), 1);

    Settings.SoundSynchronised = 1;
    Start(16, 0); // a ring of 4,096 bytes: 1,024 frames
    StartTone();
    RunLines(300); // about 600 frames: more than half the ring
    EXPECT_EQ(APUState.OutOfSync, 1) << "over half full";
    RunLines(300);
    EXPECT_EQ(APUState.OutOfSync, 1);
    EXPECT_GT(spc().sample_count(), 2 * 100) << "held in the generator's buffer";

    std::vector<int16_t> got = Drain();
    RunLines(1);
    const std::vector<int16_t> more = Drain();
    got.insert(got.end(), more.begin(), more.end());
    ASSERT_GE(reference.size(), got.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin())) << "the same samples, in order";
    EXPECT_GT(got.size(), 2 * 1000u);
}

TEST_F(SoundGlue, ResetsEmptyTheRingAndRealignTime)
{
    for (bool soft : {false, true})
    {
        SCOPED_TRACE(soft ? "soft" : "power-on");
        Start();
        StartTone();
        RunLines(100, 3);
        ASSERT_GT(ring().filled, 0);
        ram()[0x1234] = 0x99;
        if (soft)
            Kq7SoftResetAPU();
        else
            Kq7ResetAPU();
        EXPECT_EQ(ring().filled, 0);
        EXPECT_EQ(APUState.ReferenceCycles, 0);
        EXPECT_EQ(APUState.ClockRemainder, 0u);
        EXPECT_EQ(spc().m.cpu_state.pc, 0xFFC0);
        EXPECT_EQ(ram()[0x1234], soft ? 0x99 : 0x00);
        EXPECT_EQ(spc().m.out_start, APUState.DSPBuffer) << "the generator writes into the glue's buffer";
    }
}

TEST_F(SoundGlue, ChannelMaskReachesBothSidesOfEachVoice)
{
    Kq7SetSoundChannelMask(0x05);
    EXPECT_EQ(spc().dsp.m.channel_mask, 0x0505);
    Kq7SetSoundChannelMask(0xFF);
    EXPECT_EQ(spc().dsp.m.channel_mask, 0xFFFF);
}

// The audio thread drains while the emulation thread queues: every sample arrives once, in order.
TEST_F(SoundGlue, AnAudioThreadReceivesEverySampleOnce)
{
    std::vector<int16_t> reference;
    Start();
    StartTone();
    for (int i = 0; i < 200; i++)
    {
        RunLines(100);
        const std::vector<int16_t> got = Drain();
        reference.insert(reference.end(), got.begin(), got.end());
    }
    ASSERT_TRUE(Loud(reference));
    Kq7DestroyAPU();
    ASSERT_EQ(Kq7CreateAPU(), 1);
    Start();
    StartTone();

    std::atomic<bool> done{false};
    std::vector<int16_t> heard;
    std::thread audio([&] {
        std::vector<int16_t> buffer(1066);
        while (!done.load())
        {
            int ready = Kq7ReadySampleCount();
            if (ready > 1066)
                ready = 1066;
            ready &= ~1;
            if (ready > 0 && Kq7FillSoundBuffer(reinterpret_cast<uint8_t*>(buffer.data()), ready))
                heard.insert(heard.end(), buffer.begin(), buffer.begin() + ready);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    });
    for (int i = 0; i < 200; i++)
        RunLines(100);
    done.store(true);
    audio.join();
    const std::vector<int16_t> rest = Drain();
    heard.insert(heard.end(), rest.begin(), rest.end());
    EXPECT_EQ(heard, reference);
}

} // namespace
} // namespace sound_test
