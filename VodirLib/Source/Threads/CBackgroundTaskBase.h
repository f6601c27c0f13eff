#pragma once

#include <atomic>
#include <cstdint>

class CBackgroundWorkQueue;
class NSemaphore;

// A unit of background work. It may depend on other tasks (its prerequisites) and is queued only once all of
// them are complete; any thread can force it to completion at once.
class CBackgroundTaskBase
{
public:
    enum TaskState : uint64_t
    {
        kStateWaiting = 0,
        kStateReady = 1,
        kStateRunning = 2,
        kStateComplete = 3,
    };

    // Run on the thread that completed the task, oldest first, then destroyed.
    class CompletionCallback
    {
    public:
        virtual ~CompletionCallback() = default;
        virtual void Execute(CBackgroundTaskBase* task) = 0;

        CompletionCallback* mNext = nullptr; // older node
        CompletionCallback* mRunLink = nullptr;
    };

    CBackgroundTaskBase() = default;
    virtual ~CBackgroundTaskBase();

    CBackgroundTaskBase(const CBackgroundTaskBase&) = delete;
    CBackgroundTaskBase& operator=(const CBackgroundTaskBase&) = delete;

    // Binds the task to a queue (or none) and its prerequisites (null entries ignored) and queues it when it
    // is ready. Called once, by the derived class's constructor, after its own fields are set.
    void Initialise(CBackgroundWorkQueue* queue, CBackgroundTaskBase** prerequisites, int count);

    // Runs the task on the calling thread unless it is running or complete.
    void Dispatch();

    // Makes sure the task is complete on return, running it and its prerequisites here where nobody has.
    void CompleteImmediately();

    // Blocks until the task is complete.
    void WaitForCompletion();

    TaskState GetState() const { return TaskState(mStateWord.load() & 3); }
    bool IsComplete() const { return GetState() == kStateComplete; }

protected:
    virtual void Execute() = 0;

private:
    friend class CBackgroundWorkQueue;
    class PrerequisiteNotifier;
    class Waiter;

    // Pushes a callback onto the list unless the task is already complete; false if it was.
    bool AddCallback(CompletionCallback* callback);
    void OnPrerequisiteDone(int index);
    void BecomeReady();

    CBackgroundWorkQueue* mQueue = nullptr;
    std::atomic<int64_t> mQueueSequence{-1}; // set under the queue lock; read outside it
    std::atomic<bool> mWorkerHolds{false};   // a worker took it from the queue and is not done with it yet
    std::atomic<uint64_t> mStateWord{kStateWaiting};
    std::atomic<int32_t> mPendingCount{1};
    std::atomic<int32_t> mNotifiersRunning{0}; // prerequisite notifiers inside OnPrerequisiteDone
    std::atomic<CBackgroundTaskBase*>* mPrerequisites = nullptr;
    int mPrerequisiteCount = 0;
};
