#include "ConstructionFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ObjectBoundsTests
{

using constructiontest::ConstructionTest;
using YOK::kUnsetZ;
using YOK::Point;
using ZEK::ObjectBounds;
using ZEK::Octagon;
using ZEK::Poly;

std::string BoxText(const YOK::Box& b)
{
    return "(" + std::to_string(b.min.x) + "," + std::to_string(b.min.y) + ")-(" + std::to_string(b.max.x) + "," +
           std::to_string(b.max.y) + ")";
}

TEST(ObjectBounds, NormPolyNeverLeavesFewerThanThreePoints)
{
    struct Case
    {
        std::vector<Point> in, out;
    } cases[] = {
        {{{5, 5}, {5, 5}}, {{4, 4}, {6, 4}, {6, 6}}},                       // two equal points
        {{{0, 0}, {10, 2}}, {{0, 1}, {10, 3}, {5, 0}}},                     // mainly along x
        {{{0, 0}, {2, 10, 4}}, {{1, 0}, {3, 10, 4}, {0, 5}}},               // mainly along y, one height unset
        {{{0, 0, 2}, {0, 8, 4}}, {{1, 0, 2}, {1, 8, 4}, {-1, 4, 3}}},      // heights averaged
        {{{1, 1}, {1, 1}, {4, 1}, {4, 4}, {1, 1}}, {{1, 1}, {4, 1}, {4, 4}}}, // repeats and the closing point
    };
    for (const Case& c : cases)
    {
        std::vector<Point> p = c.in;
        ZEK::NormPoly(p);
        EXPECT_EQ(p, c.out) << c.in.size();
    }
}

TEST(ObjectBounds, OctagonsOfPolygons)
{
    EXPECT_TRUE(Poly({Point(3, 4)}).GetBoundOct().IsEmpty());
    const Octagon o = Poly({Point(0, 0), Point(0, 10), Point(10, 10), Point(10, 0)}).GetBoundOct();
    EXPECT_EQ(o.box, YOK::Box(Point(0, 0), Point(10, 10)));
    EXPECT_EQ(o.diag, YOK::Box(Point(0, -10), Point(20, 10)));
    EXPECT_TRUE(o.IsValid());

    // An empty box gives three points around its corner; a box four corners.
    EXPECT_EQ(Poly(YOK::Box(Point(5, 5, 7), Point(5, 5, 7))), Poly({Point(4, 4, 7), Point(6, 4, 7), Point(6, 6, 7)}));
    EXPECT_EQ(Poly(YOK::Box(Point(0, 0, 1), Point(2, 3, 4))),
              Poly({Point(0, 0, 1), Point(0, 3), Point(2, 3), Point(2, 0)}));

    // Shrinking past its size inverts the octagon.
    Octagon g = o;
    g.Grow(Point(-20, -20, 0));
    EXPECT_FALSE(g.IsValid());
}

TEST(ObjectBounds, UnitOctagonWithTheDefaultBorder)
{
    const Poly expected({Point(-35, -250), Point(36, -250), Point(251, -35), Point(251, 35), Point(35, 251),
                         Point(-34, 251), Point(-250, 35), Point(-250, -35)});
    EXPECT_EQ(ObjectBounds::UnitBuildPoly(0), expected);
    // A unit's own radius adds at most one unit.
    EXPECT_EQ(ObjectBounds::UnitBuildPoly(500)[0], Point(-35, -251));
}

ObjectBounds Square(int x0, int y0, int size, int minZ, int maxZ)
{
    ObjectBounds b;
    b.build = Poly({Point(x0, y0), Point(x0, y0 + size), Point(x0 + size, y0 + size), Point(x0 + size, y0)});
    b.octagon = b.GetBoundOct(true, true, true);
    b.minZ = minZ;
    b.maxZ = maxZ;
    return b;
}

TEST(ObjectBounds, HeightOverlapMustExceedTenUnits)
{
    const ObjectBounds a = Square(0, 0, 100, 0, 100);
    EXPECT_FALSE(a.IsIntersect(Square(50, 50, 100, 90, 200), true, false));
    EXPECT_TRUE(a.IsIntersect(Square(50, 50, 100, 89, 200), true, false));
    EXPECT_TRUE(a.IsIntersect(Square(50, 50, 100, 90, 200), false, false));
    EXPECT_TRUE(a.IsIntersect(Square(50, 50, 100, kUnsetZ, kUnsetZ), true, false));
    // Octagons that only touch do not overlap.
    EXPECT_FALSE(a.IsIntersect(Square(101, 0, 100, 0, 100), false, false));
}

TEST_F(ConstructionTest, ClassFootprintsFromTheirSurfaces)
{
    struct Case
    {
        const char* cls;
        const char* build;
        const char* walk;
    } cases[] = {
        {"Square", "(0,0)-(10,10)", "(0,0)-(0,0)"},
        {"BlockOnly", "(0,0)-(40,20)", "(0,0)-(5,5)"},     // block-pass surfaces stand in for build surfaces
        {"WalkOnly", "(-20,-20)-(20,20)", "(-20,-20)-(20,20)"}, // and the walk polygon for both
        {"Bare", "(0,0)-(1,1)", "(0,0)-(0,0)"},             // no surfaces: a one-unit square
    };
    for (const Case& c : cases)
    {
        const ObjectBounds b(ZEK::ClassManager::GetStaticClass(YOK::StrID(c.cls)));
        EXPECT_EQ(BoxText(ZEK::GetBuildBox(b.build, 0)), c.build) << c.cls;
        EXPECT_EQ(BoxText(ZEK::GetBuildBox(b.walk, 0)), c.walk) << c.cls;
        EXPECT_FALSE(b.octagon.IsEmpty()) << c.cls;
    }

    // A placed object of a class without surfaces carries the square to its position.
    const ObjectBounds placed(ZEK::ConstructionInfo(Make("Bare", Point(300, 400, 0))));
    EXPECT_EQ(BoxText(ZEK::GetBuildBox(placed.build, 0)), "(300,400)-(301,401)");
}

TEST_F(ConstructionTest, PlaceBorderOffsetsClassFootprintsBuiltAfterwards)
{
    const ZEK::CStaticClass* cls = ZEK::ClassManager::GetStaticClass(YOK::StrID("Square"));
    struct Case
    {
        int border;
        const char* box;
    } cases[] = {{1, "(0,0)-(10,10)"}, {-1, "(0,0)-(10,10)"}, {2, "(-1,-1)-(11,11)"}, {-3, "(1,1)-(9,9)"}};
    for (const Case& c : cases)
    {
        ZEK::g_ObjectBounds.clear();
        ZEK::constPlaceBorder.m_Value = c.border;
        EXPECT_EQ(BoxText(ZEK::GetBuildBox(ObjectBounds(cls).build, 0)), c.box) << c.border;
    }
    // The cache keeps what it built.
    ZEK::constPlaceBorder.m_Value = 0;
    EXPECT_EQ(BoxText(ZEK::GetBuildBox(ObjectBounds(cls).build, 0)), "(1,1)-(9,9)");
}

TEST_F(ConstructionTest, PlacedFootprintsFollowTheObject)
{
    // Mirroring turns the footprint by half a turn before the object's own rotation.
    ZEK::GameObject* mirrored = Make("Arrow", Point(1000, 1000, 0));
    mirrored->SetMirrored(true);
    mirrored->SetAngle(90, 0, 0);
    ZEK::GameObject* turned = Make("Arrow", Point(1000, 1000, 0));
    turned->SetAngle(270, 0, 0);
    const ObjectBounds a{ZEK::ConstructionInfo(mirrored)}, b{ZEK::ConstructionInfo(turned)};
    EXPECT_EQ(a.build, b.build);
    EXPECT_EQ(a.terrain, b.terrain);
    EXPECT_EQ(BoxText(ZEK::GetBuildBox(b.build, 0)), "(995,900)-(1005,990)");

    // A unit's footprint is its octagon moved to its position.
    const ObjectBounds unit{ZEK::ConstructionInfo(Make("Unit", Point(1000, 2000, 0)))};
    ASSERT_EQ(unit.build.size(), 8u);
    EXPECT_EQ(unit.build[0], Point(965, 1750));
    EXPECT_TRUE(unit.walk.empty());
}

TEST_F(ConstructionTest, GetIntersectionsSkipsNullAndScaleZero)
{
    ZEK::GameObject* a = Make("Square", Point(0, 0, 0));
    ZEK::GameObject* b = Make("Square", Point(5, 5, 500));
    ZEK::GameObject* far = Make("Square", Point(100, 100, 0));
    ZEK::GameObject* hidden = Make("Square", Point(5, 5, 0));
    hidden->SetScale(0);
    std::vector<ZEK::GameObject*> out{far};
    ObjectBounds(ZEK::ConstructionInfo(a)).GetIntersections({nullptr, far, hidden, b}, out, false, false);
    EXPECT_EQ(out, std::vector<ZEK::GameObject*>{b});
}

} // namespace ObjectBoundsTests
