// The sound-state stream (layout, round trips, extension counts, refusal of bad streams) and the ".spc"
// sound file, read back field by field.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/apu/SPC_boot_rom.h"
#include "core/apu/sound_state.h"
#include "core/apu/vellum_endian.h"
#include "core/cart/memmap.h"
#include "tests/apu/sound_fixture.h"
#include "tests/support/temp_home.h"

namespace sound_test
{
namespace
{

// Offsets in the stream.
constexpr size_t kRegWritten = 0x10000;
constexpr size_t kRegRead = kRegWritten + 16;
constexpr size_t kCpuRegs = kRegRead + 16; // PC (2), A, X, Y, PSW, SP, extension
constexpr size_t kSpcTime = kCpuRegs + 8;
constexpr size_t kGenTime = kSpcTime + 2;
constexpr size_t kDsp = kGenTime + 2;
constexpr size_t kVoice0 = kDsp + 128; // 38 bytes a voice
// From a voice's start: 24 bytes of decoded samples (12 of 2 bytes), then position at 24, block
// address at 26, envelope at 28, decode position at 32 and BRR offset at 33. Byte 37, the last, is
// the extension count.
constexpr size_t kVoiceSize = 38;
constexpr size_t kEchoHistory = kVoice0 + 8 * kVoiceSize;
constexpr size_t kDspMisc = kEchoHistory + 32; // odd_sample, kon_now, lfsr, rate, echo_pos, echo_size, phase
// Counted from the generator's start, because its record runs on past the fields listed for
// kDspMisc: it is 514 bytes long, with its extension count at 513.
constexpr size_t kTimers = kDsp + 514;         // 5 bytes a timer
// Three timers of 5 bytes make 15, and the sixteenth byte is the extension count that closes the
// stream proper: 66094 + 16 = 66110.
constexpr size_t kStreamEnd = kTimers + 16;
// The glue's own fields follow: the reference cycles, then the clock remainder 4 bytes further on,
// both 32 bits wide.
constexpr size_t kGlue = kStreamEnd;

using Stream = std::vector<uint8_t>;

class SoundState : public Sound
{
  protected:
    static Stream Save()
    {
        // Zeroed before the save, so that bytes the stream does not reach stay 0 and two saves can
        // be compared whole with ==.
        Stream s(kAPUStateBlockSize, 0);
        EXPECT_EQ(Kq7SaveAPUState(s.data()), 1);
        return s;
    }

    // A busy sound CPU (timer loop on port 0) and a tone with echo, some way into a run.
    void StartBusy(int lines = 777)
    {
        // The reset has to come first: the two calls after it write straight into RAM, registers
        // and pc. Their areas stay apart: program at $0200, directory at $2000, sample at $3000,
        // echo buffer from $4000 for $1000 bytes.
        Start();
        CountTimer();
        StartTone();
        RunLines(lines, 5);
        // RunLines leaves CPU.Cycles at 1369 - 1364 = 5, so the port write happens at cycle 705
        // and the saved reference is not 0.
        CPU.Cycles += 700; // mid-line, after a port access
        Kq7APUWritePort(2, 0x3C);
    }

    // Fields that can be negative, such as the two times, are cast to int16_t by the caller, so
    // that 0xFFF4 counts as -12.
    static int Get16(const Stream& s, size_t at) { return int(vellum_get_le16(&s[at])); }
};

TEST_F(SoundState, StreamHoldsTheFieldsInOrder)
{
    StartBusy();
    // The literal offsets 66110 and 66114 below rest on this sum: 65536 + 16 + 16 + 8 + 2 + 2 +
    // 514 + 16.
    ASSERT_EQ(kStreamEnd, 66110u);
    const Stream s = Save();
    // Nothing runs between the save and these reads, so the live state is still what the stream
    // was made from.
    const SNES_SPC::state_t& m = spc().m;
    const SPC_DSP::state_t& d = spc().dsp.m;

    EXPECT_EQ(std::memcmp(&s[0x200], ram() + 0x200, 0x20), 0) << "RAM first";
    EXPECT_EQ(std::memcmp(&s[kRegWritten], m.reg_written, 16), 0);
    EXPECT_EQ(std::memcmp(&s[kRegRead], m.reg_read, 16), 0);
    // The 16 bytes stand for $F0 to $FF, so index 6 is $F6, port 2. StartBusy wrote the $3C there.
    EXPECT_EQ(s[kRegRead + 6], 0x3C) << "what the main CPU wrote to port 2";
    EXPECT_EQ(Get16(s, kCpuRegs), m.cpu_state.pc);
    EXPECT_EQ(s[kCpuRegs + 2], m.cpu_state.a);
    EXPECT_EQ(s[kCpuRegs + 6], m.cpu_state.sp);
    EXPECT_EQ(s[kCpuRegs + 7], 0) << "extension count";
    EXPECT_EQ(int16_t(Get16(s, kSpcTime)), m.spc_time);
    EXPECT_EQ(int16_t(Get16(s, kGenTime)), m.gen_time);
    EXPECT_EQ(std::memcmp(&s[kDsp], d.dsp_regs, 128), 0);
    for (int v = 0; v < 8; v++)
    {
        SCOPED_TRACE(v);
        const size_t at = kVoice0 + kVoiceSize * size_t(v);
        EXPECT_EQ(int16_t(Get16(s, at)), d.voices[v].decoded[0]);
        EXPECT_EQ(Get16(s, at + 24), d.voices[v].position);
        EXPECT_EQ(Get16(s, at + 26), d.voices[v].block_addr);
        EXPECT_EQ(Get16(s, at + 28), d.voices[v].env_level);
        EXPECT_EQ(s[at + 32], d.voices[v].decode_pos);
        EXPECT_EQ(s[at + 33], d.voices[v].brr_offset);
        EXPECT_EQ(s[at + 37], 0) << "extension count";
    }
    EXPECT_EQ(Get16(s, kDspMisc + 4), d.rate_counter);
    EXPECT_EQ(Get16(s, kDspMisc + 8), d.echo_size);
    EXPECT_EQ(s[kDspMisc + 10], d.clock_phase);
    EXPECT_EQ(s[kDsp + 513], 0) << "the generator's extension count";
    for (int t = 0; t < 3; t++)
    {
        SCOPED_TRACE(t);
        EXPECT_EQ(int16_t(Get16(s, kTimers + 5 * size_t(t))), m.timers[t].next_tick);
        EXPECT_EQ(s[kTimers + 5 * size_t(t) + 3], m.timers[t].out_count);
    }
    EXPECT_EQ(vellum_get_le32(&s[66110]), uint32_t(APUState.ReferenceCycles));
    EXPECT_EQ(vellum_get_le32(&s[66114]), APUState.ClockRemainder);
    // With both sides at 0, the comparison of the reference above would pass even if the field
    // were never stored.
    EXPECT_NE(APUState.ReferenceCycles, 0);
    for (size_t i = kAPUStateSize; i < s.size(); i++)
        ASSERT_EQ(s[i], 0) << "nothing beyond the stream";
}

TEST_F(SoundState, AStreamSavedAfterResetReproducesTheFollowingSamples)
{
    Start();
    StartTone();
    const Stream saved = Save();
    std::vector<int16_t> first;
    for (int i = 0; i < 40; i++)
    {
        RunLines(50);
        // Drained after each 50 lines, the last included, so no samples of the first run are left
        // over to turn up in the second.
        const std::vector<int16_t> got = Drain();
        first.insert(first.end(), got.begin(), got.end());
    }
    // Two silent runs would also be equal, so the comparison only means something once the first
    // run is known to hold sound.
    ASSERT_TRUE(Loud(first));

    CPU.Cycles = 0;
    ASSERT_EQ(Kq7LoadAPUState(saved.data()), 1);
    std::vector<int16_t> second;
    for (int i = 0; i < 40; i++)
    {
        RunLines(50);
        const std::vector<int16_t> got = Drain();
        second.insert(second.end(), got.begin(), got.end());
    }
    EXPECT_EQ(second, first);
}

TEST_F(SoundState, AStreamSavedMidRunResumesExactly)
{
    StartBusy();
    // Kept beside the stream, because the runs and the test below move CPU.Cycles on from 705.
    const int32_t cycles = CPU.Cycles;
    const Stream saved = Save();
    RunLines(1500, 2);
    const Stream after = Save();

    // A reset and ten lines take the unit well away from the saved point, so a match afterwards
    // has to come from the load.
    Kq7ResetAPU();
    RunLines(10);
    // The second run must start at the same point of the line. Its first line end then comes at
    // cycle 1366 again, and both runs cover the same cycles.
    CPU.Cycles = cycles;
    ASSERT_EQ(Kq7LoadAPUState(saved.data()), 1);
    EXPECT_EQ(Save(), saved) << "loading and saving again gives the same stream";
    RunLines(1500, 2);
    // Comparing whole streams covers RAM, registers, voices, timers and the glue's clock after
    // 1500 lines, so a small drift in any of them shows.
    EXPECT_EQ(Save(), after);
}

TEST_F(SoundState, TheRamUnderTheMappedBootRomTravelsWithTheStream)
{
    Start();
    RunProgram(0x0200, {0xE8, 0x5A,       // MOV A,#$5A
                        0xC5, 0xC5, 0xFF, // MOV !$FFC5,A: under the boot ROM
                        0xEF});           // SLEEP
    RunLines(2);
    ASSERT_EQ(spc().m.boot_rom_mapped, 1);
    // The ROM covers the 64 bytes from $FFC0, so $FFC5 is index 5 here and in spc_boot_rom.
    ASSERT_EQ(spc().m.ram_under_rom[5], 0x5A);
    const Stream saved = Save();
    EXPECT_EQ(saved[0xFFC5], 0x5A) << "the stream holds the RAM under the ROM";
    EXPECT_EQ(ram()[0xFFC5], spc_boot_rom[5]) << "saving leaves the ROM mapped";

    // The reset replaces the running state, so the $5A found below can only have come out of the
    // stream.
    Kq7ResetAPU();
    ASSERT_EQ(Kq7LoadAPUState(saved.data()), 1);
    EXPECT_EQ(spc().m.boot_rom_mapped, 1);
    EXPECT_EQ(ram()[0xFFC5], spc_boot_rom[5]) << "the sound CPU still reads the ROM";
    EXPECT_EQ(spc().m.ram_under_rom[5], 0x5A);

    // Once the ROM is unmapped, the byte written under it is there.
    RunProgram(0x0300, {0x8F, 0x00, 0xF1,  // MOV $F1,#0
                        0xE5, 0xC5, 0xFF,  // MOV A,!$FFC5
                        0xEF});
    // The program was placed after the load, since loading replaces the RAM it sits in.
    RunLines(2);
    EXPECT_EQ(spc().m.cpu_state.a, 0x5A);
}

// Each record ends with an extension count; a loader skips the bytes it announces.
TEST_F(SoundState, ExtensionCountsMakeTheLoaderSkipBytes)
{
    StartBusy();
    const Stream saved = Save();
    const struct
    {
        const char* record;
        // Offset of the count byte itself, the last byte of its record. For timer 1 that is one
        // whole timer (5) plus 4.
        size_t at;
    } records[] = {
        {"sound CPU registers", kCpuRegs + 7},
        {"voice 0", kVoice0 + 37},
        {"voice 7", kVoice0 + 7 * kVoiceSize + 37},
        {"generator", kDsp + 513},
        {"timer 1", kTimers + 5 + 4},
        {"the stream's end", kStreamEnd - 1},
    };
    for (const auto& r : records)
    {
        SCOPED_TRACE(r.record);
        ASSERT_EQ(saved[r.at], 0);
        // Cut to the bare stream without the block's padding, so the length handed to the loader
        // is exactly the stream plus the three added bytes.
        Stream longer(saved.begin(), saved.begin() + kAPUStateSize);
        longer[r.at] = 3;
        // The extra bytes go right behind their count and push all later records back by 3. A
        // loader that ignored the count would read 0xDE as the start of the next record.
        longer.insert(longer.begin() + std::ptrdiff_t(r.at) + 1, {0xDE, 0xAD, 0xBE});
        Kq7ResetAPU();
        ASSERT_EQ(Kq7LoadAPUState(longer.data(), longer.size()), 1);
        // The skipped bytes are not kept: the new save has a count of 0 again and matches the
        // original stream.
        EXPECT_EQ(Save(), saved);
    }
}

TEST_F(SoundState, ABadStreamIsRefusedAndChangesNothing)
{
    StartBusy();
    const Stream good = Save();
    // The echo position case below uses 0x1000 as the first offset past the buffer, which holds
    // only while the echo size is 2 steps of 0x800.
    ASSERT_EQ(Get16(good, kDspMisc + 8), 0x1000) << "EDL 2";

    struct Case
    {
        const char* what;
        size_t at;
        int value;
        int width; // bytes written at `at`
    };
    // Several values are the first one out of range, so they pin the limit itself: envelope 0x800,
    // key-on delay 6, rate counter 30720, clock phase 32, timer counter 16. The timer tick case is
    // on timer 2 (offset 10), whose period is 16 clocks.
    const Case cases[] = {
        {"decode position between groups", kVoice0 + 32, 1, 1},
        {"decode position past the history", kVoice0 + 32, 12, 1},
        {"even BRR offset", kVoice0 + 33, 2, 1},
        {"BRR offset past the block", kVoice0 + 33, 9, 1},
        {"sample position past the history", kVoice0 + 3 * kVoiceSize + 24, 0x8000, 2},
        {"envelope above its range", kVoice0 + 28, 0x800, 2},
        {"key-on delay above 5", kVoice0 + 34, 6, 1},
        {"no such envelope stage", kVoice0 + 35, 4, 1},
        {"odd-sample flag not 0 or 1", kDspMisc, 2, 1},
        {"noise register wider than 15 bits", kDspMisc + 2, 0x8000, 2},
        {"rate counter out of its cycle", kDspMisc + 4, 30720, 2},
        {"echo position between samples", kDspMisc + 6, 2, 2},
        {"echo position past the echo buffer", kDspMisc + 6, 0x1000, 2},
        {"echo size not whole steps", kDspMisc + 8, 0x1001, 2},
        {"echo size past EDL 15", kDspMisc + 8, 0x8000, 2},
        {"clock phase past 31", kDspMisc + 10, 32, 1},
        {"sound CPU far behind the frame", kSpcTime, uint16_t(-12), 2},
        {"sound CPU past the next line end", kSpcTime, 200, 2},
        {"generator ahead of the sound CPU", kGenTime, 1, 2},
        {"timer counter wider than 4 bits", kTimers + 3, 16, 1},
        {"timer tick further than one period", kTimers + 10, 17, 2},
        {"reference before the line", kGlue, -1, 4},
        {"reference past the line", kGlue, 1360, 4},
        {"remainder of a whole clock", kGlue + 4, 328125, 4},
        {"extension count past the block", kStreamEnd - 1, 255, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A fresh copy each time, so exactly one field is wrong and the refusal can be put down to
        // it.
        Stream bad = good;
        // Low byte first, as the stream stores it: 0x8000 over 2 bytes becomes 00 80, and -1 over
        // 4 bytes becomes FF FF FF FF.
        for (int i = 0; i < c.width; i++)
            bad[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
        EXPECT_EQ(Kq7CheckAPUState(bad.data(), kAPUStateSize), 0);
        EXPECT_EQ(Kq7LoadAPUState(bad.data(), kAPUStateSize), 0);
        // An equal save shows that the loader rejects the stream before it changes any saved
        // field, even when the bad value lies near the end.
        EXPECT_EQ(Save(), good) << "the sound unit is as it was";
    }

    EXPECT_EQ(Kq7LoadAPUState(good.data(), kAPUStateSize - 1), 0) << "one byte short";
    EXPECT_EQ(Kq7LoadAPUState(good.data(), kAPUStateSize), 1) << "the stream alone";
    // Bytes after the stream are allowed, so a caller may pass the whole fixed-size block.
    EXPECT_EQ(Kq7LoadAPUState(good.data(), kAPUStateBlockSize), 1) << "the padded block";
}

// A stream whose generator lags far behind the sound CPU loads (its fields are all in range), and the samples it
// owes at the next hand-over stay within the buffer that keeps them.
TEST_F(SoundState, AGeneratorFarBehindStaysInsideTheExtraBuffer)
{
    StartBusy();
    Stream s = Save();
    const int16_t behind = -2048;
    // -2048 is 0xF800, stored as 00 then F8. A generator behind the sound CPU is accepted, while
    // the cases above refuse one that is ahead.
    s[kGenTime] = uint8_t(uint16_t(behind));
    s[kGenTime + 1] = uint8_t(uint16_t(behind) >> 8);
    ASSERT_EQ(Kq7LoadAPUState(s.data(), kAPUStateSize), 1);
    EXPECT_EQ(spc().m.gen_time, behind);
    RunLines(3);
    const SNES_SPC::state_t& m = spc().m;
    EXPECT_GE(m.extra_end, m.extra_buf);
    // extra_end points one past the last kept sample, so it may equal the end of the buffer but
    // not pass it.
    EXPECT_LE(m.extra_end, m.extra_buf + SNES_SPC::extra_size);
}

TEST_F(SoundState, SoundFileHoldsTheStateFieldByField)
{
    TempHome home;
    StartBusy();
    Kq7APUWritePort(0, 0xA1);
    // Writes under the mapped boot ROM, to $F8 and to port 3.
    RunProgram(0x0400, {0xE8, 0x77, 0xC5, 0xC1, 0xFF, // MOV !$FFC1,A
                        0x8F, 0x42, 0xF8,             // MOV $F8,#$42
                        0x8F, 0x99, 0xF7,             // MOV $F7,#$99
                        0xEF});
    // The program ends on SLEEP, so the registers are at rest and can still be compared with the
    // file after it is written.
    RunLines(3);
    const std::string path = home.Path() + "/tune.spc";
    ASSERT_EQ(Kq7WriteSPCFile(path), 1);
    EXPECT_EQ(Settings.SoundMuted, 0) << "unmuted after writing";

    const std::string file = ReadWholeFile(path);
    // 0x100 of header, 0x10000 of RAM, 0x80 of generator registers, 0x40 of zeros and 0x40 of boot
    // ROM add up to 0x10200.
    ASSERT_EQ(file.size(), 66048u);
    const uint8_t* f = reinterpret_cast<const uint8_t*>(file.data());
    const SNES_SPC::state_t& m = spc().m;

    EXPECT_EQ(file.substr(0, 33), "SNES-SPC700 Sound File Data v0.30");
    EXPECT_EQ(f[0x21], 0x1A);
    EXPECT_EQ(f[0x22], 0x1A);
    EXPECT_EQ(f[0x23], 26);
    EXPECT_EQ(f[0x24], 30);
    EXPECT_EQ(int(vellum_get_le16(f + 0x25)), m.cpu_state.pc);
    EXPECT_EQ(f[0x27], m.cpu_state.a);
    // The two later moves store immediate values and leave A alone, so it still holds the first
    // instruction's $77.
    EXPECT_EQ(f[0x27], 0x77);
    EXPECT_EQ(f[0x28], m.cpu_state.x);
    EXPECT_EQ(f[0x29], m.cpu_state.y);
    EXPECT_EQ(f[0x2A], m.cpu_state.psw);
    EXPECT_EQ(f[0x2B], m.cpu_state.sp);
    for (size_t i = 0x2C; i < 0x100; i++)
        ASSERT_EQ(f[i], 0) << "header byte " << i;

    // From here an index into image is a sound CPU address.
    const uint8_t* image = f + 0x100;
    // Stops short of the top page, where live RAM shows the mapped ROM and the file does not, and
    // starts above page 0 with its registers. Both are checked separately below.
    EXPECT_EQ(std::memcmp(image + 0x200, ram() + 0x200, 0xFF00 - 0x200), 0) << "RAM";
    EXPECT_EQ(image[0xFFC1], 0x77) << "the RAM under the mapped ROM";
    EXPECT_EQ(std::memcmp(image + 0xFFC0, m.ram_under_rom, 64), 0);
    // $F4 to $F7 are left out because the file shows the main CPU's side of the ports, and $FD to
    // $FF because they come from the timers' counters.
    for (int r : {0x0, 0x1, 0x2, 0x3, 0x8, 0x9, 0xA, 0xB, 0xC})
        EXPECT_EQ(image[0xF0 + r], m.reg_written[r]) << "register $F" << std::hex << r;
    EXPECT_EQ(image[0xF8], 0x42);
    EXPECT_EQ(image[0xF4], 0xA1) << "what the main CPU wrote, not what the sound CPU did";
    EXPECT_EQ(image[0xF6], 0x3C);
    EXPECT_EQ(image[0xF7], 0x00) << "port 3 untouched by the main CPU; the sound CPU's $99 is not shown";
    for (int t = 0; t < 3; t++)
        EXPECT_EQ(image[0xFD + t], m.timers[t].out_count) << "timer " << t;

    EXPECT_EQ(std::memcmp(f + 0x10100, spc().dsp.m.dsp_regs, 128), 0) << "generator registers";
    for (size_t i = 0x10180; i < 0x101C0; i++)
        ASSERT_EQ(f[i], 0);
    EXPECT_EQ(std::memcmp(f + 0x101C0, spc_boot_rom, 64), 0) << "the boot ROM";
}

TEST_F(SoundState, SoundFileThatCannotBeOpenedWritesNothing)
{
    TempHome home;
    Start();
    const std::string path = home.Path() + "/missing/tune.spc";
    EXPECT_EQ(Kq7WriteSPCFile(path), 0);
    EXPECT_EQ(Kq7WriteSPCFile(""), 0);
    // The writer does not create a missing folder on the way to its file.
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/missing"));
    EXPECT_EQ(Settings.SoundMuted, 0);
}

TEST_F(SoundState, AnArmedKeyOnDumpsOnceUnderTheNextNumberedName)
{
    TempHome home;
    // The dump takes its name from this path without folder and extension, giving "Quiet
    // Tune.000.spc".
    std::strcpy(Memory.ROMPath, "/games/Quiet Tune.sfc");
    Start();
    // With the sound CPU asleep no program writes to the generator, so the only key-ons are those
    // the test makes.
    Sleep();
    RunLines(50); // past the key-on of the generator's power-on registers
    const std::string folder = home.Path() + "/data/Sound/";

    for (int n = 0; n < 2; n++)
    {
        SCOPED_TRACE(n);
        // Arming lasts for one dump, so each pass arms again. The second pass finds number 000
        // taken and gets 001.
        Kq7ArmKeyOnSPCDump();
        CaptureOutput capture;
        RunLines(50);
        EXPECT_EQ(capture.Out(), "") << "no key-on yet";
        StartTone();
        RunLines(50);
        EXPECT_EQ(capture.Out(), "get filename inc\nDumped key-on triggered spc snapshot.\n");
        RunLines(50);
        spc().dsp.write(SPC_DSP::r_kon, 0x01); // keyed on again: the dump is not armed
        RunLines(50);
        // The capture holds all output since it began, so a second dump would show the two lines
        // twice.
        EXPECT_EQ(capture.Out(), "get filename inc\nDumped key-on triggered spc snapshot.\n");
    }
    const std::string first = ReadWholeFile(folder + "Quiet Tune.000.spc");
    EXPECT_EQ(first.size(), 66048u);
    EXPECT_EQ(first.substr(0x10100 + 0x4C, 1), "\x01") << "KON as the generator held it";
    EXPECT_TRUE(std::filesystem::exists(folder + "Quiet Tune.001.spc"));
    EXPECT_FALSE(std::filesystem::exists(folder + "Quiet Tune.002.spc"));
    // ROMPath is global, so it is emptied again for the tests that run after this one.
    Memory.ROMPath[0] = 0;
}

} // namespace
} // namespace sound_test
