// What the fuzz targets share: one machine (memory, sound, a screen) set up once per process, a private
// home folder, cartridges fitted with each chip the loader knows, files written from the input, and a
// fingerprint of the whole machine for the checks that a refused input changed nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz
{

// Sets the machine up the first time it is called (later calls do nothing): a private TALLOWBOX_HOME,
// standard output silenced (FUZZ_VERBOSE=1 keeps it), memory, the sound unit and a screen.
void Start();

// Cartridges with each chip fitted: a synthetic image whose header chooses the chip.
struct Fitting
{
    const char* name;
    uint8_t mapMode;
    uint8_t chipset;
    bool hiROM;
    uint8_t sizeCode = 0x09; // also the byte the Seta chips are told apart by
    uint8_t oldMaker = 0x33;
};
std::span<const Fitting> Fittings();
// Fitting n % the count.
const Fitting& FittingAt(size_t n);

// Clears what a previous input may have left: settings, the movie, cheats, memory, the screen; the ROM is
// named home/Game.smc.
void FreshMachine();
// The fitting's image (ImageSize() bytes, a program that loops at its reset vector, the header's battery-RAM
// code sramCode unless it is negative) at rom.
void WriteImage(const Fitting& fitting, uint8_t* rom, int sramCode = -1);
uint32_t ImageSize();
// A fresh machine with the fitting's image in the image area, set up as the loader would and reset.
void FitCartridge(const Fitting& fitting, int sramCode = -1);

// Runs frames of the machine as it is.
void RunFrames(int count);

// The private home folder and paths in it.
const std::string& Home();
std::string InHome(std::string_view name);
// Writes bytes to path (the folders exist); false when it could not.
bool WriteFile(const std::string& path, const void* data, size_t size);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadFile(const std::string& path);
void RemoveFile(const std::string& path);
// gzip data (level 1) and its inverse; Gunzip is empty on a damaged stream.
std::vector<uint8_t> Gzip(const uint8_t* data, size_t size);
// The same into out, whose memory is reused.
void Gzip(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
std::vector<uint8_t> Gunzip(const std::vector<uint8_t>& compressed);

// The run-length form large inputs are given in, so that mutations fall on what matters rather than on
// long stretches of RAM: 0xFF, a 16-bit count n, a byte v stand for n + 1 copies of v; any other byte stands
// for itself. Expand stops at limit bytes.
std::vector<uint8_t> Expand(const std::vector<uint8_t>& packed, size_t limit);
void Expand(const std::vector<uint8_t>& packed, size_t limit, std::vector<uint8_t>& out);
std::vector<uint8_t> Compact(const std::vector<uint8_t>& bytes);

// Every record the snapshot blocks cover, every memory area, the main CPU's records, the sound unit's state
// and the screen, byte for byte, into out (kept between calls so that its memory is reused).
const std::vector<uint8_t>& MachineFingerprint(std::vector<uint8_t>& out);

// Stops the process with a report (the fuzzer keeps the input) when a check fails.
[[noreturn]] void Fail(const char* what);

// A little-endian reader over the input for a target's parameters; zero past the end.
class Input
{
  public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t Long() { return Word() | static_cast<uint32_t>(Word()) << 16; }
    // Up to n bytes.
    std::vector<uint8_t> Bytes(size_t n);
    std::vector<uint8_t> Rest() { return Bytes(size_ - at_); }
    size_t Left() const { return size_ - at_; }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace fuzz
