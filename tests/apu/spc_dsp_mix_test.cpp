// Sound generator: echo, mixing, output buffer, the 32-clock schedule, registers and life cycle.
#include "tests/apu/spc_dsp_fixture.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace spc_dsp_test
{
namespace
{

using D = SPC_DSP;

constexpr int kEcho = 0x4000; // echo buffer page $40

class DspEchoTest : public DspTest
{
  protected:
    void SetUp() override
    {
        DspTest::SetUp();
        // Loaded rather than written: a written ESA is latched at clock 29, one sample late.
        uint8_t regs[D::register_count] = {};
        regs[D::r_dir] = kDirPage;
        regs[D::r_esa] = kEcho >> 8;
        dsp.load_registers(regs);
    }

    // Only FIR tap `tap` at 1.0 (0x40 >> 6), echo volume 0.5 on both sides.
    void single_tap(int tap)
    {
        w(tap * 0x10 + D::r_fir, 0x40);
        w(D::r_evoll, 0x40);
        w(D::r_evolr, 0x40);
    }
};

// ---------------------------------------------------------------------------------------------------
// Echo

TEST_F(DspEchoTest, EdlZeroReadsAndWritesTheSameFourBytesEverySample)
{
    single_tap(7);
    w(D::r_efb, 0x40); // feedback 0.5
    put16(kEcho, 0x1000);
    put16(kEcho + 2, 0x2000);
    put(kEcho - 4, {0xAA, 0xAA, 0xAA, 0xAA});
    put(kEcho + 4, {0xAA, 0xAA, 0xAA, 0xAA});

    // Read v >> 1, through tap 7 and out at half; fed back at half and written over v: a quarter per
    // sample, bit 0 cleared at each stage.
    const std::pair<int, int> expected[] = {{1024, 2048}, {256, 512}, {64, 128}, {16, 32},
                                            {4, 8},       {1, 2},     {0, 0},    {0, 0}};
    for (int k = 0; k < int(std::size(expected)); k++)
    {
        samples(1);
        EXPECT_EQ(sample_at(k), expected[k]) << "sample " << k;
        EXPECT_EQ(dsp.m.echo_pos, 0);
    }
    for (int i = 0; i < 4; i++)
    {
        EXPECT_EQ(ram[kEcho - 4 + i], 0xAA);
        EXPECT_EQ(ram[kEcho + 4 + i], 0xAA);
    }
}

class DspEchoTap : public DspEchoTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(DspEchoTap, TapZeroWeighsTheOldestSample)
{
    const int tap = GetParam();
    single_tap(tap);
    put16(kEcho, 0x1000); // read once, then overwritten with 0
    samples(10);
    for (int k = 0; k < 10; k++)
        EXPECT_EQ(sample_at(k).first, k == 7 - tap ? 1024 : 0) << "sample " << k;
}

INSTANTIATE_TEST_SUITE_P(Taps, DspEchoTap, ::testing::Range(0, 8));

TEST_F(DspEchoTest, FilterSumWrapsAfterTheSeventhTap)
{
    // Every history entry 0x3FFF after eight samples. Taps 0-6 at 0x7F: 16383 x 127 >> 6 = 32510 each,
    // 227570 in all, wrapped to 16 bits: 30962. Tap 7 at -128: -32766. Sum -1804 (saturating
    // instead of wrapping would give 32766). Output at 127/128: -1790.
    for (int t = 0; t < 7; t++)
        w(t * 0x10 + D::r_fir, 0x7F);
    w(7 * 0x10 + D::r_fir, 0x80);
    w(D::r_evoll, 0x7F);
    w(D::r_flg, 0x20); // keep the buffer
    put16(kEcho, 0x7FFE);
    samples(9);
    EXPECT_EQ(dsp.m.echo_in[0], -1804);
    EXPECT_EQ(sample_at(8).first, -1790);
}

TEST_F(DspEchoTest, WriteDisableKeepsTheBufferButStillFilters)
{
    single_tap(7);
    w(D::r_efb, 0x40);
    w(D::r_flg, 0x20);
    put16(kEcho, 0x1000);
    put16(kEcho + 2, 0x2000);
    samples(6);
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(sample_at(k), std::make_pair(1024, 2048)) << "sample " << k;
    EXPECT_EQ(get16s(kEcho), 0x1000);
    EXPECT_EQ(get16s(kEcho + 2), 0x2000);
}

TEST_F(DspEchoTest, PositionWrapsAtTheSizeTakenWhenItWasZero)
{
    w(D::r_edl, 1); // 0x800 bytes: 512 samples
    int wraps = 0, highest = 0, first_wrap = -1;
    for (int s = 1; s <= 512 + 1024; s++)
    {
        if (s == 100)
            w(D::r_edl, 2); // takes effect at the next wrap
        samples(1);
        highest = std::max(highest, int(dsp.m.echo_pos));
        if (dsp.m.echo_pos == 0)
        {
            if (wraps++ == 0)
            {
                first_wrap = s;
                EXPECT_EQ(highest, 0x7FC);
            }
        }
    }
    EXPECT_EQ(first_wrap, 512);
    EXPECT_EQ(wraps, 2);
    EXPECT_EQ(highest, 0xFFC);
    EXPECT_EQ(dsp.m.echo_size, 0x1000);
}

class DspEchoBootRom : public DspTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(DspEchoBootRom, WritesAtFFC0LandUnderAMappedRom)
{
    const bool mapped = GetParam() != 0;
    uint8_t rom[64];
    uint8_t under[64] = {};
    for (int i = 0; i < 64; i++)
    {
        rom[i] = uint8_t(i ^ 0x5A);
        ram[0xFFC0 + i] = rom[i]; // what the sound CPU shows while the ROM is mapped
    }
    dsp.set_boot_rom(rom, under);
    dsp.set_boot_rom_mapped(mapped);

    square_wave_sample();
    set_voice(0, 0, 0x1000, 0x7F);
    w(D::r_eon, 0x01);
    w(D::r_esa, 0xFF);
    w(D::r_edl, 1); // $FF00 upward, wrapping to $0000 after 64 samples
    w(D::r_kon, 0x01);
    samples(70);

    int ram_changed = 0, under_changed = 0;
    for (int i = 0; i < 64; i++)
    {
        ram_changed += ram[0xFFC0 + i] != rom[i];
        under_changed += under[i] != 0;
    }
    if (mapped)
    {
        EXPECT_EQ(ram_changed, 0) << "the ROM's bytes stay visible";
        EXPECT_GT(under_changed, 32);
    }
    else
    {
        EXPECT_GT(ram_changed, 32);
        EXPECT_EQ(under_changed, 0);
    }
    EXPECT_NE(get16s(0xFF80), 0) << "below $FFC0 the echo writes RAM";
    EXPECT_NE(get16s(0x0010), 0) << "and wraps to $0000";
}

INSTANTIATE_TEST_SUITE_P(Mapped, DspEchoBootRom, ::testing::Values(0, 1));

// ---------------------------------------------------------------------------------------------------
// Mixing: channel mask, mute, soft reset

struct MaskCase
{
    int mask;
    std::pair<int, int> output, echo;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << "mask 0x" << std::hex << c.mask; }

class DspChannelMask : public DspEchoTest, public ::testing::WithParamInterface<MaskCase>
{
};

TEST_P(DspChannelMask, MaskedSidesLeaveMixAndEcho)
{
    const MaskCase c = GetParam();
    dsp.set_channel_mask(c.mask);
    square_wave_sample();
    set_voice(0, 0, 0x1000, 0x7F);
    w(D::r_mvoll, 0x40);
    w(D::r_mvolr, 0x40);
    w(D::r_eon, 0x01);
    w(D::r_kon, 0x01);
    samples(9);

    // Voice output 14228 -> 7114 per side -> main 3557; the echo send (7114) is written in sample 8.
    EXPECT_EQ(sample_at(8), c.output);
    EXPECT_EQ(std::make_pair(get16s(kEcho), get16s(kEcho + 2)), c.echo);
    EXPECT_EQ(vr(0, D::v_envx), 0x7F) << "a masked voice still runs";
    EXPECT_EQ(vr(0, D::v_outx), 14228 >> 8);
}

INSTANTIATE_TEST_SUITE_P(Masks, DspChannelMask,
                         ::testing::Values(MaskCase{0xFFFF, {3557, 3557}, {7114, 7114}},
                                           MaskCase{0x0101, {3557, 3557}, {7114, 7114}},
                                           MaskCase{0xFFFE, {0, 3557}, {0, 7114}},
                                           MaskCase{0xFEFF, {3557, 0}, {7114, 0}},
                                           MaskCase{0xFEFE, {0, 0}, {0, 0}}));

TEST_F(DspEchoTest, MuteSilencesTheOutputOnly)
{
    square_wave_sample();
    set_voice(0, 0, 0x1000, 0x7F);
    w(D::r_mvoll, 0x40);
    w(D::r_eon, 0x01);
    w(D::r_flg, 0x40);
    w(D::r_kon, 0x01);
    samples(12);
    for (int k = 0; k < 12; k++)
        EXPECT_EQ(sample_at(k), std::make_pair(0, 0)) << "sample " << k;
    EXPECT_EQ(voice(0).env_level, 0x7F0);
    EXPECT_NE(get16s(kEcho), 0) << "echo is still written";

    w(D::r_flg, 0x00);
    samples(1);
    EXPECT_NE(sample_at(12).first, 0);
}

TEST_F(DspTest, SoftResetSilencesUntilFlgIsCleared)
{
    square_wave_sample();
    set_voice(0, 0, 0x1000, 0x7F);
    w(D::r_mvoll, 0x40);
    w(D::r_kon, 0x01);
    samples(12);
    ASSERT_NE(sample_at(11).first, 0);
    dsp.run(5);

    dsp.soft_reset_dsp();
    EXPECT_EQ(r(D::r_flg), 0xE0);
    EXPECT_EQ(r(D::r_dir), kDirPage);
    EXPECT_EQ(vr(0, D::v_gain), 0x7F);
    EXPECT_EQ(dsp.m.clock_phase, 0);
    EXPECT_EQ(dsp.m.noise_lfsr, 0x4000);
    EXPECT_EQ(dsp.m.odd_sample, 1);

    const int before = written();
    samples(40);
    for (int k = before; k < written(); k++)
        EXPECT_EQ(sample_at(k), std::make_pair(0, 0)) << "sample " << k;
    EXPECT_EQ(voice(0).env_level, 0);

    w(D::r_flg, 0x00);
    w(D::r_kon, 0x01);
    samples(12);
    EXPECT_NE(sample_at(written() - 1).first, 0);
}

// ---------------------------------------------------------------------------------------------------
// Output buffer

TEST_F(DspEchoTest, FullBufferContinuesInTheSpareArea)
{
    single_tap(7);
    w(D::r_efb, 0x40);
    put16(kEcho, 0x1000);
    put16(kEcho + 2, 0x2000);

    int16_t buf[4] = {};
    dsp.set_output(buf, 4);
    samples(2);
    EXPECT_EQ(buf[0], 1024);
    EXPECT_EQ(buf[1], 2048);
    EXPECT_EQ(buf[2], 256);
    EXPECT_EQ(buf[3], 512);
    EXPECT_EQ(dsp.out_pos(), dsp.extra());

    samples(2);
    EXPECT_EQ(dsp.extra()[0], 64);
    EXPECT_EQ(dsp.extra()[3], 32);
    samples(6);
    EXPECT_EQ(dsp.out_pos(), dsp.extra()) << "the spare area is reused from its start";
}

// Without echo writes and with every voice silent, a run of whole samples fills the buffer and goes on in
// the spare area as clock by clock, with the echo heard or not.
TEST_F(DspEchoTest, SilentRunsFillTheBufferAndContinueInTheSpareArea)
{
    for (const int evol : {0, 0x40})
    {
        std::vector<int16_t> got[2];
        for (const bool by_clock : {false, true})
        {
            SetUp();
            single_tap(7);
            w(D::r_evoll, evol);
            w(D::r_evolr, evol);
            w(D::r_flg, 0x20);
            put16(kEcho, 0x1000);
            put16(kEcho + 2, 0x2000);
            int16_t buf[6];
            std::fill(std::begin(buf), std::end(buf), int16_t(0x5555));
            std::fill(dsp.extra(), dsp.extra() + D::extra_size, int16_t(0x5555));
            dsp.set_output(buf, 6);
            samples(1); // FLG is latched
            if (by_clock)
                for (int c = 0; c < 32 * 24; c++)
                    dsp.run(1);
            else
                samples(24);
            got[by_clock].assign(std::begin(buf), std::end(buf));
            got[by_clock].insert(got[by_clock].end(), dsp.extra(), dsp.extra() + D::extra_size);
            got[by_clock].push_back(int16_t(dsp.out_pos() - dsp.extra()));
        }
        EXPECT_EQ(got[0], got[1]) << "echo volume " << evol;
        EXPECT_EQ(got[0][2], evol ? 1024 : 0);
        EXPECT_EQ(got[0].back(), (2 * 22) % D::extra_size);
    }
}

TEST_F(DspTest, BufferWithoutRoomMeansTheSpareArea)
{
    dsp.set_output(nullptr, 0);
    EXPECT_EQ(dsp.out_pos(), dsp.extra());
    int16_t buf[2];
    dsp.set_output(buf, 0);
    EXPECT_EQ(dsp.out_pos(), dsp.extra());
    samples(20);
    EXPECT_GE(dsp.out_pos(), dsp.extra());
    EXPECT_LT(dsp.out_pos(), dsp.extra_end());
}

// ---------------------------------------------------------------------------------------------------
// The schedule

TEST_F(DspTest, RunOfOneFromClock31EndsAtPhaseZero)
{
    vw(0, D::v_pitchh, 0x01); // voice 0 idles at pitch 0x100; its position moves at clock 31 only
    dsp.run(31);
    EXPECT_EQ(written(), 1);
    EXPECT_EQ(voice(0).position, 0);
    dsp.run(1);
    EXPECT_EQ(dsp.m.clock_phase, 0);
    EXPECT_EQ(voice(0).position, 0x100);
    EXPECT_EQ(written(), 1);
    dsp.run(27);
    EXPECT_EQ(written(), 1) << "the sample is written at clock 27";
    EXPECT_EQ(voice(0).position, 0x100);
    dsp.run(1);
    EXPECT_EQ(written(), 2);
}

TEST_F(DspTest, ThirtyTwoClocksFromAnyPhaseMakeOneSample)
{
    for (int phase = 0; phase < 32; phase++)
    {
        reset();
        if (phase)
            dsp.run(phase);
        const int before = written();
        dsp.run(32);
        EXPECT_EQ(written() - before, 1) << "phase " << phase;
        EXPECT_EQ(dsp.m.clock_phase, phase);
    }
}

// A busy scene gives the same samples and RAM whatever the run lengths.
class DspScene : public DspEchoTest
{
  protected:
    void build()
    {
        put(kBlock, brr_block(0xB2, {7, 3, -2, -8, 5, 1, 0, -4, 6, -6, 2, 2, -1, 4, -3, 7}));
        put(kBlock + 9, brr_block(0xA7, {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 7, -7, 0, 1}));
        set_sample(0, kBlock, kBlock);
        set_voice(0, 0, 0x0FA0, 0x7F, 0x50, 0xB0);
        set_voice(3, 0, 0x2345, 0xDC, 0x30, 0x60);
        set_voice(6, 0, 0x0777, 0x7F, 0x7F, 0x7F);
        vw(5, D::v_adsr1, 0x8F);
        vw(5, D::v_adsr2, 0x2A);
        set_voice(5, 0, 0x1800, 0, 0x40, 0x40);
        vw(5, D::v_adsr1, 0xCA);
        w(D::r_mvoll, 0x60);
        w(D::r_mvolr, 0x50);
        w(D::r_evoll, 0x30);
        w(D::r_evolr, 0xD0);
        w(D::r_efb, 0x50);
        w(D::r_eon, 0x49);
        w(D::r_pmon, 0x48);
        w(D::r_non, 0x40);
        w(D::r_flg, 0x1C);
        w(D::r_edl, 2);
        for (int t = 0; t < 8; t++)
            w(t * 0x10 + D::r_fir, (t * 37 + 11) & 0xFF);
        w(D::r_kon, 0x69);
    }

    // The generator's saved state.
    std::vector<uint8_t> state()
    {
        std::vector<uint8_t> bytes;
        StateCopier copier(
            [](void* user, void* data, int length) {
                auto& to = *static_cast<std::vector<uint8_t>*>(user);
                const auto* b = static_cast<const uint8_t*>(data);
                to.insert(to.end(), b, b + length);
            },
            &bytes);
        dsp.transfer_state(copier);
        return bytes;
    }
};

TEST_F(DspScene, ChunkedRunsMatchOneRun)
{
    const int total = 32 * 2000 + 5;
    build();
    dsp.run(total);
    const std::vector<int16_t> whole(out.begin(), out.begin() + dsp.sample_count());
    const std::vector<uint8_t> whole_ram = ram;
    ASSERT_GT(whole.size(), 3000u);

    SetUp();
    build();
    const int chunks[] = {1, 2, 3, 5, 7, 11, 13, 31, 32, 33, 64, 100};
    int done = 0;
    for (int i = 0; done < total; i++)
    {
        const int n = std::min(chunks[i % std::size(chunks)], total - done);
        dsp.run(n);
        done += n;
    }
    const std::vector<int16_t> chunked(out.begin(), out.begin() + dsp.sample_count());
    EXPECT_EQ(chunked, whole);
    EXPECT_TRUE(ram == whole_ram);
    int nonzero = 0;
    for (int16_t s : whole)
        nonzero += s != 0;
    EXPECT_GT(nonzero, 3000) << "the scene makes sound";
}

// Every run ends, whatever its start and length, in the state a run clock by clock has at that clock:
// the stream holds what one step hands to the next, such as the directory entry of the voice in
// progress. The voices read different entries, start and loop addresses.
TEST_F(DspScene, EveryRunEndsInTheStateOfAClockByClockRun)
{
    const auto scene = [this] {
        build();
        set_sample(1, kBlock + 9, kBlock + 9);
        set_sample(2, kBlock, kBlock + 9);
        vw(3, D::v_srcn, 1);
        vw(5, D::v_srcn, 2);
        vw(6, D::v_srcn, 1);
    };
    const int total = 32 * 400;
    scene();
    std::vector<std::vector<uint8_t>> by_clock;
    for (int c = 0; c < total; c++)
    {
        dsp.run(1);
        by_clock.push_back(state());
    }

    SetUp();
    scene();
    int done = 0;
    for (int n = 1; done + n <= total; n = n % 40 + 1)
    {
        dsp.run(n);
        done += n;
        ASSERT_EQ(state(), by_clock[size_t(done - 1)]) << "run of " << n << " clocks to clock " << done;
    }
}

// Without echo writes the scene falls silent: voices keyed off to level 0 run their stretches at once and the
// echo, read from RAM, is heard or not as its volumes, the mute and ESA change. Key-ons, KOFF and DIR writes
// land between stretches. Long runs, cut at each write, end in the states of a run clock by clock, with the
// same samples.
TEST_F(DspScene, SilentStretchesMatchAClockByClockRun)
{
    struct Write
    {
        int sample, addr, value;
    };
    const Write writes[] = {
        {0, D::r_flg, 0x3C},    {0, D::r_koff, 0},       {0, D::r_kon, 0x69},     {60, D::r_koff, 0x69},
        {420, D::r_evoll, 0},   {421, D::r_evolr, 0},    {600, D::r_evoll, 0x40}, {700, D::r_esa, 0x50},
        {760, D::r_flg, 0x7C},  {850, D::r_dir, 0x21},   {900, D::r_flg, 0x3C},   {901, D::r_koff, 0},
        {1000, D::r_kon, 0x01}, {1001, D::r_koff, 0x01}, {1100, D::r_evoll, 0},   {1400, D::r_evolr, 0x90},
        {1500, D::r_kon, 0x80}, {1502, D::r_koff, 0x80}, {1600, D::r_flg, 0x3F},
    };
    const int total = 32 * 1900;
    const auto scene = [this] {
        build();
        for (int a = kEcho; a < 0x6000; a++)
            ram[size_t(a)] = uint8_t(a * 97 + (a >> 7) * 13);
        // A second directory: voice 0 on a sample that loops into the second block.
        put16(0x2100, kBlock + 9);
        put16(0x2102, kBlock);
        vw(7, D::v_srcn, 0);
        set_voice(7, 0, 0x3FFF, 0x7F);
    };
    // Runs of these lengths, cut at each write.
    const int runs[] = {1, 32 * 64 + 5, 32 * 3, 32 * 70 + 31, 64, 32 * 200, 7, 32 * 2};

    scene();
    std::vector<std::pair<int, std::vector<uint8_t>>> ends;
    size_t next = 0;
    for (int done = 0, i = 0; done < total; i++)
    {
        while (next < std::size(writes) && writes[next].sample * 32 == done)
        {
            w(writes[next].addr, writes[next].value);
            next++;
        }
        int n = std::min(runs[size_t(i) % std::size(runs)], total - done);
        if (next < std::size(writes))
            n = std::min(n, writes[next].sample * 32 - done);
        dsp.run(n);
        done += n;
        ends.emplace_back(done, state());
    }
    const std::vector<int16_t> long_runs(out.begin(), out.begin() + dsp.sample_count());
    const std::vector<uint8_t> long_ram = ram;

    SetUp();
    scene();
    next = 0;
    size_t end = 0;
    for (int c = 0; c < total; c++)
    {
        while (next < std::size(writes) && writes[next].sample * 32 == c)
        {
            w(writes[next].addr, writes[next].value);
            next++;
        }
        dsp.run(1);
        if (ends[end].first == c + 1)
        {
            ASSERT_EQ(ends[end++].second, state()) << "run ending at clock " << c + 1;
        }
    }
    const std::vector<int16_t> by_clock(out.begin(), out.begin() + dsp.sample_count());
    EXPECT_EQ(long_runs, by_clock);
    EXPECT_TRUE(ram == long_ram);
    for (const D::voice_t& v : dsp.m.voices)
        EXPECT_EQ(v.env_level | v.env_stage, 0) << "the scene ends silent";
    int heard = 0;
    for (int k = 900; k < 1000; k++)
        heard += by_clock[size_t(2 * k)] != 0;
    EXPECT_GT(heard, 90) << "the echo alone is heard while the voices are silent";
}

// Voices released at level 0 walk a loop of blocks of 0s (unfiltered, filtered, shift 13) after a sounding
// block that leaves them a history, or a loop through that block: groups of 0s are decoded only where the
// history or a filter can make them other than 0s. Silent stretches move the echo position (buffers of no
// length, one that wraps every 512 samples, a long one) and the counter (across its wrap; with noise, step
// by step) over the samples whose history entries are not read. Long runs end in the states of a run clock
// by clock, with the same samples.
TEST_F(DspScene, QuietVoicesOnBlocksOfZerosMatchAClockByClockRun)
{
    struct Case
    {
        int flg, edl, evol;
    };
    const Case cases[] = {{0x20, 0, 0}, {0x20, 1, 0}, {0x60, 15, 0x40}, {0x20, 1, 0x40}, {0x3C, 1, 0}, {0x21, 0, 0}};
    const int total = 32 * 1500;
    const int runs[] = {32 * 64 + 5, 32 * 40, 32 * 3 + 7, 32 * 200, 1, 32 * 64, 32 * 9 + 30};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "FLG " << c.flg << ", EDL " << c.edl << ", EVOL " << c.evol);
        const auto scene = [&] {
            SetUp();
            for (int a = kEcho; a < 0x8000; a++)
                ram[size_t(a)] = uint8_t(a * 97 + (a >> 7) * 13);
            put(kBlock, brr_block(0xB0, {7, -3, 5, 1, -8, 6, 2, -5, 4, 4, -7, 3, 0, 6, -2, 7}));
            put(kBlock + 9, brr_block(0xB4, {}));
            put(kBlock + 18, brr_block(0xC8, {}));
            put(kBlock + 27, brr_block(0xD0, {}));
            put(kBlock + 36, brr_block(0x07, {}));
            // Voices 0-3 loop over the blocks of 0s, voices 4-7 through the sounding block too.
            set_sample(0, kBlock, kBlock + 9);
            set_sample(1, kBlock, kBlock);
            const int pitches[] = {0x3FFF, 0x1000, 0x0800, 0x0100, 0x2345, 0, 0x0FA0, 0x3000};
            for (int v = 0; v < 8; v++)
                set_voice(v, v / 4, pitches[v], 0x40);
            w(D::r_evoll, c.evol);
            w(D::r_evolr, c.evol);
            w(D::r_edl, c.edl);
            w(D::r_flg, c.flg);
            w(D::r_kon, 0xFF);
            dsp.m.rate_counter = 900; // wraps within the silence
        };
        const auto koff = [&](int clock) {
            if (clock == 32 * 40)
                w(D::r_koff, 0xFF);
        };

        scene();
        std::vector<std::pair<int, std::vector<uint8_t>>> ends;
        for (int done = 0, i = 0; done < total; i++)
        {
            koff(done);
            int n = std::min(runs[size_t(i) % std::size(runs)], total - done);
            if (done < 32 * 40)
                n = std::min(n, 32 * 40 - done);
            dsp.run(n);
            done += n;
            ends.emplace_back(done, state());
        }
        const std::vector<int16_t> long_runs(out.begin(), out.begin() + dsp.sample_count());
        for (const D::voice_t& v : dsp.m.voices)
            ASSERT_EQ(v.env_level | v.env_stage, 0) << "the voices end silent";

        scene();
        size_t end = 0;
        for (int clock = 0; clock < total; clock++)
        {
            koff(clock);
            dsp.run(1);
            if (ends[end].first == clock + 1)
            {
                ASSERT_EQ(ends[end++].second, state()) << "run ending at clock " << clock + 1;
            }
        }
        const std::vector<int16_t> by_clock(out.begin(), out.begin() + dsp.sample_count());
        EXPECT_EQ(long_runs, by_clock);
    }
}

// Eight full-scale voices, left at full volume and right at full negative volume, with echo and feedback
// at full: the sums clamp at both ends. Whole samples mix both channels and the FIR taps at once, a run
// clock by clock one step at a time; both clamp alike.
TEST_F(DspEchoTest, ClampedSumsAreTheSameOnWholeSamplesAndClockByClock)
{
    const auto scene = [this] {
        square_wave_sample();
        for (int v = 0; v < 8; v++)
            set_voice(v, 0, 0x0800 + 0x1A3 * v, 0x7F, 0x7F, 0x80);
        w(D::r_mvoll, 0x7F);
        w(D::r_mvolr, 0x7F);
        w(D::r_evoll, 0x7F);
        w(D::r_evolr, 0x7F);
        w(D::r_efb, 0x7F);
        w(D::r_eon, 0xFF);
        w(D::r_flg, 0x00);
        w(D::r_edl, 1);
        for (int t = 0; t < 8; t++)
            w(t * 0x10 + D::r_fir, t == 7 ? 0x80 : 0x7F);
        w(D::r_kon, 0xFF);
    };
    const int total = 32 * 3000;

    scene();
    dsp.run(total);
    const std::vector<int16_t> whole(out.begin(), out.begin() + dsp.sample_count());
    const std::vector<uint8_t> whole_ram = ram;

    SetUp();
    scene();
    for (int c = 0; c < total; c++)
        dsp.run(1);
    const std::vector<int16_t> by_clock(out.begin(), out.begin() + dsp.sample_count());

    EXPECT_EQ(whole, by_clock);
    EXPECT_TRUE(ram == whole_ram);

    // The scene reaches the clamps: the output at both ends, and the echo buffer written at the
    // feedback's clamped (even) ends.
    EXPECT_NE(std::count(whole.begin(), whole.end(), int16_t(0x7FFF)), 0);
    EXPECT_NE(std::count(whole.begin(), whole.end(), int16_t(-0x8000)), 0);
    bool high = false;
    bool low = false;
    for (int a = kEcho; a < kEcho + 0x800; a += 2)
    {
        high |= get16s(a) == 0x7FFE;
        low |= get16s(a) == -0x8000;
    }
    EXPECT_TRUE(high && low);
}

// ---------------------------------------------------------------------------------------------------
// Registers and life cycle

TEST_F(DspTest, RegisterWritesWithSideEffects)
{
    square_wave_sample();
    set_voice(0, 0, 0x1000, 0x7F);
    w(D::r_kon, 0x01);
    EXPECT_EQ(dsp.m.kon_pending, 0x01);
    samples(30);
    ASSERT_EQ(r(D::r_endx), 0x01) << "the square wave looped";

    // Any write clears ENDX.
    w(D::r_endx, 0x5A);
    EXPECT_EQ(r(D::r_endx), 0);
    EXPECT_EQ(dsp.m.endx_latch, 0);

    // ENVX and OUTX hold a written value until the generator next stores them (clocks 3 and 4).
    w(D::v_envx, 0x33);
    w(D::v_outx, 0x44);
    EXPECT_EQ(vr(0, D::v_envx), 0x33);
    EXPECT_EQ(vr(0, D::v_outx), 0x44);
    dsp.run(5);
    EXPECT_EQ(vr(0, D::v_envx), 0x7F);
    EXPECT_NE(vr(0, D::v_outx), 0x44);

    // Plain registers read back as written.
    w(0x2F, 0x9C);
    EXPECT_EQ(r(0x2F), 0x9C);
}

TEST(SpcDspLifecycle, InitLoadsPowerOnStateAndSwitches)
{
    std::vector<uint8_t> ram(0x10000);
    SPC_DSP dsp;
    std::memset(static_cast<void*>(&dsp), 0xCD, sizeof dsp); // as from uninitialised storage
    dsp.init_dsp(ram.data());

    EXPECT_EQ(dsp.read(0x00), 0x45);
    EXPECT_EQ(dsp.read(0x4C), 0xD1);
    EXPECT_EQ(dsp.read(0x6C), 0xE0);
    EXPECT_EQ(dsp.read(0x7F), 0xFF);
    EXPECT_EQ(dsp.m.kon_pending, 0xD1);
    EXPECT_EQ(dsp.m.cur_dir, 0x4E);
    EXPECT_EQ(dsp.m.cur_esa, 0x60);
    EXPECT_EQ(dsp.m.channel_mask, 0xFFFF);
    EXPECT_EQ(dsp.m.key_on_dump_armed, 0);
    EXPECT_EQ(dsp.m.key_on_callback, nullptr);
    EXPECT_EQ(dsp.m.boot_rom_mapped, 0);
    EXPECT_EQ(dsp.m.noise_lfsr, 0x4000);
    EXPECT_EQ(dsp.m.odd_sample, 1);
    EXPECT_EQ(dsp.m.clock_phase, 0);
    EXPECT_EQ(dsp.m.rate_counter, 0);
    EXPECT_EQ(dsp.m.echo_pos, 0);
    EXPECT_EQ(dsp.m.endx_latch, 0);
    EXPECT_EQ(dsp.out_pos(), dsp.extra());
    for (int v = 0; v < 8; v++)
    {
        const SPC_DSP::voice_t& voice = dsp.m.voices[v];
        EXPECT_EQ(voice.brr_offset, 1);
        EXPECT_EQ(voice.bit, 1 << v);
        EXPECT_EQ(voice.number, v);
        EXPECT_EQ(voice.vregs, &dsp.m.dsp_regs[v * 0x10]);
        EXPECT_EQ(voice.env_level, 0);
        EXPECT_EQ(voice.decoded[23], 0);
    }

    // Power-on is muted (FLG $E0): a second of output is silence.
    std::vector<int16_t> out(2 * 32000);
    dsp.set_output(out.data(), int(out.size()));
    dsp.run(32 * 32000);
    for (int16_t s : out)
        ASSERT_EQ(s, 0);
}

TEST_F(DspTest, LoadRegistersClearsVoicesAndEcho)
{
    square_wave_sample();
    set_voice(2, 0, 0x1234, 0x7F);
    w(D::r_kon, 0x04);
    w(D::r_eon, 0x04);
    samples(40);
    ASSERT_NE(voice(2).env_level, 0);

    uint8_t regs[D::register_count] = {};
    regs[D::r_kon] = 0x12;
    regs[D::r_dir] = 0x33;
    regs[D::r_esa] = 0x44;
    dsp.load_registers(regs);
    EXPECT_EQ(voice(2).env_level, 0);
    EXPECT_EQ(voice(2).position, 0);
    EXPECT_EQ(voice(2).decoded[5], 0);
    EXPECT_EQ(voice(2).brr_offset, 1);
    EXPECT_EQ(dsp.m.kon_pending, 0x12);
    EXPECT_EQ(dsp.m.cur_dir, 0x33);
    EXPECT_EQ(dsp.m.cur_esa, 0x44);
    EXPECT_EQ(dsp.m.echo_sum[0], 0);
    EXPECT_EQ(dsp.m.channel_mask, 0xFFFF) << "the emulator's switches stay";
}

using DspDeathTest = DspTest;

TEST_F(DspDeathTest, CallerContractsAreAsserted)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    int16_t buf[4];
    EXPECT_DEATH(dsp.run(0), "run: assertion failed: clocks_remain > 0");
    EXPECT_DEATH(dsp.set_output(buf, 3), "set_output: assertion failed: \\(size & 1\\) == 0");
    EXPECT_DEATH(dsp.read(128), "read: assertion failed: \\(unsigned\\) addr < register_count");
    EXPECT_DEATH(dsp.write(-1, 0), "write: assertion failed: \\(unsigned\\) addr < register_count");
    EXPECT_DEATH(
        {
            SPC_DSP bare;
            bare.m.ram = nullptr;
            bare.soft_reset_common();
        },
        "soft_reset_common: assertion failed: m.ram");
}

} // namespace
} // namespace spc_dsp_test
