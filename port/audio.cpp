// The port's audio output over SDL, and the sound switches.
#include "port/audio.h"

#include <SDL.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/apu/glue.h"
#include "core/settings.h"
#include "port/port.h"
#include "port/run.h"

std::atomic<int32_t> HJAudioIsOnHold{1};

namespace
{
constexpr int kQueueBuffers = 6;
constexpr int32_t kDriftLimit = 8000;
constexpr int32_t kDriftAfterLimit = 4000;

std::atomic<int32_t> SoundEnabled{1};
std::atomic<uint32_t> ChannelMask{0xFF};

std::atomic<int32_t> Drift{0};
std::atomic<HJReadyCountFunction> ReadyCount{Kq7ReadySampleCount};
std::atomic<HJSampleFillFunction> FillSamples{Kq7FillSoundBuffer};

// The output: the SDL device and the emulated queue. The queue's state is touched by the audio thread while
// the device is open, and by the emulation thread only while it is closed.
struct AudioOutput
{
    SDL_AudioDeviceID device = 0;
    bool sdlStarted = false;
    uint32_t bufferBytes = 0;
    std::unique_ptr<uint16_t[]> storage; // kQueueBuffers buffers, 2-byte aligned
    std::array<HJAudioBuffer, kQueueBuffers> buffers{};
    int head = 0;          // the buffer being played
    uint32_t played = 0;   // bytes of it already taken by SDL
};
AudioOutput Output;
std::atomic<int32_t> Started{0};

void LogAudio(const char* what)
{
    std::fprintf(stderr, "Audio output: %s: %s\n", what, SDL_GetError());
}

// SDL's pull: serves the queue's buffers in order; a buffer taken whole has been played and is refilled.
void PullAudio(void*, Uint8* stream, int length)
{
    AudioOutput& o = Output;
    while (length > 0)
    {
        HJAudioBuffer& buffer = o.buffers[o.head];
        const uint32_t left = buffer.length > o.played ? buffer.length - o.played : 0;
        const uint32_t take = left < uint32_t(length) ? left : uint32_t(length);
        std::memcpy(stream, buffer.data + o.played, take);
        stream += take;
        length -= int(take);
        o.played += take;
        if (o.played >= buffer.length)
        {
            HJFillAudioBuffer(buffer);
            o.head = (o.head + 1) % kQueueBuffers;
            o.played = 0;
        }
    }
}
} // namespace

// ---- Sound switches ----

void HJSetSoundEnabled(int flag) { SoundEnabled.store(flag > 0 ? 1 : 0); }

int HJIsSoundEnabled() { return SoundEnabled.load() ? 1 : 0; }

void HJToggleSoundChannel(int channel)
{
    if (channel >= 0 && channel < 8)
        ChannelMask.fetch_xor(1u << channel);
    else if (channel == 8)
        ChannelMask.store(0xFF);
    Kq7SetSoundChannelMask(int(ChannelMask.load() & 0xFF));
}

uint32_t HJSoundChannelMask() { return ChannelMask.load(); }

// ---- Output ----

void HJSetSampleSource(HJReadyCountFunction ready, HJSampleFillFunction fill)
{
    ReadyCount.store(ready ? ready : Kq7ReadySampleCount);
    FillSamples.store(fill ? fill : Kq7FillSoundBuffer);
}

int HJStartAudioOutput(uint32_t bytes)
{
    HJDisposeAudioOutput();
    Drift.store(0);

    AudioOutput& o = Output;
    // Whole 4-byte frames only.
    bytes &= ~3u;
    o.bufferBytes = bytes;
    o.storage.reset(new uint16_t[size_t(bytes) / 2 * kQueueBuffers]());
    for (int i = 0; i < kQueueBuffers; i++)
        o.buffers[i] = {reinterpret_cast<uint8_t*>(o.storage.get()) + size_t(i) * bytes, bytes, bytes};
    o.head = 0;
    o.played = 0;
    if (bytes == 0)
        return 0;

    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
    {
        LogAudio("cannot start SDL's audio");
        return 0;
    }
    o.sdlStarted = true;
    SDL_AudioSpec want{};
    SDL_AudioSpec have{};
    want.freq = int(Settings.OutputRate);
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = Uint16(bytes / 4);
    want.callback = PullAudio;
    o.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (o.device == 0)
    {
        LogAudio("cannot open the audio device; the game runs without sound");
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        o.sdlStarted = false;
        return 0;
    }
    Started.store(1);
    SDL_PauseAudioDevice(o.device, 0);
    return 0;
}

void HJEnsureAudioOutput(uint32_t bytes)
{
    if (!Started.load())
        HJStartAudioOutput(bytes);
}

void HJStopAudioOutput()
{
    if (Started.load())
        HJDisposeAudioOutput();
}

void HJDisposeAudioOutput()
{
    AudioOutput& o = Output;
    if (o.device)
    {
        // Waits for a callback in progress; none runs afterwards.
        SDL_CloseAudioDevice(o.device);
        o.device = 0;
    }
    if (o.sdlStarted)
    {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        o.sdlStarted = false;
    }
    if (Started.exchange(0))
        HJAudioIsOnHold.store(1);
}

int HJAudioOutputStarted() { return Started.load(); }

int32_t HJAudioExtraSleep() { return -Drift.load(); }

void HJFillAudioBuffer(HJAudioBuffer& buffer)
{
    const uint32_t bufferBytes = buffer.capacity;
    buffer.length = bufferBytes;

    auto gameRuns = [] { return HJEmulationPaused.load() == 0 && HJEmulationRunning.load() != 0; };
    bool runs = gameRuns();
    if (runs)
    {
        // The word goes down before the run-state words are read again: a pause acknowledged after that read
        // finds it down and waits for the next callback, which plays silence.
        HJAudioIsOnHold.store(0);
        runs = gameRuns();
    }
    if (!runs)
    {
        HJAudioIsOnHold.store(1);
        Drift.store(0);
        std::memset(buffer.data, 0, bufferBytes);
        return;
    }

    const int ready = ReadyCount.load()();
    const int shift = Settings.Sound16Bit == 1 ? 1 : 0;
    const int need = int(bufferBytes >> shift);
    const double outputRate = Settings.OutputRate ? double(Settings.OutputRate) : 32000.0;
    int32_t drift = Drift.load();
    drift = int32_t(std::trunc(double(drift) - ((1.0 / outputRate) * double(ready - need) * 1000.0 + -50.0)));

    // Whole stereo frames only, so that the padding below repeats a whole frame.
    const int frameValues = Settings.StereoOutput ? 2 : 1;
    int count = ready > 0 ? ready - ready % frameValues : 0;
    uint32_t bytes = uint32_t(count) << shift;
    if (bytes > bufferBytes)
    {
        count = need - need % frameValues;
        bytes = uint32_t(count) << shift;
    }
    if (drift > kDriftLimit)
        drift = kDriftAfterLimit;
    if (drift < -kDriftLimit)
        drift = -kDriftAfterLimit;
    Drift.store(drift);

    if (count >= 1)
        FillSamples.load()(buffer.data, count);
    // A short fill repeats its last whole frame to the end of the buffer.
    const uint32_t frameBytes = uint32_t(frameValues) << shift;
    if (bytes >= frameBytes && bytes < bufferBytes)
    {
        const uint8_t* last = buffer.data + bytes - frameBytes;
        for (uint32_t at = bytes; at + frameBytes <= bufferBytes; at += frameBytes)
            std::memcpy(buffer.data + at, last, frameBytes);
        // A buffer that is not a whole number of frames ends with the last frame's first bytes.
        const uint32_t tail = bufferBytes % frameBytes;
        if (tail)
            std::memcpy(buffer.data + bufferBytes - tail, last, tail);
    }
    // With nothing ready the buffer plays again as it was.
}
