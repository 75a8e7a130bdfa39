// The port's audio output: the sound unit's mixed samples played through SDL. Six buffers of one video frame
// each (2,132 bytes: 533 frames of 16-bit stereo at 32,000 Hz) are kept in a queue on top of SDL's pull
// callback: whenever SDL has taken the whole of the oldest buffer, that buffer counts as played, is refilled
// by HJFillAudioBuffer and goes to the back of the queue. While the game runs the fill pulls samples from the
// sound unit; while it is paused or stopped it plays silence and raises HJAudioIsOnHold. The device itself is
// never paused, so the on-hold word keeps moving. The fill keeps a drift figure that the pacer adds to its
// sleep, so that a steady amount of sound stays queued.
//
// Threads: start and stop run on the emulation thread (the run entry); the fill runs on SDL's audio thread;
// the sound switches are set from the main thread.
#pragma once

#include <atomic>
#include <cstdint>

// 1 while the audio output plays silence (or plays nothing); written by the audio thread.
extern std::atomic<int32_t> HJAudioIsOnHold;

// One buffer of the queue.
struct HJAudioBuffer
{
    uint8_t* data;     // 2-byte aligned
    uint32_t capacity; // bytes
    uint32_t length;   // bytes to play
};

// Opens the output (closing an earlier one) with six buffers of `bytes` bytes, all silent, and starts it.
// Failures of the device are logged; the game then runs without sound. Returns 0.
int HJStartAudioOutput(uint32_t bytes);
// HJStartAudioOutput unless the output is already started.
void HJEnsureAudioOutput(uint32_t bytes);
// Closes the output when it is started; on return no callback runs any more.
void HJStopAudioOutput();
void HJDisposeAudioOutput();
// 1 between a start that opened a device and the next dispose.
int HJAudioOutputStarted();

// The queue's buffer callback (audio thread): refills a buffer that has just been played.
void HJFillAudioBuffer(HJAudioBuffer& buffer);
// The negated drift, in microseconds, for the pacer (emulation thread).
int32_t HJAudioExtraSleep();

// Where the fill takes its samples: the count of 16-bit values ready, and the fill of count values (both
// channels' values for stereo). The sound unit's Kq7ReadySampleCount and Kq7FillSoundBuffer unless replaced
// (tests); null restores them. Set only while no output runs.
using HJReadyCountFunction = int (*)();
using HJSampleFillFunction = int (*)(uint8_t* destination, int count);
void HJSetSampleSource(HJReadyCountFunction ready, HJSampleFillFunction fill);

// The per-voice mask of the sound commands: bit n set keeps voice n audible (emulation thread).
uint32_t HJSoundChannelMask();
