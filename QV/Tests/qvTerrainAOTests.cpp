// Terrain ambient occlusion: horizon terms over height grids, the grid filters, building discs and the combined
// grey levels.
#include "qvTerrainAO.h"
#include "reHeightfieldAO.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace qvTerrainAOTests
{

std::vector<uint16_t> RunHFAO(const std::vector<uint16_t>& heights, int w, int h)
{
    std::vector<uint16_t> out(heights.size(), 7);
    QV::TAOParams p;
    p.heights = heights.data();
    p.output = out.data();
    p.width = w;
    p.height = h;
    p.step = 2.0f;
    p.heightScale = 0.001f;
    p.range = 70;
    QV::HFAO_Compute(p);
    return out;
}

TEST(HeightfieldAO, FlatGridHasNoOcclusionAndAPitIsDarkInEveryDirection)
{
    const int w = 9, h = 9;
    std::vector<uint16_t> flat(size_t(w * h), 5000);
    for (uint16_t v : RunHFAO(flat, w, h))
        EXPECT_EQ(v, 0);

    // A pit in the middle sees a horizon on all eight lines through it; the rim sees nothing higher inwards.
    std::vector<uint16_t> pit = flat;
    pit[4 * w + 4] = 0;
    const std::vector<uint16_t> ao = RunHFAO(pit, w, h);
    const int one = int(std::atan(5.0f / 2.0f) * 255.0f / 1.5707499980926514f);
    const int diag = int(std::atan(5.0f / (2.0f * 1.4142135f)) * 255.0f / 1.5707499980926514f);
    EXPECT_EQ(ao[4 * w + 4], 4 * one + 4 * diag);
    EXPECT_EQ(ao[0], 0);
    EXPECT_EQ(ao[4 * w + 3], 0);
}

TEST(HeightfieldAO, RowTermsFollowTheSteepestEarlierSample)
{
    // A wall two samples back is steeper than the gentle step just before: it wins.
    const uint16_t line[] = {1000, 0, 10, 0};
    uint16_t out[4] = {};
    QV::ComputeRowAO(line, 4, 1, 1.0f, 1.0f, out, 70);
    EXPECT_EQ(out[3], int(std::atan(1000.0f / 3.0f) * 255.0f / 1.5707499980926514f));
    EXPECT_EQ(out[1], int(std::atan(1000.0f) * 255.0f / 1.5707499980926514f) +
                          int(std::atan(10.0f) * 255.0f / 1.5707499980926514f));
    // Out of range: the wall is not searched.
    uint16_t limited[4] = {};
    QV::ComputeRowAO(line, 4, 1, 1.0f, 1.0f, limited, 2);
    EXPECT_EQ(limited[3], int(std::atan(10.0f) * 255.0f / 1.5707499980926514f));
    uint16_t single[1] = {};
    QV::ComputeRowAO(line, 1, 1, 1.0f, 1.0f, single, 70);
    EXPECT_EQ(single[0], 0);
}

TEST(GridFilters, BlurAveragesClippedWindowsInPlace)
{
    std::vector<uint16_t> g = {0, 0, 100, 0, 0};
    QV::Grid_Blur<uint16_t, int, 2>(g.data(), g.data(), 5, 1, 5);
    EXPECT_EQ(g, (std::vector<uint16_t>{33, 25, 20, 25, 33}));
}

TEST(GridFilters, ResizeOf256WideGridReadsOnlyItsColumns)
{
    // Columns past 255 of each source row hold a sentinel that must never reach the result.
    const int sw = 256, stride = 300, sh = 4;
    std::vector<uint16_t> src(size_t(stride * sh), 60000);
    for (int r = 0; r < sh; ++r)
        for (int c = 0; c < sw; ++c)
            src[size_t(r * stride + c)] = uint16_t(c == sw - 1 ? 80 : 10);
    std::vector<uint16_t> dst(size_t(2048 * 8));
    QV::Grid_Resize<uint16_t, int>(src.data(), dst.data(), sw, sh, stride, 2048, 8, 2048);
    for (int r = 0; r < 8; ++r)
    {
        EXPECT_EQ(dst[size_t(r * 2048)], 10);
        EXPECT_EQ(dst[size_t(r * 2048 + 2047)], 80);
        for (int c = 0; c < 2048; ++c)
            ASSERT_LE(dst[size_t(r * 2048 + c)], 80) << r << "," << c;
    }
}

TEST(TerrainAOMap, DiscsKeepTheDarkerValueAndFadeToTheirEdge)
{
    const int map = 204800; // 100 units per pixel
    std::vector<uint8_t> obj(size_t(QV::TerrainAO::Size) * QV::TerrainAO::Size);
    const auto ground = [](int, int) { return 0; };
    QV::TerrainAO::Disc a;
    a.cx = 102400;
    a.cy = 102400;
    a.radius = 1000; // 10 pixels
    QV::TerrainAO::DrawDisc(obj.data(), map, map, a, ground);
    const auto at = [&](int x, int y) { return int(obj[size_t(y) * QV::TerrainAO::Size + size_t(x)]); };
    EXPECT_EQ(at(1024, 1024), 255 - 180);
    EXPECT_EQ(at(1024 + 10, 1024), 0);
    EXPECT_GT(at(1024 + 5, 1024), 0);
    EXPECT_EQ(at(1024 + 11, 1024), 0);

    // A second, smaller disc overlapping the first: the darker value stays, nothing adds up.
    const int before = at(1024 + 4, 1024);
    QV::TerrainAO::Disc b = a;
    b.cx += 600;
    b.radius = 400;
    QV::TerrainAO::DrawDisc(obj.data(), map, map, b, ground);
    EXPECT_EQ(at(1030, 1024), 255 - 180);
    EXPECT_EQ(at(1024 + 4, 1024), std::max(before, 0));
    EXPECT_LE(at(1027, 1024), 255 - 180);

    // A disc standing high above the ground is lighter at its centre pixel than one on the ground.
    std::vector<uint8_t> high(obj.size());
    QV::TerrainAO::Disc c = a;
    c.z = 500;
    QV::TerrainAO::DrawDisc(high.data(), map, map, c, ground);
    EXPECT_LT(int(high[size_t(1024) * QV::TerrainAO::Size + 1024]), 255 - 180);
}

TEST(TerrainAOMap, FlatTerrainIsWhiteAndMipsHalveDownToOnePixel)
{
    const int w = 33, h = 33;
    std::vector<uint16_t> flat(size_t(w * h), 1234);
    const auto levels = QV::TerrainAO::Compute(flat.data(), w, h, 6400, 6400, {}, [](int, int) { return 0; });
    ASSERT_EQ(levels.size(), size_t(QV::TerrainAO::Levels));
    for (size_t l = 0; l < levels.size(); ++l)
    {
        const size_t side = size_t(QV::TerrainAO::Size) >> l;
        ASSERT_EQ(levels[l].size(), side * side);
        EXPECT_EQ(levels[l].front(), 0xFFFFFFu);
        EXPECT_EQ(levels[l].back(), 0xFFFFFFu);
    }
}

TEST(TerrainAOMap, CombineScalesHeightTermsAndSquaresTheBrightness)
{
    const uint16_t heights[] = {0, 250, 1000, 0};
    const uint8_t obj[] = {0, 0, 0, 255};
    uint32_t out[4] = {};
    QV::TerrainAO::Combine(heights, obj, out, 4);
    // 250 of 500 -> 127, scaled by (255 - 180) / 255 -> 37; clamped at 255 -> 75.
    const auto grey = [](int v) {
        const uint32_t g = uint32_t((255 - v) * (255 - v) / 255);
        return g | g << 8 | g << 16;
    };
    EXPECT_EQ(out[0], grey(0));
    EXPECT_EQ(out[1], grey(127 * 75 / 255));
    EXPECT_EQ(out[2], grey(75));
    EXPECT_EQ(out[3], grey(255));
}

} // namespace qvTerrainAOTests

namespace qvTerrainAOTests
{

TEST(TerrainAOFile, MissingFileLeavesNothingLoadedAndForcedOffDoesNothing)
{
    QV::TerrainAO::Load("no/such/realm/");
    EXPECT_FALSE(QV::TerrainAO::IsLoaded());
    EXPECT_EQ(QV::TerrainAO::GetPrefix(), ""); // only a read file is reloaded after a device restore

    const int previous = int(QV::RenderConfig::ForceTerrainAmbientOcclusionOff);
    QV::RenderConfig::ForceTerrainAmbientOcclusionOff.m_Value = 1;
    EXPECT_EQ(QV::TerrainAO::GetTexture(), nullptr);
    QV::TerrainAO::Load("other/");
    EXPECT_EQ(QV::TerrainAO::GetPrefix(), "");
    EXPECT_EQ(QV::TerrainAO::Save("ao.dds", nullptr), 0);
    EXPECT_TRUE(QV::TerrainAO::RestoreHWResources());
    QV::RenderConfig::ForceTerrainAmbientOcclusionOff.m_Value = previous;
}

} // namespace qvTerrainAOTests
