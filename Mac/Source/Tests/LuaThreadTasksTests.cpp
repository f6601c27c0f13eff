#include "LuaThreadTasks.h"
#include "zekGame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace LuaThreadTasksTests
{

using namespace Marendo3Hacks;

// A script thread that drains the queue every millisecond until stopped.
class ScriptThread
{
  public:
    ScriptThread()
    {
        SetLuaThreadRunning(true);
        m_thread = std::thread([this] {
            m_id = std::this_thread::get_id();
            while (!m_stop)
            {
                RunLuaThreadTasks();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~ScriptThread()
    {
        m_stop = true;
        m_thread.join();
        SetLuaThreadRunning(false);
    }
    std::thread::id Id() const { return m_id; }

  private:
    std::atomic<bool> m_stop{false};
    std::atomic<std::thread::id> m_id{};
    std::thread m_thread;
};

// Drains once on a short-lived thread, so that the test's own thread never becomes the script thread.
void Drain()
{
    std::thread([] { RunLuaThreadTasks(); }).join();
}

TEST(LuaThreadTasks, QueueOrderAndTasksQueuedDuringADrainWaitForTheNext)
{
    Drain(); // whatever earlier tests left
    std::string log;
    RunTaskOnLuaThreadAsync([&] {
        log += "a";
        RunTaskOnLuaThreadAsync([&] { log += "c"; });
    });
    RunTaskOnLuaThreadAsync([&] { log += "b"; });
    Drain();
    EXPECT_EQ(log, "ab");
    Drain();
    EXPECT_EQ(log, "abc");
    Drain();
    EXPECT_EQ(log, "abc");
}

TEST(LuaThreadTasks, SyncRequestRunsOnTheScriptThread)
{
    ScriptThread script;
    std::thread::id ranOn;
    EXPECT_TRUE(RunTaskOnLuaThreadSync([&] { ranOn = std::this_thread::get_id(); }));
    EXPECT_EQ(ranOn, script.Id());
}

TEST(LuaThreadTasks, SyncRequestAfterStopRunsOnTheCaller)
{
    SetLuaThreadRunning(false);
    std::thread::id ranOn;
    EXPECT_TRUE(RunTaskOnLuaThreadSync([&] { ranOn = std::this_thread::get_id(); }));
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(LuaThreadTasks, SyncRequestWhoseScriptThreadStopsMeanwhileRunsOnTheCaller)
{
    SetLuaThreadRunning(true); // but nothing drains
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        SetLuaThreadRunning(false);
    });
    int runs = 0;
    EXPECT_TRUE(RunTaskOnLuaThreadSync([&] { ++runs; }));
    stopper.join();
    Drain(); // the withdrawn wrapper does nothing
    EXPECT_EQ(runs, 1);
}

TEST(LuaThreadTasks, SyncWaitIsBoundedAndAWithdrawnTaskNeverRuns)
{
    SetLuaThreadRunning(true);
    SetSyncWaitLimit(0.05);
    bool ran = false;
    {
        std::function<void()> task = [&] { ran = true; };
        EXPECT_FALSE(RunTaskOnLuaThreadSync(task));
    }
    Drain();
    EXPECT_FALSE(ran);
    SetSyncWaitLimit(30.0);
    SetLuaThreadRunning(false);
}

TEST(LuaThreadTasks, EngineQueueGoesThroughTheHookOnceRegistered)
{
    Drain();
    std::string log;
    ZEK::PostLuaThreadTask([&] { log += "old "; }); // before the hook: the engine's own queue
    RegisterLuaThreadTaskHooks();
    ZEK::PostLuaThreadTask([&] { log += "engine "; });
    RunTaskOnLuaThreadAsync([&] { log += "port"; });
    std::thread([] { ZEK::RunLuaThreadTasks(); }).join();
    EXPECT_EQ(log, "old engine port");

    // The game's running flag reaches the queue: with nothing draining, a sync request times out while the
    // script thread runs, and runs inline once it has stopped.
    SetSyncWaitLimit(0.03);
    ZEK::SetLuaThreadRunning(true);
    EXPECT_FALSE(RunTaskOnLuaThreadSync([&] { log += "?"; }));
    ZEK::SetLuaThreadRunning(false);
    EXPECT_TRUE(RunTaskOnLuaThreadSync([&] { log += "!"; }));
    EXPECT_EQ(log, "old engine port!");
    SetSyncWaitLimit(30.0);
    ZEK::SetLuaThreadTaskHooks({});
}

} // namespace LuaThreadTasksTests
