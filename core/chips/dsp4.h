// The DSP-4: a coprocessor for a racing game. It projects a road (one or two lanes) slice by slice into
// per-line pointers and x positions, projects and clips roadside objects into sprite records with their
// high-table bits, and has a few arithmetic commands. The main CPU writes a 16-bit command (low byte first)
// and parameter bytes to the data register and reads result bytes back. Long commands are conversations:
// after each step the chip stays inside the command and asks for a fixed number of further bytes.
//
// dsp4.cpp holds the record, the byte protocol, the step dispatch, the arithmetic, object and sprite
// commands; dsp4_road.cpp the road slice and the road commands (0001, 0007, 0008, 000D, 000F, 0010).
//
// Arithmetic: word fields are signed 16-bit, 16.16 fields signed 32-bit; every sum and product is formed at
// 32 bits with wrap, ">>" shifts arithmetically, and every stored or handed-out word keeps its low 16 bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/snapshot.h"

struct SDSP4
{
    uint8_t waiting4command; // 1: the next bytes form a command
    uint8_t half_command;    // 1: the command's low byte has arrived
    uint16_t command;
    int32_t in_count;  // parameter bytes wanted by the current step
    int32_t in_index;  // parameter bytes received (while a step runs: its read cursor)
    int32_t out_count; // result bytes available
    int32_t out_index; // result bytes handed out
    uint8_t parameters[512];
    uint8_t output[512];
    uint8_t byte;     // last byte written or read
    uint16_t address; // last data-register address
    int8_t Logic;     // step of the current command (0 first)

    int16_t lcv;      // loop counter (lines, colours)
    int16_t distance; // current slice distance factor
    int16_t raster;   // current raster line (objects)
    int16_t segments; // lines of the current slice

    int32_t world_x, world_y, world_dx, world_dy; // road position and its change per slice (16.16)
    int16_t world_ddx, world_ddy;                 // change of world_dx / world_dy per slice, x 256
    int32_t world_xenv;                           // extra x offset per slice
    int16_t world_yofs;

    // Edge 1 is the previous slice, edge 2 the current one.
    int16_t view_x1, view_y1, view_x2, view_y2, view_dx, view_dy, view_xofs1, view_yofs1, view_xofs2,
        view_yofs2, view_yofsenv;
    int16_t view_turnoff_x, view_turnoff_dx;

    // The screen window for objects.
    int16_t viewport_cx, viewport_cy, viewport_left, viewport_right, viewport_top, viewport_bottom;

    int16_t sprite_x, sprite_y, sprite_attr;
    uint8_t sprite_size; // 1: large sprite
    int16_t sprite_clipy;
    int16_t sprite_count; // sprites emitted since command 0005

    // Per lane (first index) and side (second index).
    int16_t poly_clipLf[2][2];
    int16_t poly_clipRt[2][2];
    int16_t poly_ptr[2][2];
    int16_t poly_raster[2][2];
    int16_t poly_top[2][2];
    int16_t poly_bottom[2][2];
    int16_t poly_cx[2][2];
    // Per lane: start x and plane distance of the previous slice.
    int16_t poly_start[2];
    int16_t poly_plane[2];

    uint16_t OAM_attr[16]; // sprite high-table bits, 2 per sprite
    int16_t OAM_index;     // next OAM_attr word
    int16_t OAM_bits;      // next bit in it
    int16_t OAM_RowMax;    // sprites allowed per 8-line row
    int16_t OAM_Row[32];   // sprites per 8-line row
};

extern SDSP4 DSP4;

constexpr int32_t kDSP4BufferSize = static_cast<int32_t>(sizeof(SDSP4::output));
constexpr int32_t kDSP4HighTableWords = static_cast<int32_t>(sizeof(SDSP4::OAM_attr) / sizeof(uint16_t));

// Entry n: n as a signed 4-bit number, times 0x30.
extern const std::array<int16_t, 16> DSP4NibbleTable;
// Entry k: trunc(0x8000 / k); entry 1 is -32768 and entry 0 is 0.
extern const std::array<int16_t, 64> DSP4DivTable;

// The command processor: runs after every data-register write that reaches the chip.
void Kq7DSP4Process();
// The next 4 parameter bytes of the running step, little-endian.
int32_t Kq7DSP4ReadLong();
// One sprite record (or, when it is not drawn and terminate is set, the word 0x0000) appended to the
// results. draw is shared by the calls of one object step: once cleared it stays cleared.
void Kq7DSP4EmitSprite(bool& draw, int16_t x, int16_t y, int16_t attribute, uint8_t size, bool terminate);

// Clears the record and leaves the chip waiting for a command with nothing pending.
void Kq7DSP4Reset();

// Snapshots: a decoded block is acceptable when 0 <= in_index <= in_count <= 512 (strictly below while a
// step is owed bytes), 0 <= out_count <= 512, 0 <= out_index, 0 <= OAM_index <= 16 and OAM_bits is even,
// from 0 to 14.
bool Kq7DSP4SnapshotValid(const SDSP4& decoded);

// ---- Snapshot block DP4 ----

// The record's fields in the block's order; the per-lane poly_ arrays travel interleaved by lane.
inline constexpr auto SnapshotFields_DP4 = []
{
    SnapshotTable<70> t;
    t.Int(KQ7_SNAP(SDSP4, waiting4command));
    t.Int(KQ7_SNAP(SDSP4, half_command));
    t.Int(KQ7_SNAP(SDSP4, command));
    t.Int(KQ7_SNAP(SDSP4, in_count));
    t.Int(KQ7_SNAP(SDSP4, in_index));
    t.Int(KQ7_SNAP(SDSP4, out_count));
    t.Int(KQ7_SNAP(SDSP4, out_index));
    t.Array(KQ7_SNAP_ARRAY(SDSP4, parameters));
    t.Array(KQ7_SNAP_ARRAY(SDSP4, output));
    t.Int(KQ7_SNAP(SDSP4, byte));
    t.Int(KQ7_SNAP(SDSP4, address));
    t.Int(KQ7_SNAP(SDSP4, Logic));
    t.Int(KQ7_SNAP(SDSP4, lcv));
    t.Int(KQ7_SNAP(SDSP4, distance));
    t.Int(KQ7_SNAP(SDSP4, raster));
    t.Int(KQ7_SNAP(SDSP4, segments));
    t.Int(KQ7_SNAP(SDSP4, world_x));
    t.Int(KQ7_SNAP(SDSP4, world_y));
    t.Int(KQ7_SNAP(SDSP4, world_dx));
    t.Int(KQ7_SNAP(SDSP4, world_dy));
    t.Int(KQ7_SNAP(SDSP4, world_ddx));
    t.Int(KQ7_SNAP(SDSP4, world_ddy));
    t.Int(KQ7_SNAP(SDSP4, world_xenv));
    t.Int(KQ7_SNAP(SDSP4, world_yofs));
    t.Int(KQ7_SNAP(SDSP4, view_x1));
    t.Int(KQ7_SNAP(SDSP4, view_y1));
    t.Int(KQ7_SNAP(SDSP4, view_x2));
    t.Int(KQ7_SNAP(SDSP4, view_y2));
    t.Int(KQ7_SNAP(SDSP4, view_dx));
    t.Int(KQ7_SNAP(SDSP4, view_dy));
    t.Int(KQ7_SNAP(SDSP4, view_xofs1));
    t.Int(KQ7_SNAP(SDSP4, view_yofs1));
    t.Int(KQ7_SNAP(SDSP4, view_xofs2));
    t.Int(KQ7_SNAP(SDSP4, view_yofs2));
    t.Int(KQ7_SNAP(SDSP4, view_yofsenv));
    t.Int(KQ7_SNAP(SDSP4, view_turnoff_x));
    t.Int(KQ7_SNAP(SDSP4, view_turnoff_dx));
    t.Int(KQ7_SNAP(SDSP4, viewport_cx));
    t.Int(KQ7_SNAP(SDSP4, viewport_cy));
    t.Int(KQ7_SNAP(SDSP4, viewport_left));
    t.Int(KQ7_SNAP(SDSP4, viewport_right));
    t.Int(KQ7_SNAP(SDSP4, viewport_top));
    t.Int(KQ7_SNAP(SDSP4, viewport_bottom));
    t.Int(KQ7_SNAP(SDSP4, sprite_x));
    t.Int(KQ7_SNAP(SDSP4, sprite_y));
    t.Int(KQ7_SNAP(SDSP4, sprite_attr));
    t.Int(KQ7_SNAP(SDSP4, sprite_size));
    t.Int(KQ7_SNAP(SDSP4, sprite_clipy));
    t.Int(KQ7_SNAP(SDSP4, sprite_count));
    constexpr int32_t kLaneBytes = static_cast<int32_t>(sizeof(SDSP4::poly_clipLf[0]));
    for (int i = 0; i < 2; i++)
    {
        const int32_t lane = i * kLaneBytes;
        t.Array(static_cast<int32_t>(offsetof(SDSP4, poly_clipLf)) + lane, 2, 2,
                SnapshotFieldName("poly_clipLf", i, ""));
        t.Array(static_cast<int32_t>(offsetof(SDSP4, poly_clipRt)) + lane, 2, 2,
                SnapshotFieldName("poly_clipRt", i, ""));
        t.Array(static_cast<int32_t>(offsetof(SDSP4, poly_ptr)) + lane, 2, 2,
                SnapshotFieldName("poly_ptr", i, ""));
        t.Array(static_cast<int32_t>(offsetof(SDSP4, poly_raster)) + lane, 2, 2,
                SnapshotFieldName("poly_raster", i, ""));
        t.Array(static_cast<int32_t>(offsetof(SDSP4, poly_top)) + lane, 2, 2,
                SnapshotFieldName("poly_top", i, ""));
        t.Array(static_cast<int32_t>(offsetof(SDSP4, poly_bottom)) + lane, 2, 2,
                SnapshotFieldName("poly_bottom", i, ""));
        t.Array(static_cast<int32_t>(offsetof(SDSP4, poly_cx)) + lane, 2, 2,
                SnapshotFieldName("poly_cx", i, ""));
    }
    t.Array(KQ7_SNAP_ARRAY(SDSP4, poly_start));
    t.Array(KQ7_SNAP_ARRAY(SDSP4, poly_plane));
    t.Array(KQ7_SNAP_ARRAY(SDSP4, OAM_attr));
    t.Int(KQ7_SNAP(SDSP4, OAM_index));
    t.Int(KQ7_SNAP(SDSP4, OAM_bits));
    t.Int(KQ7_SNAP(SDSP4, OAM_RowMax));
    t.Array(KQ7_SNAP_ARRAY(SDSP4, OAM_Row));
    return t.Done();
}();

// ---- Pieces shared by the command code ----
namespace dsp4
{

// The low 16 bits of a value, signed.
constexpr int16_t Low16(int32_t v)
{
    return static_cast<int16_t>(v);
}

// Sums, differences and products at 32 bits, wrapping.
constexpr int32_t Add32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
constexpr int32_t Sub32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
constexpr int32_t Mul32(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// a << n at 32 bits, shifting the unsigned bits.
constexpr int32_t Shl32(int32_t a, int n)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) << n);
}
// a x b >> 15 (two words: the product fits in 32 bits).
constexpr int32_t MulShr15(int32_t a, int32_t b)
{
    return Mul32(a, b) >> 15;
}

// The running step's next parameter word (signed) and bytes skipped.
int16_t ReadWord();
void Skip(int32_t bytes);
// Result words and bytes, low byte first; results past the 512-byte area are dropped and out_count stops
// at 512.
void PutByte(uint8_t byte);
void PutWord(int32_t word);
// The command goes on with step logic, which wants bytes more.
void Continue(int8_t logic, int32_t bytes);

// The road commands, each one step of its conversation per call (dsp4_road.cpp).
void Road0001();
void Road0007();
void Road0008();
void Road000D();
void Road000F();
void Road0010();

} // namespace dsp4
