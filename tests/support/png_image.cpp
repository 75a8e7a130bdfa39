/*
 * Wraps libpng's simplified API, where one png_image struct carries the state from the header call
 * to the pixel call.
 */
#include "tests/support/png_image.h"

#include <png.h>

bool ReadPNG(const std::string& path, RGBImage& image)
{
    image = RGBImage{};
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return false;
    // The format is set between the two calls because the first fills in the file's own; the
    // buffer size and the conversion both follow from it.
    png.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(png));
    // Row stride 0 means tightly packed rows, as At() expects.
    if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr))
    {
        png_image_free(&png);
        return false;
    }
    image.width = png.width;
    image.height = png.height;
    image.rgb = std::move(pixels);
    return true;
}

bool WritePNG(const std::string& path, const RGBImage& image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}
