// Draws the comic reader's settings button image, a gear, into a bundle's images/ folder at 1x and 2x:
//   make-gear-image RESOURCES_FOLDER          writes images/19-gear.png and images/19-gear@2x.png
// A 20 x 20 point gear of eight teeth with a hole, white with a faint dark edge, for a bar button.
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

#include "image_writer.h"

namespace
{
QPainterPath Gear(double cx, double cy)
{
    const int teeth = 8;
    const double outer = 9.2, inner = 6.8, hole = 3.0;
    QPainterPath path;
    for (int i = 0; i < teeth * 4; ++i)
    {
        // Each tooth: up, across the top, down, across the root.
        const double step = 2 * std::numbers::pi / (teeth * 4);
        const double a = i * step - std::numbers::pi / 2;
        const double r = (i % 4 == 1 || i % 4 == 2) ? outer : inner;
        const QPointF p(cx + r * std::cos(a), cy + r * std::sin(a));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    QPainterPath centre;
    centre.addEllipse(QPointF(cx, cy), hole, hole);
    return path.subtracted(centre);
}

void DrawGear(QPainter& p)
{
    p.setPen(QPen(QColor(0, 0, 0, 90), 0.8));
    p.setBrush(QColor(255, 255, 255));
    p.drawPath(Gear(10, 10));
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make-gear-image RESOURCES_FOLDER\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    return WriteImages(std::string(argv[1]) + "/images", "19-gear", 20, 20, DrawGear) ? 0 : 1;
}
