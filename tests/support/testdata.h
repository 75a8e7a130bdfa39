// Where the external test data lives: $KUMREL_TESTDATA, else the folder configured at build time.
#pragma once

#include <string>

// The test-data folder. Fails the calling test (with a clear message) when it does not exist.
std::string TestDataFolder();
// A path inside the test-data folder; fails the calling test when the file does not exist.
std::string TestDataPath(const std::string& relative);
