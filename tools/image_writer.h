// The image tools' one way of writing a drawing into a bundle: FOLDER/NAME.png at width x height points and
// FOLDER/NAME@2x.png at twice that, on a transparent ground, antialiased.
#pragma once

#include <QImage>
#include <QPainter>
#include <QString>
#include <cstdio>
#include <functional>
#include <string>

inline bool WriteImages(const std::string& folder, const std::string& name, int width, int height,
                        const std::function<void(QPainter&)>& draw)
{
    for (int scale : {1, 2})
    {
        QImage image(width * scale, height * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.scale(scale, scale);
        draw(p);
        p.end();
        const std::string path = folder + "/" + name + (scale == 2 ? "@2x" : "") + ".png";
        if (!image.save(QString::fromStdString(path), "PNG"))
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}
