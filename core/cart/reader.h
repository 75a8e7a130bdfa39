// Byte streams that patch files are read through: a file of the gzip layer (plain files too) or the open
// member of a zip archive. A reader never owns its file or archive: its creator opens and closes them.
#pragma once

#include <cstdint>
#include <string>

#include <minizip/unzip.h>
#include <zlib.h>

class Reader
{
public:
    virtual ~Reader();
    // The next byte 0-255, or -1 at the end (a read error counts as the end).
    virtual int ReadChar() = 0;
    // At most length - 1 bytes, stopping after a newline (kept), NUL-terminated; the buffer, or null when
    // the stream was already at its end.
    virtual char* ReadLineInto(char* buffer, int length) = 0;
    // One whole line, as ReadLineString, in a new NUL-terminated copy the caller releases with free();
    // null at the end.
    virtual char* ReadLineCopy(bool& end);
    // One whole line of any length, with its newline; end is set when the stream ended before a newline.
    virtual std::string ReadLineString(bool& end);
    // Up to length bytes; the count read.
    virtual int ReadBytes(void* buffer, int length) = 0;
};

class fReader : public Reader
{
public:
    explicit fReader(gzFile file) : File(file) {}
    ~fReader() override;
    int ReadChar() override;
    char* ReadLineInto(char* buffer, int length) override;
    int ReadBytes(void* buffer, int length) override;

    gzFile File;
};

// Reads the archive's current member, which is already open, through a buffer of 1024 bytes.
class unzReader : public Reader
{
public:
    explicit unzReader(unzFile archive) : Archive(archive) {}
    ~unzReader() override;
    int ReadChar() override;
    char* ReadLineInto(char* buffer, int length) override;
    int ReadBytes(void* buffer, int length) override;

    static constexpr int kBufferSize = 1024;
    unzFile Archive;
    uint8_t Buffer[kBufferSize];
    uint8_t* Head = nullptr;
    int32_t Count = 0;
};
