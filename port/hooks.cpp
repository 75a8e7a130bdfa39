// Snapshot streams, the running-state hand-off and the hooks this port answers with fixed values.
#include "port/port.h"

#include <memory>
#include <mutex>
#include <vector>

#include "core/atomic_file.h"

namespace
{
// A stream opened for writing goes to a temporary file that replaces the target when it closes cleanly.
struct PendingStream
{
    gzFile stream;
    std::unique_ptr<Kq7AtomicFile> file;
};
std::mutex PendingLock;
std::vector<PendingStream> Pending;
} // namespace

int HJOpenSnapshotStream(const std::string& path, int reading, gzFile* stream)
{
    *stream = nullptr;
    if (path.empty() || path.size() > kHJMaxPath)
        return 0;
    if (reading)
    {
        *stream = gzopen(path.c_str(), "rb");
        return *stream ? 1 : 0;
    }
    auto file = std::make_unique<Kq7AtomicFile>();
    if (!file->Begin(path))
        return 0;
    gzFile gz = gzdopen(file->Descriptor(), "wb");
    if (!gz)
        return 0;
    file->ReleaseDescriptor();
    *stream = gz;
    std::lock_guard lock(PendingLock);
    Pending.push_back({gz, std::move(file)});
    return 1;
}

int HJCloseSnapshotStream(gzFile stream)
{
    if (!stream)
        return 0;
    std::unique_ptr<Kq7AtomicFile> file;
    {
        std::lock_guard lock(PendingLock);
        for (auto it = Pending.begin(); it != Pending.end(); ++it)
            if (it->stream == stream)
            {
                file = std::move(it->file);
                Pending.erase(it);
                break;
            }
    }
    // A write that failed earlier leaves its error on the stream; such a file is never put in place.
    int error = Z_OK;
    gzerror(stream, &error);
    bool closed = gzclose(stream) == Z_OK;
    if (!file)
        return closed ? 1 : 0;
    if (!closed || error != Z_OK)
    {
        file->Abandon();
        return 0;
    }
    return file->Commit() ? 1 : 0;
}

int HJExitEmulator(int code) { return code; }
const char* HJPromptForString(const char*) { return nullptr; }
int HJExecutePortCommand(int command) { return command; }
const char* HJChooseFreezeFileName(int) { return nullptr; }
const char* HJChooseMovieFileName(int) { return nullptr; }

int HJReadButtonState(uint32_t, uint8_t* pressed)
{
    *pressed = 0;
    return 1;
}

int HJReadPointerPosition(uint32_t, int16_t* x, int16_t* y)
{
    *x = 0;
    *y = 0;
    return 1;
}

int HJReadAxisValue(uint32_t, int16_t*) { return 0; }
