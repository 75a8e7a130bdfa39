/*
 * Opens the stream files as a pair or not at all: a reset closes the old pair, opens video and
 * then audio under one number, and closes the video file again if audio fails. Both handles and
 * the number live in StreamLogger.
 */
#include "core/logger.h"

#include <string>

#include "core/atomic_file.h"
#include "core/settings.h"
#include "port/port.h"

SStreamLogger StreamLogger;

namespace
{

// Creates one stream file of the pair; prints the failure and gives null when it cannot.
FILE* OpenStream(const char* kind, uint32_t number)
{
    char name[48];
    std::snprintf(name, sizeof name, "%sstream%u.dat", kind, number);
    const std::string folder = HJDirectoryForFileType(HJFileTypeLog);
    const std::string path = folder.empty() ? std::string(name) : folder + "/" + name;
    // Without a log folder nothing is opened; the bare name then serves the message alone.
    FILE* file = folder.empty() ? nullptr : Kq7OpenPrivateFile(path);
    if (!file)
        std::printf("Opening %s failed. Logging cancelled.\n", path.c_str());
    return file;
}

} // namespace

void Kq7ResetStreamLogger()
{
    if (!Settings.DumpStreams)
        return;
    Kq7CloseStreamLogger();
    StreamLogger.FrameCount = 0;
    StreamLogger.VideoFile = OpenStream("video", StreamLogger.FileNumber);
    if (!StreamLogger.VideoFile)
        return;
    StreamLogger.AudioFile = OpenStream("audio", StreamLogger.FileNumber);
    // The number moves on once both files are open, so a failed pair's number is tried again.
    if (StreamLogger.AudioFile)
        StreamLogger.FileNumber++;
    else
        Kq7CloseStreamLogger();
}

void Kq7CloseStreamLogger()
{
    if (StreamLogger.VideoFile)
        std::fclose(StreamLogger.VideoFile);
    if (StreamLogger.AudioFile)
        std::fclose(StreamLogger.AudioFile);
    // With both null, a second close does nothing.
    StreamLogger.VideoFile = nullptr;
    StreamLogger.AudioFile = nullptr;
}
