/*
 * Turns a font description into a Qt font and measures text with it. Measure goes through ToQt, so
 * its sizes belong to the same font a caller draws with.
 */
#include "platform/ui/geometry.h"

#include <QFontMetricsF>
#include <QString>
#include <cmath>

namespace tb
{

Font Font::Named(const std::string& name, float size)
{
    Font f;
    f.size = size;
    std::string family = name;
    // "Arial-BoldItalic" gives family "Arial" and bold; the italic part is dropped. Without a dash
    // the whole name is the family.
    if (size_t dash = name.find('-'); dash != std::string::npos)
    {
        family = name.substr(0, dash);
        f.bold = name.find("Bold", dash) != std::string::npos;
    }
    f.family = family;
    return f;
}

QFont Font::ToQt() const
{
    QFont f;
    if (!family.empty())
    {
        f.setFamilies({QString::fromStdString(family), QStringLiteral("sans-serif")});
        f.setStyleHint(QFont::SansSerif);
    }
    f.setPointSizeF(1); // reset before choosing pixels: the view layer counts in points = pixels at scale 1
    // Qt rejects pixel sizes of 0 or less.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size))));
    f.setBold(bold);
    return f;
}

Size Font::Measure(const std::string& text, Size bound, bool wrap) const
{
    QFontMetricsF m(ToQt());
    QString s = QString::fromStdString(text);
    // A bound of 0 means unlimited.
    float maxW = bound.width > 0 ? bound.width : 1e6f;
    float maxH = bound.height > 0 ? bound.height : 1e6f;
    int flags = wrap ? Qt::TextWordWrap : 0;
    QRectF r = m.boundingRect(QRectF(0, 0, maxW, maxH), flags, s);
    return {std::min(maxW, static_cast<float>(std::ceil(r.width()))), std::min(maxH, static_cast<float>(std::ceil(r.height())))};
}

} // namespace tb
