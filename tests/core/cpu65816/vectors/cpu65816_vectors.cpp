// Runs the public single-instruction vectors of the 65c816 (test-data folder, cpu65816/) through the main
// CPU's fast handler tables, or with --slow through its slow table, over a map whose 4,096 blocks all point
// into one flat 16 MiB buffer.
// Each test loads the registers and memory, dispatches one instruction (a block move until it ends) and
// compares the registers and memory. Prints one closing line: N passed, N failed, and the allow-listed
// count beside it.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bus.h"
#include "core/cpu.h"
#include "core/cpu65816/main_cpu.h"
#include "core/cart/memmap.h"
#include "core/ppu.h"
#include "core/settings.h"
#include "tests/support/testdata.h"

namespace
{

using nlohmann::json;

constexpr uint32_t kSpace = 1u << 24;
// The first tests of each file: the shared set holds 2,000, the published files 10,000.
constexpr size_t kTestsPerFile = 2000;

struct State
{
    uint32_t pc, s, p, a, x, y, dbr, d, pbr, e;
    uint8_t operand; // the byte after the opcode
};

State ReadState(const json& j)
{
    return {j["pc"].get<uint32_t>(),  j["s"].get<uint32_t>(),   j["p"].get<uint32_t>(),
            j["a"].get<uint32_t>(),   j["x"].get<uint32_t>(),   j["y"].get<uint32_t>(),
            j["dbr"].get<uint32_t>(), j["d"].get<uint32_t>(),   j["pbr"].get<uint32_t>(),
            j["e"].get<uint32_t>(),   0};
}

// What differed in one test, as a mask of these bits, with the bits of P that differed.
enum Difference : unsigned
{
    DiffPC = 1,
    DiffS = 2,
    DiffP = 4,
    DiffA = 8,
    DiffX = 16,
    DiffY = 32,
    DiffDB = 64,
    DiffD = 128,
    DiffPB = 256,
    DiffE = 512,
    DiffRAM = 1024,
};

struct Outcome
{
    unsigned differences = 0;
    uint8_t pBits = 0; // P bits that differ
};

// Where this machine deliberately differs from the vectors. An entry applies to a failing test by its
// initial state; it then names the one byte the difference comes from: `excuse` rewrites the test so that the
// byte reads alike on both paths, and the test is allow-listed only when it then passes. More cases than an
// entry expects fail the run.
struct AllowEntry
{
    const char* what;
    const char* reason;
    bool (*applies)(unsigned op, const State& initial);
    void (*excuse)(json& test);
    long expected; // the cases this entry excuses in the stored vectors
};

// No instruction differs from the vectors at present.
const std::vector<AllowEntry> kAllowList = {};

// The direct-page pointer of (d), (d,x), (d),y (native mode) or PEI lies at $00:FFFF.
bool DirectPointerAtBankEnd(unsigned op, const State& s)
{
    const bool indirect = (op & 0x1F) == 0x12 || (op & 0x1F) == 0x11;
    const bool indexedIndirect = (op & 0x1F) == 0x01;
    if (op == 0xD4)
        return ((s.d + s.operand) & 0xFFFF) == 0xFFFF;
    if (s.e)
        return false;
    if (indirect)
        return ((s.d + s.operand) & 0xFFFF) == 0xFFFF;
    if (indexedIndirect)
        return ((s.d + s.operand + s.x) & 0xFFFF) == 0xFFFF;
    return false;
}

// The byte at `address` in a test's initial memory (0 where the test gives none).
uint8_t InitialByte(const json& test, uint32_t address)
{
    for (const json& cell : test["initial"]["ram"])
        if (cell[0].get<uint32_t>() == address)
            return cell[1].get<uint8_t>();
    return 0;
}

// Gives $00:0000 the byte of $01:0000, so that the pointer's high byte is the same from either address.
void SamePointerHighByte(json& test)
{
    const uint8_t high = InitialByte(test, 0x010000);
    json& ram = test["initial"]["ram"];
    for (json& cell : ram)
        if (cell[0].get<uint32_t>() == 0)
        {
            cell[1] = high;
            return;
        }
    ram.push_back(json::array({0, high}));
}

// The slow table adds its own differences to the fast tables' list. Its cycle rule (an internal cycle in
// JMP (a,x) and JSR (a,x)) and its open-bus rules are not compared here.
const std::vector<AllowEntry> kSlowOnly = {
    {"slow table: direct-page pointer at $00:FFFF",
     "the slow table reads the pointer's high byte from $00:0000, within bank 0, where the fast tables read "
     "it from $01:0000",
     DirectPointerAtBankEnd, SamePointerHighByte,
     0}, // the stored files hold only opcodes without memory operands
};

std::vector<AllowEntry> AllowList(bool slow)
{
    std::vector<AllowEntry> list = kAllowList;
    if (slow)
        list.insert(list.end(), kSlowOnly.begin(), kSlowOnly.end());
    return list;
}

// The opcode files of the stored vectors (without .json or .json.gz): every one must be there.
std::vector<std::string> ExpectedFiles()
{
    const char* const emulation[] = {"08", "09", "0a", "18", "1a", "1b", "29", "2a", "38", "3a", "3b", "42", "48",
                                     "49", "4a", "4b", "58", "5a", "5b", "69", "6a", "78", "7b", "88", "89", "8a",
                                     "8b", "98", "9a", "9b", "a0", "a2", "a8", "a9", "aa", "b8", "ba", "bb", "c0",
                                     "c8", "c9", "ca", "d8", "da", "e0", "e8", "e9", "ea", "eb", "f8", "fb"};
    const char* const native[] = {"0a", "18", "1a", "1b", "2a", "38", "3a", "3b", "42", "4a", "58", "5b",
                                  "6a", "78", "7b", "88", "8a", "98", "9a", "9b", "a8", "aa", "b8", "ba",
                                  "bb", "c8", "ca", "d8", "e8", "ea", "eb", "f8", "fb"};
    std::vector<std::string> names;
    for (const char* op : emulation)
        names.push_back(std::string(op) + ".e");
    for (const char* op : native)
        names.push_back(std::string(op) + ".n");
    std::sort(names.begin(), names.end());
    return names;
}

class Runner
{
public:
    explicit Runner(bool slow) : ram_(kSpace, 0), slow_(slow)
    {
        Settings = SSettings{};
        for (uint32_t block = 0; block < kBlockCount; block++)
        {
            const uint32_t address = block << kBlockShift;
            Memory.ReadMap[block] = Memory.WriteMap[block] = Kq7HostEntry(ram_.data() + address, address);
        }
        PPU.HTimerEnabled = PPU.VTimerEnabled = 0;
    }

    Outcome Run(const json& test, unsigned op, State& initial)
    {
        const json& in = test["initial"];
        const json& out = test["final"];
        initial = ReadState(in);
        const State expected = ReadState(out);

        for (const json& cell : in["ram"])
            ram_[cell[0].get<uint32_t>() & (kSpace - 1)] = cell[1].get<uint8_t>();
        initial.operand = ram_[(initial.pbr << 16) | ((initial.pc + 1) & 0xFFFF)];

        CPU = SCPU{};
        CPU.NextEvent = INT_MAX; // no line events
        CPU.FastROMSpeed = SlowOneCycle;
        OpenBus = 0;
        Registers.P.W = static_cast<uint16_t>(initial.p | (initial.e << 8));
        Registers.A.W = static_cast<uint16_t>(initial.a);
        Registers.X.W = static_cast<uint16_t>(initial.x);
        Registers.Y.W = static_cast<uint16_t>(initial.y);
        Registers.S.W = static_cast<uint16_t>(initial.s);
        if (initial.e)
            Registers.S.B.h = 0x01;
        Registers.D.W = static_cast<uint16_t>(initial.d);
        Registers.DB = static_cast<uint8_t>(initial.dbr);
        CPUInternals.ShiftedDB = initial.dbr << 16;
        Kq7SetProgramCounter((initial.pbr << 16) | initial.pc);
        Kq7UnpackStatus();
        Kq7SelectOpTable();

        // One instruction as the main loop runs it; a block move repeats until it has moved its last byte.
        const uint16_t start = Registers.PCw;
        do
        {
            const uint8_t opcode = Kq7FetchByte(Registers.PCw);
            Kq7AddCycles(CPU.MemSpeed);
            Registers.PCw++;
            (slow_ ? OpTableSlow : CPUInternals.OpTable)[opcode]();
        } while ((op == 0x44 || op == 0x54) && Registers.PCw == start);
        Kq7PackStatus();

        Outcome o;
        const bool emulation = expected.e != 0;
        const uint8_t pMask = emulation ? 0xEF : 0xFF;
        const uint8_t pDiff = static_cast<uint8_t>((Registers.P.B.l ^ expected.p) & pMask);
        if (Registers.PCw != expected.pc)
            o.differences |= DiffPC;
        if (Registers.S.W != expected.s)
            o.differences |= DiffS;
        if (pDiff)
        {
            o.differences |= DiffP;
            o.pBits = pDiff;
        }
        if (Registers.A.W != expected.a)
            o.differences |= DiffA;
        if (Registers.X.W != expected.x)
            o.differences |= DiffX;
        if (Registers.Y.W != expected.y)
            o.differences |= DiffY;
        if (Registers.DB != expected.dbr)
            o.differences |= DiffDB;
        if (Registers.D.W != expected.d)
            o.differences |= DiffD;
        if (Registers.PB != expected.pbr)
            o.differences |= DiffPB;
        if (((Registers.P.W >> 8) & 1) != expected.e)
            o.differences |= DiffE;
        for (const json& cell : out["ram"])
            if (ram_[cell[0].get<uint32_t>() & (kSpace - 1)] != cell[1].get<uint8_t>())
                o.differences |= DiffRAM;

        for (const json& cell : in["ram"])
            ram_[cell[0].get<uint32_t>() & (kSpace - 1)] = 0;
        for (const json& cell : out["ram"])
            ram_[cell[0].get<uint32_t>() & (kSpace - 1)] = 0;
        return o;
    }

    void Report(const json& test, const Outcome& o) const
    {
        std::fprintf(stderr, "  %s: differs in mask $%03X (P bits $%02X); got PC=%04X S=%04X P=%04X A=%04X X=%04X "
                             "Y=%04X DB=%02X D=%04X PB=%02X\n  expected %s\n",
                     test["name"].get<std::string>().c_str(), o.differences, o.pBits, Registers.PCw,
                     Registers.S.W, Registers.P.W, Registers.A.W, Registers.X.W, Registers.Y.W, Registers.DB,
                     Registers.D.W, Registers.PB, test["final"].dump().substr(0, 300).c_str());
    }

private:
    std::vector<uint8_t> ram_;
    bool slow_;
};

} // namespace

int main(int argc, char** argv)
{
    const bool slow = argc == 2 && std::string(argv[1]) == "--slow";
    if (argc > 2 || (argc == 2 && !slow))
    {
        std::fprintf(stderr, "usage: %s [--slow]\n", argv[0]);
        return 2;
    }
    const char* const title = slow ? "cpu65816 slow table" : "cpu65816";
    const std::vector<AllowEntry> allowList = AllowList(slow);
    const char* env = std::getenv("KUMREL_TESTDATA");
    const std::string root = (env && *env) ? env : KUMREL_TESTDATA_DEFAULT;
    const std::filesystem::path folder = std::filesystem::path(root) / "cpu65816";
    if (!std::filesystem::is_directory(folder))
    {
        std::fprintf(stderr, "test data not found at \"%s\": set KUMREL_TESTDATA or the CMake option of that name\n",
                     folder.c_str());
        std::printf("%s: 0 passed, 1 failed (0 allow-listed)\n", title);
        return 1;
    }

    // XX.e.json.gz or XX.e.json (and .n): whichever form is present.
    std::vector<std::filesystem::path> files;
    long failed = 0;
    for (const std::string& name : ExpectedFiles())
    {
        const std::string path = VectorFilePath((folder / name).string());
        if (!path.empty())
            files.push_back(path);
        else
        {
            std::fprintf(stderr, "%s.json(.gz): missing\n", (folder / name).c_str());
            failed++;
        }
    }

    Runner runner(slow);
    long passed = 0;
    long allowed = 0;
    std::vector<long> allowedPerEntry(allowList.size(), 0);
    for (const auto& path : files)
    {
        json tests;
        std::string error;
        if (!ReadVectorFile(path.string(), kTestsPerFile, tests, error))
        {
            std::fprintf(stderr, "%s\n", error.c_str());
            failed++;
            continue;
        }
        const unsigned op = static_cast<unsigned>(std::stoul(path.filename().string().substr(0, 2), nullptr, 16));
        int reported = 0;
        long fileFailed = 0;
        for (const json& test : tests)
        {
            State initial;
            const Outcome o = runner.Run(test, op, initial);
            if (!o.differences)
            {
                passed++;
                continue;
            }
            bool allow = false;
            for (size_t i = 0; i < allowList.size() && !allow; i++)
            {
                if (!allowList[i].applies(op, initial))
                    continue;
                json excused = test;
                allowList[i].excuse(excused);
                State again;
                if (!runner.Run(excused, op, again).differences)
                {
                    allow = true;
                    allowedPerEntry[i]++;
                }
            }
            if (allow)
            {
                allowed++;
                continue;
            }
            failed++;
            fileFailed++;
            if (reported++ < 3)
                runner.Report(test, runner.Run(test, op, initial)); // again, for the registers it ends with
        }
        if (fileFailed)
            std::fprintf(stderr, "%s: %ld of %zu failed\n", path.filename().c_str(), fileFailed, tests.size());
    }

    for (size_t i = 0; i < allowList.size(); i++)
    {
        std::printf("allow-listed %ld: %s (%s)\n", allowedPerEntry[i], allowList[i].what, allowList[i].reason);
        if (allowedPerEntry[i] > allowList[i].expected)
        {
            std::fprintf(stderr, "\"%s\" excused %ld cases, more than the %ld it expects\n", allowList[i].what,
                         allowedPerEntry[i], allowList[i].expected);
            failed++;
        }
    }
    std::printf("%s: %ld passed, %ld failed (%ld allow-listed)\n", title, passed, failed, allowed);
    return failed ? 1 : 0;
}
