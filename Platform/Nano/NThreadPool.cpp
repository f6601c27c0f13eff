/*
 * Runs queued tasks on std::thread workers that share one mutex, mGuard, and one condition
 * variable, mChanged; the pool notifies mChanged on each change it makes. Add pushes a task onto
 * mPending. Each worker waits for work while the pool is not paused, then lists the task in
 * mRunning while it runs it outside the lock, and finally deletes it through Drop. SetThreads
 * starts workers for missing indices. Workers whose index is at or above mThreadCount leave their
 * loop and mark themselves exited. They are joined by a later SetThreads or by the destructor.
 */
#include "NThreadPool.h"

#include "NThread.h"

#include <algorithm>
#include <string>
#include <thread>

struct NThreadPool::Worker
{
    size_t index = 0;
    // Set under mGuard as the worker's last act on the pool, which is why SetThreads reads it
    // under the same lock.
    bool exited = false; // left its loop; ready to be joined
    std::thread thread;
};

namespace
{
class FunctionTask : public NThreadPoolTask
{
  public:
    explicit FunctionTask(const std::function<void()>& function) : mFunction(function) {}
    void Run() override { mFunction(); }

  private:
    std::function<void()> mFunction;
};

size_t ProcessorCount()
{
    unsigned count = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0 when the count is unknown.
    return count == 0 ? 1 : count;
}
} // namespace

NThreadPool::NThreadPool(const NString& name, size_t threads) : mName(name)
{
    SetThreads(threads == kNThreadsPerProcessor ? ProcessorCount() : threads);
}

NThreadPool::~NThreadPool()
{
    // The queue and the workers are swapped out under the lock. Tasks can then be deleted and
    // threads joined without holding mGuard, which the workers need in order to finish.
    std::deque<NThreadPoolTask*> pending;
    std::vector<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard guard(mGuard);
        mShuttingDown = true;
        pending.swap(mPending);
        workers.swap(mWorkers);
    }
    // Workers check mShuttingDown only between tasks, so running tasks complete before the joins
    // below return.
    mChanged.notify_all();
    for (NThreadPoolTask* task : pending)
        Drop(task);
    for (auto& worker : workers)
        worker->thread.join();
}

NThreadPool* NThreadPool::GetMain()
{
    // Never destroyed: tasks may still be posted while the process exits.
    static NThreadPool* sMain = new NThreadPool("NMainPool");
    return sMain;
}

void NThreadPool::Add(NThreadPoolTask* task)
{
    if (task == nullptr)
        return;
    {
        std::lock_guard guard(mGuard);
        if (!mShuttingDown)
        {
            mPending.push_back(task);
            task = nullptr;
        }
    }
    // After shutdown has begun, the task is deleted here instead of queued.
    if (task != nullptr)
    {
        Drop(task);
        return;
    }
    // One new task needs only one waiting worker.
    mChanged.notify_one();
}

void NThreadPool::Add(const std::function<void()>& function)
{
    if (function)
        Add(new FunctionTask(function));
}

void NThreadPool::Drop(NThreadPoolTask* task)
{
    delete task;
}

void NThreadPool::SetThreads(size_t threads)
{
    std::vector<std::unique_ptr<Worker>> finished;
    {
        std::lock_guard guard(mGuard);
        if (mShuttingDown)
            return;
        mThreadCount = threads;

        // Workers that have already exited move to the end, and the rest keep their index order.
        auto exited = std::stable_partition(mWorkers.begin(), mWorkers.end(),
                                            [](const std::unique_ptr<Worker>& w) { return !w->exited; });
        std::move(exited, mWorkers.end(), std::back_inserter(finished));
        mWorkers.erase(exited, mWorkers.end());

        // A worker told to end that has not yet left its loop simply stays when its index is wanted again.
        for (size_t index = 0; index < threads; ++index)
        {
            bool present =
                std::any_of(mWorkers.begin(), mWorkers.end(),
                            [index](const std::unique_ptr<Worker>& w) { return w->index == index; });
            if (present)
                continue;
            auto worker = std::make_unique<Worker>();
            worker->index = index;
            Worker* raw = worker.get();
            // raw stays valid after the move into mWorkers, because the Worker lives on the heap
            // behind its unique_ptr.
            worker->thread = std::thread([this, raw] { WorkerMain(raw); });
            mWorkers.push_back(std::move(worker));
        }
    }
    mChanged.notify_all();
    // Joined only after releasing mGuard. An exited worker sets exited while still holding the
    // lock, and its thread cannot return until that lock is released.
    JoinFinishedWorkers(finished);
}

void NThreadPool::JoinFinishedWorkers(std::vector<std::unique_ptr<Worker>>& finished)
{
    for (auto& worker : finished)
        worker->thread.join();
    finished.clear();
}

size_t NThreadPool::GetThreads() const
{
    std::lock_guard guard(mGuard);
    return mThreadCount;
}

void NThreadPool::Pause()
{
    std::lock_guard guard(mGuard);
    mPaused = true;
}

void NThreadPool::Resume()
{
    {
        std::lock_guard guard(mGuard);
        mPaused = false;
    }
    mChanged.notify_all();
}

bool NThreadPool::IsPaused() const
{
    std::lock_guard guard(mGuard);
    return mPaused;
}

size_t NThreadPool::GetPending() const
{
    std::lock_guard guard(mGuard);
    return mPending.size();
}

size_t NThreadPool::GetActive() const
{
    std::lock_guard guard(mGuard);
    return mRunning.size();
}

void NThreadPool::CancelTasks()
{
    std::deque<NThreadPoolTask*> pending;
    {
        std::lock_guard guard(mGuard);
        pending.swap(mPending);
        // Running tasks are only flagged; each one decides for itself when to return.
        for (NThreadPoolTask* task : mRunning)
            task->Cancel();
    }
    for (NThreadPoolTask* task : pending)
    {
        task->Cancel();
        Drop(task);
    }
}

void NThreadPool::WorkerMain(Worker* worker)
{
    NThread::SetName(mName + NString("." + std::to_string(worker->index)));

    std::unique_lock guard(mGuard);
    for (;;)
    {
        // Wakes on shutdown, or on a count lowered below this worker's index, or on pending work
        // while the pool is not paused.
        mChanged.wait(
            guard, [&]
            { return mShuttingDown || worker->index >= mThreadCount || (!mPaused && !mPending.empty()); });
        // Shutdown or a lowered count ends the worker even while tasks are waiting. Otherwise the
        // wait predicate guarantees that mPending is not empty.
        if (mShuttingDown || worker->index >= mThreadCount)
            break;

        NThreadPoolTask* task = mPending.front();
        mPending.pop_front();
        // A task cancelled while it waited is not run, but it is still deleted below.
        if (!task->IsCancelled())
        {
            mRunning.push_back(task);
            guard.unlock();
            try
            {
                task->Run();
            }
            catch (...)
            {
                // A throwing task must not take the worker down with it.
            }
            guard.lock();
            // Removed by value, because other workers add and remove entries in mRunning while
            // this task runs.
            mRunning.erase(std::find(mRunning.begin(), mRunning.end(), task));
        }
        // Deleted without the pool lock: a task's destructor may call back into its owner.
        guard.unlock();
        Drop(task);
        guard.lock();
    }
    worker->exited = true;
}
