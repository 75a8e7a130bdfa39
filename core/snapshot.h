// Snapshots (save states): the gzip container with its header line and named blocks, the field tables that
// encode records big-endian, the table of blocks in file order, the writer, the reader (which decodes and
// checks every block before it resets the machine), the file-level save and load with their messages, and
// the automatic "oops" snapshot.
//
// Adding a block is a row of SnapshotBlocks (core/snapshot_blocks.cpp), placed where the block stands in
// the file, plus its checks:
//   1. For a record, write its field table with SnapshotTable and the KQ7_SNAP macros, in the order the
//      format gives, one row per field (an array of structures is one group of rows per element):
//          constexpr auto SnapshotFields_OBC = [] {
//              SnapshotTable<3> t;
//              t.Int(KQ7_SNAP(SOBC1, address));
//              t.Int(KQ7_SNAP(SOBC1, basePtr));
//              t.Int(KQ7_SNAP(SOBC1, shift));
//              return t.Done();
//          }();
//      A raw block needs no table: its area and length.
//   2. Add the row, with designated initialisers in member order:
//          {.name = "OBC", .need = SnapshotNeed::Fitted, .written = HasOBC1,
//           .fields = SnapshotFields_OBC.data(), .rows = SnapshotFields_OBC.size(),
//           .record = SnapshotObject<&OBC1>, .recordSize = sizeof OBC1, .check = CheckOBC1},
//      need is Always, Fitted, Optional, or NoBlock for a post-load step without a block; a raw block gives
//      .length and .record (its area) instead of the table. Then the hooks:
//      - prepare(record): before the record, or a decoded copy of it, is encoded or decoded (a record that
//        keeps pointers into itself points its base at the record here);
//      - check(load): refuses the file (false) after every block was decoded into a copy and before anything
//        changes; load.Get<STimings>("TIM") gives the decoded copy of any table block read (or the payload of
//        a raw block), so a check can compare blocks; range-check every index, count, enum, size and pointer
//        offset that the unit uses unmasked;
//      - preSave(): before the block is written; keep(): before the reset of a load that read the block;
//      - postLoad(load): after the machine blocks are restored, in table order, when the block was read.
//   3. tests/core/snapshot/tables_test.cpp checks every table against its record and its documented size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <zlib.h>

// ---- The format ----

constexpr uint16_t kSnapshotVersion = 7;
constexpr uint16_t kSnapshotLiveField = 9999; // removed_in of a field that every later version holds
constexpr char kSnapshotMagic[] = "#!kq7snp";
constexpr int kSnapshotHeaderBytes = 14;      // "#!kq7snp:0007\n"
constexpr int kSnapshotBlockHeaderBytes = 11; // "NAM:000123:" or the long form "NAM:--LLLL:"
constexpr int32_t kSnapshotShortLengthLimit = 999999;
constexpr int32_t kSnapshotChecksumBytes = 4; // the CRC block: the image's CRC-32, big-endian

// Results of the reader.
enum SnapshotResult : int
{
    SnapshotLoaded = 1,
    SnapshotWrongFormat = -1,  // short header, wrong magic, a missing or short required block, a bad block
    SnapshotNewerVersion = -2, // version above 7
    SnapshotOtherImage = -3,   // written for another cartridge image (its CRC block names another checksum)
    SnapshotOtherMovie = -4,   // the movie block belongs to another movie
    SnapshotNotMovie = -5,     // a movie is active and the file has no movie block
    SnapshotInconsistentMovie = -6, // a read-only movie and a file whose input differs
};

// Field types.
enum SnapshotFieldType : int32_t
{
    FieldInt = 0,   // an integer of size 1, 2, 4 or 8 bytes
    FieldBytes = 1, // arrays inside the record, size elements of 1, 2 or 4 bytes
    FieldWords = 2,
    FieldDWords = 3,
    FieldBytesAtPointer = 4, // the same arrays reached through the pointer kept at offset
    FieldWordsAtPointer = 5,
    FieldDWordsAtPointer = 6,
    FieldPointerOffset = 7, // a pointer saved as its 32-bit difference from the pointer at base_offset
};

// A field's name as the format lists it ("Cycles", "BG[2].SCBase", "ClipCounts[5]").
struct SnapshotFieldName
{
    static constexpr size_t kCapacity = 48;
    char text[kCapacity]{};

    constexpr SnapshotFieldName() = default;
    constexpr SnapshotFieldName(const char* name) { Append(name); }
    // "array[index].member", or "array[index]" when member is empty.
    constexpr SnapshotFieldName(std::string_view array, int index, std::string_view member)
    {
        Append(array);
        Append("[");
        char digits[12]{};
        int n = 0;
        do
        {
            digits[n++] = static_cast<char>('0' + index % 10);
            index /= 10;
        } while (index > 0);
        while (n > 0)
        {
            const char d[2] = {digits[--n], 0};
            Append(d);
        }
        Append("]");
        if (!member.empty())
        {
            Append(".");
            Append(member);
        }
    }
    constexpr std::string_view View() const { return std::string_view(text); }

  private:
    constexpr void Append(std::string_view s)
    {
        size_t used = 0;
        while (text[used])
            used++;
        if (used + s.size() >= kCapacity) throw "snapshot field name too long";
        for (char c : s)
            text[used++] = c;
    }
};

// One row of a field table.
struct SnapshotField
{
    int32_t offset;      // in the record; -1 for a field no longer kept (read and dropped)
    int32_t base_offset; // FieldPointerOffset: where the base pointer lies in the record
    int32_t size;        // FieldInt: bytes; FieldPointerOffset: 4; arrays: the element count
    int32_t type;        // SnapshotFieldType
    uint16_t debuted_in; // first version holding the field
    uint16_t removed_in; // first version no longer holding it
    SnapshotFieldName name;
};

// Builds a field table at compile time; Rows must be exactly the number of rows added.
template <size_t Rows> struct SnapshotTable
{
    std::array<SnapshotField, Rows> rows{};
    size_t count = 0;

    constexpr const SnapshotField* data() const { return rows.data(); }
    static constexpr int32_t size() { return static_cast<int32_t>(Rows); }

    constexpr void Row(int32_t offset, int32_t base, int32_t size, int32_t type, SnapshotFieldName name,
                       uint16_t debut, uint16_t removed)
    {
        if (count >= Rows) throw "snapshot table has more rows than declared";
        rows[count++] = SnapshotField{offset, base, size, type, debut, removed, name};
    }
    // An integer of 1, 2, 4 or 8 bytes.
    constexpr void Int(int32_t offset, int32_t bytes, SnapshotFieldName name, uint16_t debut = 6,
                       uint16_t removed = kSnapshotLiveField)
    {
        if (bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8)
            throw "snapshot integer of a size other than 1, 2, 4 or 8";
        Row(offset, 0, bytes, FieldInt, name, debut, removed);
    }
    // elements elements of elementBytes (1, 2 or 4) each, inside the record.
    constexpr void Array(int32_t offset, int32_t elementBytes, int32_t elements, SnapshotFieldName name,
                         uint16_t debut = 6, uint16_t removed = kSnapshotLiveField)
    {
        Row(offset, 0, elements, ArrayType(elementBytes, FieldBytes), name, debut, removed);
    }
    // The same, through the pointer kept at offset.
    constexpr void ArrayAtPointer(int32_t offset, int32_t elementBytes, int32_t elements,
                                  SnapshotFieldName name, uint16_t debut = 6,
                                  uint16_t removed = kSnapshotLiveField)
    {
        Row(offset, 0, elements, ArrayType(elementBytes, FieldBytesAtPointer), name, debut, removed);
    }
    // A pointer (pointerBytes must be the host pointer's size) saved as its difference from the pointer at
    // base.
    constexpr void Pointer(int32_t offset, int32_t pointerBytes, SnapshotFieldName name, int32_t base,
                           uint16_t debut = 6, uint16_t removed = kSnapshotLiveField)
    {
        if (pointerBytes != static_cast<int32_t>(sizeof(void*)))
            throw "snapshot pointer field is not a pointer";
        Row(offset, base, 4, FieldPointerOffset, name, debut, removed);
    }
    // A field of older versions that this one reads and drops (offset -1).
    constexpr void Dropped(int32_t bytes, SnapshotFieldName name, uint16_t debut, uint16_t removed)
    {
        Row(-1, 0, bytes, FieldInt, name, debut, removed);
    }
    constexpr SnapshotTable Done() const
    {
        if (count != Rows) throw "snapshot table has fewer rows than declared";
        return *this;
    }

  private:
    static constexpr int32_t ArrayType(int32_t elementBytes, int32_t first)
    {
        if (elementBytes == 1) return first;
        if (elementBytes == 2) return first + 1;
        if (elementBytes == 4) return first + 2;
        throw "snapshot array of elements other than 1, 2 or 4 bytes";
    }
};

// Offset, width and name of a record's member for SnapshotTable::Int and ::Pointer ("VMA.High", "P.W").
#define KQ7_SNAP(Record, member)                                                                             \
    static_cast<int32_t>(offsetof(Record, member)),                                                          \
        static_cast<int32_t>(sizeof(std::declval<Record&>().member)), SnapshotFieldName(#member)
// Offset, element width, element count and name of an array member for SnapshotTable::Array.
#define KQ7_SNAP_ARRAY(Record, member)                                                                       \
    static_cast<int32_t>(offsetof(Record, member)),                                                          \
        static_cast<int32_t>(sizeof(std::declval<Record&>().member[0])),                                     \
        static_cast<int32_t>(sizeof(std::declval<Record&>().member) /                                        \
                             sizeof(std::declval<Record&>().member[0])),                                     \
        SnapshotFieldName(#member)
// Element i of an array member, named "array[i]".
#define KQ7_SNAP_INDEX(Record, array, i)                                                                     \
    static_cast<int32_t>(offsetof(Record, array) + (i) * sizeof(std::declval<Record&>().array[0])),          \
        static_cast<int32_t>(sizeof(std::declval<Record&>().array[0])), SnapshotFieldName(#array, (i), "")
// Member of element i of an array of structures, named "array[i].member".
#define KQ7_SNAP_ITEM(Record, array, i, member)                                                              \
    static_cast<int32_t>(offsetof(Record, array) + (i) * sizeof(std::declval<Record&>().array[0]) +          \
                         offsetof(std::remove_cvref_t<decltype(std::declval<Record&>().array[0])>, member)), \
        static_cast<int32_t>(sizeof(std::declval<Record&>().array[0].member)),                               \
        SnapshotFieldName(#array, (i), #member)

// ---- Field coding ----

// Bytes of a table's payload in a file of the given version.
int32_t SnapshotPayloadSize(const SnapshotField* table, int32_t rows, int version);
// True when the row is read from (or written to) a file of the given version.
inline bool SnapshotFieldInVersion(const SnapshotField& f, int version)
{
    return f.debuted_in <= version && version < f.removed_in;
}
// Encodes the record's version-7 fields into out (SnapshotPayloadSize(..., 7) bytes).
void EncodeSnapshotFields(const void* record, const SnapshotField* table, int32_t rows, uint8_t* out);
// Decodes a buffered payload of the given version into the record; fields a newer version dropped go to the
// scratch record. Arrays reached through pointers are written only when followPointers is set (a decoded
// copy of a record shares the record's pointers).
void UnfreezeStructFromCopy(void* record, const SnapshotField* table, int32_t rows, const uint8_t* buffer,
                            int version, bool followPointers = true);

// Where fields that version 7 no longer keeps are decoded (the version conversion reads them).
struct SSnapshotScratch
{
    uint8_t CPU_IRQActive; // offset 0
    uint8_t Unused[15];
};
extern SSnapshotScratch SnapshotScratch;

// ---- Block framing ----

// The reading side of a snapshot stream: a gzip stream that bytes can be given back to.
class SnapshotInput
{
  public:
    explicit SnapshotInput(gzFile stream) : stream_(stream) {}
    // Reads up to n bytes; fewer at the end of the stream or after a gzip error.
    size_t Read(void* out, size_t n);
    // Reads and drops up to n bytes; the count dropped.
    size_t Skip(size_t n);
    // Gives back bytes just read (at most a block header), to be read again first.
    void Unread(const uint8_t* bytes, size_t n);
    // Reads to the end of the stream; true when the stream was whole gzip data (its checksum and length
    // checked, not cut short, not a plain file).
    bool FinishAndCheck();
    // True once a block's payload ended early: the file was cut short.
    bool Cut() const { return cut_; }
    void MarkCut() { cut_ = true; }

  private:
    gzFile stream_;
    bool cut_ = false;
    uint8_t back_[kSnapshotBlockHeaderBytes]{};
    size_t backCount_ = 0;
    size_t backNext_ = 0;
};

// Writes one block: the header and the record's table payload, or the raw data. False when a write failed.
bool FreezeStructBlock(gzFile stream, const char* name, const void* record, const SnapshotField* table,
                       int32_t rows);
bool FreezeRawBlock(gzFile stream, const char* name, const uint8_t* data, int32_t length);
// Reads block name into the zeroed length-byte buffer: the stored payload up to length bytes, dropping the
// rest. 1, or -1 when the next block is another (its header given back, "absent" on standard output) or the
// stream ends inside it.
int UnfreezeRawBlock(SnapshotInput& in, const char* name, uint8_t* buffer, int32_t length);
// The same into a buffer of length bytes made here (left empty on failure).
int UnfreezeRawBlockToCopy(SnapshotInput& in, const char* name, std::vector<uint8_t>& buffer, int32_t length);
// Reads a table block of the given version into a buffer made here.
int UnfreezeStructToCopy(SnapshotInput& in, const char* name, std::vector<uint8_t>& buffer,
                         const SnapshotField* table, int32_t rows, int version);

// ---- The table of blocks ----

enum class SnapshotNeed : uint8_t
{
    Always,   // written always; a file without it is refused
    Fitted,   // written when the condition holds; refused when missing while it holds; restored when present
    Optional, // written when the condition holds; never required
    NoBlock,  // no block: only its post-load step, run when the condition holds
};

class SnapshotLoad;

struct SnapshotBlock
{
    char name[4]{};
    SnapshotNeed need{};
    bool (*written)(){}; // the write condition; null means always
    // A field table over a record ...
    const SnapshotField* fields{};
    int32_t rows{};
    // ... or a raw area of length bytes.
    int32_t length{};
    void* (*record)(){};              // the record the table codes, or the raw area
    size_t recordSize{};              // tables: the record's size (the decoded copies)
    bool (*fill)(uint8_t* payload){}; // raw, optional: makes the payload (zeroed first) instead of copying
                                      // the area; false fails the save
    void (*restore)(const uint8_t* payload){}; // raw, optional: applies it instead of copying into the area
    void (*prepare)(void* record){};           // tables, optional: before the record or a copy is coded
    bool (*check)(const SnapshotLoad& load){}; // optional: false refuses the file; nothing has changed yet
    void (*preSave)(){};                       // optional: before the block is written
    void (*keep)(){};                          // optional: before the machine reset of a load that read it
    void (*postLoad)(const SnapshotLoad& load){}; // optional: after the machine blocks are restored
};

// The record() of a block over a global object (a structure or an array of them).
template <auto* Object> void* SnapshotObject()
{
    return Object;
}

// The blocks in file order (after NAM, before MOV and MID).
std::span<const SnapshotBlock> Kq7SnapshotBlocks();

// What a load has read: the file's version and each block read, decoded.
class SnapshotLoad
{
  public:
    struct Entry
    {
        const SnapshotBlock* block;
        std::vector<uint8_t> payload;    // as read, at the length of the file's version
        std::unique_ptr<uint8_t[]> copy; // tables: the record as the file would leave it
    };

    explicit SnapshotLoad(int version) : version_(version) {}
    int Version() const { return version_; }
    // The decoded copy of a table block, or the payload of a raw block; null when the file did not hold it.
    const void* Find(std::string_view name) const;
    template <class T> const T* Get(std::string_view name) const { return static_cast<const T*>(Find(name)); }
    bool Has(std::string_view name) const { return Find(name) != nullptr; }

    std::vector<Entry> entries;
    std::vector<uint8_t> movieInput; // the MID payload, when the file held one
    bool hasMovieInput = false;

  private:
    int version_;
};

// ---- The screenshot block ----

constexpr uint32_t kScreenshotMaxWidth = 512;
constexpr uint32_t kScreenshotMaxHeight = 478;

struct SSnapshotScreenshot
{
    uint16_t Width;
    uint16_t Height;
    uint8_t Interlaced;
    uint8_t Data[kScreenshotMaxWidth * kScreenshotMaxHeight * 3]; // red, green, blue (0-31), Width a row
};

// Fills the record from a screen of RGB555 pixels, rowPixels apart.
void Kq7CaptureScreenshot(SSnapshotScreenshot& shot, const uint16_t* screen, uint32_t rowPixels,
                          uint32_t width, uint32_t height, uint8_t interlaced);
// Draws the record onto a screen of rowPixels-pixel rows, halved to fit the limits (512 x 478 with hi-res
// output, else 256 x 239), and clears the rows below it up to the height limit. Sets width and height to the
// size drawn and interlaced to the record's flag (0 without hi-res output).
void Kq7RestoreScreenshot(const SSnapshotScreenshot& shot, uint16_t* screen, uint32_t rowPixels, bool hiRes,
                          uint32_t& width, uint32_t& height, uint8_t& interlaced);

// ---- Snapshots ----

// Writes a whole snapshot into an open gzip stream; false when a write failed.
bool Kq7WriteSnapshotStream(gzFile stream);
// Reads a snapshot: 1, or a negative SnapshotResult with the machine untouched.
int Kq7ReadSnapshotStream(gzFile stream);
// Saves and loads a snapshot file, with their messages; 1 or 0. A failed save keeps the old file. A load
// refuses a file whose CRC block names another image than the loaded one (SnapshotOtherImage); files
// without the block (written before it was added) are loaded as they are. The second form also gives the
// reader's result in result (0 when the file could not be opened).
int Kq7SaveSnapshotFile(const std::string& path);
int Kq7LoadSnapshotFile(const std::string& path);
int Kq7LoadSnapshotFile(const std::string& path, int* result);

// The image a snapshot was written for: its NAM block (the ROM's path) and its CRC block (the image's CRC-32
// as the cartridge loader computes it, Memory.CRC32), written right after NAM. The block is an addition to
// the format: readers skip it as an absent optional block, and files without it stay loadable.
struct SnapshotImage
{
    std::string romPath;
    bool hasChecksum = false;
    uint32_t checksum = 0;
};
// Reads the header line, NAM and the CRC block of a snapshot file; false when the file cannot be opened or
// does not begin as a snapshot of a version this reader takes.
bool Kq7ReadSnapshotImage(const std::string& path, SnapshotImage& image);
// The message of a refused file of another image ("Snapshot NAME belongs to another ROM image ...").
std::string Kq7SnapshotOtherImageText(const std::string& path);

// The oops auto-save check: with suppress 0, writes the safety snapshot when more than 300 seconds passed
// since the last save or load; then records the time.
void Kq7CheckOopsTimer(int suppress);
// The clock of the oops timer, in seconds; tests replace it (null restores the steady clock).
void Kq7SetOopsClock(int64_t (*now)());
// Forgets the time of the last save or load, as at start-up.
void Kq7ResetOopsTimer();
