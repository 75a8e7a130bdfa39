#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/run_tool.h"
#include "tests/support/temp_home.h"
#include "tests/support/testdata.h"

namespace
{
ToolResult RunDriver(const std::vector<std::string>& arguments) { return RunTool(KUMREL_RUN, arguments); }
} // namespace

TEST_F(TempHomeTest, KumrelRunRefusesBadArguments)
{
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {}, {"--frames", "3"}, {"a.smc", "--frames"}, {"a.smc", "--frames", "x"}, {"a.smc", "--bogus"},
             {"a.smc", "b.smc"}})
    {
        ToolResult r = RunDriver(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("usage: kumrel-run ROM"), std::string::npos);
    }
}

TEST_F(TempHomeTest, KumrelRunReportsAFailedLoad)
{
    ToolResult missing = RunDriver({home.Path() + "/none.smc", "--frames", "1"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Error opening the ROM file."), std::string::npos);

    std::string empty = home.WriteFile("empty.smc", "");
    ToolResult bad = RunDriver({empty, "--dump-wram", home.Path() + "/w.bin"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/w.bin"));
}

TEST_F(TempHomeTest, KumrelRunWritesTheDumpsItIsAskedFor)
{
    std::string rom = TestDataPath("roms/cpu/cputest.sfc");
    std::string vram = home.Path() + "/v.bin", wram = home.Path() + "/w.bin", sram = home.Path() + "/s.bin";
    ToolResult r = RunDriver({rom, "--frames", "2", "--dump-vram", vram, "--dump-wram", wram, "--dump-sram", sram});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("65C816 TEST"), std::string::npos); // the core's load line
    EXPECT_EQ(std::filesystem::file_size(vram), 0x10000u);
    EXPECT_EQ(std::filesystem::file_size(wram), 0x20000u);
    EXPECT_EQ(std::filesystem::file_size(sram), 0u); // the cartridge has no battery RAM
}

TEST_F(TempHomeTest, KumrelRunSaysWhatIsNotAvailable)
{
    ToolResult shot = RunDriver({"a.smc", "--screenshot", home.Path() + "/s.png"});
    EXPECT_EQ(shot.status, 2);
    EXPECT_NE(shot.err.find("not available"), std::string::npos);
}
