// The archive layer over libarchive: extract an archive into a folder (flat or with its paths), list its
// members, and read one named member into memory under a size cap. Every member name passes one path rule
// (MemberPath); nothing is ever written, linked or created outside the target folder. Links are checked,
// device nodes, FIFOs and sockets skipped, owners, set-id bits, extended attributes and file flags never
// restored. Each format opens only what its viewer opens: Zip the zip format, Tar / TarGzip / TarBzip2 the tar
// formats with exactly that compression, Rar RAR 1.5-4 and RAR 5.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb::archive
{

enum class Format
{
    Zip,
    Tar,
    TarGzip,
    TarBzip2,
    Rar,
};

// Where one member name lands: a relative path inside the target folder ("a/b"), nothing (an empty name,
// skipped) or refused (it climbs out with "..").
struct MemberPath
{
    enum class Kind
    {
        Inside,
        Empty,
        Refused,
    };
    Kind kind = Kind::Empty;
    std::string relative;
};
// The one rule: split on "/", drop empty and "." parts (so leading "/", "//" and "./" stay inside), refuse any
// ".." part, join the rest.
MemberPath memberPath(std::string_view name);
// Whether a symbolic link at the relative path `link` with this target, resolved name by name from the link's
// folder, stays inside (absolute targets never do).
bool symlinkStaysInside(std::string_view link, std::string_view target);

// Bounds against archive bombs: past either, the extraction stops as for a damaged archive.
struct Limits
{
    uint64_t maxMembers = 100000;
    uint64_t maxBytes = 8ull << 30;
};

enum class Layout
{
    WithPaths, // members under their stored paths; links and folders made
    Flat,      // regular files only, each under its base name directly in the folder, replacing what is there
};

struct ExtractOptions
{
    Layout layout = Layout::WithPaths;
    // Stop at the first member that fails (refused, damaged, encrypted, unsupported) and remove its partial
    // file; otherwise refused members are skipped and logged and the rest extracted.
    bool stopAtFirstFailure = false;
    Limits limits;
    // Read between blocks: when set, the extraction stops (not completed).
    const std::atomic<bool>* stop = nullptr;
    // Once the archive is opened, empty the folder first (resetFolder).
    bool emptyFolderFirst = false;
    // Called once the archive is opened, before anything is written.
    std::function<void()> opened;
};

struct ExtractResult
{
    // The archive could be opened and recognised (its first header read, or an empty archive).
    bool opened = false;
    // Read to its end with nothing stopping it.
    bool completed = false;
    // Regular files written.
    int filesWritten = 0;
    // The first error text ("" when none).
    std::string error;
};

// Extracts into `folder` (made when missing; its parent must exist). Refused members are logged to the
// system log.
ExtractResult extract(const std::string& archivePath, Format format, const std::string& folder,
                      const ExtractOptions& options = {});

struct Member
{
    std::string name; // the stored name (UTF-8)
    uint64_t size = 0;
    bool isDirectory = false;
    bool isRegularFile = false;
};
struct Listing
{
    std::vector<Member> members;
    bool completed = false;
    std::string error;
};
// The members in stored order (at most limits.maxMembers).
Listing list(const std::string& archivePath, Format format, const Limits& limits = {});

// The first regular member stored under exactly this name, read whole. None (with the error text) when it is
// missing, larger than `cap` bytes, damaged or encrypted.
std::optional<std::vector<uint8_t>> readMember(const std::string& archivePath, Format format,
                                               std::string_view name, uint64_t cap, std::string* error = nullptr);

// Empties the folder for a fresh extraction: when it lies inside the private cache (compared on canonical
// parent paths) whatever stands at its path is removed (a symlink is removed, never followed); elsewhere
// nothing is removed. Then the folder is made (with its parents) unless something already stands there.
void resetFolder(const std::string& folder);

// Sets LC_CTYPE to C.UTF-8 when the current one is not UTF-8 (libarchive converts member names to the
// locale's charset). Call at start only, before other threads run.
void ensureUtf8Locale();

} // namespace tb::archive
