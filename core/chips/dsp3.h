// The DSP-3: the coprocessor of a strategy game on a hexagonal board. It unpacks a variable-length bit code,
// transposes 8 x 8 bit blocks, dumps its data ROM, steps positions in the six hex directions, walks rings of
// cells around an origin and spreads movement costs over the board.
//
// The chip is a state machine: DSP3Step names the routine that runs at the next trigger, and a trigger is
// every completed transfer through the 16-bit data register DR, read or write (a byte in 8-bit mode, the
// high byte of a word in 16-bit mode). A step consumes DR, may leave a new DR for the CPU to read and sets
// the next step. The status register SR tells the CPU the mode (bit 2: 8-bit), the byte phase of a word
// (bit 4), whether input is wanted (bit 6) and readiness (bit 7).
//
// dsp3.cpp holds the record, the byte interface, the command decoder and the data commands (02, 0C, 0F,
// 10, 18, 1C, 1F, 38); dsp3_board.cpp the board commands (03, 06, 07, 1E, 3E). The state is not saved in
// snapshots: a load resets the machine, which leaves the chip idle.
#pragma once

#include <array>
#include <cstdint>

struct SDSP3
{
    uint16_t DR; // data register
    uint16_t SR; // status: 0x80 ready, 0x40 more input wanted, 0x10 byte phase of a word, 0x04 8-bit mode
    uint16_t DumpIndex;
    uint16_t BoardWidth, BoardHeight;
    int16_t CursorX, CursorY; // last step's offsets, then the stepped position
    // Command 38: the code table, its groups and the bit reader.
    uint16_t DecodeCount; // code table entries still to read
    uint16_t OutputCount; // values still to hand out
    uint16_t CodeValue;   // running value of the code table, then of the group bases
    uint16_t BitsLeft;    // unread bits of BitBuffer
    uint16_t StepIndex;   // command 02's step counter; command 38's table index
    uint16_t CodeTable[512];
    uint16_t BitsWanted; // bits still missing in the field being read; 0: none under way
    uint16_t BitsValue;
    int16_t BitBuffer; // input word, consumed from bit 15
    int16_t CodeKind;  // kind of the table entry being read; -1: none read yet
    uint8_t GroupLengthBits;
    uint16_t GroupsLeft;
    uint16_t GroupIndex; // group of the value being read; 0xFFFF: none
    uint8_t GroupBits[8];
    uint16_t GroupBase[8];
    uint16_t LiteralPhase; // 0 normal, 1 literal size wanted, 2 literal wanted
    uint8_t LiteralBits;
    uint16_t SavedWord1, SavedWord2;
    // Command 18.
    uint8_t PlaneBytes[8];
    uint8_t TransposedBytes[8];
    uint16_t PlaneCount;
    uint16_t TransposedIndex;
    uint16_t BlocksLeft;
    // The board.
    uint16_t OriginX, OriginY;
    int16_t TerrainMap[8192];
    int16_t CostMap[8192];
    uint16_t ResultMap[8192];
    // The ring walker.
    int16_t CellIndex;
    int16_t Direction;
    int16_t WalkX, WalkY;
    int16_t FirstRing, LastRing;
    int16_t InputMaxRing, OutputMaxRing;
    int16_t RingRadius;
    uint16_t RingStepsLeft;
    uint16_t SidesLeft;
};

extern SDSP3 DSP3;

// The routine that runs at the next trigger.
using DSP3StepFunction = void (*)();
extern DSP3StepFunction DSP3Step;

constexpr int32_t kDSP3CodeTableSize = 512;
constexpr int32_t kDSP3MapCells = 8192;
constexpr uint32_t kDSP3DataROMWords = 1024;

// The data ROM that command 1F hands out. Known: words 0x3B2-0x3C1, the hex direction pairs (dy, dx) of
// directions 0-7, and the start 0x8000, 0x4000, ... 0x0001, 0x0002, 0x0004. Words 18-30 continue the
// start's doubling as a stand-in; every other word is 0.
extern const std::array<uint16_t, kDSP3DataROMWords> DSP3DataROM;

// The idle state: DR 0x0080, SR 0x0084 (ready, 8-bit mode), the command decoder next. Also a step: many
// commands make it the next one, so that the trigger after their last result returns the chip to idle.
void Kq7DSP3Reset();
// The step that reads a command from DR.
void Kq7DSP3Decode();
// Reads n bits of input into BitsValue; false when the input runs out first (SR asks for more, and the
// next call resumes the same field, ignoring its n).
bool Kq7DSP3GetBits(uint16_t n);

// ---- The board (dsp3_board.cpp) ----

// The cell index of (x, y): y x BoardWidth + x over the low bytes, as a 15-bit two's-complement number.
int16_t Kq7DSP3CellIndex(uint16_t x, uint16_t y);

// The first steps of the board commands.
void Kq7DSP3CellIndexCommand(); // 03
void Kq7DSP3BoardSize();        // 06
void Kq7DSP3StepCursor();       // 07
void Kq7DSP3Costs();            // 1E
void Kq7DSP3SetOrigin();        // 3E
// Spreads the costs over rings 1 to LastRing - 1 around the origin (command 1E, between input and output).
void Kq7DSP3PropagateCosts();
