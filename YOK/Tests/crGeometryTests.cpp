/*
 * Tests for the integer geometry helpers. Point carries an optional height, where U marks "no z",
 * and any arithmetic with an unset height stays unset. Box keeps a minimum and an exclusive
 * maximum. Its Box2D_Intersect, like those of Circle and Capsule, returns 0 when apart, 1 when the
 * tested box lies wholly within the shape and 2 for a partial overlap. The rotation helpers take
 * degrees and vectors scaled so that 4096 is unit length, while the Precise forms and Orientation
 * work in arc-minutes. LineRasterizer steps from a start point toward an end point one cell per
 * call.
 */
#include "crBox.h"
#include "crLineRasterizer.h"
#include "crOrientation.h"
#include "crRotation.h"
#include "crShape.h"

#include "crTestPoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace YOK;

namespace
{

using TestPoints::U;

// A bare float triple passed to VecToPoint.
struct Vec3
{
    float x, y, z;
};

} // namespace

TEST(crPoint, UnsetHeightIsCarriedThrough)
{
    // A default Point is at the origin in x and y with no height.
    EXPECT_EQ(Point(), Point(0, 0, U));
    EXPECT_EQ(Point(1, 2).z, U);
    EXPECT_EQ(Point(1, 2, 3) + Point(4, 5, 6), Point(5, 7, 9));
    // One unset height is enough to make the sum's height unset; the same holds for the difference
    // and for the scaled point.
    EXPECT_EQ(Point(1, 2, 3) + Point(4, 5), Point(5, 7, U));
    EXPECT_EQ(Point(1, 2) - Point(4, 5, 6), Point(-3, -3, U));
    EXPECT_EQ(Point(1, 2) * 3, Point(3, 6, U));
    EXPECT_EQ(Point(1, 2, -3) * 3, Point(3, 6, -9));
    // Minimize and Maximize work per component and also carry an unset height through.
    EXPECT_EQ(Minimize(Point(1, 9, 3), Point(4, 5, 2)), Point(1, 5, 2));
    EXPECT_EQ(Maximize(Point(1, 9, 3), Point(4, 5)), Point(4, 9, U));

    // 3-4-5 in the plane. With heights, 4 + 9 + 36 = 49 gives a length of exactly 7.
    EXPECT_EQ(Point(3, 4).Length(), 5);
    EXPECT_EQ(Point(2, 3, 6).Length(), 7);
    EXPECT_EQ(Distance(Point(0, 0, 100), Point(3, 4)), 5); // 2D when one has no height
    EXPECT_EQ(Distance(Point(0, 0, 0), Point(2, 3, 6)), 7);
    // Far-apart extremes saturate rather than wrap negative.
    EXPECT_GT(Distance(Point(-2147483647 - 1, 0), Point(2147483647, 0)), 0);
}

TEST(crPoint, VecToPointRoundsHalvesAwayFromZero)
{
    // Halves round away from zero (0.5 to 1, -0.5 to -1), and 1.49 rounds down to 1.
    EXPECT_EQ(VecToPoint(Vec3{0.5f, -0.5f, 1.49f}), Point(1, -1, 1));
    EXPECT_EQ(VecToPoint(Vec3{-2.5f, 2.5f, -0.4f}), Point(-3, 3, 0));
    // Values beyond the int range clamp to its limits, and NaN becomes 0.
    EXPECT_EQ(VecToPoint(Vec3{1e20f, -1e20f, NAN}), Point(2147483647, -2147483647 - 1, 0));
}

TEST(crBox, Box2DIntersect)
{
    // Covers x and y from 0 up to but not including 10, with no height.
    const Box b(Point(0, 0, U), Point(10, 10, U));
    struct Case
    {
        Box other;
        int expected;
    };
    // A box equal to b, or inside it, gives 1. Sharing only an edge gives 0 because the maximum is
    // exclusive. Any other overlap gives 2, including a box that contains b. A box whose minimum
    // equals its maximum is empty and meets nothing.
    const Case cases[] = {
        {b, 1},
        {Box(Point(2, 2), Point(5, 5)), 1},
        {Box(Point(10, 0), Point(20, 10)), 0}, // touches the exclusive right edge
        {Box(Point(-5, 0), Point(0, 10)), 0},  // touches the left edge from outside
        {Box(Point(5, 5), Point(15, 15)), 2},
        {Box(Point(-1, -1), Point(11, 11)), 2},   // contains this box
        {Box(Point(3, 3, 0), Point(3, 3, 0)), 0}, // empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(b.Box2D_Intersect(c.other), c.expected);
    EXPECT_EQ(Box().Box2D_Intersect(b), 0);
}

TEST(crBox, ExtendWithPointsAndBoxes)
{
    Box b;
    EXPECT_TRUE(b.IsEmpty());
    // Extending an empty box by a point gives the one-unit cell from the point to the point plus
    // one, since the maximum is exclusive.
    b.Extend(Point(5, 7));
    EXPECT_EQ(b, Box(Point(5, 7, U), Point(6, 8, U)));

    Box z;
    z.Extend(Point(1, 1, 1));
    EXPECT_EQ(z, Box(Point(1, 1, 1), Point(2, 2, 2)));
    z.Extend(Point(4, 0, 9));
    // (4,0,9) raises the maxima to 5 in x and 10 in z, and lowers the y minimum to 0.
    EXPECT_EQ(z, Box(Point(1, 0, 1), Point(5, 2, 10)));
    z.Extend(Point(2, 1, 5)); // inside: nothing changes
    EXPECT_EQ(z, Box(Point(1, 0, 1), Point(5, 2, 10)));
    Box flat = z;
    flat.Extend(Point(0, 0)); // a point without height unsets the whole z range
    EXPECT_EQ(flat, Box(Point(0, 0, U), Point(5, 2, U)));
    // Intersecting with a box that has heights does not restore the z range. x and y take the
    // smaller maxima, 3 and 2.
    flat.Intersect(Box(Point(0, 0, 0), Point(3, 3, 3))); // and it stays unset
    EXPECT_EQ(flat, Box(Point(0, 0, U), Point(3, 2, U)));

    Box a(Point(0, 0, 0), Point(2, 2, 2));
    a.Extend(Box()); // empty other: unchanged
    EXPECT_EQ(a, Box(Point(0, 0, 0), Point(2, 2, 2)));
    // x min -1, y max 4 and z max 6 come from the other box; the rest keeps a's bounds.
    a.Extend(Box(Point(-1, 1, 5), Point(1, 4, 6)));
    EXPECT_EQ(a, Box(Point(-1, 0, 0), Point(2, 4, 6)));
    // A box without heights unsets a's z range, just as a point without height does.
    a.Extend(Box(Point(0, 0), Point(1, 1)));
    EXPECT_EQ(a, Box(Point(-1, 0, U), Point(2, 4, U)));
    Box e;
    e.Extend(Box(Point(3, 3, 3), Point(4, 4, 4)));
    EXPECT_EQ(e, Box(Point(3, 3, 3), Point(4, 4, 4)));
}

TEST(crBox, IntersectIsUnchecked)
{
    Box out;
    // Per axis, the larger of the minima and the smaller of the maxima: x 5..10, y 0..5, z 2..8.
    IntersectBox(Box(Point(0, 0, 0), Point(10, 10, 10)), Box(Point(5, -5, 2), Point(20, 5, 8)), out);
    EXPECT_EQ(out, Box(Point(5, 0, 2), Point(10, 5, 8)));
    IntersectBox(Box(Point(0, 0), Point(1, 1)), Box(Point(5, 5), Point(6, 6)), out);
    EXPECT_EQ(out, Box(Point(5, 5, U), Point(1, 1, U))); // min above max: the caller tests for it
}

TEST(crBox, CoverGridTilesTruncatesTowardZero)
{
    Box b(Point(-150, 30, U), Point(150, 99, U));
    // Minima move toward zero to a multiple of 100, so -150 becomes -100 rather than -200 and 30
    // becomes 0. Maxima move up to the next multiple: 150 to 200 and 99 to 100.
    b.CoverGridTiles(100);
    EXPECT_EQ(b, Box(Point(-100, 0, U), Point(200, 100, U)));

    Box z(Point(5, 5, -250), Point(10, 10, 101));
    z.CoverGridTiles(100);
    // The same rule in z: -250 goes to -200 and 101 to 200.
    EXPECT_EQ(z, Box(Point(0, 0, -200), Point(100, 100, 200)));

    Box same = z;
    z.CoverGridTiles(0); // no tile size: unchanged
    EXPECT_EQ(z, same);
    z.CoverGridTiles(-100); // nor does a negative one shrink the box
    EXPECT_EQ(z, same);
}

TEST(crShape, CirclePointAndBox)
{
    const Circle c{Point(0, 0), 10};
    // (6,8) lies exactly 10 from the center, so the rim counts as inside. (6,9) is sqrt(117),
    // about 10.8, so it is outside.
    EXPECT_TRUE(c.PointInside(Point(6, 8)));
    EXPECT_FALSE(c.PointInside(Point(6, 9)));
    EXPECT_TRUE(c.PointInside(Point(-10, 0)));
    // The center is at the int minimum. (-1,0) lies 2147483647 away, exactly the radius, while the
    // far point lies about 2^32 away. Both distances exceed the int range in intermediate steps,
    // so these cases check that the computation does not overflow.
    const Circle huge{Point(-2147483647 - 1, 0), 2147483647};
    EXPECT_TRUE(huge.PointInside(Point(2147483647 - 2, 0)) == false);
    EXPECT_TRUE(huge.PointInside(Point(-1, 0)));

    struct Case
    {
        Box box;
        int expected;
    };
    // In the third case the nearest corner (8,8) lies about 11.3 from the center, so the box
    // misses the circle even though its x and y ranges each reach within 10.
    const Case cases[] = {
        {Box(Point(-3, -3), Point(3, 3)), 1},     // all corners inside
        {Box(Point(5, 5), Point(20, 20)), 2},     // nearest corner inside
        {Box(Point(8, 8), Point(20, 20)), 0},     // beyond the rim diagonally
        {Box(Point(9, -2), Point(30, 2)), 2},     // edge crosses the rim
        {Box(Point(11, -2), Point(30, 2)), 0},    // apart
        {Box(Point(-50, -50), Point(50, 50)), 2}, // circle inside the box
    };
    for (const Case& k : cases)
        EXPECT_EQ(c.Box2D_Intersect(k.box), k.expected);
}

TEST(crShape, Capsule)
{
    // A horizontal segment from x 0 to 100, thickened by radius 10 with rounded ends.
    const Capsule cap{Point(0, 0), Point(100, 0), 10};
    EXPECT_TRUE(cap.PointInside(Point(50, 10)));
    EXPECT_FALSE(cap.PointInside(Point(50, 11)));
    // (-6,8) lies exactly 10 from the end at the origin, so the round cap counts as inside.
    // (107,8) lies about 10.6 from the other end.
    EXPECT_TRUE(cap.PointInside(Point(-6, 8)));
    EXPECT_FALSE(cap.PointInside(Point(107, 8)));

    struct Case
    {
        Box box;
        int expected;
    };
    const Case cases[] = {
        {Box(Point(-1, -1), Point(1, 1)), 2},    // an end inside the box
        {Box(Point(20, -3), Point(30, 3)), 1},   // all corners within the radius
        {Box(Point(20, 5), Point(30, 30)), 2},   // some corners within
        {Box(Point(40, -50), Point(60, -5)), 2}, // a side passes near, no corner near
        {Box(Point(40, 20), Point(60, 30)), 0},  // apart
        {Box(Point(-30, -30), Point(-15, 30)), 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(cap.Box2D_Intersect(k.box), k.expected);
}

TEST(crRotation, NormalizeAndSlerp)
{
    // 3000,4000 has length 5000. Scaled to 4096 it gives 2457.6 and 3276.8, so 8 units of
    // tolerance cover the estimate.
    const Point n = Normalize(Point(3000, 4000, 0));
    // The reciprocal square root estimate is good to about 0.2 %.
    EXPECT_NEAR(n.x, 2458, 8);
    EXPECT_NEAR(n.y, 3277, 8);
    EXPECT_EQ(n.z, 0);
    // A zero vector comes back as zero rather than being divided by its length, and an unset
    // height stays unset.
    EXPECT_EQ(Normalize(Point(0, 0, 0)), Point(0, 0, 0));
    EXPECT_EQ(Normalize(Point(0, 0)), Point(0, 0, U));
    EXPECT_EQ(Normalize(Point(5, 0)).z, U);

    // Two unit vectors at 90 degrees. The blend factor runs from 0 to 4096, so 2048 is halfway,
    // and 4096 times cos 45 is about 2896.
    const Point a(4096, 0, 0), b(0, 4096, 0);
    EXPECT_EQ(Slerp(a, b, 0), a);
    const Point mid = Slerp(a, b, 2048);
    EXPECT_NEAR(mid.x, 2896, 3);
    EXPECT_NEAR(mid.y, 2896, 3);
    const Point end = Slerp(a, b, 4096);
    EXPECT_NEAR(end.x, 0, 2);
    EXPECT_NEAR(end.y, 4096, 3);
    // A zero start vector gives a zero result rather than a division by zero.
    EXPECT_EQ(Slerp(Point(0, 0, 0), b, 2048), Point(0, 0, 0));
    const Point same = Slerp(a, a, 1000);
    EXPECT_NEAR(same.x, 4096, 2);
    EXPECT_EQ(same.y, 0);
}

TEST(crRotation, RotateAxis)
{
    // Rotation follows the right-hand rule about the axis, so -z turns +x toward -y and +z turns
    // it toward +y. The height along the axis, 7, is kept. An axis of length 1 and one of length
    // 4096 both work.
    EXPECT_EQ(RotateAxis(Point(100, 0, 7), Point(0, 0, -1), 90), Point(0, -100, 7));
    EXPECT_EQ(RotateAxis(Point(100, 0, 7), Point(0, 0, 1), 90), Point(0, 100, 7));
    EXPECT_EQ(RotateAxis(Point(100, 0), Point(0, 0, 4096), 180), Point(-100, 0, U));
    // About the x axis: y turns into z.
    const Point r = RotateAxis(Point(0, 100, 0), Point(4096, 0, 0), 90);
    EXPECT_EQ(r.x, 0);
    EXPECT_NEAR(r.y, 0, 1);
    EXPECT_NEAR(r.z, 100, 1);
}

TEST(crRotation, GetAngle)
{
    EXPECT_EQ(GetAngle(Point(4096, 0, 0), Point(0, 4096, 0), false), 90);
    EXPECT_EQ(GetAngle(Point(4096, 0, 0), Point(4096, 0, 0), false), 0);
    EXPECT_EQ(GetAngle(Point(4096, 0), Point(-4096, 0), false), 180);
    // Integer lengths (1414 for 1000 * sqrt 2) and truncation make this 44.99..., so 44.
    EXPECT_EQ(GetAngle(Point(1000, 0, 1000), Point(1000, 0, 0), false), 44);
    // Flat drops the heights from the dot product only; the lengths still count them.
    EXPECT_EQ(GetAngle(Point(1000, 0, 500), Point(1000, 0, -500), false), 53);
    // With flat set, the dot product is 1,000,000 over lengths of 1118 each, a cosine of 0.80,
    // which gives 36.87 and truncates to 36. Without it, the dot product is 750,000, a cosine of
    // 0.60, which gives 53.13 and truncates to 53.
    EXPECT_EQ(GetAngle(Point(1000, 0, 500), Point(1000, 0, -500), true), 36);
    EXPECT_EQ(GetAngle(Point(0, 0, 0), Point(1, 0, 0), false), 0); // no direction: 0, not NaN
}

TEST(crRotation, ComposeRotation)
{
    int angle = 0;
    Point axis;
    // Turns about the same axis add, 30 + 45 = 75. About opposite axes they subtract, as the next
    // call shows with 30 - 45 = -15.
    ComposeRotation(&angle, &axis, 30, Point(0, 0, 4096), 45, Point(0, 0, 4096));
    EXPECT_EQ(angle, 75);
    EXPECT_EQ(axis, Point(0, 0, 4096));
    ComposeRotation(&angle, &axis, 30, Point(0, 0, 4096), 45, Point(0, 0, -4096));
    EXPECT_EQ(angle, -15);
    // Two zero turns give no axis to keep, so the vertical (0,0,4096) is reported.
    ComposeRotation(&angle, &axis, 0, Point(4096, 0, 0), 0, Point(0, 4096, 0));
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(axis, Point(0, 0, 4096));
    // Arc-minutes wrap at 21600, a full turn: 20000 + 3000 = 23000 becomes 1400.
    ComposeRotationPrecise(&angle, &axis, 20000, Point(0, 0, 1), 3000, Point(0, 0, 1));
    EXPECT_EQ(angle, 1400);
    // -17000 stays negative, because the C++ remainder keeps the sign of the sum.
    ComposeRotationPrecise(&angle, &axis, -20000, Point(0, 0, 1), 3000, Point(0, 0, 1));
    EXPECT_EQ(angle, -17000 % 21600);

    // Two turns about the same tilted axis add up.
    ComposeRotation(&angle, &axis, 30, Point(4096, 0, 0), 45, Point(4096, 0, 0));
    EXPECT_NEAR(angle, 75, 1);
    EXPECT_NEAR(axis.x, 4096, 8);
    EXPECT_NEAR(axis.y, 0, 2);
    EXPECT_NEAR(axis.z, 0, 2);
    // A turn undone about a tilted axis is the identity, reported about the vertical.
    ComposeRotation(&angle, &axis, 30, Point(4096, 0, 0), -30, Point(4096, 0, 0));
    EXPECT_EQ(angle, 0);
    EXPECT_EQ(axis, Point(0, 0, 4096));
    // The result axis is turned to point upward.
    ComposeRotation(&angle, &axis, 90, Point(0, 0, -4096), 10, Point(4096, 0, 0));
    EXPECT_GE(axis.z, 0);
    EXPECT_LT(angle, 0);
}

TEST(crOrientation, ComposesInto16BitFields)
{
    // Each Orientation carries axis x, y, z and an angle in arc-minutes. 1800 + 2700 = 4500 about
    // the same vertical axis.
    Orientation first{0, 0, 4096, 1800}, second{0, 0, 4096, 2700}, out;
    out.ComposeRotationPrecise(first, second);
    EXPECT_EQ(out, (Orientation{0, 0, 4096, 4500}));
}

TEST(crLineRasterizer, Walks)
{
    // Collects at most steps points and stops at the first false. The caps of 10 are above every
    // expected count, so the false return is what ends each walk.
    auto walk = [](Point a, Point b, int steps)
    {
        LineRasterizer lr(a, b);
        std::vector<Point> pts;
        Point p;
        for (int i = 0; i < steps; ++i)
        {
            if (!lr.GetNextPt(p))
                break;
            pts.push_back(p);
        }
        return pts;
    };
    // The start point is never emitted, and x advances one unit per call. y moves only when its
    // accumulated error crosses over, so the walk ends at (4,1), not at the end point (4,2).
    EXPECT_EQ(walk(Point(0, 0), Point(4, 2), 10),
              (std::vector<Point>{Point(1, 0), Point(2, 0), Point(3, 1), Point(4, 1)}));
    // The start point's height, 5, is carried along even though the end has none.
    EXPECT_EQ(walk(Point(0, 0, 5), Point(3, 0), 10),
              (std::vector<Point>{Point(1, 0, 5), Point(2, 0, 5), Point(3, 0, 5)}));
    EXPECT_EQ(walk(Point(0, 0), Point(-1, -3), 10),
              (std::vector<Point>{Point(0, -1), Point(0, -2), Point(0, -3)})); // the minor axis lags

    LineRasterizer lr(Point(0, 0), Point(2, 0));
    Point p;
    EXPECT_TRUE(lr.GetNextPt(p));
    EXPECT_TRUE(lr.GetNextPt(p));
    EXPECT_FALSE(lr.GetNextPt(p)); // and it still steps
    // The false call has still moved p one step past the end.
    EXPECT_EQ(p, Point(3, 0));
    EXPECT_FALSE(lr.GetNextPt(p));
}
