// The saved FTP connections: new connections, the stored list and its order, passwords in the secret store
// (never in the defaults file), the secrets of removed and no-longer-remembering connections, an unavailable
// store, and damaged stored data.
#include <filesystem>
#include <regex>

#include "tests/app/app_fixture.h"

namespace fs = std::filesystem;

namespace
{
// Matches by the start of the file name alone, so whatever follows "damaged-" is accepted. The
// order of the result is whatever the folder iteration gives, so a caller should check the count
// before it indexes.
std::vector<std::string> DamagedFiles(const std::string& configFolder)
{
    std::vector<std::string> found;
    // With an error code passed in, a folder that cannot be opened gives an empty range instead of
    // an exception. The caller then sees a count of 0, not a crash.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(configFolder, ec))
        if (entry.path().filename().string().starts_with("ConnectionItems.damaged-"))
            found.push_back(entry.path().string());
    return found;
}
} // namespace

using FTPConnections = AppTest;

TEST_F(FTPConnections, NewConnectionHasTheDefaultsAndAFreshUuid)
{
    FTPConnectionInformation a, b;
    // regex_match has to match the whole string, so extra characters at either end fail, as do
    // lower-case hex digits.
    EXPECT_TRUE(std::regex_match(a.uuid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")))
        << a.uuid;
    EXPECT_NE(a.uuid, b.uuid);
    EXPECT_EQ(a.port, 21);
    EXPECT_TRUE(a.rememberPassword);
    EXPECT_FALSE(a.passive);
    EXPECT_FALSE(a.isAnonymous);
    EXPECT_TRUE(a.name.empty() && a.host.empty() && a.username.empty() && a.password.empty());
}

TEST_F(FTPConnections, RecordHasTheEightKeysInOrderAndNoPassword)
{
    FTPConnectionInformation c;
    // Set so that the search in the dumped text has something to find; with an empty password the
    // last check would prove nothing.
    c.password = "secret-pw";
    // ordered_json keeps the order of insertion. The plain nlohmann::json sorts its keys, which
    // would hide a change of order.
    const nlohmann::ordered_json record = c.encode();
    std::vector<std::string> keys;
    for (auto it = record.begin(); it != record.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"uuid", "name", "host", "port", "username", "rememberPassword",
                                              "isAnonymous", "passive"}));
    // Searching the whole dump finds the password under whatever key it might be written.
    EXPECT_EQ(record.dump().find("secret-pw"), std::string::npos);
}

TEST_F(FTPConnections, RoundTripKeepsOrderFieldsAndRememberedPasswordsOnly)
{
    // The three connections differ in what matters for passwords: one is plain, one does not
    // remember its password, and one is anonymous but still remembers it. Their objects serve as
    // the expected values after the reload.
    auto a = Add("Alpha", "a.example", "ann", "pw-alpha");
    a->port = 2121;
    a->passive = true;
    auto b = Add("", "b.example", "bob", "pw-bravo");
    b->rememberPassword = false;
    auto c = Add("Charlie", "c.example", "cy", "pw-charlie");
    c->isAnonymous = true;
    // An assertion, because all that follows reads what this save wrote.
    ASSERT_TRUE(FTPConnectionInformation::saveConnectionItems());

    const std::string onDisk = ReadWholeFile(DefaultsPath());
    for (const char* pw : {"pw-alpha", "pw-bravo", "pw-charlie"})
        EXPECT_EQ(onDisk.find(pw), std::string::npos) << pw << " is in the defaults file";

    FTPConnectionInformation::List& items = ReloadAsNewRun();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->uuid, a->uuid);
    EXPECT_EQ(items[1]->uuid, b->uuid);
    EXPECT_EQ(items[2]->uuid, c->uuid);
    EXPECT_EQ(items[0]->name, "Alpha");
    EXPECT_EQ(items[0]->host, "a.example");
    EXPECT_EQ(items[0]->port, 2121);
    EXPECT_EQ(items[0]->username, "ann");
    EXPECT_TRUE(items[0]->passive);
    EXPECT_EQ(items[0]->password, "pw-alpha");
    EXPECT_EQ(items[1]->name, "");
    EXPECT_FALSE(items[1]->rememberPassword);
    // The password was set in memory at the time of the save, but with rememberPassword off it
    // must not come back.
    EXPECT_EQ(items[1]->password, "");
    EXPECT_TRUE(items[2]->isAnonymous);
    EXPECT_EQ(items[2]->password, "pw-charlie");
    // Three connections less the one that does not remember leaves two secrets. Being anonymous
    // does not stop a password from being kept.
    EXPECT_EQ(secrets->size(), 2u);
}

TEST_F(FTPConnections, RemovingAConnectionOrClearingRememberDeletesItsSecret)
{
    auto a = Add("A", "a", "u", "pw-a");
    auto b = Add("B", "b", "u", "pw-b");
    auto c = Add("C", "c", "u", "pw-c");
    FTPConnectionInformation::saveConnectionItems();
    // Proves that the secret was there at first. Otherwise NotFound further down would also pass
    // if nothing had ever been stored.
    ASSERT_EQ(secrets->read(a->uuid).status, tb::SecretStatus::Found);

    auto& items = FTPConnectionInformation::connectionItems();
    // The local pointer keeps the erased connection alive, so its uuid can still be used to look
    // for the secret.
    items.erase(items.begin()); // a
    b->rememberPassword = false;
    FTPConnectionInformation::saveConnectionItems();
    EXPECT_EQ(secrets->read(a->uuid).status, tb::SecretStatus::NotFound);
    EXPECT_EQ(secrets->read(b->uuid).status, tb::SecretStatus::NotFound);
    // The untouched neighbour shows that the save deletes by uuid and does not empty the store.
    EXPECT_EQ(secrets->read(c->uuid).text, "pw-c");

    // A connection that left the list in an earlier run is still known by what that run stored.
    ReloadAsNewRun().clear();
    FTPConnectionInformation::saveConnectionItems();
    // Of the three secrets only the one of c was left, so a size of 0 means that this save removed
    // it.
    EXPECT_EQ(secrets->size(), 0u);
}

TEST_F(FTPConnections, RecordsMayLackPassiveAndNamesAndHaveOddPorts)
{
    // The ports cover zero, above 65535, negative, and 18446744073709551615, which is 2^64-1 and
    // does not fit a signed 64-bit integer. A null name and a missing name are separate cases.
    StoreRawItems(R"([
        {"uuid":"U1","name":"Old","host":"h1","port":21,"username":"u","rememberPassword":true,"isAnonymous":false},
        {"uuid":"U2","name":null,"host":"h2","port":0,"username":null,"rememberPassword":false,"isAnonymous":false,"passive":true},
        {"uuid":"U3","host":"h3","port":70000,"rememberPassword":false},
        {"uuid":"U4","name":"neg","host":"h4","port":-5,"rememberPassword":false},
        {"uuid":"U5","name":"huge","host":"h5","port":18446744073709551615,"rememberPassword":false}
    ])");
    // Written straight to the store under the record's uuid, since a record holds no password. U1
    // remembers its password, so loading has to fetch it.
    secrets->write("U1", "old-pw");
    auto& items = ReloadAsNewRun();
    ASSERT_EQ(items.size(), 5u);
    EXPECT_FALSE(items[0]->passive);
    EXPECT_EQ(items[0]->password, "old-pw");
    EXPECT_EQ(items[1]->name, "");
    EXPECT_EQ(items[1]->username, "");
    EXPECT_TRUE(items[1]->passive);
    // Starts at 1 because record 0 already has port 21. The ports 0, 70000, -5 and 2^64-1 must
    // each turn into 21 without the record being dropped.
    for (size_t i = 1; i < 5; ++i)
        EXPECT_EQ(items[i]->port, 21) << "record " << i;
    EXPECT_EQ(items[2]->name, "");
}

TEST_F(FTPConnections, BadRecordsAreSkippedWhileTheirNeighboursLoad)
{
    // A value of the wrong type drops the record, unlike a null name or a port out of range, which
    // are replaced. The good records stand at both ends, so a loader that stopped at the first bad
    // one would lose GOOD2.
    StoreRawItems(R"([
        {"uuid":"GOOD1","name":"first","host":"h","port":21,"rememberPassword":false},
        {"uuid":"BADPORT","name":"x","host":"h","port":"x","rememberPassword":false},
        {"name":"no uuid","host":"h","port":21},
        {"uuid":42,"host":"h"},
        {"uuid":"BADNAME","name":7,"host":"h"},
        {"uuid":"BADFLAG","host":"h","passive":"yes"},
        "not an object",
        {"uuid":"GOOD2","name":"second","host":"h","port":21,"rememberPassword":false}
    ])");
    auto& items = ReloadAsNewRun();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->uuid, "GOOD1");
    EXPECT_EQ(items[1]->uuid, "GOOD2");
}

TEST_F(FTPConnections, DamagedListLoadsEmptyAndIsKeptAside)
{
    struct Case
    {
        const char* what;
        nlohmann::json stored;
        std::string keptText;
    };
    const std::vector<Case> cases = {
        {"cut-off text", "[{\"uuid\":", "[{\"uuid\":"},
        {"an object", "{\"a\":1}", "{\"a\":1}"},
        {"a number instead of text", 5, "5"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new home for each case keeps the expected number of damaged files at one, instead of
        // growing with each round.
        TempHome caseHome;
        tb::UserDefaults::ResetStandard();
        StoreRawItems(c.stored);
        auto& items = ReloadAsNewRun();
        EXPECT_TRUE(items.empty());
        std::vector<std::string> kept = DamagedFiles(caseHome.Path() + "/config");
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(ReadWholeFile(kept[0]), c.keptText);
        // The mask drops the bits outside the ordinary permissions. What remains must be exactly
        // read and write for the owner, 0600.
        EXPECT_EQ(fs::status(kept[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
        // The next save of a new list does not lose the kept text.
        Add("new", "h", "u", "p");
        FTPConnectionInformation::saveConnectionItems();
        EXPECT_EQ(ReadWholeFile(kept[0]), c.keptText);
        tb::UserDefaults::ResetStandard();
        ++n;
    }
    EXPECT_EQ(n, 3);
}

TEST_F(FTPConnections, UnavailableStoreKeepsPasswordsForThisRunAndAlertsOnce)
{
    InstallSecretStoreAlert();
    // Done before the first save, so neither password ever reaches the store.
    secrets->makeUnavailable();
    auto a = Add("A", "a", "u", "typed-pw-1");
    auto b = Add("B", "b", "u", "typed-pw-2");
    FTPConnectionInformation::saveConnectionItems();
    FTPConnectionInformation::saveConnectionItems();
    Advance(0.1);
    // The connection still has its typed password in this run.
    EXPECT_EQ(FTPConnectionInformation::connectionItems()[0]->password, "typed-pw-1");
    // Counts the matching panels instead of stopping at the first, so a second alert from the
    // second save would fail the test.
    int alerts = 0;
    for (const auto& panel : tb::ModalPanel::Shown())
        if (panel->Title() == tb::kSecretStoreUnavailableTitle)
            ++alerts;
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(SecretStoreAlertShown());
    // Another store turning unavailable in the same run shows nothing more.
    auto another = std::make_shared<tb::MemorySecretStore>();
    another->makeUnavailable();
    tb::SecretStore::setShared(another);
    FTPConnectionInformation::saveConnectionItems();
    Advance(0.1);
    // Counts panels of whatever title, so an alert with another wording would be noticed too.
    EXPECT_EQ(tb::ModalPanel::Shown().size(), 1u);

    const std::string onDisk = ReadWholeFile(DefaultsPath());
    // Both passwords begin with this text, so one search covers the two of them.
    EXPECT_EQ(onDisk.find("typed-pw"), std::string::npos);
    // The next run reads the password back empty.
    auto& items = ReloadAsNewRun();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->password, "");
    // The flag survives although the password could not be stored, so the user's choice is not
    // lost with it.
    EXPECT_TRUE(items[0]->rememberPassword);
}
