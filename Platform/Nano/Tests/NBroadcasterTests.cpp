/*
 * Checks NBroadcaster and NListener together: message codes, delivery order without duplicates,
 * unlinking when either side is destroyed first, changes to the links during a broadcast, and
 * destroying a listener while another thread delivers to it. Recorder appends its tag to a shared
 * log on each message, so the log shows who heard what, and in which order.
 */
#include "NBroadcaster.h"
#include "NListener.h"
#include "NSemaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace
{
class Recorder : public NListener
{
  public:
    Recorder(std::string& log, char tag) : mLog(log), mTag(tag) {}
    // Unlinks from each broadcaster while the Recorder is still whole; the last test shows this
    // call waits for a delivery in progress.
    ~Recorder() override { RemoveFromBroadcasters(); }

    void DoMessage(NBroadcastMsg message, const void* param) override
    {
        mLog += mTag;
        mLastMessage = message;
        mLastParam = param;
        if (mOnMessage)
            mOnMessage();
    }

    std::string& mLog;
    char mTag;
    NBroadcastMsg mLastMessage = 0;
    const void* mLastParam = nullptr;
    // Runs inside DoMessage, letting a test remove, add or destroy objects in the middle of a
    // broadcast.
    std::function<void()> mOnMessage;
};
} // namespace

TEST(NBroadcaster, MessageCodesPackFourCharacters)
{
    static_assert(NMakeBroadcastMsg("wdie") == 0x77646965);
    static_assert(NMakeBroadcastMsg("fpnc") == 0x66706E63);
}

TEST(NBroadcaster, DeliversInOrderOnceEach)
{
    std::string log;
    Recorder a(log, 'a'), b(log, 'b');
    NBroadcaster broadcaster;
    EXPECT_FALSE(broadcaster.HasListeners());
    broadcaster.AddListener(&b);
    broadcaster.AddListener(&a);
    // Adding b a second time and adding nullptr are both ignored, so the count stays 2 and b hears
    // each message once, in the order it was first added.
    broadcaster.AddListener(&b);
    broadcaster.AddListener(nullptr);
    EXPECT_EQ(broadcaster.GetListenerCount(), 2u);

    int payload = 7;
    broadcaster.BroadcastMessage(NMakeBroadcastMsg("kpnc"), &payload);
    EXPECT_EQ(log, "ba");
    EXPECT_EQ(a.mLastMessage, NMakeBroadcastMsg("kpnc"));
    EXPECT_EQ(a.mLastParam, &payload);

    broadcaster.RemoveListener(&b);
    broadcaster.BroadcastMessage(1);
    EXPECT_EQ(log, "baa");
    EXPECT_FALSE(b.IsListening());
    EXPECT_TRUE(a.IsListening());
}

TEST(NBroadcaster, EitherSideMayGoFirst)
{
    std::string log;
    auto a = std::make_unique<Recorder>(log, 'a');
    {
        NBroadcaster broadcaster;
        broadcaster.AddListener(a.get());
        {
            Recorder b(log, 'b');
            broadcaster.AddListener(&b);
        }
        // b's destructor removed it from the broadcaster, leaving only a.
        EXPECT_EQ(broadcaster.GetListenerCount(), 1u);
        broadcaster.BroadcastMessage(1);
    }
    EXPECT_EQ(log, "a");
    EXPECT_FALSE(a->IsListening()); // the broadcaster let go of it
}

TEST(NBroadcaster, ListenersMayChangeLinksDuringABroadcast)
{
    std::string log;
    auto broadcaster = std::make_unique<NBroadcaster>();
    auto* selfDestroying = new Recorder(log, 's');
    Recorder removed(log, 'r'), late(log, 'l'), last(log, 'z');
    // The log "sz" shows that r, removed before its turn, is skipped, and that s deleting itself
    // during its own delivery does not stop the rest.
    selfDestroying->mOnMessage = [&]
    {
        broadcaster->RemoveListener(&removed);
        broadcaster->AddListener(&late); // not reached by this broadcast
        delete selfDestroying;
    };
    broadcaster->AddListener(selfDestroying);
    broadcaster->AddListener(&removed);
    broadcaster->AddListener(&last);
    broadcaster->BroadcastMessage(1);
    EXPECT_EQ(log, "sz");

    // A listener may even destroy the broadcaster; the rest of the broadcast is dropped.
    log.clear();
    late.mOnMessage = [&] { broadcaster.reset(); };
    broadcaster->BroadcastMessage(2);
    // l was added during the first broadcast, so it now follows z; destroying the broadcaster from
    // l's handler also unlinks l.
    EXPECT_EQ(log, "zl");
    EXPECT_FALSE(late.IsListening());
}

TEST(NBroadcaster, DestroyingAListenerWaitsForADeliveryOnAnotherThread)
{
    std::string log;
    NBroadcaster broadcaster;
    auto listener = std::make_unique<Recorder>(log, 'x');
    NSemaphore inside, release;
    std::atomic<bool> finished{false};
    listener->mOnMessage = [&]
    {
        inside.Signal();
        release.Wait();
        finished = true;
    };
    broadcaster.AddListener(listener.get());
    std::thread sender([&] { broadcaster.BroadcastMessage(1); });
    ASSERT_TRUE(inside.Wait(5.0));

    std::thread releaser(
        [&]
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release.Signal();
        });
    // The releaser frees DoMessage 20 ms later, so reset blocks until then; finished being true
    // shows the destructor waited for the delivery.
    listener.reset(); // must not return while DoMessage still runs
    EXPECT_TRUE(finished);
    EXPECT_FALSE(broadcaster.HasListeners());
    sender.join();
    releaser.join();
}
