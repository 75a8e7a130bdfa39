// The converter runner against stand-in converters (shell scripts the test writes): what the converter is
// given (argument vector, absolute path last, empty private working folder, LANG), and its failures: a
// missing tool, a failing exit, the wall-clock limit, the output cap and the CPU limit.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/services/converter_runner.h"
#include "platform/services/temporary_directory.h"
#include "tests/support/temp_home.h"
#include "tests/support/wait.h"

namespace fs = std::filesystem;

namespace
{

class ConverterRunnerTest : public ::testing::Test
{
  protected:
    // A stand-in converter: /bin/sh running body.
    std::string Tool(const std::string& name, const std::string& body)
    {
        const std::string path = home.Path() + "/" + name;
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
    std::string Document()
    {
        std::ofstream(home.Path() + "/-n document.rtf") << "text";
        return home.Path() + "/-n document.rtf";
    }

    TempHome home;
};

TEST_F(ConverterRunnerTest, TheConverterGetsItsArgumentsThePathLastAndAnEmptyPrivateFolder)
{
    const std::string tool = Tool("show", "printf '%s|' \"$@\"; echo; pwd; echo \"$LANG\"; ls -A | wc -l");
    tb::ConversionResult r = tb::runConverter(tool, {"--html", "a b; rm -rf /"}, Document());
    ASSERT_TRUE(r.ok) << r.failure;
    std::istringstream lines(r.output);
    std::string args, folder, lang, entries;
    std::getline(lines, args);
    std::getline(lines, folder);
    std::getline(lines, lang);
    std::getline(lines, entries);
    EXPECT_EQ(args, "--html|a b; rm -rf /|" + home.Path() + "/-n document.rtf|");
    EXPECT_EQ(folder.rfind(*tb::temporaryDirectory() + "convert-", 0), 0u) << folder;
    EXPECT_EQ(lang, "C.UTF-8");
    EXPECT_EQ(entries, "0");
    EXPECT_FALSE(fs::exists(folder)); // removed afterwards
}

TEST_F(ConverterRunnerTest, FailuresAreReportedNeverShownAsOutput)
{
    struct Case
    {
        std::string label, tool, failure;
    } cases[] = {
        {"missing tool", "tallowbox-no-such-converter", "tallowbox-no-such-converter is not installed."},
        {"failing exit", Tool("fail", "echo partial; echo 'bad input' >&2; exit 3"), "failed with status 3: bad input"},
        {"wall clock", Tool("slow", "echo started; exec sleep 30"), "took too long and was stopped."},
        {"CPU limit", Tool("spin", "while :; do :; done"), "ended abnormally"},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        // Only the limit a case is about is short.
        tb::ConverterLimits limits;
        limits.wallClockMs = c.label == "wall clock" ? 500 : static_cast<int>(kEventWait.count() * 1000);
        if (c.label == "CPU limit")
            limits.cpuSeconds = 1;
        tb::ConversionResult r = tb::runConverter(c.tool, {}, Document(), limits);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.failure.find(c.failure), std::string::npos) << r.failure;
    }
}

TEST_F(ConverterRunnerTest, OutputIsCutAtTheCap)
{
    const std::string tool = Tool("flood", "exec head -c 20000000 /dev/zero");
    tb::ConversionResult r = tb::runConverter(tool, {}, Document());
    EXPECT_TRUE(r.ok) << r.failure;
    EXPECT_TRUE(r.outputCut);
    EXPECT_EQ(r.output.size(), size_t(16) << 20);
}

} // namespace
