// Helpers of the movie tests: a movie file read by a reader of its own, gzip in memory, and a running
// cartridge with a private home folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/gzip.h"
#include "tests/support/temp_home.h"

namespace movie_test
{

// A movie file as its bytes say, without the code under test.
struct MovieFile
{
    std::string bytes;
    uint32_t version = 0, id = 0, rerecords = 0, maxFrame = 0;
    uint8_t padMask = 0, options = 0, zero = 0, syncFlags = 0;
    uint32_t snapshotOffset = 0, inputOffset = 0, maxSample = 0;
    uint8_t portType[2]{};
    int8_t portIds[2][4]{};
    std::vector<uint16_t> metadata;
    uint32_t romCRC = 0;
    std::string romTitle; // 23 bytes
    std::string stream;   // the embedded gzip stream, decompressed
    size_t sampleSize = 0;
    std::vector<std::string> samples; // maxSample + 1 of them

    // Sample n's joypad word for pad k (the k-th recorded pad).
    uint16_t Pad(size_t n, int k = 0) const;
};

// Parses a movie file; fails the calling test when its layout is broken.
MovieFile ParseMovie(const std::string& bytes);
// Little-endian helpers for editing files.
uint32_t Get32(const std::string& bytes, size_t at);
void Put32(std::string& bytes, size_t at, uint32_t value);

// Captured output without the snapshot reader's "absent: " lines about blocks a file does not hold.
std::string Messages(const std::string& output);


// Every record and memory area a movie start or a refused load must leave alone.
std::vector<uint8_t> MachineFingerprint();

// The controller set-up: both ports' selected devices and the four master switches.
struct ControllerSetup
{
    int type[2];
    int ids[2][4];
    uint8_t masters[4];
    bool operator==(const ControllerSetup&) const = default;
};
ControllerSetup CurrentSetup();

// A cartridge that reads its joypads every frame, loaded into a machine with sound and graphics, joypad 1 in
// port 1, a movie clock that counts up and a private home folder.
class MovieMachine : public TempHomeTest
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs frames; before each, input (if given) sets the host's joypad 1 from the frame's number.
    void Run(int frames, const std::function<uint16_t(int)>& input = {});
    // Takes the host's joypad-1 buttons to be those joypad 1 holds now (after a snapshot load), so that the next
    // Run reports every change from there.
    static void SyncHostButtons();
    // Work RAM as it is now.
    static std::vector<uint8_t> WorkRAM();
    std::string Path(const std::string& name) const { return home.Path() + "/" + name; }
    // Records a movie of the given frames with the input; returns its path.
    std::string Record(const std::string& name, int frames, const std::function<uint16_t(int)>& input,
                       uint8_t options = 0);

    std::vector<uint16_t> screen;
    int frame = 0; // frames run since the set-up
};

// A joypad-1 pattern that walks and jumps, and one that differs from it.
uint16_t Walk(int frame);
uint16_t Other(int frame);

} // namespace movie_test
