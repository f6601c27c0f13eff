#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <pthread.h>
#include <string>
#include <utility>

// One POSIX thread: created with a stack size, an optional round-robin priority and an optional start gate
// (created suspended); suspend and resume, a join with a time-out, early exit, priority queries and a
// callback when the object is destroyed.
//
// The state the running thread shares with the object (finished flag, result, start gate, suspend count)
// lives in a block both of them hold, so the object may be destroyed while its thread is still on its way
// out.
class CPThread
{
public:
    using ThreadFunction = void* (*)(void* userData, bool& alreadyFinished);

    enum State : int
    {
        kStateNone = 0,
        kStateCreated = 1,  // a thread this object created
        kStateAdopted = 2,  // an existing thread this object stands for
    };

    CPThread();
    CPThread(ThreadFunction function, void* userData, bool createSuspended, unsigned long stackSize,
             const char* name, int priority);
    virtual ~CPThread();

    CPThread(const CPThread&) = delete;
    CPThread& operator=(const CPThread&) = delete;

    // Suspends the thread and returns its suspend count afterwards; -1 without a thread.
    int Suspend();

    // Opens the start gate of a thread created suspended (0); otherwise resumes a suspended thread once
    // and returns the suspend count it had. -1 without a thread.
    int Resume();

    // Waits at most `seconds` (-1: no limit) for the thread function to finish; its result, or null while
    // it has not finished.
    void* Join(double seconds);

    // On the thread itself: runs the shutdown tasks and ends the thread. From another thread: marks the
    // thread finished (it keeps running) and wakes its joiners.
    void Exit(void* result);

    // Marks the thread finished and wakes every joiner.
    void DoShutdownTasks();

    // Makes a default-constructed object stand for the calling thread.
    void SetToCurrentThread();

    void SetThreadName(const char*) {}
    void SetThreadPriority(int priority);
    int GetThreadPriority() const;
    std::pair<int, int> GetPriorityMinMax() const;
    void SetOnDestroyedCallback(std::function<void(void*)> callback);

    int GetState() const { return mState; }
    bool IsFinished() const;
    bool IsCurrentThread() const;
    pthread_t GetPThread() const { return mThread; }

    // Whether the round-robin policy was refused at creation and the thread runs with the default one.
    bool DidFallBackToDefaultPolicy() const { return mFellBack; }

    // The stack size the constructor asks for: at least 16 KiB, rounded to the nearest whole page.
    static size_t RoundStackSize(size_t stackSize, size_t pageSize);

    static void* PThread_Entry(void* argument);

    struct Shared;

private:
    pthread_t mThread{};
    int mState = kStateNone;
    bool mFellBack = false;
    std::shared_ptr<Shared> mShared;
    std::string mName;
    std::function<void(void*)> mOnDestroyed;
};
