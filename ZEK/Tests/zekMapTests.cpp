/*
 * Tests of the map's object grid: placing objects by position into slots, enumerating them under
 * the required-all and accepted-any flag rule, keeping each slot's flag union, and the invalid
 * boxes that callers take and clear. It also covers garbage collection of destroyed objects.
 * Objects are placed through SetPos and are then deleted by the map when the session is reset, and
 * CountedObject::deaths counts those deletions.
 */
#include "zekGameObjectFixture.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace zekMapTests
{

using ZEK::GameObject;
using zektest::CountedObject;

class MapTest : public zektest::GameObjectTest
{
  protected:
    // Creates an object with bit 1 set and places it through SetPos; the enumerations below
    // require bit 1 by default, and clearing it hides the object. The pointer is never deleted
    // here, because resetting the session frees every placed object.
    CountedObject* Place(const YOK::Point& p, uint32_t extraFlags = 0)
    {
        auto* o = new CountedObject;
        o->SetEnumFlags(1 | extraFlags);
        o->SetPos(p, 0, 0);
        return o;
    }
};

// Enumeration callback that records each object it is offered. all and any are handed back as the
// flag filter, and once seen reaches stopAfter it answers esStop, so the walk ends early.
struct Collect : ZEK::IMapEnum
{
    std::vector<GameObject*> seen;
    uint32_t all = 1, any = 0xFFFFFFFF;
    size_t stopAfter = SIZE_MAX;
    ZEK::EEnumerationStatus Object(GameObject* o) override
    {
        seen.push_back(o);
        return seen.size() >= stopAfter ? ZEK::esStop : ZEK::esContinue;
    }
    uint32_t GetFlagsAll() override { return all; }
    uint32_t GetFlagsAny() override { return any; }
};

TEST_F(MapTest, SizesTheGridAndSortsOutsiders)
{
    ZEK::CMap* m = map();
    EXPECT_EQ(m->GetCols(), 64u);
    EXPECT_EQ(m->GetRows(), 64u);
    EXPECT_EQ(m->GetRegionSize(), 12800);
    YOK::Box box;
    // The first take returns the whole map, with its right edge at 102400, and clears the box, so
    // a second take reports nothing.
    ASSERT_TRUE(m->GetInvalidBox(&box));
    EXPECT_EQ(box.max.x, 102400);
    EXPECT_FALSE(m->GetInvalidBox(&box));

    // x = 102400 lies on the right edge and goes to the outsider slot, while 102399 is still
    // inside the grid, so only that object appears in the box query.
    CountedObject* out = Place(YOK::Point(102400, 5, 0));
    CountedObject* last = Place(YOK::Point(102399, 5, 0));
    EXPECT_EQ(m->FindSlot(out->GetPos()), &m->GetOutsiderSlot());
    std::vector<GameObject*> list;
    m->GetOutsiderObjects(list, 1, 0);
    EXPECT_EQ(list, std::vector<GameObject*>{out});
    list.clear();
    m->GetObjects(YOK::Box(YOK::Point(102000, 0), YOK::Point(102400, 100)), list, 1, 0xFFFFFFFF);
    EXPECT_EQ(list, std::vector<GameObject*>{last});
}

TEST_F(MapTest, FlagRuleAndAreas)
{
    CountedObject* a = Place(YOK::Point(100, 100, 0), ZEK::efBuilding);
    CountedObject* b = Place(YOK::Point(3300, 100, 0), ZEK::efUnit);
    CountedObject* c = Place(YOK::Point(120, 120, 0));
    c->ClearEnumFlags(1); // not enumerable any more
    struct Case
    {
        uint32_t all, any;
        std::vector<GameObject*> expect;
    } cases[] = {
        {0, 0, {a, b}},                             // required 0 counts as 1, accepted 0 as 1
        {ZEK::efBuilding, 0xFFFFFFFF, {a}},         // required
        {1, ZEK::efUnit | ZEK::efBuilding, {a, b}}, // any of
        {1, ZEK::efResting, {}},                    // none has it
    };
    for (const Case& cs : cases)
    {
        std::vector<GameObject*> list;
        map()->GetObjects(list, cs.all, cs.any);
        EXPECT_EQ(list, cs.expect) << cs.all << " " << cs.any;
    }
    // The list starts with c to show that the radius query appends rather than replaces; c is in
    // the result only because it was already there.
    std::vector<GameObject*> list{c};
    map()->GetObjects(YOK::Point(100, 100), 50, list, 1, 0);
    EXPECT_EQ(list, (std::vector<GameObject*>{c, a})); // appends
    list.clear();
    // The segment along y = 100 from x 0 to 4000 passes a at x 100 and b at x 3300.
    map()->GetObjects(YOK::Point(0, 100), YOK::Point(4000, 100), 10, list, 1, 0);
    EXPECT_EQ(list, (std::vector<GameObject*>{a, b}));
    Collect stop;
    stop.stopAfter = 1;
    map()->Enum(&stop);
    EXPECT_EQ(stop.seen.size(), 1u);
}

TEST_F(MapTest, ClearEnumFlagsToOneKeepsTheSlotUnion)
{
    CountedObject* a = Place(YOK::Point(100, 100, 0), ZEK::efBuilding);
    // The slot pointer is read once, since a never leaves this slot and its flags are checked
    // after each change.
    const ZEK::CMapSlot* slot = map()->FindSlot(a->GetPos());
    // Clearing down to only bit 1 leaves the slot's union untouched, so efBuilding still shows
    // there.
    a->ClearEnumFlags(ZEK::efBuilding);
    EXPECT_EQ(a->GetEnumFlags(), 1u);
    EXPECT_TRUE(slot->m_nFlags & ZEK::efBuilding);
    a->SetEnumFlags(ZEK::efUnit);
    a->ClearEnumFlags(ZEK::efUnit | ZEK::efVisible);
    a->SetEnumFlags(ZEK::efVisible);
    a->ClearEnumFlags(ZEK::efResting | 0); // nothing set: no change
    EXPECT_EQ(slot->m_nFlags & ZEK::efBuilding, ZEK::efBuilding);
    a->SetEnumFlags(ZEK::efResting);
    a->ClearEnumFlags(ZEK::efResting); // leaves 1 | efVisible: recomputed
    EXPECT_EQ(slot->m_nFlags, 1u | ZEK::efVisible);
}

TEST_F(MapTest, MovesWithinASlotKeepTheEntryAndGrowTheMinimapBox)
{
    YOK::Box box;
    // Draining the box first means the checks below see only what placing and moving add.
    map()->GetInvalidBox(&box);
    CountedObject* a = Place(YOK::Point(100, 100, 0), ZEK::efVisibleOnMinimap);
    CountedObject* b = Place(YOK::Point(300, 300, 0));
    // Taken again so that only the move of a counts; b was placed without efVisibleOnMinimap.
    map()->GetInvalidBox(&box);
    a->SetPos(YOK::Point(200, 200, 0), 0, 0);
    // A move inside the same slot keeps a at entry 0 and spreads the box over both the old and the
    // new place, from x 100 to at least 200.
    EXPECT_EQ(a->GetMapSlot(), 0);
    ASSERT_TRUE(map()->GetInvalidBox(&box));
    EXPECT_EQ(box.min.x, 100);
    EXPECT_GE(box.max.x, 200);
    // Leaving the slot moves the later entries down.
    a->SetPos(YOK::Point(5000, 200, 0), 0, 0);
    EXPECT_EQ(b->GetMapSlot(), 0);
    // ptInvalidPos takes a off the grid, after which it is listed only among detached objects.
    a->SetPos(ZEK::ptInvalidPos, 0, 0);
    std::vector<GameObject*> list;
    map()->GetDetachedObjects(list, 1, 0);
    EXPECT_EQ(list, std::vector<GameObject*>{a});
}

TEST_F(MapTest, AMarkedObjectDiesInTheFourthCollection)
{
    CountedObject* a = Place(YOK::Point(100, 100, 0));
    // DestroyObject(false) takes a off both the placed and the detached lists and adds it to the
    // marked count.
    a->DestroyObject(false);
    std::vector<GameObject*> list;
    map()->GetObjects(list, 1, 0);
    map()->GetDetachedObjects(list, 1, 0);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(map()->GetMarkedCount(), 1u);
    // Each of the first three collections leaves the object alive; only the fourth deletes it,
    // which also empties the count shown by the statistics text.
    for (int i = 0; i < 3; ++i)
    {
        map()->CollectGC();
        EXPECT_EQ(CountedObject::deaths, 0) << i;
    }
    map()->CollectGC();
    EXPECT_EQ(CountedObject::deaths, 1);
    char text[64];
    map()->OnGetStatistics(0, 0, 0, text, sizeof(text));
    EXPECT_STREQ(text, "Map objects for GC: 0\n");
}

TEST_F(MapTest, MarkedObjectsStillPlacedAreFreedOnce)
{
    CountedObject* a = Place(YOK::Point(100, 100, 0));
    CountedObject* b = Place(YOK::Point(200, 100, 0));
    // Marking twice counts once, so the session reset below deletes a once and b once, two deaths
    // in all.
    a->RecursiveMarkForGC();
    a->RecursiveMarkForGC();
    EXPECT_EQ(map()->GetMarkedCount(), 1u);
    (void)b;
    session.reset();
    ZEK::g_pGameSession = nullptr;
    EXPECT_EQ(CountedObject::deaths, 2);
}

TEST_F(MapTest, KeptRenderObjectsAreAskedForBeforeMarking)
{
    // kept is static so the capture-free lambda can reach it, and it is reset because a static
    // outlives the test.
    static int kept = 0;
    kept = 0;
    ZEK::GetGameObjectLinks().keepRenderObject = [](GameObject* o, bool notAnimated, bool flag)
    { kept += notAnimated && flag && o->GetPos() == YOK::Point(100, 100, 0); };
    CountedObject* a = Place(YOK::Point(100, 100, 0));
    a->SetGameFlags(ZEK::gofKeepRender);
    a->DestroyObject(true);
    EXPECT_EQ(kept, 1);
    // The hook is cleared so later tests do not call into this lambda.
    ZEK::GetGameObjectLinks().keepRenderObject = nullptr;
}

TEST_F(MapTest, AFullSlotRefusesTheObject)
{
    std::vector<CountedObject*> objs;
    // Filling one point's slot to kMaxEntries puts the last object at index 32766.
    for (size_t i = 0; i < ZEK::CMapSlot::kMaxEntries; ++i)
        objs.push_back(Place(YOK::Point(10, 10, 0)));
    EXPECT_EQ(objs.back()->GetMapSlot(), 32766);
    // extra starts alone at entry 0 of another slot. The move into the full slot is refused, so
    // its position and entry stay as they were.
    CountedObject* extra = Place(YOK::Point(5000, 5000, 0));
    extra->SetPos(YOK::Point(20, 20, 0), 0, 0);
    EXPECT_EQ(extra->GetPos(), YOK::Point(5000, 5000, 0));
    EXPECT_EQ(extra->GetMapSlot(), 0);
    // Freeing the map deletes every placed object.
    session.reset();
    ZEK::g_pGameSession = nullptr;
    // The kMaxEntries objects in the full slot plus extra are all still placed, and each is
    // deleted once.
    EXPECT_EQ(CountedObject::deaths, int(ZEK::CMapSlot::kMaxEntries) + 1);
}

TEST_F(MapTest, TheBillboardBoxIsTakenUnderTheLock)
{
    YOK::Box box;
    // The billboard box also starts out covering the whole map; a point at x -5 lies off the map
    // and adds nothing.
    ASSERT_TRUE(map()->GetBBInvalidBox(&box));
    map()->BBInvalidatePoint(YOK::Point(-5, 10, 0)); // off the map
    EXPECT_FALSE(map()->GetBBInvalidBox(&box));
    map()->BBInvalidatePoint(YOK::Point(50, 10, 0));
    map()->BBInvalidatePoint(YOK::Point(70, 30, 0));
    // The two points give one box from x 50 to 70, and taking it clears it again.
    ASSERT_TRUE(map()->GetBBInvalidBox(&box));
    EXPECT_EQ(box.min.x, 50);
    EXPECT_FALSE(map()->GetBBInvalidBox(&box));
}

TEST_F(MapTest, TakingTheMinimapBoxWhileScriptsGrowItLosesNoPoint)
{
    YOK::Box box;
    // Drains the starting whole-map box so only the grower's points are measured.
    map()->GetInvalidBox(&box);
    YOK::Box expect(YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(0, 0, YOK::kUnsetZ));
    for (int i = 1; i <= 4000; ++i)
        expect.Extend(YOK::Point(i, 2 * i, 0));
    std::atomic<bool> done{false};
    // Every box taken while the grower runs is merged into minX, maxX and maxY. These match expect
    // only if no point is dropped across a take; for example, the last point (4000, 8000) must
    // show up as maxX 4000 and maxY 8000.
    std::thread grower(
        [&]
        {
            for (int i = 1; i <= 4000; ++i)
                map()->InvalidatePoint(YOK::Point(i, 2 * i, 0));
            done = true;
        });
    int minX = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    auto take = [&]
    {
        YOK::Box b;
        while (map()->GetInvalidBox(&b))
        {
            minX = std::min(minX, b.min.x);
            maxX = std::max(maxX, b.max.x);
            maxY = std::max(maxY, b.max.y);
        }
    };
    while (!done)
        take();
    // After the join, one more take picks up points added since the loop's final take.
    grower.join();
    take();
    EXPECT_EQ(minX, expect.min.x);
    EXPECT_EQ(maxX, expect.max.x);
    EXPECT_EQ(maxY, expect.max.y);
}

} // namespace zekMapTests
