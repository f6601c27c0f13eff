// Terrain brush lines: the walk along a segment and the height of its vertices.
#include "qvTerrainBrush.h"
#include "World/zekTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qvTerrainBrushTests
{

std::vector<YOK::Point> Walk(YOK::Point a, YOK::Point b)
{
    std::vector<YOK::Point> out;
    QV::WalkTerrainSegment(a, b, [&out](const YOK::Point& p) { out.push_back(p); });
    return out;
}

std::vector<std::pair<int, int>> XY(const std::vector<YOK::Point>& points)
{
    std::vector<std::pair<int, int>> out;
    for (const YOK::Point& p : points)
        out.emplace_back(p.x, p.y);
    return out;
}

TEST(TerrainBrush, SegmentsWalkForwardInStepsOfAtMostTwoHundredUnits)
{
    using V = std::vector<std::pair<int, int>>;
    // Given backwards: walked from the lower x, the y on the line between.
    // Length 1,000: five steps of 160 along x.
    EXPECT_EQ(XY(Walk({800, 600}, {0, 0})), (V{{0, 0}, {160, 120}, {320, 240}, {480, 360}, {640, 480}, {800, 600}}));
    // Equal x: from the lower y whichever end comes first.
    EXPECT_EQ(XY(Walk({50, 300}, {50, 0})), (V{{50, 0}, {50, 150}, {50, 300}}));
    EXPECT_EQ(XY(Walk({50, 0}, {50, 300})), (V{{50, 0}, {50, 150}, {50, 300}}));
    // Zero length: the point twice.
    EXPECT_EQ(XY(Walk({7, 9}, {7, 9})), (V{{7, 9}, {7, 9}}));
    // A step that does not divide the run is clamped onto the end point.
    EXPECT_EQ(XY(Walk({0, 0}, {250, 0})), (V{{0, 0}, {125, 0}, {250, 0}}));
}

TEST(TerrainBrush, VerticesFloatOneUnitAboveTheClampedGround)
{
    ZEK::Terrain terrain;
    terrain.Reset(17, 17);
    std::fill_n(terrain.GetHeightMap(), 17 * 17, uint16_t(700));
    std::fill_n(terrain.GetVisibleHeightMap(), 17 * 17, uint16_t(700));
    float v[3];
    QV::LineVertexPosition(&terrain, YOK::Point(400, 600), v);
    EXPECT_FLOAT_EQ(v[0], 4.0f);
    EXPECT_FLOAT_EQ(v[1], 6.0f);
    EXPECT_FLOAT_EQ(v[2], 7.01f);
    QV::LineVertexPosition(&terrain, YOK::Point(-5000, 999999), v); // outside: the edge's height
    EXPECT_FLOAT_EQ(v[0], -50.0f);
    EXPECT_FLOAT_EQ(v[2], 7.01f);
    QV::LineVertexPosition(nullptr, YOK::Point(100, 100), v);
    EXPECT_FLOAT_EQ(v[2], 0.01f);
}

} // namespace qvTerrainBrushTests
