// Geometry, colours and fonts of the view layer. Coordinates are points (device-independent pixels),
// origin top-left, y downwards, single-precision like the screens that compute them.
#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <string>

namespace tb
{

struct Point
{
    float x = 0, y = 0;
    bool operator==(const Point&) const = default;
};

struct Size
{
    float width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

struct Rect
{
    Point origin;
    Size size;
    Rect() = default;
    Rect(float x, float y, float w, float h) : origin{x, y}, size{w, h} {}
    float X() const { return origin.x; }
    float Y() const { return origin.y; }
    float Width() const { return size.width; }
    float Height() const { return size.height; }
    float MaxX() const { return origin.x + size.width; }
    float MaxY() const { return origin.y + size.height; }
    float MidX() const { return origin.x + size.width / 2; }
    float MidY() const { return origin.y + size.height / 2; }
    bool Contains(Point p) const { return p.x >= origin.x && p.x < MaxX() && p.y >= origin.y && p.y < MaxY(); }
    bool operator==(const Rect&) const = default;
    QRectF ToQt() const { return QRectF(origin.x, origin.y, size.width, size.height); }
};

struct EdgeInsets
{
    float top = 0, left = 0, bottom = 0, right = 0;
};

struct Color
{
    float red = 0, green = 0, blue = 0, alpha = 0;
    static Color RGB255(int r, int g, int b, float a = 1) { return {r / 255.0f, g / 255.0f, b / 255.0f, a}; }
    static Color White(float a = 1) { return {1, 1, 1, a}; }
    static Color Black(float a = 1) { return {0, 0, 0, a}; }
    static Color Grey(float white, float a = 1) { return {white, white, white, a}; }
    static Color Clear() { return {0, 0, 0, 0}; }
    static Color Red() { return {1, 0, 0, 1}; }
    bool IsClear() const { return alpha <= 0; }
    bool operator==(const Color&) const = default;
    QColor ToQt() const { return QColor::fromRgbF(red, green, blue, alpha); }
};

// A font by family and size in points. The system font is the desktop's sans-serif face.
struct Font
{
    std::string family; // empty: the system font
    float size = 17;
    bool bold = false;

    static Font System(float size) { return {{}, size, false}; }
    static Font BoldSystem(float size) { return {{}, size, true}; }
    static float SystemFontSize() { return 17; }
    // "HelveticaNeue", "HelveticaNeue-Bold" and the like: the family, bold when the name says so.
    static Font Named(const std::string& name, float size);

    QFont ToQt() const;
    // The size of text in this font within a width (0: unbounded) and height, wrapping at words when
    // wrap is set.
    Size Measure(const std::string& text, Size bound = {0, 0}, bool wrap = false) const;
};

enum class TextAlignment
{
    Left,
    Center,
    Right
};

} // namespace tb
