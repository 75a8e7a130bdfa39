// Sound generator voices: BRR decoding, interpolation, key-on, envelopes, noise and pitch modulation.
#include "tests/apu/spc_dsp_fixture.h"

#include "core/apu/SPC_DSP_gauss.h"

#include <algorithm>
#include <array>

namespace spc_dsp_test
{
namespace
{

using D = SPC_DSP;

// ---------------------------------------------------------------------------------------------------
// The Gaussian table, checked against the published table's own properties.

TEST(SpcDspGauss, TableIsTheNonDecreasingPublishedTable)
{
    EXPECT_EQ(spc_dsp_gauss[0], 0);
    EXPECT_EQ(spc_dsp_gauss[511], 1305);
    for (int i = 1; i < 512; i++)
        EXPECT_LE(spc_dsp_gauss[i - 1], spc_dsp_gauss[i]) << "entry " << i;

    int exact = 0;
    for (int i = 0; i < 256; i++)
    {
        const int sum = spc_dsp_gauss[255 - i] + spc_dsp_gauss[511 - i] + spc_dsp_gauss[256 + i] + spc_dsp_gauss[i];
        EXPECT_GE(sum, 2047) << "offset " << i;
        EXPECT_LE(sum, 2049) << "offset " << i;
        exact += sum == 2048;
    }
    EXPECT_EQ(exact, 168);
}

// ---------------------------------------------------------------------------------------------------
// Key-on and a hand-computed square wave

class DspVoiceTest : public DspTest
{
  protected:
    // Values of the next decoded groups of voice v, in decoding order (runs sample by sample).
    std::vector<int> decode_stream(int v, int groups)
    {
        std::vector<int> values;
        for (int guard = 0; int(values.size()) < groups * 4 && guard < 2000; guard++)
        {
            const int before = voice(v).decode_pos;
            samples(1);
            if (voice(v).decode_pos != before)
                for (int i = 0; i < 4; i++)
                    values.push_back(voice(v).decoded[before + i]);
        }
        return values;
    }
};

class DspSquareWave : public DspVoiceTest, public ::testing::WithParamInterface<int>
{
};

// Voice 0 runs its last steps at the end of a sample and mixes into the next one, but is also keyed
// on one sample earlier (clock 30), so every voice gives the same stream.
TEST_P(DspSquareWave, FirstSamplesMatchHandComputation)
{
    const int v = GetParam();
    square_wave_sample();
    set_voice(v, 0, 0x1000, 0x7F, 0x40, 0xC0); // right volume -64
    w(D::r_mvoll, 0x40);
    w(D::r_mvolr, 0x40);
    w(D::r_kon, 1 << v);

    samples(15);
    ASSERT_EQ(written(), 15);

    // Interpolation at offset 0 weighs 370, 1305, 374 and 0 (/2048); +-14336 is 7 x 2048, so
    // each product is exact: 2590, 9135, 2618. Envelope 0x7F0, voice volumes 64 and -64, main 64.
    //   +,+,+ -> 14343 -> 14342 -> x2032>>11 = 14228 -> L 7114 -> 3557, R -7114 -> -3557
    //   +,+,- -> 9107 -> 9106 -> 9034 -> L 4517 -> 2258, R -4517 -> -2259
    //   +,-,- -> -9163 -> -9164 -> -9094 -> L -4547 -> -2274, R 4547 -> 2273
    //   -,-,- -> -14343 -> -14344 -> -14232 -> L -7116 -> -3558, R 3558
    //   -,-,+ -> -9107 -> -9108 -> -9038 -> L -4519 -> -2260, R 4519 -> 2259
    const std::pair<int, int> expected[15] = {
        {0, 0},         {0, 0},         {0, 0},         {0, 0},         {0, 0},
        {0, 0},         {0, 0},         {0, 0},         {3557, -3557},  {3557, -3557},
        {2258, -2259},  {-2274, 2273},  {-3558, 3558},  {-3558, 3558},  {-2260, 2259},
    };
    for (int k = 0; k < 15; k++)
        EXPECT_EQ(sample_at(k), expected[k]) << "sample " << k;

    EXPECT_EQ(vr(v, D::v_envx), 0x7F);
    // OUTX holds the output mixed into the last sample, >> 8: -9038 >> 8 = -36.
    EXPECT_EQ(vr(v, D::v_outx), 0xDC);
}

INSTANTIATE_TEST_SUITE_P(Voices, DspSquareWave, ::testing::Values(0, 3, 7));

TEST_F(DspVoiceTest, KeyOnGivesFiveSilentSamplesAndThreeDecodes)
{
    square_wave_sample();
    set_voice(0, 0, 0x1000, 0x7F);
    w(D::r_kon, 0x01);

    // Per sample, after it ran: start_delay, decode_pos, brr_offset, env_level.
    struct Row
    {
        int start_delay, decode_pos, brr_offset, env_level;
    };
    const Row rows[] = {
        {0, 0, 1, 0},     // sample 0: nothing latched yet
        {5, 0, 1, 0},     // sample 1: key-on latched at clock 30
        {4, 0, 1, 0},     // block address taken, header ignored
        {3, 4, 3, 0},     // first decode
        {2, 8, 5, 0},     // second
        {1, 0, 7, 0},     // third: 12 samples of history
        {0, 0, 7, 0x7F0}, // envelope runs; still silent
        {0, 0, 7, 0x7F0}, // first audible sample
    };
    for (int s = 0; s < int(std::size(rows)); s++)
    {
        samples(1);
        SCOPED_TRACE(s);
        EXPECT_EQ(voice(0).start_delay, rows[s].start_delay);
        EXPECT_EQ(voice(0).decode_pos, rows[s].decode_pos);
        EXPECT_EQ(voice(0).brr_offset, rows[s].brr_offset);
        EXPECT_EQ(voice(0).env_level, rows[s].env_level);
        EXPECT_EQ(voice(0).block_addr, s >= 2 ? kBlock : 0);
    }
    EXPECT_NE(dsp.m.cur_output, 0) << "voice 0 is the last voice to run in a sample";

    // KON written once starts the voice once.
    int restarts = 0;
    for (int s = 0; s < 200; s++)
    {
        samples(1);
        restarts += voice(0).start_delay == 5;
    }
    EXPECT_EQ(restarts, 0);
}

TEST_F(DspVoiceTest, KeyOnTakesTheStartAddressAndAnEndTakesTheLoopAddress)
{
    const int loop = kBlock + 0x100;
    put(kBlock, brr_block(0xB3, {1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7, 1, 2}));
    put(loop, brr_block(0xB3, {-1, -2, -3, -4, -5, -6, -7, -1, -2, -3, -4, -5, -6, -7, -1, -2}));
    set_sample(0, kBlock, loop);
    set_voice(2, 0, 0x1000, 0x7F);
    w(D::r_endx, 0);
    w(D::r_kon, 0x04);

    const std::vector<int> values = decode_stream(2, 5);
    ASSERT_EQ(values.size(), 20u);
    EXPECT_EQ(values[0], 1 << 11) << "(1 << 11 >> 1) doubled";
    EXPECT_EQ(values[16], -(1 << 11)) << "fifth group from the loop block";
    EXPECT_EQ(voice(2).block_addr, loop);
    samples(1);
    EXPECT_EQ(r(D::r_endx), 0x04);
}

TEST_F(DspVoiceTest, KeyOnClearsTheVoicesEndxBit)
{
    square_wave_sample();
    set_voice(0, 0, 0x1000, 0x7F);
    set_voice(1, 0, 0x1000, 0x7F);
    w(D::r_kon, 0x03);
    samples(30);
    ASSERT_EQ(r(D::r_endx), 0x03) << "both voices looped";

    w(D::r_kon, 0x01); // latched in sample 31; voice 0's ENDX bit goes early in sample 32
    samples(2);
    EXPECT_EQ(r(D::r_endx), 0x03);
    dsp.run(3);
    EXPECT_EQ(r(D::r_endx), 0x02);
}

// ---------------------------------------------------------------------------------------------------
// BRR decoding

struct ShiftCase
{
    int shift, nibble, stored;
};

void PrintTo(const ShiftCase& c, std::ostream* os) { *os << "shift " << c.shift << " nibble " << c.nibble; }

class DspBrrShift : public DspVoiceTest, public ::testing::WithParamInterface<ShiftCase>
{
};

TEST_P(DspBrrShift, FirstNibbleDecodesAsExpected)
{
    const ShiftCase c = GetParam();
    put(kBlock, brr_block(c.shift << 4, {c.nibble, 1}));
    set_sample(0, kBlock, kBlock);
    set_voice(0, 0, 0x1000, 0x7F);
    w(D::r_kon, 0x01);
    const std::vector<int> values = decode_stream(0, 1);
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], c.stored);
    EXPECT_EQ(values[2], 0);
}

// Stored samples are (nibble << shift) >> 1, doubled; shifts 13-15 give -2048 (stored -4096) for
// negative nibbles and 0 otherwise.
INSTANTIATE_TEST_SUITE_P(Shifts, DspBrrShift,
                         ::testing::Values(ShiftCase{0, 1, 0}, ShiftCase{0, -1, -2}, ShiftCase{1, 7, 14},
                                           ShiftCase{4, -8, -128}, ShiftCase{11, 7, 14336},
                                           ShiftCase{12, 7, 28672}, ShiftCase{12, -8, -32768},
                                           ShiftCase{13, 7, 0}, ShiftCase{13, -1, -4096},
                                           ShiftCase{14, 1, 0}, ShiftCase{14, -8, -4096},
                                           ShiftCase{15, -3, -4096}, ShiftCase{15, 7, 0}));

// All four nibbles of a group in their places, and the copies twelve on.
TEST_F(DspVoiceTest, BrrGroupDecodesEachNibbleInItsPlace)
{
    struct GroupCase
    {
        int shift;
        std::array<int, 4> stored; // of the nibbles -8, 7, -1, 3
    };
    for (const GroupCase& c : {GroupCase{0, {-8, 6, -2, 2}}, GroupCase{4, {-128, 112, -16, 48}},
                               GroupCase{12, {-32768, 28672, -4096, 12288}}, GroupCase{13, {-4096, 0, -4096, 0}}})
    {
        SCOPED_TRACE(c.shift);
        reset();
        put(kBlock, brr_block(c.shift << 4, {-8, 7, -1, 3}));
        set_sample(0, kBlock, kBlock);
        set_voice(0, 0, 0x1000, 0x7F);
        w(D::r_kon, 0x01);
        const std::vector<int> values = decode_stream(0, 1);
        ASSERT_EQ(values.size(), 4u);
        EXPECT_EQ((std::array<int, 4>{values[0], values[1], values[2], values[3]}), c.stored);
        for (int i = 0; i < 12; i++)
            EXPECT_EQ(voice(0).decoded[i + 12], voice(0).decoded[i]) << i;
    }
}

struct FilterCase
{
    const char* name;
    int last_shift, nibble14, nibble15; // the first block, filter 0: sets p2 and p1
    int header, first, second;          // the second block's header and first two nibbles
    int stored0, stored1;
};

void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }

class DspBrrFilter : public DspVoiceTest, public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(DspBrrFilter, SecondBlockStartsFromThePreviousSamples)
{
    const FilterCase c = GetParam();
    put(kBlock, brr_block(c.last_shift << 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, c.nibble14, c.nibble15}));
    put(kBlock + 9, brr_block(c.header, {c.first, c.second}));
    set_sample(0, kBlock, kBlock);
    set_voice(0, 0, 0x3FFF, 0x7F);
    w(D::r_kon, 0x01);

    const std::vector<int> values = decode_stream(0, 5);
    ASSERT_EQ(values.size(), 20u);
    EXPECT_EQ(values[16], c.stored0);
    EXPECT_EQ(values[17], c.stored1);
}

// First block, shift 8: nibbles 2 and 4 are stored as 512 and 1024, so p1 = 1024 and p2 = 512 >> 1.
//   filter 1: 512 - 32 = 480 -> 960; then 480 - 30 = 450 -> 900
//   filter 2: 1024 - 256 + 16 - 48 = 736 -> 1472; 1472 - 512 + 32 - 69 = 923 -> 1846
//   filter 3: 1024 - 256 - 104 + 48 = 712 -> 1424; 1424 - 512 - 145 + 96 = 863 -> 1726
// Shift 12 cases: nibble 7 adds 14336.
//   filter 1 on p1 = 28672: 14336 + 14336 - 896 = 27776, doubled wraps to -9984;
//            then -4992 + 312 = -4680 -> -9360
//   filter 2 on p1 = 28672, p2 = -16384: 57024 clamps to 32767, doubled wraps to -2;
//            then -2 - 14336 + 896 + 0 = -13442 -> -26884
//   filter 2 on p1 = -32768, p2 = 14336, nibble -8: -61056 clamps to -32768, doubled wraps to 0;
//            then 16384 - 1024 = 15360 -> 30720
INSTANTIATE_TEST_SUITE_P(Filters, DspBrrFilter,
                         ::testing::Values(FilterCase{"f1", 8, 2, 4, 0x04, 0, 0, 960, 900},
                                           FilterCase{"f2", 8, 2, 4, 0x08, 0, 0, 1472, 1846},
                                           FilterCase{"f3", 8, 2, 4, 0x0C, 0, 0, 1424, 1726},
                                           FilterCase{"f1_wraps", 12, 0, 7, 0xC4, 7, 0, -9984, -9360},
                                           FilterCase{"f2_clamps_high", 12, -8, 7, 0xC8, 7, 0, -2, -26884},
                                           FilterCase{"f2_clamps_low", 12, 7, -8, 0xC8, -8, 0, 0, 30720}),
                         [](const ::testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Interpolation, through the voice's output with envelope 0x7F0 (x 2032 >> 11, bit 0 cleared)

struct InterpCase
{
    const char* name;
    int window[5];
    int position;
    int output;
};

void PrintTo(const InterpCase& c, std::ostream* os) { *os << c.name; }

class DspInterpolation : public DspVoiceTest, public ::testing::WithParamInterface<InterpCase>
{
};

TEST_P(DspInterpolation, VoiceOutput)
{
    const InterpCase c = GetParam();
    set_voice(0, 0, 0, 0x7F);
    SPC_DSP::voice_t& v = voice(0);
    for (int i = 0; i < 12; i++)
        v.decoded[i] = v.decoded[i + 12] = i < 5 ? c.window[i] : 0;
    v.decode_pos = 0;
    v.position = c.position;
    v.env_level = 0x7F0;
    v.env_stage = D::env_attack;

    dsp.run(31); // through voice 0's output at clock 30
    EXPECT_EQ(dsp.m.cur_output, c.output);
}

// Offset 0 weighs 370, 1305, 374, 0; offset 0x40 weighs 168, 1210, 659, 11; offset 0x80 56, 965, 969, 58.
INSTANTIATE_TEST_SUITE_P(
    Cases, DspInterpolation,
    ::testing::Values(
        InterpCase{"constant", {14336, 14336, 14336, 14336, 0}, 0x0000, 14228},
        // 5919 + 20878 + 5983 = 32780 wraps to -32756 before the fourth term is added
        InterpCase{"three_terms_wrap_to_16_bits", {32766, 32766, 32766, 32766, 0}, 0x0000, -32502},
        // 27 + 471 + 473 + 28 = 999 -> 998 (summing before shifting would give 1000)
        InterpCase{"each_product_shifted", {1000, 1000, 1000, 1000, 0}, 0x0800, 990},
        InterpCase{"oldest_tap", {2048, 0, 0, 0, 0}, 0x0400, 166},
        InterpCase{"second_tap", {0, 2048, 0, 0, 0}, 0x0400, 1200},
        InterpCase{"third_tap", {0, 0, 2048, 0, 0}, 0x0400, 652},
        InterpCase{"newest_tap", {0, 0, 0, 2048, 0}, 0x0400, 8},
        InterpCase{"integer_part_selects_the_window", {-20000, 2048, 0, 0, 0}, 0x1400, 166}),
    [](const ::testing::TestParamInfo<InterpCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------------
// Sample end

TEST_F(DspVoiceTest, EndWithoutLoopSilencesAtTheHeaderAndSetsEndxAfterDecoding)
{
    put(kBlock, brr_block(0xB0, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
    put(kBlock + 9, brr_block(0xB1, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7}));
    set_sample(0, kBlock, kBlock);
    set_voice(0, 0, 0x1000, 0x7F);
    w(D::r_mvoll, 0x7F);
    w(D::r_kon, 0x01);

    // The last group of the first block is decoded in sample 11; sample 12 reads the end header.
    int silenced_after = -1, endx_after = -1;
    for (int s = 1; s <= 40; s++)
    {
        samples(1);
        if (silenced_after < 0 && s > 7 && voice(0).env_level == 0)
        {
            silenced_after = s;
            EXPECT_EQ(voice(0).env_stage, D::env_release);
        }
        if (endx_after < 0 && (r(D::r_endx) & 1))
            endx_after = s;
    }
    EXPECT_EQ(silenced_after, 13);
    // Four more decodes (samples 15, 19, 23, 27); ENDX is latched early in the next sample.
    EXPECT_EQ(endx_after, 29);
    EXPECT_EQ(voice(0).block_addr, kBlock) << "continues at the loop address, silently";

    EXPECT_NE(sample_at(13).first, 0) << "the sample that reads the header is still output";
    for (int k = 14; k < 40; k++)
        EXPECT_EQ(sample_at(k).first, 0) << "sample " << k;
}

// ---------------------------------------------------------------------------------------------------
// Pitch and pitch modulation

TEST_F(DspVoiceTest, PitchModulationKeepsThePositionBounded)
{
    put(kBlock, brr_block(0xC3, {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7})); // loud and constant
    set_sample(0, kBlock, kBlock);
    set_voice(0, 0, 0x1000, 0x7F);
    set_voice(1, 0, 0x3FFF, 0x7F);
    w(D::r_pmon, 0x02);
    w(D::r_kon, 0x03);

    int highest = 0;
    for (int s = 0; s < 300; s++)
    {
        samples(1);
        ASSERT_LE(voice(1).position, 0x7FFF) << "sample " << s;
        highest = std::max(highest, int(voice(1).position));
    }
    EXPECT_EQ(highest, 0x7FFF);
}

class DspPitchModulation : public DspVoiceTest
{
  protected:
    // Positions of `watched` over 100 samples, with voices 0, 1 and 7 playing and PMON = pmon.
    std::vector<int> positions(int watched, int pmon)
    {
        reset();
        put(kBlock, brr_block(0xC3, {7, 7, 7, 7, -7, -7, -7, -7, 7, 7, 7, 7, -7, -7, -7, -7}));
        set_sample(0, kBlock, kBlock);
        set_voice(0, 0, 0x0800, 0x7F);
        set_voice(1, 0, 0x0800, 0x7F);
        set_voice(7, 0, 0x1000, 0x7F);
        w(D::r_pmon, pmon);
        w(D::r_kon, 0x83);
        std::vector<int> p;
        for (int s = 0; s < 100; s++)
        {
            samples(1);
            p.push_back(voice(watched).position);
        }
        return p;
    }
};

TEST_F(DspPitchModulation, VoiceZeroIgnoresItsBitAndVoiceOneFollowsVoiceZero)
{
    EXPECT_EQ(positions(0, 0x01), positions(0, 0x00)) << "voice 0 has no modulator";
    EXPECT_NE(positions(1, 0x02), positions(1, 0x00)) << "voice 1 is modulated by voice 0";
}

// ---------------------------------------------------------------------------------------------------
// Envelopes

struct GainCase
{
    const char* name;
    int direct; // GAIN direct value first: level direct x 0x10
    int gain;
    int levels[3];
};

void PrintTo(const GainCase& c, std::ostream* os) { *os << c.name; }

class DspGain : public DspVoiceTest, public ::testing::WithParamInterface<GainCase>
{
};

TEST_P(DspGain, LevelsPerSample)
{
    const GainCase c = GetParam();
    square_wave_sample();
    set_voice(0, 0, 0x1000, c.direct);
    w(D::r_kon, 0x01);
    samples(7);
    ASSERT_EQ(voice(0).env_level, c.direct * 0x10) << "direct GAIN takes effect at once";

    vw(0, D::v_gain, c.gain);
    for (int i = 0; i < 3; i++)
    {
        samples(1);
        EXPECT_EQ(voice(0).env_level, c.levels[i]) << "step " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DspGain,
    ::testing::Values(GainCase{"direct", 0x10, 0x7F, {0x7F0, 0x7F0, 0x7F0}},
                      GainCase{"linear_decrease", 0x7F, 0x9F, {0x7D0, 0x7B0, 0x790}},
                      GainCase{"linear_decrease_stops_at_0", 0x01, 0x9F, {0, 0, 0}},
                      GainCase{"exponential_decrease", 0x7F, 0xBF, {0x7E8, 0x7E0, 0x7D8}},
                      GainCase{"exponential_decrease_low", 0x01, 0xBF, {0x0F, 0x0E, 0x0D}},
                      GainCase{"linear_increase", 0x10, 0xDF, {0x120, 0x140, 0x160}},
                      GainCase{"linear_increase_stops_at_7ff", 0x7E, 0xDF, {0x7FF, 0x7FF, 0x7FF}},
                      GainCase{"bent_increase_slows_from_600", 0x5E, 0xFF, {0x600, 0x608, 0x610}},
                      GainCase{"rate_0_holds", 0x7F, 0x80, {0x7F0, 0x7F0, 0x7F0}}),
    [](const ::testing::TestParamInfo<GainCase>& info) { return std::string(info.param.name); });

TEST_F(DspVoiceTest, BentIncreaseLooksAtTheLastComputedLevel)
{
    // Rate 30 fires when the counter (30719 - sample number) is even: on odd samples.
    square_wave_sample();
    set_voice(0, 0, 0x1000, 0x5F);
    w(D::r_kon, 0x01);
    samples(8);
    ASSERT_EQ(voice(0).env_level, 0x5F0);
    vw(0, D::v_gain, 0xFE);
    std::vector<int> levels;
    for (int i = 0; i < 4; i++)
    {
        samples(1);
        levels.push_back(voice(0).env_level);
    }
    // Sample 8 computes 0x610 but holds 0x5F0; sample 9 sees 0x610 and adds 8; sample 10 computes
    // 0x618 from 0x5F8 and holds; sample 11 adds 8 again.
    EXPECT_EQ(levels, (std::vector<int>{0x5F0, 0x5F8, 0x5F8, 0x600}));
}

TEST_F(DspVoiceTest, RateZeroNeverFiresOverTheWholeCounter)
{
    square_wave_sample();
    set_voice(0, 0, 0x1000, 0x7F);
    w(D::r_kon, 0x01);
    samples(7);
    vw(0, D::v_gain, 0x80); // linear decrease at rate 0
    for (int s = 0; s < 30720 + 10; s += 1024)
    {
        samples(1024);
        ASSERT_EQ(voice(0).env_level, 0x7F0) << "after " << s + 1024 << " samples";
    }
    ASSERT_EQ(dsp.m.noise_lfsr, 0x4000) << "noise rate 0 never fires either";

    // Release ignores the rate: 8 down per sample.
    w(D::r_koff, 0x01);
    samples(2);
    ASSERT_EQ(voice(0).env_stage, D::env_release);
    const int level = voice(0).env_level;
    samples(1);
    EXPECT_EQ(voice(0).env_level, level - 8);
}

TEST_F(DspVoiceTest, AdsrAttackDecayAndSustain)
{
    square_wave_sample();
    set_voice(0, 0, 0x1000, 0);
    vw(0, D::v_adsr1, 0xFF); // ADSR on, attack 15 (+0x400 at rate 31), decay 7 (rate 30)
    vw(0, D::v_adsr2, 0xA0); // sustain level 5, sustain rate 0
    w(D::r_kon, 0x01);
    samples(7);
    EXPECT_EQ(voice(0).env_level, 0x400);
    EXPECT_EQ(voice(0).env_stage, D::env_attack);
    samples(1);
    EXPECT_EQ(voice(0).env_level, 0x7FF);
    EXPECT_EQ(voice(0).env_stage, D::env_decay);

    int s = 0;
    while (voice(0).env_stage == D::env_decay && s++ < 2000)
        samples(1);
    ASSERT_EQ(voice(0).env_stage, D::env_sustain);
    EXPECT_EQ(voice(0).env_raw >> 8, 5);
    const int held = voice(0).env_level;
    samples(1000);
    EXPECT_EQ(voice(0).env_level, held) << "sustain rate 0";
}

// ---------------------------------------------------------------------------------------------------
// Noise

TEST_F(DspVoiceTest, NoiseShiftRegister)
{
    EXPECT_EQ(dsp.m.noise_lfsr, 0x4000);
    w(D::r_flg, 0x1F); // rate 31: every sample
    const int expected[] = {0x2000, 0x1000, 0x0800, 0x0400, 0x0200, 0x0100, 0x0080, 0x0040,
                            0x0020, 0x0010, 0x0008, 0x0004, 0x0002, 0x4001, 0x6000, 0x3000};
    for (int e : expected)
    {
        samples(1);
        EXPECT_EQ(dsp.m.noise_lfsr, e);
    }

    // A 15-bit register of maximal length.
    reset();
    w(D::r_flg, 0x1F);
    int period = 0;
    do
    {
        samples(1);
        period++;
    } while (dsp.m.noise_lfsr != 0x4000 && period < 40000);
    EXPECT_EQ(period, 32767);
}

TEST_F(DspVoiceTest, NoiseRateOneFirstFiresAfter2048Samples)
{
    w(D::r_flg, 0x01); // every 2048 samples, offset 0
    samples(2047);
    EXPECT_EQ(dsp.m.noise_lfsr, 0x4000);
    samples(1);
    EXPECT_EQ(dsp.m.noise_lfsr, 0x2000);
}

TEST_F(DspVoiceTest, NoiseVoiceOutputsTheRegisterAsSigned16Bits)
{
    square_wave_sample();
    set_voice(0, 0, 0x1000, 0x7F);
    w(D::r_mvoll, 0x40);
    w(D::r_non, 0x01); // noise rate 0: the register stays 0x4000, x2 = -32768
    w(D::r_kon, 0x01);
    samples(9);
    // -32768 x 0x7F0 >> 11 = -32512 -> voice L (x64 >> 7) -16256 -> main -8128
    EXPECT_EQ(sample_at(8).first, -8128);
    EXPECT_EQ(vr(0, D::v_outx), 0x81) << "-32512 >> 8";
}

// ---------------------------------------------------------------------------------------------------
// Key-on dump callback

int g_key_on_calls;
void count_key_on() { g_key_on_calls++; }

TEST_F(DspVoiceTest, KeyOnCallbackFiresOnceWhenArmed)
{
    g_key_on_calls = 0;
    square_wave_sample();
    set_voice(0, 0, 0x1000, 0x7F);
    dsp.set_key_on_callback(count_key_on);

    w(D::r_kon, 0x01);
    samples(20);
    EXPECT_EQ(g_key_on_calls, 0) << "not armed";

    dsp.arm_key_on_dump();
    w(D::r_kon, 0x01);
    samples(20);
    EXPECT_EQ(g_key_on_calls, 1);
    EXPECT_EQ(dsp.m.key_on_dump_armed, 0);

    w(D::r_kon, 0x01);
    samples(20);
    EXPECT_EQ(g_key_on_calls, 1) << "one-shot";
}

// A directory entry beyond $FFFF wraps to the bottom of RAM.
TEST_F(DspVoiceTest, DirectoryAddressWrapsAt16Bits)
{
    square_wave_sample();
    w(D::r_dir, 0xFF);
    put16(0x02FC, kBlock); // $FF00 + $FF x 4 = $102FC
    set_voice(0, 0xFF, 0x1000, 0x7F);
    w(D::r_kon, 0x01);
    samples(4);
    EXPECT_EQ(voice(0).block_addr, kBlock);
}

} // namespace
} // namespace spc_dsp_test
