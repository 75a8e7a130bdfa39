/*
 * Runs a child with its two output streams sent to temporary files, waits for it, and then reads
 * the files back. With files instead of pipes, a program that prints a lot cannot block on a full
 * pipe while the parent waits.
 */
#include "tests/support/run_tool.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace

ToolResult RunTool(const std::string& program, const std::vector<std::string>& arguments)
{
    ToolResult result;
    std::string base = (std::filesystem::temp_directory_path() / "tallowbox-tool-XXXXXX").string();
    // mkstemp writes the chosen name into its argument, so each stream needs its own copy of the
    // pattern.
    std::string outPath = base, errPath = base;
    int outFd = mkstemp(outPath.data());
    int errFd = mkstemp(errPath.data());
    if (outFd < 0 || errFd < 0)
        return result;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0)
    {
        dup2(outFd, 1);
        dup2(errFd, 2);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    // A program that cannot be executed gives 127; a failed fork or a death by signal leaves -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    close(outFd);
    close(errFd);
    result.out = Slurp(outPath);
    result.err = Slurp(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return result;
}
