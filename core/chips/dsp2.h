// The DSP-2: a graphics coprocessor that turns packed 4-bit pixels into 4-bitplane tiles, overlays, mirrors
// and rescales rows of packed pixels (two pixels a byte, the left one in the high nibble) and multiplies two
// 16-bit numbers. The main CPU writes a command byte and its parameter bytes to the data register and reads
// the result bytes back; a result is ready as soon as the last byte of its command is written. Commands 05,
// 06 and 0D take a length first and their data in a second phase.
//
// The chip answers only at $6000-$6FFF and $8000-$BFFF of its banks; it has no status register.
#pragma once

#include <cstdint>

#include "core/snapshot.h"

struct SDSP2
{
    uint8_t waiting4command; // 1: the next write is a command byte
    uint8_t command;
    int32_t in_count;  // parameter bytes that complete the current phase
    int32_t in_index;  // parameter bytes received in this phase
    int32_t out_count; // bytes of the last result; 0: none
    int32_t out_index; // next result byte
    uint8_t parameters[512];
    uint8_t output[512];
    uint8_t Op05HasLen;      // 1: command 05 has its length and waits for its data
    int32_t Op05Len;         // bytes per layer
    uint8_t Op05Transparent; // low 4 bits: the colour of the second layer that lets the first show
    uint8_t Op06HasLen;
    int32_t Op06Len;
    uint16_t Op09Word1, Op09Word2;
    uint8_t Op0DHasLen;
    int32_t Op0DOutLen; // bytes out
    int32_t Op0DInLen;  // pixels in (bytes read: up to Op0DInLen - 1 of the parameter area)
};

extern SDSP2 DSP2;

constexpr int32_t kDSP2BufferSize = static_cast<int32_t>(sizeof(SDSP2::parameters));

// Clears the record and leaves the chip waiting for a command with nothing pending.
void Kq7DSP2Reset();

// Snapshots: a decoded block is acceptable when its indexes and counts stay inside the two buffers
// (in_index and in_count 0-512; out_count at most 512 with out_index below it while it is not 0), the four
// lengths are 0-255 and the three HasLen flags 0 or 1.
bool Kq7DSP2SnapshotValid(const SDSP2& decoded);

// ---- Snapshot block DP2 ----

inline constexpr auto SnapshotFields_DP2 = []
{
    SnapshotTable<18> t;
    t.Int(KQ7_SNAP(SDSP2, waiting4command));
    t.Int(KQ7_SNAP(SDSP2, command));
    t.Int(KQ7_SNAP(SDSP2, in_count));
    t.Int(KQ7_SNAP(SDSP2, in_index));
    t.Int(KQ7_SNAP(SDSP2, out_count));
    t.Int(KQ7_SNAP(SDSP2, out_index));
    t.Array(KQ7_SNAP_ARRAY(SDSP2, parameters));
    t.Array(KQ7_SNAP_ARRAY(SDSP2, output));
    t.Int(KQ7_SNAP(SDSP2, Op05HasLen));
    t.Int(KQ7_SNAP(SDSP2, Op05Len));
    t.Int(KQ7_SNAP(SDSP2, Op05Transparent));
    t.Int(KQ7_SNAP(SDSP2, Op06HasLen));
    t.Int(KQ7_SNAP(SDSP2, Op06Len));
    t.Int(KQ7_SNAP(SDSP2, Op09Word1));
    t.Int(KQ7_SNAP(SDSP2, Op09Word2));
    t.Int(KQ7_SNAP(SDSP2, Op0DHasLen));
    t.Int(KQ7_SNAP(SDSP2, Op0DOutLen));
    t.Int(KQ7_SNAP(SDSP2, Op0DInLen));
    return t.Done();
}();
