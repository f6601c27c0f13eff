/*
 * Tests the cubic spline helpers on four-point control polygons, with the curve parameter t as an
 * integer from 0 at the start to 4096 at the end. An evenly spaced straight polygon gives results
 * that can be checked by hand, with x = 300·t/4096. An arch supplies curvature, and a loop whose
 * first and last controls coincide exercises the cases that fall back to the start or to zero.
 * Most helpers take the four controls directly, while Eval shows the two-step path of computing
 * coefficients once and then evaluating them.
 */
#include "crSpline.h"

#include "crTestPoints.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace YOK;

namespace
{

using TestPoints::U;
const Point kStraight[4] = {{0, 0}, {100, 0}, {200, 0}, {300, 0}};
const Point kArch[4] = {{0, 0}, {0, 1000}, {1000, 1000}, {1000, 0}};
const Point kLoop[4] = {{5, 5}, {100, 0}, {0, 100}, {5, 5}};

// Builds the coefficients, then evaluates them at t, so a curve can be sampled in one call.
Point Eval(const Point* ctrl, int t)
{
    Point c[4];
    BS3_GetSplineCoefs(ctrl, c);
    return BS3_Evaluate(c, t);
}

} // namespace

TEST(crSpline, CoefficientsAndEvaluation)
{
    Point c[4];
    // For evenly spaced straight controls, only c[1] is nonzero: 300, the span from (0,0) to
    // (300,0).
    BS3_GetSplineCoefs(kStraight, c);
    EXPECT_EQ(c[0], Point(0, 0, U));
    EXPECT_EQ(c[1], Point(300, 0, U));
    EXPECT_EQ(c[2], Point(0, 0, U));
    EXPECT_EQ(c[3], Point(0, 0, U));
    // Midway the weights are 1, 3, 3, 1 over 8: x = (0 + 0 + 3000 + 1000) / 8 = 500 and y = (0 +
    // 3000 + 3000 + 0) / 8 = 750.
    EXPECT_EQ(Eval(kArch, 2048), Point(500, 750, U));
    EXPECT_EQ(Eval(kArch, 0), Point(0, 0, U));
    EXPECT_EQ(Eval(kArch, 4096), Point(1000, 0, U));

    // Heights are evaluated only when every control point has one.
    const Point ramp[4] = {{0, 0, 0}, {100, 0, 30}, {200, 0, 60}, {300, 0, 90}};
    // Heights 0, 30, 60, 90 evaluate linearly to 45 at the middle.
    EXPECT_EQ(Eval(ramp, 2048), Point(150, 0, 45));
    const Point mixed[4] = {{0, 0, 0}, {100, 0, 30}, {200, 0}, {300, 0, 90}};
    EXPECT_EQ(Eval(mixed, 2048).z, U);

    // Long curves must not overflow the intermediate products.
    const Point longCurve[4] = {{0, 0}, {1000000, 0}, {2000000, 0}, {3000000, 0}};
    // Coordinates of a million times the 4096 scale exceed 32 bits, yet the midpoint must come out
    // as exactly 1500000.
    EXPECT_EQ(Eval(longCurve, 2048), Point(1500000, 0, U));
}

TEST(crSpline, Length)
{
    // Any sample count of 2 or more measures the straight curve's full 300; 1 or 0 samples give 0.
    for (int samples : {2, 3, 20})
        EXPECT_EQ(BS3_GetSplineLength(kStraight, samples), 300) << samples;
    EXPECT_EQ(BS3_GetSplineLength(kStraight, 1), 0);
    EXPECT_EQ(BS3_GetSplineLength(kStraight, 0), 0);
    // Only a range is checked for the curved arch.
    const int arch = BS3_GetSplineLength(kArch, 20);
    EXPECT_GT(arch, 1900);
    EXPECT_LT(arch, 2010);
}

TEST(crSpline, CoefForLength)
{
    // true measures from t 0 and false from t 4096. Asking for more than the curve's 300 clamps to
    // the far end.
    EXPECT_EQ(BS3_GetSplineCoefForLength(kStraight, 1000, true), 4096);
    EXPECT_EQ(BS3_GetSplineCoefForLength(kStraight, 1000, false), 0);
    EXPECT_EQ(BS3_GetSplineCoefForLength(kStraight, 0, true), 0);
    EXPECT_EQ(BS3_GetSplineCoefForLength(kStraight, 0, false), 4096);
    // 150 is half of 300, so t lands near 2048 from either end.
    const int half = BS3_GetSplineCoefForLength(kStraight, 150, true);
    EXPECT_NEAR(half, 2048, 20);
    EXPECT_NEAR(BS3_GetSplineCoefForLength(kStraight, 150, false), 2048, 20);
    EXPECT_EQ(BS3_GetSplineCoefForLength(kLoop, 50, true), 0);
}

TEST(crSpline, ClosestPoint)
{
    int t = -5;
    // Precision 5 settles exactly on t 2048, at (150,0), the foot below (150,50).
    EXPECT_EQ(BS3_GetSplineClosestPoint(kStraight, Point(150, 50), 0, 4096, &t, 5), Point(150, 0, U));
    EXPECT_EQ(t, 2048);
    // A point before the start clamps to t 0, even at precision 1.
    EXPECT_EQ(BS3_GetSplineClosestPoint(kStraight, Point(-50, 10), 0, 4096, &t, 1), Point(0, 0, U));
    EXPECT_EQ(t, 0);
    // The empty range 3000..3000 returns the curve point at t 3000 and writes that t.
    EXPECT_EQ(BS3_GetSplineClosestPoint(kStraight, Point(150, 50), 3000, 3000, &t, 5), Eval(kStraight, 3000));
    EXPECT_EQ(t, 3000);
    EXPECT_EQ(BS3_GetSplineClosestPoint(kLoop, Point(150, 50), 0, 4096, &t, 5), kLoop[0]);
    EXPECT_EQ(t, 0);
    // A precision of 0 would never finish refining; it is treated as 1.
    BS3_GetSplineClosestPoint(kArch, Point(500, 900), 0, 4096, &t, 0);
    EXPECT_NEAR(t, 2048, 64);
    // The t pointer may be null.
    EXPECT_EQ(BS3_GetSplineClosestPoint(kStraight, Point(150, 50), 0, 4096, nullptr, 5), Point(150, 0, U));
}

TEST(crSpline, Direction)
{
    Point before, after;
    // Direction is the after sample minus the before sample: (199,0) - (100,0) = (99,0).
    EXPECT_EQ(BS3_GetSplineDirection(kStraight, 2048, &before, &after), Point(99, 0, U));
    EXPECT_EQ(before, Point(100, 0, U));
    EXPECT_EQ(after, Point(199, 0, U));
    // Clamped at the ends.
    EXPECT_EQ(BS3_GetSplineDirection(kStraight, 0, &before, &after), Point(49, 0, U));
    EXPECT_EQ(before, Point(0, 0, U));

    Point untouched(1, 2, 3);
    // On the loop the direction at the middle is zero and the before pointer is left unwritten; a
    // null after pointer is accepted.
    EXPECT_EQ(BS3_GetSplineDirection(kLoop, 2048, &untouched, nullptr), Point(0, 0, U));
    EXPECT_EQ(untouched, Point(1, 2, 3));
}

TEST(crSpline, Curvature)
{
    // A straight curve has zero curvature in all three components.
    EXPECT_EQ(BS3_GetSplineCurvature(kStraight, 50), Point(0, 0, 0));
    EXPECT_EQ(BS3_GetSplineCurvature(kStraight, 10000), Point(0, 0, 0)); // too short for the measure
    const Point zero[4] = {{7, 7}, {7, 7}, {7, 7}, {7, 7}};
    // All-coincident controls give zero x and y, but U rather than 0 in the third value.
    EXPECT_EQ(BS3_GetSplineCurvature(zero, 50), Point(0, 0, U));

    // For the height-less arch the test expects equal x and y components above 10, and 0 for z.
    const Point bent = BS3_GetSplineCurvature(kArch, 200);
    EXPECT_GT(bent.x, 10);
    EXPECT_EQ(bent.x, bent.y);
    EXPECT_EQ(bent.z, 0);

    const Point ramp[4] = {{0, 0, 0}, {100, 0, 100}, {200, 0, 200}, {300, 0, 300}};
    // A height rising 100 per 100 along x is a 45-degree slope.
    const Point slope = BS3_GetSplineCurvature(ramp, 50);
    EXPECT_NEAR(slope.z, 45, 3); // short integer chords: a few degrees of truncation
}

TEST(crSpline, TesselateAndOffset)
{
    std::vector<Point> out;
    // Zero samples add nothing.
    BS3_TesselateSplineRegular(kStraight, 0, 0, 4096, out);
    EXPECT_TRUE(out.empty());
    // A single sample is taken at the range start, t 2048, which gives x 150.
    BS3_TesselateSplineRegular(kStraight, 1, 2048, 4096, out);
    EXPECT_EQ(out, (std::vector<Point>{{150, 0}}));
    // Three samples include both ends, t 0, 2048 and 4096, giving x 0, 150 and 300 after the
    // earlier point.
    BS3_TesselateSplineRegular(kStraight, 3, 0, 4096, out); // appends
    EXPECT_EQ(out, (std::vector<Point>{{150, 0}, {0, 0}, {150, 0}, {300, 0}}));

    std::vector<Point> side;
    // A lone point has no direction; it is moved +10 in x, and the result does not carry its third
    // value 9.
    BS3_OffsetTesselatedSpline({{3, 4, 9}}, 10, side, false);
    EXPECT_EQ(side, (std::vector<Point>{{13, 4}}));
    side.clear();
    const std::vector<Point> line{{0, 0}, {100, 0}, {200, 0}};
    // When travelling toward +x, false puts the offset on the -y side.
    BS3_OffsetTesselatedSpline(line, 10, side, false);
    EXPECT_EQ(side, (std::vector<Point>{{0, -10}, {100, -10}, {200, -10}}));
    side.clear();
    BS3_OffsetTesselatedSpline(line, 10, side, true); // left of travel with y up
    EXPECT_EQ(side, (std::vector<Point>{{0, 10}, {100, 10}, {200, 10}}));
    side.clear();
    // An empty input adds nothing.
    BS3_OffsetTesselatedSpline({}, 10, side, true);
    EXPECT_TRUE(side.empty());
}

TEST(crSpline, InternalGridPoints)
{
    std::vector<BS3_GridPoint_t> out;
    BS3_ComputeInternalGridPoints(kStraight, 20, 10, out);
    // One span from (0, 0) to (300, 0), half width 10: x 0..300 by 10, y -10..10 by 10.
    ASSERT_EQ(out.size(), 31u * 3u);
    for (const BS3_GridPoint_t& g : out)
    {
        EXPECT_EQ(g.pt.x % 10, 0);
        EXPECT_GE(g.pt.y, -10);
        EXPECT_LE(g.pt.y, 10);
        EXPECT_EQ(g.pt.z, U);
        // Each t is the point's x mapped linearly onto 0..4096, within 1.
        EXPECT_NEAR(g.t, g.pt.x * 4096 / 300, 1);
    }
    const auto mid =
        std::find_if(out.begin(), out.end(), [](const auto& g) { return g.pt == Point(150, 0); });
    ASSERT_NE(mid, out.end());
    // The centre of the span lands on t 2048 exactly.
    EXPECT_EQ(mid->t, 2048);

    out.clear();
    // A half width of 0 gives no grid.
    BS3_ComputeInternalGridPoints(kStraight, 20, 0, out);
    EXPECT_TRUE(out.empty());
    const Point zero[4] = {{7, 7}, {7, 7}, {7, 7}, {7, 7}};
    // Coincident controls give no span to fill.
    BS3_ComputeInternalGridPoints(zero, 20, 10, out);
    EXPECT_TRUE(out.empty());

    // Several spans: shared boundary points appear once per span.
    const Point longer[4] = {{0, 0}, {300, 0}, {600, 0}, {900, 0}};
    BS3_ComputeInternalGridPoints(longer, 0, 100, out);
    EXPECT_EQ(std::count_if(out.begin(), out.end(), [](const auto& g) { return g.pt == Point(300, 0); }), 2);
}

TEST(crSpline, EndpointTangent)
{
    // P2 has no height, so the tangent from P3 has none either. From P0 the height change is 30 -
    // 10 = 20, and the given point's 999 is ignored.
    const Point ctrl[4] = {{0, 0, 10}, {100, 50, 30}, {200, 80, kUnsetZ}, {300, 0, 0}};
    // At an end: from the given point to the inner control point, z from the end's own height.
    EXPECT_EQ(BS3_GetSplineEndpointTangent(ctrl, Point(0, 0, 999)), Point(100, 50, 20));
    EXPECT_EQ(BS3_GetSplineEndpointTangent(ctrl, Point(300, 0)), Point(-100, 80, kUnsetZ));
    // Elsewhere: the nearer end; a tie goes to P3.
    EXPECT_EQ(BS3_GetSplineEndpointTangent(ctrl, Point(10, 10)), Point(100, 50, 20));
    // (150,0) is 150 from both P0 and P3, which is the tie.
    EXPECT_EQ(BS3_GetSplineEndpointTangent(ctrl, Point(150, 0)), Point(-100, 80, kUnsetZ));
}
