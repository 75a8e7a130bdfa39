// Images: pictures with a size in points (pixels / scale), from the bundle by name, from PNG bytes or
// from base64 text of PNG bytes.
#pragma once

#include <QImage>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace tb
{

class Image
{
  public:
    Image() = default;
    Image(QImage image, float scale) : image_(std::move(image)), scale_(scale > 0 ? scale : 1) {}

    // The bundle's image (see Bundle::ImagePath); a null image when there is none.
    static Image Named(const std::string& name);
    static Image FromData(const std::vector<uint8_t>& bytes, float scale = 1);
    static Image FromBase64(const std::string& text, float scale = 1);
    static Image FromFile(const std::string& path, float scale = 1);

    bool IsNull() const { return image_.isNull(); }
    Size GetSize() const
    {
        return {static_cast<float>(image_.width()) / scale_, static_cast<float>(image_.height()) / scale_};
    }
    float Scale() const { return scale_; }
    const QImage& ToQt() const { return image_; }

  private:
    QImage image_;
    float scale_ = 1;
};

} // namespace tb
