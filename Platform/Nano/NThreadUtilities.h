#pragma once

#include "NString.h"
#include "NanoTypes.h"

#include <cstddef>
#include <cstdint>
#include <utility>

class NRunLoop;

// Helpers for the calling thread, and worker threads that do nothing but serve their run loop.
class NThreadUtilities
{
  public:
    // A number that identifies the calling thread for the life of the process (never 0, never reused).
    static uint64_t GetThreadNumber();

    // Range of priorities for the calling thread's scheduling policy, lowest first. Time-shared threads
    // use the niceness range turned round (-19 is nice 19, the lowest; 20 is nice -20); real-time threads
    // use the policy's own range.
    static std::pair<int, int> GetPriorityMinMax();
    static int GetPriority();

    // Raising a time-shared thread above its current priority needs privilege and may be refused.
    static NStatus SetPriority(int priority);

    // Starts a thread named `name` (when not empty) that runs its run loop until StopWorker, and returns
    // that run loop once the thread is up; null when the thread cannot be created.
    static NRunLoop* StartWorker(const NString& name, size_t stackSize = 0);

    // Stops the worker after everything already posted to its run loop has run, waits until the thread
    // has ended, and clears `runLoop`. Must not be called from the worker itself.
    static void StopWorker(NRunLoop*& runLoop);
};
