// GSU instructions: short hand-assembled programs at 00:8000, each ended by STOP, run by a start through the
// register page; the full register cells, the folded flags and the RAM are checked afterwards.
#include <string>

#include "tests/core/chips/superfx_fixture.h"

namespace superfx_test
{
namespace
{

struct OpCase
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    Bytes code = {};                              // at 00:8000; a STOP follows
    // Registers not listed keep their reset value, and cases lean on that being zero: NotOfZero
    // sets none and expects 0xFFFFFFFF in R0.
    std::vector<std::pair<int, uint16_t>> regs = {}; // page registers before the start
    // CY matters to the carry instructions: SBC of 5 and 3 gives 1 with it clear and 2 with it
    // set.
    uint8_t flagsIn = 0;                          // SFR Z, CY, S, OV before
    // 32 bits wide, to catch what the page cannot show: 0xFFFF + 1 leaves 0x10000 in the cell
    // while both page bytes read 0.
    std::vector<std::pair<int, uint32_t>> cells = {}; // full cells afterwards
    // An int, so that -1 stays apart from 0, which is a real expectation: all four flags clear.
    int flagsOut = -1;                            // SFR & 0x1E afterwards; -1: not checked
    std::vector<std::pair<uint32_t, uint8_t>> ramIn = {};
    // Words at odd addresses pair with the byte below: STW of 0xBBAA at 0x0101 puts 0xAA at 0x101
    // and 0xBB at 0x100. Bytes not listed here are not looked at.
    std::vector<std::pair<uint32_t, uint8_t>> ramOut = {};
    // Needed for banks other than 00. In the R14 case, ROMB selects bank 01 but GETB still returns
    // the old 0xFE; INC R14 then refills the buffer from 01:8001, giving 0x5A.
    std::vector<std::pair<uint32_t, Bytes>> rom = {};      // image bytes at LoROM addresses, before the load
    // Jump targets placed here need their own STOP, since the automatic one follows the main code
    // only. It can also hold data, as the 0x80 that GETBS reads at 0x8010.
    std::vector<std::pair<uint16_t, Bytes>> more = {};     // more code in bank 00
    // Keyed by offset from 0x3000, one byte at a time, low byte first: R12 is at 0x18 and 0x19.
    std::vector<std::pair<int, uint8_t>> pageOut = {};     // register page bytes afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in OpCase's namespace;
// without it a failure would print the struct's raw bytes.
void PrintTo(const OpCase& c, std::ostream* os) { *os << c.name; }

// Designated initialisers must follow the field order of OpCase. Prefix and delay-slot cases need
// tracing by hand: in BranchAfterAlt1KeepsAlt1ForTheDelaySlot, R0 = 1 and CY is set. The delay
// slot 0x50 still runs as ADC, 1 + 1 + 1 = 3, INC R5 is jumped over, and the target 0x50 is a
// plain ADD, 3 + 3 = 6.
const OpCase kCases[] = {
    // ---- Prefixes ----
    {.name = "Alt2ThenAlt1SelectsRowThree", .code = {0x3E, 0x3D, 0x50}, .regs = {{0, 5}}, .flagsIn = kCY,
     .cells = {{0, 6}}, .flagsOut = 0},
    {.name = "WithKeepsAlt1AndSelectsBothRegisters", .code = {0x3D, 0x23, 0x50}, .regs = {{0, 2}, {3, 7}},
     .cells = {{3, 9}, {0, 2}}},
    {.name = "Alt1AfterWithClearsB", .code = {0x25, 0x3D, 0x16, 0x50}, .regs = {{0, 1}, {5, 0x1234}},
     .cells = {{6, 0x1235}, {0, 1}}},
    {.name = "MovesTakesOverflowFromBit7", .code = {0x21, 0xB2}, .regs = {{2, 0x0080}}, .cells = {{1, 0x80}},
     .flagsOut = kOV},
    {.name = "ToR15IsAJumpAfterItsDelaySlot", .code = {0x1F, 0x51, 0xD2, 0x00}, .regs = {{0, 0x8020}},
     .cells = {{2, 1}, {3, 1}, {15, 0x8023}}, .more = {{0x8020, {0xD3, 0x00}}}},
    {.name = "R15AsASourceIsTheOpcodeAddressPlusOne", .code = {0xCF}, .cells = {{0, 0x8001}}},

    // ---- Arithmetic ----
    {.name = "AddCarriesIntoBit16", .code = {0x51}, .regs = {{0, 0xFFFF}, {1, 1}}, .cells = {{0, 0x10000}},
     .flagsOut = kZ | kCY, .pageOut = {{0x00, 0x00}, {0x01, 0x00}}},
    {.name = "AddSignedOverflow", .code = {0x51}, .regs = {{0, 0x7FFF}, {1, 1}}, .cells = {{0, 0x8000}},
     .flagsOut = kS | kOV},
    {.name = "SubZeroSetsCarry", .code = {0x3E, 0x60}, .regs = {{0, 5}}, .cells = {{0, 5}}, .flagsOut = kCY},
    {.name = "SubBelowZero", .code = {0x61}, .regs = {{1, 1}}, .cells = {{0, 0xFFFFFFFF}}, .flagsOut = kS},
    {.name = "SbcBorrowsWithCarryClear", .code = {0x3D, 0x61}, .regs = {{0, 5}, {1, 3}}, .cells = {{0, 1}},
     .flagsOut = kCY},
    {.name = "SbcWithCarrySet", .code = {0x3D, 0x61}, .regs = {{0, 5}, {1, 3}}, .flagsIn = kCY,
     .cells = {{0, 2}}, .flagsOut = kCY},
    {.name = "CmpStoresNothing", .code = {0x3F, 0x61}, .regs = {{0, 3}, {1, 3}}, .cells = {{0, 3}},
     .flagsOut = kZ | kCY},
    {.name = "DecBelowZeroKeepsTheWholeCell", .code = {0xE1}, .cells = {{1, 0xFFFFFFFF}}, .flagsOut = kS},

    // ---- Logic, shifts, bytes ----
    {.name = "NotOfZero", .code = {0x4F}, .cells = {{0, 0xFFFFFFFF}}, .flagsOut = kS},
    {.name = "Div2OfMinusOneIsZero", .code = {0x3D, 0x96}, .regs = {{0, 0xFFFF}}, .cells = {{0, 0}},
     .flagsOut = kZ | kCY},
    {.name = "AsrOfMinusOne", .code = {0x96}, .regs = {{0, 0xFFFF}}, .cells = {{0, 0xFFFFFFFF}},
     .flagsOut = kS | kCY},
    {.name = "RolThroughCarry", .code = {0x04}, .regs = {{0, 0x8001}}, .flagsIn = kCY, .cells = {{0, 3}},
     .flagsOut = kCY},
    {.name = "RorThroughCarry", .code = {0x97}, .regs = {{0, 0x0001}}, .flagsIn = kCY, .cells = {{0, 0x8000}},
     .flagsOut = kS | kCY},
    {.name = "HibSignFromBit15", .code = {0xC0}, .regs = {{0, 0x8012}}, .cells = {{0, 0x80}}, .flagsOut = kS},
    {.name = "LobSignFromBit7", .code = {0x9E}, .regs = {{0, 0x1280}}, .cells = {{0, 0x80}}, .flagsOut = kS},
    {.name = "SexExtendsIntoTheWholeCell", .code = {0x95}, .regs = {{0, 0x0080}}, .cells = {{0, 0xFFFFFF80}},
     .flagsOut = kS},
    {.name = "MergeZeroMeansBitsPresent", .code = {0x70}, .regs = {{7, 0x1000}}, .cells = {{0, 0x1000}},
     .flagsOut = kZ},
    {.name = "MergeEveryFlag", .code = {0x70}, .regs = {{7, 0x8000}, {8, 0xC000}}, .cells = {{0, 0x80C0}},
     .flagsOut = kS | kZ | kCY | kOV},

    // ---- Multiplies ----
    {.name = "MultIsSigned", .code = {0x81}, .regs = {{0, 0x00FF}, {1, 2}}, .cells = {{0, 0xFFFFFFFE}},
     .flagsOut = kS},
    {.name = "UmultIsUnsigned", .code = {0x3D, 0x81}, .regs = {{0, 0x00FF}, {1, 2}}, .cells = {{0, 0x1FE}},
     .flagsOut = 0},
    {.name = "FmultIsTheUnsignedHighWord", .code = {0x9F}, .regs = {{0, 0xFFFF}, {6, 2}},
     .cells = {{0, 0xFFFF}}, .flagsOut = kS | kCY},
    {.name = "LmultLeavesTheProductInR4", .code = {0x3D, 0x9F}, .regs = {{0, 0x0100}, {6, 0x0080}},
     .cells = {{4, 0x8000}, {0, 0}}, .flagsOut = kZ | kCY},
    {.name = "LmultIntoR4KeepsTheHighWord", .code = {0x14, 0x3D, 0x9F}, .regs = {{0, 0x0100}, {6, 0x0080}},
     .cells = {{4, 0}}, .flagsOut = kZ},

    // ---- RAM ----
    {.name = "StwAtAnOddAddress", .code = {0x31}, .regs = {{0, 0xBBAA}, {1, 0x0101}},
     .ramOut = {{0x101, 0xAA}, {0x100, 0xBB}}},
    {.name = "LdwAndSbkUseTheLow16BitsOfTheLastAddress", .code = {0x23, 0x3D, 0x53, 0x12, 0x43, 0x90},
     .regs = {{0, 0xBEEF}, {3, 0xFFFF}}, .flagsIn = kCY, .cells = {{3, 0x1FFFF}, {2, 0x1234}},
     .ramIn = {{0xFFFE, 0x12}, {0xFFFF, 0x34}}, .ramOut = {{0xFFFF, 0xEF}, {0xFFFE, 0xBE}}},
    {.name = "LmsReadsTheWordAtTwiceItsOperand", .code = {0x3D, 0xA1, 0xFF}, .cells = {{1, 0x1234}},
     .ramIn = {{0x1FE, 0x34}, {0x1FF, 0x12}}},
    {.name = "SmsWritesTheHighByteAbove", .code = {0x3E, 0xA1, 0x80}, .regs = {{1, 0xBBAA}},
     .ramOut = {{0x100, 0xAA}, {0x101, 0xBB}}},
    {.name = "SmAndLmPairAnOddAddressWithTheByteBelow", .code = {0x3E, 0xF1, 0x01, 0x01, 0x3D, 0xF2, 0x01, 0x01},
     .regs = {{1, 0xBBAA}}, .cells = {{2, 0xBBAA}}, .ramOut = {{0x101, 0xAA}, {0x100, 0xBB}}},
    {.name = "RambSelectsTheSecondBank", .code = {0xA0, 0x01, 0x3E, 0xDF, 0x31}, .regs = {{1, 0x0010}},
     .ramOut = {{0x10010, 0x01}}, .pageOut = {{0x3C, 0x01}}},

    // ---- Immediates and the ROM buffer ----
    {.name = "IbtSignExtends", .code = {0xA0, 0x80}, .cells = {{0, 0xFFFFFF80}},
     .pageOut = {{0x00, 0x80}, {0x01, 0xFF}}},
    {.name = "RomBufferFollowsWritesToR14Only",
     .code = {0xFE, 0x00, 0x80, 0xEF, 0xA1, 0x01, 0xB1, 0x3F, 0xDF, 0x12, 0xEF, 0xDE, 0x13, 0xEF},
     .cells = {{0, 0xFE}, {2, 0xFE}, {3, 0x5A}}, .rom = {{0x018001, {0x5A}}}},
    {.name = "GetbsSignExtends", .code = {0xFE, 0x10, 0x80, 0x3F, 0xEF}, .cells = {{0, 0xFFFFFF80}},
     .more = {{0x8010, {0x80}}}},

    // ---- Flow ----
    {.name = "BeqOffsetZeroRunsTheDelaySlotTwice", .code = {0x09, 0x00, 0xD1}, .flagsIn = kZ, .cells = {{1, 2}}},
    {.name = "BeqNotTakenRunsTheDelaySlotOnce", .code = {0x09, 0x00, 0xD1}, .cells = {{1, 1}}},
    {.name = "BranchAfterAlt1KeepsAlt1ForTheDelaySlot", .code = {0x3D, 0x05, 0x02, 0x50, 0xD5, 0x50},
     .regs = {{0, 1}}, .flagsIn = kCY, .cells = {{0, 6}, {5, 0}}},
    {.name = "LoopAtOneFallsThrough", .code = {0x3C, 0x01}, .regs = {{12, 1}, {13, 0x8010}},
     .cells = {{12, 0}, {2, 0}}, .flagsOut = kZ, .more = {{0x8010, {0xD2, 0x00}}}},
    {.name = "LoopAtZeroWrapsAndJumps", .code = {0x3C, 0x01}, .regs = {{12, 0}, {13, 0x8010}},
     .cells = {{12, 0xFFFFFFFF}, {2, 1}}, .more = {{0x8010, {0xD2, 0x00}}}, .pageOut = {{0x18, 0xFF}, {0x19, 0xFF}}},
    {.name = "LinkFour", .code = {0x94}, .cells = {{11, 0x8005}}},
    {.name = "JmpRunsItsDelaySlot", .code = {0x99, 0xD1}, .regs = {{9, 0x8010}}, .cells = {{1, 1}, {2, 1}},
     .more = {{0x8010, {0xD2, 0x00}}}},
    {.name = "LjmpTakesItsDelaySlotFromTheOldBank", .code = {0x3D, 0x98, 0xD1}, .regs = {{0, 0x8000}, {8, 0x01}},
     .cells = {{1, 1}, {2, 1}}, .rom = {{0x018000, {0xD2, 0x00}}},
     .pageOut = {{0x34, 0x01}, {0x3E, 0x00}, {0x3F, 0x80}}},
};

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second
// ::testing::Test base beside the fixture's.
class SuperFXOps : public SuperFXCartridge, public ::testing::WithParamInterface<OpCase>
{
};

TEST_P(SuperFXOps, Runs)
{
    const OpCase& c = GetParam();
    // Has to come before Load, which writes the image out to the file the cartridge is loaded
    // from.
    for (const auto& [address, bytes] : c.rom)
        Put(address, bytes);
    Load();
    // Without both ROM and RAM the GSU would be held and the start would execute nothing.
    Give();
    for (const auto& [n, value] : c.regs)
        SetReg(n, value);
    // Stored straight into the page, because a Write that changes GO has effects of its own. The
    // whole byte is replaced, so GO is clear before the start.
    Page()[0x30] = c.flagsIn;
    for (const auto& [offset, value] : c.ramIn)
        Ram(offset) = value;
    // The table entry is const, so the STOP is appended to a copy.
    Bytes code = c.code;
    code.push_back(0x00);
    Code(0, 0x8000, code);
    for (const auto& [address, bytes] : c.more)
        Code(0, address, bytes);

    // The slice runs inside this call and no line ends follow, so a program has to finish within
    // one line budget, 278 instructions at the normal clock.
    Start(0x8000);

    // Fatal, since the checks below would otherwise compare the state of a half-run program.
    ASSERT_EQ(Page()[0x30] & kGO, 0) << "the program did not stop";
    for (const auto& [n, value] : c.cells)
        EXPECT_EQ(GSU.avReg[n], value) << "R" << n;
    if (c.flagsOut >= 0)
    {
        // 0x1E is Z, CY, S and OV together (0x02 + 0x04 + 0x08 + 0x10); other SFR bits are left
        // out of the comparison.
        EXPECT_EQ(Page()[0x30] & 0x1E, c.flagsOut);
    }
    for (const auto& [offset, value] : c.ramOut)
        EXPECT_EQ(Ram(offset), value) << "RAM " << std::hex << offset;
    for (const auto& [offset, value] : c.pageOut)
        EXPECT_EQ(Page()[offset], value) << "page " << std::hex << 0x3000 + offset;
}

INSTANTIATE_TEST_SUITE_P(Instructions, SuperFXOps, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OpCase>& info) { return std::string(info.param.name); });

class SuperFXRecord : public SuperFXCartridge
{
};

// The cache's activity lives in the record only.
TEST_F(SuperFXRecord, LjmpActivatesTheCacheAtItsTarget)
{
    Put(0x018000, {0x00});
    Load();
    Give();
    // The jump address, from the default source register R0. The cache base drops its low four
    // bits, so 0x8004 must give 0x8000 below.
    SetReg(0, 0x8004);
    // LJMP takes the new program bank from R8.
    SetReg(8, 0x01);
    // ALT1 and 0x98 form LJMP; the NOP after them is its delay slot, still fetched from bank 00.
    Code(0, 0x8000, {0x3D, 0x98, 0x01, 0x00});
    Start(0x8000);
    EXPECT_EQ(GSU.bCacheActive, 1);
    EXPECT_EQ(GSU.vCacheBaseReg, 0x8000u);
    EXPECT_EQ(GSU.vPrgBankReg, 1u);
}

} // namespace
} // namespace superfx_test
