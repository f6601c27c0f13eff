/*
 * Drives a running warmer through WarmerFixture: each test seeds a store file, opens it and
 * registers a recording client, whose finalising starts loading of the seeded objects. The tests
 * check that Flush keeps its deadline and restores the priority, that priority pauses and resumes
 * the thread pool, and that GetActivity gives up when the warmer lock is held. They also check how
 * level names map to capture tags, and in what order request tags come. Tag updates are written by
 * the worker in the background, so tests wait on WaitForActions before reading the file with SQL.
 */
#include "NThreadPool.h"
#include "Warmer/Vodir3DWarmerUtilities.h"
#include "WarmerTestHarness.h"

#include <atomic>

namespace WarmerCoreTests
{
using namespace WarmerTestHarness;

// Adds SeedShaders on top of the shared warmer fixture.
class WarmerCore : public WarmerFixture
{
  protected:
    // Seeds `count` unlevelled shaders of one second each (one per batch).
    void SeedShaders(size_t count)
    {
        std::vector<Seed> seeds;
        for (size_t i = 0; i < count; ++i)
            seeds.emplace_back("t.vs", "s" + std::to_string(i), "code" + std::to_string(i), 1.0);
        SeedStore(seeds);
    }
};

TEST_F(WarmerCore, FlushKeepsItsDeadlineAndRestoresThePriority)
{
    EXPECT_TRUE(Warmer().Flush(0.0)); // closed

    SeedShaders(2);
    RecordingClient& client = MakeClient({"t.vs"}, 0);
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    EXPECT_TRUE(Warmer().Flush(0.0)); // no client, no request
    Warmer().SetPriority(kK3DWarmerPriorityOne);
    client.FinaliseWarmerClient();
    // Finalising the client at priority one queues its load as a single deferred task; the test
    // waits for it so the flushes below have work to run.
    ASSERT_TRUE(WaitUntil([&] { return Warmer().GetDeferredTaskCount() == 1; }));

    // Out of time before the first deferred task: nothing ran, and the priority stays raised.
    EXPECT_FALSE(Warmer().Flush(0.0));
    EXPECT_EQ(Warmer().GetPriority(), kK3DWarmerPriorityAll);
    EXPECT_EQ(client.Created(), 0);

    // With enough time, the flush runs the deferred task, creates both seeded shaders and puts the
    // priority back to one.
    EXPECT_TRUE(Warmer().Flush(20.0));
    EXPECT_EQ(client.Created(), 2);
    EXPECT_EQ(Warmer().GetPriority(), kK3DWarmerPriorityOne);
    EXPECT_TRUE(Warmer().Flush(0.0)); // the first request has finished
}

TEST_F(WarmerCore, PriorityZeroPausesThePool)
{
    SeedShaders(1);
    RecordingClient& client = MakeClient({"t.vs"}, 1);
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    Warmer().SetPriority(kK3DWarmerPriorityNone);
    client.FinaliseWarmerClient();
    // The pool appears in the background after finalising, so the test polls for it before taking
    // a reference.
    ASSERT_TRUE(WaitUntil([&] { return Warmer().GetThreadPool() != nullptr; }));
    NThreadPool& pool = *Warmer().GetThreadPool();
    EXPECT_TRUE(pool.IsPaused());
    // The load task sits queued on the paused pool, so nothing has been created yet.
    EXPECT_EQ(pool.GetPending(), 1u);
    EXPECT_EQ(client.Created(), 0);

    // A flush raises the priority until the level is loaded.
    EXPECT_TRUE(Warmer().Flush(20.0));
    EXPECT_EQ(client.Created(), 1);
    // After the flush, both the priority and the pause return to what they were before it.
    EXPECT_EQ(Warmer().GetPriority(), kK3DWarmerPriorityNone);
    EXPECT_TRUE(pool.IsPaused());

    // Raising the priority to one resumes the pool with a single thread, and GetActivity reports
    // the same thread count.
    Warmer().SetPriority(kK3DWarmerPriorityOne);
    EXPECT_FALSE(pool.IsPaused());
    EXPECT_EQ(pool.GetThreads(), 1u);
    K3DWarmerActivity activity;
    ASSERT_TRUE(Warmer().GetActivity(activity, 0.0));
    EXPECT_EQ(activity.threads, 1u);
}

TEST_F(WarmerCore, ActivityGivesUpAfterItsTimeout)
{
    RecordingClient& client = MakeClient({"t.vs"}, 1);
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    client.FinaliseWarmerClient();
    Warmer().SetCaptureTag("app:level3");

    // A level change asks the clients for their recent objects under the warmer lock: hold it there.
    NSemaphore locked, release;
    // The callback signals that SetCaptureTag has reached it and then blocks until released, so
    // the warmer lock stays held while GetActivity runs.
    client.onRecent = [&] {
        locked.Signal();
        release.Wait();
    };
    std::thread changer([&] { Warmer().SetCaptureTag("app:level4"); });
    locked.Wait();
    K3DWarmerActivity activity;
    activity.tag = "untouched";
    // With a zero timeout, GetActivity returns false at once and leaves the struct it was given
    // unchanged.
    EXPECT_FALSE(Warmer().GetActivity(activity, 0.0));
    EXPECT_EQ(activity.tag, "untouched");
    release.Signal();
    changer.join();
    // Cleared so that later level changes do not block.
    client.onRecent = nullptr;
    // Background work may hold the lock for a moment; once free, the answer comes.
    EXPECT_TRUE(Warmer().GetActivity(activity, 10.0));
    EXPECT_EQ(activity.tag, "app:level4");
}

TEST_F(WarmerCore, LevelsSelectTheCaptureTagAndPriority)
{
    EXPECT_TRUE(Vodir3DWarmerUtilities::Flush(0.0)); // no open warmer
    Seed levelled("t.vs", "a", "code");
    levelled.tags = {"build:release", "os:ios", "app:level1"};
    SeedStore({levelled});
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    TakeWarmerEvents();

    // Levels are numbered by their place in the list, so castle, at index 1, maps to the capture
    // tag app:level1.
    Vodir3DWarmerUtilities::SetLevels({"intro", "castle"}, 0);
    Vodir3DWarmerUtilities::SetLevel("castle", kK3DWarmerPriorityOne);
    EXPECT_EQ(Warmer().GetCaptureTag(), "app:level1");
    EXPECT_EQ(Warmer().GetPriority(), kK3DWarmerPriorityOne);
    EXPECT_EQ(Vodir3DWarmerUtilities::GetLevel(), "castle");

    // A name absent from the list maps to no level number, so the capture tag is cleared.
    Vodir3DWarmerUtilities::SetLevel("nowhere", kK3DWarmerPriorityAll);
    EXPECT_EQ(Warmer().GetCaptureTag(), "");
    EXPECT_EQ(Vodir3DWarmerUtilities::GetLevel(), "nowhere"); // entered with the empty tag

    std::vector<std::string> names;
    // Each level change records one SetTag analytics event carrying the level name, the unknown
    // name included.
    for (const CVodirAnalyticsEvent& event : TakeWarmerEvents())
    {
        if (event.GetName() == "Vodir.Vodir3D.Warmer.SetTag")
            names.push_back(event.GetValues().GetValueString("name").GetStdString());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"castle", "nowhere"}));
    EXPECT_TRUE(Vodir3DWarmerUtilities::Flush(20.0));
}

TEST_F(WarmerCore, RequestTagsStartAtTheCurrentLevel)
{
    std::vector<Seed> seeds;
    for (int level = 0; level < 3; ++level)
    {
        seeds.emplace_back("t.vs", "l" + std::to_string(level), "code" + std::to_string(level));
        seeds.back().tags = {"build:release", "os:ios", NString::Format("app:level%d", level)};
    }
    SeedStore(seeds);
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    // Before any capture tag is set, the request list holds only the empty tag.
    EXPECT_EQ(Warmer().GetRequestTags(), (std::vector<NString>{""}));
    Warmer().SetCaptureTag("app:level1");
    // The current level comes first, then the recorded levels after it, then those before it.
    EXPECT_EQ(Warmer().GetRequestTags(), (std::vector<NString>{"app:level1", "app:level2", "app:level0"}));
    Warmer().SetCaptureTag("app:level9"); // nothing recorded under it yet: no request of its own
    EXPECT_EQ(Warmer().GetRequestTags(), (std::vector<NString>{"app:level0", "app:level1", "app:level2"}));
}

TEST_F(WarmerCore, ANewCaptureTagFilesRecentObjectsUnderTheOldOne)
{
    // SeedStore returns the ids of the seeded objects in seed order.
    const NDigest128 id = SeedStore({Seed("t.vs", "a", "code")})[0];
    RecordingClient& client = MakeClient({"t.vs", "t.ps"}, 1);
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    client.FinaliseWarmerClient();
    Warmer().SetCaptureTag("app:level4");
    client.AddRecent(id);
    Warmer().SetCaptureTag("app:level4"); // unchanged: nothing asked
    Warmer().GetWorker().WaitForActions();
    // With the tag unchanged, the recent object has not gained app:level4.
    EXPECT_EQ(QueryText(mFile, "SELECT tags FROM objects").at(0).find("app:level4"), std::string::npos);

    // Changing the tag asks the client for its recent ids and adds the old tag, app:level4, to
    // each of those objects.
    Warmer().SetCaptureTag("app:level5");
    Warmer().GetWorker().WaitForActions();
    EXPECT_NE(QueryText(mFile, "SELECT tags FROM objects").at(0).find("app:level4"), std::string::npos);
    K3DWarmerActivity activity;
    ASSERT_TRUE(Warmer().GetActivity(activity, -1.0));
    // Exactly one object had its tags updated.
    EXPECT_EQ(activity.updatedFilters, 1u);
    EXPECT_EQ(activity.tag, "app:level5");
}

// Drawing adds objects under the device context lock while another thread changes the level: the two
// must take the context and warmer locks in one order.
TEST_F(WarmerCore, AddObjectUnderTheContextLockRacesSetCaptureTag)
{
    RecordingClient& client = MakeClient({"t.vs"}, 1);
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    client.FinaliseWarmerClient();

    std::atomic<bool> stop{false};
    std::thread drawing([&] {
        for (int i = 0; i < 200; ++i)
        {
            auto object = std::make_unique<Vodir3DWarmerObject>(&client, "t.vs", false);
            object->SetName(NString::Format("draw%d", i));
            object->SetState(kCode, Bytes("draw" + std::to_string(i)));
            const NDigest128 id = object->GetID();
            // AddObject runs while this thread holds the device context lock, as it would during a
            // draw call.
            mDevice.LockContext();
            EXPECT_NE(Warmer().AddObject(std::move(object)), nullptr);
            mDevice.UnlockContext();
            client.AddRecent(id);
        }
        stop = true;
    });
    // The main thread cycles through three levels until drawing ends, and each change takes the
    // warmer lock and asks the client for its recent objects.
    for (int level = 0; !stop; ++level)
        Warmer().SetCaptureTag(NString::Format("app:level%d", level % 3));
    drawing.join();
    Warmer().GetWorker().WaitForActions();
    // All 200 distinct objects were created once and stored once, and neither thread hung.
    EXPECT_EQ(client.Created(), 200);
    EXPECT_EQ(std::stoi(QueryText(mFile, "SELECT COUNT() FROM objects").at(0)), 200);
}
} // namespace WarmerCoreTests
