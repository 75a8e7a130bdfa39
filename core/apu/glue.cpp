/*
 * Sound takes two paths through this code. On the emulation thread, CPU.Cycles becomes a time in
 * sound clocks, the sound CPU runs to it, and its samples collect in DSPBuffer until
 * Kq7QueueDSPSamples pushes them into the ring. On the audio thread, Kq7FillSoundBuffer pulls
 * rate-converted values from that ring and shapes them to the output format. Each alignment of the
 * two clocks carries its remainder forward, so rounding does not accumulate. Kq7CreateAPU must
 * come before Kq7OpenSoundOutput, which fails without a sound CPU.
 */
#include "core/apu/glue.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include "core/apu/SNES_SPC.h"
#include "core/apu/SPC_boot_rom.h"
#include "core/apu/resampler.h"
#include "core/apu/sound_state.h"
#include "core/cpu.h"
#include "core/settings.h"
#include "port/port.h"

namespace
{

// The clock ratio equals what Kq7SetAPUSpeedup(0) sets for non-PAL, so times convert before that
// call. ClockDenInverse must change whenever ClockDen does.
SAPUState InitialState()
{
    SAPUState s{};
    s.MixBufferSize = -1;
    s.Tempo = 256;
    s.ClockNum = 15664;
    s.ClockDen = 328125;
    s.ClockDenInverse = reciprocal_of(328125);
    std::memcpy(s.IPLROM, spc_boot_rom, sizeof s.IPLROM);
    return s;
}

// Guards the resampler and its ring: every push, read, available count, clear and resize.
std::mutex ResamplerLock;

constexpr int kQueueThreshold = 128; // int16 values: 64 stereo samples
constexpr int kGeneratorRate = 32000;

// Atomic because the audio thread reads the flag while the emulation thread may write it; relaxed
// because no other data is published through it.
uint8_t SoundMuted() { return std::atomic_ref<uint8_t>(Settings.SoundMuted).load(std::memory_order_relaxed); }

bool HoldsSamplesBack()
{
    return Settings.SoundSynchronised &&
           !std::atomic_ref<uint8_t>(Settings.TurboActive).load(std::memory_order_relaxed);
}

// The numerator of the sound time of the current main-CPU instant, in 1/ClockDen sound clocks. A CPU time
// before the reference (only a restored state can hold one) counts as the reference.
inline uint32_t SoundTimeNumerator()
{
    int32_t elapsed = CPU.Cycles - APUState.ReferenceCycles;
    if (elapsed < 0)
        elapsed = 0;
    // The unsigned product wraps once elapsed passes about 125,000 cycles at ClockNum 34176;
    // realigning at each line end keeps it far smaller.
    return APUState.ClockRemainder + uint32_t(elapsed) * uint32_t(APUState.ClockNum);
}

inline int32_t SoundTime() { return int32_t(SoundTimeNumerator() / uint32_t(APUState.ClockDen)); }

void FreeBuffers()
{
    delete[] APUState.DSPBuffer;
    APUState.DSPBuffer = nullptr;
    delete[] APUState.MixBuffer;
    APUState.MixBuffer = nullptr;
    APUState.MixBufferSize = -1;
}

// count output values of silence.
void WriteSilence(uint8_t* destination, int count)
{
    if (Settings.Sound16Bit)
        std::memset(destination, 0, 2 * size_t(count));
    else
        std::memset(destination, 0x80, size_t(count));
}

void ResetCommon(bool soft)
{
    APUState.ReferenceCycles = 0;
    APUState.ClockRemainder = 0;
    if (!SPCObject)
        return;
    if (soft)
        SPCObject->soft_reset_state();
    else
        SPCObject->reset_state();
    SPCObject->set_output(APUState.DSPBuffer, APUState.DSPBufferSize / 2);
    std::lock_guard lock(ResamplerLock);
    if (APUState.OutputResampler)
        APUState.OutputResampler->clear();
}

} // namespace

SAPUState APUState = InitialState();
SNES_SPC* SPCObject = nullptr;

// ---------------------------------------------------------------------------------------------------
// Life cycle

int Kq7CreateAPU()
{
    if (SPCObject)
        Kq7DestroyAPU();
    SPCObject = new (std::nothrow) SNES_SPC;
    if (!SPCObject)
        return 0;
    SPCObject->init_state();
    SPCObject->load_ipl_rom(APUState.IPLROM);
    SPCObject->set_key_on_callback(Kq7DumpKeyOnSPC);
    APUState.DSPBuffer = nullptr;
    APUState.MixBuffer = nullptr;
    APUState.MixBufferSize = -1;
    APUState.OutputResampler = nullptr;
    return 1;
}

void Kq7DestroyAPU()
{
    delete SPCObject;
    SPCObject = nullptr;
    {
        // Deleted and nulled under the lock, so the audio thread finds either a whole resampler or
        // null, for which it writes silence.
        std::lock_guard lock(ResamplerLock);
        delete APUState.OutputResampler;
        APUState.OutputResampler = nullptr;
    }
    FreeBuffers();
}

int Kq7OpenSoundOutput(int buffer_ms, int latency_ms)
{
    if (!SPCObject)
        return 0;
    if (buffer_ms < 0)
        buffer_ms = 0;
    if (latency_ms < 0)
        latency_ms = 0;

    const int64_t latency = int64_t(latency_ms) * kGeneratorRate / 1000;
    int64_t samples = int64_t(buffer_ms) * kGeneratorRate / 1000;
    // Below 16 ms the size is fixed at 512 frames, which is what 16 ms gives: 16 * 32000 / 1000.
    if (int64_t(buffer_ms) * kGeneratorRate < 512000)
        samples = 512;

    // For 2132 ms in 16-bit stereo, samples is 68224 and size ends as 272896. The generator is
    // offered size / 2 = 136448 int16 values, again 68224 frames.
    int64_t size = samples;
    int64_t latencyValues = latency;
    if (Settings.StereoOutput)
    {
        latencyValues = 2 * latency;
        size = 2 * samples;
    }
    if (Settings.Sound16Bit)
        size *= 2;
    // The ring holds twice the figure in bytes: keep every size within 32 bits.
    if (size > (int64_t(1) << 28) || latencyValues > (int64_t(1) << 28))
        return 0;

    APUState.LatencySamples = int32_t(latencyValues);
    APUState.LatencyNeeded = int32_t(latencyValues);
    APUState.DSPBufferSize = int32_t(size);
    std::printf("Sound buffer size: %d (%d samples)\n", int(size), int(samples));

    delete[] APUState.DSPBuffer;
    APUState.DSPBuffer = new (std::nothrow) int16_t[size_t(size)]();
    if (!APUState.DSPBuffer)
    {
        // The generator was still set to the buffer freed above, so it is detached before
        // returning.
        SPCObject->set_output(nullptr, 0);
        return 0;
    }

    // In bytes: synchronised sound gets room for two full generator buffers of size / 2 values,
    // otherwise for one.
    const int capacity = Settings.SoundSynchronised ? 2 * int(size) : 2 * (int(size) / 2);
    bool ringMade;
    {
        std::lock_guard lock(ResamplerLock);
        if (!APUState.OutputResampler)
            APUState.OutputResampler = new (std::nothrow) HermiteResampler;
        ringMade = APUState.OutputResampler && APUState.OutputResampler->resize(capacity);
        if (ringMade)
            APUState.OutputResampler->clear();
    }
    if (!ringMade)
    {
        delete[] APUState.DSPBuffer;
        APUState.DSPBuffer = nullptr;
        SPCObject->set_output(nullptr, 0);
        return 0;
    }

    SPCObject->set_output(APUState.DSPBuffer, APUState.DSPBufferSize / 2);
    Kq7UpdatePlaybackRatio();
    APUState.SoundReady = HJIsSoundEnabled() ? 1 : 0;
    return APUState.SoundReady;
}

// Input frames per output frame: 32000 in and 48000 out give 0.667 at Tempo 256 and 1.333 at Tempo
// 128, where the sound clock runs twice as fast. set_ratio also empties the ring, so a call drops
// queued sound.
void Kq7UpdatePlaybackRatio()
{
    if (Settings.InputRate == 0)
        Settings.InputRate = kGeneratorRate;
    const uint32_t out = Settings.OutputRate * uint32_t(APUState.Tempo);
    const double ratio = Settings.InputRate * 256.0 / double(out);
    std::lock_guard lock(ResamplerLock);
    if (APUState.OutputResampler)
        APUState.OutputResampler->set_ratio(ratio);
}

// ---------------------------------------------------------------------------------------------------
// Audio thread

int Kq7FillSoundBuffer(uint8_t* destination, int count)
{
    if (count <= 0)
        return 0;
    const bool stereo = Settings.StereoOutput != 0;
    const bool direct = stereo && Settings.Sound16Bit;
    // The resampler deals in stereo values, so mono asks for twice as many. In stereo, count must
    // be even, as read asserts.
    const int values = stereo ? count : 2 * count;

    int16_t* work;
    if (direct)
        work = reinterpret_cast<int16_t*>(destination);
    else
    {
        // Compared in bytes. A failed allocation leaves the size at -1, so this call writes
        // silence and the next one tries again.
        if (APUState.MixBufferSize < 2 * values)
        {
            delete[] APUState.MixBuffer;
            APUState.MixBuffer = new (std::nothrow) int16_t[size_t(values)];
            APUState.MixBufferSize = APUState.MixBuffer ? 2 * values : -1;
        }
        work = APUState.MixBuffer;
    }

    {
        std::unique_lock lock(ResamplerLock);
        HermiteResampler* resampler = APUState.OutputResampler;
        if (SoundMuted() || !resampler || !work)
        {
            if (resampler)
                resampler->clear();
            lock.unlock();
            WriteSilence(destination, count);
            return 0;
        }
        // With 1024 values asked and LatencySamples 2048, the first delivery waits for 3072
        // values; after it LatencyNeeded is 0 and 1024 suffice. An underrun restores the 2048, so
        // playback resumes with a reserve.
        if (resampler->available() < values + APUState.LatencyNeeded)
        {
            lock.unlock();
            WriteSilence(destination, count);
            if (APUState.LatencyNeeded == 0)
                APUState.LatencyNeeded = APUState.LatencySamples;
            return 0;
        }
        resampler->read(work, values);
    }
    if (APUState.LatencyNeeded == APUState.LatencySamples)
        APUState.LatencyNeeded = 0;

    if (stereo && Settings.SwapStereo)
    {
        for (int i = 0; i < values; i += 2)
        {
            const int16_t l = work[i];
            work[i] = work[i + 1];
            work[i + 1] = l;
        }
    }
    if (direct)
        return 1;

    if (!stereo)
    {
        // Works in place because the write index i never passes the read index 2 * i. The sum is
        // an int, so two loud values do not wrap.
        for (int i = 0; i < count; i++)
            work[i] = int16_t((work[2 * i] + work[2 * i + 1]) >> 1);
    }

    if (Settings.Sound16Bit)
        std::memcpy(destination, work, 2 * size_t(count));
    else
    {
        // -32768 becomes 0, 0 becomes 128 (the silence value) and 32767 becomes 255.
        for (int i = 0; i < count; i++)
            destination[i] = uint8_t(work[i] / 256 + 128);
    }
    return 1;
}

int Kq7ReadySampleCount()
{
    std::lock_guard lock(ResamplerLock);
    if (!APUState.OutputResampler)
        return 0;
    const int available = APUState.OutputResampler->available();
    return Settings.StereoOutput ? available : available / 2;
}

// ---------------------------------------------------------------------------------------------------
// Switches

void Kq7SetSoundMute(uint8_t muted)
{
    std::atomic_ref<uint8_t>(Settings.SoundMuted).store(APUState.SoundReady ? muted : 1, std::memory_order_relaxed);
}

void Kq7SetSoundChannelMask(int mask)
{
    mask &= 0xFF;
    if (SPCObject)
        SPCObject->set_channel_mask(mask | mask << 8);
}

void Kq7ArmKeyOnSPCDump()
{
    if (SPCObject)
        SPCObject->arm_key_on_dump();
}

// A positive hack shrinks ClockDen, giving more sound clocks per master cycle: 64 makes Tempo 192
// and turns 328125 into 246093. The playback ratio follows, so the extra samples are consumed
// faster by the same factor.
void Kq7SetAPUSpeedup(int hack)
{
    if (hack)
        std::printf("APU speedup hack: %d\n", hack);
    APUState.Tempo = 256 - hack;
    if (SPCObject)
        SPCObject->set_clock_tempo(APUState.Tempo);
    uint32_t base;
    if (Settings.IsPAL)
    {
        APUState.ClockNum = 34176;
        base = 709379;
    }
    else
    {
        APUState.ClockNum = 15664;
        base = 328125;
    }
    APUState.ClockDen = int32_t(base * uint32_t(APUState.Tempo) / 256);
    APUState.ClockDenInverse = reciprocal_of(uint32_t(APUState.ClockDen));
    Kq7UpdatePlaybackRatio();
}

void Kq7AllowAPUTimeOverflow(int flag)
{
    if (flag == 1)
        std::puts("APU time overflow allowed");
    if (SPCObject)
        SPCObject->set_time_overflow_allowed(flag);
}

void Kq7ResetAPU() { ResetCommon(false); }

void Kq7SoftResetAPU() { ResetCommon(true); }

// ---------------------------------------------------------------------------------------------------
// The main CPU's time

uint8_t Kq7APUReadPort(int port)
{
    if (!SPCObject)
        return 0;
    return uint8_t(SPCObject->read_port(SoundTime(), port));
}

void Kq7APUWritePort(int port, uint8_t byte)
{
    if (SPCObject)
        SPCObject->write_port(SoundTime(), port, byte);
}

namespace
{

// Runs the sound unit up to the main CPU's time and realigns the two there.
inline void CatchUp(SNES_SPC* spc)
{
    const uint32_t numerator = SoundTimeNumerator();
    // With 1364 cycles elapsed, ClockNum 15664, ClockDen 328125 and no earlier remainder, the
    // numerator is 21365696: 65 clocks run and 37571 carries over to the next alignment.
    const uint32_t quotient = divide_by(numerator, APUState.ClockDenInverse);
    spc->end_frame(int32_t(quotient));
    APUState.ClockRemainder = numerator - quotient * uint32_t(APUState.ClockDen);
    APUState.ReferenceCycles = CPU.Cycles;
}

} // namespace

// The caller must make sure that a sound CPU exists; it is not tested here.
void Kq7CatchUpAPU() { CatchUp(SPCObject); }

void Kq7APUEndOfLine()
{
    SNES_SPC* const spc = SPCObject;
    if (!spc)
        return;
    CatchUp(spc);
    // Waiting for 64 frames avoids taking the mutex at every line. While OutOfSync is set, each
    // line end tries again.
    if (spc->sample_count() >= kQueueThreshold || APUState.OutOfSync)
        Kq7QueueDSPSamples();
}

// With the reference from before the rebase, elapsed time would come out negative, count as 0 and
// hold the sound CPU still.
void Kq7SetAPUReferenceCycles(int32_t cycles) { APUState.ReferenceCycles = cycles; }

void Kq7BeginAPUFrame()
{
    if (SPCObject)
        SPCObject->set_dsp_lag_allowed(true);
}

void Kq7EndAPUFrame()
{
    if (SPCObject)
        SPCObject->set_dsp_lag_allowed(false);
}

void Kq7QueueDSPSamples()
{
    if (!SPCObject || !APUState.DSPBuffer)
        return;
    // A lagging generator must be brought up first, or sample_count would miss its samples.
    SPCObject->settle_dsp();
    // Samples the generator made beyond its buffer went to its overflow area and are not in DSPBuffer.
    int n = SPCObject->sample_count();
    if (n > APUState.DSPBufferSize / 2)
        n = APUState.DSPBufferSize / 2;
    const bool muted = SoundMuted() != 0;
    {
        std::lock_guard lock(ResamplerLock);
        HermiteResampler* ring = APUState.OutputResampler;
        if (!ring)
            return;
        if (!muted && ring->space_empty() / 2 < n)
        {
            APUState.OutOfSync = 1;
            // Returning before set_output leaves the samples in DSPBuffer for a later try; when
            // nothing is held back, execution goes on and they are dropped.
            if (HoldsSamplesBack())
                return;
        }
        else if (!muted && n > 0)
            ring->push(APUState.DSPBuffer, 2 * n);

        // A ring more than half full already counts, before a push has to be refused. Muted sound
        // does not, as nothing is pushed.
        APUState.OutOfSync = HoldsSamplesBack() && !muted && ring->space_empty() < ring->space_filled();
    }
    SPCObject->set_output(APUState.DSPBuffer, APUState.DSPBufferSize / 2);
}

void Kq7DumpKeyOnSPC()
{
    Kq7WriteSPCFile(HJNumberedFileName(".spc"));
    std::puts("Dumped key-on triggered spc snapshot.");
}
