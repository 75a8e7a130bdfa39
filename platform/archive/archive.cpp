/*
 * Unpacks, lists and reads archives through libarchive. The three entry points open the file
 * through openReader, which admits just the format and compression asked for, and then walk the
 * headers in stored order. Extraction turns each name into a destination under the canonical
 * target folder, checks links, replaces the permissions and hands header and data to a disk
 * writer. A fatal read error, a limit or the stop flag ends it, while a single bad member is
 * skipped or ends it as the options say. Emptying the folder and extracting share canonicalFolder,
 * so both act on the same path.
 */
#include "platform/archive/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <clocale>
#include <cstring>
#include <filesystem>
#include <langinfo.h>
#include <memory>
#include <sys/stat.h>

#include "platform/services/system_log.h"
#include "platform/services/temporary_directory.h"

namespace fs = std::filesystem;

namespace tb::archive
{
namespace
{

// Keeps empty parts and leaves it to the callers to drop them: "a//b/" gives "a", "", "b", "". An
// empty name still gives one empty part, so the result is never an empty vector.
std::vector<std::string> splitParts(std::string_view name)
{
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= name.size())
    {
        size_t slash = name.find('/', start);
        if (slash == std::string_view::npos)
            slash = name.size();
        parts.emplace_back(name.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// These deleters release the libarchive handle on each early return; freeing also closes a handle
// that is still open.
struct ReadFree
{
    void operator()(struct archive* a) const { archive_read_free(a); }
};
struct WriteFree
{
    void operator()(struct archive* a) const { archive_write_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReadFree>;
using Writer = std::unique_ptr<struct archive, WriteFree>;

std::string errorText(struct archive* a, const char* fallback)
{
    // libarchive may have no text to give, or an empty one. The fallback matters because extract
    // takes an empty error to mean that none has been recorded yet.
    const char* text = archive_error_string(a);
    return text && *text ? text : fallback;
}

// A reader for exactly what the format opens, opened on the file; null with the error text when it cannot be.
Reader openReader(const std::string& path, Format format, std::string& error)
{
    Reader a(archive_read_new());
    if (!a)
    {
        error = "Out of memory";
        return nullptr;
    }
    int expectedFilter = ARCHIVE_FILTER_NONE;
    switch (format)
    {
    case Format::Zip:
        archive_read_support_format_zip(a.get());
        break;
    case Format::Tar:
        archive_read_support_format_tar(a.get());
        break;
    case Format::TarGzip:
        archive_read_support_format_tar(a.get());
        archive_read_support_filter_gzip(a.get());
        expectedFilter = ARCHIVE_FILTER_GZIP;
        break;
    case Format::TarBzip2:
        archive_read_support_format_tar(a.get());
        archive_read_support_filter_bzip2(a.get());
        expectedFilter = ARCHIVE_FILTER_BZIP2;
        break;
    case Format::Rar:
        archive_read_support_format_rar(a.get());
        archive_read_support_format_rar5(a.get());
        break;
    }
    if (archive_read_open_filename(a.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
    {
        error = errorText(a.get(), "Unable to open the archive");
        return nullptr;
    }
    // A registered filter joins in only when the data matches it, so a plain tar opened as TarGzip
    // would otherwise be read without complaint. Comparing the detected filter with the expected
    // one refuses it.
    if (archive_filter_code(a.get(), 0) != expectedFilter)
    {
        error = expectedFilter == ARCHIVE_FILTER_GZIP    ? "The file is not gzip-compressed"
                : expectedFilter == ARCHIVE_FILTER_BZIP2 ? "The file is not bzip2-compressed"
                                                         : "The file is compressed";
        return nullptr;
    }
    return a;
}

// Falls back to the locale's form when the UTF-8 one is not available, and gives an empty string
// rather than null. The text belongs to the entry and lasts only until the next header is read, so
// it must be copied to be kept.
const char* entryName(struct archive_entry* e)
{
    const char* name = archive_entry_pathname_utf8(e);
    if (!name)
        name = archive_entry_pathname(e);
    return name ? name : "";
}

void logSkipped(const std::string& name, const std::string& why)
{
    systemLog("Skipped archive member \"" + name + "\": " + why);
}

// The folder's canonical form: its parent resolved, its own name kept (a symlink standing there is then one
// component that the secure writer removes rather than follows).
std::optional<fs::path> canonicalFolder(const std::string& folder, std::string& error)
{
    // "/a/b/" keeps its trailing slash when normalized and so has no file name; its parent path is
    // "/a/b", which gives the leaf "b".
    fs::path f = fs::path(folder).lexically_normal();
    if (!f.has_filename())
        f = f.parent_path();
    const std::string leaf = f.filename().string();
    // Such a path has no name of its own to append to the resolved parent, and a ".." leaf would
    // climb out of it.
    if (leaf.empty() || leaf == "." || leaf == "..")
    {
        error = "Not a folder name: " + folder;
        return std::nullopt;
    }
    std::error_code ec;
    // A bare name such as "out" has no parent path, so the current directory is resolved instead.
    // A parent that does not exist makes canonical fail, and the whole call with it.
    fs::path parent = fs::canonical(f.has_parent_path() ? f.parent_path() : fs::path("."), ec);
    if (ec)
    {
        error = "No folder " + f.parent_path().string() + ": " + ec.message();
        return std::nullopt;
    }
    return parent / leaf;
}

} // namespace

MemberPath memberPath(std::string_view name)
{
    MemberPath out;
    for (const std::string& part : splitParts(name))
    {
        if (part.empty() || part == ".")
            continue;
        // One ".." refuses the whole name even where it would stay inside: "a/../b" is not reduced
        // to "b". The parts gathered so far are cleared, so a refused result carries no usable
        // path.
        if (part == "..")
        {
            out.kind = MemberPath::Kind::Refused;
            out.relative.clear();
            return out;
        }
        // The slash goes in only between kept parts, so "/a//./b" becomes "a/b" with none in
        // front.
        if (!out.relative.empty())
            out.relative += '/';
        out.relative += part;
    }
    out.kind = out.relative.empty() ? MemberPath::Kind::Empty : MemberPath::Kind::Inside;
    return out;
}

// Walks the target over a stack of folder names, without looking at the disk. For a link at
// "a/b/l" the stack starts as a, b: the target "../../c" empties it and pushes c, which passes,
// while "../../../c" needs a third pop and fails.
bool symlinkStaysInside(std::string_view link, std::string_view target)
{
    if (target.empty() || target.front() == '/')
        return false;
    MemberPath where = memberPath(link);
    if (where.kind != MemberPath::Kind::Inside)
        return false;
    std::vector<std::string> folder = splitParts(where.relative);
    folder.pop_back(); // the link's own name
    for (const std::string& part : splitParts(target))
    {
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
        {
            if (folder.empty())
                return false;
            folder.pop_back();
        }
        else
            folder.push_back(part);
    }
    return true;
}

ExtractResult extract(const std::string& archivePath, Format format, const std::string& folder,
                      const ExtractOptions& options)
{
    ExtractResult result;
    Reader a = openReader(archivePath, format, result.error);
    if (!a)
        return result;

    struct archive_entry* e = nullptr;
    // The first header is read before the folder is touched, so a file that fails here leaves the
    // folder's contents alone. The loop below starts with this result and reads the later headers
    // in its step clause.
    int r = archive_read_next_header(a.get(), &e);
    if (r == ARCHIVE_FATAL)
    {
        result.error = errorText(a.get(), "Unrecognized archive");
        return result;
    }
    // An empty archive gives end of file above, not a fatal error, so it counts as opened and the
    // loop completes at once.
    result.opened = true;
    if (options.opened)
        options.opened();

    if (options.emptyFolderFirst)
        resetFolder(folder);
    // Links above the folder are resolved here, once, because the writer's symlink check looks at
    // the components of each path it is given.
    std::optional<fs::path> target = canonicalFolder(folder, result.error);
    if (!target)
        return result;
    std::error_code ec;
    // symlink_status sees a link itself, even a dangling one, so mkdir runs only when nothing at
    // all stands at the path.
    if (!fs::exists(fs::symlink_status(*target, ec)) && ::mkdir(target->c_str(), 0700) != 0)
    {
        result.error = "Cannot make the folder " + target->string() + ": " + std::strerror(errno);
        return result;
    }

    Writer w(archive_write_disk_new());
    // UNLINK replaces an existing file instead of writing into it, so another hard link to the old
    // file keeps its contents. The two SECURE flags guard against ".." and against symlinks
    // already on disk, which the checks on names cannot see.
    archive_write_disk_set_options(w.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_UNLINK);

    const bool flat = options.layout == Layout::Flat;
    uint64_t members = 0;
    uint64_t bytes = 0;
    // Keeps the first reason when several members fail, and leaves it to the caller whether to go
    // on. Members passed over for their kind use logSkipped alone, so they leave result.error as
    // it was.
    auto fail = [&](const std::string& name, const std::string& why) {
        logSkipped(name, why);
        if (result.error.empty())
            result.error = why;
    };

    for (;; r = archive_read_next_header(a.get(), &e))
    {
        if (r == ARCHIVE_EOF)
        {
            // Reached even after some members were refused, so completed can go together with a
            // non-empty error.
            result.completed = true;
            break;
        }
        // A fatal error leaves the reader unusable, so it ends the run whatever stopAtFirstFailure
        // says. ARCHIVE_FAILED, handled further down, concerns one member, and the next header can
        // still be read.
        if (r == ARCHIVE_FATAL)
        {
            std::string why = errorText(a.get(), "Damaged archive");
            systemLog("Archive read stopped: " + why);
            if (result.error.empty())
                result.error = why;
            break;
        }
        if (options.stop && options.stop->load())
        {
            if (result.error.empty())
                result.error = "Stopped";
            break;
        }
        // Counted before the member's kind is looked at, so folders and skipped members use up the
        // limit too: with a limit of 3, the fourth header ends the run.
        if (++members > options.limits.maxMembers)
        {
            std::string why = "The archive holds more than " + std::to_string(options.limits.maxMembers) + " members";
            systemLog("Archive read stopped: " + why);
            if (result.error.empty())
                result.error = why;
            break;
        }
        const std::string name = entryName(e);
        if (r == ARCHIVE_FAILED)
        {
            fail(name, errorText(a.get(), "Damaged member"));
            if (options.stopAtFirstFailure)
                break;
            continue;
        }
        const mode_t type = archive_entry_filetype(e);
        const char* hardlink = archive_entry_hardlink_utf8(e);
        if (!hardlink)
            hardlink = archive_entry_hardlink(e);
        // A hard link can carry the regular file type, so the type alone is not enough. Leaving it
        // out here makes the flat layout skip it and keeps it out of filesWritten.
        const bool regular = type == AE_IFREG && !hardlink;

        fs::path dest;
        if (flat)
        {
            if (!regular)
            {
                if (type != AE_IFDIR)
                    logSkipped(name, "not a regular file");
                continue;
            }
            // Takes the last component once trailing slashes are gone: "docs/a.txt" becomes
            // "a.txt", and a bare name stays whole. The folder part is discarded, so a later
            // member with the same base name replaces an earlier one.
            std::string base = name;
            while (!base.empty() && base.back() == '/')
                base.pop_back();
            base = base.substr(base.find_last_of('/') == std::string::npos ? 0 : base.find_last_of('/') + 1);
            if (base.empty() || base == "." || base == "..")
            {
                logSkipped(name, "no file name");
                continue;
            }
            dest = *target / base;
        }
        else
        {
            MemberPath p = memberPath(name);
            if (p.kind == MemberPath::Kind::Empty)
                continue;
            if (p.kind == MemberPath::Kind::Refused)
            {
                fail(name, "its path leaves the folder");
                if (options.stopAtFirstFailure)
                    break;
                continue;
            }
            if (type == AE_IFCHR || type == AE_IFBLK || type == AE_IFIFO || type == AE_IFSOCK)
            {
                logSkipped(name, "device, FIFO or socket");
                continue;
            }
            if (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK)
            {
                logSkipped(name, "unknown kind");
                continue;
            }
            if (hardlink)
            {
                MemberPath h = memberPath(hardlink);
                if (h.kind != MemberPath::Kind::Inside)
                {
                    fail(name, "its link leaves the folder");
                    if (options.stopAtFirstFailure)
                        break;
                    continue;
                }
                // The writer takes the link's name as a path of its own, so it is rewritten to the
                // absolute place under the target where the linked member belongs.
                archive_entry_set_hardlink_utf8(e, (*target / h.relative).c_str());
            }
            if (type == AE_IFLNK)
            {
                const char* to = archive_entry_symlink_utf8(e);
                if (!to)
                    to = archive_entry_symlink(e);
                // The target is checked from p.relative, the place where the link will really
                // stand, and its text is then written as it came.
                if (!to || !symlinkStaysInside(p.relative, to))
                {
                    fail(name, "its link leaves the folder");
                    if (options.stopAtFirstFailure)
                        break;
                    continue;
                }
            }
            dest = *target / p.relative;
        }
        // Tested before the header is written, so an encrypted member neither leaves an empty file
        // behind nor replaces an existing one.
        if (archive_entry_is_encrypted(e))
        {
            fail(name, "encrypted");
            if (options.stopAtFirstFailure)
                break;
            continue;
        }

        // Private, as every file the program writes: the owner's bits only.
        const mode_t mode = archive_entry_perm(e);
        // Of the stored mode only the owner's execute bit counts: 0755 becomes 0700 and 0644
        // becomes 0600, and set-id bits fall away. A folder gets 0700 because its owner must be
        // able to enter it.
        archive_entry_set_perm(e, type == AE_IFDIR ? 0700 : ((mode & 0100) | 0600));
        archive_entry_set_pathname_utf8(e, dest.c_str());
        // libarchive's codes fall as the trouble grows, so a mere warning lets the member go on
        // and anything below it is a failure.
        if (archive_write_header(w.get(), e) < ARCHIVE_WARN)
        {
            fail(name, errorText(w.get(), "Cannot write"));
            if (options.stopAtFirstFailure)
                break;
            continue;
        }
        bool ok = true;
        bool fatal = false;
        // Folders and links have no contents to copy; the next header read passes over whatever
        // data was left unread.
        if (type == AE_IFREG && !hardlink)
        {
            const void* buffer = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;)
            {
                int rd = archive_read_data_block(a.get(), &buffer, &size, &offset);
                if (rd == ARCHIVE_EOF)
                    break;
                if (rd < ARCHIVE_WARN)
                {
                    // A bad block spoils just this member unless the reader calls it fatal. The
                    // stop flag and the byte limit set fatal as well, and after the copy it
                    // decides whether the outer loop ends.
                    fatal = rd == ARCHIVE_FATAL;
                    if (fatal)
                    {
                        std::string why = errorText(a.get(), "Damaged archive");
                        systemLog("Archive read stopped at \"" + name + "\": " + why);
                        if (result.error.empty())
                            result.error = why;
                    }
                    else
                        fail(name, errorText(a.get(), "Damaged member"));
                    ok = false;
                    break;
                }
                if (options.stop && options.stop->load())
                {
                    if (result.error.empty())
                        result.error = "Stopped";
                    ok = false;
                    fatal = true;
                    break;
                }
                // The count runs across all members, so it caps the unpacked total and not one
                // file. It is tested before the write, so the block that crosses the limit never
                // reaches the disk.
                bytes += size;
                if (bytes > options.limits.maxBytes)
                {
                    std::string why =
                        "The archive holds more than " + std::to_string(options.limits.maxBytes) + " bytes";
                    systemLog("Archive read stopped: " + why);
                    if (result.error.empty())
                        result.error = why;
                    ok = false;
                    fatal = true;
                    break;
                }
                if (archive_write_data_block(w.get(), buffer, size, offset) < ARCHIVE_WARN)
                {
                    fail(name, errorText(w.get(), "Cannot write"));
                    ok = false;
                    break;
                }
            }
        }
        // Runs after a failed copy as well, to close the entry, but reports its own failure only
        // when nothing went wrong before it.
        if (archive_write_finish_entry(w.get()) < ARCHIVE_WARN && ok)
        {
            fail(name, errorText(w.get(), "Cannot write"));
            ok = false;
        }
        if (ok && regular)
            result.filesWritten++;
        if (!ok && (fatal || options.stopAtFirstFailure))
        {
            if (type == AE_IFREG)
                fs::remove(dest, ec); // the partial file (never a folder, never followed)
            break;
        }
    }
    archive_write_close(w.get());
    return result;
}

Listing list(const std::string& archivePath, Format format, const Limits& limits)
{
    Listing out;
    Reader a = openReader(archivePath, format, out.error);
    if (!a)
        return out;
    struct archive_entry* e = nullptr;
    for (;;)
    {
        int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF)
        {
            out.completed = true;
            break;
        }
        // Stricter than extract: a failure on one member also ends the listing. The members
        // gathered so far stay in it, with completed left false.
        if (r < ARCHIVE_WARN)
        {
            out.error = errorText(a.get(), "Damaged archive");
            break;
        }
        // Tested after the end of the archive, so one with exactly maxMembers members still
        // completes; it takes one more to set the error.
        if (out.members.size() >= limits.maxMembers)
        {
            out.error = "The archive holds more than " + std::to_string(limits.maxMembers) + " members";
            break;
        }
        Member m;
        m.name = entryName(e);
        // Some members are stored without a size and are listed with 0, so 0 does not prove that a
        // member is empty.
        m.size = archive_entry_size_is_set(e) ? static_cast<uint64_t>(archive_entry_size(e)) : 0;
        m.isDirectory = archive_entry_filetype(e) == AE_IFDIR;
        m.isRegularFile = archive_entry_filetype(e) == AE_IFREG && !archive_entry_hardlink(e);
        out.members.push_back(std::move(m));
    }
    return out;
}

std::optional<std::vector<uint8_t>> readMember(const std::string& archivePath, Format format,
                                               std::string_view name, uint64_t cap, std::string* error)
{
    std::string why;
    auto failWith = [&](std::string text) -> std::optional<std::vector<uint8_t>> {
        if (error)
            *error = std::move(text);
        return std::nullopt;
    };
    Reader a = openReader(archivePath, format, why);
    if (!a)
        return failWith(why);
    struct archive_entry* e = nullptr;
    for (;;)
    {
        int r = archive_read_next_header(a.get(), &e);
        if (r == ARCHIVE_EOF)
            return failWith("No member named " + std::string(name));
        if (r < ARCHIVE_WARN)
            return failWith(errorText(a.get(), "Damaged archive"));
        // Names are compared as stored, without the cleaning of memberPath, so "./a" does not
        // match "a". A folder or link of the same name is passed over and the search goes on.
        if (entryName(e) != name || archive_entry_filetype(e) != AE_IFREG || archive_entry_hardlink(e))
            continue;
        if (archive_entry_is_encrypted(e))
            return failWith("The member is encrypted");
        // Refuses early, before any memory is used. The stored size may be absent or wrong, so
        // each block is tested again as it arrives.
        if (archive_entry_size_is_set(e) && static_cast<uint64_t>(archive_entry_size(e)) > cap)
            return failWith("The member is larger than " + std::to_string(cap) + " bytes");
        std::vector<uint8_t> data;
        const void* buffer = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;)
        {
            int rd = archive_read_data_block(a.get(), &buffer, &size, &offset);
            if (rd == ARCHIVE_EOF)
                return data;
            if (rd < ARCHIVE_WARN)
                return failWith(errorText(a.get(), "Damaged member"));
            // Offset plus size is where the block ends in the member: with a cap of 100, a block
            // of 20 bytes at offset 90 ends at 110 and is refused. This also bounds the resize
            // that follows.
            if (offset < 0 || static_cast<uint64_t>(offset) + size > cap)
                return failWith("The member is larger than " + std::to_string(cap) + " bytes");
            // With 10 bytes held and the next block at offset 50, forty zero bytes are filled in
            // first, so that the block lands at its own offset.
            if (data.size() < static_cast<size_t>(offset))
                data.resize(static_cast<size_t>(offset)); // a sparse hole
            data.insert(data.end(), static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + size);
        }
    }
}

void resetFolder(const std::string& folder)
{
    std::string ignored;
    std::optional<fs::path> target = canonicalFolder(folder, ignored);
    if (!target)
        return;
    std::error_code ec;
    // Without a temporary directory, or when it cannot be resolved, nothing is removed and only
    // the creation step remains.
    if (std::optional<std::string> cache = temporaryDirectory())
    {
        fs::path root = fs::canonical(*cache, ec);
        if (!ec)
        {
            // Comparing the parent keeps the cache root itself from being removed, since its own
            // parent lies above it. The test for a slash after the prefix tells neighbours apart:
            // with the root "/c/tmp", "/c/tmp/x" is inside and "/c/tmpx" is not.
            const std::string parent = target->parent_path().string();
            const std::string rootText = root.string();
            const bool inside =
                parent == rootText || (parent.size() > rootText.size() && parent.compare(0, rootText.size(), rootText) == 0 &&
                                       parent[rootText.size()] == '/');
            if (inside)
                fs::remove_all(*target, ec);
        }
    }
    if (!fs::exists(fs::symlink_status(*target, ec)))
        fs::create_directories(*target, ec);
}

void ensureUtf8Locale()
{
    // Asks for the character set of the locale now in force, so a UTF-8 locale chosen earlier is
    // kept. Only LC_CTYPE changes, which leaves number formats and the other categories alone.
    const char* codeset = nl_langinfo(CODESET);
    if (!codeset || (std::strcmp(codeset, "UTF-8") != 0 && std::strcmp(codeset, "utf8") != 0))
        std::setlocale(LC_CTYPE, "C.UTF-8");
}

} // namespace tb::archive
