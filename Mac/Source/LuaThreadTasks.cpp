/*
 * A queue that carries work from any thread to the script thread, plus a synchronous variant that
 * waits with a deadline. Async callers append under an NMutex; the script thread swaps the whole
 * vector out and runs it. Sync callers share a small state record with the queued wrapper, so
 * either the wrapper runs the task or the caller withdraws it, and a task that has started is
 * waited for until it finishes.
 */
#include "LuaThreadTasks.h"

#include "luaBase.h"
#include "zekGame.h"

#include <NMutex.h>
#include <NRunLoop.h>
#include <NThread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

namespace Marendo3Hacks
{

namespace
{
// 10 ms between polls of a waiting synchronous request.
constexpr double kNThreadSleepTime = 0.01;

NMutex sLuaThreadMutex(3000);
std::vector<std::function<void()>> sLuaThreadTasks;
// Set on the first drain; until then only the game-state loop drains the queue.
std::atomic<NRunLoop*> sLuaRunLoop{nullptr};
std::atomic<bool> sLuaThreadRunning{false};
std::atomic<double> sSyncWaitLimit{30.0};

// The state a synchronous request shares with its queued wrapper, so that a withdrawn request never runs a
// task whose caller has returned.
struct SyncRequest
{
    // Queued moves to Running (set by the wrapper) and then to Done, or Queued moves to Withdrawn
    // (set by the caller); no other change happens.
    enum State
    {
        Queued,
        Running,
        Done,
        Withdrawn
    };
    std::mutex lock;
    State state = Queued;
};
} // namespace

void RunTaskOnLuaThreadAsync(std::function<void()>&& task)
{
    sLuaThreadMutex.Lock();
    sLuaThreadTasks.push_back(std::move(task));
    sLuaThreadMutex.Unlock();
}

bool RunTaskOnLuaThreadSync(const std::function<void()>& task)
{
    if (!sLuaThreadRunning)
    {
        // Nothing drains the queue any more: run here, as the script thread would.
        ZEK::s_LuaAndGameStateCS.Enter();
        task();
        ZEK::s_LuaAndGameStateCS.Leave();
        return true;
    }
    // Shared, so the state outlives the caller when a withdrawn wrapper still runs later.
    auto request = std::make_shared<SyncRequest>();
    // Captured by address: the caller returns early only after marking the request Withdrawn while
    // it is still Queued, and the wrapper then returns without calling the task; in every other
    // case the caller waits for Done.
    const std::function<void()>* caller = &task;
    RunTaskOnLuaThreadAsync([request, caller] {
        {
            std::lock_guard<std::mutex> guard(request->lock);
            if (request->state == SyncRequest::Withdrawn)
                return;
            request->state = SyncRequest::Running;
        }
        (*caller)();
        std::lock_guard<std::mutex> guard(request->lock);
        request->state = SyncRequest::Done;
    });

    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(sSyncWaitLimit.load());
    for (;;)
    {
        {
            std::lock_guard<std::mutex> guard(request->lock);
            if (request->state == SyncRequest::Done)
                return true;
            // Withdrawal happens only from Queued; once the wrapper has set Running, the loop
            // keeps waiting past the deadline. With the 30 s default, a task that starts at 29 s
            // and takes 5 s returns true at 34 s.
            if (request->state == SyncRequest::Queued &&
                (std::chrono::steady_clock::now() >= deadline || !sLuaThreadRunning))
            {
                request->state = SyncRequest::Withdrawn;
                break;
            }
        }
        NThread::Sleep(kNThreadSleepTime);
    }
    // The loop broke out in Queued, so the task never ran; which flag tripped decides between
    // failing and running it here.
    if (sLuaThreadRunning)
        return false; // the script thread did not come round in time
    // The script thread stopped while the request waited: run it here.
    ZEK::s_LuaAndGameStateCS.Enter();
    task();
    ZEK::s_LuaAndGameStateCS.Leave();
    return true;
}

void RunLuaThreadTasks()
{
    if (sLuaRunLoop.load() == nullptr)
    {
        NRunLoop* loop = NRunLoop::GetCurrent();
        sLuaRunLoop = loop;
        // Registers this drain with the current run loop, only the first time it runs.
        loop->AddFunction([] { RunLuaThreadTasks(); }, 0.0, 1.0);
    }
    // Swapping under the lock and running outside it lets a task queue more work without blocking
    // on the mutex; that work waits for the next drain.
    std::vector<std::function<void()>> run;
    sLuaThreadMutex.Lock();
    run.swap(sLuaThreadTasks);
    sLuaThreadMutex.Unlock();
    for (std::function<void()>& task : run)
        task();
}

void SetLuaThreadRunning(bool running)
{
    sLuaThreadRunning = running;
}

bool IsLuaThreadRunning()
{
    return sLuaThreadRunning;
}

void RegisterLuaThreadTaskHooks()
{
    ZEK::LuaThreadTaskHooks hooks;
    // Task posting and draining from the engine go through this file's queue.
    hooks.post = [](std::function<void()>&& task) { RunTaskOnLuaThreadAsync(std::move(task)); };
    hooks.run = [] { RunLuaThreadTasks(); };
    hooks.running = SetLuaThreadRunning;
    ZEK::SetLuaThreadTaskHooks(hooks);
}

void SetSyncWaitLimit(double seconds)
{
    sSyncWaitLimit = seconds;
}

} // namespace Marendo3Hacks
