/*
 * Brings names given as UTF-8 to composed form through Nfc, then collates them, takes the first
 * grapheme or compares code point by code point. Case changes go through QChar's single-code-point
 * mappings, so a text keeps its number of code points and beginsWithCaseInsensitive can walk name
 * and prefix with one index.
 */
#include "platform/services/text_rules.h"

#include <QChar>
#include <QString>
#include <QTextBoundaryFinder>

namespace tb
{
namespace
{
QString Nfc(std::string_view utf8)
{
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()))
        .normalized(QString::NormalizationForm_C);
}
} // namespace

NameCollator::NameCollator(const QLocale& locale)
    // The C locale compares code points and keeps case apart: names then sort by the root collation.
    : collator_(locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale)
{
    collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

int NameCollator::compare(std::string_view a, std::string_view b) const
{
    return collator_.compare(Nfc(a), Nfc(b));
}

QCollatorSortKey NameCollator::sortKey(std::string_view name) const { return collator_.sortKey(Nfc(name)); }

std::string firstCharacterUpper(std::string_view name)
{
    QString s = Nfc(name);
    if (s.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype end = finder.toNextBoundary();
    if (end <= 0)
        end = s.size();
    QString first;
    // The boundary counts UTF-16 units, and toUcs4 joins surrogate pairs so that each character is
    // mapped whole. An e followed by U+0301 arrives here as the one code point U+00E9 and leaves
    // as U+00C9.
    for (char32_t c : s.left(end).toUcs4())
    {
        char32_t upper = QChar::toUpper(c);
        first += QString::fromUcs4(&upper, 1);
    }
    return first.toStdString();
}

std::u32string nfcCodePoints(std::string_view name)
{
    std::u32string out;
    for (char32_t c : Nfc(name).toUcs4())
        out.push_back(c);
    return out;
}

bool beginsWithCaseInsensitive(const std::u32string& n, const std::u32string& p)
{
    // Lengths are in code points; an empty prefix fits every name.
    if (p.size() > n.size())
        return false;
    for (size_t i = 0; i < p.size(); i++)
    {
        char32_t a = n[i], b = p[i];
        // Folding alone misses pairs such as dotless i and I, whose simple upper cases agree.
        if (a != b && QChar::toCaseFolded(a) != QChar::toCaseFolded(b) && QChar::toUpper(a) != QChar::toUpper(b))
            return false;
    }
    return true;
}

bool beginsWithCaseInsensitive(std::string_view name, std::string_view prefix)
{
    return beginsWithCaseInsensitive(nfcCodePoints(name), nfcCodePoints(prefix));
}

} // namespace tb
