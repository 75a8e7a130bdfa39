// The sound unit's face to the rest of the emulator: it owns the sound CPU object, the generator's
// output buffer and the resampler with its ring; turns main-CPU master cycles into sound clocks; runs
// the sound CPU when the main CPU touches a port and at every line end; moves finished samples into
// the ring; and hands converted samples to the audio output's thread.
//
// Everything runs on the emulation thread except Kq7FillSoundBuffer and Kq7ReadySampleCount, which
// the audio thread calls; one mutex guards the ring and resampler between the two.
#pragma once

#include <cstddef>
#include <cstdint>

class SNES_SPC;
class HermiteResampler;

struct SAPUState
{
    int32_t MixBufferSize;    // bytes in MixBuffer (-1: none yet)
    int32_t Tempo;            // sound speed in 256ths
    int32_t ClockNum;         // master cycles to sound clocks: ClockNum / ClockDen
    int32_t ClockDen;
    uint64_t ClockDenInverse; // 2^64 / ClockDen, rounded up: a division by ClockDen as a multiply
    uint8_t IPLROM[64];       // the boot program copied into the sound CPU at creation
    uint8_t OutOfSync;        // the ring refused samples, or (synchronised sound) is over half full
    uint8_t SoundReady;       // the port's sound switch at opening; while 0 the unit stays muted
    int16_t* MixBuffer;       // scratch for mono and 8-bit output (audio thread)
    HermiteResampler* OutputResampler;
    int32_t LatencyNeeded;    // int16 values buffered beyond a request before it is served (audio thread)
    int32_t LatencySamples;   // what LatencyNeeded is re-armed to after an underrun
    int16_t* DSPBuffer;       // the generator's output buffer
    int32_t DSPBufferSize;    // the size figure DSPBuffer and the ring are made from
    int32_t ReferenceCycles;  // CPU.Cycles at which sound time was last aligned
    uint32_t ClockRemainder;  // remainder of that alignment, in 1/ClockDen of a sound clock
};

extern SAPUState APUState;
// The sound CPU, null while none exists.
extern SNES_SPC* SPCObject;

// Life cycle: create, open the output, then reset and run.
int Kq7CreateAPU();
void Kq7DestroyAPU();
// Sizes the buffers for buffer_ms of sound (the port passes 2132) and latency_ms of latency; the
// result is SoundReady, or 0 when a buffer cannot be allocated.
int Kq7OpenSoundOutput(int buffer_ms, int latency_ms);
void Kq7UpdatePlaybackRatio();

// Audio thread: writes count output values (both channels' values for stereo, one per frame for
// mono; 2 bytes each in 16-bit output, 1 byte in 8-bit) at destination, which 16-bit output needs
// 2-byte aligned. 1 when samples were delivered, 0 when silence was written (muted or underrun).
int Kq7FillSoundBuffer(uint8_t* destination, int count);
// Audio thread: output values available now.
int Kq7ReadySampleCount();

void Kq7SetSoundMute(uint8_t muted);
// Bit n set: voice n audible.
void Kq7SetSoundChannelMask(int mask);
// The next key-on writes a ".spc" dump.
void Kq7ArmKeyOnSPCDump();

// The main CPU's side of the ports $2140-$2143 (port = address & 3).
uint8_t Kq7APUReadPort(int port);
void Kq7APUWritePort(int port, uint8_t byte);

// Line end: Kq7APUEndOfLine before the rebase of CPU.Cycles, Kq7SetAPUReferenceCycles after it.
void Kq7APUEndOfLine();
void Kq7SetAPUReferenceCycles(int32_t cycles);
void Kq7CatchUpAPU();
void Kq7QueueDSPSamples();
// While a frame runs, line ends may leave the generator behind as long as nothing can tell (see
// SNES_SPC::end_frame); Kq7EndAPUFrame brings it up to the last line end.
void Kq7BeginAPUFrame();
void Kq7EndAPUFrame();

// The per-title sound-CPU speed-up (0 for none) and the time-overflow switch, set once per load.
void Kq7SetAPUSpeedup(int hack);
void Kq7AllowAPUTimeOverflow(int flag);

void Kq7ResetAPU();
void Kq7SoftResetAPU();

// The key-on callback: writes a ".spc" dump under the port's next numbered name.
void Kq7DumpKeyOnSPC();
