// Writes the seed corpora of the fuzz targets with the project's own writers into the folder given
// (tests/fuzz/corpus): make-seeds FOLDER.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <minizip/zip.h>
#include <zlib.h>

#include "core/apu/sound_state.h"
#include "core/cart/memmap.h"
#include "core/cart/sram.h"
#include "core/movie.h"
#include "core/settings.h"
#include "core/snapshot.h"
#include "port/port.h"
#include "tests/fuzz/support.h"

namespace
{

// Set once by main before the first Seed call; each target's seeds go into a subfolder of it.
std::filesystem::path Root;

// Writes one seed as Root/target/name, creating the folder on the way. A failed write ends the run
// through Fail, so a partial corpus does not pass for a whole one.
void Seed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::filesystem::path folder = Root / target;
    std::filesystem::create_directories(folder);
    if (!fuzz::WriteFile((folder / name).string(), bytes))
        fuzz::Fail("cannot write a seed");
}

// Puts the option byte in front of the payload. The snapshot, patch and movie targets take it off
// with their first in.Byte() and treat the rest as the file.
std::vector<uint8_t> WithMode(uint8_t mode, const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out{mode};
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// Turns a fitting's name into a file name: "SPC7110 with clock" becomes "spc7110-with-clock". Only
// ASCII capitals and spaces change.
std::string Slug(const char* name)
{
    std::string s;
    for (const char* p = name; *p; p++)
        s += (*p >= 'A' && *p <= 'Z') ? char(*p - 'A' + 'a') : (*p == ' ' ? '-' : *p);
    return s;
}

// ---- Snapshots ----

std::vector<uint8_t> SavedSnapshot()
{
    const std::string path = fuzz::InHome("seed.frz");
    if (Kq7SaveSnapshotFile(path) != 1)
        fuzz::Fail("cannot save a snapshot");
    // The seed holds the uncompressed snapshot, since the target expands and gzips its input
    // itself; mutations then land on snapshot fields rather than on deflate data.
    return fuzz::Gunzip(fuzz::ReadFile(path));
}

// Every block of the table, whatever is fitted, through the writer's block functions.
std::vector<uint8_t> EveryBlockSnapshot()
{
    const std::string path = fuzz::InHome("every.frz");
    // Level 1 is enough, because the file is decompressed again a few lines below.
    gzFile stream = gzopen(path.c_str(), "wb1");
    if (!stream)
        fuzz::Fail("cannot open a snapshot stream");
    // The extra byte takes snprintf's terminating zero; only kSnapshotHeaderBytes go into the
    // stream.
    char header[kSnapshotHeaderBytes + 1];
    std::snprintf(header, sizeof header, "%s:%04d\n", kSnapshotMagic, kSnapshotVersion);
    bool ok = gzwrite(stream, header, kSnapshotHeaderBytes) == kSnapshotHeaderBytes;
    // Nine bytes: the eight characters of the name and its terminating zero.
    ok = ok && FreezeRawBlock(stream, "NAM", reinterpret_cast<const uint8_t*>("Game.smc"), 9);
    for (const SnapshotBlock& b : Kq7SnapshotBlocks())
    {
        // After a failure the remaining blocks are skipped, so the first error survives in ok
        // until the check at the end. The block's own written() test is deliberately not consulted
        // here, unlike in the snapshot target's report.
        if (!ok || b.need == SnapshotNeed::NoBlock)
            continue;
        // Has to run before the record is fetched or the payload filled, so that the block sees
        // the state it prepares.
        if (b.preSave)
            b.preSave();
        // A block with a field table is written field by field from its record; one without is
        // written as raw bytes of a fixed length.
        if (b.fields)
        {
            void* record = b.record();
            if (b.prepare)
                b.prepare(record);
            ok = FreezeStructBlock(stream, b.name, record, b.fields, b.rows);
        }
        else
        {
            // Starts as zeros, so a block with neither a fill function nor a live record is still
            // written at its full length.
            std::vector<uint8_t> payload(static_cast<size_t>(b.length));
            if (b.fill)
                ok = b.fill(payload.data());
            else if (b.record && b.record())
                std::memcpy(payload.data(), b.record(), payload.size());
            ok = ok && FreezeRawBlock(stream, b.name, payload.data(), b.length);
        }
    }
    // gzclose comes first in the condition, so the stream is closed even after an earlier error,
    // and a failure to flush its last data counts as well.
    if (gzclose(stream) != Z_OK || !ok)
        fuzz::Fail("cannot write the every-block snapshot");
    return fuzz::Gunzip(fuzz::ReadFile(path));
}

void SnapshotSeeds()
{
    // The index goes into bits 0-4 of the mode byte, which leaves room for 32 fittings; index 32
    // would set bit 5 and ask the target for a movie recording instead.
    for (size_t n = 0; n < fuzz::Fittings().size(); n++)
    {
        const fuzz::Fitting& f = fuzz::Fittings()[n];
        fuzz::FitCartridge(f);
        fuzz::RunFrames(2);
        // Only the first fitting's seed carries a screenshot, which keeps the others small. Bit 6
        // of the mode is set to match, so the target loads with the same setting.
        Settings.SnapshotScreenshots = n == 0 ? 1 : 0;
        const uint8_t mode = static_cast<uint8_t>(n | (n == 0 ? 0x40 : 0));
        Seed("snapshot", Slug(f.name), WithMode(mode, fuzz::Compact(SavedSnapshot())));
    }
    fuzz::FitCartridge(fuzz::Fittings()[0]);
    fuzz::RunFrames(1);
    Seed("snapshot", "every-block", WithMode(0x40, fuzz::Compact(EveryBlockSnapshot())));
    // Taken while a movie records: it carries the movie's input.
    fuzz::FitCartridge(fuzz::Fittings()[0]);
    // The same constant clock as the snapshot and movie targets install, so whatever the recording
    // takes from it is the same on each run and in the target.
    Kq7SetMovieClock([]() -> uint32_t { return 0x5EED; });
    const uint16_t metadata[] = {'f', 'u', 'z', 'z'};
    if (Kq7StartMovieRecording(fuzz::InHome("seed.kzq"), 0x01, kMovieStartsFromReset, metadata, 4) != MovieOK)
        fuzz::Fail("cannot record a movie");
    fuzz::RunFrames(3);
    Settings.SnapshotScreenshots = 0;
    // Bit 5 makes the target start a recording of its own, with the same pads, options and
    // metadata, before it loads this snapshot.
    Seed("snapshot", "movie", WithMode(0x20, fuzz::Compact(SavedSnapshot())));
    Kq7StopMovie(1);
}

// ---- Cartridges ----

struct Chunk
{
    // Stored in three bytes, so it must stay below 16 MiB.
    uint32_t offset;
    // The length is stored in two bytes, so a chunk holds at most 65535 bytes.
    std::vector<uint8_t> bytes;
};

// Builds the byte layout that the cartridge target parses. Numbers are little-endian: offset
// 0x7FB0 is stored as B0 7F 00. The image is units * 32 KiB + pages * 512 bytes, and whatever the
// chunks leave uncovered is zero.
std::vector<uint8_t> CartridgeInput(uint8_t form, uint8_t switches, uint8_t units, uint8_t pages,
                                    const std::vector<Chunk>& chunks)
{
    std::vector<uint8_t> out{form, switches, units, pages};
    for (const Chunk& c : chunks)
    {
        out.push_back(static_cast<uint8_t>(c.offset));
        out.push_back(static_cast<uint8_t>(c.offset >> 8));
        out.push_back(static_cast<uint8_t>(c.offset >> 16));
        out.push_back(static_cast<uint8_t>(c.bytes.size()));
        out.push_back(static_cast<uint8_t>(c.bytes.size() >> 8));
        out.insert(out.end(), c.bytes.begin(), c.bytes.end());
    }
    return out;
}

// The program and the header block of a fitting's image, at their places moved by shift.
constexpr uint32_t kInPlace = UINT32_MAX;

// Renders the fitting's whole image, then keeps two pieces: 16 bytes of program and 0x50 bytes of
// header, which run up to the end of the 32 KiB half (0x7FB0 to 0x7FFF, or 0xFFB0 to 0xFFFF).
// headerAt and codeAt move one piece each, and shift is added on top of either. The default is
// kInPlace rather than 0 because 0 is a real place, used by the interleaved seed.
std::vector<Chunk> FittingChunks(const fuzz::Fitting& f, uint32_t shift = 0, uint32_t headerAt = kInPlace,
                                 uint32_t codeAt = kInPlace)
{
    std::vector<uint8_t> image(fuzz::ImageSize());
    fuzz::WriteImage(f, image.data());
    const uint32_t header = f.hiROM ? 0xFFB0 : 0x7FB0;
    const uint32_t code = f.hiROM ? 0x8000 : 0x0000;
    return {{(codeAt != kInPlace ? codeAt : code) + shift, std::vector<uint8_t>(image.begin() + code, image.begin() + code + 16)},
            {(headerAt != kInPlace ? headerAt : header) + shift,
             std::vector<uint8_t>(image.begin() + header, image.begin() + header + 0x50)}};
}

// Packs the image as a one-member archive and returns the archive's bytes.
std::vector<uint8_t> ZipOf(const std::vector<uint8_t>& image)
{
    const std::string path = fuzz::InHome("seed.zip");
    zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    zip_fileinfo info{};
    bool ok = zip && zipOpenNewFileInZip64(zip, "Game.smc", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9,
                                           0) == ZIP_OK &&
              zipWriteInFileInZip(zip, image.data(), static_cast<unsigned>(image.size())) == ZIP_OK &&
              zipCloseFileInZip(zip) == ZIP_OK;
    // An archive that was opened is closed even when adding the member failed; ok is tested last
    // so that it cannot skip the close.
    ok = zip && zipClose(zip, nullptr) == ZIP_OK && ok;
    if (!ok)
        fuzz::Fail("cannot write a zip");
    return fuzz::ReadFile(path);
}

void CartridgeSeeds()
{
    // The seeds below rely on the first two entries of the list being the LoROM and the HiROM
    // cartridge.
    const fuzz::Fitting& lo = fuzz::Fittings()[0];
    const fuzz::Fitting& hi = fuzz::Fittings()[1];
    Seed("cartridge", "lorom", CartridgeInput(0, 0, 16, 0, FittingChunks(lo)));
    Seed("cartridge", "hirom-gzip", CartridgeInput(1, 0, 16, 0, FittingChunks(hi)));
    // One 512-byte page is added to the 512 KiB and both chunks move up by 512, so the header
    // block lies at 0x81B0 behind an empty copier header.
    Seed("cartridge", "copier-header", CartridgeInput(0, 0, 16, 1, FittingChunks(lo, 512)));
    // The target makes 1 + (switches & 3) parts, so the 1 here gives two.
    Seed("cartridge", "zip-parts", CartridgeInput(3, 1, 16, 0, FittingChunks(lo)));
    Seed("cartridge", "split-parts", CartridgeInput(4, 0, 16, 0, FittingChunks(hi)));
    // A HiROM image interleaved: the second 32 KiB of each bank first, then the first 32 KiB of each.
    Seed("cartridge", "interleaved", CartridgeInput(0, 0, 16, 0, FittingChunks(hi, 0, 0x7FB0, 0)));
    // An extended HiROM image of 6 MiB, its header in the upper 4 MiB.
    fuzz::Fitting extended = hi;
    // Changes the copy only; hi stays as the list has it.
    extended.mapMode = 0x25;
    extended.sizeCode = 0x0D;
    // 0xC0 units of 32 KiB are 6 MiB. The shift puts the header block at 0x40FFB0.
    Seed("cartridge", "extended", CartridgeInput(0, 0, 0xC0, 0, FittingChunks(extended, 0x400000)));
    // A Sufami Turbo set: two game cartridges of 512 KiB.
    const std::vector<uint8_t> sufami(std::begin("BANDAI SFC-ADX"), std::end("BANDAI SFC-ADX") - 1);
    // 32 units are 1 MiB, which the target halves at 0x80000, so each half begins with the
    // signature.
    Seed("cartridge", "sufami-turbo", CartridgeInput(5, 0, 32, 0, {{0, sufami}, {0x80000, sufami}}));
    // A zip archive as it is, holding a 64 KiB LoROM image.
    std::vector<uint8_t> small(0x10000);
    // WriteImage fills a buffer of the full image size, so the 64 KiB image is cut from a complete
    // one; its header block at 0x7FB0 is inside the cut.
    std::vector<uint8_t> full(fuzz::ImageSize());
    fuzz::WriteImage(lo, full.data());
    std::memcpy(small.data(), full.data(), small.size());
    // Form 2. The target still reads the switches and both size bytes before it takes the rest as
    // the archive, so they must be present.
    std::vector<uint8_t> zipped{2, 0, 0, 0};
    const std::vector<uint8_t> zip = ZipOf(small);
    zipped.insert(zipped.end(), zip.begin(), zip.end());
    Seed("cartridge", "zip", zipped);
}

// ---- Patches ----

std::vector<uint8_t> FittedImage()
{
    // The patch target fits the same cartridge at start-up, so the sizes and checksums computed
    // from this copy match the image it patches.
    fuzz::FitCartridge(fuzz::Fittings()[0]);
    return std::vector<uint8_t>(Memory.ROMImage, Memory.ROMImage + fuzz::ImageSize());
}

// IPS numbers are big-endian, the reverse of the cartridge and battery inputs: 0x7FC0 is written
// as 00 7F C0.
void Put24(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void Put16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

std::vector<uint8_t> IPSPatch(bool truncate)
{
    std::vector<uint8_t> p{'P', 'A', 'T', 'C', 'H'};
    Put24(p, 0x7FC0); // a record
    Put16(p, 8);
    p.insert(p.end(), {'P', 'A', 'T', 'C', 'H', 'E', 'D', ' '});
    Put24(p, 0x1000); // a run
    // A length of zero marks a run: a two-byte count and one value follow, here 256 bytes of 0xEA.
    Put16(p, 0);
    Put16(p, 0x100);
    p.push_back(0xEA);
    Put24(p, 0x80000); // past the end: the image grows
    Put16(p, 4);
    p.insert(p.end(), {1, 2, 3, 4});
    p.insert(p.end(), {'E', 'O', 'F'});
    // Three bytes after the EOF mark give the size to cut the image to, here 384 KiB.
    if (truncate)
        Put24(p, 0x60000);
    return p;
}

// Writes seven bits at a time, lowest first, with the top bit marking the last byte. The decrement
// after each continuing byte gives every value a single encoding: 127 is FF, 128 is 00 80, and 300
// is 2C 81.
void PutUPSNumber(std::vector<uint8_t>& out, uint64_t v)
{
    for (;;)
    {
        const uint8_t x = v & 0x7F;
        v >>= 7;
        if (v == 0)
        {
            out.push_back(0x80 | x);
            return;
        }
        out.push_back(x);
        v--;
    }
}

void Put32LE(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Walks the target's length only, so the target must be at least as long as the source, as in each
// call below; the tail of a longer source would go unrecorded.
std::vector<uint8_t> UPSPatch(const std::vector<uint8_t>& source, const std::vector<uint8_t>& target)
{
    std::vector<uint8_t> p{'U', 'P', 'S', '1'};
    PutUPSNumber(p, source.size());
    PutUPSNumber(p, target.size());
    // Bytes past the end count as zero, so the part by which a target grows is stored as its own
    // values.
    auto at = [](const std::vector<uint8_t>& v, size_t i) -> uint8_t { return i < v.size() ? v[i] : 0; };
    size_t last = 0;
    for (size_t i = 0; i < target.size();)
    {
        if (at(source, i) == target[i])
        {
            i++;
            continue;
        }
        // The distance is counted from the byte after the previous block's terminator. For the
        // first seed the difference at 0x100 gives the distance 0x100, then 5A 00, and last
        // becomes 0x102.
        PutUPSNumber(p, i - last);
        while (i < target.size() && at(source, i) != target[i])
        {
            p.push_back(at(source, i) ^ target[i]);
            i++;
        }
        // The zero ends the block and also stands for the equal byte at i, which is why i steps
        // over it before last is set.
        p.push_back(0);
        i++;
        last = i;
    }
    Put32LE(p, static_cast<uint32_t>(crc32(0, source.data(), static_cast<uInt>(source.size()))));
    Put32LE(p, static_cast<uint32_t>(crc32(0, target.data(), static_cast<uInt>(target.size()))));
    // Covers everything written so far, the two image checksums included, so it has to come last.
    Put32LE(p, static_cast<uint32_t>(crc32(0, p.data(), static_cast<uInt>(p.size()))));
    return p;
}

void PatchSeeds()
{
    const std::vector<uint8_t> source = FittedImage();
    std::vector<uint8_t> target = source;
    std::memcpy(target.data() + 0x7FC0, "UPS PATCHED", 11);
    // XOR with a nonzero value guarantees a difference whatever the byte was.
    target[0x100] ^= 0x5A;
    std::vector<uint8_t> grown = target;
    // The filler is nonzero because added zeros would equal the implied source bytes and leave no
    // difference to record.
    grown.resize(source.size() + 0x8000, 0x42);
    Seed("patch", "ips", WithMode(0x00, IPSPatch(false)));
    // Bit 0 makes the target pass 512 to the IPS reader as the size of the stripped header.
    Seed("patch", "ips-truncating-header", WithMode(0x01, IPSPatch(true)));
    Seed("patch", "ips-zip-member", WithMode(0x08, IPSPatch(false)));
    // 0x14 is bit 2 (gzipped) and bit 4 (found by the search).
    Seed("patch", "ips-search-gzip", WithMode(0x14, IPSPatch(false)));
    Seed("patch", "ups", WithMode(0x02, UPSPatch(source, target)));
    Seed("patch", "ups-grows", WithMode(0x06, UPSPatch(source, grown)));
    // The fitted image is this patch's target rather than its source, which exercises the reverse
    // direction.
    Seed("patch", "ups-reverse-zip", WithMode(0x0A, UPSPatch(target, source)));
    Seed("patch", "ups-search-zip", WithMode(0x1A, UPSPatch(source, target)));
}

// ---- Battery RAM and clock files ----

void PutFile(std::vector<uint8_t>& out, const std::vector<uint8_t>* file)
{
    // A null pointer means an absent file, which differs from an empty one of length 0. A real
    // file must therefore be shorter than 0xFFFFFF bytes.
    const uint32_t length = file ? static_cast<uint32_t>(file->size()) : 0xFFFFFF;
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length >> 16));
    if (file)
        out.insert(out.end(), file->begin(), file->end());
}

// The files must follow in the order of the target's PlaceFile calls, each with its length even
// when absent, or the later ones would be misread.
std::vector<uint8_t> BatteryInput(uint8_t fitting, uint8_t code, uint8_t setUp, const std::vector<uint8_t>* main,
                                  const std::vector<uint8_t>* second, const std::vector<uint8_t>* clock)
{
    std::vector<uint8_t> out{fitting, code, setUp};
    PutFile(out, main);
    PutFile(out, second);
    PutFile(out, clock);
    return out;
}

size_t FittingIndex(const char* name)
{
    for (size_t n = 0; n < fuzz::Fittings().size(); n++)
        if (std::strcmp(fuzz::Fittings()[n].name, name) == 0)
            return n;
    // Nothing is returned after this, so the function depends on Fail not coming back.
    fuzz::Fail("no such fitting");
}

void BatterySeeds()
{
    for (const char* name : {"LoROM", "S-RTC", "SPC7110 with clock", "SA-1"})
    {
        const size_t n = FittingIndex(name);
        fuzz::FitCartridge(fuzz::Fittings()[n]);
        fuzz::RunFrames(2);
        // A rising pattern, 0 to 189, makes shifted or missing bytes visible in the file.
        for (uint32_t i = 0; i < 64; i++)
            Memory.BatteryRAM[i] = static_cast<uint8_t>(i * 3);
        const std::string srm = HJSramFileName(".srm");
        if (!Memory.SaveBatteryRAM(srm))
            fuzz::Fail("cannot save battery RAM");
        const std::vector<uint8_t> main = fuzz::ReadFile(srm);
        const std::string rtcPath = HJRomFileNameWithExtension(".rtc");
        const std::vector<uint8_t> clock = fuzz::ReadFile(rtcPath);
        // An empty clock file is passed as absent.
        Seed("battery", Slug(name), BatteryInput(static_cast<uint8_t>(n), 3, 0, &main, nullptr,
                                                 clock.empty() ? nullptr : &clock));
        // Both files go before the next fitting, which might otherwise pick up this one's data.
        fuzz::RemoveFile(srm);
        fuzz::RemoveFile(rtcPath);
        if (n == 0)
        {
            std::vector<uint8_t> withHeader(512, 0);
            withHeader.insert(withHeader.end(), main.begin(), main.end());
            Seed("battery", "file-header", BatteryInput(0, 3, 0, &withHeader, nullptr, nullptr));
            // 16 KiB, the size that the target's mask of 0x3FFF gives the second cartridge.
            const std::vector<uint8_t> second(0x4000, 0x77);
            Seed("battery", "second-cartridge", BatteryInput(0, 3, 1, &main, &second, nullptr));
            // Set-up 2 turns the second slot into BS-X.srm; the cartridge's own file is absent, so
            // the fallback is reached.
            Seed("battery", "bs-x-fallback", BatteryInput(0, 5, 2, nullptr, &main, nullptr));
        }
    }
}

// ---- Cheats ----

std::vector<uint8_t> CheatRecord(uint8_t flags, uint32_t address, uint8_t byte, uint8_t saved, const char* name)
{
    // A 28-byte record: flags, value, three address bytes from the lowest up, the saved byte, two
    // zero bytes and 20 bytes of name.
    std::vector<uint8_t> r(28, 0);
    r[0] = flags;
    r[1] = byte;
    r[2] = static_cast<uint8_t>(address);
    r[3] = static_cast<uint8_t>(address >> 8);
    r[4] = static_cast<uint8_t>(address >> 16);
    r[5] = saved;
    // A longer name is cut at 20 bytes with no terminating zero; a shorter one is padded by the
    // zeros already there.
    std::memcpy(r.data() + 8, name, std::min<size_t>(std::strlen(name), 20));
    return r;
}

void CheatSeeds()
{
    // The leading byte is the target's fitting index, not part of the cheat file; the second seed
    // changes only this byte.
    std::vector<uint8_t> file{0};
    for (const auto& r : {CheatRecord(0, 0x7E0010, 0x63, 0, "Lives"), CheatRecord(0x04, 0x7E0020, 9, 0, "Off"),
                          CheatRecord(0x08, 0x008010, 0xEA, 0x12, "ROM byte"),
                          CheatRecord(0, 0x002100, 0x0F, 0, "Brightness"),
                          CheatRecord(0, 0x700000, 0x01, 0, "Battery RAM")})
        file.insert(file.end(), r.begin(), r.end());
    file.insert(file.end(), {1, 2, 3}); // a short tail
    Seed("cheats", "lorom", file);
    file[0] = static_cast<uint8_t>(FittingIndex("SA-1"));
    Seed("cheats", "sa-1", file);
}

// ---- Movies ----

void MovieSeeds()
{
    Kq7SetMovieClock([]() -> uint32_t { return 0x5EED; });
    const uint16_t metadata[] = {'f', 'u', 'z', 'z'};
    const struct
    {
        const char* name;
        // One bit per pad: 0x03 records two, 0x1F five.
        uint8_t pads;
        uint8_t options;
    } kinds[] = {{"from-reset", 0x01, kMovieStartsFromReset}, {"from-snapshot", 0x03, 0}, {"five-pads", 0x1F, 1}};
    for (const auto& k : kinds)
    {
        fuzz::FitCartridge(fuzz::Fittings()[0]);
        const std::string path = fuzz::InHome("seed.kzq");
        if (Kq7StartMovieRecording(path, k.pads, k.options, metadata, 4) != MovieOK)
            fuzz::Fail("cannot record a movie");
        fuzz::RunFrames(4);
        // The recording is stopped before the file is read back, so that the seed holds the
        // finished movie.
        Kq7StopMovie(1);
        // Bit 1 asks for the rewind through a snapshot; bit 0 is clear, so playback is not
        // read-only.
        Seed("movie", k.name, WithMode(0x02, fuzz::ReadFile(path)));
    }
}

// ---- The sound state ----

void SoundStateSeeds()
{
    for (int frames : {1, 30})
    {
        fuzz::FitCartridge(fuzz::Fittings()[0]);
        fuzz::RunFrames(frames);
        std::vector<uint8_t> state(kAPUStateSize);
        if (!Kq7SaveAPUState(state.data()))
            fuzz::Fail("cannot save the sound state");
        // No option byte in front: this target takes its whole input as the stream.
        Seed("sound_state", "after-" + std::to_string(frames) + "-frames", fuzz::Compact(state));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make-seeds FOLDER\n");
        return 2;
    }
    Root = argv[1];
    // Must precede the seed functions, which use the machine and the home folder. Those that run
    // the machine fit their own cartridge first, so their order is free.
    fuzz::Start();
    SnapshotSeeds();
    CartridgeSeeds();
    PatchSeeds();
    BatterySeeds();
    CheatSeeds();
    MovieSeeds();
    SoundStateSeeds();
    return 0;
}
