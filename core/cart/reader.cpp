/*
 * Hands out bytes from a gzip stream or an open zip member singly, by line or by block. The base
 * class builds whole lines by calling the virtual ReadLineInto until a newline or the end comes.
 * The zip reader's calls all draw on one buffer, so they may be mixed without losing or repeating
 * bytes.
 */
#include "core/cart/reader.h"

#include <cstdlib>
#include <cstring>

Reader::~Reader() = default;

std::string Reader::ReadLineString(bool& end)
{
    std::string line;
    end = false;
    char buffer[1024];
    do
    {
        if (!ReadLineInto(buffer, sizeof buffer))
        {
            end = true;
            break;
        }
        line += buffer;
    } while (line.empty() || line.back() != '\n');
    return line;
}

char* Reader::ReadLineCopy(bool& end)
{
    std::string line = ReadLineString(end);
    // A last line without a newline sets end too, so null is returned only when no text came with
    // it.
    if (line.empty() && end)
        return nullptr;
    char* copy = static_cast<char*>(std::malloc(line.size() + 1));
    if (copy)
        std::memcpy(copy, line.c_str(), line.size() + 1);
    return copy;
}

fReader::~fReader() = default;

int fReader::ReadChar() { return gzgetc(File); }

char* fReader::ReadLineInto(char* buffer, int length) { return gzgets(File, buffer, length); }

int fReader::ReadBytes(void* buffer, int length)
{
    if (length <= 0)
        return 0;
    int n = gzread(File, buffer, static_cast<unsigned>(length));
    // A gzread error gives -1, which becomes 0 and looks like the end of the stream.
    return n > 0 ? n : 0;
}

unzReader::~unzReader() = default;

int unzReader::ReadChar()
{
    if (Count == 0)
    {
        int n = unzReadCurrentFile(Archive, Buffer, kBufferSize);
        if (n <= 0)
            return -1;
        Count = n;
        Head = Buffer;
    }
    Count--;
    return *Head++;
}

char* unzReader::ReadLineInto(char* buffer, int length)
{
    if (length <= 0)
        return nullptr;
    int i = 0;
    while (i < length - 1)
    {
        int c = ReadChar();
        if (c < 0)
        {
            if (i == 0)
                return nullptr;
            break;
        }
        buffer[i++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[i] = '\0';
    return buffer;
}

int unzReader::ReadBytes(void* buffer, int length)
{
    if (length <= 0)
        return 0;
    uint8_t* out = static_cast<uint8_t*>(buffer);
    if (Count >= length)
    {
        std::memcpy(out, Head, static_cast<size_t>(length));
        Head += length;
        Count -= length;
        return length;
    }
    // The buffered bytes go first to keep the order: with 100 left and 300 wanted, 100 are copied
    // and 200 read straight into the caller's memory.
    int got = Count;
    if (Count > 0)
        std::memcpy(out, Head, static_cast<size_t>(Count));
    Count = 0;
    Head = Buffer;
    int n = unzReadCurrentFile(Archive, out + got, static_cast<unsigned>(length - got));
    if (n > 0)
        got += n;
    return got;
}
