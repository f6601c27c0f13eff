// Terrain visibility structures: quadtree sizes and bounds, the water mask pyramid and the per-patch lists.
#include "qvTerrain.h"
#include "qvTerrainVis.h"
#include "qvPlainRenderObj.h"

#include "reBounds.h"
#include "reRenderConfig.h"
#include "reRenderObj.h"
#include "reSceneDescr.h"
#include "World/zekTerrain.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

namespace qvTerrainVisTests
{

YOK::Box Flat(int x0, int y0, int x1, int y1)
{
    return YOK::Box(YOK::Point(x0, y0, INT_MAX), YOK::Point(x1, y1, INT_MAX));
}

struct Realm
{
    ZEK::Terrain game;
    explicit Realm(int samples = 65)
    {
        game.Reset(samples, samples);
        std::fill_n(game.GetVisibleHeightMap(), samples * samples, 1000);
    }
    void Water(int i, int j, unsigned short level) { game.GetWaterMap()[size_t(j) * game.GetWaterW() + i] = level; }
};

using Obj = qvTests::PlainRenderObj;

TEST(TerrainVis, Sizes)
{
    struct Case
    {
        int samples, S, n, levels, nodes;
    } cases[] = {{513, 513, 32, 6, 1365}, {400, 513, 32, 6, 1365}, {65, 65, 4, 3, 21}};
    for (const Case& c : cases)
    {
        Realm realm(c.samples);
        QV::TerrainVis vis(&realm.game);
        EXPECT_EQ(vis.GetS(), c.S) << c.samples;
        EXPECT_EQ(vis.GetN(), c.n) << c.samples;
        EXPECT_EQ(vis.GetLevels(), c.levels) << c.samples;
        EXPECT_EQ(vis.GetNodeCount(), c.nodes) << c.samples;
    }
}

TEST(TerrainVis, QuadTreeBoundsGrowWithEdits)
{
    Realm realm;
    realm.game.GetVisibleHeightMap()[20 * 65 + 40] = 3000;  // a hill in patch (2, 1)
    realm.Water(14, 14, 2500);                              // water over patch (3, 3)
    QV::TerrainVis vis(&realm.game);
    // Level 2 nodes (leaves) of the 4 x 4 patches: child quarters of the root's children.
    const int hillLeaf = 4 * 2 + 3;  // root child 2 (upper x, lower y), its child 3 (lower x, upper y)
    EXPECT_FLOAT_EQ(vis.GetNode(hillLeaf).maxHeight, 30.0f);
    EXPECT_FLOAT_EQ(vis.GetNode(hillLeaf).minHeight, 10.0f);
    EXPECT_FLOAT_EQ(vis.GetNode(0).maxHeight, 30.0f);
    EXPECT_EQ(vis.GetNode(hillLeaf).lod, 1);
    EXPECT_FLOAT_EQ(vis.GetNode(4 * 4 + 4).maxHeight, 25.0f);  // the water at the leaf's centre counts

    // A pit raises nothing but lowers the minimum; lowering the hill keeps its maximum.
    realm.game.GetVisibleHeightMap()[5 * 65 + 5] = 200;
    realm.game.GetVisibleHeightMap()[20 * 65 + 40] = 1000;
    vis.InvalidateHeight(Flat(0, 0, 12800, 12800));
    EXPECT_FLOAT_EQ(vis.GetNode(0).minHeight, 2.0f);
    EXPECT_FLOAT_EQ(vis.GetNode(hillLeaf).maxHeight, 30.0f);
}

TEST(TerrainVis, WaterMask)
{
    Realm realm;  // 12,800 units: 16 x 16 cells, 4 levels
    // Flood the last cell column and one inner point.
    for (int j = 0; j < realm.game.GetWaterH(); ++j)
        realm.Water(16, j, 5000);
    QV::TerrainVis vis(&realm.game);
    EXPECT_EQ(vis.GetMaskWidth(), 16);
    EXPECT_EQ(vis.GetMaskLevels(), 4);
    EXPECT_EQ(vis.GetMaskCell(0, 15, 3), 3);  // water and land meet in the shore cell
    EXPECT_EQ(vis.GetMaskCell(0, 2, 3), 2);
    EXPECT_TRUE(vis.TestForWater(Flat(12000, 0, 12800, 800), false));
    EXPECT_FALSE(vis.TestForWater(Flat(0, 0, 11000, 12800), false));
    EXPECT_TRUE(vis.TestForWater(Flat(0, 0, 800, 800), true));
    EXPECT_TRUE(vis.TestPointForWater(YOK::Point(12500, 100), 0));
    EXPECT_FALSE(vis.TestPointForWater(YOK::Point(-1000, 100), 0));  // column 0
    EXPECT_TRUE(vis.TestPointForWater(YOK::Point(99999, 99999), 9));  // clamped cell and level
    EXPECT_TRUE(vis.TestPatchForWater(3, 0, 0, false));
    EXPECT_FALSE(vis.TestPatchForWater(1, 0, 0, false));
    EXPECT_TRUE(vis.TestPatchForWater(2, 2, 1, false));

    // A pond dug later reaches the mask through the box; the pyramid answers as level 0 does.
    realm.Water(6, 9, 5000);
    vis.InvalidateWaterMask(Flat(4000, 6400, 5600, 8000));
    EXPECT_TRUE(vis.TestPointForWater(YOK::Point(4800, 7200), 0));
    std::mt19937 random(7);
    for (int k = 0; k < 500; ++k)
    {
        const int x0 = int(random() % 14000) - 900, y0 = int(random() % 14000) - 900;
        const int x1 = x0 + int(random() % 6000), y1 = y0 + int(random() % 6000);
        for (bool land : {false, true})
        {
            bool expected = false;
            for (int y = std::max(0, y0 / 800); y < std::min(16, (y1 + 799) / 800); ++y)
                for (int x = std::max(0, x0 / 800); x < std::min(16, (x1 + 799) / 800); ++x)
                    expected |= (vis.GetMaskCell(0, x, y) & (land ? 2 : 1)) != 0;
            ASSERT_EQ(vis.TestForWater(Flat(x0, y0, x1, y1), land), expected) << x0 << "," << y0 << " " << x1
                                                                              << "," << y1 << " " << land;
        }
    }
}

TEST(TerrainVis, SceneGraph)
{
    Realm realm;
    QV::TerrainVis vis(&realm.game);
    Obj a, b, c, stray;
    vis.AddToSceneGraph(&a, 40.0f, 70.0f);  // patch (1, 2)
    vis.AddToSceneGraph(&a, 50.0f, 80.0f);  // same patch: one entry
    vis.AddToSceneGraph(&b, 33.0f, 65.0f);
    vis.AddToSceneGraph(&c, 1e6f, -5.0f);   // clamped to patch (3, 0)
    EXPECT_EQ(vis.GetPatchRenderObjects(1, 2), (std::vector<QV::IRenderObj*>{&a, &b}));
    EXPECT_EQ(vis.GetPatchRenderObjects(3, 0), (std::vector<QV::IRenderObj*>{&c}));

    vis.RemoveFromSceneGraph(&stray);  // not listed: nothing happens
    vis.RemoveFromSceneGraph(&a);      // b moves into a's place and keeps a working index
    EXPECT_EQ(a.GetSceneGraphIndex(), 0xFFFFFFFFu);
    vis.AddToSceneGraph(&b, 100.0f, 0.0f);  // moves to patch (3, 0)
    EXPECT_TRUE(vis.GetPatchRenderObjects(1, 2).empty());
    EXPECT_EQ(vis.GetPatchRenderObjects(3, 0), (std::vector<QV::IRenderObj*>{&c, &b}));
    vis.ClearSceneGraph();
    EXPECT_EQ(c.GetSceneGraphIndex(), 0xFFFFFFFFu);
    EXPECT_TRUE(vis.GetPatchRenderObjects(3, 0).empty());
}

// Engine variables set for one test and restored after it.
class Vis : public ::testing::Test
{
  protected:
    void Set(ZEK::LuaInt& var, int value)
    {
        ints.emplace_back(&var, var.m_Value);
        var.m_Value = value;
    }
    void Set(ZEK::LuaFloat& var, float value)
    {
        floats.emplace_back(&var, var.m_Value);
        var.m_Value = value;
    }
    void TearDown() override
    {
        for (auto& [var, value] : ints)
            var->m_Value = value;
        for (auto& [var, value] : floats)
            var->m_Value = value;
    }
    const QV::VisPatch* Find(int column, int row) const
    {
        for (const QV::VisPatch& p : scene.visPatches)
            if (p.cellX == column && p.cellY == row)
                return &p;
        return nullptr;
    }
    std::vector<std::pair<ZEK::LuaInt*, int>> ints;
    std::vector<std::pair<ZEK::LuaFloat*, float>> floats;
    Realm realm;
    QV::TSceneDescr scene;
};

TEST_F(Vis, FullDetailPatchesAndNeighbours)
{
    QV::TerrainVis vis(&realm.game);
    scene.viewPos = D3DXVECTOR3(10.0f, 10.0f, 50.0f);
    vis.CalcVis(&scene);
    ASSERT_EQ(scene.visPatches.size(), 16u);
    EXPECT_EQ(scene.visPatches[0].cellX, 0);
    EXPECT_EQ(scene.visPatches[0].distanceSq, 0.0f);
    for (size_t i = 1; i < scene.visPatches.size(); ++i)
        EXPECT_LE(scene.visPatches[i - 1].distanceSq, scene.visPatches[i].distanceSq);
    for (const QV::VisPatch& p : scene.visPatches)
        EXPECT_EQ(p.flag & 1, 1u);
    EXPECT_EQ(Find(0, 0)->flag & 2, 2u);   // within the shadow range of 120 m
    EXPECT_EQ(Find(2, 2)->flag & 2, 2u);   // 54 m away on both axes
    EXPECT_EQ(Find(3, 3)->flag & 2, 0u);   // 86 m on both axes: beyond 120 m
    Set(QV::RenderConfig::ShadowRange, 50.0f);
    vis.CalcVis(&scene);
    EXPECT_EQ(Find(2, 2)->flag & 2, 0u);

    // Only the corner patch reported: its three neighbours enter with flags 0.
    Set(QV::TerrainVis::TPatchX, 3);
    Set(QV::TerrainVis::TPatchY, 3);
    vis.CalcVis(&scene);
    ASSERT_EQ(scene.visPatches.size(), 4u);
    EXPECT_EQ(Find(3, 3)->flag & 1, 1u);
    EXPECT_EQ(Find(2, 3)->flag, 0u);
    EXPECT_EQ(Find(2, 2)->flag, 0u);
    // A reflection scene enters no neighbours.
    scene.isReflection = true;
    vis.CalcVis(&scene);
    ASSERT_EQ(scene.visPatches.size(), 1u);
    scene.isReflection = false;
}

TEST_F(Vis, LodBlocksWithHysteresis)
{
    Set(QV::RenderConfig::BuildTerrainLOD, 1);
    Set(QV::RenderConfig::UseTerrainLOD, 1);
    Set(QV::RenderConfig::MinTerrainLOD, 2);
    QV::TerrainVis vis(&realm.game);
    vis.CalcVis(&scene);
    // Every 2 x 2 node is one block, however near.
    ASSERT_EQ(scene.visPatches.size(), 4u);
    for (const QV::VisPatch& p : scene.visPatches)
        EXPECT_EQ(p.size, 2);
    EXPECT_EQ(vis.GetPatchIndex(1, 1), 16);

    Set(QV::RenderConfig::MinTerrainLOD, 1);
    Set(QV::RenderConfig::MaxTerrainLOD, 2);
    Set(QV::RenderConfig::LODDistance[0], 50.0f);
    Set(QV::RenderConfig::LODToleranceTerrain, 20.0f);
    // Block (2, 0) spans 64 ... 128 m in x. At 64 m it is between D and D + T: it keeps what it was.
    auto blockSize = [&](float cameraX) {
        scene.viewPos = D3DXVECTOR3(cameraX, 0.0f, 50.0f);
        vis.CalcVis(&scene);
        return Find(2, 0)->size;
    };
    EXPECT_EQ(blockSize(0.0f), 2);    // coarse since the first scene above
    EXPECT_EQ(blockSize(20.0f), 1);   // within D
    EXPECT_EQ(blockSize(0.0f), 1);    // fine stays fine until D + T
    EXPECT_EQ(blockSize(-10.0f), 2);  // beyond 70 m
    EXPECT_EQ(blockSize(0.0f), 2);
}

TEST_F(Vis, OcclusionCullingSortsThePatchesToo)
{
    QV::TerrainVis vis(&realm.game);
    scene.viewPos = D3DXVECTOR3(120.0f, 120.0f, 50.0f);
    Set(QV::TerrainVis::SortVis, 0);
    Set(QV::Terrain::EnableOC, 0);
    vis.CalcVis(&scene);
    ASSERT_FALSE(scene.visPatches.empty());
    EXPECT_GT(scene.visPatches.front().distanceSq, scene.visPatches.back().distanceSq); // walk order
    Set(QV::Terrain::EnableOC, 1);
    vis.CalcVis(&scene);
    for (size_t i = 1; i < scene.visPatches.size(); ++i)
        EXPECT_LE(scene.visPatches[i - 1].distanceSq, scene.visPatches[i].distanceSq);
}

} // namespace qvTerrainVisTests
