// Starts a helper program that says on its first line of output, "PORT n", where it listens on 127.0.0.1.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

struct ListeningHelper
{
    pid_t pid = -1; // -1: the helper gave no port and was stopped
    int port = 0;
};

// Runs argv (argv[0] the program's path) with its standard error into errorFile (inherited where empty) and
// waits for the port line (at most kEventWait).
ListeningHelper StartListeningHelper(const std::vector<std::string>& argv, const std::string& errorFile = "");
