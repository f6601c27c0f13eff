/*
 * Tests the render-object collector using fake objects. FakeObj records what the collector did to
 * it, FakeHost answers the collector's queries from those records and counts how many objects were
 * examined, and the fixture registers fakes as either game or loose objects. Each fake is
 * reinterpret_cast to QV::IRenderObj on the way in, and the host's Fake casts it back. The tests
 * cover the budget and keep-frame formulas, how many loose objects one Update examines and when
 * they are deleted, and which game objects survive an update in a short list and in a crowded one.
 */
#include "reRenderObjGC.h"

#include <gtest/gtest.h>

#include <memory>

namespace reRenderObjGCTests
{

struct FakeObj
{
    uint32_t lastUse = 0;
    bool hasGameObject = true;
    bool deleted = false;
    bool removed = false;
};

// Turns a pointer the collector hands back to the host into the FakeObj it was made from.
FakeObj* Fake(QV::IRenderObj* o)
{
    return reinterpret_cast<FakeObj*>(o);
}

class FakeHost : public QV::RenderObjGCHost
{
  public:
    // Counted on every call, so a test can see how many objects a single Update looked at.
    uint32_t GetLastUseFrame(QV::IRenderObj* o) override
    {
        ++examined;
        return Fake(o)->lastUse;
    }
    void SetLastUseFrame(QV::IRenderObj* o, uint32_t frame) override { Fake(o)->lastUse = frame; }
    bool HasGameObject(QV::IRenderObj* o) override { return Fake(o)->hasGameObject; }
    void DeleteRenderObj(QV::IRenderObj* o) override
    {
        // Fails the test if the collector deletes the same object twice; test 576 therefore resets
        // the flag before reusing a fake.
        EXPECT_FALSE(Fake(o)->deleted) << "deleted twice";
        Fake(o)->deleted = true;
    }
    void RemoveFromSceneGraph(QV::IRenderObj* o) override { Fake(o)->removed = true; }
    uint32_t GetNumFrames() override { return frames; }

    // The current frame the collector reads; registering a loose object stamps it with this value,
    // as checked at 559.
    uint32_t frames = 0;
    int examined = 0;
};

class RenderObjGCTest : public ::testing::Test
{
  protected:
    // The fake is owned by objs, so it outlives any Update; game is true for the game list and
    // false for the loose list.
    QV::IRenderObj* Add(bool game, uint32_t lastUse, bool hasGameObject = true)
    {
        objs.push_back(std::make_unique<FakeObj>());
        objs.back()->lastUse = lastUse;
        objs.back()->hasGameObject = hasGameObject;
        auto* o = reinterpret_cast<QV::IRenderObj*>(objs.back().get());
        if (game)
            gc.RegisterGameRenderObj(o);
        else
            gc.RegisterRenderObject(o);
        return o;
    }

    FakeHost host;
    std::vector<std::unique_ptr<FakeObj>> objs;
    // Declared after host and objs, so it is constructed after the host it binds to and destroyed
    // before it.
    QV::RenderObjGC gc{host};
};

// LooseBudget leaves a small list whole (50 gives 50) but caps 800 at 163; GameBudget gives 100
// for 200 and 250 for 1000. KeepFrames drops from 40 to 20 once the list passes 10000, to 10 past
// 15000 and to 5 past 17500.
TEST_F(RenderObjGCTest, BudgetsAndKeepLimits)
{
    EXPECT_EQ(QV::RenderObjGC::LooseBudget(50), 50u);
    EXPECT_EQ(QV::RenderObjGC::LooseBudget(800), 163u);
    EXPECT_EQ(QV::RenderObjGC::GameBudget(200), 100u);
    EXPECT_EQ(QV::RenderObjGC::GameBudget(1000), 250u);
    // Default maximum 20000: more than half, three quarters, seven eighths.
    EXPECT_EQ(QV::RenderObjGC::KeepFrames(10000), 40u);
    EXPECT_EQ(QV::RenderObjGC::KeepFrames(10001), 20u);
    EXPECT_EQ(QV::RenderObjGC::KeepFrames(15001), 10u);
    EXPECT_EQ(QV::RenderObjGC::KeepFrames(17501), 5u);
}

TEST_F(RenderObjGCTest, LooseObjectExaminedPerCallAndDeletedOnTheSixthUpdate)
{
    for (int i = 0; i < 800; ++i)
        Add(false, 0);
    host.frames = 1000;
    host.examined = 0;
    // With 800 loose objects, one update examines exactly LooseBudget(800), 163 of them.
    gc.Update(1001);
    EXPECT_EQ(host.examined, 163);

    host.frames = 5000;
    QV::IRenderObj* fresh = Add(false, 0);
    EXPECT_EQ(Fake(fresh)->lastUse, 5000u);
    gc.Clear();
    EXPECT_TRUE(Fake(fresh)->deleted);
    EXPECT_TRUE(Fake(fresh)->removed);
    gc.Clear(); // harmless

    fresh = Add(false, 0);
    // Updates for frames 5001 to 5005 keep the object registered at frame 5000; it is deleted by
    // the update for 5006.
    for (uint32_t frame = 5000; frame < 5005; ++frame)
    {
        gc.Update(frame + 1);
        EXPECT_FALSE(Fake(fresh)->deleted) << frame;
    }
    gc.Update(5006);
    EXPECT_TRUE(Fake(fresh)->deleted);
    EXPECT_EQ(gc.GetNumLooseRenderObjs(), 0u);
}

TEST_F(RenderObjGCTest, GameObjectsKeptWhileOwnedAndRecent)
{
    // Each name gives the object's age at frame 100: owned30 was last used 30 frames ago, orphan6
    // six frames ago with no game object, and so on.
    QV::IRenderObj* owned30 = Add(true, 70);
    QV::IRenderObj* orphan6 = Add(true, 94, false);
    QV::IRenderObj* orphan5 = Add(true, 95, false);
    QV::IRenderObj* owned41 = Add(true, 59);
    // With 40 frames kept, the owned object 41 frames old goes, the one 30 frames old stays. An
    // orphan goes at 6 frames but stays at 5, which leaves 2.
    gc.Update(100);
    EXPECT_FALSE(Fake(owned30)->deleted);
    EXPECT_TRUE(Fake(orphan6)->deleted);
    EXPECT_FALSE(Fake(orphan5)->deleted);
    EXPECT_TRUE(Fake(owned41)->deleted);
    EXPECT_EQ(gc.GetNumGameRenderObjs(), 2u);

    // A crowded list (more than half the maximum) keeps only 20 frames.
    QV::RenderObjGC crowded(host);
    auto* victim = reinterpret_cast<QV::IRenderObj*>(Fake(owned30));
    crowded.RegisterGameRenderObj(victim);
    // 10001 fillers plus the victim make 10002 entries, more than half of 20000, so KeepFrames
    // gives 20. The fillers, all used at frame 100, survive, while the victim, last used at 70 (30
    // frames old), is deleted.
    std::vector<FakeObj> filler(10001);
    for (FakeObj& f : filler)
    {
        f.lastUse = 100;
        crowded.RegisterGameRenderObj(reinterpret_cast<QV::IRenderObj*>(&f));
    }
    gc.Clear(); // owned30 now belongs to the crowded collector only
    // gc.Clear set the flag, so it is reset to make the crowded collector's deletion visible and
    // to avoid a double-delete report.
    Fake(owned30)->deleted = false;
    crowded.Update(100);
    EXPECT_TRUE(Fake(owned30)->deleted);
    EXPECT_EQ(crowded.GetNumGameRenderObjs(), 10001u);
    // Runs while filler still exists; filler was declared after crowded, so it is destroyed first
    // at the end of the test.
    crowded.Clear();
}

} // namespace reRenderObjGCTests
