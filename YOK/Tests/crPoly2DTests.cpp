/*
 * Exercises the 2D polygon helpers on small integer rings and segments: containment, clipping by a
 * directed line, intersections, offsetting, centring and transforms, overlap, hulls, distances and
 * circle hits. Two copies of one 10-by-10 square, wound in opposite directions, drive most cases
 * so that results which depend on winding can be compared side by side. Every helper takes a raw
 * pointer plus a count, and each group also passes a null pointer or too few points to check the
 * empty or false result. Output vectors are reused across calls, and the clipping, offset and hull
 * expectations show that each call replaces the previous contents rather than appending.
 */
#include "crPoly2D.h"

#include "crTestPoints.h"

#include <gtest/gtest.h>

#include <vector>

using namespace YOK;

namespace
{

using TestPoints::U;
using Pts = std::vector<Point>;

// Converts a vector's size to the uint32_t count the polygon helpers take, so rings of any length
// can be passed without repeating the cast.
uint32_t N(const Pts& p)
{
    return static_cast<uint32_t>(p.size());
}

// Counter-clockwise with y up; kCwSquare has the same corners in the opposite order.
const Pts kCcwSquare{{0, 0}, {10, 0}, {10, 10}, {0, 10}};
// Used where a result depends on winding, such as edge containment and the side the offset grows
// toward.
const Pts kCwSquare{{0, 0}, {0, 10}, {10, 10}, {10, 0}};

} // namespace

TEST(crPoly2D, PointInsidePoly)
{
    // A count of 2 is too few for an area, so even the vertex (0,0) is rejected.
    EXPECT_FALSE(IsPointInsidePoly2D(Point(0, 0), kCcwSquare.data(), 2));
    // A null ring with a nonzero count gives false.
    EXPECT_FALSE(IsPointInsidePoly2D(Point(0, 0), nullptr, 4));
    EXPECT_TRUE(IsPointInsidePoly2D(Point(5, 5), kCcwSquare.data(), 4));
    EXPECT_TRUE(IsPointInsidePoly2D(Point(5, 5), kCwSquare.data(), 4));
    // Whether a boundary point counts depends on the winding: inside for the counter-clockwise
    // ring, outside for the clockwise one.
    EXPECT_TRUE(IsPointInsidePoly2D(Point(5, 0), kCcwSquare.data(), 4)); // on an edge, counter-clockwise
    EXPECT_FALSE(IsPointInsidePoly2D(Point(5, 0), kCwSquare.data(), 4)); // on an edge, clockwise
    EXPECT_FALSE(IsPointInsidePoly2D(Point(11, 5), kCcwSquare.data(), 4));

    // Degenerate: collinear and zero-area rings contain only the points on their line.
    const Pts line{{0, 0}, {5, 0}, {10, 0}};
    // On a collinear ring, a point on its line is inside; one unit off the line is not.
    EXPECT_TRUE(IsPointInsidePoly2D(Point(3, 0), line.data(), 3));
    EXPECT_FALSE(IsPointInsidePoly2D(Point(3, 1), line.data(), 3));
    const Pts repeated{{0, 0}, {0, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}};
    // The duplicated corners add zero-length edges, but the ring still behaves as the 10-by-10
    // square.
    EXPECT_TRUE(IsPointInsidePoly2D(Point(5, 5), repeated.data(), N(repeated)));
    EXPECT_FALSE(IsPointInsidePoly2D(Point(-1, 5), repeated.data(), N(repeated)));
}

TEST(crPoly2D, IntersectPolyWithLineKeepsTheRightSide)
{
    Pts out;
    // The directed line x = 5 pointing up keeps the part with x >= 5. New crossing points carry U
    // as their third value, while kept corners keep their own.
    IntersectPolyWithLine(Point(5, -1), Point(5, 11), kCcwSquare.data(), 4, out);
    EXPECT_EQ(out, (Pts{{5, 0, U}, {10, 0}, {10, 10}, {5, 10, U}}));

    // The reverse line keeps the left half, in the polygon's order.
    IntersectPolyWithLine(Point(5, 11), Point(5, -1), kCcwSquare.data(), 4, out);
    EXPECT_EQ(out, (Pts{{0, 0}, {5, 0, U}, {5, 10, U}, {0, 10}}));
    // When the ring wraps across the line, the wrap-around intersection comes first.
    IntersectPolyWithLine(Point(-1, 5), Point(11, 5), kCcwSquare.data(), 4, out);
    EXPECT_EQ(out, (Pts{{0, 5, U}, {0, 0}, {10, 0}, {10, 5, U}}));

    // A line beside the polygon keeps all or nothing.
    IntersectPolyWithLine(Point(20, 0), Point(20, 10), kCcwSquare.data(), 4, out);
    EXPECT_TRUE(out.empty());
    IntersectPolyWithLine(Point(20, 10), Point(20, 0), kCcwSquare.data(), 4, out);
    EXPECT_EQ(out, kCcwSquare);

    // Repeated vertices stay repeated; no extra intersections appear between them.
    const Pts repeated{{0, 0}, {10, 0}, {10, 0}, {10, 10}, {0, 10}, {0, 10}};
    // The doubled (10,0) lies on the kept side and stays doubled; the doubled (0,10) lies on the
    // dropped side and vanishes; only the bottom and top crossings are added.
    IntersectPolyWithLine(Point(5, -1), Point(5, 11), repeated.data(), N(repeated), out);
    EXPECT_EQ(out, (Pts{{5, 0, U}, {10, 0}, {10, 0}, {10, 10}, {5, 10, U}}));

    // Null ring with count 0 leaves out empty, though it held the previous result.
    IntersectPolyWithLine(Point(0, 0), Point(1, 0), nullptr, 0, out);
    EXPECT_TRUE(out.empty());
    // A line parallel to an edge that crosses at a vertex: no zero-det intersection is added.
    const Pts flat{{0, 0}, {10, 0}, {20, 0}};
    // Every vertex lies exactly on the clipping line, and the expected result is empty, so points
    // on the line itself are not kept here.
    IntersectPolyWithLine(Point(0, 0), Point(1, 0), flat.data(), 3, out);
    EXPECT_TRUE(out.empty());
}

TEST(crPoly2D, LineAndSegmentIntersections)
{
    // Seeded with z 42: the checks show a successful call writes x and y but keeps z, and a failed
    // call leaves the whole point unchanged.
    Point out(7, 7, 42);
    // Parallel horizontal lines have no crossing.
    EXPECT_FALSE(IntersectLineWithLine2D(Point(0, 0), Point(10, 0), Point(0, 5), Point(10, 5), out));
    EXPECT_EQ(out, Point(7, 7, 42));
    // The diagonals of the 10 square meet at (5,5).
    EXPECT_TRUE(IntersectLineWithLine2D(Point(0, 0), Point(10, 10), Point(0, 10), Point(10, 0), out));
    EXPECT_EQ(out, Point(5, 5, 42));
    // Beyond the segments the lines still meet.
    EXPECT_TRUE(IntersectLineWithLine2D(Point(0, 0), Point(1, 1), Point(10, 0), Point(11, -1), out));
    EXPECT_EQ(out, Point(5, 5, 42));

    // Only x and y are checked for the segment form.
    EXPECT_TRUE(IntersectSegmentWithSegment2D(Point(0, 0), Point(10, 10), Point(0, 10), Point(10, 0), out));
    EXPECT_EQ(out.x, 5);
    EXPECT_EQ(out.y, 5);
    // Collinear segments that overlap on x 5..10 give false.
    EXPECT_FALSE(IntersectSegmentWithSegment2D(Point(0, 0), Point(10, 0), Point(5, 0), Point(15, 0), out));
    // These lines meet at (5,5) only beyond both segments' ends, so as segments they do not
    // intersect.
    EXPECT_FALSE(IntersectSegmentWithSegment2D(Point(0, 0), Point(1, 1), Point(10, 0), Point(11, -1), out));
    // Touching at the shared endpoint (10,0) counts as an intersection.
    EXPECT_TRUE(IntersectSegmentWithSegment2D(Point(0, 0), Point(10, 0), Point(10, -5), Point(10, 5), out));
    // Coordinates near the int limits do not overflow the determinant.
    EXPECT_TRUE(IntersectSegmentWithSegment2D(Point(-2000000000, -2000000000), Point(2000000000, 2000000000),
                                              Point(-2000000000, 2000000000), Point(2000000000, -2000000000),
                                              out));
    // Both long diagonals pass through the origin.
    EXPECT_EQ(out.x, 0);
    EXPECT_EQ(out.y, 0);

    // Seeded with -1 so each true result visibly writes t.
    float t = -1;
    // t is the crossing's position along the first pair as a multiple of its length: (20,0) lies
    // 20 units from (0,0) on a 10-unit line, so t = 2. That pair acts as an unbounded line, while
    // the second pair is a bounded edge.
    EXPECT_TRUE(IntersectLineWithEdge2D(Point(0, 0), Point(10, 0), Point(20, -5), Point(20, 5), t));
    EXPECT_FLOAT_EQ(t, 2.0f);
    // The crossing (0,5) is halfway along the 10-unit vertical line.
    EXPECT_TRUE(IntersectLineWithEdge2D(Point(0, 0), Point(0, 10), Point(-5, 5), Point(5, 5), t));
    EXPECT_FLOAT_EQ(t, 0.5f);
    // This edge spans y 1..5 and never reaches y = 0, so the line misses it.
    EXPECT_FALSE(IntersectLineWithEdge2D(Point(0, 0), Point(10, 0), Point(20, 1), Point(20, 5), t));
    // A line whose two points coincide has no direction, so the result is false.
    EXPECT_FALSE(IntersectLineWithEdge2D(Point(3, 3), Point(3, 3), Point(0, 0), Point(5, 5), t));
}

TEST(crPoly2D, OffsetConvexPoly)
{
    Pts out;
    // Each edge moves out by 2, putting the corners at -2 and 12. The output starts at (12,-2),
    // not at the first input corner.
    OffsetConvexPoly(kCwSquare.data(), 4, 2, out);
    EXPECT_EQ(out, (Pts{{12, -2}, {-2, -2}, {-2, 12}, {12, 12}}));
    // An inward offset of 6 exceeds the half-width of 5, so the square vanishes.
    OffsetConvexPoly(kCwSquare.data(), 4, -6, out);
    EXPECT_TRUE(out.empty());
    // An offset of 0 still yields four corners.
    OffsetConvexPoly(kCwSquare.data(), 4, 0, out);
    EXPECT_EQ(out.size(), 4u);

    // Repeated vertices are skipped; an empty input gives nothing.
    const Pts repeated{{0, 0}, {0, 0}, {0, 10}, {10, 10}, {10, 10}, {10, 0}};
    Pts again;
    // Compared against a fresh offset of kCwSquare, so the duplicates must not change the corner
    // order or the starting corner either.
    OffsetConvexPoly(repeated.data(), N(repeated), 2, again);
    OffsetConvexPoly(kCwSquare.data(), 4, 2, out);
    EXPECT_EQ(again, out);
    // Null input clears out, which still held the earlier offset.
    OffsetConvexPoly(nullptr, 0, 2, out);
    EXPECT_TRUE(out.empty());

    // A zero-area polygon (all on one line) grows into a thin band around it.
    const Pts line{{0, 0}, {0, 10}, {0, 20}};
    // Only x is bounded, from -3 up to 4, around the line x = 0.
    OffsetConvexPoly(line.data(), N(line), 3, out);
    ASSERT_FALSE(out.empty());
    for (const Point& p : out)
    {
        EXPECT_GE(p.x, -3);
        EXPECT_LE(p.x, 4);
    }
}

TEST(crPoly2D, CentreBoxCircleTransform)
{
    // The third values 5 and 9 show that the centre ignores them.
    const Pts two{{-3, 0, 5}, {-1, 0, 9}};
    // The centre is the integer mean: (-3 + -1) / 2 = -2, with U as its third value.
    EXPECT_EQ(Poly2DGetCenter(two.data(), 2), Point(-2, 0, U));
    EXPECT_EQ(Poly2DGetCenter(nullptr, 0), Point(0, 0, U));
    // (-3 + 0) / 2 = -1.5 becomes -1.
    EXPECT_EQ(Poly2DGetCenter(Pts{{-3, 0}, {0, 0}}.data(), 2), Point(-1, 0, U)); // truncates toward zero

    Pts moved = two;
    // Returns the same centre and subtracts it in place: -3 - (-2) = -1 and -1 - (-2) = 1, with
    // each point keeping its third value.
    EXPECT_EQ(Poly2DCenter(moved.data(), 2), Point(-2, 0, U));
    EXPECT_EQ(moved, (Pts{{-1, 0, 5}, {1, 0, 9}}));

    // The box maximum is one past the largest coordinate: x runs -3..-1 but the maximum x is 0,
    // and y 0 gives a maximum y of 1.
    EXPECT_EQ(Poly2DBoundingBox(two.data(), 2), Box(Point(-3, 0, U), Point(0, 1, U)));
    EXPECT_TRUE(Poly2DBoundingBox(nullptr, 0).IsEmpty());

    // The circle comes back as a point: centre (5,5) with the radius in the third value. The
    // corner distance sqrt(50) ≈ 7.07 comes out as 7.
    EXPECT_EQ(Poly2DBoundingCircle(kCcwSquare.data(), 4), Point(5, 5, 7));
    EXPECT_EQ(Poly2DBoundingCircle(nullptr, 0), Point(0, 0, 0));

    Pts pts{{10, 0, 3}, {0, 10}};
    // The new point is x' = a·x + b·y + tx and y' = c·x + d·y + ty. (10,0) becomes (0,10), then
    // (100,210). (0,10) becomes (-10,0), then (90,200). The third value 3 is kept.
    Poly2DTransform(pts.data(), 2, 0, -1, 1, 0, 100, 200); // quarter turn, then a shift
    EXPECT_EQ(pts, (Pts{{100, 210, 3}, {90, 200}}));
    Pts half{{3, -3}};
    // Scaling by 0.5 gives 1.5 and -1.5, which truncate to 1 and -1.
    Poly2DTransform(half.data(), 1, 0.5f, 0, 0, 0.5f, 0, 0);
    EXPECT_EQ(half, (Pts{{1, -1}})); // truncation toward zero
}

TEST(crPoly2D, PolyAgainstPoly)
{
    const Pts inner{{2, 2}, {8, 2}, {8, 8}, {2, 8}};
    const Pts crossing{{5, 5}, {15, 5}, {15, 15}, {5, 15}};
    const Pts apart{{20, 20}, {30, 20}, {30, 30}, {20, 30}};
    // The squares share the region x 5..10, y 5..10.
    EXPECT_TRUE(IntersectPolyWithPoly2D(kCcwSquare.data(), 4, crossing.data(), 4));
    EXPECT_TRUE(IntersectPolyWithPoly2D(inner.data(), 4, kCcwSquare.data(), 4)); // A inside B
    EXPECT_TRUE(IntersectPolyWithPoly2D(kCcwSquare.data(), 4, inner.data(), 4)); // B inside A
    EXPECT_FALSE(IntersectPolyWithPoly2D(kCcwSquare.data(), 4, apart.data(), 4));
    // Too few points in the first polygon give false.
    EXPECT_FALSE(IntersectPolyWithPoly2D(kCcwSquare.data(), 2, apart.data(), 4));
    // A null second polygon gives false.
    EXPECT_FALSE(IntersectPolyWithPoly2D(kCcwSquare.data(), 4, nullptr, 4));

    // Zero-area and repeated-vertex polygons.
    const Pts stroke{{-5, 5}, {15, 5}, {5, 5}};
    // The zero-area stroke along y = 5 from x -5 to 15 cuts through the square.
    EXPECT_TRUE(IntersectPolyWithPoly2D(kCcwSquare.data(), 4, stroke.data(), 3));
    const Pts farStroke{{20, 5}, {30, 5}, {25, 5}};
    // The same kind of stroke at x 20..30 lies wholly outside.
    EXPECT_FALSE(IntersectPolyWithPoly2D(kCcwSquare.data(), 4, farStroke.data(), 3));
    const Pts repeated{{5, 5}, {5, 5}, {15, 5}, {15, 15}, {15, 15}};
    // The ring with duplicates reaches into the square from its corner (5,5).
    EXPECT_TRUE(IntersectPolyWithPoly2D(kCcwSquare.data(), 4, repeated.data(), N(repeated)));
}

TEST(crPoly2D, ConvexHull)
{
    Pts out;
    const Pts pts{{0, 0}, {5, 0}, {10, 0}, {10, 10}, {0, 10}, {5, 5}};
    // The interior (5,5) and the edge point (5,0) are dropped. The hull starts at (0,10) and runs
    // clockwise with y up.
    ConvexHull2D(pts.data(), N(pts), out);
    EXPECT_EQ(out, (Pts{{0, 10}, {10, 10}, {10, 0}, {0, 0}}));

    // Degenerate inputs: collinear, all repeated, one or two points.
    const Pts line{{5, 0}, {0, 0}, {10, 0}, {3, 0}};
    ConvexHull2D(line.data(), N(line), out);
    // Collinear input reduces to its two extremes; 3 and 5 are dropped.
    EXPECT_EQ(out, (Pts{{0, 0}, {10, 0}}));
    const Pts same{{4, 4, 1}, {4, 4, 2}, {4, 4, 3}};
    ConvexHull2D(same.data(), N(same), out);
    // Identical positions reduce to one point, keeping the first input's third value, 1.
    EXPECT_EQ(out, (Pts{{4, 4, 1}}));
    ConvexHull2D(same.data(), 2, out);
    EXPECT_EQ(out, (Pts{{4, 4, 1}}));
    // Two distinct points come back as (0,0), (5,0).
    ConvexHull2D(pts.data(), 2, out);
    EXPECT_EQ(out, (Pts{{0, 0}, {5, 0}}));
    // Null input clears out.
    ConvexHull2D(nullptr, 0, out);
    EXPECT_TRUE(out.empty());
    const Pts dup{{0, 10}, {0, 0}, {0, 10}, {10, 0}, {10, 0}, {0, 0}};
    ConvexHull2D(dup.data(), N(dup), out);
    // Duplicates in mixed order reduce to the triangle's three corners, again starting at (0,10).
    EXPECT_EQ(out, (Pts{{0, 10}, {10, 0}, {0, 0}}));
}

TEST(crPoly2D, PointAndSegmentDistances)
{
    Point closest;
    // The perpendicular foot (0,0) lies inside the segment, so it is the closest point and the
    // distance is 5.
    EXPECT_EQ(DistPtToSegment2D(Point(-10, 0), Point(10, 0), Point(0, 5), &closest), 5);
    EXPECT_EQ(closest, Point(0, 0, U));
    // (20,0) lies past the end (10,0), so closest clamps to that end, keeping its third value 33,
    // and the distance is 10.
    EXPECT_EQ(DistPtToSegment2D(Point(-10, 0), Point(10, 0, 33), Point(20, 0), &closest), 10);
    EXPECT_EQ(closest, Point(10, 0, 33));
    // (-13,4) lies before the start, so closest clamps to (-10,0, 4), and the squared distance is
    // 3² + 4² = 25.
    EXPECT_EQ(DistPtToSegmentSq2D(Point(-10, 0, 4), Point(10, 0), Point(-13, 4), &closest), 25);
    EXPECT_EQ(closest, Point(-10, 0, 4));
    // A zero-length segment is its point.
    EXPECT_EQ(DistPtToSegmentSq2D(Point(1, 1), Point(1, 1), Point(4, 5), nullptr), 25);

    // Crossing segments are 0 apart.
    EXPECT_EQ(DistSegmentToSegment2D(Point(0, 0), Point(10, 10), Point(0, 10), Point(10, 0)), 0);
    EXPECT_EQ(DistSegmentToSegment2D(Point(0, 0), Point(10, 0), Point(0, 3), Point(10, 3)), 3);
    // The nearest pair is (10,0) and (13,4), a 3-4-5 triangle, so 5.
    EXPECT_EQ(DistSegmentToSegment2D(Point(0, 0), Point(10, 0), Point(13, 4), Point(20, 4)), 5);
}

TEST(crPoly2D, ClosestSegmentBetween2Lines)
{
    Point pa, pb;
    double mua = 0, mub = 0;
    // The first line runs along x at z 0, the second along y at x = 5, z 3. The closest pair is
    // (5,0,0) and (5,0,3), each halfway along its own two points, so both mu values are 0.5.
    EXPECT_TRUE(ClosestSegmentBetween2Lines(Point(0, 0, 0), Point(10, 0, 0), Point(5, -5, 3), Point(5, 5, 3),
                                            pa, pb, mua, mub));
    EXPECT_EQ(pa, Point(5, 0, 0));
    EXPECT_EQ(pb, Point(5, 0, 3));
    EXPECT_DOUBLE_EQ(mua, 0.5);
    EXPECT_DOUBLE_EQ(mub, 0.5);
    // Parallel lines have no single closest pair.
    EXPECT_FALSE(ClosestSegmentBetween2Lines(Point(0, 0, 0), Point(10, 0, 0), Point(0, 1, 0), Point(10, 1, 0),
                                             pa, pb, mua, mub));
    // A first line with coincident points has no direction.
    EXPECT_FALSE(ClosestSegmentBetween2Lines(Point(0, 0, 0), Point(0, 0, 0), Point(0, 1, 0), Point(10, 1, 0),
                                             pa, pb, mua, mub));
}

TEST(crPoly2D, CircleIntersections)
{
    Point first, second;
    // The line passes through the centre and hits at (-5,0) and (5,0).
    EXPECT_TRUE(IntersectLineWithCircle2D(Point(-10, 0), Point(10, 0), Point(0, 0), 5, first, second));
    EXPECT_EQ(first, Point(-5, 0, U));
    EXPECT_EQ(second, Point(5, 0, U));
    // The line y = 5 lies exactly at the radius and touches at one point, yet the expected result
    // is false.
    EXPECT_FALSE(IntersectLineWithCircle2D(Point(-10, 5), Point(10, 5), Point(0, 0), 5, first, second));
    // A line with coincident points gives false.
    EXPECT_FALSE(IntersectLineWithCircle2D(Point(3, 3), Point(3, 3), Point(0, 0), 5, first, second));
    // Offset centre, vertical line; coordinates round away from zero.
    EXPECT_TRUE(IntersectLineWithCircle2D(Point(100, 0), Point(100, 10), Point(100, 50), 3, first, second));
    EXPECT_EQ(first, Point(100, 53, U));
    EXPECT_EQ(second, Point(100, 47, U));

    // Segment: only the part within the ends counts.
    EXPECT_TRUE(IntersectSegmentWithCircle2D(Point(0, 0), Point(10, 0), Point(0, 0), 5, first, second));
    EXPECT_EQ(first, Point(5, 0, U));
    EXPECT_EQ(second, Point(5, 0, U));
    // The segment starts at x 6, beyond radius 5, so nothing is found.
    EXPECT_FALSE(IntersectSegmentWithCircle2D(Point(6, 0), Point(10, 0), Point(0, 0), 5, first, second));

    // Open chain: the closing edge is not tested.
    std::vector<Point> out;
    const Pts chain{{-10, 0}, {10, 0}, {10, 20}};
    // Hits are collected segment by segment in chain order; only the first segment, along y = 0,
    // comes within radius 5.
    EXPECT_TRUE(IntersectPolyWithCircle2D(chain.data(), N(chain), Point(0, 0), 5, out));
    EXPECT_EQ(out, (Pts{{-5, 0, U}, {5, 0, U}}));
    const Pts closing{{10, 20}, {10, 0}, {-10, 20}};
    // With a count of 2, only the segment at x = 10 is tested, and it stays outside radius 5.
    EXPECT_FALSE(IntersectPolyWithCircle2D(closing.data(), 2, Point(0, 0), 5, out));
    // Null input gives false.
    EXPECT_FALSE(IntersectPolyWithCircle2D(nullptr, 0, Point(0, 0), 5, out));
}
