// Other programs the application hands work to: the desktop's browser or mail client for a URL, and a
// program run with an argument vector (never through a shell) and a time limit. Tests install their own.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tb
{

struct ProgramResult
{
    bool started = false;  // false: the program could not be started
    bool timedOut = false; // it was stopped (killed) at the time limit
    bool crashed = false;  // it ended on a signal
    int exitCode = -1;     // its exit status when it ended by itself
    std::string output;    // its standard output
    std::string errors;    // its standard error
};

class ExternalPrograms
{
  public:
    virtual ~ExternalPrograms() = default;

    // Hands an http, https or mailto URL to the desktop (its browser or mail client); false for any other
    // scheme or when nothing took it.
    virtual bool openUrl(const std::string& url) = 0;
    // Runs program with these arguments, each passed as it stands, and waits up to timeoutMs.
    virtual ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                                     int timeoutMs) = 0;

    // The desktop's, unless a test installed another (nullptr restores the desktop's).
    static ExternalPrograms& shared();
    static void setShared(std::shared_ptr<ExternalPrograms> programs);
};

// The real one: QDesktopServices (xdg-open) and QProcess.
class DesktopPrograms final : public ExternalPrograms
{
  public:
    bool openUrl(const std::string& url) override;
    ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                             int timeoutMs) override;
};

} // namespace tb
