/*
 * Hooks the DSP-4 handlers into the chip front and drives commands as bytes: command word,
 * parameters, then results until out_count is zero. A multi-step command continues through Step,
 * without a new command word.
 */
#include "tests/core/chips/dsp4_fixture.h"

namespace dsp4_test
{

void DSP4Chip::SetUp()
{
    DSPLayout = {5, 0xC000};
    DSPReadHook = Kq7DSP4Read;
    DSPWriteHook = Kq7DSP4Write;
    Kq7DSPReset();
}

void DSP4Chip::TearDown()
{
    DSPReadHook = nullptr;
    DSPWriteHook = nullptr;
    DSPLayout = {};
    DSP4 = SDSP4{};
}

void DSP4Chip::Command(uint16_t command)
{
    Write(static_cast<uint8_t>(command));
    Write(static_cast<uint8_t>(command >> 8));
}

void DSP4Chip::Send(std::initializer_list<Param> parameters)
{
    for (const Param& p : parameters)
        for (int i = 0; i < p.bytes; i++)
            Write(static_cast<uint8_t>(p.value >> (8 * i)));
}

std::vector<uint8_t> DSP4Chip::ReadAll()
{
    std::vector<uint8_t> bytes;
    // The bound, twice the 512-byte result area, ends the loop even if out_count never falls to
    // zero.
    while (DSP4.out_count != 0 && bytes.size() < 1024)
        bytes.push_back(Read());
    return bytes;
}

std::vector<uint8_t> DSP4Chip::Run(uint16_t command, std::initializer_list<Param> parameters)
{
    Command(command);
    Send(parameters);
    return ReadAll();
}

std::vector<uint8_t> DSP4Chip::Step(std::initializer_list<Param> parameters)
{
    Send(parameters);
    return ReadAll();
}

std::vector<int16_t> DSP4Chip::Words(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> words;
    // An odd last byte is dropped; the bytes FA FF give -6.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        words.push_back(static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8));
    return words;
}

std::pair<int, int> DSP4Chip::Waiting()
{
    // Right after command 0x0001 this gives {0, 44}: step 0, with 44 parameter bytes still to
    // come.
    if (DSP4.waiting4command) return {-1, 0};
    return {DSP4.Logic, DSP4.in_count - DSP4.in_index};
}

} // namespace dsp4_test
