// The sample ring and the Hermite resampler: pushes at the edges of the storage, the available
// count, and what reads produce at and away from a ratio of 1.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/apu/resampler.h"

namespace
{

// Pushes stereo frames (left, right pairs).
void PushFrames(ring_buffer& ring, const std::vector<int16_t>& values)
{
    ASSERT_EQ(ring.push(values.data(), int(values.size() * 2)), 1);
}

std::vector<int16_t> Read(Resampler& r, int count)
{
    std::vector<int16_t> out(size_t(count), 0x5555);
    r.read(out.data(), count);
    return out;
}

TEST(RingBuffer, PushFillsExactlyAndRefusesWhatDoesNotFit)
{
    HermiteResampler r;
    ASSERT_EQ(r.resize(40), 1);
    std::vector<uint8_t> bytes(41);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = uint8_t(i + 1);

    EXPECT_EQ(r.push(bytes.data(), 41), 0) << "one byte more than the capacity";
    EXPECT_EQ(r.filled, 0);

    EXPECT_EQ(r.push(bytes.data(), 40), 1) << "exactly the capacity";
    EXPECT_EQ(r.filled, 40);
    EXPECT_EQ(r.space_empty(), 0);

    std::vector<uint8_t> before(r.buffer, r.buffer + r.size);
    EXPECT_EQ(r.push(bytes.data(), 1), 0);
    EXPECT_EQ(r.filled, 40);
    EXPECT_EQ(std::vector<uint8_t>(r.buffer, r.buffer + r.size), before) << "a refused push leaves the storage";
}

TEST(RingBuffer, PushAcrossTheEndWrapsToTheStart)
{
    HermiteResampler r;
    ASSERT_EQ(r.resize(16), 1);
    r.set_ratio(1.0);
    PushFrames(r, {1, 2, 3, 4, 5, 6});          // 12 bytes
    EXPECT_EQ(Read(r, 4), (std::vector<int16_t>{1, 2, 3, 4}));
    EXPECT_EQ(r.start, 8);

    PushFrames(r, {7, 8, 9, 10}); // 4 bytes at the end, 4 at the start
    EXPECT_EQ(r.filled, 12);
    int16_t head[2];
    std::memcpy(head, r.buffer, sizeof head);
    EXPECT_EQ(head[0], 9);
    EXPECT_EQ(head[1], 10);
    // Three frames held; the last stays behind as the resampler's position.
    EXPECT_EQ(Read(r, 4), (std::vector<int16_t>{5, 6, 7, 8}));
}

TEST(RingBuffer, ResizeEmptiesAndZeroes)
{
    HermiteResampler r;
    ASSERT_EQ(r.resize(8), 1);
    PushFrames(r, {-1, -1});
    ASSERT_EQ(r.resize(12), 1);
    EXPECT_EQ(r.size, 12);
    EXPECT_EQ(r.filled, 0);
    EXPECT_EQ(r.start, 0);
    for (int i = 0; i < r.size; i++)
        EXPECT_EQ(r.buffer[i], 0);
}

TEST(HermiteResampler, AvailableCountsWholeFramesBeyondThePosition)
{
    struct Case
    {
        int frames;
        double fraction, ratio;
        int want;
    };
    const Case cases[] = {
        {10, 1.0, 1.0, 18},  // 40 bytes: nine frames beyond the position, doubled
        {10, 1.0, 0.5, 36},  // twice the output rate
        {10, 0.25, 2.0, 8},  // floor(9.75 / 2) = 4 frames
        {1, 1.0, 1.0, 0},
        {0, 1.0, 1.0, 0},    // nothing held is nothing available, not less
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.frames << " frames, fraction " << c.fraction << ", ratio " << c.ratio);
        HermiteResampler r;
        ASSERT_EQ(r.resize(64), 1);
        r.set_ratio(c.ratio);
        r.fraction = c.fraction;
        r.filled = 4 * c.frames;
        EXPECT_EQ(r.available(), c.want);
    }
}

TEST(HermiteResampler, RatioOneCopiesTheFramesInOrderWithoutDelay)
{
    HermiteResampler r;
    ASSERT_EQ(r.resize(64), 1);
    r.set_ratio(1.0);
    const std::vector<int16_t> in = {10, -10, 20, -20, 30, -30, 40, -40, 32767, -32768};
    PushFrames(r, in);
    const int n = r.available();
    ASSERT_EQ(n, 8);
    EXPECT_EQ(Read(r, n), std::vector<int16_t>(in.begin(), in.begin() + n));
    EXPECT_EQ(r.filled, 4) << "the last frame waits";
}

// Catmull-Rom curves reproduce a straight line: at twice the input rate the output is every input
// frame and every midpoint between two, two output frames for each frame taken in.
TEST(HermiteResampler, HalfRatioMakesTwoFramesPerInputFrame)
{
    HermiteResampler r;
    ASSERT_EQ(r.resize(256), 1);
    r.set_ratio(0.5);
    std::vector<int16_t> in;
    for (int k = 1; k <= 20; k++)
    {
        in.push_back(int16_t(100 * k));
        in.push_back(int16_t(-100 * k));
    }
    PushFrames(r, in);

    // After a clear: one frame at mu 1.0 from the zero history, then two (mu 0.5 and 1.0) per input frame.
    const std::vector<int16_t> out = Read(r, 2 * 21);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(r.filled, 4 * (20 - 11)) << "eleven frames taken for the twenty-one made";
    // Once the history holds four ramp frames (counting the zero before the first) the curve is the
    // ramp: output frame j lies at input position (j - 2) / 2.
    for (int j = 5; j < 21; j++)
    {
        SCOPED_TRACE(j);
        EXPECT_EQ(out[2 * j], 50 * (j - 2));
        EXPECT_EQ(out[2 * j + 1], -50 * (j - 2));
    }
}

TEST(HermiteResampler, InterpolatedValuesClampAndTruncateTowardZero)
{
    struct Case
    {
        int32_t history[4];
        int16_t want;
    };
    // At mu 0.5 the weights are 1/2, 1/8, -1/8, 1/2 of b, m0, m1, c.
    const Case cases[] = {
        {{0, 0, 25, 0}, 14},              // 14.0625
        {{0, 0, -25, 0}, -14},            // -14.0625: toward zero, not down
        {{0, 32767, 32767, 0}, 32767},    // 36862.9
        {{0, -32768, -32768, 0}, -32768}, // -36864
        {{0, 1000, 2000, 3000}, 1500},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.history[0] << "," << c.history[1] << "," << c.history[2] << ","
                                        << c.history[3]);
        HermiteResampler r;
        ASSERT_EQ(r.resize(64), 1);
        r.set_ratio(2.0);
        std::memcpy(r.left, c.history, sizeof r.left);
        for (int i = 0; i < 4; i++)
            r.right[i] = -c.history[i];
        r.fraction = 0.5;
        PushFrames(r, {0, 0, 0, 0, 0, 0});
        const std::vector<int16_t> out = Read(r, 2);
        EXPECT_EQ(out[0], c.want);
        EXPECT_EQ(out[1], c.want == -32768 ? 32767 : c.want == 32767 ? -32768 : int16_t(-c.want));
    }
}

TEST(HermiteResampler, SetRatioClearsEverything)
{
    HermiteResampler r;
    ASSERT_EQ(r.resize(16), 1);
    r.set_ratio(0.75);
    PushFrames(r, {5, 6, 7, 8});
    r.left[3] = 99;
    r.fraction = 0.3;
    r.set_ratio(1.25);
    EXPECT_EQ(r.ratio, 1.25);
    EXPECT_EQ(r.filled, 0);
    EXPECT_EQ(r.start, 0);
    EXPECT_EQ(r.fraction, 1.0);
    EXPECT_EQ(r.left[3], 0);
    for (int i = 0; i < r.size; i++)
        EXPECT_EQ(r.buffer[i], 0);
}

} // namespace
