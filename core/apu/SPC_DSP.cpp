#include "core/apu/SPC_DSP.h"

#include "core/apu/SPC_DSP_gauss.h"
#include "core/apu/vellum_endian.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <emmintrin.h>
#include <type_traits>

static_assert(std::is_standard_layout_v<SPC_DSP::state_t>);
// run_samples holds the main and echo sums as one vector.
static_assert(offsetof(SPC_DSP::state_t, echo_sum) == offsetof(SPC_DSP::state_t, main_sum) + 8);

// The voice steps are inlined into both schedules, however large.
#define KQ7_DSP_INLINE [[gnu::always_inline]] inline

namespace
{

// Register values after power-on.
const uint8_t initial_regs[SPC_DSP::register_count] = {
    0x45, 0x8B, 0x5A, 0x9A, 0xE4, 0x82, 0x1B, 0x78, 0x00, 0x00, 0xAA, 0x96, 0x89, 0x0E, 0xE0, 0x80, //
    0x2A, 0x49, 0x3D, 0xBA, 0x14, 0xA0, 0xAC, 0xC5, 0x00, 0x00, 0x51, 0xBB, 0x9C, 0x4E, 0x7B, 0xFF, //
    0xF4, 0xFD, 0x57, 0x32, 0x37, 0xD9, 0x42, 0x22, 0x00, 0x00, 0x5B, 0x3C, 0x9F, 0x1B, 0x87, 0x9A, //
    0x6F, 0x27, 0xAF, 0x7B, 0xE5, 0x68, 0x0A, 0xD9, 0x00, 0x00, 0x9A, 0xC5, 0x9C, 0x4E, 0x7B, 0xFF, //
    0xEA, 0x21, 0x78, 0x4F, 0xDD, 0xED, 0x24, 0x14, 0x00, 0x00, 0x77, 0xB1, 0xD1, 0x36, 0xC1, 0x67, //
    0x52, 0x57, 0x46, 0x3D, 0x59, 0xF4, 0x87, 0xA4, 0x00, 0x00, 0x7E, 0x44, 0x00, 0x4E, 0x7B, 0xFF, //
    0x75, 0xF5, 0x06, 0x97, 0x10, 0xC3, 0x24, 0xBB, 0x00, 0x00, 0x7B, 0x7A, 0xE0, 0x60, 0x12, 0x0F, //
    0xF7, 0x74, 0x1C, 0xE5, 0x39, 0x3D, 0x73, 0xC1, 0x00, 0x00, 0x7A, 0xB3, 0xFF, 0x4E, 0x7B, 0xFF, //
};

// Envelope and noise rates: a rate r fires on a sample when (rate_counter + counter_offsets[r]) is a
// multiple of counter_rates[r]. Rate 0 is one more than the counter's range, so it never fires.
const int counter_range = 2048 * 5 * 3; // 30720
constexpr uint16_t counter_rates[32] = {
    counter_range + 1, 2048, 1536, 1280, 1024, 768, 640, 512, 384, 320, 256, 192, 160, 128, 96, 80,
    64,                48,   40,   32,   24,   20,  16,  12,  10,  8,   6,   5,   4,   3,   2,  1,
};
const uint16_t counter_offsets[32] = {
    1,   0,   1040, 536, 0,   1040, 536, 0,   1040, 536, 0,   1040, 536, 0,   1040, 536,
    0,   1040, 536, 0,   1040, 536, 0,   1040, 536, 0,   1040, 536, 0,   1040, 0,    0,
};

constexpr std::array<uint64_t, 32> divisibility_constants()
{
    std::array<uint64_t, 32> c{};
    for (int i = 0; i < 32; i++)
        c[size_t(i)] = UINT64_MAX / counter_rates[i] + 1;
    return c;
}
constexpr std::array<uint64_t, 32> counter_divisors = divisibility_constants();

// The four Gaussian weights of each position offset in a row, in the order of the samples they weigh, as
// 32-bit lanes.
struct alignas(16) gauss_weights
{
    int32_t w[4];
};
constexpr std::array<gauss_weights, 256> interleave_gauss()
{
    std::array<gauss_weights, 256> g{};
    for (int o = 0; o < 256; o++)
        g[size_t(o)] = {
            {spc_dsp_gauss[255 - o], spc_dsp_gauss[511 - o], spc_dsp_gauss[256 + o], spc_dsp_gauss[o]}};
    return g;
}
constexpr std::array<gauss_weights, 256> gauss_by_offset = interleave_gauss();

inline int clamp16(int n)
{
    if (int16_t(n) != n)
        n = n > 0 ? 0x7FFF : -0x8000;
    return n;
}

// Both channels of a voice at once into the sums held as (main left, main right, echo left, echo right): the
// same as voice_output on channel 0 and then 1 where nothing else touches the sums between the two.
[[gnu::always_inline]] inline __m128i voice_output_both(__m128i sums, int output, const SPC_DSP::voice_t* v,
                                                        int eon_bits)
{
    if (!output)
        return sums;
    // The output is within 16 bits: 16-bit products, low and high halves, make the 32-bit ones.
    uint16_t vol_pair;
    std::memcpy(&vol_pair, &v->vregs[SPC_DSP::v_voll], 2);
    __m128i vol = _mm_cvtsi32_si128(vol_pair);
    vol = _mm_srai_epi16(_mm_unpacklo_epi8(vol, vol), 8);
    vol = _mm_shufflelo_epi16(vol, 0x44);
    const __m128i out = _mm_shufflelo_epi16(_mm_cvtsi32_si128(output), 0);
    const __m128i lo = _mm_mullo_epi16(out, vol);
    const __m128i hi = _mm_mulhi_epi16(out, vol);
    __m128i amp = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 7);

    const __m128i mask = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v->out_mask));
    const __m128i eon = _mm_set1_epi32(-(eon_bits >> v->number & 1));
    amp = _mm_and_si128(amp, _mm_unpacklo_epi64(mask, _mm_and_si128(mask, eon)));

    // Saturated to 16 bits and widened back.
    sums = _mm_add_epi32(sums, amp);
    sums = _mm_packs_epi32(sums, sums);
    return _mm_srai_epi32(_mm_unpacklo_epi16(sums, sums), 16);
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Life cycle and registers

void SPC_DSP::init_dsp(void* ram_64k)
{
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    m.ram = static_cast<uint8_t*>(ram_64k);
    set_output(nullptr, 0);
    reset_dsp();
    set_channel_mask(0xFFFF);
    m.key_on_dump_armed = 0;
    m.key_on_callback = nullptr;
    vellum_verify_byte_order();
}

void SPC_DSP::reset_dsp() { load_registers(initial_regs); }

void SPC_DSP::soft_reset_dsp()
{
    reg(r_flg) = 0xE0;
    soft_reset_common();
}

void SPC_DSP::load_registers(const uint8_t regs[register_count])
{
    std::memcpy(m.dsp_regs, regs, sizeof m.dsp_regs);

    // Everything from the echo history through the voices starts at zero.
    const size_t from = offsetof(state_t, echo_history);
    const size_t to = offsetof(state_t, ram);
    std::memset(reinterpret_cast<char*>(&m) + from, 0, to - from);

    for (int i = 0; i < voice_count; i++)
    {
        voice_t& v = m.voices[i];
        v.brr_offset = 1;
        v.bit = 1 << i;
        v.vregs = &m.dsp_regs[i * 0x10];
    }
    m.kon_pending = reg(r_kon);
    m.cur_dir = reg(r_dir);
    m.cur_esa = reg(r_esa);
    soft_reset_common();
}

void SPC_DSP::soft_reset_common()
{
    KQ7_ASSERT(m.ram);
    m.noise_lfsr = 0x4000;
    m.echo_history_at = 0;
    m.odd_sample = 1;
    m.echo_pos = 0;
    m.clock_phase = 0;
    m.rate_counter = 0;
    for (int i = 0; i < voice_count; i++)
        m.voices[i].number = i;
    set_channel_mask(m.channel_mask);
}

void SPC_DSP::set_channel_mask(int mask)
{
    m.channel_mask = mask;
    for (voice_t& v : m.voices)
        for (int ch = 0; ch < 2; ch++)
            v.out_mask[ch] = -(mask >> (v.number + 8 * ch) & 1);
}

void SPC_DSP::set_output(int16_t* out, int size)
{
    KQ7_ASSERT((size & 1) == 0);
    // A buffer without room is taken as none: the generator never writes outside what it was given.
    if (!out || size <= 0)
    {
        out = m.spare;
        size = extra_size;
    }
    m.out_first = out;
    m.out_pos = out;
    m.out_limit = out + size;
}

void SPC_DSP::write(int addr, int data)
{
    KQ7_ASSERT((unsigned) addr < register_count);
    m.dsp_regs[addr] = uint8_t(data);
    switch (addr & 0x0F)
    {
    case v_envx:
        m.envx_latch = uint8_t(data);
        break;
    case v_outx:
        m.outx_latch = uint8_t(data);
        break;
    case 0x0C:
        if (addr == r_kon)
            m.kon_pending = uint8_t(data);
        else if (addr == r_endx)
        {
            // Any write clears ENDX.
            m.endx_latch = 0;
            m.dsp_regs[r_endx] = 0;
        }
        break;
    }
}

// ---------------------------------------------------------------------------------------------------
// Voices

// Field by field, so that the whole-sample loops keep the pipe in registers (the clock schedule works on it
// in the state, below).
inline SPC_DSP::pipe_t SPC_DSP::load_pipe() const
{
    pipe_t p;
    p.dir_addr = m.cur_dir_addr;
    p.srcn = m.cur_srcn;
    p.next_addr = m.cur_next_addr;
    p.adsr1 = m.cur_adsr1;
    p.pitch = m.cur_pitch;
    p.data = m.cur_data;
    p.header = m.cur_header;
    p.output = m.cur_output;
    p.looped = m.cur_looped;
    p.endx_latch = m.endx_latch;
    p.outx_latch = m.outx_latch;
    p.envx_latch = m.envx_latch;
    return p;
}

inline void SPC_DSP::store_pipe(const pipe_t& p)
{
    m.cur_dir_addr = p.dir_addr;
    m.cur_srcn = p.srcn;
    m.cur_next_addr = p.next_addr;
    m.cur_adsr1 = p.adsr1;
    m.cur_pitch = p.pitch;
    m.cur_data = p.data;
    m.cur_header = p.header;
    m.cur_output = p.output;
    m.cur_looped = p.looped;
    m.endx_latch = p.endx_latch;
    m.outx_latch = p.outx_latch;
    m.envx_latch = p.envx_latch;
}

// The pipe's fields lie in the state in the same order, so the clock schedule works on them where they are.
constexpr size_t pipe_base = offsetof(SPC_DSP::state_t, cur_dir_addr);

inline SPC_DSP::pipe_t& SPC_DSP::pipe_in_state()
{
#define KQ7_PIPE_AT(field, cur) (offsetof(pipe_t, field) == offsetof(state_t, cur) - pipe_base)
    static_assert(KQ7_PIPE_AT(srcn, cur_srcn) && KQ7_PIPE_AT(next_addr, cur_next_addr) &&
                  KQ7_PIPE_AT(adsr1, cur_adsr1) && KQ7_PIPE_AT(pitch, cur_pitch) &&
                  KQ7_PIPE_AT(data, cur_data) && KQ7_PIPE_AT(header, cur_header) &&
                  KQ7_PIPE_AT(output, cur_output) && KQ7_PIPE_AT(looped, cur_looped) &&
                  KQ7_PIPE_AT(endx_latch, endx_latch) && KQ7_PIPE_AT(outx_latch, outx_latch) &&
                  KQ7_PIPE_AT(envx_latch, envx_latch));
#undef KQ7_PIPE_AT
    // The pipe's last byte is padding, and so is the state's byte after envx_latch.
    static_assert(offsetof(state_t, envx_latch) + 1 - pipe_base == sizeof(pipe_t) - 1 &&
                  offsetof(state_t, main_sum) - pipe_base >= sizeof(pipe_t));
    return *reinterpret_cast<pipe_t*>(reinterpret_cast<char*>(&m) + pipe_base);
}

inline bool SPC_DSP::read_counter(int rate) const
{
    // n % d == 0 as n * c <= c - 1 with c = 2^64 / d rounded up (c wraps to 0 for d = 1: always true).
    const uint64_t c = counter_divisors[rate];
    return uint64_t(unsigned(m.rate_counter) + counter_offsets[rate]) * c <= c - 1;
}

KQ7_DSP_INLINE void SPC_DSP::run_envelope(voice_t* v, int adsr1)
{
    int env = v->env_level;
    if (v->env_stage == env_release)
    {
        env -= 8;
        if (env < 0)
            env = 0;
        v->env_level = env;
        return;
    }

    int rate;
    int env_data;
    if (adsr1 & 0x80)
    {
        env_data = vreg(v, v_adsr2);
        if (v->env_stage >= env_decay)
        {
            env -= 1;
            env -= env >> 8;
            rate = v->env_stage == env_decay ? (adsr1 >> 3 & 0x0E) + 0x10 : env_data & 0x1F;
        }
        else
        {
            rate = (adsr1 & 0x0F) * 2 + 1;
            env += rate == 31 ? 0x400 : 0x20;
        }
    }
    else
    {
        env_data = vreg(v, v_gain);
        const int mode = env_data >> 5;
        if (mode < 4) // direct
        {
            env = env_data * 0x10;
            rate = 31;
        }
        else
        {
            rate = env_data & 0x1F;
            if (mode == 4) // linear decrease
                env -= 0x20;
            else if (mode == 5) // exponential decrease
            {
                env -= 1;
                env -= env >> 8;
            }
            else if (mode == 6 || unsigned(v->env_raw) < 0x600) // linear or bent increase
                env += 0x20;
            else
                env += 8;
        }
    }

    if (v->env_stage == env_decay && (env >> 8) == (env_data >> 5))
        v->env_stage = env_sustain;

    v->env_raw = env;

    if (unsigned(env) > 0x7FF)
    {
        env = env < 0 ? 0 : 0x7FF;
        if (v->env_stage == env_attack)
            v->env_stage = env_decay;
    }

    if (read_counter(rate))
        v->env_level = env;
}

inline int SPC_DSP::interpolate(const voice_t* v) const
{
    // Four consecutive decoded samples weighed by the table; the first three products are summed
    // and wrapped to 16 bits before the fourth is added. Samples and weights (0 to 1305) fit in 16 bits;
    // with each weight's high half 0, a multiply-add of the 32-bit lanes makes the exact products, whose
    // >> 11 fits in 16 bits, and 16-bit lanes add with the wrap and the clamp.
    const int32_t* g = gauss_by_offset[size_t(v->position >> 4 & 0xFF)].w;
    const int32_t* in = &v->decoded[v->decode_pos + (v->position >> 12)];
    const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(g));
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    __m128i prod = _mm_srai_epi32(_mm_madd_epi16(s, w), 11);
    prod = _mm_packs_epi32(prod, prod);
    __m128i out = _mm_add_epi16(prod, _mm_srli_epi64(prod, 16));
    out = _mm_add_epi16(out, _mm_srli_epi64(prod, 32));
    out = _mm_adds_epi16(out, _mm_srli_epi64(prod, 48));
    return int16_t(_mm_cvtsi128_si32(out)) & ~1;
}

namespace
{
// Four samples of a BRR group into pos[0..3] and their copies at pos[12..15]: base(nybble) is the
// shifted nybble, filter the block's filter; pos[11] and pos[10] hold the two samples before.
template <int filter, typename Base>
inline void decode_group(int32_t* pos, int nybbles, Base base)
{
    int p1 = pos[11];
    int p2 = pos[10];
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++, nybbles <<= 4)
    {
        int s = base(int16_t(nybbles) >> 12);
        const int h = p2 >> 1;
        if constexpr (filter == 1)
            s += (p1 >> 1) + ((-p1) >> 5);
        else if constexpr (filter == 2)
            s += p1 - h + (h >> 4) + ((p1 * -3) >> 6);
        else if constexpr (filter == 3)
            s += p1 - h + ((p1 * -13) >> 7) + ((h * 3) >> 4);
        // With filter 1 the sum stays within 16 bits (the base within -16384 to 14336, the filter's part
        // within -15361 to 15359).
        if constexpr (filter >= 2)
            s = clamp16(s);
        s = int16_t(s * 2);
        pos[i] = s;
        pos[i + 12] = s;
        p2 = p1;
        p1 = s;
    }
}

// The same without a filter, all four at once in 16-bit lanes: each sample is the shifted nybble with its low
// bit cleared, which fits in 16 bits (up to 7 << 12).
inline void decode_group_unfiltered(int32_t* pos, int nybbles, int shift)
{
    // Nybble i from the top moved to the top of lane i, and back down sign-extended.
    __m128i n = _mm_shufflelo_epi16(_mm_cvtsi32_si128(nybbles), 0);
    n = _mm_srai_epi16(_mm_mullo_epi16(n, _mm_setr_epi16(1, 16, 256, 4096, 0, 0, 0, 0)), 12);
    if (shift >= 13)
        n = _mm_and_si128(_mm_srai_epi16(n, 3), _mm_set1_epi16(-4096));
    else
        n = _mm_and_si128(_mm_sll_epi16(n, _mm_cvtsi32_si128(shift)), _mm_set1_epi16(-2));
    const __m128i s = _mm_srai_epi32(_mm_unpacklo_epi16(n, n), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pos), s);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pos + 12), s);
}

// Filters 1-3.
template <typename Base>
inline void decode_group(int32_t* pos, int nybbles, int filter, Base base)
{
    switch (filter)
    {
    case 1:
        decode_group<1>(pos, nybbles, base);
        break;
    case 2:
        decode_group<2>(pos, nybbles, base);
        break;
    default:
        decode_group<3>(pos, nybbles, base);
        break;
    }
}
} // namespace

inline void SPC_DSP::decode_brr(voice_t* v, int nybbles, int header)
{
    const int shift = header >> 4;
    const int filter = header >> 2 & 3;

    int32_t* pos = &v->decoded[v->decode_pos];
    v->decode_pos = v->decode_pos >= 8 ? 0 : v->decode_pos + 4;

    if (!filter)
        decode_group_unfiltered(pos, nybbles, shift);
    else if (shift >= 13)
        decode_group(pos, nybbles, filter, [](int nybble) { return nybble >> 3 & -2048; });
    else
        decode_group(pos, nybbles, filter, [shift](int nybble) { return (nybble << shift) >> 1; });
}

inline void SPC_DSP::voice_output(int output, const voice_t* v, int ch)
{
    // A silent voice adds nothing to sums that are always within 16 bits.
    if (!output)
        return;
    const int amp = ((output * int8_t(v->vregs[v_voll + ch])) >> 7) & v->out_mask[ch];

    m.main_sum[ch] = clamp16(m.main_sum[ch] + amp);
    if (m.cur_eon & v->bit)
        m.echo_sum[ch] = clamp16(m.echo_sum[ch] + amp);
}

inline void SPC_DSP::voice_V1(pipe_t& p, int voice) { voice_V1_reg(p, voice * 0x10 + v_srcn); }

inline void SPC_DSP::voice_V1_reg(pipe_t& p, unsigned srcn_reg)
{
    p.dir_addr = m.cur_dir * 0x100 + p.srcn * 4;
    p.srcn = m.dsp_regs[srcn_reg];
}

inline void SPC_DSP::voice_V2(pipe_t& p, voice_t* v)
{
    // The sample's start address while keying on, else its loop address.
    int addr = p.dir_addr;
    if (!v->start_delay)
        addr += 2;
    const uint8_t* const r = v->vregs; // read once: the clock schedule's pipe may alias the pointer
    p.next_addr = m.ram[addr & 0xFFFF] | m.ram[(addr + 1) & 0xFFFF] << 8;
    p.adsr1 = r[v_adsr1];
    p.pitch = r[v_pitchl];
}

// V2 of voices 1-7 where the next voice's V2 replaces the entry unread: the entry is used only at the
// start of a key-on and where the block can end (its last data byte pair), so it is read only there.
inline void SPC_DSP::voice_V2_where_used(pipe_t& p, voice_t* v)
{
    if (v->start_delay == 5 || v->brr_offset == brr_block_size - 2)
        voice_V2(p, v);
    else
    {
        const uint8_t* const r = v->vregs;
        p.adsr1 = r[v_adsr1];
        p.pitch = r[v_pitchl];
    }
}

// The same on the clock schedule, with near_end where the run ends within three clocks: the next voice's V2
// comes three clocks on, so a run that ends before it reads the entry, which stays in the saved state.
inline void SPC_DSP::voice_V2_clocked(pipe_t& p, voice_t* v, bool near_end)
{
    if (near_end)
        voice_V2(p, v);
    else
        voice_V2_where_used(p, v);
}

inline void SPC_DSP::voice_V3a(pipe_t& p, voice_t* v) { p.pitch += (vreg(v, v_pitchh) & 0x3F) << 8; }

inline void SPC_DSP::voice_V3b(pipe_t& p, voice_t* v)
{
    p.data = m.ram[(v->block_addr + v->brr_offset) & 0xFFFF];
    p.header = m.ram[v->block_addr];
}

template <bool audible>
KQ7_DSP_INLINE void SPC_DSP::voice_output_stage(pipe_t& p, voice_t* v)
{
    // Pitch modulation by the previous voice's output.
    if (m.cur_pmon & v->bit)
        p.pitch += ((p.output >> 5) * p.pitch) >> 10;

    // Released (stage 0) at level 0 and not keyed on: silent, and the steps below leave it as it is.
    static_assert(env_release == 0);
    if (!audible && !(v->env_level | v->start_delay | v->env_stage) &&
        !(m.odd_sample && (m.kon_now & v->bit)))
    {
        p.output = 0;
        v->envx_value = 0;
        return;
    }

    if (v->start_delay)
    {
        if (v->start_delay == 5)
        {
            v->block_addr = p.next_addr;
            v->brr_offset = 1;
            v->decode_pos = 0;
            p.header = 0; // ignored on this sample

            if (m.key_on_dump_armed)
            {
                m.key_on_dump_armed = 0;
                if (m.key_on_callback)
                    m.key_on_callback();
            }
        }

        // Silent while starting; three of the five samples decode a group of four.
        v->env_level = 0;
        v->env_raw = 0;
        v->position = 0;
        if (--v->start_delay & 3)
            v->position = 0x4000;
        p.pitch = 0;
    }

    // At envelope level 0 the output is 0 whatever the voice would give.
    if (v->env_level)
    {
        int output;
        if (m.cur_non & v->bit)
            output = int16_t(m.noise_lfsr * 2);
        else
            output = interpolate(v);
        p.output = ((output * v->env_level) >> 11) & ~1;
    }
    else
        p.output = 0;
    v->envx_value = uint8_t(v->env_level >> 4);

    // Soft reset, or a block that ends without looping, silences the voice.
    if ((reg(r_flg) & 0x80) || (p.header & 3) == 1)
    {
        v->env_stage = env_release;
        v->env_level = 0;
    }

    // Key-off and key-on take effect every other sample.
    if (m.odd_sample)
    {
        if (m.cur_koff & v->bit)
            v->env_stage = env_release;
        if (m.kon_now & v->bit)
        {
            v->start_delay = 5;
            v->env_stage = env_attack;
        }
    }

    if (!v->start_delay)
        run_envelope(v, p.adsr1);
}

KQ7_DSP_INLINE void SPC_DSP::voice_V3(pipe_t& p, voice_t* v)
{
    voice_V3a(p, v);
    voice_V3b(p, v);
    voice_output_stage(p, v);
}

template <bool read_data>
KQ7_DSP_INLINE void SPC_DSP::voice_V4_advance(pipe_t& p, voice_t* v)
{
    p.looped = 0;
    const int position = v->position;
    if (position >= 0x4000)
    {
        const int data = read_data ? m.ram[(v->block_addr + v->brr_offset) & 0xFFFF] : p.data;
        decode_brr(v, data << 8 | m.ram[(v->block_addr + v->brr_offset + 1) & 0xFFFF], p.header);
        v->brr_offset += 2;
        if (v->brr_offset >= brr_block_size)
        {
            KQ7_ASSERT(v->brr_offset == brr_block_size);
            v->block_addr = (v->block_addr + brr_block_size) & 0xFFFF;
            if (p.header & 1)
            {
                v->block_addr = p.next_addr;
                p.looped = v->bit;
            }
            v->brr_offset = 1;
        }
    }

    const int next = (position & 0x3FFF) + p.pitch;
    v->position = next > 0x7FFF ? 0x7FFF : next;
}

KQ7_DSP_INLINE void SPC_DSP::voice_V4(pipe_t& p, voice_t* v)
{
    voice_V4_advance<false>(p, v);
    voice_output(p.output, v, 0);
}

// V2-V9 of a voice that is released at level 0 and not keyed on: its output is 0 and its envelope
// stays, but it goes on reading and decoding its sample.
KQ7_DSP_INLINE void SPC_DSP::voice_quiet_sample(pipe_t& p, voice_t* v)
{
    // Only whole samples take this path (see run_samples): the next voice replaces what is handed on
    // here unread but the output, ENDX and the latches. The loop address counts only where the block can
    // end, the data byte only where a group is decoded, and ADSR1 not at all.
    if (v->brr_offset == brr_block_size - 2)
        p.next_addr = m.ram[(p.dir_addr + 2) & 0xFFFF] | m.ram[(p.dir_addr + 3) & 0xFFFF] << 8;
    int pitch = vreg(v, v_pitchl) + ((vreg(v, v_pitchh) & 0x3F) << 8);
    if (v->position >= 0x4000)
        p.data = m.ram[(v->block_addr + v->brr_offset) & 0xFFFF];
    p.header = m.ram[v->block_addr];
    if (m.cur_pmon & v->bit)
        pitch += ((p.output >> 5) * pitch) >> 10;
    p.pitch = pitch;
    p.output = 0;
    v->envx_value = 0;

    voice_V4_advance<false>(p, v);

    p.endx_latch = uint8_t(reg(r_endx) | p.looped);
    p.outx_latch = 0;
    reg(r_endx) = p.endx_latch;
    p.envx_latch = 0;
    vreg(v, v_outx) = 0;
    vreg(v, v_envx) = 0;
}

inline void SPC_DSP::voice_V5(pipe_t& p, voice_t* v)
{
    voice_output(p.output, v, 1);
    voice_V5_endx(p, v);
}

inline void SPC_DSP::voice_V5_endx(pipe_t& p, voice_t* v)
{
    int endx = reg(r_endx) | p.looped;
    if (v->start_delay == 5)
        endx &= ~v->bit;
    p.endx_latch = uint8_t(endx);
}

inline void SPC_DSP::voice_V6(pipe_t& p, voice_t*) { p.outx_latch = uint8_t(p.output >> 8); }

inline void SPC_DSP::voice_V7(pipe_t& p, voice_t* v)
{
    reg(r_endx) = p.endx_latch;
    p.envx_latch = v->envx_value;
}

inline void SPC_DSP::voice_V8(pipe_t& p, voice_t* v) { vreg(v, v_outx) = p.outx_latch; }

inline void SPC_DSP::voice_V9(pipe_t& p, voice_t* v) { vreg(v, v_envx) = p.envx_latch; }

// ---------------------------------------------------------------------------------------------------
// Echo

inline int SPC_DSP::echo_read(int addr) const
{
    return int16_t(m.ram[addr & 0xFFFF] | m.ram[(addr + 1) & 0xFFFF] << 8) >> 1;
}

inline void SPC_DSP::echo_write(int addr, int sample)
{
    if (unsigned(addr) < 0xFFC0 - 1) // both bytes below the boot ROM, none wrapping
    {
        m.ram[addr] = uint8_t(sample);
        m.ram[addr + 1] = uint8_t(sample >> 8);
        return;
    }
    // While the boot ROM is mapped its bytes stay visible; the write lands in the RAM under it.
    for (int i = 0; i < 2; i++, sample >>= 8)
    {
        const int a = (addr + i) & 0xFFFF;
        if (a >= 0xFFC0 && m.boot_rom_mapped)
            m.ram_under_rom[a - 0xFFC0] = uint8_t(sample);
        else
            m.ram[a] = uint8_t(sample);
    }
}

// Tap 0 weighs the oldest of the eight history entries, tap 7 the newest.
inline int SPC_DSP::echo_fir(int tap, int ch) const
{
    return (m.echo_history[m.echo_history_at + tap + 1][ch] * int8_t(m.dsp_regs[tap * 0x10 + r_fir])) >> 6;
}

inline int SPC_DSP::echo_output(int ch) const
{
    const int dry = int16_t((m.main_sum[ch] * int8_t(m.dsp_regs[r_mvoll + ch * 0x10])) >> 7);
    const int wet = int16_t((m.echo_in[ch] * int8_t(m.dsp_regs[r_evoll + ch * 0x10])) >> 7);
    return clamp16(dry + wet);
}

// The next history entry and the sample's echo address (clock 22).
inline void SPC_DSP::echo_next_entry()
{
    if (++m.echo_history_at >= echo_hist_size)
        m.echo_history_at = 0;
    m.cur_echo_addr = (m.cur_esa * 0x100 + m.echo_pos) & 0xFFFF;
}

// Channel ch of the newest history entry, read from the echo buffer (clock 22 left, 23 right).
inline void SPC_DSP::echo_read_entry(int ch)
{
    const int s = echo_read(m.cur_echo_addr + 2 * ch);
    m.echo_history[m.echo_history_at][ch] = s;
    m.echo_history[m.echo_history_at + echo_hist_size][ch] = s;
}

inline void SPC_DSP::echo_22()
{
    echo_next_entry();
    echo_read_entry(0);

    m.echo_in[0] = echo_fir(0, 0);
    m.echo_in[1] = echo_fir(0, 1);
}

inline void SPC_DSP::echo_23()
{
    m.echo_in[0] += echo_fir(1, 0) + echo_fir(2, 0);
    m.echo_in[1] += echo_fir(1, 1) + echo_fir(2, 1);

    echo_read_entry(1);
}

inline void SPC_DSP::echo_24()
{
    m.echo_in[0] += echo_fir(3, 0) + echo_fir(4, 0) + echo_fir(5, 0);
    m.echo_in[1] += echo_fir(3, 1) + echo_fir(4, 1) + echo_fir(5, 1);
}

inline void SPC_DSP::echo_25()
{
    for (int ch = 0; ch < 2; ch++)
    {
        int s = int16_t(m.echo_in[ch] + echo_fir(6, ch));
        s += int16_t(echo_fir(7, ch));
        m.echo_in[ch] = clamp16(s) & ~1;
    }
}

namespace
{
// The eight taps of both channels as 16-bit lanes into echo_in: oldest is the oldest history entry of
// eight in a row, newest the newest as (left, right) in the low lanes, which the caller may have stored
// just before (taken as it is rather than read back over the fresh stores); fir is tap 0's register.
[[gnu::always_inline]] inline void echo_taps(const int32_t* oldest, __m128i newest, const uint8_t* fir,
                                             int32_t* echo_in)
{
    // The entries fit in 16 bits: (left, right) of taps 0-3 and 4-7.
    const __m128i* const h = reinterpret_cast<const __m128i*>(oldest);
    const __m128i taps03 = _mm_packs_epi32(_mm_loadu_si128(h), _mm_loadu_si128(h + 1));
    const __m128i taps47 =
        _mm_packs_epi32(_mm_loadu_si128(h + 2), _mm_unpacklo_epi64(_mm_loadl_epi64(h + 3), newest));
    const __m128i c = _mm_setr_epi16(int8_t(fir[0x00]), int8_t(fir[0x10]), int8_t(fir[0x20]), int8_t(fir[0x30]),
                                     int8_t(fir[0x40]), int8_t(fir[0x50]), int8_t(fir[0x60]), int8_t(fir[0x70]));
    const __m128i c03 = _mm_unpacklo_epi16(c, c);
    const __m128i c47 = _mm_unpackhi_epi16(c, c);

    // Each product >> 6 as (left, right, left, right) of two taps.
    __m128i lo = _mm_mullo_epi16(taps03, c03);
    __m128i hi = _mm_mulhi_epi16(taps03, c03);
    const __m128i p01 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 6);
    const __m128i p23 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 6);
    lo = _mm_mullo_epi16(taps47, c47);
    hi = _mm_mulhi_epi16(taps47, c47);
    const __m128i p45 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 6);
    const __m128i p67 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 6);

    // Taps 0-6 summed and wrapped to 16 bits, tap 7 wrapped and added, clamped.
    __m128i sum = _mm_add_epi32(_mm_add_epi32(p01, p23), p45);
    sum = _mm_add_epi32(_mm_add_epi32(sum, _mm_srli_si128(sum, 8)), p67);
    sum = _mm_srai_epi32(_mm_slli_epi32(sum, 16), 16);
    const __m128i tap7 = _mm_srai_epi32(_mm_slli_epi32(_mm_srli_si128(p67, 8), 16), 16);
    sum = _mm_add_epi32(sum, tap7);
    sum = _mm_and_si128(_mm_packs_epi32(sum, sum), _mm_set1_epi16(-2));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(echo_in), _mm_srai_epi32(_mm_unpacklo_epi16(sum, sum), 16));
}
} // namespace

// Clocks 22-25 at once: both history entries, then the filter.
inline void SPC_DSP::echo_22_to_25()
{
    echo_next_entry();
    const int l = echo_read(m.cur_echo_addr);
    const int r = echo_read(m.cur_echo_addr + 2);
    for (const int at : {m.echo_history_at, m.echo_history_at + echo_hist_size})
    {
        m.echo_history[at][0] = l;
        m.echo_history[at][1] = r;
    }
    echo_taps(m.echo_history[m.echo_history_at + 1],
              _mm_unpacklo_epi32(_mm_cvtsi32_si128(l), _mm_cvtsi32_si128(r)), m.dsp_regs + r_fir, m.echo_in);
}

// The eight taps of both channels into echo_in.
inline void SPC_DSP::echo_filter()
{
    const int newest = m.echo_history_at + echo_hist_size;
    echo_taps(m.echo_history[m.echo_history_at + 1],
              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m.echo_history[newest])), m.dsp_regs + r_fir,
              m.echo_in);
}

inline void SPC_DSP::echo_26()
{
    m.main_sum[0] = echo_output(0);

    for (int ch = 0; ch < 2; ch++)
    {
        const int feedback = int16_t((m.echo_in[ch] * int8_t(reg(r_efb))) >> 7);
        m.echo_sum[ch] = clamp16(m.echo_sum[ch] + feedback) & ~1;
    }
}

inline void SPC_DSP::echo_27()
{
    int r = echo_output(1);
    int l = m.main_sum[0];
    m.main_sum[0] = 0;
    m.main_sum[1] = 0;

    if (reg(r_flg) & 0x40) // mute
    {
        l = 0;
        r = 0;
    }
    put_output(l, r);
}

// n samples of silence, continuing in the spare area where the buffer fills.
void SPC_DSP::put_silence(int n)
{
    while (n > 0)
    {
        const int room = int(m.out_limit - m.out_pos) / 2;
        const int k = n < room ? n : room;
        std::memset(m.out_pos, 0, sizeof(int16_t) * 2 * size_t(k));
        m.out_pos += 2 * k;
        n -= k;
        if (m.out_pos >= m.out_limit)
        {
            m.out_pos = m.spare;
            m.out_limit = m.spare + extra_size;
        }
    }
}

inline void SPC_DSP::put_output(int l, int r)
{
    int16_t* out = m.out_pos;
    out[0] = int16_t(l);
    out[1] = int16_t(r);
    out += 2;
    if (out >= m.out_limit)
    {
        out = m.spare;
        m.out_limit = m.spare + extra_size;
    }
    m.out_pos = out;
}

// ESA latched, and the position moved on in a buffer whose size is taken at position 0.
inline void SPC_DSP::echo_advance()
{
    m.cur_esa = reg(r_esa);

    if (!m.echo_pos)
        m.echo_size = (reg(r_edl) & 0x0F) * 0x800;

    m.echo_pos += 4;
    if (m.echo_pos >= m.echo_size)
        m.echo_pos = 0;
}

inline void SPC_DSP::echo_29()
{
    echo_advance();

    if (!(m.cur_flg & 0x20))
        echo_write(m.cur_echo_addr, m.echo_sum[0]);
    m.echo_sum[0] = 0;

    m.cur_flg = reg(r_flg);
}

inline void SPC_DSP::echo_30()
{
    if (!(m.cur_flg & 0x20))
        echo_write(m.cur_echo_addr + 2, m.echo_sum[1]);
    m.echo_sum[1] = 0;
}

// ---------------------------------------------------------------------------------------------------
// Global register latches, key-on, counter and noise

inline void SPC_DSP::misc_27() { m.cur_pmon = reg(r_pmon) & 0xFE; } // voice 0 has no modulator

inline void SPC_DSP::misc_28()
{
    m.cur_non = reg(r_non);
    m.cur_eon = reg(r_eon);
    m.cur_dir = reg(r_dir);
    m.cur_flg = reg(r_flg);
}

inline void SPC_DSP::misc_29()
{
    m.odd_sample ^= 1;
    if (m.odd_sample)
        m.kon_pending &= ~m.kon_now; // taken 63 clocks ago
}

inline void SPC_DSP::misc_30()
{
    if (m.odd_sample)
    {
        m.kon_now = m.kon_pending;
        m.cur_koff = reg(r_koff);
    }

    step_counter();
}

// The rate counter, and the noise at its rate.
inline void SPC_DSP::step_counter()
{
    if (--m.rate_counter < 0)
        m.rate_counter = counter_range - 1;

    if (read_counter(reg(r_flg) & 0x1F))
    {
        const int feedback = (m.noise_lfsr << 13) ^ (m.noise_lfsr << 14);
        m.noise_lfsr = (feedback & 0x4000) ^ (m.noise_lfsr >> 1);
    }
}

// ---------------------------------------------------------------------------------------------------
// The 32-clock schedule, clock by clock, for clocks_remain clocks that end by the end of the sample.
// Clocks 0-20 repeat three clocks per voice: clock 3j runs V8 of voice j - 1, V5 of j and V2 of j + 1,
// clock 3j + 1 V9 of j - 1, V6 of j and V3 of j + 1, clock 3j + 2 V7 of j, V1 of j + 3 and V4 of j + 1.
// They run as one loop over the voices, entered at the starting clock, so that the steps' code stays small;
// clocks 21-31 follow as one switch whose cases fall through in order.

void SPC_DSP::run_clocks(int phase, int clocks_remain)
{
    voice_t* const v = m.voices;
    pipe_t& p = pipe_in_state();

    int clock = phase;
    if (phase < 21)
    {
        // Clocks of the run after the loop, and those left in it, this one included.
        const int after = phase + clocks_remain > 21 ? phase + clocks_remain - 21 : 0;
        int left = clocks_remain - after;
        // A V2 with this many loop clocks left or fewer is within three clocks of the run's end.
        const int v2_near_end = 3 - after;
        const unsigned j = unsigned(phase) / 3;
        voice_t* x = &v[j];
        // V1's register: the source number of voice j + 3, wrapping to voices 0 and 1.
        unsigned v1_reg = j * 0x10 + 3 * 0x10 + v_srcn;
        // V8 and V9 of the voice before, none before voice 0: their writes go to a scratch area there.
        uint8_t scratch[0x10];
        uint8_t* before = j ? x[-1].vregs : scratch;
        switch (unsigned(phase) - 3 * j)
        {
            for (;;)
            {
                case 0:
                    before[v_outx] = p.outx_latch;
                    voice_V5(p, x);
                    voice_V2_clocked(p, x + 1, left <= v2_near_end);
                    if (!--left)
                        break;
                    [[fallthrough]];
                case 1:
                    before[v_envx] = p.envx_latch;
                    voice_V6(p, x);
                    voice_V3(p, x + 1);
                    if (!--left)
                        break;
                    [[fallthrough]];
                case 2:
                    voice_V7(p, x);
                    voice_V1_reg(p, v1_reg & (register_count - 1));
                    voice_V4(p, x + 1);
                    if (!--left)
                        break;
                    before = x->vregs;
                    x++;
                    v1_reg += 0x10;
            }
        }
        if (!after)
            return;
        clock = 21;
        clocks_remain = after;
    }

#define PHASE(n)                                                                                           \
    if (!--clocks_remain)                                                                                  \
        return;                                                                                            \
    [[fallthrough]];                                                                                       \
    case n:

    switch (clock)
    {
        case 21:
            voice_V8(p, &v[6]);
            voice_V5(p, &v[7]);
            voice_V2(p, &v[0]);
            PHASE(22)
            voice_V3a(p, &v[0]);
            voice_V9(p, &v[6]);
            voice_V6(p, &v[7]);
            if (clocks_remain >= 4)
            {
                // Clocks 22-25 whole: the filter at once, as on whole samples.
                voice_V7(p, &v[7]);
                voice_V8(p, &v[7]);
                voice_V3b(p, &v[0]);
                voice_V9(p, &v[7]);
                echo_22_to_25();
                clocks_remain -= 3;
                goto clock_25_done;
            }
            echo_22();
            PHASE(23)
            voice_V7(p, &v[7]);
            echo_23();
            PHASE(24)
            voice_V8(p, &v[7]);
            echo_24();
            PHASE(25)
            voice_V3b(p, &v[0]);
            voice_V9(p, &v[7]);
            echo_25();
        clock_25_done:
            PHASE(26)
            echo_26();
            PHASE(27)
            misc_27();
            echo_27();
            PHASE(28)
            misc_28();
            PHASE(29)
            misc_29();
            echo_29();
            PHASE(30)
            misc_30();
            echo_30();
            voice_output_stage(p, &v[0]);
            PHASE(31)
            voice_V4(p, &v[0]);
            voice_V1(p, 2);
    }
#undef PHASE
}

// n samples of a voice that stays released at level 0 while nothing writes the sound RAM (see
// run_samples): its output is 0 and its envelope stays, its place in the sample moves by its pitch, it
// takes a group of four at every pass of four samples and follows its blocks, and ENDX takes its loops.
// The RAM reads the same whenever it is read, so the groups are counted at once, the blocks walked one at
// a time, and only the groups whose samples are kept (the last three) and those they are filtered from
// decoded afterwards, unless they are 0s that leave the history all 0s. first_dir is the address of the
// voice's directory entry on the first sample, dir on the others.
void SPC_DSP::run_quiet_voice(voice_t* v, int n, int first_dir, int dir)
{
    KQ7_ASSERT(n > 0 && n <= quiet_run_max);
    const int pitch = vreg(v, v_pitchl) + ((vreg(v, v_pitchh) & 0x3F) << 8);
    // A group on the first sample where the place is past $3FFF; after that, one each time the place
    // passes a multiple of $4000 (the pitch is below $4000, so it never passes $7FFF).
    const int first_taken = v->position >= 0x4000;
    const int place = v->position & 0x3FFF;
    const int groups = first_taken + (place + (n - 1) * pitch) / 0x4000;
    v->position = place + n * pitch - 0x4000 * (groups - first_taken);
    v->envx_value = 0;
    vreg(v, v_outx) = 0;
    vreg(v, v_envx) = 0;
    if (!groups)
    {
        v->decode_pos %= 12;
        return;
    }

    // The addresses of the blocks the groups fall in: the first from the voice's offset (offset0), group
    // `second` on in whole blocks of four groups from their first pair. (A state's offset past the block
    // makes the first block take none or fewer; the room covers any byte.)
    int32_t at[(quiet_run_max + 256) / 4 + 2];
    int blocks = 0;
    int second = 0;
    int block = v->block_addr;
    int offset = v->brr_offset;
    const int offset0 = offset;
    int ends = 0; // headers' end flags
    at[blocks++] = block;
    const int in_block = (brr_block_size - offset) / 2;
    if (groups < in_block)
        offset += 2 * groups;
    else
    {
        // The group that ends a block moves to the next one, or with the end flag to the loop address.
        const uint8_t* const ram = m.ram;
        const int d = in_block == 1 && first_taken ? first_dir : dir;
        const int header = ram[block];
        ends = header;
        block = header & 1 ? ram[(d + 2) & 0xFFFF] | ram[(d + 3) & 0xFFFF] << 8 : (block + brr_block_size) & 0xFFFF;
        const int loop_block = ram[(dir + 2) & 0xFFFF] | ram[(dir + 3) & 0xFFFF] << 8;
        second = in_block;
        const int left = groups - in_block;
        // Runs of blocks in a row up to one with the end flag: the next block's address does not wait for
        // the header.
        int32_t* next = at + blocks;
        for (int j = left >> 2; j > 0;)
        {
            int h;
            do
            {
                *next++ = block;
                h = ram[block];
                block = (block + brr_block_size) & 0xFFFF;
            } while (--j > 0 && !(h & 1));
            if (h & 1)
            {
                block = loop_block;
                ends = 1;
            }
        }
        if (left & 3)
            *next++ = block;
        blocks = int(next - at);
        offset = 1 + 2 * (left & 3);
    }
    const int looped = ends & 1 ? v->bit : 0;
    v->block_addr = block;
    v->brr_offset = offset;
    auto start = [second] [[gnu::always_inline]] (int k) { return k ? second + 4 * (k - 1) : 0; };
    auto block_of = [blocks, second] [[gnu::always_inline]] (int i) {
        return blocks == 1 || i < second ? 0 : 1 + ((i - second) >> 2);
    };

    // Back from the third last group through the filtered blocks.
    int first = groups > 3 ? groups - 3 : 0;
    for (int k = block_of(first); first > 0 && (m.ram[at[k]] & 0x0C); k--)
        first = start(k) ? start(k) - 1 : 0;
    if (first == groups)
        v->decode_pos = int(unsigned(v->decode_pos + 4 * first) % 12);
    else
    {
        int nybbles[quiet_run_max + 2];
        int headers[quiet_run_max + 2];
        int any = 0;
        for (int k = block_of(first), i = first; i < groups; k++)
        {
            const int b = at[k];
            const int header = m.ram[b];
            const int end = k + 1 < blocks ? start(k + 1) : groups;
            for (int a = b + (k ? 1 : offset0) + 2 * (i - start(k)); i < end; i++, a += 2)
            {
                const int pair = m.ram[a & 0xFFFF] << 8 | m.ram[(a + 1) & 0xFFFF];
                nybbles[i - first] = pair;
                headers[i - first] = header;
                any |= pair;
            }
        }
        // Groups of 0s decode to 0s where the samples before them are 0s, or where the first is unfiltered
        // and they fill the whole history (first > 0): the history then ends all 0s.
        static_assert(sizeof v->decoded == 6 * sizeof(__m128i));
        __m128i* const history = reinterpret_cast<__m128i*>(v->decoded);
        auto history_zero = [history] [[gnu::always_inline]] () {
            __m128i held = _mm_loadu_si128(history);
#pragma GCC unroll 5
            for (int i = 1; i < 6; i++)
                held = _mm_or_si128(held, _mm_loadu_si128(history + i));
            return _mm_movemask_epi8(_mm_cmpeq_epi32(held, _mm_setzero_si128())) == 0xFFFF;
        };
        if (!any && !(v->decode_pos & 3) && (first || history_zero()))
        {
#pragma GCC unroll 6
            for (int i = 0; i < 6; i++)
                _mm_storeu_si128(history + i, _mm_setzero_si128());
            v->decode_pos = int(unsigned(v->decode_pos + 4 * groups) % 12);
        }
        else
        {
            v->decode_pos = int(unsigned(v->decode_pos + 4 * first) % 12);
            for (int i = first; i < groups; i++)
                decode_brr(v, nybbles[i - first], headers[i - first]);
        }
    }

    reg(r_endx) |= uint8_t(looped);
}

// Whether whole samples with echo writes off (the caller's test) may run with every voice apart
// (run_silent_samples): all eight voices are released at level 0 with no key-on pending or in progress, and
// the sums hold nothing, voice 0's output of the sample before included.
inline bool SPC_DSP::silent(int output) const
{
    if (m.kon_now || m.kon_pending || output ||
        (m.main_sum[0] | m.main_sum[1] | m.echo_sum[0] | m.echo_sum[1]))
        return false;
    for (const voice_t& x : m.voices)
        if (x.env_level | x.start_delay | x.env_stage)
            return false;
    return true;
}

// n > 1 whole samples from clock 0 where silent(): every voice runs its stretch at once (run_quiet_voice)
// and voice 0's last sample runs step by step for what it hands on. The sums stay 0, so each output sample
// is the echo alone: the filter runs on every sample where an echo volume lets it through, else only on
// the last one, for echo_in, after the last eight history entries are read.
void SPC_DSP::run_silent_samples(int n)
{
    KQ7_ASSERT(n > 1 && n <= quiet_run_max);
    voice_t* const v = m.voices;
    pipe_t p = load_pipe();

    // Voice 0's steps at clocks 0-4 take what the sample before left on the first sample; on the others
    // they take a quiet voice's 0s.
    voice_V5(p, &v[0]);
    voice_V6(p, &v[0]);
    voice_V7(p, &v[0]);
    voice_V8(p, &v[0]);
    voice_V9(p, &v[0]);

    // Directory addresses as run_samples makes them: from DIR as latched before the run on the first
    // sample, from the register on the others.
    const int dir = reg(r_dir) * 0x100;
    for (int i = 1; i < voice_count; i++)
    {
        const int srcn = vreg(&v[i], v_srcn);
        const int first_dir = i == 1 ? p.dir_addr : m.cur_dir * 0x100 + (i == 2 ? p.srcn : srcn) * 4;
        run_quiet_voice(&v[i], n, first_dir, dir + srcn * 4);
    }
    // Voice 0's loops before the last sample reach ENDX within the run; its last sample's steps hand on
    // the entry, ADSR1, pitch, data byte, header and loop flag.
    const int srcn0 = vreg(&v[0], v_srcn);
    run_quiet_voice(&v[0], n - 1, m.cur_dir * 0x100 + srcn0 * 4, dir + srcn0 * 4);
    p.dir_addr = dir + srcn0 * 4;
    voice_V2(p, &v[0]);
    voice_V3a(p, &v[0]);
    voice_V3b(p, &v[0]);
    voice_V4_advance<false>(p, &v[0]);
    // V1 of voices 1 and 2.
    p.dir_addr = dir + vreg(&v[1], v_srcn) * 4;
    p.srcn = vreg(&v[2], v_srcn);

    const int evol_l = int8_t(reg(r_evoll));
    const int evol_r = int8_t(reg(r_evolr));
    const bool heard = !(reg(r_flg) & 0x40) && (evol_l | evol_r);
    if (heard)
    {
        for (int s = 0; s < n; s++)
        {
            echo_22_to_25();
            put_output(int16_t((m.echo_in[0] * evol_l) >> 7), int16_t((m.echo_in[1] * evol_r) >> 7));
            echo_advance();
            step_counter();
        }
    }
    else
    {
        put_silence(n);
        // Samples before the last eight only move the echo position, ESA's latch and the counter: their
        // history entries are replaced unread.
        const int unread = n > echo_hist_size ? n - echo_hist_size : 0;
        if (unread)
        {
            m.echo_history_at = (m.echo_history_at + unread) % echo_hist_size;
            m.cur_esa = reg(r_esa);
            // The position steps by 4 and wraps to 0 where it reaches the size, which is latched at 0.
            int k = unread;
            int pos = m.echo_pos;
            if (pos)
            {
                const int to_wrap = m.echo_size - pos > 4 ? (m.echo_size - pos + 3) / 4 : 1;
                if (k < to_wrap)
                {
                    pos += 4 * k;
                    k = 0;
                }
                else
                {
                    k -= to_wrap;
                    pos = 0;
                }
            }
            if (k)
            {
                m.echo_size = (reg(r_edl) & 0x0F) * 0x800;
                const int cycle = m.echo_size ? m.echo_size / 4 : 1;
                pos = 4 * (k < cycle ? k : k % cycle);
            }
            m.echo_pos = pos;
            // Without noise and short of the counter's wrap, nothing fires.
            if (!(reg(r_flg) & 0x1F) && m.rate_counter >= unread && m.rate_counter <= counter_range)
                m.rate_counter -= unread;
            else
                for (int s = 0; s < unread; s++)
                    step_counter();
        }
        for (int s = unread; s < n; s++)
        {
            echo_next_entry();
            echo_read_entry(0);
            echo_read_entry(1);
            echo_advance();
            step_counter();
        }
        echo_filter();
    }

    // The latches of clocks 27-30; with no key-on, an odd sample among them takes KOFF.
    misc_27();
    misc_28();
    m.odd_sample ^= n & 1;
    m.cur_koff = reg(r_koff);
    store_pipe(p);
}

// Whole samples from clock 0 while silent(), in stretches of up to quiet_run_max, where echo writes are off;
// returns how many are left.
int SPC_DSP::run_silent_stretches(int count)
{
    KQ7_ASSERT(m.cur_flg & reg(r_flg) & 0x20);
    while (count > 1 && silent(m.cur_output))
    {
        const int n = count < quiet_run_max ? count : quiet_run_max;
        run_silent_samples(n);
        count -= n;
    }
    return count;
}

// Whole samples from clock 0, voice by voice. Within a sample nothing outside the generator reads or
// writes its registers or RAM, so the steps may run in any order that keeps each value's writer before
// its readers: voice 0's last steps (clocks 0-4), voices 1-7 each whole (each one's steps read only
// what its earlier steps, the voices before it and the previous sample left), then voice 0's first
// steps with the echo and the global latches (clocks 21-31). The directory addresses of the voices come
// through a pipeline of V1 steps; they are computed here from the same register values.
//
// Without echo writes nothing writes the RAM during the run: voices 1-7 that stay released at level 0
// (no key-on pending, and their pitch not modulated or modulated by such a voice) then run a stretch of
// samples each at once after the others (run_quiet_voice). What they hand on within a sample is an
// output of 0 and their own ENDX bit, which the others' steps leave alone.
//
// Voices 1-7 read their directory entry only where it is used: at the start of a key-on and where the
// block can end (its last data byte pair); anywhere else the next voice's entry replaces it unread.
void SPC_DSP::run_samples(int count)
{
    voice_t* const v = m.voices;
    pipe_t p = load_pipe();
    while (count > 0)
    {
        const int n = count < quiet_run_max ? count : quiet_run_max;
        count -= n;

        int apart = 0;
        int first_dir[voice_count] = {};
        if (n > 1 && (m.cur_flg & reg(r_flg) & 0x20))
        {
            const int modulated = m.cur_pmon | (reg(r_pmon) & 0xFE);
            for (int i = 1; i < voice_count; i++)
            {
                const voice_t* const x = &v[i];
                if (x->env_level || x->start_delay || x->env_stage != env_release ||
                    ((m.kon_now | m.kon_pending) & x->bit))
                    continue;
                if ((modulated & x->bit) && !(apart & (x->bit >> 1)))
                    continue;
                apart |= x->bit;
            }
            first_dir[1] = p.dir_addr;
            first_dir[2] = m.cur_dir * 0x100 + p.srcn * 4;
            for (int i = 3; i < voice_count; i++)
                first_dir[i] = m.cur_dir * 0x100 + vreg(&v[i], v_srcn) * 4;
        }

        for (int s = 0; s < n; s++)
        {
            voice_V5(p, &v[0]);
            voice_V6(p, &v[0]);
            voice_V7(p, &v[0]);
            voice_V8(p, &v[0]);
            voice_V9(p, &v[0]);

            // Voice 1's address was made at clock 31 of the previous sample, voice 2's from the number
            // taken then; the others' take theirs in this sample, before FLG and DIR are latched again at
            // clock 28.
            const int srcn2 = p.srcn;
            // Voices 1-7 add both channels at once: here nothing else touches the sums between a voice's V4
            // and its V5.
            __m128i sums = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m.main_sum));
            for (int i = 1; i < voice_count; i++)
            {
                voice_t* const x = &v[i];
                if (apart & x->bit)
                {
                    p.output = 0;
                    continue;
                }
                // The directory entry is read only at the start of a key-on and where the block can end.
                if (x->start_delay == 5 || x->brr_offset == brr_block_size - 2)
                {
                    if (i == 2)
                        p.dir_addr = m.cur_dir * 0x100 + srcn2 * 4;
                    else if (i > 2)
                        p.dir_addr = m.cur_dir * 0x100 + vreg(x, v_srcn) * 4;
                }
                if (!(x->env_level | x->start_delay | x->env_stage) && !(m.odd_sample && (m.kon_now & x->bit)))
                {
                    voice_quiet_sample(p, x);
                    continue;
                }
                // Voice 0's V3b replaces the data byte before the run ends: V4 reads it where it decodes.
                // The latches of V5-V9 are left to the end of the run.
                voice_V2_where_used(p, x);
                voice_V3a(p, x);
                p.header = m.ram[x->block_addr];
                voice_output_stage<true>(p, x);
                voice_V4_advance<true>(p, x);
                sums = voice_output_both(sums, p.output, x, m.cur_eon);
                voice_V5_endx(p, x);
                reg(r_endx) = p.endx_latch;
                vreg(x, v_outx) = uint8_t(p.output >> 8);
                vreg(x, v_envx) = x->envx_value;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(m.main_sum), sums);

            p.dir_addr = m.cur_dir * 0x100 + vreg(&v[0], v_srcn) * 4;
            voice_V2(p, &v[0]);
            voice_V3a(p, &v[0]);
            voice_V3b(p, &v[0]);
            echo_22_to_25();
            echo_26();
            misc_27();
            echo_27();
            misc_28();
            misc_29();
            echo_29();
            misc_30();
            echo_30();
            voice_output_stage(p, &v[0]);
            voice_V4(p, &v[0]);
            // V1 of voices 1 (clock 20) and 2 (clock 31).
            p.dir_addr = m.cur_dir * 0x100 + vreg(&v[1], v_srcn) * 4;
            p.srcn = vreg(&v[2], v_srcn);
        }

        if (apart)
        {
            const int dir = reg(r_dir) * 0x100;
            for (int i = 1; i < voice_count; i++)
                if (apart & v[i].bit)
                    run_quiet_voice(&v[i], n, first_dir[i], dir + vreg(&v[i], v_srcn) * 4);
        }
    }
    // The latches as voice 7 leaves them: ENDX, its OUTX and ENVX.
    p.endx_latch = reg(r_endx);
    p.outx_latch = vreg(&v[7], v_outx);
    p.envx_latch = vreg(&v[7], v_envx);
    store_pipe(p);
}

void SPC_DSP::run(int clocks_remain)
{
    KQ7_ASSERT(clocks_remain > 0);

    const int phase = m.clock_phase;
    m.clock_phase = (phase + clocks_remain) & (clocks_per_sample - 1);

    if (phase)
    {
        const int first = clocks_per_sample - phase;
        if (clocks_remain <= first)
        {
            run_clocks(phase, clocks_remain);
            return;
        }
        run_clocks(phase, first);
        clocks_remain -= first;
    }
    if (clocks_remain >= clocks_per_sample)
    {
        int count = clocks_remain / clocks_per_sample;
        if (count > 1 && (m.cur_flg & reg(r_flg) & 0x20))
            count = run_silent_stretches(count);
        if (count)
            run_samples(count);
    }
    clocks_remain &= clocks_per_sample - 1;
    if (clocks_remain)
        run_clocks(0, clocks_remain);
}

// ---------------------------------------------------------------------------------------------------
// The generator's part of the sound-state stream

void SPC_DSP::transfer_state(StateCopier& copier)
{
    copier.copy_bytes(m.dsp_regs, register_count);

    for (int i = 0; i < voice_count; i++)
    {
        voice_t& v = m.voices[i];
        for (int k = 0; k < 12; k++)
        {
            const int s = int16_t(copier.copy_int(v.decoded[k], 2));
            v.decoded[k] = s;
            v.decoded[k + 12] = s;
        }
        v.position = copier.copy_int(v.position, 2);
        v.block_addr = copier.copy_int(v.block_addr, 2);
        v.env_level = copier.copy_int(v.env_level, 2);
        v.env_raw = int16_t(copier.copy_int(v.env_raw, 2));
        v.decode_pos = copier.copy_int(v.decode_pos, 1);
        v.brr_offset = copier.copy_int(v.brr_offset, 1);
        v.start_delay = copier.copy_int(v.start_delay, 1);
        v.env_stage = copier.copy_int(v.env_stage, 1);
        v.envx_value = uint8_t(copier.copy_int(v.envx_value, 1));
        copier.copy_extra();
    }

    // The echo history from the entry at echo_history_at on; it comes back at entries 0-7.
    for (int i = 0; i < echo_hist_size; i++)
    {
        for (int ch = 0; ch < 2; ch++)
        {
            const int s = int16_t(copier.copy_int(m.echo_history[m.echo_history_at + i][ch], 2));
            m.echo_history[i][ch] = s;
            m.echo_history[i + echo_hist_size][ch] = s;
        }
    }
    m.echo_history_at = 0;

    m.odd_sample = copier.copy_int(m.odd_sample, 1);
    m.kon_now = copier.copy_int(m.kon_now, 1);
    m.noise_lfsr = copier.copy_int(m.noise_lfsr, 2);
    m.rate_counter = copier.copy_int(m.rate_counter, 2);
    m.echo_pos = copier.copy_int(m.echo_pos, 2);
    m.echo_size = copier.copy_int(m.echo_size, 2);
    m.clock_phase = copier.copy_int(m.clock_phase, 1);

    m.kon_pending = copier.copy_int(m.kon_pending, 1);
    m.endx_latch = uint8_t(copier.copy_int(m.endx_latch, 1));
    m.envx_latch = uint8_t(copier.copy_int(m.envx_latch, 1));
    m.outx_latch = uint8_t(copier.copy_int(m.outx_latch, 1));

    m.cur_pmon = copier.copy_int(m.cur_pmon, 1);
    m.cur_non = copier.copy_int(m.cur_non, 1);
    m.cur_eon = copier.copy_int(m.cur_eon, 1);
    m.cur_dir = copier.copy_int(m.cur_dir, 1);
    m.cur_koff = copier.copy_int(m.cur_koff, 1);

    m.cur_next_addr = copier.copy_int(m.cur_next_addr, 2);
    m.cur_adsr1 = copier.copy_int(m.cur_adsr1, 1);
    m.cur_header = copier.copy_int(m.cur_header, 1);
    m.cur_data = copier.copy_int(m.cur_data, 1);
    m.cur_srcn = copier.copy_int(m.cur_srcn, 1);
    m.cur_esa = copier.copy_int(m.cur_esa, 1);
    m.cur_flg = copier.copy_int(m.cur_flg, 1);

    for (int ch = 0; ch < 2; ch++)
        m.main_sum[ch] = int16_t(copier.copy_int(m.main_sum[ch], 2));
    for (int ch = 0; ch < 2; ch++)
        m.echo_sum[ch] = int16_t(copier.copy_int(m.echo_sum[ch], 2));
    for (int ch = 0; ch < 2; ch++)
        m.echo_in[ch] = int16_t(copier.copy_int(m.echo_in[ch], 2));

    m.cur_dir_addr = copier.copy_int(m.cur_dir_addr, 2);
    m.cur_pitch = copier.copy_int(m.cur_pitch, 2);
    m.cur_output = int16_t(copier.copy_int(m.cur_output, 2));
    m.cur_echo_addr = copier.copy_int(m.cur_echo_addr, 2);
    m.cur_looped = copier.copy_int(m.cur_looped, 1);

    copier.copy_extra();
}
