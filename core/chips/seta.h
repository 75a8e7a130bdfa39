// The Seta chips: the ST010 and ST011 behind the SetaDSP blocks (banks $60-$6F, reached through two hooks
// chosen at cartridge set-up) and the ST018 behind the SetaRISC blocks ($3000-$3FFF). The ST010 computes its
// commands over the battery RAM it shares with the CPU; the ST011 and ST018 keep only their protocols.
// The ST010's snapshot block is "ST0"; the ST011 and ST018 are neither saved nor reset.
#pragma once

#include <cstdint>

#include "core/snapshot.h"

uint8_t Kq7SetaDSPRead(uint32_t address);
void Kq7SetaDSPWrite(uint8_t byte, uint32_t address);
uint8_t Kq7ST018Read(uint32_t address);
void Kq7ST018Write(uint8_t byte, uint32_t address);

// The ST010 or ST011 register functions, chosen at cartridge set-up; null otherwise. Note the argument order:
// (address, byte), the reverse of Kq7SetaDSPWrite's.
extern uint8_t (*SetaDSPReadHook)(uint32_t address);
extern void (*SetaDSPWriteHook)(uint32_t address, uint8_t byte);

// ---- ST010 ----

struct SST010
{
    uint8_t input_params[16];  // carried by the snapshot only
    uint8_t output_params[16]; // likewise
    uint8_t op_reg;            // command number
    uint8_t execute;           // bit 7 starts the command
    uint8_t control_enable;    // 1 once the CPU wrote to banks $60-$67
};
extern SST010 ST010;

uint8_t Kq7ST010Read(uint32_t address);
void Kq7ST010Write(uint32_t address, uint8_t byte);

struct ST010Angle
{
    uint16_t rx, ry, quadrant, angle;
};
// The angle of the vector (x, y), 0x10000 a turn, with the reduced coordinates and the quadrant.
ST010Angle Kq7ST010Arctan(int16_t x, int16_t y);

// The chip's tables.
extern const uint8_t ST010ArctanTable[32 * 32]; // index y * 32 + x
extern const int16_t ST010SineTable[256];
extern const int16_t ST010RowScaleTable[176];
int16_t Kq7ST010Sine(uint16_t angle);
int16_t Kq7ST010Cosine(uint16_t angle);

inline constexpr auto SnapshotFields_ST0 = []
{
    SnapshotTable<5> t;
    t.Array(KQ7_SNAP_ARRAY(SST010, input_params));
    t.Array(KQ7_SNAP_ARRAY(SST010, output_params));
    t.Int(KQ7_SNAP(SST010, op_reg));
    t.Int(KQ7_SNAP(SST010, execute));
    t.Int(KQ7_SNAP(SST010, control_enable));
    return t.Done();
}();

// ---- ST011 ----

constexpr uint32_t kST011ParamBytes = 128;

struct SST011
{
    uint8_t AwaitingCommand;
    uint8_t CurrentCommand;
    uint32_t ParamsNeeded;
    uint32_t ParamsTaken;
    uint8_t ParamBytes[kST011ParamBytes];
};
extern SST011 ST011;
extern uint8_t ST011Engaged;

uint8_t Kq7ST011Read(uint32_t address);
void Kq7ST011Write(uint32_t address, uint8_t byte);

// ---- ST018 ----

constexpr uint32_t kST018Bytes = 512;

struct SST018
{
    uint8_t AwaitingCommand;
    uint8_t StatusByte;
    uint8_t CommandBytes;
    uint8_t HandshakeCount;
    uint32_t CommandWord;
    uint32_t ParamsNeeded;
    uint32_t ParamsTaken;
    uint32_t ReplyCount;
    uint32_t ReplyIndex;
    uint8_t ParamBytes[kST018Bytes];
    uint8_t ReplyBytes[kST018Bytes];
};
extern SST018 ST018;
extern uint8_t ST018Engaged;
