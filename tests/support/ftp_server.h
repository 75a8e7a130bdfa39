// A real FTP server for the tests (tests/support/ftp_server.py, pyftpdlib run by the system's python3) on
// 127.0.0.1 and a free port, started per test and stopped by its process id; and listeners that never greet.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

struct FtpTestUser
{
    std::string name;
    std::string password;
    std::string home;                // absolute folder
    std::string perm = "elradfmwMT"; // pyftpdlib's rights letters ("elr": read only)
    std::string start;               // a folder below home the session starts in ("": home)
};

struct FtpTestServerOptions
{
    std::vector<FtpTestUser> users;
    bool noMlsd = false;
    bool tls = false;      // TLS required on control and data; the certificate is made by openssl
    int idleTimeout = 0;   // seconds
    int throttle = 0;      // bytes per second on data connections
    int lifetime = 900;    // seconds after which the server ends itself
    // Commands at whose first arrival the server hangs up: "before" (answers 421 and leaves it undone) or
    // "after" (carries it out and hangs up without its reply).
    std::map<std::string, std::string> hangUps;
};

class FtpTestServer
{
  public:
    // folder: a private scratch folder for the configuration, the log and the certificate.
    FtpTestServer(const std::string& folder, const FtpTestServerOptions& options);
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    int Port() const { return port_; }
    // The certificate that signs the server's (it is its own issuer); "" without TLS.
    const std::string& CaFile() const { return caFile_; }
    // The server's log: "LOGIN user", "FAILED user", each command as received ("PASS" bare), "TIMED OUT" once
    // the idle timeout has dropped a connection, and "SENT path" or "CUT path" when a download has ended
    // whole or cut short.
    std::string Log() const;
    int Count(const std::string& line) const; // lines of the log equal to line

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string log_;
    std::string caFile_;
};

// A TCP listener on 127.0.0.1 that completes connections (through its backlog) and never sends a byte.
class SilentListener
{
  public:
    SilentListener();
    ~SilentListener();
    int Port() const { return port_; }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// A port of 127.0.0.1 that nothing listens on (bound once, then closed).
int ClosedPort();
