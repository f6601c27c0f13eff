/*
 * Tests CBackgroundWorkQueue and its tasks: prerequisite ordering, running a task on the calling
 * thread with CompleteImmediately, the ring of queued work and its growth, and the active-thread
 * limit. The last test releases a dependent before its prerequisite's late completion notice
 * reaches it. LogTask optionally runs a body, records the thread it ran on, then appends its name
 * to a shared log under a lock. Bodies that spin on a release flag keep a worker busy so that the
 * state of queued tasks can be inspected.
 */
#include "Threads/CBackgroundWorkQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
// Records its name in a shared log when it runs.
class LogTask : public CBackgroundTaskBase
{
public:
    // Initialise comes last, after every member is set, since a ready task can start on a worker
    // right away. A null queue leaves the task to be run by Dispatch or CompleteImmediately.
    LogTask(CBackgroundWorkQueue* queue, std::vector<int>& log, std::mutex& lock, int name,
            std::vector<CBackgroundTaskBase*> prerequisites = {}, std::function<void()> body = {})
        : mLog(log), mLock(lock), mName(name), mBody(std::move(body))
    {
        Initialise(queue, prerequisites.data(), int(prerequisites.size()));
    }

    std::thread::id ranOn;

protected:
    // The body runs before the log entry, so a blocking body delays its own entry.
    void Execute() override
    {
        if (mBody)
            mBody();
        ranOn = std::this_thread::get_id();
        std::lock_guard guard(mLock);
        mLog.push_back(mName);
    }

private:
    std::vector<int>& mLog;
    std::mutex& mLock;
    int mName;
    std::function<void()> mBody;
};
} // namespace

TEST(CBackgroundWorkQueue, PrerequisitesRunFirst)
{
    std::vector<int> log;
    std::mutex lock;
    CBackgroundWorkQueue queue;
    std::atomic<bool> release{false};
    LogTask vertex(&queue, log, lock, 1, {}, [&] {
        while (!release)
            std::this_thread::yield();
    });
    LogTask fragment(&queue, log, lock, 2);
    // A null entry among the prerequisites is accepted. The pipeline waits while vertex is held by
    // its body, and it counts as the one waiting task.
    LogTask pipeline(&queue, log, lock, 3, {&vertex, nullptr, &fragment});
    EXPECT_EQ(pipeline.GetState(), CBackgroundTaskBase::kStateWaiting);
    EXPECT_EQ(queue.GetWaitingCount(), 1u);
    release = true;
    // Waiting on the pipeline alone is enough, since it runs only after both prerequisites; all
    // three entries are then logged, with 3 last.
    pipeline.WaitForCompletion();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log.back(), 3);
    EXPECT_EQ(queue.GetWaitingCount(), 0u);
}

TEST(CBackgroundWorkQueue, CompleteImmediatelyRunsTaskAndPrerequisitesHere)
{
    std::vector<int> log;
    std::mutex lock;
    // With no queue, a has no prerequisites and is ready, while b waits on a.
    LogTask a(nullptr, log, lock, 1);
    LogTask b(nullptr, log, lock, 2, {&a});
    EXPECT_EQ(a.GetState(), CBackgroundTaskBase::kStateReady);
    EXPECT_EQ(b.GetState(), CBackgroundTaskBase::kStateWaiting);
    // Runs a and then b on this thread.
    b.CompleteImmediately();
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(b.ranOn, std::this_thread::get_id());
    b.Dispatch(); // complete: runs no more
    EXPECT_EQ(log.size(), 2u);
}

TEST(CBackgroundWorkQueue, CompleteImmediatelyEmptiesTheRingEntry)
{
    std::vector<int> log;
    std::mutex lock;
    CBackgroundWorkQueue queue;
    // With the single worker held by the blocker, the next task can only sit in the ring.
    queue.SetMaxActiveThreads(1);
    std::atomic<bool> release{false};
    LogTask blocker(&queue, log, lock, 1, {}, [&] {
        while (!release)
            std::this_thread::yield();
    });
    // Waiting for the running state makes sure the blocker holds the only worker before the second
    // task is queued.
    while (blocker.GetState() != CBackgroundTaskBase::kStateRunning)
        std::this_thread::yield();
    LogTask queued(&queue, log, lock, 2);
    EXPECT_EQ(queue.GetQueuedWorkCount(), 1u);
    // Running the task here empties its entry; the blocker is still running, so the log shows 2
    // before 1.
    queued.CompleteImmediately();
    EXPECT_EQ(queued.ranOn, std::this_thread::get_id());
    EXPECT_EQ(queue.GetQueuedWorkCount(), 1u); // counted until a worker passes the empty entry
    release = true;
    blocker.WaitForCompletion();
    EXPECT_EQ(log, (std::vector<int>{2, 1}));
}

TEST(CBackgroundWorkQueue, RingGrowsKeepingOrderAndDestructorDrains)
{
    std::vector<int> log;
    std::mutex lock;
    // Declared outside the queue's scope so that the tasks outlive the queue's destructor.
    std::vector<std::unique_ptr<LogTask>> tasks;
    std::atomic<bool> release{false};
    {
        CBackgroundWorkQueue queue;
        queue.SetMaxActiveThreads(1);
        tasks.push_back(std::make_unique<LogTask>(&queue, log, lock, 0, std::vector<CBackgroundTaskBase*>{}, [&] {
            while (!release)
                std::this_thread::yield();
        }));
        while (tasks[0]->GetState() != CBackgroundTaskBase::kStateRunning)
            std::this_thread::yield();
        // 1025 tasks queue behind the blocker, which takes the capacity to 2048 while a single
        // worker remains.
        for (int i = 1; i <= 1025; ++i)
            tasks.push_back(std::make_unique<LogTask>(&queue, log, lock, i));
        EXPECT_EQ(queue.GetCapacity(), 2048u);
        EXPECT_EQ(queue.GetWorkerCount(), 1u);
        release = true;
    } // the destructor runs what is left, in order
    ASSERT_EQ(log.size(), 1026u);
    std::erase(log, 0); // the blocker finishes on its worker at any point
    // Once the blocker's 0 is removed, the rest must be strictly increasing, meaning names 1 to
    // 1025 ran in queued order.
    for (size_t i = 1; i < log.size(); ++i)
        ASSERT_LT(log[i - 1], log[i]) << i;
}

TEST(CBackgroundWorkQueue, LoweredLimitParksWorkersAndRaisingWakesThem)
{
    std::vector<int> log;
    std::mutex lock;
    CBackgroundWorkQueue queue;
    std::vector<std::unique_ptr<LogTask>> tasks;
    // With the default limit, eight short tasks leave four workers.
    for (int i = 0; i < 8; ++i)
        tasks.push_back(std::make_unique<LogTask>(&queue, log, lock, i));
    for (auto& task : tasks)
        task->WaitForCompletion();
    EXPECT_EQ(queue.GetWorkerCount(), 4u);
    // The 32 tasks added under a limit of one still all complete once the limit is raised back to
    // four.
    queue.SetMaxActiveThreads(1);
    for (int i = 8; i < 40; ++i)
        tasks.push_back(std::make_unique<LogTask>(&queue, log, lock, i));
    queue.SetMaxActiveThreads(4);
    for (auto& task : tasks)
        task->WaitForCompletion();
    EXPECT_EQ(log.size(), 40u);
}

// A prerequisite counts as complete before its completion callbacks have run. A dependent completed and
// destroyed in that window must not be reached by its late notifier (nor queued again by it).
TEST(CBackgroundWorkQueue, DependentCompletedBeforeItsNotifierRanIsLeftAlone)
{
    std::vector<int> log;
    std::mutex lock;
    CBackgroundWorkQueue queue;
    // No queue, so the prerequisite runs only through the Dispatch call on the completer thread.
    LogTask prerequisite(nullptr, log, lock, 1);
    // Older callbacks run first and keep the completing thread busy before it reaches the dependent's.
    std::vector<std::unique_ptr<LogTask>> earlier;
    for (int i = 0; i < 4000; ++i)
        earlier.push_back(
            std::make_unique<LogTask>(nullptr, log, lock, 2, std::vector<CBackgroundTaskBase*>{&prerequisite}));
    auto dependent =
        std::make_unique<LogTask>(&queue, log, lock, 3, std::vector<CBackgroundTaskBase*>{&prerequisite});

    // The prerequisite is dispatched on another thread. As soon as it reports complete, the
    // dependent is completed and destroyed here, possibly while the notifier is still working
    // through the earlier callbacks.
    std::thread completer([&] { prerequisite.Dispatch(); });
    while (!prerequisite.IsComplete())
        std::this_thread::yield();
    dependent->CompleteImmediately();
    EXPECT_TRUE(dependent->IsComplete());
    dependent.reset();
    completer.join();
    // The late notice must not have queued the destroyed dependent again.
    EXPECT_EQ(queue.GetWaitingCount(), 0u);
}
