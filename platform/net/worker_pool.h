// A small pool of worker threads for blocking network work (FTP connects, listings, deletions, downloads), so
// that no thread is detached: at quit the owner ends the network operations and joins every worker.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tb
{

class WorkerPool
{
  public:
    // Threads are started as work arrives, up to maxThreads; more work waits for a free one.
    explicit WorkerPool(size_t maxThreads);
    ~WorkerPool(); // joins
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void Post(std::function<void()> job);
    // Runs out the posted work and ends every thread; never call it from a job. Later posts start anew.
    void JoinAll();
    size_t ThreadCount() const;

    // The FTP layer's workers.
    static WorkerPool& Network();

  private:
    void Run();

    const size_t maxThreads_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    size_t idle_ = 0;
    bool stopping_ = false;
};

} // namespace tb
