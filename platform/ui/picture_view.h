// A zoomable picture view: a raster picture (QImageReader, format decided from the content, EXIF
// orientation applied, the first page of a multi-page file), an animated picture (QMovie) or an SVG drawing
// (QtSvg: static SVG, no scripts, no network). The picture is fitted to the view and never enlarged past
// 100 %; Ctrl+wheel and Ctrl+plus / Ctrl+minus zoom from there, and the view scrolls when it is larger.
// A picture whose pixels would take more than the allocation limit is refused before anything is read.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>
#include <memory>
#include <string>

#include "platform/ui/view.h"

class QMovie;
class QScrollArea;
class QSvgRenderer;

namespace tb
{

class PictureView : public View
{
  public:
    // The largest picture decoded, in megabytes of pixels (also set as QImageReader's allocation limit).
    static constexpr int kAllocationLimitMB = 256;

    enum class Result
    {
        Shown,
        TooLarge,  // "This picture is too large to show."
        Unreadable // not a picture this view can decode
    };

    explicit PictureView(Rect frame = {});
    ~PictureView() override;

    // A raster picture (animated when it has more than one frame and is not a multi-page document).
    Result LoadPicture(const std::string& path);
    // An SVG drawing.
    Result LoadSvg(const std::string& path);
    // A picture already decoded.
    void SetImage(const QImage& image);

    // What is shown: its size in pixels, the frame count (1 unless animated), and the scale drawn at.
    QSize PictureSize() const;
    int FrameCount() const;
    double ShownScale() const;
    // The zoom over the fitted scale (1 = fitted); Ctrl+wheel and Ctrl+plus / minus change it.
    double Zoom() const { return zoom_; }
    void SetZoom(double zoom);
    // The picture as drawn now (the current frame for an animation).
    QImage CurrentFrame() const;

    bool KeyPressed(QKeyEvent& event) override;
    bool WheelScrolled(float dx, float dy) override { return false; }

  protected:
    void PresentationChanged() override;

  private:
    friend class PictureCanvas;
    void Clear();
    void Relayout();
    void ZoomBy(double factor);

    QScrollArea* scroll_;
    QWidget* canvas_;
    QImage image_;
    QMovie* movie_ = nullptr;
    QSize movieSize_;
    QSvgRenderer* svg_ = nullptr;
    double zoom_ = 1;
};

} // namespace tb
