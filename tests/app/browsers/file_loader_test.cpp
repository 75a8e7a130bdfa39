// The loaders: the local one completes at once with its own path; the base class's operations are abstract.
#include <gtest/gtest.h>

#include "app/browsers/FileLoader.h"
#include "app/browsers/FileSystemFileLoader.h"

namespace
{
// Hands the loaders callbacks that count, and looks at the counts straight after the call. No
// event loop runs in between, so only callbacks made inside BeginLoading itself are seen.
TEST(FileLoaders, TheLocalLoaderCompletesBeforeBeginLoadingReturnsAndNeverReportsProgress)
{
    FileSystemFileLoader loader;
    // The path is only handed back; the file does not have to exist for this test.
    loader.setTempFile("/home/anna/roms/GAME.SMC");
    std::vector<std::string> finished;
    int progress = 0, failed = 0;
    loader.BeginLoading([&](const std::string& path) { finished.push_back(path); }, [&](float) { progress++; },
                        [&](const std::string&) { failed++; });
    EXPECT_EQ(finished, std::vector<std::string>{"/home/anna/roms/GAME.SMC"});
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(failed, 0);
    // Cancelling after the load changes nothing.
    EXPECT_NO_THROW(loader.cancel());
    EXPECT_EQ(finished.size(), 1u);
}

TEST(FileLoaders, TheBaseClassThrowsWithTheReasonOfEachOperation)
{
    FileLoader base;
    // The call to BeginLoading leaves out the failure callback, which is optional. An operation
    // that a loader does not override is thus reported by an exception, not through a callback.
    const std::vector<std::pair<std::function<void()>, std::string>> cases = {
        {[&] { base.BeginLoading([](const std::string&) {}, [](float) {}); },
         "Cannot call 'BeginLoading' method of base class"},
        {[&] { base.cancel(); }, "Cannot call 'cancel' method of base class"},
    };
    for (const auto& [call, reason] : cases)
    {
        try
        {
            call();
            ADD_FAILURE() << "no exception: " << reason;
        }
        catch (const MethodNotImplemented& e)
        {
            EXPECT_EQ(std::string(e.what()), reason);
        }
    }
}
} // namespace
