// Water draw items over the water mask, the horizon edge scan and the overlay visibility rule.
#include "qvTerrainHorizon.h"
#include "qvTerrainVis.h"
#include "qvTerrainWater.h"
#include "reCamera.h"
#include "reRenderConfig.h"
#include "reShaderEnv.h"
#include "World/zekTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace qvTerrainWaterTests
{

struct Realm
{
    ZEK::Terrain game;
    explicit Realm(int samples, unsigned short water, unsigned short ground = 1000)
    {
        game.Reset(samples, samples);
        std::fill_n(game.GetVisibleHeightMap(), samples * samples, ground);
        std::fill_n(game.GetHeightMap(), samples * samples, ground);
        std::fill_n(game.GetWaterMap(), game.GetWaterW() * game.GetWaterH(), water);
    }
};

std::vector<QV::SplitWaterPatch> Split(const QV::TerrainVis& vis, int x, int y, int size)
{
    std::vector<QV::SplitWaterPatch> out;
    QV::SplitPatch(vis, x, y, size, out);
    return out;
}

TEST(WaterSplit, OpenSeaBlockBecomesWholeTwoByTwoItems)
{
    Realm realm(513, 5000); // 32 x 32 patches, all under water
    QV::TerrainVis vis(&realm.game);
    const auto items = Split(vis, 16, 0, 16);
    ASSERT_EQ(items.size(), 64u);
    std::vector<int> covered(256);
    for (const QV::SplitWaterPatch& item : items)
    {
        EXPECT_EQ(item.size, 2);
        EXPECT_EQ(item.partial, 0);
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i)
                ++covered[size_t((item.y + j) * 16 + item.x - 16 + i)];
    }
    EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int c) { return c == 1; }));
    EXPECT_TRUE(Split(vis, 0, 0, 0).empty());
}

TEST(WaterSplit, ShoreSplitsToPartialPatchesAndDryLandGivesNothing)
{
    Realm realm(513, 5000);
    // One hill sample rising out of the sea in patch (1, 1), on no patch border.
    realm.game.GetVisibleHeightMap()[size_t(24 * 513 + 24)] = 9000;
    QV::TerrainVis vis(&realm.game);
    const auto items = Split(vis, 0, 0, 2);
    ASSERT_EQ(items.size(), 4u);
    for (const QV::SplitWaterPatch& item : items)
    {
        EXPECT_EQ(item.size, 1);
        EXPECT_EQ(item.partial, item.x == 1 && item.y == 1 ? 1 : 0) << item.x << "," << item.y;
    }

    Realm dry(513, 0);
    QV::TerrainVis dryVis(&dry.game);
    EXPECT_TRUE(Split(dryVis, 0, 0, 16).empty());
}

TEST(HorizonScan, WestEdgeThenSouthEdgeWater)
{
    Realm realm(65, 0, 5000); // 12,800 units, 17 water cells a side, high ground
    ZEK::Terrain& t = realm.game;
    // Low ground along the west column only, flooded there.
    for (int j = 0; j < 65; ++j)
        t.GetHeightMap()[size_t(j * 65)] = 1000;
    for (int j = 0; j < t.GetWaterH(); ++j)
        t.GetWaterMap()[size_t(j) * t.GetWaterW()] = 3000;
    QV::HorizonLevels west = QV::ScanHorizonEdges(t);
    EXPECT_EQ(west.water[1], 3000);
    EXPECT_EQ(west.seabed[1], 1000);
    for (int i : {0, 2, 3, 4, 5, 6, 7})
    {
        EXPECT_EQ(west.water[i], 0) << i;
        EXPECT_EQ(west.seabed[i], QV::HorizonLevels::NoSeabed) << i;
    }
    EXPECT_EQ(west.horizon, 3000);

    // The south edge (y = 0) floods higher: its own sheet and the south-west corner at the higher level.
    for (int i = 0; i < 65; ++i)
        t.GetHeightMap()[size_t(i)] = 1000;
    for (int i = 0; i < t.GetWaterW(); ++i)
        t.GetWaterMap()[size_t(i)] = 4000;
    QV::HorizonLevels both = QV::ScanHorizonEdges(t);
    EXPECT_EQ(both.water[3], 4000);
    EXPECT_EQ(both.water[0], 4000);
    EXPECT_EQ(both.water[2], 0);
    EXPECT_EQ(both.horizon, 4000);

    // Fewer than three samples along the edges: nothing is scanned.
    Realm tiny(2, 5000);
    EXPECT_EQ(QV::ScanHorizonEdges(tiny.game).horizon, 0);
}

TEST(HorizonGrid, ColumnsJoinedByDegenerateTriangles)
{
    const float* g = QV::GetHorizonGrid();
    // Column 1 starts with (0, 0) twice, then (0.1, 0); the last vertex is (1, 1).
    EXPECT_FLOAT_EQ(g[0], 0.0f);
    EXPECT_FLOAT_EQ(g[2], 0.0f);
    EXPECT_FLOAT_EQ(g[4], 0.1f);
    EXPECT_FLOAT_EQ(g[478], 1.0f);
    EXPECT_FLOAT_EQ(g[479], 1.0f);
    EXPECT_FLOAT_EQ(g[24 * 2], 0.1f); // the second column's first vertex
}

TEST(HorizonGrid, OptimisedWaterPacksTheSkyColourIntoTheSpareComponents)
{
    QV::ShaderEnv env;
    env.SetVector(QV::SVP_SunDirWorld, D3DXVECTOR4(1, 2, 3, 9));
    env.SetVector(QV::SVP_SunColor, D3DXVECTOR4(4, 5, 6, 9));
    env.SetVector(QV::SVP_HeightFog, D3DXVECTOR4(7, 8, 9, 9));
    env.SetVector(QV::SVP_SkyColor, D3DXVECTOR4(0.25f, 0.5f, 0.75f, 1));
    const QV::HorizonSceneVectors v = QV::PackHorizonSkyColour(env);
    const struct
    {
        D3DXVECTOR4 got, want;
    } cases[] = {{v.sunDir, {1, 2, 3, 0.25f}}, {v.sunColour, {4, 5, 6, 0.5f}}, {v.heightFog, {7, 8, 9, 0.75f}}};
    for (const auto& c : cases)
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ((&c.got.x)[i], (&c.want.x)[i]) << i;
}

TEST(OverlayVisibility, ArchitectCameraKeepsAShownOverlay)
{
    QV::Camera perspective(false), architect(true);
    const int previous = int(QV::RenderConfig::ShowInfluenceGrid);
    const bool previousMode = QV::s_VodirIsArchitectMode;
    bool shown = false;
    QV::RenderConfig::ShowInfluenceGrid.m_Value = 1;
    EXPECT_TRUE(QV::DecideOverlayShown(shown, &perspective));
    QV::RenderConfig::ShowInfluenceGrid.m_Value = 0;
    EXPECT_FALSE(QV::DecideOverlayShown(shown, &perspective)); // off at once outside architect mode
    QV::RenderConfig::ShowInfluenceGrid.m_Value = 1;
    EXPECT_TRUE(QV::DecideOverlayShown(shown, &architect));
    QV::RenderConfig::ShowInfluenceGrid.m_Value = 0;
    EXPECT_TRUE(QV::DecideOverlayShown(shown, &architect)); // stays shown in architect mode
    // In architect mode a hidden overlay stays hidden for a perspective camera whatever the setting.
    QV::s_VodirIsArchitectMode = true;
    shown = false;
    QV::RenderConfig::ShowInfluenceGrid.m_Value = 1;
    EXPECT_FALSE(QV::DecideOverlayShown(shown, &perspective));
    EXPECT_TRUE(QV::DecideOverlayShown(shown, nullptr));
    QV::s_VodirIsArchitectMode = previousMode;
    QV::RenderConfig::ShowInfluenceGrid.m_Value = previous;
}

} // namespace qvTerrainWaterTests
