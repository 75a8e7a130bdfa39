// A private PulseAudio daemon with a null sink, so that players can open a real sound output without a
// desktop and the tests can hear what they play. It listens on a socket under its own home folder; HOME,
// XDG_RUNTIME_DIR and PULSE_SERVER point there for the rest of the process (Qt's sound engine connects once
// per process, so one daemon serves every test of a process: SharedPulseServer).
#pragma once

#include <string>
#include <sys/types.h>

class PrivatePulseServer
{
  public:
    static constexpr const char* kSinkName = "tallowbox_null";

    // Starts the daemon under `home` and waits until `pactl info` answers.
    explicit PrivatePulseServer(std::string home);
    // Stops the daemon by its pid.
    ~PrivatePulseServer();
    PrivatePulseServer(const PrivatePulseServer&) = delete;
    PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

    bool Ready() const { return ready_; }
    // What went wrong when it is not ready.
    const std::string& Error() const { return error_; }
    // The streams now playing into the server (`pactl list short sink-inputs`); -1 when pactl fails.
    int SinkInputCount() const;
    // Records `seconds` of the null sink's monitor (that much sound, from whenever parec starts), mono, into a
    // WAV file with parec.
    bool RecordMonitor(const std::string& wavPath, double seconds) const;

  private:
    std::string home_;
    pid_t pid_ = -1;
    bool ready_ = false;
    std::string error_;
};

// The process's one daemon, started on first use under a private folder of its own, stopped at exit.
PrivatePulseServer& SharedPulseServer();

// The rough frequency of a WAV file as `sox FILE -n stat` reports it; 0 when sox says nothing.
double RoughFrequency(const std::string& wavPath);
