/*
 * Forks a PulseAudio daemon, polls it with pactl until it answers, and then observes it through
 * child programs. Those children find the daemon by the environment variables that the constructor
 * sets, so they work only after it has run. The pid is the one handle on the daemon: the
 * constructor clears it if the daemon ends early, and the destructor signals and reaps it
 * otherwise. SharedPulseServer keeps one such object for the process and ties its end to exit.
 */
#include "tests/support/pulse_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <regex>
#include <sstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "tests/support/run_tool.h"
#include "tests/support/wait.h"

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
    // Set before the fork, so that the daemon inherits them as well as each later pactl and parec.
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
        // -n skips the default start-up script, so just the two modules given here are loaded.
        // --daemonize=no keeps the daemon at the forked pid, which waitpid and kill depend on, and
        // the idle time of -1 keeps it running without clients.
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
    bool ended = false;
    ready_ = WaitUntil(
        [&] {
            int status = 0;
            // With WNOHANG the result is 0 while the daemon runs and its pid once it has ended.
            // That call also reaps it, so the pid is no longer ours afterwards.
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            return ended || RunTool(kPactl, {"info"}).status == 0;
        },
        kEventWait, [] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    if (ended)
    {
        // The wait also succeeds when the daemon has ended, so readiness is taken back here. A
        // pid_ of -1 keeps the destructor from signalling a number the system may have given to
        // another process.
        ready_ = false;
        pid_ = -1;
        error_ = "pulseaudio ended at once";
    }
    else if (!ready_)
        error_ = "pactl info did not answer";
}

PrivatePulseServer::~PrivatePulseServer()
{
    if (pid_ > 0)
    {
        kill(pid_, SIGTERM);
        int status = 0;
        // Blocks until the daemon is gone, so its folder can be removed afterwards.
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
    // parec's raw output is read until it holds the whole length, however late parec starts.
    constexpr uint32_t kRate = 44100;
    // Doubling after the cast keeps the byte count on a whole sample: 0.5 s is 22050 samples,
    // 44100 bytes.
    const size_t wanted = static_cast<size_t>(seconds * kRate) * 2;
    const std::string device = std::string(kSinkName) + ".monitor";
    int out[2];
    // O_CLOEXEC closes both pipe ends when parec is executed; the copy that dup2 puts on
    // descriptor 1 does not carry the flag and stays open.
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        dup2(out[1], 1);
        execl("/usr/bin/parec", "parec", "-d", device.c_str(), "--raw", "--channels=1", "--format=s16le",
              "--rate=44100", static_cast<char*>(nullptr));
        // _exit runs no exit handlers. A plain exit would run the one SharedPulseServer registers,
        // and this child would stop the daemon.
        _exit(127);
    }
    // While the parent held a write end, read could not report the end of the stream if parec
    // died.
    close(out[1]);
    std::string sound;
    if (pid > 0)
    {
        const auto end = std::chrono::steady_clock::now() + kEventWait;
        char buffer[8192];
        while (sound.size() < wanted && std::chrono::steady_clock::now() < end)
        {
            pollfd p = {out[0], POLLIN, 0};
            // The 100 ms timeout lets the loop check its deadline even when no sound arrives.
            if (poll(&p, 1, 100) < 0)
                break;
            if (!(p.revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            sound.append(buffer, static_cast<size_t>(n));
        }
        // parec records until it is stopped.
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    close(out[0]);
    if (sound.size() < wanted)
        return false;
    // The last read may overshoot; the length must match the header's.
    sound.resize(wanted);

    // A WAV file of 16-bit mono samples.
    auto le = [](std::string& to, uint32_t value, int bytes) {
        // Lowest byte first: 44100 is 0xAC44 and becomes 44 AC 00 00.
        for (int i = 0; i < bytes; i++)
            to += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string wav = "RIFF";
    // The RIFF size leaves out its own 8-byte chunk header: 44100 bytes of sound give 44136.
    le(wav, static_cast<uint32_t>(36 + wanted), 4);
    wav += "WAVEfmt ";
    le(wav, 16, 4);
    le(wav, 1, 2); // PCM
    le(wav, 1, 2); // one channel
    le(wav, kRate, 4);
    le(wav, kRate * 2, 4);
    le(wav, 2, 2);
    le(wav, 16, 2);
    wav += "data";
    le(wav, static_cast<uint32_t>(wanted), 4);
    std::ofstream file(wavPath, std::ios::binary);
    file << wav << sound;
    return static_cast<bool>(file.flush());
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
        // Registered after both statics are constructed, so it runs before they are destroyed. The
        // daemon stops first, then its folder goes.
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
    // sox prints the stat report on standard error, hence r.err below.
    ToolResult r = RunTool("/usr/bin/sox", {wavPath, "-n", "stat"});
    std::smatch m;
    static const std::regex line(R"(Rough\s+frequency:\s+(-?[0-9.]+))");
    if (std::regex_search(r.err, m, line))
        return std::atof(m[1].str().c_str());
    return 0;
}
