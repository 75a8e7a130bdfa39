// The converter runner: runs a document converter (unrtf, antiword, the libetonyek tools) on a local file
// under limits. The program gets an argument vector (never a shell) with the file's absolute path last, so
// the path is never taken for an option; it runs in a private, empty working folder in the cache that is
// removed afterwards, with LANG=C.UTF-8, at most 10 s of CPU and 1 GiB of address space (set in the child),
// and is killed after 15 s of wall-clock time. Its output is cut at 16 MB.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tb
{

struct ConverterLimits
{
    int cpuSeconds = 10;
    uint64_t addressSpaceBytes = uint64_t(1) << 30;
    int wallClockMs = 15000;
    size_t outputCapBytes = size_t(16) << 20;
};

struct ConversionResult
{
    bool ok = false;       // the converter ran and exited with status 0 (or was stopped at the output cap)
    bool outputCut = false; // the output reached the cap: what came before it is kept
    std::string output;    // its standard output
    std::string failure;   // why it failed, as a sentence for the system log
};

// Runs tool (a program name looked up on PATH, or a path) with arguments and then the absolute local path.
ConversionResult runConverter(const std::string& tool, const std::vector<std::string>& arguments,
                              const std::string& localPath, const ConverterLimits& limits = {});

} // namespace tb
