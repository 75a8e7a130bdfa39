/*
 * Forks a program with its output on a pipe and reads the first line for a port. On success the
 * caller must stop and reap the child; one without a port line is killed and reaped here.
 */
#include "tests/support/listening_helper.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/wait.h"

ListeningHelper StartListeningHelper(const std::vector<std::string>& argv, const std::string& errorFile)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    ListeningHelper helper;
    helper.pid = fork();
    if (helper.pid < 0)
        throw std::runtime_error("fork failed");
    if (helper.pid == 0)
    {
        // The copy on descriptor 1 survives execv, while both original pipe ends close.
        dup2(out[1], 1);
        if (!errorFile.empty())
        {
            int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err >= 0)
                dup2(err, 2);
        }
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    // With this end open, a child's early exit would not show as end of file.
    close(out[1]);
    std::string line;
    for (;;)
    {
        pollfd p = {out[0], POLLIN, 0};
        char c;
        // Timeout, end of file and newline all end the line; the prefix test below sorts them out.
        if (poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kEventWait).count())) <= 0 || read(out[0], &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    close(out[0]);
    if (line.rfind("PORT ", 0) != 0)
    {
        kill(helper.pid, SIGKILL);
        waitpid(helper.pid, nullptr, 0);
        return {};
    }
    helper.port = std::stoi(line.substr(5));
    return helper;
}
