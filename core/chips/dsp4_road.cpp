// The DSP-4's road commands. Each is a conversation: a first block of parameters and a first slice, then per
// slice a distance word and a small block, until the distance 0x8000. A slice projects the road's new edge,
// counts the screen lines between it and the previous edge, and emits per line the line-table pointer and
// the y and x positions, stepping linearly from the previous edge to the new one.
//
// 0001, 000D and 000F follow a road in world coordinates (0001 and 000F with a turn-off branch), 0007 and
// 0010 take the edge's screen position from the game, 000F and 0010 rescale four colours before the lines
// of a slice that has any, and 0008 draws two lanes with clipping.
#include <algorithm>

#include "core/chips/dsp4.h"

using namespace dsp4;

namespace
{

constexpr uint16_t kEndOfRoad = 0x8000;
constexpr uint16_t kTurnOff = 0x8001;

// How a slice finds its new edge, and what it counts its lines from.
enum class Road
{
    World,        // 0001, 000F: edge from the world position, lines down from the last raster line drawn
    WorldOwnEdge, // 000D: edge from the world position, lines from the previous edge
    Screen,       // 0007, 0010: edge given on the screen, lines from the previous edge
};

int16_t DivisionFor(int32_t segments)
{
    return DSP4DivTable[static_cast<size_t>(std::clamp(segments, 0, 63))];
}

bool Same(int16_t word, uint16_t value)
{
    return static_cast<uint16_t>(word) == value;
}

// The new edge, its offsets and the line count; the results start with the edge and end with the count.
// givenX and givenY are the screen position of a Screen road.
void SliceEdge(Road road, int16_t givenX, int16_t givenY)
{
    SDSP4& d = DSP4;
    const int32_t dist = d.distance;
    if (road == Road::Screen)
    {
        d.view_x2 = Low16(givenX + d.view_dx);
        d.view_y2 = Low16(givenY + d.view_dy);
        PutWord(d.view_x2);
        PutWord(d.view_y2);
    }
    else
    {
        const int16_t x = Low16(Add32(d.world_x, d.world_xenv) >> 16);
        const int16_t y = Low16(d.world_y >> 16);
        d.view_x2 = Low16(Add32(MulShr15(d.view_turnoff_x, dist), MulShr15(x, dist)));
        d.view_y2 = Low16(MulShr15(y, dist));
        PutWord(x);
        PutWord(d.view_x2);
        PutWord(y);
        PutWord(d.view_y2);
    }
    d.view_xofs2 = d.view_x2;
    d.view_yofs2 = Low16(d.poly_bottom[0][0] + MulShr15(d.world_yofs, dist) - d.view_y2);

    int32_t segments = road == Road::World ? d.poly_raster[0][0] - d.view_y2 : d.view_y1 - d.view_y2;
    if (d.view_y2 < d.poly_raster[0][0])
        d.poly_raster[0][0] = d.view_y2;
    else
        segments = 0;
    if (d.view_y2 < d.poly_top[0][0])
    {
        segments = 0;
        if (d.view_y1 >= d.poly_top[0][0]) segments = d.view_y1 - d.poly_top[0][0];
    }
    d.segments = Low16(segments);
    PutWord(d.segments);
}

// The slice's lines: pointer, y and x per line, stepping from the previous edge to the new one.
void SliceLines()
{
    SDSP4& d = DSP4;
    if (d.segments <= 0) return;
    const int32_t s2 = 2 * DivisionFor(d.segments);
    const int32_t xStep = Mul32(s2, d.view_xofs2 - d.view_xofs1);
    const int32_t yStep = Mul32(s2, d.view_yofs2 - d.view_yofs1);
    int32_t x = Shl32(d.poly_cx[0][0] + d.view_xofs1, 16) | 0x8000;
    int32_t y =
        Shl32(d.view_yofs1 + d.view_yofsenv + d.poly_cx[1][0] - d.world_yofs - d.viewport_bottom, 16) |
        0x8000;
    d.lcv = 0;
    for (int32_t line = 0; line < d.segments; line++)
    {
        PutWord(d.poly_ptr[0][0]);
        PutWord(y >> 16);
        PutWord(x >> 16);
        d.poly_ptr[0][0] = Low16(d.poly_ptr[0][0] - 4);
        d.lcv = Low16(d.lcv + 1);
        y = Add32(y, yStep);
        x = Add32(x, xStep);
    }
}

// The new edge becomes the previous one; a world road advances by its rates.
void SliceEnd(Road road, bool turnOff)
{
    SDSP4& d = DSP4;
    d.view_x1 = d.view_x2;
    d.view_y1 = d.view_y2;
    d.view_xofs1 = d.view_xofs2;
    d.view_yofs1 = d.view_yofs2;
    if (road == Road::Screen) return;
    d.world_dx = Add32(d.world_dx, Mul32(d.world_ddx, 256));
    d.world_dy = Add32(d.world_dy, Mul32(d.world_ddy, 256));
    d.world_x = Add32(d.world_x, Add32(d.world_dx, d.world_xenv));
    d.world_y = Add32(d.world_y, d.world_dy);
    if (turnOff) d.view_turnoff_x = Low16(d.view_turnoff_x + d.view_turnoff_dx);
}

// A whole slice of a road without colours.
void Slice(Road road, bool turnOff, int16_t givenX = 0, int16_t givenY = 0)
{
    SliceEdge(road, givenX, givenY);
    SliceLines();
    SliceEnd(road, turnOff);
}

// A slice of a road with colours: with lines, the four colours come first (step colourStep) and the lines
// and the slice's end follow the fourth; without, the slice ends here. Either way the command then waits
// for a distance in step distanceStep.
void ColouredSlice(Road road, bool turnOff, int8_t colourStep, int8_t distanceStep, int16_t givenX = 0,
                   int16_t givenY = 0)
{
    SliceEdge(road, givenX, givenY);
    if (DSP4.segments > 0)
    {
        DSP4.lcv = 0;
        Continue(colourStep, 4);
        return;
    }
    SliceEnd(road, turnOff);
    Continue(distanceStep, 2);
}

// One colour: each 5-bit component v of c becomes bits 15-19 of v x k.
void Colour(Road road, bool turnOff, int8_t colourStep, int8_t distanceStep)
{
    SDSP4& d = DSP4;
    const int32_t k = ReadWord();
    const uint16_t c = static_cast<uint16_t>(ReadWord());
    int32_t scaled = 0;
    for (int shift : {0, 5, 10})
        scaled |= ((static_cast<uint32_t>(Mul32((c >> shift) & 31, k)) >> 15) & 31) << shift;
    PutWord(scaled);
    d.lcv = Low16(d.lcv + 1);
    if (d.lcv < 4)
    {
        Continue(colourStep, 4);
        return;
    }
    SliceLines();
    SliceEnd(road, turnOff);
    Continue(distanceStep, 2);
}

// The first block of a world road after the two world words and the ignored bytes of 000F: the bottom,
// top and centre lines, the world position and its rates; xenvWord says whether world_xenv comes as a word
// (times 256) or as a 32-bit value.
void WorldRoadStart(bool xenvWord)
{
    SDSP4& d = DSP4;
    d.world_y = Kq7DSP4ReadLong();
    d.poly_bottom[0][0] = ReadWord();
    d.poly_top[0][0] = ReadWord();
    d.poly_cx[1][0] = ReadWord();
    d.viewport_bottom = ReadWord();
    d.world_x = Kq7DSP4ReadLong();
    d.poly_cx[0][0] = ReadWord();
    d.poly_ptr[0][0] = ReadWord();
    d.world_yofs = ReadWord();
    d.world_dy = Kq7DSP4ReadLong();
    d.world_dx = Kq7DSP4ReadLong();
    d.distance = ReadWord();
    Skip(2);
    d.world_xenv = xenvWord ? Mul32(ReadWord(), 256) : Kq7DSP4ReadLong();
    d.world_ddy = ReadWord();
    d.world_ddx = ReadWord();
    d.view_yofsenv = ReadWord();
    d.view_x1 = Low16(Add32(d.world_x, d.world_xenv) >> 16);
    d.view_y1 = Low16(d.world_y >> 16);
    d.view_xofs1 = Low16(d.world_x >> 16);
    d.view_yofs1 = d.world_yofs;
    d.poly_raster[0][0] = d.poly_bottom[0][0];
}

// The block of a world road's next slice: the second rates and the vertical offset.
void WorldRoadNext()
{
    SDSP4& d = DSP4;
    d.world_ddy = ReadWord();
    d.world_ddx = ReadWord();
    d.view_yofsenv = ReadWord();
    d.world_xenv = 0;
}

// The turn-off: a new distance and a sideways offset of the previous edge.
void TurnOff()
{
    SDSP4& d = DSP4;
    d.distance = ReadWord();
    const int16_t w1 = ReadWord(), w2 = ReadWord();
    const int16_t m = Low16(MulShr15(w1, d.distance));
    d.view_x1 = Low16(d.view_x1 + m);
    d.view_xofs1 = Low16(d.view_xofs1 + m);
    d.view_turnoff_x = Low16(w1 + w2);
    d.view_turnoff_dx = w2;
}

// The first block of a screen road, after the ignored bytes of 0010; returns the given edge.
void ScreenRoadStart(int16_t& givenX, int16_t& givenY)
{
    SDSP4& d = DSP4;
    d.world_y = Kq7DSP4ReadLong();
    d.poly_bottom[0][0] = ReadWord();
    d.poly_top[0][0] = ReadWord();
    d.poly_cx[1][0] = ReadWord();
    d.viewport_bottom = ReadWord();
    d.world_x = Kq7DSP4ReadLong();
    d.poly_cx[0][0] = ReadWord();
    d.poly_ptr[0][0] = ReadWord();
    d.world_yofs = ReadWord();
    d.distance = ReadWord();
    givenY = ReadWord();
    d.view_dy = Low16(MulShr15(ReadWord(), d.distance));
    givenX = ReadWord();
    d.view_dx = Low16(MulShr15(ReadWord(), d.distance));
    d.view_yofsenv = ReadWord();
    d.view_x1 = Low16(d.world_x >> 16);
    d.view_xofs1 = d.view_x1;
    d.view_y1 = Low16(d.world_y >> 16);
    d.view_yofs1 = d.world_yofs;
    d.poly_raster[0][0] = d.poly_bottom[0][0];
}

// The given edge of a screen road's next slice.
void ScreenRoadNext(int16_t& givenX, int16_t& givenY)
{
    SDSP4& d = DSP4;
    givenY = ReadWord();
    d.view_dy = Low16(MulShr15(ReadWord(), d.distance));
    givenX = ReadWord();
    d.view_dx = Low16(MulShr15(ReadWord(), d.distance));
}

// ---- Two lanes (0008) ----

int16_t Clip(int32_t x, int16_t left, int16_t right)
{
    return Low16(std::min<int32_t>(std::max<int32_t>(x, left), right));
}

void TwoLaneStart()
{
    SDSP4& d = DSP4;
    for (auto* field : {&d.poly_clipRt, &d.poly_clipLf})
        for (auto& lane : *field)
            for (int16_t& side : lane)
                side = ReadWord();
    Skip(16);
    for (auto* field : {&d.poly_cx, &d.poly_ptr, &d.poly_bottom, &d.poly_top})
        for (auto& lane : *field)
            for (int16_t& side : lane)
                side = ReadWord();
    Skip(8);
    d.distance = ReadWord();
    d.poly_plane[0] = d.poly_plane[1] = d.distance;
    d.poly_start[0] = ReadWord();
    d.poly_raster[0][0] = d.poly_raster[0][1] = ReadWord();
    d.poly_start[1] = ReadWord();
    d.poly_raster[1][0] = d.poly_raster[1][1] = ReadWord();
    const int16_t w41 = ReadWord(), w42 = ReadWord();
    Skip(4);
    const int32_t start = d.poly_start[0];
    PutByte(
        static_cast<uint8_t>(Clip(d.poly_cx[0][0] + w41 - start, d.poly_clipLf[0][0], d.poly_clipRt[0][0])));
    PutByte(
        static_cast<uint8_t>(Clip(d.poly_cx[0][1] + w42 - start, d.poly_clipLf[0][1], d.poly_clipRt[0][1])));
}

void TwoLaneSlice()
{
    SDSP4& d = DSP4;
    int16_t start[2], raster[2], a[2], b[2];
    start[0] = ReadWord();
    raster[0] = ReadWord();
    start[1] = ReadWord();
    raster[1] = ReadWord();
    a[0] = ReadWord();
    b[0] = ReadWord();
    a[1] = ReadWord();
    b[1] = ReadWord();
    const int32_t dist = d.distance;
    for (int i = 0; i < 2; i++)
    {
        int32_t segments = d.poly_raster[i][0] - raster[i];
        if (segments > 0)
            d.poly_raster[i][0] = d.poly_raster[i][1] = raster[i];
        else
            segments = 0;
        if (raster[i] < d.poly_top[i][0]) segments = 0;
        d.segments = Low16(segments);
        PutWord(d.segments);
        if (d.segments <= 0)
        {
            d.poly_start[i] = start[i];
            continue;
        }

        const int j = (Same(a[i], 0xC001) || Same(b[i], 0x3FFF)) ? 1 : i;
        const int32_t plane = d.poly_plane[j];
        d.poly_plane[i] = d.distance;
        const int32_t s2 = 2 * DivisionFor(d.segments);
        const int32_t nearB = MulShr15(dist, b[i]), farB = MulShr15(plane, b[i]);
        const int32_t nearA = MulShr15(dist, a[i]), farA = MulShr15(plane, a[i]);
        int32_t stepA = Mul32(s2, Sub32(Add32(d.poly_start[j], nearB), Add32(start[j], farB)));
        int32_t stepB = Mul32(s2, Sub32(Add32(d.poly_start[j], nearA), Add32(start[j], farA)));
        if (d.segments == 1)
        {
            stepA = Sub32(0, stepA);
            stepB = Sub32(0, stepB);
        }
        int32_t A = Add32(Shl32(d.poly_cx[i][1] + farB - d.poly_start[j], 16), stepA);
        int32_t B = Add32(Shl32(d.poly_cx[i][0] + farA - d.poly_start[j], 16), stepB);
        d.lcv = 0;
        for (int32_t line = 0; line < d.segments; line++)
        {
            PutWord(d.poly_ptr[i][0]);
            PutByte(static_cast<uint8_t>(Clip(B >> 16, d.poly_clipLf[i][0], d.poly_clipRt[i][0])));
            PutByte(static_cast<uint8_t>(Clip(A >> 16, d.poly_clipLf[i][1], d.poly_clipRt[i][1])));
            d.poly_ptr[i][0] = Low16(d.poly_ptr[i][0] - 4);
            d.poly_ptr[i][1] = Low16(d.poly_ptr[i][1] - 4);
            d.lcv = Low16(d.lcv + 1);
            A = Add32(A, stepA);
            B = Add32(B, stepB);
        }
        d.poly_start[i] = start[j];
    }
}

} // namespace

namespace dsp4
{

void Road0001()
{
    SDSP4& d = DSP4;
    switch (d.Logic)
    {
    case 0:
        WorldRoadStart(false);
        d.view_turnoff_x = 0;
        d.view_turnoff_dx = 0;
        Slice(Road::World, true);
        Continue(1, 2);
        break;
    case 1:
        d.distance = ReadWord();
        if (Same(d.distance, kEndOfRoad)) break;
        Continue(Same(d.distance, kTurnOff) ? 2 : 3, 6);
        break;
    case 2:
        TurnOff();
        Continue(1, 2);
        break;
    case 3:
        WorldRoadNext();
        Slice(Road::World, true);
        Continue(1, 2);
        break;
    default:
        break;
    }
}

void Road000D()
{
    SDSP4& d = DSP4;
    switch (d.Logic)
    {
    case 0:
        WorldRoadStart(true);
        Slice(Road::WorldOwnEdge, false);
        Continue(1, 2);
        break;
    case 1:
        d.distance = ReadWord();
        if (Same(d.distance, kEndOfRoad)) break;
        Continue(2, 6);
        break;
    case 2:
        WorldRoadNext();
        Slice(Road::WorldOwnEdge, false);
        Continue(1, 2);
        break;
    default:
        break;
    }
}

void Road000F()
{
    SDSP4& d = DSP4;
    switch (d.Logic)
    {
    case 0:
        Skip(2);
        WorldRoadStart(false);
        d.view_turnoff_x = 0;
        d.view_turnoff_dx = 0;
        ColouredSlice(Road::World, true, 1, 2);
        break;
    case 1:
        Colour(Road::World, true, 1, 2);
        break;
    case 2:
        d.distance = ReadWord();
        if (Same(d.distance, kEndOfRoad)) break;
        Continue(Same(d.distance, kTurnOff) ? 3 : 4, 6);
        break;
    case 3:
        TurnOff();
        Continue(2, 2);
        break;
    case 4:
        WorldRoadNext();
        ColouredSlice(Road::World, true, 1, 2);
        break;
    default:
        break;
    }
}

void Road0007()
{
    SDSP4& d = DSP4;
    int16_t x, y;
    switch (d.Logic)
    {
    case 0:
        ScreenRoadStart(x, y);
        Slice(Road::Screen, false, x, y);
        Continue(1, 2);
        break;
    case 1:
        d.distance = ReadWord();
        if (Same(d.distance, kEndOfRoad)) break;
        Continue(2, 10);
        break;
    case 2:
        ScreenRoadNext(x, y);
        d.view_yofsenv = ReadWord();
        Slice(Road::Screen, false, x, y);
        Continue(1, 2);
        break;
    default:
        break;
    }
}

void Road0010()
{
    SDSP4& d = DSP4;
    int16_t x, y;
    switch (d.Logic)
    {
    case 0:
        Skip(2);
        ScreenRoadStart(x, y);
        ColouredSlice(Road::Screen, false, 1, 2, x, y);
        break;
    case 1:
        Colour(Road::Screen, false, 1, 2);
        break;
    case 2:
        d.distance = ReadWord();
        if (Same(d.distance, kEndOfRoad)) break;
        Continue(3, 10);
        break;
    case 3:
        ScreenRoadNext(x, y);
        Skip(2);
        ColouredSlice(Road::Screen, false, 1, 2, x, y);
        break;
    default:
        break;
    }
}

void Road0008()
{
    SDSP4& d = DSP4;
    switch (d.Logic)
    {
    case 0:
        TwoLaneStart();
        Continue(1, 2);
        break;
    case 1:
        d.distance = ReadWord();
        if (Same(d.distance, kEndOfRoad))
        {
            PutWord(0x0000);
            break;
        }
        Continue(2, 16);
        break;
    case 2:
        TwoLaneSlice();
        Continue(1, 2);
        break;
    default:
        break;
    }
}

} // namespace dsp4
