/*
 * Exercises the object side of Vodir3DWarmerDB on an open store. It covers storing objects with
 * tags, selecting them by class, tag and trust, loading them back, and keeping link lists in both
 * directions. It also covers cascading deletes, averaging of create times, trust and tag updates,
 * load order, and replacing one object by another. Object ids are computed by GetObjectID from
 * class, dependencies and states, so a loaded object hashes back to the id it was stored under.
 * The fixture opens a fresh file-backed store before each test and closes it after. Its helpers
 * wrap StoreObject, GetObjects and row counts, so tests can compare sets of ids.
 */
#include "Warmer/Vodir3DWarmerDB.h"
#include "WarmerTestFolder.h"

#include <algorithm>
#include <set>

namespace WarmerStoreObjectTests
{
// An open store in a fresh folder.
class StoreObjects : public WarmerTestFolder
{
  protected:
    // Opens K3DWarmer.db in the test folder as a file-backed store; if the open fails, the ASSERT
    // stops the test.
    void SetUp() override
    {
        WarmerTestFolder::SetUp();
        mFile = Child("K3DWarmer.db");
        ASSERT_EQ(mDB.Open(mFile, false), kNoErr);
    }
    // Closes the store before the base class's teardown runs.
    void TearDown() override
    {
        mDB.Close();
        WarmerTestFolder::TearDown();
    }

    // Stores object with tags and expects success. The stored flag is ignored, and the object's
    // own content id is returned whether or not a new row was written.
    NDigest128 Store(Vodir3DWarmerObject& object, const std::vector<NString>& tags = {})
    {
        bool stored = false;
        EXPECT_EQ(mDB.StoreObject(object, tags, stored), kNoErr);
        return object.GetID();
    }

    // GetObjects maps each id to its class (see the check on bothID); this helper keeps only the
    // ids.
    std::set<NDigest128> Selected(const std::vector<NString>& classes, const std::vector<NString>& tags)
    {
        std::set<NDigest128> ids;
        for (const auto& entry : mDB.GetObjects(classes, tags))
            ids.insert(entry.first);
        return ids;
    }

    // Row count of a table, read straight from the file; .at(0) throws if the query returns no
    // row.
    size_t CountRows(const char* table)
    {
        return std::stoul(QueryText(mFile, (std::string("SELECT COUNT() FROM ") + table).c_str()).at(0));
    }

    NFile mFile;
    Vodir3DWarmerDB mDB;
};

// Converts tags to std::string so gtest can compare and print them.
std::vector<std::string> Texts(const std::vector<NString>& tags)
{
    std::vector<std::string> texts;
    for (const NString& tag : tags)
        texts.push_back(tag.GetStdString());
    return texts;
}

TEST_F(StoreObjects, GetObjectsFiltersByClassTagAndTrust)
{
    const std::vector<NString> base{"build:release", "os:ios"};
    auto plain = MakeShader("d3d9.vs", "plain");
    auto level3 = MakeShader("d3d9.vs", "level3");
    auto level3and4 = MakeShader("d3d9.ps", "level3 and 4");
    auto level4 = MakeShader("d3d9.vs", "level4");
    auto debug = MakeShader("d3d9.vs", "debug");
    auto untrusted = MakeShader("d3d9.vs", "untrusted");
    const NDigest128 plainID = Store(*plain, base);
    const NDigest128 level3ID = Store(*level3, {"build:release", "os:ios", "app:level3"});
    const NDigest128 bothID = Store(*level3and4, {"build:release", "os:ios", "app:level3", "app:level4"});
    Store(*level4, {"build:release", "os:ios", "app:level4"});
    Store(*debug, {"build:debug", "os:ios"});
    const NDigest128 untrustedID = Store(*untrusted, base);
    // Trust starts at 4, so -5 leaves -1. That drops the object out of GetObjects and into
    // GetUntrustedObjects.
    ASSERT_EQ(mDB.UpdateObjectTrust(untrustedID, -5), kNoErr);

    const std::vector<NString> classes{"d3d9.vs", "d3d9.ps"};
    // The base tags alone select only the object with no app: tag. The level objects are left out,
    // and debug is left out for its build tag.
    EXPECT_EQ(Selected(classes, base), (std::set<NDigest128>{plainID}));
    std::vector<NString> withLevel = base;
    withLevel.push_back("app:level3");
    // Adding app:level3 selects both objects carrying that level, including the one also tagged
    // app:level4, and no longer selects plain. Limiting classes to d3d9.vs then drops the d3d9.ps
    // object.
    EXPECT_EQ(Selected(classes, withLevel), (std::set<NDigest128>{level3ID, bothID}));
    EXPECT_EQ(Selected({"d3d9.vs"}, withLevel), (std::set<NDigest128>{level3ID}));
    // No tags: tags are not looked at; trust 0 never comes back.
    EXPECT_EQ(Selected(classes, {}).size(), 5u);
    EXPECT_EQ(mDB.GetObjects(classes, {})[bothID], "d3d9.ps");
    EXPECT_EQ(mDB.GetUntrustedObjects(), (K3DWarmerIDSet{untrustedID}));
    // Asking for no classes selects nothing, whatever the tags.
    EXPECT_TRUE(Selected({}, base).empty());
}

TEST_F(StoreObjects, ValuesNeverChangeTheStatement)
{
    // Tags and class names full of quotes and SQL round-trip as plain values.
    const std::vector<NString> tags{"app:it's \"quoted\"", "x') OR 1=1 --", "os:ios"};
    auto shader = MakeShader("d3d9.vs", "code");
    const NDigest128 id = Store(*shader, tags);
    std::vector<std::string> expected = Texts(tags);
    // GetObjectTags returns tags ordered by their encoded form, so the expected list is sorted the
    // same way.
    std::sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
        return Vodir3DWarmerDB::EncodeTag(NString(a)).GetStdString() <
               Vodir3DWarmerDB::EncodeTag(NString(b)).GetStdString();
    });
    EXPECT_EQ(Texts(mDB.GetObjectTags(id)), expected);

    EXPECT_EQ(Selected({"d3d9.vs"}, {"app:it's \"quoted\""}), (std::set<NDigest128>{id}));
    // Tags match whole: a prefix of a stored tag selects nothing.
    EXPECT_TRUE(Selected({"d3d9.vs"}, {"app:it's"}).empty());
    EXPECT_TRUE(Selected({"d3d9.vs') OR ('1'='1"}, {}).empty());
    EXPECT_TRUE(Selected({"d3d9.vs"}, {"\" OR \""}).empty());
    // The strings added and dropped no rows: the one stored object is still the only row.
    EXPECT_EQ(CountRows("objects"), 1u);
}

TEST_F(StoreObjects, PipelinesNeedTheirWholeChainInAskedClasses)
{
    auto vertex = MakeShader("d3d9.vs", "v");
    auto fragment = MakeShader("d3d9.ps", "f");
    auto pipeline = MakePipeline("mtl.rp", *vertex, *fragment, "desc");
    auto orphan = MakePipeline("mtl.rp", *MakeShader("d3d9.vs", "gone"), *MakeShader("d3d9.ps", "gone"), "o");
    const NDigest128 v = Store(*vertex), f = Store(*fragment), p = Store(*pipeline);
    Store(*orphan);

    // A pipeline is selected only when both its shaders are stored and their classes are asked
    // for. The orphan's shaders were never stored, so it never comes back.
    EXPECT_EQ(Selected({"mtl.rp", "d3d9.vs", "d3d9.ps"}, {}), (std::set<NDigest128>{v, f, p}));
    // Without d3d9.ps asked for, the fragment shader is left out and the pipeline with it, so only
    // the vertex shader remains.
    EXPECT_EQ(Selected({"mtl.rp", "d3d9.vs"}, {}), (std::set<NDigest128>{v}));
}

TEST_F(StoreObjects, StoreAndLoadRoundTrip)
{
    auto vertex = MakeShader("d3d9.vs", "v");
    auto fragment = MakeShader("d3d9.ps", "f");
    auto pipeline = MakePipeline("mtl.rp", *vertex, *fragment, std::string(2000, 'd'));
    // An empty state, a name and a create time are set so the round trip covers each of them.
    pipeline->SetState(K3DWarmerFourCC("vrnt"), NData());
    pipeline->SetName("pipeline");
    pipeline->SetCreateTime(0.25);
    Store(*vertex);
    Store(*fragment);
    const NDigest128 id = Store(*pipeline);

    // stored starts true, so the check proves that StoreObject sets it false for an object already
    // in the store. The second store adds no row.
    bool stored = true;
    EXPECT_EQ(mDB.StoreObject(*pipeline, {"os:ios"}, stored), kNoErr);
    EXPECT_FALSE(stored);
    EXPECT_EQ(CountRows("objects"), 3u);

    Vodir3DWarmerObject loaded(nullptr, id);
    ASSERT_EQ(mDB.LoadObject(loaded), kNoErr);
    EXPECT_EQ(loaded.GetClass(), "mtl.rp");
    EXPECT_EQ(loaded.GetName(), "pipeline");
    EXPECT_DOUBLE_EQ(loaded.GetCreateTime(), 0.25);
    EXPECT_EQ(loaded.GetDependencies(), pipeline->GetDependencies());
    EXPECT_EQ(loaded.GetStates(), pipeline->GetStates());
    EXPECT_EQ(loaded.GetState(K3DWarmerFourCC("pipe")), pipeline->GetState(K3DWarmerFourCC("pipe")));
    EXPECT_EQ(Vodir3DWarmerDB::GetObjectID(loaded.GetClass(), loaded.GetDependencies(), loaded.GetStates()), id);

    // Back links on both ends of every link.
    const K3DWarmerLinkList dependents = mDB.GetLinks("objects", "dependents", vertex->GetID());
    // The vertex shader's dependents list holds the pipeline under the link type wver.
    EXPECT_EQ(dependents, (K3DWarmerLinkList{{K3DWarmerFourCC("wver"), id}}));
    const NDigest128 stateID = pipeline->GetStates()[0].id;
    // States keep back links too: the pipeline's pipe state names the pipeline as its dependent.
    EXPECT_EQ(mDB.GetLinks("states", "dependents", stateID), (K3DWarmerLinkList{{K3DWarmerFourCC("pipe"), id}}));
    // A table name that is not a plain table name yields an empty list.
    EXPECT_TRUE(mDB.GetLinks("objects; DROP TABLE objects", "states", id).empty());

    // A state row that does not decompress fails the load with -10.
    NDBQuery damage("UPDATE states SET data=:data WHERE id=:id");
    damage.SetParameter("data", Bytes("nzlb\0\0\0\0\0\0\0\x09garbage"));
    // The id is bound as the state digest's 16 raw bytes.
    damage.SetParameter("id", NData(16, stateID.bytes));
    {
        // A separate handle writes the damaged row straight to the file and closes when the block
        // ends.
        NDBHandle raw;
        ASSERT_EQ(raw.Open(mFile), kNoErr);
        ASSERT_EQ(raw.Execute(damage), kNoErr);
    }
    Vodir3DWarmerObject broken(nullptr, id);
    EXPECT_EQ(mDB.LoadObject(broken), kNErrMalformed);

    Vodir3DWarmerObject missing(nullptr, NDigest128{});
    // An id with no row loads without error and leaves the object empty; the empty class is how
    // absence shows.
    EXPECT_EQ(mDB.LoadObject(missing), kNoErr);
    EXPECT_TRUE(missing.GetClass().IsEmpty());
}

TEST_F(StoreObjects, SharedStatesAndCascadingDeletes)
{
    // Two pipelines share a vertex shader and a description; the second has a fragment shader of its own.
    auto vertex = MakeShader("d3d9.vs", "v");
    auto fragment1 = MakeShader("d3d9.ps", "f1");
    auto fragment2 = MakeShader("d3d9.ps", "f2");
    auto pipeline1 = MakePipeline("mtl.rp", *vertex, *fragment1, "same");
    auto pipeline2 = MakePipeline("mtl.rp", *vertex, *fragment2, "same");
    const NDigest128 v = Store(*vertex), f2 = Store(*fragment2);
    Store(*fragment1);
    const NDigest128 p1 = Store(*pipeline1), p2 = Store(*pipeline2);
    // Four state rows: v, f1, f2 and the one "same" description that both pipelines link to.
    EXPECT_EQ(CountRows("states"), 4u);
    const NDigest128 shared = pipeline1->GetStates()[0].id;
    // The shared description lists both pipelines as dependents.
    EXPECT_EQ(mDB.GetLinks("states", "dependents", shared).size(), 2u);

    // Deleting a pipeline deletes the shader no other pipeline uses, and keeps the shared one.
    ASSERT_EQ(mDB.DeleteObject(p1, kK3DWarmerReasonPrepareFailed), kNoErr);
    // fragment1 was used only by p1, so it went with it.
    EXPECT_EQ(Selected({"mtl.rp", "d3d9.vs", "d3d9.ps"}, {}), (std::set<NDigest128>{v, f2, p2}));
    EXPECT_EQ(mDB.GetLinks("states", "dependents", shared), (K3DWarmerLinkList{{K3DWarmerFourCC("pipe"), p2}}));
    EXPECT_EQ(mDB.GetLinks("objects", "dependents", v), (K3DWarmerLinkList{{K3DWarmerFourCC("wver"), p2}}));

    // Deleting the shared shader takes every pipeline built on it and the shaders only they used.
    ASSERT_EQ(mDB.DeleteObject(v, kK3DWarmerReasonUntrusted), kNoErr);
    // Deleting v removed p2, and then f2, which only p2 used. That leaves no objects, no states
    // and no FTS index rows.
    EXPECT_EQ(CountRows("objects"), 0u);
    EXPECT_EQ(CountRows("states"), 0u);
    EXPECT_EQ(CountRows("idx_objects_tags"), 0u);
}

TEST_F(StoreObjects, TimesTrustTagsAndLoadOrder)
{
    auto shader = MakeShader("d3d9.vs", "v");
    shader->SetCreateTime(0.1);
    const NDigest128 id = Store(*shader, {"app:intro"});

    struct TimeCase
    {
        double seconds;
        bool significant;
        const char* stored;
    };
    // Starting from 0.1: the sample 0.105 averages in to give 0.1025, and 0.001 and 0.01 leave it
    // as it is. The sample 0.3 averages with 0.1025 to give 0.20125, and it is the only sample
    // reported significant.
    const TimeCase times[] = {{0.105, false, "0.1025"}, {0.001, false, "0.1025"}, {0.01, false, "0.1025"},
                              {0.3, true, "0.20125"}};
    for (const TimeCase& c : times)
    {
        // significant starts opposite to the expectation, so the check proves that
        // UpdateObjectTime wrote it.
        bool significant = !c.significant;
        EXPECT_EQ(mDB.UpdateObjectTime(id, c.seconds, significant), kNoErr);
        EXPECT_EQ(significant, c.significant) << c.seconds;
        EXPECT_EQ(QueryText(mFile, "SELECT time FROM objects"), std::vector<std::string>{c.stored}) << c.seconds;
    }

    // Stored trust starts at 4: raising it by one gives 5, and lowering by six gives -1, so trust
    // is not held at zero.
    ASSERT_EQ(mDB.UpdateObjectTrust(id, 1), kNoErr);
    EXPECT_EQ(QueryText(mFile, "SELECT trust FROM objects"), std::vector<std::string>{"5"});
    ASSERT_EQ(mDB.UpdateObjectTrust(id, -6), kNoErr);
    EXPECT_EQ(QueryText(mFile, "SELECT trust FROM objects"), std::vector<std::string>{"-1"});

    bool changed = true;
    // Adding a tag the object already has reports no change. A new tag reports a change and is
    // added beside app:intro, which the load order below still lists.
    EXPECT_EQ(mDB.UpdateObjectTags(id, {"app:intro"}, changed), kNoErr);
    EXPECT_FALSE(changed);
    EXPECT_EQ(mDB.UpdateObjectTags(id, {"app:level10"}, changed), kNoErr);
    EXPECT_TRUE(changed);
    auto other = MakeShader("d3d9.vs", "w");
    Store(*other, {"app:level2", "os:ios"});
    // An unknown id is not an error and changes nothing.
    EXPECT_EQ(mDB.UpdateObjectTags(NDigest128{}, {"x"}, changed), kNoErr);
    EXPECT_FALSE(changed);

    // Only app: tags form the load order, and app:level2 comes before app:level10, so the order is
    // not plain string order.
    EXPECT_EQ(Texts(mDB.GetLoadOrder()), (std::vector<std::string>{"app:intro", "app:level2", "app:level10"}));
    // A LoadOrder property lists the levels to put first, in its own order; levels it leaves out
    // follow in the default order.
    RunSQL(mFile, {"INSERT INTO properties (key, value) VALUES ('LoadOrder', CAST('app:level2,app:intro' AS BLOB))"});
    EXPECT_EQ(Texts(mDB.GetLoadOrder()), (std::vector<std::string>{"app:level2", "app:intro", "app:level10"}));
}

TEST_F(StoreObjects, ReplaceRenamesDependentsAndMergesTags)
{
    auto vertex = MakeShader("d3d9.vs", "old");
    auto fragment = MakeShader("d3d9.ps", "f");
    auto pipeline = MakePipeline("mtl.rp", *vertex, *fragment, "desc");
    auto replacement = MakeShader("d3d9.vs", "new");
    const NDigest128 oldID = Store(*vertex, {"app:level1"});
    Store(*fragment);
    const NDigest128 pipelineID = Store(*pipeline, {"app:level1", "os:ios"});
    const NDigest128 newID = Store(*replacement, {"os:ios"});

    K3DWarmerIDMap renames;
    // Replacing renames the old shader and every object built on it. That gives two renames: old
    // to new, and the pipeline to a new id derived from its new dependency.
    ASSERT_EQ(mDB.ReplaceObject(oldID, newID, renames), kNoErr);
    ASSERT_EQ(renames.size(), 2u);
    EXPECT_EQ(renames[oldID], newID);
    const NDigest128 newPipelineID = renames[pipelineID];

    // The pipeline is re-identified from its new dependency, and both ends of every link follow.
    Vodir3DWarmerObject loaded(nullptr, newPipelineID);
    ASSERT_EQ(mDB.LoadObject(loaded), kNoErr);
    EXPECT_EQ(loaded.GetDependencies()[0], (K3DWarmerLink{K3DWarmerFourCC("wver"), newID}));
    EXPECT_EQ(Vodir3DWarmerDB::GetObjectID("mtl.rp", loaded.GetDependencies(), loaded.GetStates()),
              newPipelineID);
    EXPECT_EQ(mDB.GetLinks("objects", "dependents", newID),
              (K3DWarmerLinkList{{K3DWarmerFourCC("wver"), newPipelineID}}));
    EXPECT_EQ(mDB.GetLinks("objects", "dependents", fragment->GetID()),
              (K3DWarmerLinkList{{K3DWarmerFourCC("wfrg"), newPipelineID}}));
    // The replacement gains the old object's app:level1 beside its own os:ios.
    EXPECT_EQ(Texts(mDB.GetObjectTags(newID)), (std::vector<std::string>{"app:level1", "os:ios"}));
    // Three rows remain: the replacement, the fragment shader and the renamed pipeline.
    EXPECT_EQ(CountRows("objects"), 3u);
    // The renamed pipeline keeps its tags.
    EXPECT_EQ(Selected({"mtl.rp", "d3d9.vs", "d3d9.ps"}, {"app:level1"}).count(newPipelineID), 1u);
}

TEST_F(StoreObjects, RenameCollidingWithAnExistingIdMergesTheRows)
{
    // The pipeline over the replacement shader is already stored: renaming the old pipeline gives it that
    // pipeline's id, and the two rows become one.
    auto vertex = MakeShader("d3d9.vs", "old");
    auto fragment = MakeShader("d3d9.ps", "f");
    auto replacement = MakeShader("d3d9.vs", "new");
    auto pipeline = MakePipeline("mtl.rp", *vertex, *fragment, "desc");
    auto existing = MakePipeline("mtl.rp", *replacement, *fragment, "desc");
    const NDigest128 oldID = Store(*vertex), newID = Store(*replacement);
    const NDigest128 fragmentID = Store(*fragment);
    const NDigest128 pipelineID = Store(*pipeline, {"app:level1"}), existingID = Store(*existing, {"app:level2"});

    K3DWarmerIDMap renames;
    NStatus status = mDB.BeginTransaction();
    // The replace runs inside a transaction that EndTransaction commits only if every step
    // succeeded.
    status |= mDB.ReplaceObject(oldID, newID, renames);
    EXPECT_EQ(status, kNoErr);
    // The old pipeline, re-identified over the replacement shader, lands on the id that the
    // existing pipeline already has.
    EXPECT_EQ(renames[pipelineID], existingID);
    mDB.EndTransaction(status);
    EXPECT_EQ(status, kNoErr);

    EXPECT_EQ(Selected({"d3d9.vs"}, {}), (std::set<NDigest128>{newID}));
    // The old pipeline's id no longer has tags; its app:level1 was merged into the existing row
    // beside app:level2.
    EXPECT_TRUE(mDB.GetObjectTags(pipelineID).empty());
    EXPECT_EQ(Texts(mDB.GetObjectTags(existingID)), (std::vector<std::string>{"app:level1", "app:level2"}));
    // Every link names the merged pipeline once.
    EXPECT_EQ(mDB.GetLinks("objects", "dependents", newID),
              (K3DWarmerLinkList{K3DWarmerLink{K3DWarmerFourCC("wver"), existingID}}));
    EXPECT_EQ(mDB.GetLinks("objects", "dependents", fragmentID),
              (K3DWarmerLinkList{K3DWarmerLink{K3DWarmerFourCC("wfrg"), existingID}}));
    // Three rows remain: the new shader, the fragment shader and the single merged pipeline.
    EXPECT_EQ(CountRows("objects"), 3u);
}
} // namespace WarmerStoreObjectTests
