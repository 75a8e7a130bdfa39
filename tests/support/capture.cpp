/*
 * Redirects descriptors 1 and 2 into temporary files for the object's lifetime. Begin keeps a
 * duplicate of the old descriptor, End puts it back and deletes the file, and Read opens the file
 * afresh by name, so the write position stays untouched.
 */
#include "tests/support/capture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

CaptureOutput::CaptureOutput()
{
    Begin(out_, 1);
    Begin(err_, 2);
}

CaptureOutput::~CaptureOutput()
{
    End(out_);
    End(err_);
}

void CaptureOutput::Begin(Stream& s, int fd)
{
    // Text still buffered belongs to the old target; unflushed, it would turn up in the capture.
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    std::string pattern = (std::filesystem::temp_directory_path() / "tallowbox-capture-XXXXXX").string();
    int tmp = mkstemp(pattern.data());
    if (tmp < 0)
        throw std::runtime_error("cannot capture output");
    s.fd = fd;
    s.file = pattern;
    s.saved = dup(fd);
    dup2(tmp, fd);
    // fd refers to the file now, so this extra descriptor can go.
    close(tmp);
}

void CaptureOutput::End(Stream& s)
{
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    dup2(s.saved, s.fd);
    close(s.saved);
    std::remove(s.file.c_str());
}

std::string CaptureOutput::Read(Stream& s)
{
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    std::ifstream in(s.file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string CaptureOutput::Out() { return Read(out_); }
std::string CaptureOutput::Err() { return Read(err_); }
