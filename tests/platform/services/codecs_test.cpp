// Digests, Base64 in its three forms, and UUID texts.
#include <QString>
#include <regex>
#include <set>

#include <gtest/gtest.h>

#include "platform/services/codecs.h"

namespace
{
std::string Text(const tb::Bytes& b) { return std::string(b.begin(), b.end()); }
} // namespace

TEST(Sha1, KnownDigests)
{
    const struct
    {
        std::string input;
        const char* hex;
    } cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"\xc3\xa9", "bf15be717ac1b080b4f1c456692825891ff5073d"}, // "é" as UTF-8
    };
    for (const auto& c : cases)
        EXPECT_EQ(tb::sha1Hex(c.input), c.hex) << c.input.substr(0, 60);
}

TEST(Sha1, TextIsHashedAsUtf8NeverLatin1)
{
    EXPECT_EQ(tb::sha1Hex(QString::fromUtf8("\xc3\xa9")), "bf15be717ac1b080b4f1c456692825891ff5073d");
    // The Latin-1 byte of the same letter would give another digest.
    EXPECT_NE(tb::sha1Hex(std::string("\xe9")), "bf15be717ac1b080b4f1c456692825891ff5073d");
    // A cache name's digest of a path: 40 lower-case digits.
    EXPECT_TRUE(std::regex_match(tb::sha1Hex(QString::fromUtf8("/Photos/Ärger.PNG")), std::regex("^[0-9a-f]{40}$")));
}

TEST(Sha256, PkceChallengeOfTheKnownVerifier)
{
    // The code challenge of a verifier is the URL-safe unpadded Base64 of its SHA-256.
    EXPECT_EQ(tb::base64UrlEncode(tb::sha256("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    EXPECT_EQ(tb::sha256("").size(), 32u);
}

TEST(Base64, StandardVectorsBothWays)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},          {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    for (auto [plain, encoded] : cases)
    {
        EXPECT_EQ(tb::base64Encode(std::string_view(plain)), encoded);
        auto decoded = tb::base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(Text(*decoded), plain);
    }
}

TEST(Base64, UrlSafeUnpaddedForm)
{
    const std::pair<std::string, const char*> cases[] = {
        {"", ""}, {"f", "Zg"}, {"fo", "Zm8"}, {"foo", "Zm9v"}, {"foob", "Zm9vYg"},
        {"\xfb\xff\xbf", "-_-_"}, // the two characters that differ from the standard alphabet ("+/+/")
    };
    for (const auto& [plain, encoded] : cases)
    {
        EXPECT_EQ(tb::base64UrlEncode(plain), encoded);
        auto decoded = tb::base64UrlDecode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(Text(*decoded), plain);
    }
    EXPECT_EQ(tb::base64Encode(std::string("\xfb\xff\xbf")), "+/+/");
}

TEST(Base64, MimeFormWrapsAt76Columns)
{
    std::string bytes(200, '\x5a');
    std::string wrapped = tb::base64EncodeMime(bytes);
    std::string flat = tb::base64Encode(bytes);
    ASSERT_EQ(flat.size(), 268u);
    EXPECT_EQ(wrapped, flat.substr(0, 76) + "\r\n" + flat.substr(76, 76) + "\r\n" + flat.substr(152, 76) + "\r\n" +
                           flat.substr(228));
    // Exactly one line's worth gets no line break.
    EXPECT_EQ(tb::base64EncodeMime(std::string(57, 'x')).find('\n'), std::string::npos);
    EXPECT_EQ(tb::base64EncodeMime(std::string_view()), "");
}

TEST(Base64, BadTextIsRefused)
{
    const char* standard[] = {
        "Zm9v!",     // a character outside the alphabet
        "Zm9vY",     // a length that is not a multiple of 4
        "Zm9vYg",    // padding missing
        "Zm9vYg=",   // padding short
        "Zg==Zg==",  // padding inside
        "Zm9v\nYmFy", // a line break
        "Zm9v YmFy", // a space
        "Zh==",      // unused bits not zero
        "Zm9v-_==",  // the URL alphabet
        "====",
    };
    for (const char* text : standard)
        EXPECT_FALSE(tb::base64Decode(text)) << text;
    const char* url[] = {"Zg==", "Zm9v+/", "Z", "Zm9vY", "Zh", "Zm9v YmFy"};
    for (const char* text : url)
        EXPECT_FALSE(tb::base64UrlDecode(text)) << text;
}

TEST(Base64, BinaryRoundTrip)
{
    tb::Bytes all(256);
    for (int i = 0; i < 256; i++)
        all[i] = static_cast<uint8_t>(i);
    EXPECT_EQ(tb::base64Decode(tb::base64Encode(all)), all);
    EXPECT_EQ(tb::base64UrlDecode(tb::base64UrlEncode(all)), all);
}

TEST(Uuid, UpperCaseGroupedTextAndFreshEachTime)
{
    const std::regex form("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 50; i++)
    {
        std::string u = tb::uuidString();
        EXPECT_TRUE(std::regex_match(u, form)) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 50u);
}
