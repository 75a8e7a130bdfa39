// The browsers' text rules: names sorted with the user's locale ignoring case, the first character of a
// name as a section title, and the case-insensitive prefix test that puts a name in its section. Names
// from servers may be decomposed, so every rule works on the composed (NFC) form.
#pragma once

#include <QCollator>
#include <QLocale>
#include <algorithm>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace tb
{

// A localised case-insensitive comparison (the C locale sorts as English does, for it keeps case apart).
// Sorting a list computes each name's sort key once.
class NameCollator
{
  public:
    explicit NameCollator(const QLocale& locale = QLocale::system());

    // Negative, zero or positive as a sorts before, with or after b.
    int compare(std::string_view a, std::string_view b) const;

    // Sorts items by name(item), ascending; items of equal names keep their order.
    template <typename T, typename NameOf>
    void sort(std::vector<T>& items, NameOf name) const
    {
        std::vector<QCollatorSortKey> keys;
        keys.reserve(items.size());
        for (const T& item : items)
            keys.push_back(sortKey(name(item)));
        std::vector<size_t> order(items.size());
        std::iota(order.begin(), order.end(), size_t{0});
        std::stable_sort(order.begin(), order.end(),
                         [&](size_t x, size_t y) { return keys[x].compare(keys[y]) < 0; });
        std::vector<T> sorted;
        sorted.reserve(items.size());
        for (size_t i : order)
            sorted.push_back(std::move(items[i]));
        items = std::move(sorted);
    }
    void sort(std::vector<std::string>& names) const
    {
        sort(names, [](const std::string& s) -> const std::string& { return s; });
    }

  private:
    QCollatorSortKey sortKey(std::string_view name) const;
    QCollator collator_;
};

// The first grapheme of name (a letter with its combining marks, an emoji with its modifiers) in NFC,
// upper-cased code point by code point with the simple mapping, so that it never grows ("ß" stays "ß").
// "" for an empty name.
std::string firstCharacterUpper(std::string_view name);

// Whether name begins with prefix, ignoring case, both compared in NFC. Holds for every name and its
// firstCharacterUpper.
bool beginsWithCaseInsensitive(std::string_view name, std::string_view prefix);

// The same test on names already brought to NFC code points (nfcCodePoints), for callers that test one
// name against many prefixes.
std::u32string nfcCodePoints(std::string_view name);
bool beginsWithCaseInsensitive(const std::u32string& name, const std::u32string& prefix);

} // namespace tb
