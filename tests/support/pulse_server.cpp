#include "tests/support/pulse_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/run_tool.h"

namespace fs = std::filesystem;

namespace
{
const char* const kPactl = "/usr/bin/pactl";
} // namespace

PrivatePulseServer::PrivatePulseServer(std::string home) : home_(std::move(home))
{
    if (geteuid() == 0)
        std::fprintf(stderr, "warning: the private PulseAudio daemon is not meant to run as root; it runs anyway\n");
    std::error_code ec;
    const std::string runtime = home_ + "/run";
    fs::create_directories(runtime, ec);
    fs::permissions(home_, fs::perms::owner_all, ec);
    fs::permissions(runtime, fs::perms::owner_all, ec);
    const std::string socket = runtime + "/pulse-native";
    setenv("HOME", home_.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);

    const std::string sink = std::string("module-null-sink sink_name=") + kSinkName;
    // The socket lies in a folder only this user can enter: no cookie is needed.
    const std::string native = "module-native-protocol-unix auth-anonymous=1 socket=" + socket;
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0)
    {
        // A test process that dies without its exit handlers takes the daemon with it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execl("/usr/bin/pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
              "--use-pid-file=no", "--log-target=stderr", "--log-level=error", "-L", sink.c_str(), "-L",
              native.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid_ < 0)
    {
        error_ = "cannot start pulseaudio";
        return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end)
    {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_)
        {
            pid_ = -1;
            error_ = "pulseaudio ended at once";
            return;
        }
        if (RunTool(kPactl, {"info"}).status == 0)
        {
            ready_ = true;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    error_ = "pactl info did not answer within 5 s";
}

PrivatePulseServer::~PrivatePulseServer()
{
    if (pid_ > 0)
    {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
}

int PrivatePulseServer::SinkInputCount() const
{
    ToolResult r = RunTool(kPactl, {"list", "short", "sink-inputs"});
    if (r.status != 0)
        return -1;
    int lines = 0;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines++;
    return lines;
}

bool PrivatePulseServer::RecordMonitor(const std::string& wavPath, double seconds) const
{
    char duration[32];
    std::snprintf(duration, sizeof duration, "%.3f", seconds);
    // timeout ends parec with SIGTERM, on which it closes the file properly.
    ToolResult r = RunTool("/usr/bin/timeout", {duration, "/usr/bin/parec", "-d", std::string(kSinkName) + ".monitor",
                                               "--channels=1", "--file-format=wav", wavPath});
    std::error_code ec;
    return (r.status == 0 || r.status == 124) && fs::file_size(wavPath, ec) > 44;
}

PrivatePulseServer& SharedPulseServer()
{
    static std::unique_ptr<PrivatePulseServer> server;
    static std::string folder;
    if (!server)
    {
        // A short path: a socket's path is limited to 107 bytes.
        std::string pattern = (fs::temp_directory_path() / "tallowbox-pulse-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            folder = pattern;
        server = std::make_unique<PrivatePulseServer>(folder);
        std::atexit([] {
            server.reset();
            std::error_code ec;
            if (!folder.empty())
                fs::remove_all(folder, ec);
        });
    }
    return *server;
}

double RoughFrequency(const std::string& wavPath)
{
    ToolResult r = RunTool("/usr/bin/sox", {wavPath, "-n", "stat"});
    std::smatch m;
    static const std::regex line(R"(Rough\s+frequency:\s+(-?[0-9.]+))");
    if (std::regex_search(r.err, m, line))
        return std::atof(m[1].str().c_str());
    return 0;
}
