/*
 * Hooks the DSP-1 into the chip front for each test and unhooks it afterwards, and moves 16-bit
 * words as byte pairs: Run sends through Command and WriteWord, then collects with ReadWord.
 */
#include "tests/core/chips/dsp1_fixture.h"

namespace dsp1_test
{

void DSP1Chip::SetUp()
{
    DSPLayout = {0, 0xC000};
    DSPReadHook = Kq7DSP1Read;
    DSPWriteHook = Kq7DSP1Write;
    Kq7DSPReset();
}

void DSP1Chip::TearDown()
{
    DSPReadHook = nullptr;
    DSPWriteHook = nullptr;
    DSPLayout = {};
    DSP1 = SDSP1{};
}

void DSP1Chip::WriteWord(int16_t word)
{
    Write(static_cast<uint8_t>(word));
    Write(static_cast<uint8_t>(static_cast<uint16_t>(word) >> 8));
}

int16_t DSP1Chip::ReadWord()
{
    // Fetched in its own statement, since C++ leaves the operand order of | open and two reads in
    // one expression could swap the bytes.
    const uint8_t low = Read();
    return static_cast<int16_t>(low | Read() << 8);
}

void DSP1Chip::Command(uint8_t command, std::initializer_list<int16_t> parameters)
{
    Write(command);
    for (int16_t p : parameters)
        WriteWord(p);
}

std::vector<int16_t> DSP1Chip::Run(uint8_t command, std::initializer_list<int16_t> parameters, int count)
{
    Command(command, parameters);
    std::vector<int16_t> words;
    for (int i = 0; i < count; i++)
        words.push_back(ReadWord());
    return words;
}

} // namespace dsp1_test
