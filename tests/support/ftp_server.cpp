#include "tests/support/ftp_server.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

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
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("command failed: " + argv[0]);
}

std::pair<int, int> BoundSocket()
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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
                             {"log", log_}};
    if (options.tls)
    {
        caFile_ = folder + "/cert.pem";
        std::string key = folder + "/key.pem";
        Run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
             "-nodes", "-keyout", key, "-out", caFile_, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1"});
        config["tls"] = {{"cert", caFile_}, {"key", key}};
    }
    std::string configFile = folder + "/server.json";
    std::ofstream(configFile) << config.dump();

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::string errors = folder + "/server.err";
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0)
    {
        dup2(out[1], 1);
        int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0)
            dup2(err, 2);
        std::string lifetime = std::to_string(options.lifetime);
        execl(TB_SYSTEM_PYTHON, TB_SYSTEM_PYTHON, TB_FTP_SERVER_SCRIPT, "--config", configFile.c_str(),
              "--lifetime", lifetime.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string line;
    for (;;)
    {
        pollfd p = {out[0], POLLIN, 0};
        if (poll(&p, 1, 15000) <= 0)
            break;
        char c;
        if (read(out[0], &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    close(out[0]);
    if (line.rfind("PORT ", 0) != 0)
    {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("the FTP test server did not start: " + ReadWholeFile(errors));
    }
    port_ = std::stoi(line.substr(5));
}

FtpTestServer::~FtpTestServer()
{
    if (pid_ > 0)
    {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::string FtpTestServer::Log() const { return ReadWholeFile(log_); }

int FtpTestServer::Count(const std::string& wanted) const
{
    std::istringstream lines(Log());
    int count = 0;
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
    close(fd);
    return port;
}
