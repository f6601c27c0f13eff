/*
 * Tests `RoadSystem` against road classes defined in a Lua script: end-to-end linking of segments,
 * crossroad arm ordering, trimming and `Road_T` rotation, sidewalk surfaces and queries, slot
 * reuse after unregistering, mesh building, direction packing and index filling. `SetUp` runs the
 * script, flags the crossroad classes and creates a fresh road system; the helpers set
 * `g_NextSpline`, construct a `GameObject` that takes it as its spline, and register it. Links,
 * lengths and arms are only computed by `Update()`, so each layout is registered first and updated
 * afterwards, and pieces whose neighbours changed must be marked with `MarkForUpdate`.
 */
#include "qvScriptClassFixture.h"

#include "crSpline.h"
#include "luaGameLinks.h"
#include "qvRoadMesh.h"
#include "qvRoadSystem.h"
#include "zekClassManager.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

extern "C"
{
#include "lualib.h"
}

namespace qvRoadSystemTests
{

// Road classes in a script state; each new object takes g_NextSpline as its "RoadSpline" and is kept in
// g_Objs in creation order.
const char* const kRoadScript = R"(
function NewTwin(obj) return { RoadSpline = g_NextSpline } end
class('CObject', {})
class('RoadBase', { 'CObject' })
class('RoadSeg', { 'RoadBase', 'CObject' })
class('Road_X', { 'RoadBase', 'CObject' })
class('Road_T', { 'RoadBase', 'CObject' })
class('Fence', { 'CObject' })
)";

class RoadTest : public qvScriptClassFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_NO_FATAL_FAILURE(StartScript(kRoadScript));
        for (const char* name : {"RoadSeg", "Road_X", "Road_T", "Fence"})
        {
            ZEK::CStaticClass* c = ZEK::ClassManager::GetStaticClass(YOK::StrID(name));
            ASSERT_NE(c, nullptr) << name;
            // `name[4] == '_'` holds for `Road_X` and `Road_T` only (`RoadSeg` has 'S' there,
            // `Fence` has 'e'), so only these two get `cfCrossroad`.
            c->m_nClassFlags = ZEK::cfLuaObject | (name[4] == '_' ? QV::cfCrossroad : 0);
        }
        // `Create` returns the interface type; each test gets its own system, released in
        // `TearDown` before the script fixture shuts down.
        roads.reset(static_cast<QV::RoadSystem*>(QV::IRoadSystem::Create()));
    }
    void TearDown() override
    {
        roads.reset();
        Fixture::TearDown();
    }

    // A straight segment from a to b, registered.
    ZEK::GameObject* Segment(YOK::Point a, YOK::Point b, uint32_t gameFlags = 0)
    {
        // Control points lie at a, a+d, b−d and b, with d a third of the span: for (0,0)→(3000,0)
        // they are x = 0, 1000, 2000, 3000, a straight cubic.
        const YOK::Point d((b.x - a.x) / 3, (b.y - a.y) / 3);
        // The script's `NewTwin` reads `g_NextSpline` when the object is created, so it must be
        // set before `Piece` runs.
        Lua("g_NextSpline = " + PointList({a, YOK::Point(a.x + d.x, a.y + d.y), YOK::Point(b.x - d.x, b.y - d.y), b}));
        return Piece("RoadSeg", a, gameFlags);
    }

    ZEK::GameObject* Piece(const char* cls, YOK::Point pos, uint32_t gameFlags = 0)
    {
        pos.z = 0;
        auto* o = new ZEK::GameObject(ZEK::ClassManager::GetStaticClass(YOK::StrID(cls)), true, pos);
        // Class defaults may set any flag; the tests choose their own.
        o->ClearGameFlags(0xFFFFFFFFu);
        if (gameFlags != 0)
            o->SetGameFlags(gameFlags);
        objects.push_back(o);
        // Registration only records the piece; neighbours are found on the next `Update()`.
        roads->RegisterGameObject(o);
        return o;
    }

    // Dereferences without a check, so it is only valid for registered objects.
    const QV::RoadSeg_t& Seg(ZEK::GameObject* o) { return *roads->Seg(o); }

    std::unique_ptr<QV::RoadSystem> roads;
    std::vector<ZEK::GameObject*> objects;
};

TEST_F(RoadTest, SegmentsLinkEndToEndButNotAtAThreeWayPoint)
{
    ZEK::GameObject* a = Segment({0, 0}, {3000, 0});
    ZEK::GameObject* b = Segment({3000, 0}, {6000, 0});
    roads->Update();
    // `arms[0]` is the start end and `arms[1]` the far end; `index` is the neighbour's segment
    // index, or −1 when there is none, and `param` runs from 0 at the start to 4096 at the end.
    EXPECT_EQ(Seg(a).arms[1].index, QV::IRoadSystem::GetSegIndex(b));
    EXPECT_EQ(Seg(b).arms[0].index, QV::IRoadSystem::GetSegIndex(a));
    EXPECT_EQ(Seg(a).arms[0].index, -1);
    EXPECT_EQ(Seg(b).arms[0].param, 0);
    EXPECT_EQ(Seg(a).arms[1].param, 4096);
    EXPECT_EQ(Seg(a).flags & 14u, 8u);
    EXPECT_NEAR(Seg(a).length, 3000, 2);
    ZEK::GameObject* out[2] = {};
    // With a null array the call returns 2; with an array it fills it and returns the number of
    // linked neighbours, here 1.
    EXPECT_EQ(roads->GetNeighbours(a, nullptr), 2);
    EXPECT_EQ(roads->GetNeighbours(a, out), 1);
    EXPECT_EQ(out[0], b);

    // A third segment at the shared point: nobody links there.
    ZEK::GameObject* c = Segment({3000, 0}, {3000, 3000});
    // Adding `c` does not mark `a` and `b`, so they are marked by hand to be relinked.
    roads->MarkForUpdate(a);
    roads->MarkForUpdate(b);
    roads->Update();
    EXPECT_EQ(Seg(a).arms[1].index, -1);
    EXPECT_EQ(Seg(b).arms[0].index, -1);
    EXPECT_EQ(Seg(c).arms[0].index, -1);

    // Permanent links only with permanent.
    ZEK::GameObject* p = Segment({6000, 0}, {9000, 0}, ZEK::gofPermanent);
    roads->Update();
    EXPECT_EQ(Seg(p).arms[0].index, -1);
    EXPECT_EQ(Seg(b).arms[1].index, -1);
}

TEST_F(RoadTest, ShortSplineKeepsTheOldShape)
{
    ZEK::GameObject* a = Segment({0, 0}, {3000, 0});
    roads->Update();
    // `g_Objs[1]` is segment `a` (Lua counts from 1); after updating with this three-point spline,
    // the end point and length of the previous shape are still read back.
    Lua("g_Objs[1].RoadSpline = { point(0, 0), point(5, 5), point(9, 9) }");
    roads->MarkForUpdate(a);
    roads->Update();
    YOK::Point pts[4];
    roads->GetRoadPoints(a, pts);
    EXPECT_EQ(pts[3], YOK::Point(3000, 0, 0));
    EXPECT_NEAR(roads->GetLength(a), 3000, 2);
}

TEST_F(RoadTest, FiveRoadsAtACrossroadGiveNoArms)
{
    // Five segments meet at one crossroad: it gets no arms, yet still counts as a crossroad.
    ZEK::GameObject* x = Piece("Road_X", {10000, 10000});
    const YOK::Point c(10000, 10000);
    for (const YOK::Point& d : {YOK::Point(1, 0), YOK::Point(0, 1), YOK::Point(-1, 0), YOK::Point(0, -1),
                                YOK::Point(1, 1)})
        Segment(c, YOK::Point(c.x + d.x * 3000, c.y + d.y * 3000));
    roads->Update();
    EXPECT_EQ(Seg(x).armCount, 0);
    EXPECT_TRUE(roads->IsCrossroad(x));
}

TEST_F(RoadTest, CrossroadOrdersArmsTrimsSegmentsAndRotatesRoadT)
{
    // The same layout around an X and a T crossroad, with two and with three roads.
    for (int arms : {2, 3})
    {
        std::array<YOK::Point, 4> corners[2];
        int i = 0;
        for (const char* cls : {"Road_X", "Road_T"})
        {
            // Each layout sits apart: the X at 10000 + 50000·(arms−2), the T 20000 further east,
            // so the two sets of corners differ by exactly 20000 in x.
            const YOK::Point c(10000 + 20000 * i + 50000 * (arms - 2), 10000);
            ZEK::GameObject* x = Piece(cls, c);
            ZEK::GameObject* south = Segment(YOK::Point(c.x, c.y - 4000), c);
            ZEK::GameObject* east = Segment(c, YOK::Point(c.x + 4000, c.y));
            if (arms == 3)
                Segment(c, YOK::Point(c.x - 4000, c.y));
            roads->Update();
            const QV::RoadSeg_t& s = Seg(x);
            ASSERT_EQ(s.armCount, arms) << cls;
            // Segments end at the crossroad's arms: trimmed by half the width, 600 of 4000.
            EXPECT_EQ(Seg(east).arms[0].index, QV::IRoadSystem::GetSegIndex(x));
            // 600 of 4000 on the 4096 scale is about 614, at the start of `east` and 4096−614 at
            // the end of `south`.
            EXPECT_NEAR(Seg(east).arms[0].param, 4096 * 600 / 4000, 8);
            EXPECT_NEAR(Seg(south).arms[1].param, 4096 - 4096 * 600 / 4000, 8);
            for (int k = 0; k < 4; ++k)
                corners[i][size_t(k)] = s.points[k];
            ++i;
        }
        // With two arms (south and east), the T's corner k equals the X's corner (k+3)%4, a
        // rotation by one corner; with three arms the corners match directly, both shifted by
        // 20000.
        for (int k = 0; k < 4; ++k)
        {
            const YOK::Point shift(20000, 0, 0);
            const YOK::Point expected = arms == 2 ? corners[0][size_t((k + 3) % 4)] : corners[0][size_t(k)];
            EXPECT_EQ(corners[1][size_t(k)], expected + shift) << arms << " arms, corner " << k;
        }
    }
}

TEST_F(RoadTest, SidewalksAndQueries)
{
    ZEK::GameObject* a = Segment({0, 0}, {3000, 0});
    ZEK::GameObject* x = Piece("Road_X", {10000, 10000});
    roads->Update();
    std::vector<ZEK::Entity::Surface> out(3);
    // The vector is replaced, not appended to: its 3 entries become 32, 16 per side, with the
    // right side starting at index 16.
    roads->GetSurfaces(a, 16, out);
    ASSERT_EQ(out.size(), 32u);
    // Left side first: from 600 - 50 to 600 - 200 left of the centre line, lifted 50 over the ground.
    EXPECT_EQ(out[0].corners[0], YOK::Point(0, 550, 50));
    EXPECT_EQ(out[1].corners[1], YOK::Point(0, 400, 50));
    EXPECT_EQ(out[16].corners[0].y, -400);
    roads->GetSurfaces(x, 16, out);
    EXPECT_EQ(out.size(), 8u);
    // For a segment, a selector of 8 yields no surfaces, while 16 gave a crossroad 8.
    roads->GetSurfaces(a, 8, out);
    EXPECT_TRUE(out.empty());

    YOK::Box box;
    int kinds = 0;
    roads->GetSurfacesBoundBox(a, box, kinds);
    // The box spans the half-width 600 on both sides of the centre line.
    EXPECT_EQ(kinds, 0x10000);
    EXPECT_EQ(box.min.x, -600);
    EXPECT_EQ(box.max.y, 601);
    // Parameter 2048 is halfway along the 4096 scale: 1500 of the 3000 length.
    EXPECT_EQ(roads->GetPoint2D(a, 2048), YOK::Point(1500, 0));

    // Unregistering frees the slot for the next piece; neighbours forget it.
    ZEK::GameObject* b = Segment({3000, 0}, {6000, 0});
    roads->Update();
    // Detaching clears `a`'s far arm while `b` is still registered.
    roads->DetachGameObjectFromNeighbours(b);
    EXPECT_EQ(Seg(a).arms[1].index, -1);
    const int freed = QV::IRoadSystem::GetSegIndex(b);
    roads->UnregisterGameObject(b);
    EXPECT_EQ(roads->Seg(b), nullptr);
    ZEK::GameObject* c = Segment({0, 5000}, {3000, 5000});
    // The next registered segment reuses the freed slot index.
    EXPECT_EQ(QV::IRoadSystem::GetSegIndex(c), freed);

    ZEK::GameObject* fence = Piece("Fence", {0, 0});
    // `Fence` is not a road class; unregistering it and querying a null object leave the system
    // unchanged, and the query returns 0.
    roads->UnregisterGameObject(fence);
    ZEK::GameObject* n[2] = {};
    EXPECT_EQ(roads->GetNeighbours(nullptr, n), 0);
}

TEST_F(RoadTest, CrossroadAndFlatSegmentMeshes)
{
    ZEK::GameObject* x = Piece("Road_X", {10000, 10000});
    ZEK::GameObject* a = Segment({0, 0}, {3000, 0});
    roads->Update();
    QV::RoadVertex v[QV::kRoadVertices] = {};
    QV::AABB box{};
    float radius = 0.0f;
    // Mesh positions are world units divided by 100: the crossroad at 10000 with half-width 600
    // puts `v[0]` at (94, 106) and `v[8]` at (106, 94).
    QV::BuildRoadMesh(*roads, QV::IRoadSystem::GetSegIndex(x), v, box, radius);
    EXPECT_FLOAT_EQ(radius, 7.0f);
    EXPECT_FLOAT_EQ(v[0].pos[0], 94.0f);
    EXPECT_FLOAT_EQ(v[0].pos[1], 106.0f);
    EXPECT_FLOAT_EQ(v[0].pos[2], -5.0f);
    for (int k = 0; k < QV::kCrossVertices; ++k)
    {
        // Crossroad vertices form a grid of three per row: `u` steps by 500 per row and `v` by 500
        // along the row, and all share one packed direction pair.
        EXPECT_EQ(v[k].u, (k / 3) * 500) << k;
        EXPECT_EQ(v[k].v, (k % 3) * 500) << k;
        EXPECT_EQ(v[k].along, v[0].along);
        EXPECT_EQ(v[k].across, v[0].across);
    }
    EXPECT_EQ(v[8].pos[0], 106.0f);
    EXPECT_EQ(v[8].pos[1], 94.0f);

    QV::BuildRoadMesh(*roads, QV::IRoadSystem::GetSegIndex(a), v, box, radius);
    // A segment mesh is 20 rows of three vertices (left +6, centre 0, right −6), matching the
    // 60-vertex pool buffers; rows 0, 7 and 19 are sampled.
    for (int row : {0, 7, 19})
    {
        const QV::RoadVertex* r = v + row * 3;
        EXPECT_NEAR(r[1].pos[1], 0.0f, 1e-4f);
        EXPECT_NEAR(r[0].pos[1], 6.0f, 1e-4f) << row;
        EXPECT_NEAR(r[2].pos[1], -6.0f, 1e-4f) << row;
        EXPECT_EQ(r[1].v, 500);
        for (int k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(r[k].pos[2], -5.0f);
    }
    // `v[57]` is the first vertex of row 19, at the 3000 end, i.e. 30 units.
    EXPECT_NEAR(v[57].pos[0], 30.0f, 1e-3f);
    // 30 float units at 12 per repetition.
    EXPECT_NEAR(v[57].u, 2500, 2);
    // A segment running along +x packs the direction (1,0,0).
    EXPECT_EQ(v[0].along, QV::PackRoadDirection(1, 0, 0));
}

TEST_F(RoadTest, ReversedTransitionPieceKeepsItsCrossroadCornersAtTheCrossroad)
{
    // A transition piece leaving an idle crossroad is turned round: the crossroad end becomes its last row.
    const YOK::Point c(10000, 10000);
    ZEK::GameObject* x = Piece("Road_X", c);
    ZEK::GameObject* a = Segment(c, {c.x + 4000, c.y});
    roads->Update();
    ASSERT_EQ(Seg(a).arms[0].index, QV::IRoadSystem::GetSegIndex(x));
    constexpr int kTransition = 3;
    // The object's state and the global transition state are set to the same value; the global is
    // reset to −1 after building so later meshes are unaffected.
    a->SetState(kTransition, 0, 0, nullptr);
    QV::SetRoadTransitionState(kTransition);
    QV::RoadVertex v[QV::kRoadVertices] = {};
    QV::AABB box{};
    float radius = 0.0f;
    QV::BuildRoadMesh(*roads, QV::IRoadSystem::GetSegIndex(a), v, box, radius);
    QV::SetRoadTransitionState(-1);
    // The last row lies on the crossroad's east corners, left of the westward direction to the south.
    const QV::RoadVertex* last = v + 19 * 3;
    EXPECT_NEAR(last[0].pos[0], 106.0f, 0.05f);
    EXPECT_NEAR(last[0].pos[1], 94.0f, 0.05f);
    EXPECT_NEAR(last[2].pos[0], 106.0f, 0.05f);
    EXPECT_NEAR(last[2].pos[1], 106.0f, 0.05f);
    // The first row is the far end, running west.
    EXPECT_NEAR(v[1].pos[0], 140.0f, 0.05f);
}

TEST(RoadMesh, PackingAndIndices)
{
    EXPECT_EQ(QV::PackRoadDirection(1, 0, -1), 0x00FF7F00u);
    // Slopes steeper than 45 degrees clamp instead of wrapping.
    EXPECT_EQ(QV::PackRoadDirection(0, 0, 3), QV::PackRoadDirection(0, 0, 1));
    // A negative x of −2 leaves every bit from 16 upward zero.
    EXPECT_EQ(QV::PackRoadDirection(-2, 0, 0) >> 16, 0u);
    uint16_t road[QV::kRoadIndices];
    QV::FillRoadIndices(road);
    EXPECT_EQ(road[0], 0);
    EXPECT_EQ(road[2], 3);
    EXPECT_EQ(road[227], 58);
    // The largest index, 59, touches the last of the 60 vertices in a buffer.
    EXPECT_EQ(*std::max_element(road, road + QV::kRoadIndices), 59);
    uint16_t cross[QV::kCrossIndices];
    QV::FillCrossIndices(cross);
    EXPECT_EQ(cross[23], 7);
}

} // namespace qvRoadSystemTests
