#include "core/apu/sound_state.h"

#include <cstring>
#include <memory>
#include <new>

#include "core/apu/SNES_SPC.h"
#include "core/apu/glue.h"
#include "core/apu/vellum_endian.h"
#include "core/atomic_file.h"

namespace
{

struct SaveCursor
{
    uint8_t* pos;
};

void APUSaveCopier(void* user, void* data, int length)
{
    SaveCursor* c = static_cast<SaveCursor*>(user);
    std::memcpy(c->pos, data, size_t(length));
    c->pos += length;
}

// A loading cursor never reads past its end: a stream that runs out marks the cursor and yields zeros.
struct LoadCursor
{
    const uint8_t* pos;
    const uint8_t* end;
    bool overrun;
};

void APULoadCopier(void* user, void* data, int length)
{
    LoadCursor* c = static_cast<LoadCursor*>(user);
    if (c->overrun || c->end - c->pos < length)
    {
        c->overrun = true;
        std::memset(data, 0, size_t(length));
        return;
    }
    std::memcpy(data, c->pos, size_t(length));
    c->pos += length;
}

// The glue's clock alignment, after the sound CPU's stream.
struct Alignment
{
    int32_t referenceCycles;
    uint32_t clockRemainder;
};

// Restores the stream into spc; false when the buffer ends before the stream does.
bool Decode(SNES_SPC& spc, const uint8_t* buffer, size_t size, Alignment& alignment)
{
    LoadCursor cursor{buffer, buffer + size, false};
    StateCopier copier(APULoadCopier, &cursor);
    spc.transfer_state(copier);
    if (cursor.overrun || cursor.end - cursor.pos < 8)
        return false;
    alignment.referenceCycles = int32_t(vellum_get_le32(cursor.pos));
    alignment.clockRemainder = vellum_get_le32(cursor.pos + 4);
    return true;
}

// The shortest line, in master cycles: a line end comes no earlier after its reference.
constexpr int32_t kShortestLine = 1360;

// Whether a decoded state is one the sound unit can be in between two runs of the sound CPU, so that
// nothing it does next reads outside its tables or fails its timing checks.
bool InRange(const SNES_SPC& spc, const Alignment& a)
{
    const SPC_DSP::state_t& d = spc.dsp.m;
    for (const SPC_DSP::voice_t& v : d.voices)
    {
        if (v.decode_pos % 4 != 0 || v.decode_pos > 8)
            return false;
        if (!(v.brr_offset & 1) || v.brr_offset >= SPC_DSP::brr_block_size)
            return false;
        if (v.position > 0x7FFF || v.env_level > 0x7FF)
            return false;
        if (v.start_delay > 5 || v.env_stage > SPC_DSP::env_sustain)
            return false;
    }
    if (d.clock_phase >= SPC_DSP::clocks_per_sample || d.odd_sample > 1)
        return false;
    if (d.rate_counter >= 2048 * 5 * 3 || d.noise_lfsr > 0x7FFF)
        return false;
    if (d.echo_size % 0x800 != 0 || d.echo_size > 0x0F * 0x800)
        return false;
    if (d.echo_pos % 4 != 0 || (d.echo_pos >= d.echo_size && d.echo_pos != 0))
        return false;

    // Times: the glue's alignment lies within a line, and the sound CPU is no further ahead than the
    // next line end lets it be.
    if (a.referenceCycles < 0 || a.referenceCycles >= kShortestLine)
        return false;
    const uint32_t den = uint32_t(APUState.ClockDen);
    if (a.clockRemainder >= den)
        return false;
    const uint64_t lineEnd =
        (a.clockRemainder + uint64_t(kShortestLine - a.referenceCycles) * uint32_t(APUState.ClockNum)) / den;
    const SNES_SPC::state_t& m = spc.m;
    if (m.spc_time < -SNES_SPC::cpu_lag_max || m.spc_time > int64_t(lineEnd) + SNES_SPC::cpu_lag_max)
        return false;
    // The generator never runs ahead of the sound CPU.
    if (m.gen_time > 0)
        return false;
    for (const SNES_SPC::Timer& t : m.timers)
    {
        if (t.out_count > 0x0F || t.next_tick > t.tick_clocks)
            return false;
    }
    return true;
}

} // namespace

int Kq7SaveAPUState(uint8_t* buffer)
{
    if (!SPCObject)
        return 0;
    SaveCursor cursor{buffer};
    StateCopier copier(APUSaveCopier, &cursor);
    SPCObject->transfer_state(copier);
    vellum_set_le32(cursor.pos, uint32_t(APUState.ReferenceCycles));
    vellum_set_le32(cursor.pos + 4, APUState.ClockRemainder);
    return 1;
}

int Kq7CheckAPUState(const uint8_t* buffer, size_t size)
{
    if (!buffer)
        return 0;
    // Decoded into a sound CPU of its own, so that the running one is not touched.
    std::unique_ptr<SNES_SPC> scratch(new (std::nothrow) SNES_SPC);
    if (!scratch)
        return 0;
    scratch->init_state();
    scratch->load_ipl_rom(APUState.IPLROM);
    scratch->set_clock_tempo(APUState.Tempo);
    Alignment alignment;
    return Decode(*scratch, buffer, size, alignment) && InRange(*scratch, alignment) ? 1 : 0;
}

int Kq7LoadAPUState(const uint8_t* buffer, size_t size)
{
    if (!SPCObject || !Kq7CheckAPUState(buffer, size))
        return 0;
    Kq7ResetAPU();
    Alignment alignment;
    Decode(*SPCObject, buffer, size, alignment);
    APUState.ReferenceCycles = alignment.referenceCycles;
    APUState.ClockRemainder = alignment.clockRemainder;
    return 1;
}

int Kq7WriteSPCFile(const std::string& path)
{
    if (!SPCObject || path.empty())
        return 0;
    Kq7AtomicFile file;
    if (!file.Begin(path))
        return 0;

    Kq7SetSoundMute(1);
    std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[SNES_SPC::spc_file_size]());
    bool written = false;
    if (image)
    {
        SNES_SPC::init_spc_header(image.get());
        SPCObject->settle_dsp();
        SPCObject->save_spc_image(image.get());
        written = file.Write(image.get(), SNES_SPC::spc_file_size) && file.Commit();
    }
    if (!written)
        file.Abandon();
    Kq7SetSoundMute(0);
    return written ? 1 : 0;
}
