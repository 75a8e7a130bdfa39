// MIME types by extension, and the browsers' sort, section and prefix rules.
#include <QLocale>

#include <gtest/gtest.h>

#include "platform/services/mime_types.h"
#include "platform/services/text_rules.h"

TEST(MimeTypes, ByExtensionInAnyCase)
{
    const std::pair<const char*, const char*> known[] = {
        {"pdf", "application/pdf"}, {"PDF", "application/pdf"}, {"Pdf", "application/pdf"},
        {"png", "image/png"},        {"txt", "text/plain"},      {"zip", "application/zip"},
        {"mp3", "audio/mpeg"},
    };
    for (auto [ext, type] : known)
        EXPECT_EQ(tb::mimeTypeForExtension(ext), std::optional<std::string>(type)) << ext;
    for (const char* none : {"", "unknownextensionxyz", "."})
        EXPECT_EQ(tb::mimeTypeForExtension(none), std::nullopt) << none;
}

TEST(TextRules, SortIgnoresCaseWhateverTheLocale)
{
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany)})
    {
        tb::NameCollator collator(locale);
        std::vector<std::string> names = {"apple", "Banana", "avocado"};
        collator.sort(names);
        EXPECT_EQ(names, (std::vector<std::string>{"apple", "avocado", "Banana"})) << locale.name().toStdString();
        EXPECT_LT(collator.compare("apple", "Banana"), 0);
        EXPECT_EQ(collator.compare("README", "readme"), 0);
    }
}

TEST(TextRules, LocalisedSortPlacesAccentsWithTheirLetters)
{
    tb::NameCollator collator(QLocale(QLocale::French, QLocale::France));
    std::vector<std::string> names = {"zebre", "\xc3\xa9t\xc3\xa9", "ete", "Eau"};
    collator.sort(names);
    EXPECT_EQ(names.back(), "zebre");
    // Composed and decomposed forms of one name compare equal.
    EXPECT_EQ(collator.compare("\xc3\xa9t\xc3\xa9", "e\xcc\x81te\xcc\x81"), 0);
}

TEST(TextRules, SortKeepsRecordsAndTheOrderOfEqualNames)
{
    struct Entry
    {
        std::string name;
        int id;
    };
    std::vector<Entry> entries = {{"b", 1}, {"A", 2}, {"a", 3}, {"C", 4}};
    tb::NameCollator(QLocale::c()).sort(entries, [](const Entry& e) -> const std::string& { return e.name; });
    std::vector<int> ids;
    for (const Entry& e : entries)
        ids.push_back(e.id);
    EXPECT_EQ(ids, (std::vector<int>{2, 3, 1, 4}));
}

TEST(TextRules, FirstCharacterUpper)
{
    const std::pair<const char*, const char*> cases[] = {
        {"e\xcc\x81mile", "\xc3\x89"},                         // decomposed é: one composed É
        {"\xc3\xa9mile", "\xc3\x89"},                          // composed é
        {"\xe6\xbc\xa2\xe5\xad\x97", "\xe6\xbc\xa2"},          // 漢字: 漢
        {"\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbdx", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd"}, // 👍🏽x: the thumb with its skin tone
        {"\xc3\x9f" "eta", "\xc3\x9f"},                        // ßeta: ß, never "SS"
        {"1up", "1"},
        {"_notes", "_"},
        {"apple", "A"},
        {"\xc4\xb1rmak", "I"},                                 // dotless ı
        {"\xef\xac\x81le", "\xef\xac\x81"},                    // the ligature ﬁ has no simple upper case
        {"\xf0\x9f\x87\xab\xf0\x9f\x87\xb7 flag", "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"}, // a flag: two code points
        {"q\xcc\x83z", "Q\xcc\x83"},                           // a mark with no composed form stays with its letter
        {"", ""},
    };
    for (auto [name, first] : cases)
        EXPECT_EQ(tb::firstCharacterUpper(name), first) << name;
}

TEST(TextRules, EveryNameBeginsWithItsOwnSection)
{
    // A name listed under a section it does not begin with would vanish from the table.
    const char* names[] = {"apple", "\xc3\x9f" "eta", "\xc4\xb1rmak", "\xef\xac\x81le", "\xc5\xbf" "and",
                           "\xc7\x86" "ungla", "\xcf\x82", "e\xcc\x81mile", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbdx",
                           "\xe6\xbc\xa2\xe5\xad\x97", "1up", "\xc4\xb0stanbul"};
    for (const char* name : names)
        EXPECT_TRUE(tb::beginsWithCaseInsensitive(name, tb::firstCharacterUpper(name))) << name;
}

TEST(TextRules, BeginsWithCaseInsensitive)
{
    const struct
    {
        const char* name;
        const char* prefix;
        bool begins;
    } cases[] = {
        {"Banana", "b", true},
        {"banana", "B", true},
        {"e\xcc\x81" "cole", "\xc3\xa9", true},  // decomposed name, composed prefix
        {"\xc3\xa9" "cole", "e\xcc\x81", true},  // composed name, decomposed prefix
        {"\xc3\xa9" "cole", "\xc3\x89", true},   // É
        {"\xc3\xa9" "cole", "E", false},         // an accented letter is its own section
        {"ecole", "\xc3\x89", false},
        {"a", "ab", false},
        {"anything", "", true},
        {"", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tb::beginsWithCaseInsensitive(c.name, c.prefix), c.begins) << c.name << " / " << c.prefix;
}
