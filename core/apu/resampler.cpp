/*
 * Stores stereo frames in a circular byte buffer and reads them back at another rate. push appends
 * behind the oldest data; read shifts frames through a four-frame history and evaluates a cubic
 * between the middle two. Position and history survive from one read to the next, so consecutive
 * blocks join without a seam. available bounds what read may be asked for, and changing the ratio
 * empties everything.
 */
#include "core/apu/resampler.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/kq7assert.h"

ring_buffer::~ring_buffer() { delete[] buffer; }

// All or nothing. With size 16, start 8 and filled 4, pushing 8 bytes puts 4 at offset 12 and the
// other 4 at offset 0.
int ring_buffer::push(const void* source, int bytes)
{
    if (bytes < 0 || size - filled < bytes)
        return 0;
    int end = start + filled;
    if (end >= size)
        end -= size;
    const int first = bytes < size - end ? bytes : size - end;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    std::memcpy(buffer + end, in, size_t(first));
    std::memcpy(buffer, in + first, size_t(bytes - first));
    filled += bytes;
    return 1;
}

int ring_buffer::resize(int capacity)
{
    delete[] buffer;
    buffer = nullptr;
    size = 0;
    start = 0;
    filled = 0;
    if (capacity <= 0)
        return capacity == 0;
    buffer = new (std::nothrow) uint8_t[size_t(capacity)]();
    if (!buffer)
        return 0;
    size = capacity;
    return 1;
}

inline int16_t ring_buffer::value_at(int i) const
{
    int16_t v;
    std::memcpy(&v, buffer + 2 * i, sizeof v);
    return v;
}

// ---------------------------------------------------------------------------------------------------

namespace
{

// A cubic can overshoot its samples, and converting an out-of-range double to int16_t is
// undefined, so the limits are tested first.
inline int16_t clamp_to_16(double v)
{
    if (v > 32767.0)
        return 32767;
    if (v < -32768.0)
        return -32768;
    return int16_t(v); // truncation toward zero
}

// Catmull-Rom tangents at b and c of the history (a, b, c, d).
struct Tangents
{
    double m0, m1;
};

inline Tangents tangents(const int32_t h[4])
{
    return {(h[1] - h[0]) / 2.0 + (h[2] - h[1]) / 2.0, (h[2] - h[1]) / 2.0 + (h[3] - h[2]) / 2.0};
}

// The four Hermite basis weights at mu.
struct Weights
{
    double a0, a1, a2, a3;
};

inline Weights weights(double mu)
{
    const double mu2 = mu * mu;
    const double mu3 = mu2 * mu;
    return {2 * mu3 - 3 * mu2 + 1, mu3 - 2 * mu2 + mu, mu3 - mu2, -2 * mu3 + 3 * mu2};
}

// For history 0, 100, 300, 400 both tangents are 150; at mu 0.5 the weights 0.5, 0.125, -0.125,
// 0.5 give 200.
inline int16_t curve(const Weights& w, const int32_t h[4], const Tangents& t)
{
    return clamp_to_16(w.a0 * h[1] + w.a1 * t.m0 + w.a2 * t.m1 + w.a3 * h[2]);
}

} // namespace

int16_t HermiteResampler::hermite(double mu, const int32_t history[4])
{
    return curve(weights(mu), history, tangents(history));
}

void HermiteResampler::clear()
{
    start = 0;
    filled = 0;
    if (buffer)
        std::memset(buffer, 0, size_t(size));
    // At 1.0, a resampling read takes its first output from the silent history and then pulls in
    // the first frame.
    fraction = 1.0;
    for (int i = 0; i < 4; i++)
        left[i] = right[i] = 0;
}

void HermiteResampler::set_ratio(double r)
{
    ratio = r;
    clear();
}

int HermiteResampler::available()
{
    // A frame is 4 bytes. 4096 bytes at ratio 2.0 and fraction 1.0 give floor(1023 / 2.0) = 511
    // frames, so 1022 values; an empty ring gives 0.
    const double frames = std::floor(((filled >> 2) - fraction) / ratio);
    return frames > 0 ? int(frames) * 2 : 0;
}

void HermiteResampler::read(int16_t* destination, int count)
{
    KQ7_ASSERT(count >= 0 && (count & 1) == 0);
    KQ7_ASSERT(count <= available());
    if (count == 0)
        return;
    const int wrap = size / 2; // values in the storage
    int i = start / 2;
    int consumed = 0;

    if (std::fabs(ratio - 1.0) < 1e-10)
    {
        // No rate change: the frames are copied as they are, in at most two pieces.
        const int first = count < wrap - i ? count : wrap - i;
        std::memcpy(destination, buffer + 2 * i, 2 * size_t(first));
        std::memcpy(destination + first, buffer, 2 * size_t(count - first));
        consumed = count;
    }
    else
    {
        Tangents tl = tangents(left), tr = tangents(right);
        int produced = 0;
        while (produced < count && consumed < size)
        {
            const int16_t sl = value_at(i);
            const int16_t sr = value_at(i + 1 < wrap ? i + 1 : i + 1 - wrap);

            // Ratio 0.5 yields two outputs for each input frame; a ratio above 1 makes some passes
            // take in a frame without any output.
            while (fraction <= 1.0 && produced < count)
            {
                const Weights w = weights(fraction);
                destination[produced] = curve(w, left, tl);
                destination[produced + 1] = curve(w, right, tr);
                produced += 2;
                fraction += ratio;
            }

            // If count was reached with fraction still at or below 1.0, the frame stays in the
            // ring for the next read.
            if (fraction > 1.0)
            {
                left[0] = left[1], left[1] = left[2], left[2] = left[3], left[3] = sl;
                right[0] = right[1], right[1] = right[2], right[2] = right[3], right[3] = sr;
                tl = tangents(left);
                tr = tangents(right);
                fraction -= 1.0;
                i += 2;
                if (i >= wrap)
                    i -= wrap;
                consumed += 2;
            }
        }
    }

    // consumed counts int16 values, while filled and start are in bytes.
    filled -= 2 * consumed;
    start += 2 * consumed;
    if (start >= size)
        start -= size;
}
