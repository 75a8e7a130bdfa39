// The Dropbox link against a real Secret Service (a private GNOME keyring, under tests/support/with-keyring.sh)
// and the fake service: once linked, a fresh process is linked without signing in; no token is written to any
// file; unlinking revokes and leaves nothing in the keyring.
//
// "dropbox_keyring_test --list PORT" prints what a fresh process finds: "linked ACCOUNT ENTRIES" (after listing
// "/" on the fake at PORT) or "unlinked".
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/net/dropbox_client.h"
#include "platform/services/secret_store.h"
#include "platform/services/user_defaults.h"
#include "tests/platform/net/dropbox_fixture.h"
#include "tests/support/keyring_probe.h"

namespace fs = std::filesystem;

namespace
{
std::string Self;

std::string ListInAnotherProcess(int port)
{
    return RunAgain(Self, {"--list", std::to_string(port)});
}

tb::DropboxSettings SettingsFor(int port)
{
    tb::DropboxSettings s;
    s.appKey = kFakeAppKey;
    s.apiBase = s.contentBase = "http://127.0.0.1:" + std::to_string(port);
    s.authorizeUrl = s.apiBase + "/oauth2/authorize";
    return s;
}

int List(int port)
{
    auto client = tb::DropboxClient::Make(SettingsFor(port));
    client->RestoreLink();
    if (!client->IsLinked())
    {
        std::printf("unlinked\n");
        return 0;
    }
    auto owner = std::make_shared<int>(0);
    std::optional<tb::DropboxMetadataAnswer> answer;
    client->LoadMetadata(owner, "/", "", [&](const tb::DropboxMetadataAnswer& a) { answer = a; });
    SpinUntil([&] { return answer.has_value(); });
    std::printf("linked %s %d\n", client->AccountId().c_str(),
                answer && answer->kind == tb::DropboxMetadataAnswer::Loaded
                    ? static_cast<int>(answer->metadata.contents.size())
                    : -1);
    tb::DropboxClient::ShutDown();
    return 0;
}
} // namespace

TEST(DropboxLinkInTheKeyring, ASecondProcessIsLinkedWithoutSigningInAndUnlinkLeavesNothing)
{
    TempHome home;
    tb::UserDefaults::ResetStandard();
    home.WriteFile("seed/a.txt", "a");
    home.WriteFile("seed/b.txt", "b");
    DropboxFake fake(home.Path() + "/seed");
    auto browser = std::make_shared<BrowserStandIn>();
    tb::ExternalPrograms::setShared(browser);

    auto client = tb::DropboxClient::Make(fake.Settings());
    std::optional<tb::DropboxLinkOutcome> outcome;
    ASSERT_TRUE(client->BeginLink([&](tb::DropboxLinkOutcome o) { outcome = o; }));
    ASSERT_TRUE(SpinUntil([&] { return outcome.has_value(); }));
    ASSERT_EQ(outcome, tb::DropboxLinkOutcome::Linked);
    const std::string account = client->AccountId();
    tb::UserDefaults::Standard().Synchronize();

    EXPECT_EQ(ListInAnotherProcess(fake.Port()), "linked " + account + " 2\n");
    EXPECT_EQ(browser->Urls().size(), 1u); // one sign-in only
    EXPECT_NE(SearchKeyringItems().find(tb::kDropboxRefreshTokenSecret), std::string::npos);

    // No token in any file of the home (defaults and configuration included).
    const nlohmann::json issued = fake.Log()["issued"];
    ASSERT_GE(issued.size(), 3u);
    for (const auto& entry : fs::recursive_directory_iterator(home.Path()))
        if (entry.is_regular_file())
        {
            const std::string text = ReadWholeFile(entry.path().string());
            for (const auto& token : issued)
                EXPECT_EQ(text.find(token.get<std::string>()), std::string::npos) << entry.path();
        }

    client->UnlinkAll();
    EXPECT_TRUE(SpinUntil([&] { return fake.Count("/2/auth/token/revoke") == 1; }));
    const std::string after = SearchKeyringItems();
    EXPECT_EQ(after.find(tb::kDropboxRefreshTokenSecret), std::string::npos) << after;
    for (const auto& token : issued)
        EXPECT_EQ(after.find(token.get<std::string>()), std::string::npos);
    EXPECT_EQ(ListInAnotherProcess(fake.Port()), "unlinked\n");

    tb::DropboxClient::ShutDown();
    tb::ExternalPrograms::setShared(nullptr);
    tb::UserDefaults::ResetStandard();
}

int main(int argc, char** argv)
{
    Self = fs::absolute(argv[0]).string();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--list") == 0)
    {
        int status = List(std::atoi(argv[2]));
        std::fflush(stdout);
        std::_Exit(status);
    }
    testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::_Exit(status);
}
