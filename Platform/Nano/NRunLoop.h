#pragma once

#include "NanoTypes.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

class NSemaphore;

// Identifies a function scheduled on a run loop; unique in the process, 0 for none.
using NRunLoopWorkID = uint64_t;
inline constexpr NRunLoopWorkID kNRunLoopWorkNone = 0;

using NRunLoopFunction = std::function<void()>;

// A queue of functions run, in due-time order, by the one thread that owns the loop while it runs it.
// Functions can be added and removed from any thread. The main run loop belongs to the main thread.
class NRunLoop
{
  public:
    NRunLoop();
    NRunLoop(const NRunLoop&) = delete;
    NRunLoop& operator=(const NRunLoop&) = delete;

    // Pending functions are dropped; semaphores given with them are signalled so that no waiter hangs.
    ~NRunLoop();

    // The main run loop (lives for the whole process), and the calling thread's loop (the main loop on the
    // main thread; made on first use on any other thread and destroyed with it).
    static NRunLoop* GetMain();
    static NRunLoop* GetCurrent();

    // Makes the calling thread the main thread, owner of the main run loop. The process's first thread is
    // the main thread until some thread adopts it.
    static void AdoptMain();

    // Runs the loop on its own thread. seconds < 0: until Stop; 0: one pass over the functions due now;
    // > 0: for that long, or until Stop. Nested runs from inside a function are allowed.
    // Returns kNErrPermission when called from a thread other than the loop's owner.
    NStatus Run(NInterval seconds = kNTimeForever);

    // Makes the current or next Run that waits (seconds != 0) return. Any thread.
    void Stop();

    // Schedules `function` to run after `delay` seconds, then every `interval` seconds when interval > 0.
    // `done`, when given, is signalled after every run. Returns the new id, or kNRunLoopWorkNone for an
    // empty function.
    NRunLoopWorkID AddFunction(const NRunLoopFunction& function, NInterval delay = 0.0,
                               NInterval interval = 0.0, NSemaphore* done = nullptr);

    // Unschedules a function; a call from inside the function itself stops a repeating one. Returns
    // whether the id was scheduled on this loop.
    bool RemoveFunction(NRunLoopWorkID id);

    bool HasFunction(NRunLoopWorkID id) const;
    size_t GetFunctionCount() const;

    // Whether the calling thread owns this loop.
    bool IsCurrent() const;

    // Runs `function` on the main thread and returns once it has run: at once when called on the main
    // thread; otherwise it is queued on the main loop and the caller blocks, calling the wait hook while it
    // waits. An exception thrown by the function is rethrown to the caller.
    static void AddToMainSync(const NRunLoopFunction& function);

    // Schedules `function` on the main loop without waiting (see AddFunction).
    static NRunLoopWorkID AddToMainAsync(const NRunLoopFunction& function, NInterval delay = 0.0,
                                         NInterval interval = 0.0);

    // Hook that a thread waiting in AddToMainSync calls repeatedly (about every millisecond) so that it can
    // serve work sent to it meanwhile. An empty function removes it.
    static void SetWaitMain(const NRunLoopFunction& hook);

    // Wakes the owner if it waits in Run, without stopping it (used to let a sleeping thread see a flag).
    void Wake();

  private:
    friend class NThread;
    friend class NThreadUtilities;

    struct Work
    {
        NRunLoopFunction function;
        NInterval interval = 0.0;
        NSemaphore* done = nullptr;
        double due = 0.0;    // steady-clock seconds
        uint64_t order = 0;  // scheduling order, breaks ties between equal due times
        bool queued = false; // in mQueue (false while it runs)
        bool removed = false;
    };
    using Key = std::pair<double, uint64_t>; // due, order

    // Makes `loop` the calling thread's loop (a thread started by NThread uses the loop its object owns).
    static void SetCurrent(NRunLoop* loop);

    // Runs until the time passes, Stop (when honourStop) or `quit` becomes true.
    NStatus RunUntil(NInterval seconds, bool honourStop, const std::atomic<bool>* quit);
    void RunPass();
    bool IsOwner(uint64_t threadNumber) const;
    void Schedule(NRunLoopWorkID id, Work& work);

    mutable std::mutex mGuard;
    std::condition_variable mChanged;
    std::map<Key, NRunLoopWorkID> mQueue; // waiting functions by due time
    std::unordered_map<NRunLoopWorkID, std::shared_ptr<Work>>
        mWorks; // every live function, queued or running
    uint64_t mNextOrder = 0;
    bool mStopRequested = false;
    bool mWoken = false;
    std::atomic<uint64_t> mOwner{0}; // thread number; 0 until a thread runs it
    uint32_t mDepth = 0;             // nesting of Run on the owner thread
};
