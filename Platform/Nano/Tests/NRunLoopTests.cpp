/*
 * Tests NRunLoop: timing and order of functions, repeating functions and their removal, stopping,
 * thread ownership, done semaphores, and calls into the main loop. The first tests use the current
 * thread's loop and run it with time limits. The later ones use NMainLoopThread, which runs the
 * main loop on another thread, so that AddToMainSync and AddToMainAsync called from other threads
 * can be seen to execute there.
 */
#include "NRunLoop.h"
#include "NSemaphore.h"
#include "NThread.h"
#include "NThreadUtilities.h"
#include "Testing/NMainLoopThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Converts a steady_clock duration to seconds as a double for comparison with run limits.
double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}
} // namespace

TEST(NRunLoop, RunsDueFunctionsInTimeThenAddOrder)
{
    NRunLoop* loop = NRunLoop::GetCurrent();
    std::string order;
    // Due in 30 ms, so it runs last even though it is added first.
    loop->AddFunction([&] { order += 'c'; }, 0.03);
    loop->AddFunction([&] { order += 'a'; });
    loop->AddFunction([&] { order += 'b'; });
    loop->AddFunction(
        [&]
        {
            order += 'd';
            loop->AddFunction([&] { order += 'e'; }); // lands in the next pass
        });

    // A zero limit makes one pass: a, b and d are due and run in add order, while e, added during
    // the pass, and c, not yet due, wait.
    loop->Run(0.0);
    EXPECT_EQ(order, "abd");
    loop->Run(0.0);
    EXPECT_EQ(order, "abde");

    auto start = std::chrono::steady_clock::now();
    // This run lasts its full 0.2 seconds and runs c once it falls due, leaving nothing behind.
    loop->Run(0.2);
    EXPECT_EQ(order, "abdec");
    EXPECT_GE(Seconds(std::chrono::steady_clock::now() - start), 0.19);
    EXPECT_EQ(loop->GetFunctionCount(), 0u);
}

TEST(NRunLoop, RejectsEmptyFunctionsAndUnknownIds)
{
    NRunLoop* loop = NRunLoop::GetCurrent();
    // An empty function is not added and gets kNRunLoopWorkNone, which RemoveFunction then refuses
    // like any unknown id.
    EXPECT_EQ(loop->AddFunction(NRunLoopFunction()), kNRunLoopWorkNone);
    EXPECT_FALSE(loop->RemoveFunction(kNRunLoopWorkNone));
    EXPECT_FALSE(loop->RemoveFunction(123456789));
}

TEST(NRunLoop, RemovedRepeatingFunctionStops)
{
    NRunLoop* loop = NRunLoop::GetCurrent();
    int outside = 0, inside = 0;
    // Both functions repeat every 5 ms from now. The second removes itself from inside its own
    // body on its third call.
    NRunLoopWorkID outsideID = loop->AddFunction([&] { ++outside; }, 0.0, 0.005);
    NRunLoopWorkID insideID = kNRunLoopWorkNone;
    // insideID is assigned before the loop runs, so the lambda reads the real id when it fires.
    insideID = loop->AddFunction(
        [&]
        {
            if (++inside == 3)
            {
                EXPECT_TRUE(loop->RemoveFunction(insideID));
            }
        },
        0.0, 0.005);

    // Over 100 ms the outside function keeps repeating, so it runs at least as often as inside
    // did.
    loop->Run(0.1);
    EXPECT_EQ(inside, 3);
    EXPECT_GE(outside, 3);
    EXPECT_TRUE(loop->HasFunction(outsideID));
    EXPECT_FALSE(loop->HasFunction(insideID));

    EXPECT_TRUE(loop->RemoveFunction(outsideID));
    const int stoppedAt = outside;
    loop->Run(0.05);
    EXPECT_EQ(outside, stoppedAt);
    EXPECT_EQ(loop->GetFunctionCount(), 0u);
}

TEST(NRunLoop, StopFromAnotherThreadEndsRun)
{
    NRunLoop* loop = NRunLoop::GetCurrent();
    // The function is added from another thread but runs on this loop's thread, where Stop ends
    // Run(kNTimeForever) with kNoErr.
    std::thread stopper([loop] { loop->AddFunction([loop] { loop->Stop(); }); });
    EXPECT_EQ(loop->Run(kNTimeForever), kNoErr);
    stopper.join();

    // A stop asked while nothing runs is kept for the next waiting run, not for a single pass.
    loop->Stop();
    // The zero-limit pass leaves the stop pending, so the following 5 second run returns in well
    // under a second.
    loop->Run(0.0);
    auto start = std::chrono::steady_clock::now();
    loop->Run(5.0);
    EXPECT_LT(Seconds(std::chrono::steady_clock::now() - start), 1.0);
}

TEST(NRunLoop, OnlyItsThreadRunsIt)
{
    NRunLoop* loop = NRunLoop::GetCurrent();
    NStatus status = kNoErr;
    // Run called from a thread that does not own the loop returns kNErrPermission.
    std::thread([&] { status = loop->Run(0.0); }).join();
    EXPECT_EQ(status, kNErrPermission);

    NRunLoop* other = nullptr;
    std::thread(
        [&]
        {
            // Each thread gets its own current loop, distinct from this thread's.
            other = NRunLoop::GetCurrent();
            EXPECT_TRUE(other->IsCurrent());
        })
        .join();
    EXPECT_NE(other, loop);
}

TEST(NRunLoop, DoneSemaphoreIsSignalledAfterEachRun)
{
    NRunLoop* worker = NThreadUtilities::StartWorker("RunLoopDone");
    ASSERT_NE(worker, nullptr);
    NSemaphore done;
    std::atomic<bool> ran{false};
    // The fourth argument is signalled after the function runs, so waiting on it shows the worker
    // ran it.
    worker->AddFunction([&] { ran = true; }, 0.0, 0.0, &done);
    ASSERT_TRUE(done.Wait(5.0));
    EXPECT_TRUE(ran);
    NThreadUtilities::StopWorker(worker);
    // StopWorker also sets the caller's pointer to nullptr.
    EXPECT_EQ(worker, nullptr);

    // A function dropped with its loop still releases its waiter.
    NSemaphore dropped;
    {
        NRunLoop loop;
        // Due in 60 seconds, so it is still pending when the loop is destroyed at the closing
        // brace.
        loop.AddFunction([] {}, 60.0, 0.0, &dropped);
    }
    EXPECT_TRUE(dropped.Wait(kNTimeNone));
}

TEST(NRunLoop, SyncCallRunsInlineOnTheMainThread)
{
    ASSERT_TRUE(NThread::IsMain());
    bool ran = false;
    // On the main thread the function runs before AddToMainSync returns.
    NRunLoop::AddToMainSync([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(NRunLoop::GetCurrent(), NRunLoop::GetMain());
}

TEST(NRunLoop, SyncCallFromWorkerWaitsForTheRunningMainLoop)
{
    // From here the main loop runs on another thread, so the test thread is no longer main.
    NMainLoopThread mainLoop;
    EXPECT_FALSE(NThread::IsMain());

    std::vector<int> seen;
    NThreadID ranOn{};
    std::thread worker(
        [&]
        {
            // Each sync call waits for its function to finish on the main loop, so the three run
            // in order 0, 1, 2.
            for (int i = 0; i < 3; ++i)
                NRunLoop::AddToMainSync(
                    [&, i]
                    {
                        EXPECT_TRUE(NThread::IsMain());
                        ranOn = NThread::GetID();
                        seen.push_back(i);
                    });
        });
    worker.join();
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(NThread::AreEqual(ranOn, mainLoop.GetID()));

    // An exception thrown on the main loop reaches the caller of RunSync.
    EXPECT_THROW(mainLoop.RunSync([] { throw std::runtime_error("boom"); }), std::runtime_error);
}

TEST(NRunLoop, WaitHookRunsWhileTheCallerWaits)
{
    NMainLoopThread mainLoop;
    std::atomic<int> hookCalls{0};
    NSemaphore release;
    // Installs a function for the main thread to call while it waits; this one counts its calls
    // and signals release.
    NRunLoop::SetWaitMain(
        [&]
        {
            ++hookCalls;
            release.Signal();
        });

    // The main thread waits for the hook: without it the call would never finish.
    mainLoop.RunSync([&] { EXPECT_TRUE(release.Wait(5.0)); });
    EXPECT_GE(hookCalls.load(), 1);
    // Installs an empty function, so the hook and its references to these locals do not outlive
    // the test.
    NRunLoop::SetWaitMain(NRunLoopFunction());
}

TEST(NRunLoop, AsyncMainFunctionsRepeatUntilRemoved)
{
    NMainLoopThread mainLoop;
    std::atomic<int> ticks{0};
    NSemaphore third;
    // First call after 10 ms, then every 5 ms; third is signalled on the third tick.
    NRunLoopWorkID id = NRunLoop::AddToMainAsync(
        [&]
        {
            if (++ticks == 3)
                third.Signal();
        },
        0.01, 0.005);
    ASSERT_NE(id, kNRunLoopWorkNone);
    ASSERT_TRUE(third.Wait(5.0));

    EXPECT_TRUE(NRunLoop::GetMain()->RemoveFunction(id));
    // The count is taken after one Flush and checked after another Flush 30 ms later, a span of
    // several 5 ms periods in which no tick may come.
    mainLoop.Flush();
    const int stoppedAt = ticks;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    mainLoop.Flush();
    EXPECT_EQ(ticks, stoppedAt);
}
