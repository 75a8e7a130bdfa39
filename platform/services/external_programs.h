// Other programs the application hands work to: the desktop's browser or mail client for a URL, and a
// program run with an argument vector (never through a shell) and a time limit, each also without waiting
// (answered on the main thread's event loop). Tests install their own.
#pragma once

#include <functional>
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

    // As openUrl, without waiting: taken tells once (called on the main thread) whether the URL was taken,
    // false when the desktop's opener failed. The default answers openUrl's result at once.
    virtual void openUrlAsync(const std::string& url, std::function<void(bool taken)> taken);
    // As runProgram, without waiting: ended gets the result once, on the main thread. The default runs
    // runProgram and answers at once.
    virtual void runProgramAsync(const std::string& program, const std::vector<std::string>& arguments,
                                 int timeoutMs, std::function<void(const ProgramResult&)> ended);

    // The desktop's, unless a test installed another (nullptr restores the desktop's).
    static ExternalPrograms& shared();
    static void setShared(std::shared_ptr<ExternalPrograms> programs);
};

// The real one: QDesktopServices (xdg-open) and QProcess. openUrlAsync runs xdg-open itself and hears its
// exit status (QDesktopServices only starts it): an opener still running after kOpenerAnswerMs (one that waits
// for the browser it started) counts as taken, and goes on.
class DesktopPrograms final : public ExternalPrograms
{
  public:
    static constexpr int kOpenerAnswerMs = 10000;

    bool openUrl(const std::string& url) override;
    ProgramResult runProgram(const std::string& program, const std::vector<std::string>& arguments,
                             int timeoutMs) override;
    void openUrlAsync(const std::string& url, std::function<void(bool taken)> taken) override;
    void runProgramAsync(const std::string& program, const std::vector<std::string>& arguments, int timeoutMs,
                         std::function<void(const ProgramResult&)> ended) override;
};

} // namespace tb
