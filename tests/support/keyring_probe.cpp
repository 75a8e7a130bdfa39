/*
 * Runs outside programs through RunTool and hands back their text, joining output and errors only
 * for the keyring search.
 */
#include "tests/support/keyring_probe.h"

#include "tests/support/run_tool.h"

std::string SearchKeyringItems()
{
    ToolResult r = RunTool("/usr/bin/env", {"secret-tool", "search", "--all", "server", "Tallowbox"});
    return r.out + r.err;
}

std::string RunAgain(const std::string& self, const std::vector<std::string>& arguments)
{
    ToolResult r = RunTool(self, arguments);
    return r.status < 0 ? "no answer" : r.out;
}
