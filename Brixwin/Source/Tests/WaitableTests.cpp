/*
 * Tests the waitable objects behind the Win32 handles: CHEvent, CHSemaphore, CHMutex and the alarm
 * registrations read through CHAlarmEvent. A handle from a Create call is cast straight to its
 * class, so the ForTesting accessors can read internal state; a negative count equals minus the
 * number of registered waiters. An alarm links an object to an alarm event under an index. A
 * signalling transition reports that index once to WaitAndObtainAlarms, and InvalidateAlarms
 * starts a new session whose old registrations are queued for cancellation at the object's next
 * trigger.
 */
#include "Threads/CHAlarmEvent.h"
#include "Threads/CHEvent.h"
#include "Threads/CHMutex.h"
#include "Threads/CHSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

// Two sets on an unsignalled auto-reset event do not add up: one wait takes the signal and the
// next one times out.
TEST(Events, AutoResetSetTwiceSatisfiesOneWait)
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    SetEvent(event);
    SetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), DWORD(WAIT_TIMEOUT));
    CloseHandle(event);
}

TEST(Events, ManualResetReleasesEveryWaiterAndStaysSignalled)
{
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0)
                released.fetch_add(1);
        });
    // A count of -3 shows all three waiters are registered, so the reset and set below act on
    // blocked threads instead of racing their arrival.
    while (static_cast<CHEvent*>(event)->GetStateForTesting().count != -3)
        std::this_thread::yield();
    ResetEvent(event); // with waiters registered: no effect
    // One set releases all three, and the event stays signalled afterwards.
    SetEvent(event);
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    CloseHandle(event);
}

TEST(Events, TimedWaitersRacingASetNeverLoseTheToken)
{
    // Each round: a waiter with a short limit against a set at about the same moment. Either the waiter
    // takes the signal, or it times out and the signal is left for the next wait.
    CHEvent event(NString(), false, false);
    for (int round = 0; round < 300; ++round)
    {
        std::atomic<bool> got{false};
        // The short limit makes the timeout expire at about the moment the main thread sets the
        // event.
        std::thread waiter([&] { got = event.Wait(0.0005); });
        event.Set();
        waiter.join();
        if (!got)
        {
            EXPECT_TRUE(event.Wait(0)) << round;
        }
        // After each round the state word must be back at rest: no waiters counted and no pending
        // or timed entries left over.
        const SyncStateWord state = event.GetStateForTesting();
        ASSERT_EQ(state.count, 0) << round;
        ASSERT_EQ(state.pending, 0u) << round;
        ASSERT_EQ(state.timed, 0u) << round;
    }
}

TEST(Semaphores, RefusedReleaseKeepsCountAndStillTriggersAlarms)
{
    HANDLE semaphore = CreateSemaphoreW(nullptr, 2, 2, nullptr);
    LONG previous = -1;
    // The count is already at its maximum of 2, so even one more is refused, and previous keeps
    // its -1.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, -1); // not written when refused
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 0, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(semaphore, -1, nullptr));

    // Increment's result is not a success flag: it is true here for a refused release and false in
    // the next test for one that released waiters.
    auto* object = static_cast<CHSemaphore*>(semaphore);
    int before = -1;
    CHAlarmEvent alarm(NString(), false, false);
    alarm.AddAlarm(object, 4);
    EXPECT_TRUE(object->Increment(1, &before)); // refused, but the alarm is raised
    EXPECT_EQ(before, 2);
    std::vector<int32_t> reported;
    EXPECT_TRUE(alarm.WaitAndObtainAlarms(reported, 0));
    EXPECT_EQ(reported, std::vector<int32_t>{4});
    alarm.InvalidateAlarms();

    // Taking one unit leaves 1, so releasing one now succeeds and reports 1 as the previous count.
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 1);
    CloseHandle(semaphore);

    HANDLE unlimited = CreateSemaphoreW(nullptr, 0, 0, nullptr);
    // A maximum of 0 is stored as the largest LONG.
    EXPECT_EQ(static_cast<CHSemaphore*>(unlimited)->GetMaximumCount(), 0x7FFFFFFF);
    CloseHandle(unlimited);
}

TEST(Semaphores, IncrementReleasesWaitersAndKeepsTheRest)
{
    CHSemaphore semaphore(NString(), 0, 10);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] { EXPECT_TRUE(semaphore.Wait(-1)); });
    // A count of -2 shows both waiters are blocked before the increment.
    while (semaphore.GetStateForTesting().count != -2)
        std::this_thread::yield();
    int previous = -1;
    // Increment by 3 from count 0 with two waiters gives one unit to each waiter and keeps the
    // third, so the count ends at 1 and the previous count reads 0.
    EXPECT_FALSE(semaphore.Increment(3, &previous));
    EXPECT_EQ(previous, 0);
    for (auto& waiter : waiters)
        waiter.join();
    EXPECT_EQ(semaphore.GetStateForTesting().count, 1);
}

TEST(Mutexes, RecursiveOwnershipAndReferences)
{
    HANDLE mutex = CreateMutexW(nullptr, FALSE, u"WaitableTestsMutex");
    EXPECT_EQ(GetLastError(), DWORD(ERROR_SUCCESS));
    auto* object = static_cast<CHMutex*>(mutex);
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    // Each ownership level adds a retain: 1 for the handle plus 2 for the two waits gives 3.
    EXPECT_EQ(object->GetRetainCount(), 3);

    DWORD other = 0;
    // While the mutex is owned, another thread times out; its ReleaseMutex is refused.
    std::thread([&] { other = WaitForSingleObject(mutex, 0); }).join();
    EXPECT_EQ(other, DWORD(WAIT_TIMEOUT));
    std::thread([&] { EXPECT_FALSE(ReleaseMutex(mutex)); }).join(); // not the owner: nothing changes
    EXPECT_EQ(object->GetRetainCount(), 3);

    // The first release leaves one level still owned, so the other thread times out again; only
    // the second release frees the mutex.
    EXPECT_TRUE(ReleaseMutex(mutex));
    std::thread([&] { other = WaitForSingleObject(mutex, 0); }).join();
    EXPECT_EQ(other, DWORD(WAIT_TIMEOUT));
    EXPECT_TRUE(ReleaseMutex(mutex));
    // The other thread takes and releases it at once, so the retain count falls back to the
    // handle's 1.
    std::thread([&] {
        other = WaitForSingleObject(mutex, 0);
        ReleaseMutex(mutex);
    }).join();
    EXPECT_EQ(other, WAIT_OBJECT_0);
    EXPECT_EQ(object->GetRetainCount(), 1);
    CloseHandle(mutex);
}

TEST(Alarms, AnObjectTriggeringTwiceIsReportedOnce)
{
    CHEvent first(NString(), true, false);
    CHEvent second(NString(), true, false);
    CHAlarmEvent alarm(NString(), false, false);
    alarm.AddAlarm(&first, 0);
    alarm.AddAlarm(&second, 1);
    // second triggers twice but is reported once, and the order follows the first trigger of each:
    // 1, then 0.
    second.Set();
    second.Reset();
    second.Set();
    first.Set();
    std::vector<int32_t> reported;
    ASSERT_TRUE(alarm.WaitAndObtainAlarms(reported, 1.0));
    EXPECT_EQ(reported, (std::vector<int32_t>{1, 0}));

    // After invalidation the old registrations are ignored and go at the next trigger.
    const int oldSession = alarm.GetSessionID();
    alarm.InvalidateAlarms();
    EXPECT_NE(alarm.GetSessionID(), oldSession);
    // Invalidation only queues a cancellation on first; the reset and set below are the trigger
    // that applies it, leaving no registrations and nothing to report.
    EXPECT_EQ(first.GetCanceledAlarmCountForTesting(), 1u);
    first.Reset();
    first.Set();
    EXPECT_EQ(first.GetAlarmCountForTesting(), 0u);
    reported.clear();
    EXPECT_FALSE(alarm.WaitAndObtainAlarms(reported, 0));
}

TEST(Alarms, ElevenQueuedCancellationsAreAppliedAtOnceWhenNoTriggerIsRecent)
{
    CHEvent object(NString(), true, false);
    CHAlarmEvent alarm(NString(), false, false);
    for (int session = 1; session <= 11; ++session)
        object.RequestAlarm(-session, alarm);
    for (int session = 1; session <= 10; ++session)
        object.CancelAlarm(-session, alarm);
    // Ten cancellations stay queued while all eleven registrations remain. The eleventh, with no
    // trigger in between, applies the whole batch at once and leaves both counts at 0.
    EXPECT_EQ(object.GetCanceledAlarmCountForTesting(), 10u); // batched for the next trigger
    EXPECT_EQ(object.GetAlarmCountForTesting(), 11u);
    object.CancelAlarm(-11, alarm);
    EXPECT_EQ(object.GetCanceledAlarmCountForTesting(), 0u);
    EXPECT_EQ(object.GetAlarmCountForTesting(), 0u);

    // A registration whose cancellation is still queued just takes the cancellation back.
    object.RequestAlarm(-1, alarm);
    object.CancelAlarm(-1, alarm);
    object.RequestAlarm(-1, alarm);
    EXPECT_EQ(object.GetCanceledAlarmCountForTesting(), 0u);
    EXPECT_EQ(object.GetAlarmCountForTesting(), 1u);
    // The cancellation is queued once more, and the Set below applies it.
    object.CancelAlarm(-1, alarm);
    object.Set(); // the trigger applies what is queued
    EXPECT_EQ(object.GetAlarmCountForTesting(), 0u);
}

TEST(Alarms, SettingASignalledEventRaisesNoAlarm)
{
    CHEvent event(NString(), true, true);
    CHAlarmEvent alarm(NString(), false, false);
    alarm.AddAlarm(&event, 0);
    // The event starts signalled, so this set is no transition and raises no alarm; after a reset
    // the set reports index 0.
    event.Set();
    std::vector<int32_t> reported;
    EXPECT_FALSE(alarm.WaitAndObtainAlarms(reported, 0));
    event.Reset();
    event.Set();
    EXPECT_TRUE(alarm.WaitAndObtainAlarms(reported, 0));
    EXPECT_EQ(reported, std::vector<int32_t>{0});
    alarm.InvalidateAlarms();
}
