/*
 * Drives kumrel-run through its command line and judges it by exit status, printed text and the
 * files it leaves. RunDriver starts each run; files the runs write go under the test's home
 * folder. Status 2 stands for a refused command line, 1 for a run that failed, 0 for success.
 * Video RAM dumps are turned back into text to see what a cartridge shows, and tiny cartridges
 * built in memory give exact control over what the processor does.
 */
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/png_image.h"
#include "tests/support/run_tool.h"
#include "tests/support/temp_home.h"
#include "tests/support/testdata.h"

namespace
{
ToolResult RunDriver(const std::vector<std::string>& arguments) { return RunTool(KUMREL_RUN, arguments); }
} // namespace

TEST_F(TempHomeTest, KumrelRunRefusesBadArguments)
{
    // In turn: no ROM, an option without a ROM, a value missing, a value that is no number, an
    // unknown option, and a second ROM.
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
    // The dump was asked for, so its absence shows that a failed load ends the run before any dump
    // is written.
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
    // file_size throws for a missing file, so this also requires the empty dump to be created.
    EXPECT_EQ(std::filesystem::file_size(sram), 0u); // the cartridge has no battery RAM
}

TEST_F(TempHomeTest, KumrelRunWritesTheLastFrameAsAPicture)
{
    // The example writes three lines of white text on black and then leaves the picture alone.
    const std::string rom = TestDataPath("roms/homebrew/sdk-examples/hello_world.sfc");
    const std::string shot = home.Path() + "/s.png";
    ToolResult r = RunDriver({rom, "--frames", "30", "--screenshot", shot});
    ASSERT_EQ(r.status, 0) << r.err;
    RGBImage image;
    ASSERT_TRUE(ReadPNG(shot, image));
    EXPECT_EQ(image.width, 256u);
    EXPECT_EQ(image.height, 224u);
    // White widened by a plain shift would be 248 and land in `other`, failing both counts below.
    size_t white = 0, other = 0;
    for (uint32_t y = 0; y < image.height; y++)
        for (uint32_t x = 0; x < image.width; x++)
        {
            const uint8_t* p = image.At(x, y);
            // Full-scale 5-bit components widen to 255, not 248.
            if (p[0] == 255 && p[1] == 255 && p[2] == 255)
                white++;
            else if (p[0] || p[1] || p[2])
                other++;
        }
    EXPECT_GT(white, 500u);
    EXPECT_EQ(other, 0u);

    // A picture that cannot be written fails the run, and leaves nothing behind.
    ToolResult bad = RunDriver({rom, "--frames", "1", "--screenshot", home.Path() + "/none/s.png"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("cannot write the screenshot"), std::string::npos);
    // The driver must not create the missing folder to make the path work.
    EXPECT_FALSE(std::filesystem::exists(home.Path() + "/none"));
}

TEST_F(TempHomeTest, KumrelRunRefusesBadPresses)
{
    // The accepted form is button names joined by +, then @ and a frame or a first-last range.
    // These break it one way each: a missing part, an unknown or lower-case button, a backward
    // range such as 5-3, or trailing text.
    for (const char* press : {"A", "@5", "A@", "A@x", "A@5-3", "Q@5", "a@5", "A+@5", "+A@5", "A@5-", "A@-5",
                              "A@5-x", "A@1e3", "A,B@5", "A@5@6"})
    {
        // No a.smc is ever written here, and a missing ROM gives status 1, so status 2 shows that
        // presses are judged before the ROM is opened.
        ToolResult r = RunDriver({"a.smc", "--press", press});
        EXPECT_EQ(r.status, 2) << press;
        EXPECT_NE(r.err.find("bad --press"), std::string::npos) << press;
        EXPECT_NE(r.err.find("usage: kumrel-run ROM"), std::string::npos) << press;
    }
}

namespace
{
// The text rows of a dumped video RAM, read as this cartridge's font lays them out (tile = character - 32).
std::vector<std::string> TextRows(const std::string& vram)
{
    std::vector<std::string> rows;
    // A row is 32 map words of two bytes. The whole dump is cut this way, tile data included, so
    // some rows are noise; a tail shorter than 64 bytes is dropped.
    for (size_t row = 0; row + 64 <= vram.size(); row += 64)
    {
        std::string text;
        for (size_t i = row; i < row + 64; i += 2)
        {
            // Low byte first; the mask keeps the ten-bit tile number and drops the palette,
            // priority and flip bits. Bytes 21 04 make $0421, tile 33, which is 'A' (65).
            const unsigned tile = (static_cast<uint8_t>(vram[i]) | static_cast<uint8_t>(vram[i + 1]) << 8) & 0x3FF;
            text += tile > 0 && tile < 95 ? static_cast<char>(tile + 32) : ' ';
        }
        rows.push_back(text);
    }
    return rows;
}

// Searches row by row, so text that wraps onto the next row is not found.
bool Shows(const std::string& vram, const std::string& text)
{
    for (const std::string& row : TextRows(vram))
        if (row.find(text) != std::string::npos)
            return true;
    return false;
}
} // namespace

TEST_F(TempHomeTest, KumrelRunPressesMoveACartridgePastItsButtonWait)
{
    // The cartridge writes "USE A TO WRITE" and waits for A; pressed, it writes "SRAM SAVE".
    const std::string rom = TestDataPath("roms/homebrew/sdk-examples/sram.sfc");
    const std::string vram = home.Path() + "/v.bin";
    struct Case
    {
        std::vector<std::string> presses;
        bool saved;
    };
    // Other buttons held for 31 frames must not end the wait, and one press among several options
    // is enough. Frames count from 0, so a run of 150 ends with frame 149.
    const Case cases[] = {
        {{}, false},
        {{"--press", "A@60"}, true},
        {{"--press", "B+X+Start@60-90"}, false},
        {{"--press", "Up@10", "--press", "A@80-81"}, true},
        {{"--press", "A@150"}, false}, // after the last frame
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> args = {rom, "--frames", "150", "--dump-vram", vram};
        args.insert(args.end(), c.presses.begin(), c.presses.end());
        ToolResult r = RunDriver(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Port 1: Pad #1. Port 2: <none>. "), std::string::npos);
        const std::string dump = ReadWholeFile(vram);
        // Without the prompt on screen, a missing "SRAM SAVE" would prove nothing: a blank picture
        // would pass the cases that expect no save.
        ASSERT_TRUE(Shows(dump, "USE A TO WRITE"));
        EXPECT_EQ(Shows(dump, "SRAM SAVE"), c.saved) << (c.presses.empty() ? "" : c.presses.back());
    }
}

namespace
{
// A 32 KiB LoROM image whose reset code is `code` at $00:8000.
std::string TinyCartridge(const std::vector<uint8_t>& code)
{
    // LoROM shows file offset 0 at $00:8000, so the header at $00:FFC0 lies at offset 0x7FC0. The
    // code must end before that, or the header overwrites it.
    std::string image(0x8000, '\0');
    std::copy(code.begin(), code.end(), image.begin());
    const std::string title = "PROGRESS TEST        ";
    image.replace(0x7FC0, title.size(), title);
    image[0x7FD5] = 0x20; // LoROM
    image[0x7FD7] = 0x05; // 32 KiB
    image[0x7FD9] = 0x01;
    image[0x7FDA] = 0x33;
    // The checksum covers its own four bytes. FF FF 00 00 adds 0x1FE, and so does any sum stored
    // with its complement, so the sum taken now still holds once the real values are written.
    image[0x7FDC] = image[0x7FDD] = '\xFF';
    // The reset vector, low byte first: $8000, where the code was copied.
    image[0x7FFC] = 0x00;
    image[0x7FFD] = '\x80';
    uint16_t sum = 0;
    for (char c : image)
        sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
    image[0x7FDC] = static_cast<char>(~sum & 0xFF);
    image[0x7FDD] = static_cast<char>(~sum >> 8);
    image[0x7FDE] = static_cast<char>(sum & 0xFF);
    image[0x7FDF] = static_cast<char>(sum >> 8);
    return image;
}
} // namespace

// --expect-progress fails a run whose video RAM stays all zero, or whose program counter sits in one short
// loop with work RAM unchanged for the last 100 frames; a loop that keeps changing work RAM is progress.
TEST_F(TempHomeTest, KumrelRunExpectProgressFailsAStuckCartridge)
{
    // SEI; force blank; one VRAM word $0055 at word 0.
    const std::vector<uint8_t> picture = {0x78, 0xA9, 0x80, 0x8D, 0x00, 0x21, 0x9C, 0x16, 0x21,
                                          0x9C, 0x17, 0x21, 0xA9, 0x55, 0x8D, 0x18, 0x21};
    // The picture code is 17 bytes, so a tail starts at $8011; the parked case's branch to itself
    // (80 FE) must be reported at that address.
    auto then = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> code = picture;
        code.insert(code.end(), tail.begin(), tail.end());
        return code;
    };
    struct Case
    {
        const char* name;
        std::vector<uint8_t> code;
        const char* frames;
        const char* failure; // nullptr when the run passes
    };
    // The blank cartridge fails even at 20 frames, as the video RAM rule needs no minimum run; the
    // loop rule does, so 99 frames pass. The counting tail increments $10, and $11 whenever $10
    // wraps to 0, in an eight-byte loop: the program counter stays as confined as when parked, but
    // work RAM keeps changing.
    const Case cases[] = {
        {"blank and parked", {0x78, 0x80, 0xFE}, "120", "video RAM is all zero"},
        {"blank, too short to judge the loop", {0x78, 0x80, 0xFE}, "20", "video RAM is all zero"},
        {"picture, parked", then({0x80, 0xFE}), "120", "the program counter stayed in $008011-$008011"},
        {"picture, parked, fewer than 100 frames", then({0x80, 0xFE}), "99", nullptr},
        {"picture, counting in work RAM", then({0xE6, 0x10, 0xD0, 0xFC, 0xE6, 0x11, 0x80, 0xF8}), "120", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string rom = home.WriteFile("tiny.sfc", TinyCartridge(c.code));
        ToolResult r = RunDriver({rom, "--frames", c.frames, "--expect-progress"});
        // Passing cases must leave here, since a std::string cannot be built from the null
        // `failure` below.
        if (!c.failure)
        {
            EXPECT_EQ(r.status, 0) << r.err;
            continue;
        }
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(std::string("kumrel-run: no progress: ") + c.failure), std::string::npos) << r.err;
    }
    // Without the option the stuck cartridge runs as before.
    const std::string rom = home.WriteFile("tiny.sfc", TinyCartridge({0x78, 0x80, 0xFE}));
    EXPECT_EQ(RunDriver({rom, "--frames", "120"}).status, 0);
}
