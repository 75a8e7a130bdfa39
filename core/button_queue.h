// Button reports from the main thread to the emulation thread. The controls are touched by the emulation
// thread only: the main thread queues each press or release, and the emulation thread drains the queue before
// each frame, reporting the changes in the order they were queued. The queue is a fixed ring without locks for
// one producer (the main thread) and one consumer (the emulation thread).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

template <typename T, size_t Capacity> class Kq7SpscQueue
{
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "capacity is a power of two");

  public:
    // Producer only. False when the queue is full; the value is then not queued.
    bool Push(const T& value)
    {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == Capacity)
            return false;
        slots_[tail & (Capacity - 1)] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    // Consumer only. False when the queue is empty.
    bool Pop(T& value)
    {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire))
            return false;
        value = slots_[head & (Capacity - 1)];
        head_.store(head + 1, std::memory_order_release);
        return true;
    }

    // Consumer only: drops everything queued so far.
    void Clear() { head_.store(tail_.load(std::memory_order_acquire), std::memory_order_release); }

  private:
    std::array<T, Capacity> slots_{};
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

struct ButtonReport
{
    uint32_t Id;
    uint8_t Pressed;
};

constexpr size_t kButtonQueueCapacity = 1024;

// Main thread: queues a press (1) or release (0) of a control id; false when the queue is full and the
// report was dropped.
bool Kq7QueueButton(uint32_t id, int pressed);
// Emulation thread: reports every queued change through Kq7ReportButton, oldest first.
void Kq7DrainButtonQueue();
// Emulation thread: forgets what is queued so far (a new game starts clean); reports queued meanwhile stay.
void Kq7ClearButtonQueue();
