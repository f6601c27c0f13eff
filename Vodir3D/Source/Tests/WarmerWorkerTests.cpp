#include "Warmer/Vodir3DWarmerAnalytics.h"
#include "Warmer/Vodir3DWarmerRequest.h"
#include "Warmer/Vodir3DWarmerWorker.h"
#include "WarmerTestHarness.h"

#include <atomic>
#include <thread>

namespace WarmerWorkerTests
{
using namespace WarmerTestHarness;

class WarmerWorker : public WarmerFixture
{
  protected:
    Vodir3DWarmerWorker& Worker() { return Warmer().GetWorker(); }

    static K3DWarmerAction Report(uint8_t first)
    {
        K3DWarmerAction action;
        action.kind = kK3DWarmerActionReport;
        action.id.bytes[0] = first;
        action.reason = kK3DWarmerReasonCreateFailed;
        return action;
    }

    // How many of the ids the store file lacks.
    size_t Missing(const std::vector<NDigest128>& ids)
    {
        std::set<std::string> stored;
        for (const std::string& row : QueryText(mFile, "SELECT lower(hex(id)) FROM objects"))
            stored.insert(row);
        size_t missing = 0;
        for (const NDigest128& id : ids)
            missing += stored.count(Vodir3DWarmerAnalytics::GetStateKey(id).GetStdString()) == 0 ? 1 : 0;
        return missing;
    }

    static std::vector<std::string> Names(const std::vector<CVodirAnalyticsEvent>& events)
    {
        std::vector<std::string> names;
        for (const CVodirAnalyticsEvent& event : events)
            names.push_back(event.GetName().GetStdString());
        return names;
    }
};

TEST_F(WarmerWorker, OpenDeletesUntrustedObjectsFirst)
{
    const std::vector<NDigest128> ids =
        SeedStore({Seed("t.vs", "a", "a"), Seed("t.vs", "b", "b"), Seed("t.vs", "c", "c")});
    RunSQL(mFile, {"UPDATE objects SET trust=0 WHERE name='a'", "UPDATE objects SET trust=-3 WHERE name='b'"});
    TakeWarmerEvents();

    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    std::set<NDigest128> deleted;
    for (const CVodirAnalyticsEvent& event : TakeWarmerEvents())
    {
        EXPECT_EQ(event.GetName(), "Vodir.Vodir3D.Warmer.DeleteObject");
        EXPECT_EQ(event.GetValues().GetValueInt64("reason"), 2);
        EXPECT_EQ(event.GetValues().GetValueInt64("version"), 6);
        deleted.insert(EventID(event));
    }
    EXPECT_EQ(deleted, (std::set<NDigest128>{ids[0], ids[1]}));
    EXPECT_FALSE(IsStored(ids[0]));
    EXPECT_FALSE(IsStored(ids[1]));
    EXPECT_TRUE(IsStored(ids[2]));
}

TEST_F(WarmerWorker, APassOutOfTimePutsItsRestBackInFront)
{
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    // Every reading of the clock moves it on by two seconds, so a pass runs two actions; the pass that finds
    // itself out of time first sees an action queued meanwhile.
    std::vector<size_t> sentAt; // events sent when the clock was read
    Worker().SetClock([&] {
        sentAt.push_back(CVodirAnalytics::Get()->GetQueued().size());
        if (sentAt.size() == 4)
            Worker().SubmitAction(Report(9));
        return NTime(2.0 * double(sentAt.size()));
    });
    Worker().SubmitActions({Report(1), Report(2), Report(3), Report(4), Report(5)});
    Worker().WaitForActions();
    Worker().SetClock(nullptr);

    std::vector<int> order;
    for (const CVodirAnalyticsEvent& event : TakeWarmerEvents())
        order.push_back(EventID(event).bytes[0]);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5, 9}));
    // The first pass stopped after two actions: nothing ran between its last reading and the next pass.
    ASSERT_GE(sentAt.size(), 5u);
    EXPECT_EQ(sentAt[3], 2u);
    EXPECT_EQ(sentAt[4], 2u);
}

TEST_F(WarmerWorker, AStoreThatCannotBeginATransactionKeepsTheActionsAndEndsTheWait)
{
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    Worker().WaitForActions(); // what the start posted has run
    Worker().SetRetryDelay(3600.0);
    int attempts = 0;
    Worker().SetBeginTransaction(
        [&]
        {
            ++attempts;
            return kNErrIO;
        });
    Worker().SubmitActions({Report(1), Report(2)});
    Worker().WaitForActions();
    // The submission's pass and the wait's own; the retry waits for its delay.
    EXPECT_EQ(attempts, 2);
    EXPECT_TRUE(TakeWarmerEvents().empty());

    Worker().SetBeginTransaction(nullptr);
    Worker().SubmitAction(Report(3));
    Worker().WaitForActions();
    std::vector<int> order;
    for (const CVodirAnalyticsEvent& event : TakeWarmerEvents())
        order.push_back(EventID(event).bytes[0]);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(WarmerWorker, WritesHeldBackByAFailedTransactionReachTheStoreWithoutAnotherSubmission)
{
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    Worker().WaitForActions();
    Worker().SetRetryDelay(0.01);
    std::atomic<int> attempts{0};
    Worker().SetBeginTransaction([&] { return attempts.fetch_add(1) == 0 ? kNErrIO : kNoErr; });
    Vodir3DWarmerObject object(nullptr, "t.vs", false);
    object.SetState(kCode, Bytes("first"));
    Worker().SaveObject(object, {"build:release"});
    // One submission, whose pass fails: the pass after it comes by itself.
    ASSERT_TRUE(WaitUntil([&] { return Worker().GetNumSaved() == 1; }));
    Worker().WaitForActions();
    Worker().SetBeginTransaction(nullptr);
    EXPECT_EQ(attempts.load(), 2); // the failed pass and its retry (the wait found nothing to write)
    EXPECT_EQ(Worker().GetNumSaving(), 0u);
    EXPECT_TRUE(IsStored(object.GetID()));
}

TEST_F(WarmerWorker, StopWritesWhatIsStillQueued)
{
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    Worker().WaitForActions();
    Worker().SetRetryDelay(3600.0);
    Worker().SetBeginTransaction([] { return kNErrIO; });
    Vodir3DWarmerObject object(nullptr, "t.vs", false);
    object.SetState(kCode, Bytes("kept"));
    Worker().SaveObject(object, {"build:release"});
    Worker().WaitForActions();
    ASSERT_FALSE(IsStored(object.GetID()));
    EXPECT_EQ(Worker().GetNumSaving(), 1u);

    // The store recovers; the retry is an hour away when the warmer closes.
    Worker().SetBeginTransaction(nullptr);
    Warmer().Close();
    EXPECT_FALSE(Worker().IsRunning());
    EXPECT_EQ(Worker().GetNumSaving(), 0u);
    EXPECT_EQ(Worker().GetNumSaved(), 1u);
    EXPECT_TRUE(IsStored(object.GetID()));
}

TEST_F(WarmerWorker, AFailingActionLosesOnlyItself)
{
    SeedStore({Seed("t.vs", "bad", "bad")});
    RunSQL(mFile, {"CREATE TRIGGER refuse_trust BEFORE UPDATE OF trust ON objects WHEN OLD.name='bad' "
                   "BEGIN SELECT RAISE(ABORT, 'refused'); END"});
    ASSERT_EQ(Warmer().Open(mFile, false), 0);

    Vodir3DWarmerObject first(nullptr, "t.vs", false), second(nullptr, "t.vs", false), bad(nullptr, "t.vs", false);
    first.SetState(kCode, Bytes("first"));
    second.SetState(kCode, Bytes("second"));
    bad.SetState(kCode, Bytes("bad"));
    K3DWarmerAction trust;
    trust.kind = kK3DWarmerActionTrust;
    trust.id = bad.GetID();
    trust.trustDelta = -1;
    Worker().SubmitActions({K3DWarmerActionStoreObject(first, {"build:release"}), trust,
                            K3DWarmerActionStoreObject(second, {"build:release"})});
    Worker().WaitForActions();

    EXPECT_TRUE(IsStored(first.GetID()));
    EXPECT_TRUE(IsStored(second.GetID()));
    EXPECT_EQ(StoredTrust(bad.GetID()), 5);
    EXPECT_EQ(Worker().GetNumSaved(), 2u);
}

TEST_F(WarmerWorker, StoreEventsCarryTheObjectAndOnlyChangedTags)
{
    ASSERT_EQ(Warmer().Open(mFile, false), 0);

    // No dependencies and no states: empty blobs and no state fields.
    Vodir3DWarmerObject bare(nullptr, "t.vs", false);
    bare.SetName("bare");
    Worker().SaveObject(bare, {"build:release", "os:ios"});
    // An empty state has the zero id and no field of its own.
    Vodir3DWarmerObject shader(nullptr, "t.vs", false);
    shader.SetState(kCode, Bytes("code"));
    shader.SetState(K3DWarmerFourCC("empt"), NData());
    shader.SetDependencies({K3DWarmerLink{K3DWarmerFourCC("wver"), bare.GetID()}});
    shader.SetCreateTime(0.25);
    Worker().SaveObject(shader, {"build:release"});
    Worker().WaitForActions();

    std::vector<CVodirAnalyticsEvent> events = TakeWarmerEvents();
    ASSERT_EQ(Names(events), (std::vector<std::string>(2, "Vodir.Vodir3D.Warmer.StoreObject")));
    const NDictionary& first = events[0].GetValues();
    EXPECT_EQ(first.GetSize(), 8u);
    EXPECT_EQ(EventID(events[0]), bare.GetID());
    EXPECT_EQ(first.GetValueString("class"), "t.vs");
    EXPECT_EQ(first.GetValueString("name"), "bare");
    EXPECT_EQ(first.GetValueString("tags"), Vodir3DWarmerDB::EncodeTags({"build:release", "os:ios"}));
    EXPECT_TRUE(first.GetValueData("dependencies").IsEmpty());
    EXPECT_TRUE(first.GetValueData("states").IsEmpty());
    EXPECT_EQ(first.GetValueInt64("version"), 6);

    const NDictionary& second = events[1].GetValues();
    EXPECT_EQ(second.GetSize(), 9u);
    EXPECT_DOUBLE_EQ(second.GetValueFloat64("time"), 0.25);
    EXPECT_EQ(second.GetValueData("dependencies"), Vodir3DWarmerDB::EncodeLinks(shader.GetDependencies()));
    EXPECT_EQ(second.GetValueData("states"), Vodir3DWarmerDB::EncodeLinks(shader.GetStates()));
    const NString key = Vodir3DWarmerAnalytics::GetStateKey(Vodir3DWarmerDB::GetStateID(Bytes("code")));
    EXPECT_EQ(key.GetStdString().size(), 32u);
    EXPECT_EQ(Text(second.GetValueData(key)), "code");

    // Stored again: no store event; a tags event only when the tags changed.
    Worker().SaveObject(bare, {"build:release", "os:ios"});
    Worker().WaitForActions();
    EXPECT_TRUE(TakeWarmerEvents().empty());
    Worker().SaveObject(bare, {"app:level2"});
    Worker().WaitForActions();
    events = TakeWarmerEvents();
    ASSERT_EQ(Names(events), (std::vector<std::string>{"Vodir.Vodir3D.Warmer.UpdateObject.Tags"}));
    EXPECT_EQ(events[0].GetValues().GetValueString("tags"), "app:level2");
    EXPECT_EQ(Worker().GetNumUpdatedFilters(), 1u);
    EXPECT_EQ(Worker().GetNumSaved(), 2u);
}

TEST_F(WarmerWorker, CreationTimesAreSentWhenTheyChangeSignificantly)
{
    const NDigest128 id = SeedStore({Seed("t.vs", "a", "a", 0.1)})[0];
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    Worker().UpdateObjectTime(id, 0.102); // within ten per cent
    Worker().UpdateObjectTime(id, 0.5);
    Worker().WaitForActions();
    const std::vector<CVodirAnalyticsEvent> events = TakeWarmerEvents();
    ASSERT_EQ(Names(events), (std::vector<std::string>{"Vodir.Vodir3D.Warmer.UpdateObject.Time"}));
    EXPECT_DOUBLE_EQ(events[0].GetValues().GetValueFloat64("time"), 0.5);
    EXPECT_EQ(Worker().GetNumUpdatedTimes(), 1u);
}

TEST_F(WarmerWorker, SavesAndRequestEndsRacingACloseAreAllWritten)
{
    // Drawing threads save new objects and pool threads end requests while the warmer closes, round after
    // round. An end posted once the worker's thread is gone would land in its freed run loop: the enders
    // post as fast as they can from the moment the close begins.
    RecordingClient& client = MakeClient({"t.vs"}, 1);
    auto* request = new Vodir3DWarmerRequest({"t.vs"}, {}); // on no load list: each end changes nothing
    constexpr int kRounds = 12;
    constexpr int kSavers = 2;
    constexpr int kEnders = 3;
    constexpr int kSaves = 60; // by each saver in a round, one every 0.2 ms; the close begins after 20 saves
    std::vector<NDigest128> saved;
    std::mutex savedGuard;
    for (int round = 0; round < kRounds; ++round)
    {
        ASSERT_EQ(Warmer().Open(mFile, false), 0);
        std::atomic<bool> closing{false};
        std::atomic<bool> closed{false};
        std::atomic<int> made{0};
        std::vector<std::thread> threads;
        for (int saver = 0; saver < kSavers; ++saver)
            threads.emplace_back(
                [&, saver]
                {
                    for (int n = 0; n < kSaves && !closed.load(); ++n)
                    {
                        auto object = std::make_unique<Vodir3DWarmerObject>(&client, "t.vs", false);
                        object->SetState(kCode, Bytes(std::to_string(round) + "/" + std::to_string(saver) + "/" +
                                                      std::to_string(n)));
                        const NDigest128 id = object->GetID();
                        Warmer().AddObject(std::move(object));
                        // Still open after the call: the object was handed to the worker to save.
                        if (Warmer().IsOpen())
                        {
                            std::lock_guard guard(savedGuard);
                            saved.push_back(id);
                        }
                        made.fetch_add(1);
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                });
        for (int ender = 0; ender < kEnders; ++ender)
            threads.emplace_back(
                [&]
                {
                    while (!closed.load())
                    {
                        Worker().RequestFinished(request);
                        if (!closing.load())
                            std::this_thread::sleep_for(std::chrono::microseconds(200));
                    }
                });
        EXPECT_TRUE(WaitUntil([&] { return made.load() >= 20; }));
        std::vector<NDigest128> before;
        {
            std::lock_guard guard(savedGuard);
            before = saved;
        }
        closing.store(true);
        Warmer().Close();
        // Everything saved before the close began is written by it.
        EXPECT_EQ(Missing(before), 0u) << "round " << round;
        closed.store(true);
        for (std::thread& thread : threads)
            thread.join();
    }
    request->Release();
    // What was saved after a close's last pass waits for the next opening.
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    Warmer().Close();
    EXPECT_EQ(Worker().GetNumSaving(), 0u);
    EXPECT_GE(saved.size(), size_t(kRounds) * 20);
    EXPECT_EQ(Missing(saved), 0u) << "of " << saved.size();
}
} // namespace WarmerWorkerTests
