// The picture of a page turning about a spine at the left: the turning page folds along a vertical line
// that moves from the right edge (progress 0) to the spine (progress 1). Left of the line the turning
// page's front stays; the part beyond the line lies folded over it, mirrored (the page's back, lightened),
// its free edge lifted a little; right of the line the page beneath shows, with a shadow at the fold.
#pragma once

#include <QImage>

#include "platform/ui/view.h"

namespace tb
{

class PageFoldView : public View
{
  public:
    explicit PageFoldView(Rect frame = {});

    // The pictures of the turning page and of the page beneath, at the view's size.
    void SetPages(QImage turning, QImage beneath);
    float Progress() const { return progress_; }
    void SetProgress(float progress);

    // Where the fold line and the turned page's free edge stand for a progress, in a width.
    static float FoldX(float width, float progress) { return width * (1 - progress); }
    static float EdgeX(float width, float progress) { return width * (1 - 2 * progress); }

    void DrawRect(QPainter& painter, Rect rect) override;

  private:
    QImage turning_, beneath_;
    float progress_ = 0;
};

} // namespace tb
