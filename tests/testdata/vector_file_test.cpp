// Vector files come gzipped (the shared set) or plain (the fetched set); both read as the same first tests.
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"
#include "tests/support/testdata.h"

namespace
{

const std::string kFiveTests = R"([{"name":"t0"},{"name":"t1"},{"name":"t2"},{"name":"t3"},{"name":"t4"}])";

// Creates no folders, so the parent of the path must exist already.
std::string WriteGzip(const std::string& path, const std::string& contents)
{
    gzFile f = gzopen(path.c_str(), "wb9");
    EXPECT_NE(f, nullptr) << path;
    // gzwrite returns the number of uncompressed bytes it took, or 0 on an error, so it is
    // compared with the size of the contents.
    EXPECT_EQ(gzwrite(f, contents.data(), static_cast<unsigned>(contents.size())), int(contents.size()));
    gzclose(f);
    return path;
}

std::vector<std::string> Names(const nlohmann::json& tests)
{
    // A test without a string "name" makes get throw, which fails the calling test.
    std::vector<std::string> names;
    for (const auto& test : tests)
        names.push_back(test["name"].get<std::string>());
    return names;
}

TEST(VectorFile, BothFormsGiveTheSameFirstTests)
{
    TempHome home;
    const std::string plain = home.WriteFile("set/00.json", kFiveTests);
    // The folder "set" exists by now because WriteFile made it for the plain file.
    const std::string packed = WriteGzip(home.Path() + "/set/01.json.gz", kFiveTests);
    struct Case
    {
        size_t limit;
        std::vector<std::string> names;
    };
    // Limits below, at and above the five tests, and zero: a limit of 9 must keep all five, and a
    // limit of 0 must still succeed with an empty array.
    const Case cases[] = {
        {3, {"t0", "t1", "t2"}},
        {5, {"t0", "t1", "t2", "t3", "t4"}},
        {9, {"t0", "t1", "t2", "t3", "t4"}},
        {0, {}},
    };
    for (const Case& c : cases)
        for (const std::string& path : {plain, packed})
        {
            nlohmann::json tests;
            std::string error;
            ASSERT_TRUE(ReadVectorFile(path, c.limit, tests, error)) << path << ": " << error;
            EXPECT_EQ(Names(tests), c.names) << path << " limit " << c.limit;
        }
}

TEST(VectorFile, UnreadableFilesAreErrorsNamingThem)
{
    TempHome home;
    // Cut in its trailer (the tests all there, the check sum not) and in the middle of the stream.
    const std::string noTrailer = WriteGzip(home.Path() + "/no-trailer.json.gz", kFiveTests);
    // The gzip trailer has 8 bytes, a 4-byte check sum and a 4-byte length; 2 remain. The text
    // still unpacks whole, so only the stream's error status can reveal the cut.
    std::filesystem::resize_file(noTrailer, std::filesystem::file_size(noTrailer) - 6);
    const std::string halved = WriteGzip(home.Path() + "/halved.json.gz", kFiveTests);
    std::filesystem::resize_file(halved, std::filesystem::file_size(halved) / 2);
    // The object files are valid JSON but not arrays. The 40 characters of cut.json end inside the
    // third test's name: the bracket, two tests of 13 characters with their commas make 29, and 11
    // more follow. The last path is never written, so opening it fails.
    const std::string cases[] = {
        home.WriteFile("not-json.json", "<html>rate limited</html>"),
        home.WriteFile("object.json", R"({"tests":[]})"),
        home.WriteFile("empty.json", ""),
        home.WriteFile("cut.json", kFiveTests.substr(0, 40)),
        WriteGzip(home.Path() + "/object.json.gz", R"({"tests":[]})"),
        noTrailer,
        halved,
        home.Path() + "/absent.json",
    };
    for (const std::string& path : cases)
    {
        nlohmann::json tests;
        std::string error;
        EXPECT_FALSE(ReadVectorFile(path, 10, tests, error)) << path;
        // The path in the message tells which file failed when a run reads many.
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

TEST(VectorFile, PathPrefersTheGzipFormAndFindsEither)
{
    TempHome home;
    // Ends in a slash, so that names can be appended directly. The first WriteFile below must come
    // before the first WriteGzip, as it makes the folder.
    const std::string stem = home.Path() + "/set/";
    home.WriteFile("set/both.json", kFiveTests);
    WriteGzip(stem + "both.json.gz", kFiveTests);
    home.WriteFile("set/plain.json", kFiveTests);
    WriteGzip(stem + "packed.json.gz", kFiveTests);
    home.WriteFile("set/other.json.txt", kFiveTests);
    EXPECT_EQ(VectorFilePath(stem + "both"), stem + "both.json.gz");
    EXPECT_EQ(VectorFilePath(stem + "plain"), stem + "plain.json");
    EXPECT_EQ(VectorFilePath(stem + "packed"), stem + "packed.json.gz");
    // other.json.txt exists, but only the exact names STEM.json.gz and STEM.json count.
    EXPECT_EQ(VectorFilePath(stem + "other"), "");
    EXPECT_EQ(VectorFilePath(stem + "absent"), "");
}

} // namespace
