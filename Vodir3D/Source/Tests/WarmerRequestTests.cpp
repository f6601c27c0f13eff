/*
 * Drives the warmer end to end against a seeded store. Each test seeds stored objects, registers
 * one or more recording clients for their classes, opens the warmer and finalises the clients,
 * then flushes, waits on the worker or closes. Results are read back from the shared log (entries
 * such as "C:name" and "P:name"), the clients' created and destroyed counts, activity counters,
 * analytics events and the store's own rows. Store checks follow GetWorker().WaitForActions(), so
 * that work queued on the worker has run before rows are read.
 */
#include "Warmer/Vodir3DWarmerRequest.h"
#include "WarmerTestHarness.h"

namespace WarmerRequestTests
{
using namespace WarmerTestHarness;

// Adds a seed builder to WarmerFixture, which the tests below share.
class WarmerRequests : public WarmerFixture
{
  protected:
    // Builds count seeds of one class, named s0, s1, ... with code0, code1, ... as their code, all
    // sharing one create time. For example, Shaders(3, 1.0) gives three seeds of 1.0 s each, which
    // load as three batches of one.
    std::vector<Seed> Shaders(size_t count, double time, const char* className = "t.vs")
    {
        std::vector<Seed> seeds;
        for (size_t i = 0; i < count; ++i)
            seeds.push_back(Seed{className, "s" + std::to_string(i), "code" + std::to_string(i), time});
        return seeds;
    }
};

TEST_F(WarmerRequests, BatchesStayUnderOneSecondOrFiveHundredObjects)
{
    struct Case
    {
        size_t count;
        double time;
        std::vector<size_t> batches;
    };
    // A batch closes once its summed create time reaches one second or it holds 500 objects. So
    // 600 objects of 0 s split into 500 and 100, and an object of 1.0 s fills a batch alone.
    const Case cases[] = {
        {5, 0.4, {3, 2}},     // the third object brings the batch to 1.2 s
        {600, 0.0, {500, 100}},
        {2, 1.0, {1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.count);
        // Closing and deleting the file gives every case a fresh store. The log is cleared after
        // seeding, so only this case's prepare runs are compared.
        Warmer().Close();
        mFile.Delete();
        SeedStore(Shaders(c.count, c.time));
        mLog.Clear();

            RecordingClient& client = MakeClient({"t.vs"}, 1);
        ASSERT_EQ(Warmer().Open(mFile, false), 0);
        client.FinaliseWarmerClient();
        ASSERT_TRUE(Warmer().Flush(20.0));
        EXPECT_EQ(mLog.PrepareRuns(), c.batches);
        EXPECT_EQ(client.Created(), int(c.count));

        K3DWarmerActivity activity;
        // Read after Flush, the counters show every seed loaded by a single request that has
        // finished.
        ASSERT_TRUE(Warmer().GetActivity(activity, -1.0));
        EXPECT_EQ(activity.loaded, c.count);
        EXPECT_EQ(activity.requests, 1u);
        EXPECT_EQ(activity.finished, 1u);
        client.ShutdownWarmerClient();
        Warmer().Close();
        // Closing the warmer destroys each object the client created, one per seed.
        EXPECT_EQ(client.Destroyed(), int(c.count));
    }
}

TEST_F(WarmerRequests, PipelineWaitsForAnotherClientsShaders)
{
    std::vector<Seed> seeds = Shaders(2, 0.0);
    const std::vector<NDigest128> shaders = SeedStore(seeds);
    Seed pipeline{"t.rp", "pipe", "state"};
    pipeline.dependencies = {K3DWarmerLink{K3DWarmerFourCC("wver"), shaders[0]},
                             K3DWarmerLink{K3DWarmerFourCC("wfrg"), shaders[1]}};
    SeedStore({pipeline});

    RecordingClient& shaderClient = MakeClient({"t.vs"}, 1);
    RecordingClient& pipelineClient = MakeClient({"t.rp"}, 1);
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    // The pipeline's client finalises first, yet its prepare must wait until the other client has
    // created both shaders it links to.
    pipelineClient.FinaliseWarmerClient();
    shaderClient.FinaliseWarmerClient();
    ASSERT_TRUE(Warmer().Flush(20.0));

    const std::vector<std::string> entries = mLog.Get();
    // at returns an entry's position, or entries.size() when it is missing, which makes the
    // ordering checks below fail.
    auto at = [&](const char* entry) { return std::find(entries.begin(), entries.end(), entry) - entries.begin(); };
    ASSERT_EQ(entries.size(), 6u);
    EXPECT_LT(at("C:s0"), at("P:pipe"));
    EXPECT_LT(at("C:s1"), at("P:pipe"));
    EXPECT_LT(at("P:pipe"), at("C:pipe"));
    EXPECT_EQ(pipelineClient.Created(), 1);
}

TEST_F(WarmerRequests, AStoredObjectThatCannotBeReadWholeStillReachesItsClient)
{
    const std::vector<NDigest128> ids = SeedStore(Shaders(2, 0.0));
    // Key of the state row holding code1, in the lowercase hex form that lower(hex(id)) matches.
    // Deleting that row leaves s1's object row without its code state.
    const NString state = Vodir3DWarmerAnalytics::GetStateKey(Vodir3DWarmerDB::GetStateID(Bytes("code1")));
    RunSQL(mFile, {"DELETE FROM states WHERE lower(hex(id))='" + state.GetStdString() + "'"});
    RecordingClient& client = MakeClient({"t.vs"}, 1);
    client.prepare["s1"] = kNErrMalformed; // without its code the client refuses it
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    client.FinaliseWarmerClient();
    ASSERT_TRUE(Warmer().Flush(20.0));
    // The deletion that follows the client's refusal runs on the worker; waiting lets it finish
    // before IsStored is read.
    Warmer().GetWorker().WaitForActions();

    const std::vector<std::string> entries = mLog.Get();
    // s1 still reaches the client's prepare step even though its state could not be read whole.
    EXPECT_NE(std::find(entries.begin(), entries.end(), "P:s1"), entries.end());
    EXPECT_EQ(client.Created(), 1);
    // The refusal takes the damaged record out of the store.
    EXPECT_TRUE(IsStored(ids[0]));
    EXPECT_FALSE(IsStored(ids[1]));
}

TEST_F(WarmerRequests, LiveObjectsAreCountedWithoutATask)
{
    SeedStore(Shaders(2, 0.0));
    RecordingClient& client = MakeClient({"t.vs"}, 1);
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    // Drawn before the level loads: the same content as the first stored shader.
    auto drawn = std::make_unique<Vodir3DWarmerObject>(&client, "t.vs", false);
    drawn->SetName("drawn");
    // Same kCode as seed s0, so the stored s0 matches this live object and is not loaded again.
    // Only s1 goes through prepare and create, and the activity counts one captured and one loaded
    // object.
    drawn->SetState(kCode, Bytes("code0"));
    ASSERT_NE(Warmer().AddObject(std::move(drawn)), nullptr);
    client.FinaliseWarmerClient();
    ASSERT_TRUE(Warmer().Flush(20.0));

    // drawn is created as soon as it is added, ahead of the request's own entries.
    EXPECT_EQ(mLog.Get(), (std::vector<std::string>{"C:drawn", "P:s1", "C:s1"}));
    K3DWarmerActivity activity;
    ASSERT_TRUE(Warmer().GetActivity(activity, -1.0));
    EXPECT_EQ(activity.captured, 1u);
    EXPECT_EQ(activity.loaded, 1u);
    EXPECT_EQ(activity.finished, 1u);
}

TEST_F(WarmerRequests, FailuresAreReportedOrDeletedByReason)
{
    std::vector<Seed> seeds = Shaders(4, 0.0);
    const std::vector<NDigest128> ids = SeedStore(seeds);
    Seed dependent{"t.rp", "dependent", "state"};
    dependent.dependencies = {K3DWarmerLink{K3DWarmerFourCC("wver"), ids[2]}};
    const NDigest128 dependentID = SeedStore({dependent})[0];

    RecordingClient& client = MakeClient({"t.vs", "t.rp"}, 1);
    client.prepare["s0"] = kNErrNotSupported; // reported, reason 4
    client.prepare["s1"] = kNErrMalformed;    // deleted, reason 3
    client.failCreate["s2"] = true;           // reported, reason 5; its dependent fails too
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    client.FinaliseWarmerClient();
    ASSERT_TRUE(Warmer().Flush(20.0));
    Warmer().GetWorker().WaitForActions();

    // Keyed by object id, each entry keeps the name and reason of the last non-timing event for
    // that id. UpdateObject.Time events are skipped so they cannot overwrite an object's failure
    // event.
    std::map<NDigest128, std::pair<std::string, int64_t>> seen;
    for (const CVodirAnalyticsEvent& event : TakeWarmerEvents())
    {
        if (event.GetName() != "Vodir.Vodir3D.Warmer.UpdateObject.Time")
            seen[EventID(event)] = {event.GetName().GetStdString(), event.GetValues().GetValueInt64("reason")};
    }
    using Seen = std::pair<std::string, int64_t>;
    EXPECT_EQ(seen[ids[0]], Seen("Vodir.Vodir3D.Warmer.ReportObject", 4));
    EXPECT_EQ(seen[ids[1]], Seen("Vodir.Vodir3D.Warmer.DeleteObject", 3));
    EXPECT_EQ(seen[ids[2]], Seen("Vodir.Vodir3D.Warmer.ReportObject", 5));
    EXPECT_TRUE(IsStored(ids[0]));
    EXPECT_FALSE(IsStored(ids[1]));
    EXPECT_TRUE(IsStored(ids[2]));
    // The dependent links to s2 through wver, so s2's failed create marks it failed as well, and
    // it is never created.
    EXPECT_TRUE(Warmer().IsFailed(dependentID));
    EXPECT_EQ(client.Created(), 1); // s3 only
}

TEST_F(WarmerRequests, RewrittenStateGetsAReplacementThatTheStoreRenamesTo)
{
    Seed old{"t.vs", "old", "v1"};
    old.tags = {"build:release", "os:ios", "app:level0"};
    const NDigest128 oldID = SeedStore({old})[0];
    // Object with the rewritten state v2 and no client, built only to compute the id the
    // replacement will get.
    Vodir3DWarmerObject expected(nullptr, "t.vs", true);
    expected.SetState(kCode, Bytes("v2"));
    const NDigest128 newID = expected.GetID();

    RecordingClient& client = MakeClient({"t.vs"}, 1);
    client.rewrite["old"] = "v2";
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    // Capture tag equal to the seeded object's level, which is the level checked on the surviving
    // row at the end.
    Warmer().SetCaptureTag("app:level0");
    client.FinaliseWarmerClient();
    ASSERT_TRUE(Warmer().Flush(20.0));
    Warmer().GetWorker().WaitForActions();

    ASSERT_NE(Warmer().GetObject(newID), nullptr);
    // After the replacement, the old id resolves to the same live object as the new id.
    EXPECT_EQ(Warmer().GetObject(oldID), Warmer().GetObject(newID));

    std::vector<std::string> order;
    for (const CVodirAnalyticsEvent& event : TakeWarmerEvents())
    {
        if (event.GetName() == "Vodir.Vodir3D.Warmer.StoreObject")
        {
            EXPECT_EQ(EventID(event), newID);
            // Build and platform only: the rewritten content belongs to no level yet.
            EXPECT_EQ(event.GetValues().GetValueString("tags"),
                      Vodir3DWarmerDB::EncodeTags({"build:release", "os:ios"}));
            order.push_back("store");
        }
        else if (event.GetName() == "Vodir.Vodir3D.Warmer.ReplaceObject")
        {
            EXPECT_EQ(EventID(event), oldID);
            EXPECT_EQ(EventID(event, "replacement"), newID);
            order.push_back("replace");
        }
    }
    // The replacement is stored before the old object is replaced, so its row exists when the old
    // one is renamed to it.
    EXPECT_EQ(order, (std::vector<std::string>{"store", "replace"}));
    EXPECT_FALSE(IsStored(oldID));
    ASSERT_TRUE(IsStored(newID));
    // The old object's level carries over to the one that replaced it.
    const std::vector<std::string> tags = QueryText(mFile, "SELECT tags FROM objects");
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_NE(tags[0].find("app:level0"), std::string::npos);
}

TEST_F(WarmerRequests, TrustFallsWhileLoadingAndRisesAfter)
{
    const NDigest128 id = SeedStore({Seed{"t.vs", "s", "code"}})[0];
    RunSQL(mFile, {"UPDATE objects SET trust=3"});

    RecordingClient& client = MakeClient({"t.vs"}, 0); // deferred: runs only inside Flush
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    client.FinaliseWarmerClient();
    // WaitUntil polls until the request has queued its one deferred task. By then trust 3 has been
    // lowered to 2 while loading, and nothing has been created.
    ASSERT_TRUE(WaitUntil([&] { return Warmer().GetDeferredTaskCount() == 1; }));
    Warmer().GetWorker().WaitForActions();
    EXPECT_EQ(StoredTrust(id), 2);
    EXPECT_EQ(client.Created(), 0);

    ASSERT_TRUE(Warmer().Flush(20.0));
    Warmer().GetWorker().WaitForActions();
    // Flush runs the deferred task: the object is created and trust rises by two, from 2 to 4.
    EXPECT_EQ(StoredTrust(id), 4);
    EXPECT_EQ(client.Created(), 1);
}

TEST_F(WarmerRequests, CloseWithDeferredTasksAndNoFlushReturns)
{
    // Three batches of one object each: dropping the first deferred task starts the second.
    const std::vector<NDigest128> ids = SeedStore(Shaders(3, 1.0));
    RunSQL(mFile, {"UPDATE objects SET trust=3"});

    RecordingClient& client = MakeClient({"t.vs"}, 0);
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    client.FinaliseWarmerClient();
    ASSERT_TRUE(WaitUntil([&] { return Warmer().GetDeferredTaskCount() == 1; }));
    // Close runs with one deferred task queued and no Flush. It returns with no task left and no
    // object created, even though each dropped task lets the next batch start.
    Warmer().Close();

    EXPECT_EQ(client.Created(), 0);
    EXPECT_EQ(Warmer().GetDeferredTaskCount(), 0u);
    // The client can still accept tasks after its queued ones were dropped.
    EXPECT_TRUE(client.CanAcceptTasks());
    for (const NDigest128& id : ids)
        EXPECT_EQ(StoredTrust(id), 4); // lowered by one, raised by two: nothing was left half loaded
}

TEST_F(WarmerRequests, AStoppedRequestRestoresTrustAndStartsNothing)
{
    const std::vector<NDigest128> ids = SeedStore(Shaders(2, 1.0));
    RunSQL(mFile, {"UPDATE objects SET trust=3"});

    RecordingClient& client = MakeClient({"t.vs"}, 0);
    ASSERT_EQ(Warmer().Open(mFile, false), 0);
    client.FinaliseWarmerClient();
    ASSERT_TRUE(WaitUntil([&] { return Warmer().GetDeferredTaskCount() == 1; }));
    // A new list stops the request under way; its deferred task goes with it. The store knows no level of
    // that name, so the new list is empty.
    Warmer().SetCaptureTag("app:elsewhere");
    Warmer().GetWorker().WaitForActions();
    // Stopping the request drops its deferred task, and the trust of both objects ends at 4, as it
    // does after a finished load.
    EXPECT_EQ(Warmer().GetDeferredTaskCount(), 0u);
    for (const NDigest128& id : ids)
        EXPECT_EQ(StoredTrust(id), 4);
    EXPECT_TRUE(Warmer().Flush(0.0)); // no request left
    EXPECT_EQ(client.Created(), 0);
}
} // namespace WarmerRequestTests
