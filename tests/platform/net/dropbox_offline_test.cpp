// The Dropbox client's pieces that need no peer: the PKCE pair, the base-address rule, reading listing entries
// and our folder hash.
#include <set>

#include <gtest/gtest.h>

#include "platform/net/dropbox_client.h"
#include "platform/net/dropbox_http.h"
#include "platform/services/codecs.h"

namespace
{

using nlohmann::json;

// Checks the challenge function against one known pair first, so the loop below can use it as its
// yardstick for the 200 generated sets.
TEST(DropboxPkce, VerifierChallengeAndStateAreFreshAndWellFormed)
{
    // The worked example of the PKCE standard.
    EXPECT_EQ(tb::DropboxChallengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    std::set<std::string> verifiers, states;
    std::set<char> used;
    for (int i = 0; i < 200; ++i)
    {
        tb::DropboxPkce p = tb::DropboxPkce::Make();
        // 64 characters lie inside the 43 to 128 that PKCE allows for a verifier.
        ASSERT_EQ(p.verifier.size(), 64u);
        for (char c : p.verifier)
        {
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_' || c == '~') << c;
            used.insert(c);
        }
        EXPECT_EQ(p.challenge, tb::DropboxChallengeFor(p.verifier));
        std::optional<tb::Bytes> state = tb::base64UrlDecode(p.state);
        ASSERT_TRUE(state);
        // The state is random bytes in base64url form, so it is measured after decoding: 16 bytes
        // are 128 bits.
        EXPECT_EQ(state->size(), 16u);
        verifiers.insert(p.verifier);
        states.insert(p.state);
    }
    // A repeated value would be swallowed by its set and leave fewer than 200.
    EXPECT_EQ(verifiers.size(), 200u);
    EXPECT_EQ(states.size(), 200u);
    // 26 + 26 letters, 10 digits and 4 signs make 66. The loop draws 200 * 64 = 12800 characters,
    // about 194 of each if the choice is even, so a missing one means the generator can't reach
    // it.
    EXPECT_EQ(used.size(), 66u); // every unreserved character turns up
}

TEST(DropboxBases, OnlyHttpsOrLoopbackMayCarryTokens)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://api.dropboxapi.com", true},
        {"https://10.1.2.3:8443/base", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.200.3.4", true},
        {"http://[::1]:9000", true},
        {"http://LOCALHOST:9000", true},
        {"http://api.dropboxapi.com", false},
        {"http://10.0.0.1", false},
        {"http://127.0.0.1.example.com", false},
        {"http://[::ffff:10.0.0.1]", false},
        {"ftp://127.0.0.1", false},
        {"file:///etc/passwd", false},
        {"api.dropboxapi.com", false},
        {"", false},
    };
    for (const auto& [url, allowed] : cases)
        EXPECT_EQ(tb::DropboxBaseAllowed(url), allowed) << url;
}

TEST(DropboxEntries, MissingOrMistypedFieldsSkipTheEntry)
{
    // The good entry from which each case below departs by one change.
    const json file = {{".tag", "file"}, {"name", "Game.smc"}, {"path_lower", "/games/game.smc"},
                       {"path_display", "/Games/Game.smc"}, {"rev", "015f0a"}, {"size", 4194304u}};
    std::optional<tb::DropboxListedEntry> e = tb::DropboxEntryFromJson(file);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->metadata.path, "/Games/Game.smc");
    EXPECT_EQ(e->metadata.name, "Game.smc");
    EXPECT_EQ(e->pathLower, "/games/game.smc");
    EXPECT_FALSE(e->metadata.isDirectory);
    EXPECT_EQ(e->metadata.size, 4194304u);

    struct Case
    {
        const char* what;
        json change; // merged into the good file entry; null values remove the key
        bool kept;
    };
    // Only path_display may be missing from a file; a folder may also lack rev and size. A size
    // must be a non-negative whole number, and 1 << 40 (1 TiB) shows that it isn't narrowed to 32
    // bits.
    const std::vector<Case> cases = {
        {"no path_display: the name stands in", {{"path_display", nullptr}}, true},
        {"a folder needs no rev or size", {{".tag", "folder"}, {"rev", nullptr}, {"size", nullptr}}, true},
        {"size beyond 32 bits", {{"size", 1ull << 40}}, true},
        {"no rev", {{"rev", nullptr}}, false},
        {"no size", {{"size", nullptr}}, false},
        {"size as text", {{"size", "12"}}, false},
        {"negative size", {{"size", -5}}, false},
        {"fractional size", {{"size", 1.5}}, false},
        {"name as a number", {{"name", 12}}, false},
        {"no path_lower", {{"path_lower", nullptr}}, false},
        {"a deleted entry", {{".tag", "deleted"}}, false},
        {"tag as an object", {{".tag", json::object()}}, false},
    };
    for (const Case& c : cases)
    {
        // A new copy each time, so one case's change can't leak into the next.
        json entry = file;
        entry.merge_patch(c.change);
        EXPECT_EQ(tb::DropboxEntryFromJson(entry).has_value(), c.kept) << c.what;
    }
    EXPECT_FALSE(tb::DropboxEntryFromJson(json::array({1, 2})));
    EXPECT_FALSE(tb::DropboxEntryFromJson(json("text")));
    // Text that ends in mid-array gives an empty result; an exception would fail the test too.
    EXPECT_FALSE(tb::DropboxParseJson("{\"a\": [1, 2"));
}

TEST(DropboxFolderHash, DependsOnTheEntriesNotOnTheirOrder)
{
    // Fills just the fields the hash tests vary; substr(1) drops the leading slash, so "/a" is
    // named "a".
    auto entry = [](const std::string& lower, const std::string& rev, uint64_t size, bool folder = false) {
        tb::DropboxListedEntry e;
        e.pathLower = lower;
        e.metadata.name = lower.substr(1);
        e.metadata.rev = rev;
        e.metadata.size = size;
        e.metadata.isDirectory = folder;
        return e;
    };
    const std::vector<tb::DropboxListedEntry> base = {entry("/a", "1", 10), entry("/b", "2", 20), entry("/c", "", 0, true)};
    const std::string hash = tb::DropboxFolderHash(base);
    EXPECT_EQ(hash.size(), 40u);
    // Same three entries, rotated: the hash must not move, or a listing that comes back in another
    // order would look changed.
    EXPECT_EQ(tb::DropboxFolderHash({base[2], base[0], base[1]}), hash);
    EXPECT_NE(tb::DropboxFolderHash({}), hash);

    // Each row departs from base in one respect and must give another hash, since an equal hash is
    // what lets a listing be answered as unchanged.
    const std::vector<std::vector<tb::DropboxListedEntry>> changed = {
        {entry("/a", "9", 10), base[1], base[2]},             // a new revision
        {entry("/a", "1", 11), base[1], base[2]},             // a new size
        {base[0], base[1]},                                   // an entry gone
        {base[0], base[1], entry("/c", "", 0, false)},        // a folder became a file
        {entry("/a", "1", 10), entry("/b", "2", 20), base[2], entry("/d", "3", 0)}, // one more
        {entry("/a", "12", 0), entry("/b", "2", 20), base[2]}, // fields do not run into each other
    };
    for (size_t i = 0; i < changed.size(); ++i)
        EXPECT_NE(tb::DropboxFolderHash(changed[i]), hash) << i;
}

} // namespace
