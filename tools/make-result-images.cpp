// Draws the bubble's result images into a bundle's images/ folder at 1x and 2x:
//   make-result-images RESOURCES_FOLDER       writes images/error.png, images/success.png and their @2x
// 40 x 40 points each: a disc with a soft rim, red with a white cross (error) or green with a white tick
// (success), shown on the bubble's nearly white box.
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <string>

#include "image_writer.h"

namespace
{
constexpr int kSize = 40;

void Disc(QPainter& p, QColor top, QColor bottom, QColor rim)
{
    const QRectF r(1.5, 1.5, kSize - 3, kSize - 3);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(rim, 1));
    p.setBrush(fill);
    p.drawEllipse(r);
}

void Mark(QPainter& p, const QPainterPath& path)
{
    QPen pen(Qt::white, 4.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void Error(QPainter& p)
{
    Disc(p, QColor(232, 76, 61), QColor(192, 44, 36), QColor(150, 30, 25));
    QPainterPath cross;
    cross.moveTo(13.5, 13.5);
    cross.lineTo(26.5, 26.5);
    cross.moveTo(26.5, 13.5);
    cross.lineTo(13.5, 26.5);
    Mark(p, cross);
}

void Success(QPainter& p)
{
    Disc(p, QColor(88, 196, 96), QColor(50, 158, 62), QColor(34, 118, 44));
    QPainterPath tick;
    tick.moveTo(11.5, 20.5);
    tick.lineTo(17.5, 26.5);
    tick.lineTo(28.5, 14);
    Mark(p, tick);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make-result-images RESOURCES_FOLDER\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const std::string folder = std::string(argv[1]) + "/images";
    return WriteImages(folder, "error", kSize, kSize, Error) && WriteImages(folder, "success", kSize, kSize, Success)
               ? 0
               : 1;
}
