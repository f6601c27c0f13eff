#include "crCmpDist3D.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace crCmpDist3DTests
{

using YOK::Point;

TEST(CmpDist3D, HeightsCountOnlyWhenBothAreKnown)
{
    struct Case
    {
        Point origin, p;
        uint32_t distance;
    } cases[] = {
        {Point(0, 0, 0), Point(3, 4, 12), 13},
        {Point(0, 0), Point(3, 4, 12), 5}, // origin without height
        {Point(0, 0, 0), Point(3, 4), 5},  // point without height
        {Point(INT32_MIN, INT32_MIN, INT32_MIN), Point(INT32_MAX, INT32_MAX, INT32_MAX),
         UINT32_MAX}, // saturates
    };
    for (const Case& k : cases)
        EXPECT_EQ(YOK::CmpDist3D(k.origin).Distance(k.p), k.distance) << k.p.x << "," << k.p.y;
    // A distance of 2^32 - 1 along one axis does not wrap (the root is approximate at that size).
    EXPECT_GE(YOK::CmpDist3D(Point(INT32_MIN, 0)).Distance(Point(INT32_MAX, 0)), 4294900000u);
}

TEST(CmpDist3D, SortsNearestFirst)
{
    std::vector<Point> pts = {Point(10, 0, 0), Point(0, 2, 0), Point(0, 0, 5), Point(-1, 0, 0)};
    std::sort(pts.begin(), pts.end(), YOK::CmpDist3D(Point(0, 0, 0)));
    EXPECT_EQ(pts[0], Point(-1, 0, 0));
    EXPECT_EQ(pts[1], Point(0, 2, 0));
    EXPECT_EQ(pts[2], Point(0, 0, 5));
    EXPECT_EQ(pts[3], Point(10, 0, 0));
}

} // namespace crCmpDist3DTests
