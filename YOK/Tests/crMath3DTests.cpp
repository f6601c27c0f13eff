/*
 * Tests for the float 3D helpers on Pointf and Planef. A Planef is built either from three points,
 * with its normal taken from their cross product and normalized, or from a point and a normal. The
 * rest check point-in-triangle, squared point-to-triangle distance, segment crossings of planes
 * and triangles, and closest points, against one fixed triangle in the z = 0 plane.
 */
#include "crMath3D.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace YOK;
using namespace YOK::Math3D;

namespace
{

// A right triangle with legs of 10 along x and y; edge BC is the line x + y = 10.
const Pointf A{0, 0, 0}, B{10, 0, 0}, C{0, 10, 0};

} // namespace

TEST(crMath3D, DotCrossAndPlane)
{
    EXPECT_EQ(Dot(Pointf{1, 2, 3}, Pointf{4, 5, 6}), 32);
    EXPECT_EQ(Cross(Pointf{1, 0, 0}, Pointf{0, 1, 0}), (Pointf{0, 0, 1}));
    const Planef p(Pointf{0, 0, 0}, Pointf{1, 0, 0}, Pointf{0, 1, 0});
    EXPECT_EQ(p.normal, (Pointf{0, 0, 1}));
    EXPECT_EQ(p.point, (Pointf{0, 0, 0}));
    // The three points lie in the x = 0 plane, so the normal is along x. Its sign follows the
    // winding, so only its size is checked.
    const Planef tilted(Pointf{0, 0, 0}, Pointf{0, 0, 3}, Pointf{0, 5, 0});
    EXPECT_FLOAT_EQ(std::fabs(tilted.normal.x), 1);
    // Collinear points: a zero normal rather than NaN.
    const Planef none(Pointf{0, 0, 0}, Pointf{1, 1, 1}, Pointf{2, 2, 2});
    EXPECT_EQ(none.normal, (Pointf{0, 0, 0}));
}

TEST(crMath3D, PointInTriangle)
{
    struct Case
    {
        Pointf p;
        bool inside;
    };
    // Vertices and edge points count as inside: (0,0,0) is vertex A and (5,5,0) lies on BC.
    const Case cases[] = {{{0, 0, 0}, true},  {{5, 0, 0}, true},   {{5, 5, 0}, true},     {{2, 2, 0}, true},
                          {{6, 6, 0}, false}, {{-1, 1, 0}, false}, {{3, -0.5f, 0}, false}};
    for (const Case& c : cases)
        EXPECT_EQ(PointInTriangle(c.p, A, B, C), c.inside) << c.p.x << "," << c.p.y;
    EXPECT_TRUE(PointInTriangle(Pointf{2, 2, 0}, A, C, B)); // either winding
}

TEST(crMath3D, DistPtToTriangle2ByRegion)
{
    struct Case
    {
        Pointf p;
        float d2;
    };
    // Squared distances to the nearest feature: (6,6) is (12 - 10)/sqrt 2 from x + y = 10, so 2.
    // (-2,5) is 2 from edge AC, so 4.
    const Case cases[] = {
        {{0, 0, 5}, 25},   // above the interior
        {{2, 3, -4}, 16},  // below the interior
        {{-3, -4, 0}, 25}, // vertex a
        {{13, -4, 0}, 25}, // vertex b
        {{-4, 13, 0}, 25}, // vertex c
        {{5, -3, 0}, 9},   // edge ab
        {{-2, 5, 0}, 4},   // edge ac
        {{6, 6, 0}, 2},    // edge bc
        {{3, 3, 0}, 0},    // inside
    };
    for (const Case& c : cases)
        EXPECT_NEAR(DistPtToTriangle2(c.p, A, B, C), c.d2, 1e-3) << c.p.x << "," << c.p.y << "," << c.p.z;
    EXPECT_GE(DistPtToTriangle2(Pointf{1, 1, 1}, A, A, A), 0); // degenerate: finite, never negative
    EXPECT_FALSE(std::isnan(DistPtToTriangle2(Pointf{1, 1, 1}, A, A, A)));
}

TEST(crMath3D, SegmentAgainstPlaneAndTriangle)
{
    const Planef ground(Pointf{0, 0, 0}, Pointf{0, 0, 1});
    float t = 0;
    Pointf out;
    // z runs from -1 to 3 and crosses 0 a quarter of the way along.
    EXPECT_TRUE(IntersectSegmentPlane(Pointf{1, 2, -1}, Pointf{1, 2, 3}, ground, t, out));
    EXPECT_FLOAT_EQ(t, 0.25f);
    EXPECT_EQ(out, (Pointf{1, 2, 0}));
    // Both ends lie above the plane. The line meets it at t = -1, outside the segment, so the call
    // fails but t still holds that value.
    EXPECT_FALSE(IntersectSegmentPlane(Pointf{0, 0, 1}, Pointf{0, 0, 2}, ground, t, out));
    EXPECT_FLOAT_EQ(t, -1.0f);
    EXPECT_FALSE(IntersectSegmentPlane(Pointf{0, 0, 1}, Pointf{5, 0, 1}, ground, t, out)); // parallel

    Pointf hit{-9, -9, -9};
    EXPECT_TRUE(IntersectSegmentTri(Pointf{2, 2, 5}, Pointf{2, 2, -5}, A, B, C, hit));
    EXPECT_EQ(hit, (Pointf{2, 2, 0}));
    hit = Pointf{-9, -9, -9};
    EXPECT_FALSE(IntersectSegmentTri(Pointf{8, 8, 5}, Pointf{8, 8, -5}, A, B, C, hit)); // misses the triangle
    // The segment stops at z = 1, above the triangle, so it misses. On every miss hit keeps its
    // earlier value.
    EXPECT_FALSE(IntersectSegmentTri(Pointf{2, 2, 5}, Pointf{2, 2, 1}, A, B, C, hit));  // stops short
    EXPECT_EQ(hit, (Pointf{-9, -9, -9}));
}

TEST(crMath3D, ClosestPoints)
{
    float t = 0;
    Pointf out;
    // t is not clamped, so a point behind the start gives a negative t on the full line.
    ClosestPtPointRay(Pointf{-5, 1, 0}, Pointf{0, 0, 0}, Pointf{1, 0, 0}, t, out);
    EXPECT_FLOAT_EQ(t, -5);
    EXPECT_EQ(out, (Pointf{-5, 0, 0}));
    // t counts lengths of the vector from the second point to the third, here (0,2,0), so t = 2
    // gives (0,4,0).
    ClosestPtPointRay(Pointf{3, 4, 0}, Pointf{0, 0, 0}, Pointf{0, 2, 0}, t, out);
    EXPECT_FLOAT_EQ(t, 2);
    EXPECT_EQ(out, (Pointf{0, 4, 0}));
    // With the second and third points equal there is no direction, and the start point is
    // returned.
    ClosestPtPointRay(Pointf{3, 4, 0}, Pointf{1, 1, 1}, Pointf{1, 1, 1}, t, out); // no direction
    EXPECT_EQ(out, (Pointf{1, 1, 1}));

    // Projection onto the plane z = 2 keeps x and y and sets z to 2.
    ClosestPtPointPlane(Pointf{3, 4, 7}, Planef(Pointf{0, 0, 2}, Pointf{0, 0, 1}), out);
    EXPECT_EQ(out, (Pointf{3, 4, 2}));
}
