// Runs the public SPC700 single-instruction vectors against the interpreter: registers, RAM and
// the cycle count of every case. The memory is one flat 64 KiB RAM (no register page, no boot
// ROM), as the vectors expect. SLEEP and STOP are not single instructions and are skipped.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/apu/SNES_SPC.h"
#include "tests/support/testdata.h"

namespace
{

using nlohmann::json;

// The first tests of each file: the shared set holds 300, the published files 1,000.
constexpr size_t kTestsPerFile = 300;

struct Registers
{
    int pc, a, x, y, sp, psw;
};

Registers RegistersOf(const json& j)
{
    return {j["pc"].get<int>(), j["a"].get<int>(), j["x"].get<int>(),
            j["y"].get<int>(),  j["sp"].get<int>(), j["psw"].get<int>()};
}

// Cases where the interpreter deliberately differs from the vectors: what is excused and why.
struct Deviation
{
    const char* reason;
    // True when the case falls under the deviation.
    bool (*applies)(int opcode, const json& initial);
    uint8_t psw_ignored;   // status bits not compared in those cases
    bool nothing_compared; // the case runs, but its results are not compared
    int expected;          // the cases it covers in the stored vectors: more fail the run
};

// None at present: the interpreter follows the vectors in every case.
const std::vector<Deviation> kDeviations;
struct Counts
{
    int passed = 0;
    int failed = 0;
    int masked = 0;      // passed with excused status bits
    int not_compared = 0; // run, results not compared
};

class VectorRunner
{
  public:
    VectorRunner() : spc_(new SNES_SPC)
    {
        spc_->init_state();
        flat_ = {ReadRam, IgnoreWrite, spc_->m.ram.ram};
        spc_->set_register_hook(&flat_);
        spc_->set_time_overflow_allowed(1);
    }

    // Runs one case; returns an empty string when it passes, else what differed.
    std::string Run(const json& test, uint8_t psw_ignored)
    {
        uint8_t* ram = spc_->m.ram.ram;
        const json& init = test["initial"];
        const json& fin = test["final"];

        for (const json& cell : init["ram"])
            ram[cell[0].get<int>()] = uint8_t(cell[1].get<int>());
        const Registers in = RegistersOf(init);
        spc_->m.cpu_state = {in.pc, in.a, in.x, in.y, in.psw, in.sp};
        spc_->m.spc_time = 0;

        // With time overflow allowed, a run to time 1 executes exactly one instruction and
        // leaves spc_time at its cycle count.
        spc_->run_until_(1);
        const int cycles = spc_->m.spc_time;

        std::string diff;
        char line[160];
        const Registers want = RegistersOf(fin);
        const SNES_SPC::cpu_regs_t& got = spc_->m.cpu_state;
        auto check = [&](const char* name, int g, int w) {
            if (g != w)
            {
                std::snprintf(line, sizeof line, " %s=%02X (want %02X)", name, g, w);
                diff += line;
            }
        };
        check("pc", got.pc, want.pc);
        check("a", got.a, want.a);
        check("x", got.x, want.x);
        check("y", got.y, want.y);
        check("sp", got.sp, want.sp);
        check("psw", got.psw & ~psw_ignored, want.psw & ~psw_ignored);
        for (const json& cell : fin["ram"])
        {
            int addr = cell[0].get<int>();
            if (ram[addr] != cell[1].get<int>())
            {
                std::snprintf(line, sizeof line, " [%04X]=%02X (want %02X)", addr, ram[addr], cell[1].get<int>());
                diff += line;
            }
        }
        check("cycles", cycles, int(test["cycles"].size()));

        // Leave RAM clear for the next case.
        for (const json& cell : init["ram"])
            ram[cell[0].get<int>()] = 0;
        for (const json& cell : fin["ram"])
            ram[cell[0].get<int>()] = 0;
        return diff;
    }

  private:
    // The register page as plain RAM: a write has already stored its byte.
    static int ReadRam(void* ram, int addr, SNES_SPC::spc_time_t) { return static_cast<uint8_t*>(ram)[addr]; }
    static void IgnoreWrite(void*, int, int, SNES_SPC::spc_time_t) {}

    std::unique_ptr<SNES_SPC> spc_;
    SNES_SPC::RegisterHook flat_{};
};

TEST(Spc700Vectors, EveryOpcodeMatchesRegistersRamAndCycles)
{
    VectorRunner runner;
    Counts counts;
    int shown = 0;
    std::vector<int> covered(kDeviations.size(), 0);

    for (int opcode = 0; opcode < 0x100; opcode++)
    {
        if (opcode == 0xEF || opcode == 0xFF) // SLEEP, STOP
            continue;
        char name[32];
        std::snprintf(name, sizeof name, "/spc700/%02x", opcode);
        const std::string path = VectorFilePath(TestDataFolder() + name);
        json tests;
        std::string error;
        if (path.empty() || !ReadVectorFile(path, kTestsPerFile, tests, error))
        {
            ADD_FAILURE() << (path.empty() ? TestDataFolder() + name + ".json(.gz): missing" : error);
            counts.failed++;
            continue;
        }

        for (const json& test : tests)
        {
            const Deviation* deviation = nullptr;
            for (size_t i = 0; i < kDeviations.size(); i++)
                if (kDeviations[i].applies(opcode, test["initial"]))
                {
                    deviation = &kDeviations[i];
                    covered[i]++;
                }

            std::string diff = runner.Run(test, deviation ? deviation->psw_ignored : 0);
            if (deviation && deviation->nothing_compared)
            {
                counts.not_compared++;
                continue;
            }
            if (!diff.empty())
            {
                counts.failed++;
                if (shown++ < 40)
                    std::printf("FAIL %s:%s\n", test["name"].get<std::string>().c_str(), diff.c_str());
                continue;
            }
            counts.passed++;
            if (deviation)
                counts.masked++;
        }
    }

    int expectedMasked = 0, expectedNotCompared = 0;
    for (size_t i = 0; i < kDeviations.size(); i++)
    {
        const Deviation& d = kDeviations[i];
        std::printf("allowed deviation (%d cases): %s\n", covered[i], d.reason);
        EXPECT_LE(covered[i], d.expected) << d.reason;
        (d.nothing_compared ? expectedNotCompared : expectedMasked) += d.expected;
    }
    std::printf("%d cases passed with excused status bits, %d ran without comparison\n", counts.masked,
                counts.not_compared);
    EXPECT_LE(counts.masked, expectedMasked);
    EXPECT_LE(counts.not_compared, expectedNotCompared);
    std::printf("%d passed, %d failed\n", counts.passed, counts.failed);
    EXPECT_EQ(counts.failed, 0);
}

} // namespace
