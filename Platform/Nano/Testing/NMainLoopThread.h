#pragma once

#include "NRunLoop.h"
#include "NSemaphore.h"
#include "NThread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

// Runs the main run loop on a thread of its own for the life of the object, so that a test can marshal
// work to "the main thread" while its own thread waits. The constructing thread gets the main thread back
// when the object is destroyed; construct and destroy it on the same thread.
class NMainLoopThread
{
  public:
    NMainLoopThread()
    {
        NSemaphore adopted;
        mThread = std::thread(
            [this, &adopted]
            {
                NThread::SetName("NMainLoop");
                NRunLoop::AdoptMain();
                mID = NThread::GetID();
                adopted.Signal();
                // In slices: the quit function's Stop may be taken by a nested run (a modal alert winding
                // down), and the loop must still see the quit flag.
                while (!mQuit.load(std::memory_order_acquire))
                    NRunLoop::GetMain()->Run(kQuitCheckInterval);
            });
        adopted.Wait();
    }

    ~NMainLoopThread()
    {
        // Let what was posted before run first, then leave the loop.
        NRunLoop::GetMain()->AddFunction(
            [this]
            {
                mQuit.store(true, std::memory_order_release);
                NRunLoop::GetMain()->Stop();
            });
        mThread.join();
        NRunLoop::AdoptMain();
    }

    NMainLoopThread(const NMainLoopThread&) = delete;
    NMainLoopThread& operator=(const NMainLoopThread&) = delete;

    // Runs `function` on the main thread and waits for it.
    void RunSync(const std::function<void()>& function) { NRunLoop::AddToMainSync(function); }

    // Queues `function` on the main thread without waiting.
    NRunLoopWorkID RunAsync(const std::function<void()>& function, NInterval delay = 0.0)
    {
        return NRunLoop::AddToMainAsync(function, delay);
    }

    // Runs `probe` on the main thread every 10 ms until it answers true, for at most `seconds`.
    bool WaitFor(const std::function<bool()>& probe, double seconds = 10.0)
    {
        for (int i = 0; i < int(seconds * 100); ++i)
        {
            bool done = false;
            RunSync([&] { done = probe(); });
            if (done)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Waits until everything queued so far without delay has run.
    void Flush()
    {
        RunSync([] {});
    }

    NThreadID GetID() const { return mID; }

  private:
    static constexpr NInterval kQuitCheckInterval = 0.05;

    std::thread mThread;
    std::atomic<bool> mQuit{false};
    NThreadID mID{};
};
