// What the keyring tests look at outside their own process: our items as the desktop's own tool lists them,
// and the test program run again as a second process.
#pragma once

#include <string>
#include <vector>

// `secret-tool search --all server Tallowbox`: its output and its errors.
std::string SearchKeyringItems();

// The program at `self` run with `arguments`: what it wrote to its output, or "no answer" when it did not exit.
std::string RunAgain(const std::string& self, const std::vector<std::string>& arguments);
