/*
 * Finds the external test data and loads vector files from it. The two folder and path helpers
 * record a test failure but still return the path, so the caller runs on; the vector functions
 * report through their results.
 */
#include "tests/support/testdata.h"

#include <cstdlib>
#include <filesystem>

#include <zlib.h>

#include <gtest/gtest.h>

std::string TestDataFolder()
{
    const char* env = std::getenv("KUMREL_TESTDATA");
    // A variable set to nothing counts as unset.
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

std::string VectorFilePath(const std::string& stem)
{
    for (const char* suffix : {".json.gz", ".json"})
        if (std::filesystem::is_regular_file(stem + suffix))
            return stem + suffix;
    return "";
}

bool ReadVectorFile(const std::string& path, size_t limit, nlohmann::json& tests, std::string& error)
{
    // gzread passes a file without the gzip header through as it stands.
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f)
    {
        error = path + ": cannot be opened";
        return false;
    }
    std::string text;
    char buffer[1 << 16];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    // A stream cut short ends like a whole one but leaves Z_BUF_ERROR behind.
    int status = Z_OK;
    // Asked before gzclose, which frees the stream's state. gzread itself gives 0 at the end and
    // -1 on an error.
    gzerror(f, &status);
    const bool read = n == 0 && status == Z_OK;
    gzclose(f);
    if (!read)
    {
        error = path + ": cannot be read (a damaged gzip stream?)";
        return false;
    }
    // The false turns exceptions off: bad or empty text gives a discarded value.
    tests = nlohmann::json::parse(text, nullptr, false);
    if (tests.is_discarded() || !tests.is_array())
    {
        error = path + ": is not a JSON array of tests";
        return false;
    }
    // With five tests and a limit of 3, elements 3 and 4 are erased; a limit of 5 or more leaves
    // the array alone.
    if (tests.size() > limit)
        tests.erase(tests.begin() + static_cast<std::ptrdiff_t>(limit), tests.end());
    return true;
}
