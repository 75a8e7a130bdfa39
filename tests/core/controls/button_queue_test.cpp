// The button queue between the main thread and the emulation thread.
#include <thread>
#include <vector>

#include "core/button_queue.h"
#include "core/controls.h"
#include "tests/core/controls/fake_host.h"

TEST(ButtonQueue, KeepsOrderAndRefusesWhenFull)
{
    Kq7SpscQueue<int, 4> queue;
    int value = 0;
    EXPECT_FALSE(queue.Pop(value));
    for (int i = 1; i <= 4; i++)
        EXPECT_TRUE(queue.Push(i));
    EXPECT_FALSE(queue.Push(5));
    std::vector<int> popped;
    while (queue.Pop(value))
        popped.push_back(value);
    EXPECT_EQ(popped, (std::vector<int>{1, 2, 3, 4}));
    // The ring goes on past its end.
    for (int i = 6; i <= 8; i++)
        EXPECT_TRUE(queue.Push(i));
    queue.Clear();
    EXPECT_FALSE(queue.Pop(value));
    EXPECT_TRUE(queue.Push(9));
    EXPECT_TRUE(queue.Pop(value));
    EXPECT_EQ(value, 9);
}

TEST(ButtonQueue, CarriesEveryValueAcrossThreadsInOrder)
{
    // One thread pushes, the other pops at the same time; nothing is lost, repeated or reordered.
    Kq7SpscQueue<uint32_t, 64> queue;
    constexpr uint32_t kCount = 200000;
    std::thread producer([&queue] {
        for (uint32_t i = 0; i < kCount;)
            if (queue.Push(i))
                i++;
            else
                std::this_thread::yield();
    });
    uint32_t expected = 0, value = 0;
    bool ordered = true;
    while (expected < kCount)
    {
        if (!queue.Pop(value))
        {
            std::this_thread::yield();
            continue;
        }
        ordered = ordered && value == expected;
        expected++;
    }
    producer.join();
    EXPECT_TRUE(ordered);
    EXPECT_FALSE(queue.Pop(value));
}

TEST_F(ControlsTest, QueuedButtonsReachTheirCommandsWhenDrained)
{
    Kq7ClearButtonQueue();
    ASSERT_EQ(Kq7BindButton(0x1000, Kq7ParseCommand("Joypad1 A"), 0), 1);
    ASSERT_EQ(Kq7BindButton(0x2000, Kq7ParseCommand("Joypad1 B"), 0), 1);
    EXPECT_TRUE(Kq7QueueButton(0x1000, 1));
    EXPECT_TRUE(Kq7QueueButton(0x2000, 1));
    EXPECT_TRUE(Kq7QueueButton(0x1000, 0));
    EXPECT_EQ(ControllerPorts.Joypads[0].Buttons, 0); // nothing happens before the drain
    Kq7DrainButtonQueue();
    EXPECT_EQ(ControllerPorts.Joypads[0].Buttons, kPadB);

    // A full queue refuses further reports until it is drained.
    int accepted = 0;
    while (Kq7QueueButton(0x1000, accepted % 2 == 0) && accepted < 5000)
        accepted++;
    EXPECT_EQ(accepted, static_cast<int>(kButtonQueueCapacity));
    Kq7DrainButtonQueue();
    EXPECT_TRUE(Kq7QueueButton(0x2000, 0));
    Kq7DrainButtonQueue();
    EXPECT_EQ(ControllerPorts.Joypads[0].Buttons, 0);
}
