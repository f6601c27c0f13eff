/*
 * Checks how GameObject maps points between world and local space: nearest and random spot
 * lookups, relative points and boxes under turn, scale and mirror, world scale through
 * attachments, extents, and the grid rebuilds that scale and mirror changes cause. SpotsTest
 * rebuilds the fixture entity with one state that has two spot ranges, a bounding sphere and a
 * surfaces box, and gives it three attaches. It also installs a realm rebuild hook that appends
 * each rebuild's box and type mask to g_rebuilds. TearDown removes the hook before the base
 * fixture destroys the session.
 */
#include "zekGameObjectFixture.h"

#include <vector>

namespace zekGameObjectSpotsTests
{
using ZEK::GameObject;

// The tests expect this type to resolve to the three attaches, spots 0 to 2, in NearestSpot,
// RandomSpotSync and GetSpotIndices.
constexpr int kTypeA = ZEK::kSpotTypeBase + 0;
constexpr int kTypeB = ZEK::kSpotTypeBase + 1; // a type no spot has

// Builds an attach at a local position with a scale in percent, where 100 is natural size. Spot 0
// uses 50, which WorldScaleMultipliesThroughSpotScales relies on.
ZEK::Entity::Attach Spot(int x, int y, int z, int scale = 100)
{
    ZEK::Entity::Attach a;
    a.pos[0] = x;
    a.pos[1] = y;
    a.pos[2] = z;
    a.scale = scale;
    return a;
}

// One call to the rebuild hook: the box handed to it and its type mask.
struct RebuildCall
{
    YOK::Box box;
    int types;
};
std::vector<RebuildCall> g_rebuilds;

class SpotsTest : public zektest::GameObjectTest
{
  protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        std::vector<ZEK::Entity::State> states;
        ZEK::Entity::State s = zektest::MakeState(1000, true);
        s.spotRanges = {{0, 3}, {3, 3}};
        // The extent tests read this sphere: height 300 + 200 = 500 at natural size and 250 at
        // scale 50. The bounding sphere at scale 50 has its centre 150 above the object and radius
        // 100.
        s.sphere[2] = 300;
        s.sphere[3] = 200;
        // A box reaching 100 each way in x and y. At scale 200 around (1000, 1000) it becomes
        // 800..1200, which is the merged rebuild box that ScaleAndMirrorInvalidateOnlyOnChange
        // expects.
        s.surfacesBox = YOK::Box(YOK::Point(-100, -100, 0), YOK::Point(100, 100, 0));
        s.surfacesKindMask = ZEK::asBlockPass;
        states.push_back(std::move(s));
        entity.Build(YOK::StrID("SpotEntity"), "Units/Spots", std::move(states), 1);
        entity.SetAttaches({Spot(100, 0, 0, 50), Spot(0, 100, 0), Spot(-100, 0, 0)});
        g_rebuilds.clear();
        ZEK::Realm::SetRebuildHook([](ZEK::Realm*, const YOK::Box& box, int types)
                                   { g_rebuilds.push_back({box, types}); });
    }
    void TearDown() override
    {
        // The hook is cleared before the session and its objects are destroyed, so teardown
        // appends nothing to g_rebuilds.
        ZEK::Realm::SetRebuildHook(nullptr);
        GameObjectTest::TearDown();
    }
};

TEST_F(SpotsTest, NearestSpotWorksInLocalSpace)
{
    GameObject* o = Make(YOK::Point(1000, 1000, 0));
    struct Case
    {
        int angle; // degrees
        int scale;
        bool mirrored;
        YOK::Point p;
        int expected;
    };
    // Each point is taken into local space by undoing position, turn, scale and mirror. Example,
    // last case: (900, 1000) minus (1000, 1000) is (-100, 0), and dividing by 4 gives (-25, 0).
    // That lies 75 from spot 2, about 103 from spot 1 and 125 from spot 0.
    const Case cases[] = {
        {0, 100, false, YOK::Point(1090, 1000), 0},
        {0, 100, false, YOK::Point(1000, 1100), 1},
        {0, 100, false, YOK::Point(1000, 700), 0},  // spots 0 and 2 tie: the lower index
        {90, 100, false, YOK::Point(1000, 1100), 0}, // world +y is local +x
        {0, 100, true, YOK::Point(1000, 900), 1},    // spot y negated
        {0, 0, false, YOK::Point(1000, 1100), 0},    // scale 0: the local point is the origin
        {0, 400, false, YOK::Point(900, 1000), 2},
    };
    for (const Case& c : cases)
    {
        o->SetAngle(c.angle, 0, 0);
        o->SetScale(c.scale);
        o->SetMirrored(c.mirrored);
        EXPECT_EQ(o->NearestSpot(0, kTypeA, c.p), c.expected) << c.angle << " " << c.scale << " " << c.p.y;
    }
    // With no spot of the type, lookups return -1 whatever the point, and the random variants do
    // too.
    EXPECT_EQ(o->NearestSpot(0, kTypeB, YOK::Point(0, 0)), -1); // no spot and no origin spots
    EXPECT_EQ(o->RandomSpot(0, kTypeB), -1);
    EXPECT_EQ(o->RandomSpotSync(0, kTypeB), -1);
    const int r = o->RandomSpotSync(0, kTypeA);
    EXPECT_TRUE(r >= 0 && r < 3) << r;
    int first = 0, last = 0;
    // With no matching range, both indices come back as -1.
    o->GetSpotIndices(0, kTypeB, first, last);
    EXPECT_EQ(first, -1);
    EXPECT_EQ(last, -1);
}

TEST_F(SpotsTest, RelativePointsTurnScaleAndMirror)
{
    GameObject* o = Make(YOK::Point(1000, 1000, 500));
    // An unset z in the local point takes the object's own z of 500.
    EXPECT_EQ(o->GetRelativePoint(YOK::Point(0, 0, YOK::kUnsetZ)), YOK::Point(1000, 1000, 500));
    o->SetScale(200);
    // Scale 200 doubles the offset in every axis: (100, 0, 10) becomes (200, 0, 20), added to
    // (1000, 1000, 500).
    EXPECT_EQ(o->GetRelativePoint(YOK::Point(100, 0, 10)), YOK::Point(1200, 1000, 520));
    o->SetAngle(90, 0, 0);
    // A 90-degree turn sends local +x to world +y, so the doubled offset of 200 lands on y.
    EXPECT_EQ(o->GetRelativePoint(YOK::Point(100, 0, 0)), YOK::Point(1000, 1200, 500));
    // Spot 1 sits at local (0, 100). Doubled and turned 90 degrees it points along world -x: 1000
    // - 200 = 800.
    EXPECT_EQ(o->GetSpotPos(1), YOK::Point(800, 1000, 500));
    o->SetMirrored(true);
    // Mirroring negates the local y first: (0, -100) turned 90 degrees points along +x, giving
    // 1200.
    EXPECT_EQ(o->GetSpotPos(1), YOK::Point(1200, 1000, 500));
    // Spot index -1 gives the object's own position.
    EXPECT_EQ(o->GetSpotPos(-1), YOK::Point(1000, 1000, 500));
    EXPECT_EQ(o->GetSpotVisualPos(1), o->GetSpotPos(1)); // no render object

    // A box from z 0 to 500 turned about z keeps only the z of its first corner.
    YOK::Box out;
    o->GetRelativeBox(YOK::Box(YOK::Point(0, 0, 0), YOK::Point(100, 50, 500)), out);
    EXPECT_EQ(out.min.z, 500);
    EXPECT_EQ(out.max.z, 500);
    // The box (0,0)-(100,50) doubled is 200 by 100. Turned 90 degrees it spans 100 in x and 200 in
    // y from the object's position.
    EXPECT_EQ(out.min, YOK::Point(1000, 1000, 500));
    EXPECT_EQ(out.max, YOK::Point(1100, 1200, 500));
}

TEST_F(SpotsTest, WorldScaleMultipliesThroughSpotScales)
{
    GameObject* parent = Make(YOK::Point(1000, 1000, 0));
    GameObject* child = Make(YOK::Point(1000, 1000, 0));
    parent->SetScale(200);
    parent->Attach(child, 0); // spot scale 50
    // The child's world scale multiplies the parent's 200 by spot 0's 50 percent, giving 100. Its
    // own 150 then gives 100 * 150 / 100 = 150. The parent is unaffected.
    EXPECT_EQ(child->GetWorldScale(), 100);
    child->SetScale(150);
    EXPECT_EQ(child->GetWorldScale(), 150);
    EXPECT_EQ(parent->GetWorldScale(), 200);
}

TEST_F(SpotsTest, ExtentFollowsTheScale)
{
    GameObject* o = Make(YOK::Point(1000, 1000, 0));
    EXPECT_EQ(o->GetHeight(), 500);
    EXPECT_EQ(o->GetRadius(), 200);
    o->SetScale(50);
    EXPECT_EQ(o->GetHeight(), 250);
    EXPECT_EQ(o->GetRadius(), 100);
    // A nonzero class radius replaces the sphere radius and is still scaled: 30 at scale 50 gives
    // 15.
    cls.m_nRadius = 30;
    EXPECT_EQ(o->GetRadius(), 15);
    o->m_userData = 0x10040;
    // gofUserRadius makes GetRadius take its value from m_userData instead of the class or sphere.
    o->SetGameFlags(ZEK::gofUserRadius);
    EXPECT_EQ(o->GetRadius(), 32);
    YOK::Point c;
    int r = 0;
    // The bounding sphere still comes from the entity state scaled to 50 percent: centre z 150 and
    // radius 100. It ignores both radius overrides above.
    o->GetBSphere(c, r);
    EXPECT_EQ(c, YOK::Point(1000, 1000, 150));
    EXPECT_EQ(r, 100);
}

TEST_F(SpotsTest, ScaleAndMirrorInvalidateOnlyOnChange)
{
    GameObject* o = Make(YOK::Point(1000, 1000, 0));
    // Turning on efSurfaces puts the object's surfaces into the grids, which takes one rebuild.
    o->SetEnumFlags(ZEK::efSurfaces);
    EXPECT_EQ(g_rebuilds.size(), 1u); // its surfaces reach the grids
    g_rebuilds.clear();
    // Setting the scale and mirror to the values they already hold must trigger no rebuild.
    o->SetScale(100);
    o->SetMirrored(false);
    EXPECT_TRUE(g_rebuilds.empty());
    o->SetScale(200);
    // Before and after the change, merged into one rebuild when the pass edits resume.
    ASSERT_EQ(g_rebuilds.size(), 1u);
    EXPECT_EQ(g_rebuilds[0].types, ZEK::asBlockPass);
    EXPECT_EQ(g_rebuilds[0].box.min, YOK::Point(800, 800, YOK::kUnsetZ));
    EXPECT_EQ(g_rebuilds[0].box.max, YOK::Point(1200, 1200, YOK::kUnsetZ));
    EXPECT_TRUE(o->GetGameFlags() & ZEK::gofChangedScale);
    // A real mirror change triggers one more rebuild and sets gofMirrored.
    o->SetMirrored(true);
    EXPECT_EQ(g_rebuilds.size(), 2u);
    EXPECT_TRUE(o->GetGameFlags() & ZEK::gofMirrored);
}

} // namespace zekGameObjectSpotsTests
