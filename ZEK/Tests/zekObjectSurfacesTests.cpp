/*
 * Tests how a game object turns its entity state's surface triangles into world ones and uses
 * them. The cases cover placement by position, mirror, scale, angle and axis, and a per-object
 * cache aged by SurfaceCacheTick. They also cover gathering block-pass triangles with per-object
 * tags, applying them to terrain passability, and ray tests. The fixture builds one entity state
 * with triangles of kinds 13 and 14, a surfaces box and an object box, and gives the class
 * efSurfaces. It also saves the shared GameObjectLinks callbacks, so a test may install Slab or a
 * bounding-box hook and have the originals restored.
 */
#include "zekGameObjectFixture.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace zekObjectSurfacesTests
{
using ZEK::GameObject;
using Surface = ZEK::Entity::Surface;

// Builds a triangle with the given tag and its corners in order; the order matters because
// mirroring swaps the last two.
Surface Tri(uint8_t tag, YOK::Point a, YOK::Point b, YOK::Point c)
{
    Surface s;
    s.tag = tag;
    s.corners[0] = a;
    s.corners[1] = b;
    s.corners[2] = c;
    return s;
}

// A slab test standing in for the renderer's box test: the entry point, else the exit point.
bool Slab(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const D3DXVECTOR3& s, const D3DXVECTOR3& d, D3DXVECTOR3& hit)
{
    float t0 = -std::numeric_limits<float>::max(), t1 = std::numeric_limits<float>::max();
    const float lo[3] = {mn.x, mn.y, mn.z}, hi[3] = {mx.x, mx.y, mx.z}, o[3] = {s.x, s.y, s.z}, v[3] = {d.x, d.y, d.z};
    for (int i = 0; i < 3; ++i)
    {
        // A direction part near zero means the ray runs parallel to these two planes, so it misses
        // unless the start lies between them, with 0.001 of slack.
        if (std::fabs(v[i]) < 1e-9f)
        {
            if (o[i] < lo[i] - 0.001f || o[i] > hi[i] + 0.001f)
                return false;
            continue;
        }
        // a and b are the ray parameters where it meets the low and high planes, and the swap
        // makes a the entry. Example: start z 1000, direction z -1 and a box from z 0 to 200 give
        // a = 1000 and b = 800, swapped to entry 800 and exit 1000.
        float a = (lo[i] - o[i]) / v[i], b = (hi[i] - o[i]) / v[i];
        if (a > b)
            std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
    }
    // The box is missed when the latest entry comes after the earliest exit, or when the whole box
    // lies behind the start.
    if (t1 < t0 || t1 < 0)
        return false;
    // A start inside the box leaves t0 at or below zero, so the exit point is returned instead.
    const float t = t0 > 0 ? t0 : t1;
    hit = D3DXVECTOR3(s.x + t * d.x, s.y + t * d.y, s.z + t * d.z);
    return true;
}

class SurfacesTest : public zektest::GameObjectTest
{
  protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        // The surface cache is shared by all objects, so it is emptied before each test to keep
        // earlier entries out of the size checks.
        GameObject::ClearSurfaceCache();
        realm->terrain = std::make_unique<ZEK::Terrain>();
        realm->terrain->Reset(65, 65); // 12800 units, flat at 0
        std::vector<ZEK::Entity::State> states;
        ZEK::Entity::State s = zektest::MakeState(1000, true);
        // Four tag-5 triangles of kind 13 test the ground band on flat terrain; only the last
        // reaches both below and above height 10.
        s.surfaces[13] = {
            Tri(5, YOK::Point(0, 0, 0), YOK::Point(100, 0, 0), YOK::Point(0, 100, 0)),       // flat on the ground
            Tri(5, YOK::Point(0, 0, 50), YOK::Point(100, 0, 50), YOK::Point(0, 100, 60)),    // above the band
            Tri(5, YOK::Point(0, 0, -50), YOK::Point(100, 0, -20), YOK::Point(0, 100, -50)), // below the band
            Tri(5, YOK::Point(0, 0, 0), YOK::Point(100, 0, 0), YOK::Point(0, 100, 50)),      // crosses h + 10
        };
        // One kind-14 triangle with 200-unit legs and tag 0, used to check placement, tagging and
        // the cache.
        s.surfaces[14] = {Tri(0, YOK::Point(0, 0, 0), YOK::Point(200, 0, 0), YOK::Point(0, 200, 0))};
        // Gathering grows its box by this box offset by the object's position, so at (1000, 1000)
        // it spans 800 to 1200.
        s.surfacesBox = YOK::Box(YOK::Point(-200, -200, 0), YOK::Point(200, 200, 100));
        s.surfacesKindMask = ZEK::asBlockPass | ZEK::asWalk;
        // The object box spans -100 to 100 in x and y and 0 to 200 in height, so straight-down
        // rays meet its top at 200.
        s.box[0] = s.box[1] = -100;
        s.box[3] = s.box[4] = 100;
        s.box[2] = 0;
        s.box[5] = 200;
        states.push_back(std::move(s));
        entity.Build(YOK::StrID("Walls"), "Buildings/Walls", std::move(states), 1);
        cls.m_nDefaultEnumFlags = 1 | ZEK::efSurfaces;
        // The links are copied so TearDown can undo the callbacks that tests replace.
        m_links = ZEK::GetGameObjectLinks();
    }
    void TearDown() override
    {
        ZEK::GetGameObjectLinks() = m_links;
        GameObjectTest::TearDown();
    }
    // Starts from an empty vector so the result holds only this call's triangles.
    static std::vector<Surface> Surfaces(const GameObject* o, int kind)
    {
        std::vector<Surface> out;
        o->GetRelativeSurfaces(kind, out);
        return out;
    }
    ZEK::GameObjectLinks m_links;
};

TEST_F(SurfacesTest, MirroringNegatesYAndSwapsTheLastCorners)
{
    GameObject* o = Make(YOK::Point(1000, 1000, 0));
    // Unmirrored, the corners are only offset by the position, so (200,0) and (0,200) become
    // (1200,1000) and (1000,1200).
    std::vector<Surface> s = Surfaces(o, 14);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].corners[1], YOK::Point(1200, 1000, 0));
    EXPECT_EQ(s[0].corners[2], YOK::Point(1000, 1200, 0));
    // Mirroring turns (0,0), (200,0), (0,200) into (0,0), (200,0), (0,-200), and swapping the last
    // two then gives (0,0), (0,-200), (200,0).
    o->SetMirrored(true);
    s = Surfaces(o, 14);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].corners[0], YOK::Point(1000, 1000, 0));
    EXPECT_EQ(s[0].corners[1], YOK::Point(1000, 800, 0));
    EXPECT_EQ(s[0].corners[2], YOK::Point(1200, 1000, 0));
    // Scale 50 halves the legs, and the turn takes the mirrored corners (0,-100) and (100,0) to
    // (100,0) and (0,100).
    o->SetScale(50);
    o->SetAngle(90, 0, 0);
    s = Surfaces(o, 14);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].corners[1], YOK::Point(1100, 1000, 0));
    EXPECT_EQ(s[0].corners[2], YOK::Point(1000, 1100, 0));
}

TEST_F(SurfacesTest, CachedSurfacesFollowMovesAndTurns)
{
    ZEK::SurfaceCacheTick(); // nothing is cached at tick 0
    GameObject* o = Make(YOK::Point(1000, 1000, 0));
    // out starts with two entries so the size checks can tell apart what a miss and a hit do to
    // the vector.
    std::vector<Surface> out(2);
    o->GetRelativeSurfaces(14, out); // a miss appends
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(ZEK::GetSurfaceCacheSize(), 1u);
    o->GetRelativeSurfaces(14, out); // a hit replaces
    ASSERT_EQ(out.size(), 3u);
    // The cached entry must follow the object: after the move, corner 0 sits at the new position.
    // Half a turn then takes (200,0) to (-200,0), so x = 3000 - 200 = 2800.
    o->SetPos(YOK::Point(3000, 1000, 0));
    EXPECT_EQ(Surfaces(o, 14).at(0).corners[0], YOK::Point(3000, 1000, 0));
    o->SetAngle(180, o->GetTime(), 0);
    EXPECT_EQ(Surfaces(o, 14).at(0).corners[1], YOK::Point(2800, 1000, 0));
    o->SetAngle(90, o->GetTime(), 0);
    // Tilting the axis lifts the 200-unit leg out of the ground plane, so corner 2 gets a height
    // of about 200, whichever way up it ends.
    o->SetAxis(YOK::Point(4096, 0, 0), o->GetTime(), 0);
    EXPECT_NEAR(std::abs(Surfaces(o, 14).at(0).corners[2].z), 200, 1);
}

TEST_F(SurfacesTest, EvictionKeepsTheYoungestBucketsOrClearsOneFullBucket)
{
    ZEK::SurfaceCacheTick();
    std::vector<GameObject*> objects;
    // Creates n objects spread along x and queries each once, adding one cache entry per object.
    auto fill = [&](int n)
    {
        for (int i = 0; i < n; ++i)
        {
            objects.push_back(Make(YOK::Point(100 + i, 1000, 0)));
            Surfaces(objects.back(), 14);
        }
    };
    // 999 entries made within one tick all survive the next tick.
    fill(999);
    ZEK::SurfaceCacheTick();
    EXPECT_EQ(ZEK::GetSurfaceCacheSize(), 999u);
    GameObject::ClearSurfaceCache();
    fill(1000); // one tick: one bucket over 800, nothing younger than its lowest age
    ZEK::SurfaceCacheTick();
    EXPECT_EQ(ZEK::GetSurfaceCacheSize(), 0u);

    // The first 400 entries are aged by 20 ticks. Objects 400 to 999 are then queried again and
    // 100 new ones are made, giving 700 fresh entries.
    for (int i = 0; i < 400; ++i)
        Surfaces(objects[size_t(i)], 14);
    for (int i = 0; i < 20; ++i)
        ZEK::SurfaceCacheTick();
    for (int i = 400; i < 1100; ++i)
    {
        if (size_t(i) >= objects.size())
            fill(1);
        else
            Surfaces(objects[size_t(i)], 14);
    }
    ZEK::SurfaceCacheTick();
    EXPECT_EQ(ZEK::GetSurfaceCacheSize(), 700u); // the 400 entries aged 20 go
}

TEST_F(SurfacesTest, BlockPassTrianglesMustCrossTheGroundBand)
{
    GameObject* o = Make(YOK::Point(1000, 1000, 0));
    std::vector<YOK::Point> points[ZEK::kSurfaceKinds];
    std::vector<unsigned char> tags[ZEK::kSurfaceKinds];
    int counts[ZEK::kSurfaceKinds] = {};
    unsigned char counter = 0;
    // The box starts with unset heights and grows by each gathered object's surfaces box, here to
    // 800 to 1200 around (1000, 1000).
    YOK::Box box(YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(0, 0, YOK::kUnsetZ));
    o->GatherSurfaces(box, points, tags, counts, ZEK::asBlockPass, counter, true);
    // Only a triangle reaching both below h + 10 and above h + 10 is kept.
    ASSERT_EQ(counts[13], 1);
    EXPECT_EQ(points[13][0], YOK::Point(1000, 1000, 0));
    EXPECT_EQ(points[13][2], YOK::Point(1000, 1100, 50));
    // The kind-14 triangle lies flat at height 0 and never rises above the band, so it is not
    // kept.
    EXPECT_EQ(counts[14], 0);
    EXPECT_EQ(box.min, YOK::Point(800, 800, 0));
    EXPECT_EQ(box.max.x, 1200);
}

TEST_F(SurfacesTest, AttachedObjectsRaiseTheirTagsByTheirRunningCount)
{
    GameObject* p = Make(YOK::Point(1000, 1000, 0));
    GameObject* a = Make(YOK::Point(2000, 2000, 0));
    GameObject* b = Make(YOK::Point(3000, 3000, 0));
    p->Attach(a);
    p->Attach(b);
    std::vector<YOK::Point> points[ZEK::kSurfaceKinds];
    std::vector<unsigned char> tags[ZEK::kSurfaceKinds];
    int counts[ZEK::kSurfaceKinds] = {};
    unsigned char counter = 0;
    YOK::Box box(YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(0, 0, YOK::kUnsetZ));
    // -1 asks for every kind. Each attached object adds the running counter to its tags: the
    // parent keeps 5 and 0, a gets 6 and 1, b gets 7 and 2, and the counter ends at 2.
    p->GatherSurfaces(box, points, tags, counts, -1, counter, true);
    EXPECT_EQ(tags[13], (std::vector<unsigned char>{5, 6, 7}));
    EXPECT_EQ(tags[14], (std::vector<unsigned char>{0, 1, 2}));
    EXPECT_EQ(counter, 2);

    YOK::Box inv;
    // Takes the pass box first so only the applies below can grow it.
    realm->terrain->TakeInvBoxPass(inv);
    a->ApplySurfaces(-1, true); // applied with its parent only
    realm->terrain->GetInvBoxPass(inv);
    EXPECT_TRUE(inv.IsEmpty());
    p->ApplySurfaces(-1, true);
    realm->terrain->GetInvBoxPass(inv);
    EXPECT_GE(inv.max.x, 1000 + 3000); // the walkable box grown by const.WalkableMaxRadius
}

TEST_F(SurfacesTest, TheRayTakesTheNearerOfBoxAndTerrain)
{
    // Slab replaces the renderer's box test, and TearDown restores the saved link.
    ZEK::GetGameObjectLinks().intersectRayBox = Slab;
    GameObject* o = Make(YOK::Point(1000, 1000, 0));
    const YOK::Point start(1000, 1000, 1000), down(0, 0, -1);
    struct Case
    {
        float terrainZ;
        bool result;
        YOK::Point hit;
    };
    const YOK::Point untouched(7, 7, 7);
    // With terrain at 0, the box top at 200 is nearer the start at 1000 and is returned. With
    // terrain at 500 the ground is met first, so the result is false and hit keeps its starting
    // value.
    for (const Case& c : {Case{0, true, YOK::Point(1000, 1000, 200)}, Case{500, false, untouched}})
    {
        D3DXVECTOR3 terrain(1000, 1000, c.terrainZ);
        YOK::Point hit = untouched;
        EXPECT_EQ(o->TestRay(start, down, hit, false, &terrain, YOK::IntersectHit), c.result) << c.terrainZ;
        EXPECT_EQ(hit, c.hit);
    }
    // The terrain of the realm when no hit is given: flat at 0, below the box.
    YOK::Point hit;
    // With no terrain hit passed in, the realm's flat terrain is used; a ray at (5000, 5000)
    // passes beside the box and returns false.
    EXPECT_TRUE(o->TestRay(start, down, hit, false, nullptr, YOK::IntersectNone));
    EXPECT_EQ(hit, YOK::Point(1000, 1000, 200));
    EXPECT_FALSE(o->TestRay(YOK::Point(5000, 5000, 1000), down, hit, false, nullptr, YOK::IntersectNone));
}

TEST_F(SurfacesTest, ShapesDecideOnceTheBoxIsHit)
{
    ZEK::GetGameObjectLinks().intersectRayBox = Slab;
    std::vector<ZEK::Entity::State> states;
    ZEK::Entity::State s = zektest::MakeState(1000, true);
    s.box[0] = s.box[1] = -100;
    s.box[3] = s.box[4] = 100;
    s.box[5] = 200;
    // A sphere centred 100 above the object with radius 50 meets a straight-down ray at 150. A ray
    // at (1090, 1090) lies about 127 from the centre line, so it crosses the box but misses the
    // sphere.
    s.spheres.push_back({0, 0, 100, 50});
    states.push_back(std::move(s));
    entity.Build(YOK::StrID("Ball"), "Props/Ball", std::move(states), 1);
    GameObject* o = Make(YOK::Point(1000, 1000, 0));
    YOK::Point hit;
    EXPECT_TRUE(o->TestRay(YOK::Point(1000, 1000, 1000), YOK::Point(0, 0, -1), hit, false, nullptr,
                           YOK::IntersectNone));
    EXPECT_EQ(hit, YOK::Point(1000, 1000, 150));
    // Through the box beside the sphere: no shape is hit.
    EXPECT_FALSE(o->TestRay(YOK::Point(1090, 1090, 1000), YOK::Point(0, 0, -1), hit, false, nullptr,
                            YOK::IntersectNone));

    // A render object's box bounds the test alone.
    ZEK::GetGameObjectLinks().getBBox = [](QV::IRenderObj*, D3DXVECTOR3& mn, D3DXVECTOR3& mx)
    {
        mn = D3DXVECTOR3(-10, -10, 0);
        mx = D3DXVECTOR3(10, 10, 20);
        return true;
    };
    // fakeRender only supplies a distinct non-null pointer; the getBBox hook above ignores its
    // argument.
    static int fakeRender;
    o->SetRenderObj(reinterpret_cast<QV::IRenderObj*>(&fakeRender), nullptr);
    EXPECT_TRUE(o->TestRay(YOK::Point(1000, 1000, 1000), YOK::Point(0, 0, -1), hit, false, nullptr,
                           YOK::IntersectNone));
    // The hook's box, 0 to 20 high, takes the place of the entity box and sphere, so the hit is at
    // 20.
    EXPECT_EQ(hit, YOK::Point(1000, 1000, 20));
    o->SetRenderObj(nullptr, reinterpret_cast<QV::IRenderObj*>(&fakeRender));
}

} // namespace zekObjectSurfacesTests
