/*
 * Tests NThreadPool: tasks run on threads named after the pool, a paused or zero-thread pool keeps
 * work queued, cancellation drops queued tasks, and every task the pool is given is destroyed, run
 * or not. ProbeTask bumps shared atomic counters when it runs and when it is destroyed, and an
 * optional semaphore holds it inside Run so a test can keep a worker busy.
 */
#include "NSemaphore.h"
#include "NThread.h"
#include "NThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>

namespace
{
// Records its fate: ran or not, and its destruction.
class ProbeTask : public NThreadPoolTask
{
  public:
    // The counters are held by reference, so they must outlive the task, which the pool deletes.
    ProbeTask(std::atomic<int>& ran, std::atomic<int>& destroyed, NSemaphore* gate = nullptr)
        : mRan(ran), mDestroyed(destroyed), mGate(gate)
    {
    }
    ~ProbeTask() override { ++mDestroyed; }
    void Run() override
    {
        if (mGate != nullptr)
            mGate->Wait();
        ++mRan;
    }

  private:
    std::atomic<int>& mRan;
    std::atomic<int>& mDestroyed;
    NSemaphore* mGate;
};
} // namespace

TEST(NThreadPool, RunsTasksOnNamedThreads)
{
    NThreadPool pool("Pool", 3);
    EXPECT_EQ(pool.GetThreads(), 3u);
    std::mutex guard;
    std::set<std::string> names;
    NSemaphore done;
    // Thirty tasks share three threads; the set only records which names appeared and does not
    // require all three.
    for (int i = 0; i < 30; ++i)
        pool.Add(
            [&]
            {
                {
                    std::lock_guard hold(guard);
                    names.insert(NThread::GetName().GetStdString());
                }
                done.Signal();
            });
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(done.Wait(5.0));
    for (const std::string& name : names)
        EXPECT_TRUE(name == "Pool.0" || name == "Pool.1" || name == "Pool.2") << name;
}

TEST(NThreadPool, PausedOrEmptyPoolKeepsTasksQueued)
{
    std::atomic<int> ran{0}, destroyed{0};
    // With zero threads nothing can run, and after Pause, growing to two threads still leaves both
    // tasks pending.
    NThreadPool pool("Paused", 0);
    pool.Add(new ProbeTask(ran, destroyed));
    pool.Pause();
    pool.SetThreads(2);
    pool.Add(new ProbeTask(ran, destroyed));
    EXPECT_TRUE(pool.IsPaused());
    EXPECT_EQ(pool.GetPending(), 2u);
    EXPECT_EQ(ran, 0);

    pool.Resume();
    // Polls for up to about five seconds until both tasks are destroyed, which happens after they
    // run.
    for (int i = 0; i < 5000 && destroyed < 2; ++i)
        NThread::USleep(1000);
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(destroyed, 2);

    // Shrinking and growing again keeps the pool working.
    pool.SetThreads(1);
    pool.SetThreads(3);
    NSemaphore done;
    pool.Add([&] { done.Signal(); });
    EXPECT_TRUE(done.Wait(5.0));
}

TEST(NThreadPool, CancelledAndLeftoverTasksAreDroppedUnrun)
{
    std::atomic<int> ran{0}, destroyed{0};
    NSemaphore gate;
    {
        NThreadPool pool("Drop", 1);
        auto* blocker = new ProbeTask(ran, destroyed, &gate);
        pool.Add(blocker);
        // Waits until the blocker is inside Run, so it counts as active rather than pending before
        // more tasks queue behind it.
        while (pool.GetActive() == 0)
            NThread::USleep(100);

        auto* cancelled = new ProbeTask(ran, destroyed);
        pool.Add(cancelled);
        // Cancelled while still queued, it is dropped together with the next two, so CancelTasks
        // destroys three tasks; the running blocker is only flagged.
        cancelled->Cancel();
        pool.Add(new ProbeTask(ran, destroyed));
        pool.Add(new ProbeTask(ran, destroyed));

        pool.CancelTasks(); // drops the two waiting ones, flags the running one
        EXPECT_TRUE(blocker->IsCancelled());
        EXPECT_EQ(pool.GetPending(), 0u);
        EXPECT_EQ(destroyed, 3);

        // The pool is destroyed at the end of this block while paused with two tasks queued; they
        // are deleted unrun, and signalling the gate lets the blocker finish.
        pool.Pause(); // the next two are left over when the pool goes
        pool.Add(new ProbeTask(ran, destroyed));
        pool.Add(new ProbeTask(ran, destroyed));
        gate.Signal();
    }
    EXPECT_EQ(ran, 1);       // only the blocker ran...
    EXPECT_EQ(destroyed, 6); // ...but every task was destroyed
}

TEST(NThreadPool, MainPoolExists)
{
    NThreadPool* pool = NThreadPool::GetMain();
    ASSERT_NE(pool, nullptr);
    // GetMain returns the same pool on every call.
    EXPECT_EQ(pool, NThreadPool::GetMain());
    EXPECT_GE(pool->GetThreads(), 1u);
    NSemaphore done;
    pool->Add([&] { done.Signal(); });
    EXPECT_TRUE(done.Wait(5.0));
}
