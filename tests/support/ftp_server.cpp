/*
 * Gives tests FTP endpoints on the loopback address. The server's constructor turns its options
 * into a JSON file, makes a certificate if TLS is wanted, and starts the script through
 * StartListeningHelper, which reports pid and port; the destructor ends that process. Log and
 * Count reread the log file at each call, so they see what has been written by then.
 * SilentListener and ClosedPort both start from BoundSocket, one keeping the socket and the other
 * closing it.
 */
#include "tests/support/ftp_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/listening_helper.h"
#include "tests/support/temp_home.h"

namespace
{

void Run(const std::vector<std::string>& argv)
{
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0)
    {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execv(args[0], args.data());
        // Reached only if execv fails. _exit skips the exit handlers and buffered output copied
        // from the parent, and the status makes the parent throw.
        _exit(127);
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so it is tried again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + argv[0]);
}

std::pair<int, int> BoundSocket()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the kernel pick a free one; getsockname then writes the chosen
    // port back here.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot bind a socket on 127.0.0.1");
    return {fd, ntohs(address.sin_port)};
}

} // namespace

FtpTestServer::FtpTestServer(const std::string& folder, const FtpTestServerOptions& options)
{
    nlohmann::json users = nlohmann::json::array();
    for (const FtpTestUser& user : options.users)
        users.push_back({{"name", user.name},
                         {"password", user.password},
                         {"home", user.home},
                         {"perm", user.perm},
                         {"start", user.start}});
    log_ = folder + "/server.log";
    nlohmann::json config = {{"users", users},
                             {"no_mlsd", options.noMlsd},
                             {"idle_timeout", options.idleTimeout},
                             {"throttle", options.throttle},
                             {"hang_up", options.hangUps},
                             {"log", log_}};
    if (options.tls)
    {
        caFile_ = folder + "/cert.pem";
        std::string key = folder + "/key.pem";
        // The IP entry in subjectAltName lets a client that connects by address verify the host,
        // and -nodes leaves the key without a passphrase, so it can be loaded unattended.
        Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", key, "-out", caFile_, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1"});
        config["tls"] = {{"cert", caFile_}, {"key", key}};
    }
    std::string configFile = folder + "/server.json";
    // The temporary stream closes at the end of this statement, so the configuration is complete
    // on disk before the server starts.
    std::ofstream(configFile) << config.dump();

    std::string errors = folder + "/server.err";
    const ListeningHelper helper =
        StartListeningHelper({TB_SYSTEM_PYTHON, TB_FTP_SERVER_SCRIPT, "--config", configFile, "--lifetime",
                              std::to_string(options.lifetime)},
                             errors);
    // The server's own error output goes into the exception text.
    if (helper.pid < 0)
        throw std::runtime_error("the FTP test server did not start: " + ReadWholeFile(errors));
    pid_ = helper.pid;
    port_ = helper.port;
}

FtpTestServer::~FtpTestServer()
{
    // A pid of -1 passed to kill would signal every process this user may signal.
    if (pid_ > 0)
    {
        kill(pid_, SIGTERM);
        // Reaps the child, so no zombie stays and the server has ended before the caller goes on.
        waitpid(pid_, nullptr, 0);
    }
}

std::string FtpTestServer::Log() const { return ReadWholeFile(log_); }

int FtpTestServer::Count(const std::string& wanted) const
{
    std::istringstream lines(Log());
    int count = 0;
    // Whole lines are compared: "LOGIN ann" does not count towards "LOGIN an".
    for (std::string line; std::getline(lines, line);)
        count += line == wanted;
    return count;
}

SilentListener::SilentListener()
{
    auto [fd, port] = BoundSocket();
    fd_ = fd;
    port_ = port;
    if (listen(fd_, 8) != 0)
        throw std::runtime_error("listen failed");
}

SilentListener::~SilentListener() { close(fd_); }

int ClosedPort()
{
    auto [fd, port] = BoundSocket();
    // Closing gives the number back, so it stays unused only until some process binds it.
    close(fd);
    return port;
}
