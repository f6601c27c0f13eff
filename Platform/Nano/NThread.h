#pragma once

#include "NString.h"
#include "NanoTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>

class NRunLoop;

using NThreadID = pthread_t;

// A thread whose body is the virtual Run. Each started thread has its own run loop, which NThread::Sleep
// serves. A derived class must call Stop(true) in its own destructor when Run uses its members.
class NThread
{
  public:
    NThread();
    NThread(const NThread&) = delete;
    NThread& operator=(const NThread&) = delete;

    // Asks the thread to stop and waits for it.
    virtual ~NThread();

    // Starts Run on a new thread (stackSize 0: the system default). A thread whose Run has returned may be
    // started again. kNErrBusy while it is running; kNErrMemory when the system refuses a thread.
    NStatus Start(size_t stackSize = 0);

    // Asks the thread to stop (ShouldStop turns true, a Sleep in progress ends) and, when `wait`, waits until
    // Run has returned. Waiting is skipped when called from the thread itself.
    void Stop(bool wait = true);

    // Waits until Run has returned; returns at once when called from the thread itself.
    void Join();

    bool ShouldStop() const { return mStopRequested.load(std::memory_order_acquire); }
    bool IsRunning() const { return mRunning.load(std::memory_order_acquire); }

    // The thread's run loop; exists from Start until the object is destroyed.
    NRunLoop* GetRunLoop() const;

    // Sleeps for `seconds` while serving the calling thread's run loop. On an NThread that is asked to
    // stop, it returns early. 0 serves the loop once.
    static void Sleep(NInterval seconds);

    // Sleeps without serving the run loop.
    static void USleep(uint64_t microseconds);

    // Names the calling thread. The system keeps at most 15 bytes (cut on a character boundary); GetName
    // returns the whole name.
    static void SetName(const NString& name);
    static NString GetName();

    // The calling thread's system handle.
    static NThreadID GetID();
    static bool AreEqual(NThreadID a, NThreadID b);

    // Whether the calling thread is the main thread, the owner of the main run loop.
    static bool IsMain();

    // The NThread object running on the calling thread, or null.
    static NThread* GetCurrent();

  protected:
    virtual void Run() = 0;

  private:
    static void* Entry(void* object);

    std::mutex mLifeGuard; // serialises Start and the join in Stop
    std::unique_ptr<NRunLoop> mRunLoop;
    pthread_t mThread{};
    bool mJoinable = false;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mStopRequested{false};
};
