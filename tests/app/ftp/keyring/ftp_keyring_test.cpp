// Saved FTP connections against a real Secret Service (a private GNOME keyring, under
// tests/support/with-keyring.sh): a connection saved in one process comes back with its password in a fresh
// one, and removing it leaves nothing in the keyring. The defaults file never holds the password.
//
// "ftp_keyring_test --list" prints what a fresh process loads: one line "uuid:password" per connection.
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/ftp/FTPConnectionInformation.h"
#include "platform/services/secret_store.h"
#include "platform/services/user_defaults.h"
#include "tests/support/temp_home.h"
#include "tests/support/keyring_probe.h"

namespace fs = std::filesystem;

namespace
{
std::string Self;

std::string ListInAnotherProcess()
{
    return RunAgain(Self, {"--list"});
}

} // namespace

TEST(SavedConnectionsInTheKeyring, PasswordComesBackInAFreshProcessAndGoesWithTheConnection)
{
    TempHome home;
    tb::UserDefaults::ResetStandard();
    FTPConnectionInformation::resetForTests();
    auto& items = FTPConnectionInformation::connectionItems();
    auto kept = std::make_shared<FTPConnectionInformation>();
    kept->host = "kept.example";
    kept->password = "kept-pw-5d1e";
    auto removed = std::make_shared<FTPConnectionInformation>();
    removed->host = "removed.example";
    removed->password = "removed-pw-8c2a";
    auto forgetful = std::make_shared<FTPConnectionInformation>();
    forgetful->host = "forgetful.example";
    forgetful->password = "forgotten-pw-31b7";
    forgetful->rememberPassword = false;
    items = {kept, removed, forgetful};
    ASSERT_TRUE(FTPConnectionInformation::saveConnectionItems());

    EXPECT_EQ(ListInAnotherProcess(),
              kept->uuid + ":kept-pw-5d1e\n" + removed->uuid + ":removed-pw-8c2a\n" + forgetful->uuid + ":\n");
    EXPECT_EQ(ReadWholeFile(home.Path() + "/config/defaults.json").find("-pw-"), std::string::npos);
    EXPECT_NE(SearchKeyringItems().find(removed->uuid), std::string::npos);
    EXPECT_EQ(SearchKeyringItems().find(forgetful->uuid), std::string::npos);

    items.erase(items.begin() + 1);
    ASSERT_TRUE(FTPConnectionInformation::saveConnectionItems());
    const std::string after = SearchKeyringItems();
    EXPECT_EQ(after.find(removed->uuid), std::string::npos);
    EXPECT_NE(after.find(kept->uuid), std::string::npos);
    EXPECT_EQ(ListInAnotherProcess(), kept->uuid + ":kept-pw-5d1e\n" + forgetful->uuid + ":\n");

    items.clear();
    FTPConnectionInformation::saveConnectionItems();
    EXPECT_EQ(SearchKeyringItems().find(kept->uuid), std::string::npos);
    tb::UserDefaults::ResetStandard();
}

int main(int argc, char** argv)
{
    Self = fs::absolute(argv[0]).string();
    QCoreApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0)
    {
        for (const auto& item : FTPConnectionInformation::connectionItems())
            std::printf("%s:%s\n", item->uuid.c_str(), item->password.c_str());
        std::fflush(stdout);
        std::_Exit(0);
    }
    testing::InitGoogleTest(&argc, argv);
    int status = RUN_ALL_TESTS();
    std::fflush(stdout);
    std::_Exit(status);
}
