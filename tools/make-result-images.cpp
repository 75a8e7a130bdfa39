// Draws the bubble's result images into a bundle's images/ folder at 1x and 2x:
//   make-result-images RESOURCES_FOLDER       writes images/error.png, images/success.png and their @2x
// 40 x 40 points each: a disc with a soft rim, red with a white cross (error) or green with a white tick
// (success), shown on the bubble's nearly white box.
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <string>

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

bool Write(const std::string& folder, const std::string& name, void (*draw)(QPainter&))
{
    for (int scale : {1, 2})
    {
        QImage image(kSize * scale, kSize * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        draw(p);
        p.end();
        const std::string path = folder + "/images/" + name + (scale == 2 ? "@2x" : "") + ".png";
        if (!image.save(QString::fromStdString(path), "PNG"))
        {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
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
    return Write(argv[1], "error", Error) && Write(argv[1], "success", Success) ? 0 : 1;
}
