// Runs a program with arguments and collects its exit status and output.
#pragma once

#include <string>
#include <vector>

struct ToolResult
{
    int status = -1; // the exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

ToolResult RunTool(const std::string& program, const std::vector<std::string>& arguments);
