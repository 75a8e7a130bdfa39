#include "platform/ui/page_fold_view.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace tb
{

PageFoldView::PageFoldView(Rect frame) : View(frame)
{
    SetOpaque(true);
    SetBackgroundColor(Color::Black());
    SetUserInteractionEnabled(false); // the drag goes on reaching the pages' surface
}

void PageFoldView::SetPages(QImage turning, QImage beneath)
{
    turning_ = std::move(turning);
    beneath_ = std::move(beneath);
    SetNeedsDisplay();
}

void PageFoldView::SetProgress(float progress)
{
    progress_ = std::clamp(progress, 0.0f, 1.0f);
    SetNeedsDisplay();
}

void PageFoldView::DrawRect(QPainter& p, Rect bounds)
{
    const qreal w = bounds.Width(), h = bounds.Height();
    if (w <= 0 || h <= 0)
        return;
    const qreal fold = FoldX(static_cast<float>(w), progress_);
    const qreal edge = EdgeX(static_cast<float>(w), progress_);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF whole(0, 0, w, h);

    // The page beneath, right of the fold, darkened near the line where the turned part lies over it.
    if (fold < w)
    {
        p.save();
        p.setClipRect(QRectF(fold, 0, w - fold, h));
        if (!beneath_.isNull())
            p.drawImage(whole, beneath_);
        const qreal reach = std::min<qreal>(w * 0.12, 48) * (0.4 + 0.6 * std::sin(std::numbers::pi * progress_));
        QLinearGradient shade(fold, 0, fold + reach, 0);
        shade.setColorAt(0, QColor(0, 0, 0, 110));
        shade.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(QRectF(fold, 0, reach, h), shade);
        p.restore();
    }

    // The turning page's front, left of the fold.
    if (fold > 0 && !turning_.isNull())
    {
        p.save();
        p.setClipRect(QRectF(0, 0, fold, h));
        p.drawImage(whole, turning_);
        p.restore();
    }

    // The folded part: the strip beyond the fold, mirrored about the line onto the front, its free edge
    // lifted towards the viewer, clipped at the spine.
    if (fold - edge < 0.5 || turning_.isNull())
        return;
    const qreal lift = h * 0.035 * std::sin(std::numbers::pi * progress_);
    const QPolygonF strip({QPointF(fold, 0), QPointF(w, 0), QPointF(w, h), QPointF(fold, h)});
    const QPolygonF flap({QPointF(fold, 0), QPointF(edge, -lift), QPointF(edge, h + lift), QPointF(fold, h)});
    QTransform mirror;
    if (!QTransform::quadToQuad(strip, flap, mirror))
        return;
    p.save();
    p.setClipRect(whole);
    // A soft shadow of the flap on the front, beyond its free edge.
    const qreal cast = std::min<qreal>(24, w * 0.05);
    QLinearGradient castShade(edge, 0, edge - cast, 0);
    castShade.setColorAt(0, QColor(0, 0, 0, 70));
    castShade.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(QRectF(edge - cast, 0, cast, h), castShade);

    QPainterPath flapPath;
    flapPath.addPolygon(flap);
    flapPath.closeSubpath();
    p.setClipPath(flapPath, Qt::IntersectClip);
    p.save();
    p.setTransform(mirror, true);
    p.drawImage(whole, turning_);
    p.restore();
    // The back of the paper: the print shows through faintly, darker towards the fold.
    p.fillPath(flapPath, QColor(255, 255, 255, 175));
    QLinearGradient crease(fold, 0, edge, 0);
    crease.setColorAt(0, QColor(0, 0, 0, 60));
    crease.setColorAt(0.35, QColor(0, 0, 0, 10));
    crease.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillPath(flapPath, crease);
    p.restore();
}

} // namespace tb
