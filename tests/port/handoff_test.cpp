// The frame hand-off without a running game: the core's frame hooks against a fake emulator screen whose
// main thread is a list of posted tasks.
#include <vector>

#include <gtest/gtest.h>

#include "core/video/video.h"
#include "port/frames.h"
#include "port/port.h"

namespace port_test
{
namespace
{

struct PostedTask
{
    void (*task)(void*);
    void* context;
};
std::vector<PostedTask> MainThreadTasks;

void PostToList(void (*task)(void*), void* context) { MainThreadTasks.push_back({task, context}); }

void RunMainThread()
{
    std::vector<PostedTask> tasks;
    tasks.swap(MainThreadTasks);
    for (const PostedTask& t : tasks)
        t.task(t.context);
}

// The emulator screen's side of a flip: show the finished buffer, hand the other one.
class FakeScreen : public HJScreenDelegate
{
  public:
    void flipFrontbuffer(const HJFrame& frame) override
    {
        shown.push_back(frame);
        HJSetScreenBuffer(frame.buffer == main ? alternate : main);
    }

  private:
    std::vector<uint16_t> mainPixels = std::vector<uint16_t>(512 * 478);
    std::vector<uint16_t> alternatePixels = std::vector<uint16_t>(512 * 478);

  public:
    uint16_t* const main = mainPixels.data();
    uint16_t* const alternate = alternatePixels.data();
    std::vector<HJFrame> shown;
};

class HandOff : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        MainThreadTasks.clear();
        HJSetMainThreadPoster(PostToList);
        HJSetScreenDelegate(&screen);
        HJSetScreenBuffer(screen.main);
        HJBeginFrameHandOff();
    }
    void TearDown() override
    {
        HJSetScreenDelegate(nullptr);
        HJSetMainThreadPoster(nullptr);
        HJSetScreenBuffer(nullptr);
        HJEndFrameHandOff();
        MainThreadTasks.clear();
    }

    // The core's side of one drawn frame: 1 when it was drawn (into the buffer it took up at its start).
    int DrawFrame(int width = 256, int height = 224)
    {
        if (!HJPrepareFrame())
            return 0;
        drawnInto.push_back(DrawContext.ScreenBuffer);
        HJFrameFinished(width, height);
        return 1;
    }

    FakeScreen screen;
    std::vector<uint16_t*> drawnInto;
};

TEST_F(HandOff, FlipsAlternateAndAlwaysShowTheBufferJustFinished)
{
    for (int i = 0; i < 6; i++)
    {
        ASSERT_EQ(DrawFrame(), 1);
        RunMainThread();
    }
    ASSERT_EQ(screen.shown.size(), 6u);
    for (size_t i = 0; i < 6; i++)
    {
        EXPECT_EQ(drawnInto[i], i % 2 ? screen.alternate : screen.main) << i;
        EXPECT_EQ(screen.shown[i].buffer, drawnInto[i]) << i;
    }
}

TEST_F(HandOff, AFlipCarriesTheFramesSize)
{
    const int sizes[][2] = {{256, 224}, {512, 448}, {256, 239}, {512, 478}};
    for (const auto& s : sizes)
    {
        DrawFrame(s[0], s[1]);
        RunMainThread();
        ASSERT_FALSE(screen.shown.empty());
        EXPECT_EQ(screen.shown.back().width, s[0]);
        EXPECT_EQ(screen.shown.back().height, s[1]);
    }
}

TEST_F(HandOff, AtMostOneFlipIsPendingAndNoFrameIsDrawnOverIt)
{
    ASSERT_EQ(DrawFrame(), 1);
    ASSERT_EQ(MainThreadTasks.size(), 1u);
    // The main thread has not flipped yet: the core does not draw over the picture about to be shown.
    EXPECT_EQ(DrawFrame(), 0);
    EXPECT_EQ(DrawFrame(), 0);
    EXPECT_EQ(MainThreadTasks.size(), 1u);
    RunMainThread();
    EXPECT_EQ(screen.shown.size(), 1u);
    EXPECT_EQ(DrawFrame(), 1);
    EXPECT_EQ(drawnInto.back(), screen.alternate);
}

TEST_F(HandOff, AFrameFinishedAgainBeforeTheFlipRunsIsTheOneShown)
{
    // An info text shown while the core's own pause is on finishes the picture again without a new frame.
    DrawFrame(256, 224);
    HJFrameFinished(256, 239);
    EXPECT_EQ(MainThreadTasks.size(), 1u);
    RunMainThread();
    ASSERT_EQ(screen.shown.size(), 1u);
    EXPECT_EQ(screen.shown[0].height, 239);
}

TEST_F(HandOff, AFlipQueuedForAScreenThatWentAwayDoesNothing)
{
    DrawFrame();
    HJSetScreenDelegate(nullptr);
    RunMainThread();
    EXPECT_TRUE(screen.shown.empty());
    // Nothing is pending any more, and without a screen no flip is asked for.
    EXPECT_EQ(DrawFrame(), 1);
    EXPECT_TRUE(MainThreadTasks.empty());
}

TEST_F(HandOff, WithoutAPosterFramesAreDrawnAndNeverFlipped)
{
    HJSetMainThreadPoster(nullptr);
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(DrawFrame(), 1);
    EXPECT_TRUE(MainThreadTasks.empty());
    EXPECT_TRUE(screen.shown.empty());
}

TEST_F(HandOff, ANewRunForgetsAPendingFlipAndTakesUpTheHandedBuffer)
{
    DrawFrame();
    HJSetScreenBuffer(screen.alternate);
    HJBeginFrameHandOff();
    EXPECT_EQ(DrawContext.ScreenBuffer, screen.alternate);
    EXPECT_EQ(DrawFrame(), 1);
    EXPECT_EQ(MainThreadTasks.size(), 2u); // the stale task finds nothing to do
    RunMainThread();
    EXPECT_EQ(screen.shown.size(), 1u);
    HJEndFrameHandOff();
    EXPECT_EQ(DrawContext.ScreenBuffer, nullptr);
}

} // namespace
} // namespace port_test
