// Captures what the code under test writes to standard output and error (the port's message sink
// writes its messages there), at the file-descriptor level so C and C++ writes are both caught.
#pragma once

#include <string>

class CaptureOutput
{
  public:
    CaptureOutput();
    ~CaptureOutput();
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;

    // What was written so far; the capture goes on.
    std::string Out();
    std::string Err();

  private:
    struct Stream
    {
        int fd = -1;
        int saved = -1;
        std::string file;
    };
    static void Begin(Stream& s, int fd);
    static void End(Stream& s);
    static std::string Read(Stream& s);
    Stream out_, err_;
};
