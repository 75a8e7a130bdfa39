/*
 * Runs queued jobs on threads that are started on demand and reused. Post queues a job, Run takes
 * jobs in posting order, and JoinAll lets the queue empty before the threads end. The queue,
 * thread list and counters are shared under mutex_, which is released while a job runs.
 */
#include "platform/net/worker_pool.h"

namespace tb
{

WorkerPool::WorkerPool(size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}

WorkerPool::~WorkerPool() { JoinAll(); }

WorkerPool& WorkerPool::Network()
{
    static WorkerPool pool(8);
    return pool;
}

void WorkerPool::Post(std::function<void()> job)
{
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    // With one idle worker and two queued jobs, 1 < 2 starts another thread.
    if (idle_ < jobs_.size() && threads_.size() < maxThreads_ && !stopping_)
        threads_.emplace_back([this] { Run(); });
    wake_.notify_one();
}

void WorkerPool::Run()
{
    std::unique_lock lock(mutex_);
    for (;;)
    {
        idle_++;
        wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        idle_--;
        if (jobs_.empty())
            return; // stopping, nothing left
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        // Destroys the job's captures before relocking, so a destructor among them may call Post
        // without deadlocking.
        job = nullptr;
        lock.lock();
    }
}

void WorkerPool::JoinAll()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
        // Joining happens outside the lock, because workers need mutex_ to finish.
        threads.swap(threads_);
    }
    for (std::thread& thread : threads)
        thread.join();
    std::lock_guard lock(mutex_);
    // Work posted while stopping with no thread left to run it gets one now.
    stopping_ = false;
    idle_ = 0;
    if (!jobs_.empty())
        for (size_t i = 0; i < jobs_.size() && threads_.size() < maxThreads_; i++)
            threads_.emplace_back([this] { Run(); });
}

size_t WorkerPool::ThreadCount() const
{
    std::lock_guard lock(mutex_);
    return threads_.size();
}

} // namespace tb
