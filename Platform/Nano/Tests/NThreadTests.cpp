/*
 * Tests NThread lifetime (start, join, restart, stop), that Stop cuts short a long NThread::Sleep,
 * that Sleep serves the thread's run loop, thread naming within the system's 15-byte limit,
 * main-thread detection, and NThreadUtilities workers, priorities and thread numbers.
 * CountingThread and OnceThread call Stop(true) in their destructors, so the thread is stopped
 * before its members go.
 */
#include "NRunLoop.h"
#include "NSemaphore.h"
#include "NThread.h"
#include "NThreadUtilities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace
{
// Counts loops until asked to stop, sleeping in between.
class CountingThread : public NThread
{
  public:
    ~CountingThread() override { Stop(true); }

    std::atomic<int> mLoops{0};
    NSemaphore mStarted;
    NInterval mSleep = 0.001;

  protected:
    void Run() override
    {
        // ShouldStop is checked before each loop; the first loop signals mStarted so a test knows
        // Run has begun.
        while (!ShouldStop())
        {
            if (++mLoops == 1)
                mStarted.Signal();
            // mSleep is one millisecond by default; the long-sleep test raises it to 60 seconds.
            NThread::Sleep(mSleep);
        }
    }
};

class OnceThread : public NThread
{
  public:
    ~OnceThread() override { Stop(true); }
    std::atomic<int> mRuns{0};
    NThreadID mID{};

  protected:
    void Run() override
    {
        // Records the id of the thread running Run so the test can check it is not the caller's.
        mID = NThread::GetID();
        ++mRuns;
    }
};
} // namespace

TEST(NThread, StartsStopsAndRestarts)
{
    OnceThread thread;
    ASSERT_EQ(thread.Start(), kNoErr);
    thread.Join();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(NThread::AreEqual(thread.mID, NThread::GetID()));

    ASSERT_EQ(thread.Start(64 * 1024), kNoErr); // a finished thread may be started again
    thread.Join();
    // A run count of 2 shows the second Start ran Run again.
    EXPECT_EQ(thread.mRuns, 2);

    CountingThread counting;
    ASSERT_EQ(counting.Start(), kNoErr);
    ASSERT_TRUE(counting.mStarted.Wait(5.0));
    // Starting a thread that is still running fails with kNErrBusy.
    EXPECT_EQ(counting.Start(), kNErrBusy);
    counting.Stop(true);
    EXPECT_FALSE(counting.IsRunning());
    // The stop request stays set after the thread has ended.
    EXPECT_TRUE(counting.ShouldStop());
    EXPECT_GE(counting.mLoops, 1);
}

TEST(NThread, StopEndsALongSleep)
{
    CountingThread thread;
    thread.mSleep = 60.0;
    ASSERT_EQ(thread.Start(), kNoErr);
    ASSERT_TRUE(thread.mStarted.Wait(5.0));
    auto start = std::chrono::steady_clock::now();
    thread.Stop(true);
    // The sleep was 60 seconds, so finishing within five shows Stop interrupted it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(NThread, SleepServesTheThreadsRunLoop)
{
    CountingThread thread;
    ASSERT_EQ(thread.Start(), kNoErr);
    NSemaphore done;
    std::atomic<bool> onThread{false};
    // The function is queued from the test thread and must run on the counting thread while it
    // sleeps; done is passed to AddFunction and waited on below.
    thread.GetRunLoop()->AddFunction([&] { onThread = NThread::GetCurrent() == &thread; }, 0.0, 0.0, &done);
    ASSERT_TRUE(done.Wait(5.0));
    EXPECT_TRUE(onThread);
}

TEST(NThread, NamesAreCutForTheSystemOnCharacterBoundaries)
{
    struct Case
    {
        std::string name, system;
    };
    // The system keeps at most 15 bytes plus a NUL: "VodirPowerNotifier Thread" is cut to its
    // first 15, and in the last case é would take bytes 15 and 16, so it is dropped whole, leaving
    // 14.
    const Case cases[] = {
        {"WinMain", "WinMain"},
        {"VodirPowerNotifier Thread", "VodirPowerNotif"},
        {"abcdefghijklmn\xC3\xA9z", "abcdefghijklmn"}, // 'é' would straddle byte 15
    };
    for (const Case& c : cases)
    {
        std::string system;
        NString full;
        // The name is set on a separate std::thread so the test thread's own name is left alone;
        // GetName still returns the full name.
        std::thread(
            [&]
            {
                NThread::SetName(NString(c.name));
                full = NThread::GetName();
                char buffer[16] = {};
                pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
                system = buffer;
            })
            .join();
        EXPECT_EQ(system, c.system);
        EXPECT_EQ(full.GetStdString(), c.name);
    }
}

TEST(NThread, MainIsTheOwnerOfTheMainRunLoop)
{
    EXPECT_TRUE(NThread::IsMain());
    bool otherIsMain = true;
    std::thread([&] { otherIsMain = NThread::IsMain(); }).join();
    EXPECT_FALSE(otherIsMain);
}

TEST(NThreadUtilities, WorkerRunsPostedWorkBeforeStopping)
{
    NRunLoop* worker = NThreadUtilities::StartWorker("TestWorker");
    ASSERT_NE(worker, nullptr);
    std::string order;
    NString name;
    for (char c : std::string("abc"))
        worker->AddFunction(
            [&, c]
            {
                order += c;
                name = NThread::GetName();
                NThread::USleep(1000);
            });
    // StopWorker runs the functions already posted, in order, before stopping, then sets the
    // pointer to null; a null pointer is accepted and ignored.
    NThreadUtilities::StopWorker(worker);
    EXPECT_EQ(worker, nullptr);
    EXPECT_EQ(order, "abc");
    EXPECT_EQ(name.GetStdString(), "TestWorker");

    NRunLoop* none = nullptr;
    NThreadUtilities::StopWorker(none); // nothing to stop
}

TEST(NThreadUtilities, PriorityCanBeLowered)
{
    std::thread(
        [&]
        {
            // Runs on its own thread so lowering the priority leaves the test thread as it was;
            // one above the maximum is rejected with kNErrParam.
            auto [lowest, highest] = NThreadUtilities::GetPriorityMinMax();
            EXPECT_LT(lowest, highest);
            EXPECT_EQ(NThreadUtilities::SetPriority(lowest), kNoErr);
            EXPECT_EQ(NThreadUtilities::GetPriority(), lowest);
            EXPECT_EQ(NThreadUtilities::SetPriority(highest + 1), kNErrParam);
        })
        .join();
}

TEST(NThreadUtilities, ThreadNumbersAreDistinct)
{
    // Thread numbers are non-zero, differ between threads and stay the same within one thread.
    uint64_t mine = NThreadUtilities::GetThreadNumber();
    uint64_t other = 0;
    std::thread([&] { other = NThreadUtilities::GetThreadNumber(); }).join();
    EXPECT_NE(mine, 0u);
    EXPECT_NE(other, mine);
    EXPECT_EQ(NThreadUtilities::GetThreadNumber(), mine);
}
