// Where the external test data lives: $KUMREL_TESTDATA, else the folder configured at build time.
#pragma once

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

// The test-data folder. Fails the calling test (with a clear message) when it does not exist.
std::string TestDataFolder();
// A path inside the test-data folder; fails the calling test when the file does not exist.
std::string TestDataPath(const std::string& relative);

// A vector file comes as STEM.json.gz (the shared set) or STEM.json (the fetched set): the path of the one
// present, the gzip form first; "" when neither is.
std::string VectorFilePath(const std::string& stem);
// Reads a vector file of either form as a JSON array and keeps its first `limit` tests, so that both sets run
// the same cases; false (with `error` set) when it cannot be read or is not a JSON array.
bool ReadVectorFile(const std::string& path, size_t limit, nlohmann::json& tests, std::string& error);
