/*
 * Makes Image objects from a bundle name, raw bytes, base64 text or a path, leaving the decoding
 * to QImage; input that cannot be decoded gives a null image, not an error.
 */
#include "platform/ui/image.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/services/bundle.h"

namespace tb
{

Image Image::Named(const std::string& name)
{
    double wanted = 1;
    if (QGuiApplication::primaryScreen())
        wanted = QGuiApplication::primaryScreen()->devicePixelRatio();
    double fileScale = 1;
    auto path = Bundle::Main().ImagePath(name, wanted, &fileScale);
    if (!path)
        return {};
    // Passes on the scale reported with the path: a 200-pixel picture at scale 2 measures 100
    // points.
    return FromFile(*path, static_cast<float>(fileScale));
}

Image Image::FromData(const std::vector<uint8_t>& bytes, float scale)
{
    QImage img;
    img.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
    return Image(img, scale);
}

Image Image::FromBase64(const std::string& text, float scale)
{
    QByteArray raw = QByteArray::fromBase64(QByteArray::fromStdString(text));
    QImage img;
    img.loadFromData(raw);
    return Image(img, scale);
}

Image Image::FromFile(const std::string& path, float scale)
{
    QImage img(QString::fromStdString(path));
    return Image(img, scale);
}

} // namespace tb
