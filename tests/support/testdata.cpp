#include "tests/support/testdata.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

std::string TestDataFolder()
{
    const char* env = std::getenv("KUMREL_TESTDATA");
    std::string folder = (env && *env) ? env : KUMREL_TESTDATA_DEFAULT;
    if (!std::filesystem::is_directory(folder))
        ADD_FAILURE() << "test data not found at \"" << folder
                      << "\": set KUMREL_TESTDATA or the CMake option of that name";
    return folder;
}

std::string TestDataPath(const std::string& relative)
{
    std::string path = TestDataFolder() + "/" + relative;
    if (!std::filesystem::exists(path))
        ADD_FAILURE() << "test data file missing: " << path;
    return path;
}
