// Draws the emulator screen's control images into a bundle's images/ folder, at 1x and 2x:
//   make-control-images RESOURCES_FOLDER
// pill (44 x 24 points), dark-round, light-round and rounded-square (50 x 50) and dpad (150 x 150).
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>
#include <string>

#include "image_writer.h"

namespace
{
// A shape filled with a top-to-bottom gradient, a thin darker rim and a highlight along its upper edge.
void Raised(QPainter& p, const QPainterPath& shape, QColor top, QColor bottom, QColor rim)
{
    QRectF r = shape.boundingRect();
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.setPen(QPen(rim, 1));
    p.setBrush(fill);
    p.drawPath(shape);
    QPainterPath inner = shape.translated(0, 1).intersected(shape);
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    p.setBrush(Qt::NoBrush);
    p.save();
    p.setClipRect(QRectF(r.left(), r.top(), r.width(), r.height() / 2));
    p.drawPath(inner);
    p.restore();
}

void Disc(QPainter& p, QColor centre, QColor edge, QColor rim)
{
    QRectF r(1.5, 1.5, 47, 47);
    QRadialGradient fill(QPointF(21, 18), 30);
    fill.setColorAt(0, centre);
    fill.setColorAt(1, edge);
    p.setPen(QPen(rim, 1.5));
    p.setBrush(fill);
    p.drawEllipse(r);
}

// The direction pad: a cross with arms one third of the pad wide, an arrow on each arm and a round dimple.
void DPad(QPainter& p)
{
    const qreal a = 50, b = 100, e = 2, f = 148, corner = 8;
    QPainterPath cross;
    cross.setFillRule(Qt::WindingFill);
    cross.addRoundedRect(QRectF(a, e, b - a, f - e), corner, corner);
    cross.addRoundedRect(QRectF(e, a, f - e, b - a), corner, corner);
    cross = cross.simplified();
    // A soft shadow under the cross.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 45));
    p.drawPath(cross.translated(0, 2));
    Raised(p, cross, QColor(96, 98, 106), QColor(58, 60, 66), QColor(40, 41, 46));

    auto arrow = [&](QPointF tip, QPointF left, QPointF right) {
        QPainterPath t;
        t.moveTo(tip);
        t.lineTo(left);
        t.lineTo(right);
        t.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 31, 35, 160));
        p.drawPath(t.translated(0, 1));
        p.setBrush(QColor(178, 181, 190));
        p.drawPath(t);
    };
    arrow({75, 14}, {64, 30}, {86, 30});
    arrow({75, 136}, {86, 120}, {64, 120});
    arrow({14, 75}, {30, 86}, {30, 64});
    arrow({136, 75}, {120, 64}, {120, 86});

    QRadialGradient dimple(QPointF(75, 71), 16);
    dimple.setColorAt(0, QColor(52, 54, 60));
    dimple.setColorAt(1, QColor(80, 82, 90));
    p.setPen(QPen(QColor(44, 45, 50), 1));
    p.setBrush(dimple);
    p.drawEllipse(QPointF(75, 75), 14, 14);
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: make-control-images RESOURCES_FOLDER\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const std::string folder = std::string(argv[1]) + "/images";
    bool ok = true;
    ok &= WriteImages(folder, "pill", 44, 24, [](QPainter& p) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(1, 1.5, 42, 21), 10.5, 10.5);
        Raised(p, shape, QColor(104, 106, 114), QColor(62, 64, 70), QColor(40, 41, 46));
    });
    ok &= WriteImages(folder, "dark-round", 50, 50, [](QPainter& p) {
        Disc(p, QColor(128, 96, 196), QColor(88, 58, 156), QColor(60, 34, 112));
    });
    ok &= WriteImages(folder, "light-round", 50, 50, [](QPainter& p) {
        Disc(p, QColor(226, 220, 250), QColor(182, 170, 236), QColor(138, 120, 206));
    });
    ok &= WriteImages(folder, "rounded-square", 50, 50, [](QPainter& p) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(1.5, 1.5, 47, 47), 11, 11);
        Raised(p, shape, QColor(226, 228, 233), QColor(182, 185, 193), QColor(136, 140, 148));
    });
    ok &= WriteImages(folder, "dpad", 150, 150, DPad);
    return ok ? 0 : 1;
}
