#pragma once

#include "NString.h"
#include "NanoTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// A unit of work for NThreadPool. The pool owns a task once it is added: it deletes it after Run, or
// without running it when the task was cancelled before it started or the pool is destroyed first.
class NThreadPoolTask
{
  public:
    NThreadPoolTask() = default;
    NThreadPoolTask(const NThreadPoolTask&) = delete;
    NThreadPoolTask& operator=(const NThreadPoolTask&) = delete;
    virtual ~NThreadPoolTask() = default;

    virtual void Run() = 0;

    // Any thread. An unstarted task is then dropped; a running one should check IsCancelled and return.
    void Cancel() { mCancelled.store(true, std::memory_order_release); }
    bool IsCancelled() const { return mCancelled.load(std::memory_order_acquire); }

  private:
    std::atomic<bool> mCancelled{false};
};

// Fixed set of threads, named "<name>.<index>", that run tasks in the order they were added.
class NThreadPool
{
  public:
    // One thread per logical processor.
    static constexpr size_t kNThreadsPerProcessor = size_t(-1);

    explicit NThreadPool(const NString& name = "NThreadPool", size_t threads = kNThreadsPerProcessor);
    NThreadPool(const NThreadPool&) = delete;
    NThreadPool& operator=(const NThreadPool&) = delete;

    // Drops the tasks that have not started and waits for the running ones. Not from one of its own tasks.
    ~NThreadPool();

    // The process-wide pool, one thread per processor, made on first use and kept for the process's life.
    static NThreadPool* GetMain();

    // Takes ownership of `task` (null is ignored).
    void Add(NThreadPoolTask* task);
    void Add(const std::function<void()>& function);

    // Threads with an index at or above a lowered count end after their current task. 0 leaves tasks
    // queued until the count rises again.
    void SetThreads(size_t threads);
    size_t GetThreads() const;

    // A paused pool starts no task; tasks already running go on.
    void Pause();
    void Resume();
    bool IsPaused() const;

    // Tasks waiting to start, and tasks running now.
    size_t GetPending() const;
    size_t GetActive() const;

    // Cancels every waiting and running task; waiting ones are dropped.
    void CancelTasks();

    const NString& GetName() const { return mName; }

  private:
    struct Worker;
    void WorkerMain(Worker* worker);
    void JoinFinishedWorkers(std::vector<std::unique_ptr<Worker>>& finished);
    static void Drop(NThreadPoolTask* task);

    const NString mName;
    mutable std::mutex mGuard;
    std::condition_variable mChanged;
    std::deque<NThreadPoolTask*> mPending;
    std::vector<NThreadPoolTask*> mRunning;
    std::vector<std::unique_ptr<Worker>> mWorkers; // index order; retired ones removed when joined
    size_t mThreadCount = 0;
    bool mPaused = false;
    bool mShuttingDown = false;
};
