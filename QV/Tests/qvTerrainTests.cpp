// Renderer terrain: patch water levels by vote, the normal map and the pull of the game terrain's dirty boxes.
#include "qvTerrain.h"

#include "qvTerrainBaked.h"
#include "qvTerrainVis.h"
#include "reRenderConfig.h"
#include "reSceneDescr.h"
#include "World/zekTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <thread>

namespace qvTerrainTests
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
        std::fill_n(game.GetHeightMap(), samples * samples, 1000);
        std::fill_n(game.GetVisibleHeightMap(), samples * samples, 1000);
    }
    void Water(int i, int j, unsigned short level) { game.GetWaterMap()[size_t(j) * game.GetWaterW() + i] = level; }
};

TEST(Terrain, NormalMapSize)
{
    Realm realm(513);
    QV::Terrain terrain(&realm.game);
    EXPECT_EQ(terrain.GetNormalMapWidth(), 512);
    EXPECT_EQ(terrain.GetNormalMapHeight(), 512);
    EXPECT_EQ(terrain.GetNormalMapLevels(), 5);
    EXPECT_EQ(terrain.GetPatchesX(), 32);
}

TEST(Terrain, PatchWaterLevelsByVote)
{
    Realm realm;
    // Patch (0, 0): all 25 points dry, even with water below the ground.
    realm.Water(1, 1, 900);
    // Patch (2, 2), inner 3 x 3 points: a row of pond at 1500 first, then two rows of sea at 1200: the sea
    // wins the vote.
    for (int j = 9; j <= 11; ++j)
        for (int i = 9; i <= 11; ++i)
            realm.Water(i, j, j == 9 ? 1500 : 1200);
    // Patch (0, 2): a single wet point.
    realm.Water(1, 9, 1100);
    QV::Terrain terrain(&realm.game);
    EXPECT_EQ(terrain.GetPatchWaterLevel(0, 0), 0);
    EXPECT_EQ(terrain.GetPatchWaterLevel(2, 2), 1200);
    EXPECT_EQ(terrain.GetPatchWaterLevel(0, 2), 1100);
    EXPECT_EQ(terrain.GetPatchWaterLevel(3, 3), 0);

    // A later flood reaches the level through the height box.
    realm.Water(13, 13, 1300);
    realm.game.InvalidateBoxHeight(Flat(12 * 800, 12 * 800, 12 * 800 + 1, 12 * 800 + 1));
    terrain.ApplyInvalidation(0);
    EXPECT_EQ(terrain.GetPatchWaterLevel(3, 3), 1300);
}

TEST(Terrain, NormalMapTexels)
{
    Realm realm;
    // A slope rising along x by 200 units per sample; the right half flooded.
    for (int r = 0; r < 65; ++r)
        for (int c = 0; c < 65; ++c)
            realm.game.GetVisibleHeightMap()[r * 65 + c] = uint16_t(1000 + 200 * c);
    for (int j = 0; j < realm.game.GetWaterH(); ++j)
        for (int i = 9; i < realm.game.GetWaterW(); ++i)
            realm.Water(i, j, 60000);
    QV::Terrain terrain(&realm.game);
    const YOK::Box whole = terrain.WholeTerrain();
    terrain.UpdateNormalMap(whole);
    // K = 2 metres per step, L = 0: N = 1/sqrt(5).
    const float n = QV::Terrain::FastInvSqrt(5.0f);
    EXPECT_NEAR(n, 0.4472136f, 1e-3f);
    const uint16_t slope = uint16_t(int(15.5f * n + 16) | 16 << 5 | int(16 - 31.0f * n) << 10);
    const auto& level0 = terrain.GetNormalMapLevel(0);
    EXPECT_EQ(level0[10 * 64 + 3], slope | 0x8000);      // dry
    EXPECT_EQ(level0[10 * 64 + 50], slope);              // under water
    // Level 1 renormalises four equal parents back to the same direction; alpha by two dry parents.
    const auto& level1 = terrain.GetNormalMapLevel(1);
    for (int shift : {0, 5, 10})
        EXPECT_NEAR((level1[5 * 32 + 1] >> shift) & 31, (slope >> shift) & 31, 1) << shift;
    EXPECT_EQ(level1[5 * 32 + 1] >> 15, 1);
    EXPECT_EQ(level1[5 * 32 + 30] >> 15, 0);
}

TEST(Terrain, FullRebuildsAreThrottled)
{
    Realm realm;
    QV::Terrain terrain(&realm.game);
    YOK::Box pending;
    realm.game.TakeInvBoxHeight(pending);  // the load's own box
    EXPECT_TRUE(terrain.ApplyInvalidation(1000).minimap.IsEmpty());  // not yet a second after start
    QV::Terrain::Work work = terrain.ApplyInvalidation(1001);
    EXPECT_EQ(work.minimap, terrain.WholeTerrain());
    EXPECT_EQ(work.normalMap, terrain.WholeTerrain());

    // The baked rebuild waits 500 ms after the minimap's.
    terrain.InvalidateBaked();
    EXPECT_TRUE(terrain.ApplyInvalidation(1501).baked.IsEmpty());
    EXPECT_EQ(terrain.ApplyInvalidation(1502).baked, terrain.WholeTerrain());
    EXPECT_TRUE(terrain.ApplyInvalidation(5000).normalMap.IsEmpty());

    // A lost minimap target forces a full redraw at once.
    terrain.InvalidateMinimapTarget();
    EXPECT_EQ(terrain.ApplyInvalidation(5002).minimap, terrain.WholeTerrain());

    // Type edits reach minimap and baked texture, not the normal map; height edits the other way round.
    realm.game.InvalidateBoxType(Flat(400, 400, 800, 800));
    realm.game.InvalidateBoxHeight(Flat(1000, 1000, 1200, 1200));
    work = terrain.ApplyInvalidation(5003);
    EXPECT_EQ(work.minimap, Flat(400, 400, 800, 800));
    EXPECT_EQ(work.baked, Flat(400, 400, 800, 800));
    EXPECT_EQ(work.normalMap, Flat(1000, 1000, 1200, 1200));
}

TEST(Terrain, HeightEditsInTwoCornersMergeIntoOneNormalMapBox)
{
    Realm realm;
    QV::Terrain terrain(&realm.game);
    terrain.ApplyInvalidation(2000);
    realm.game.InvalidateBoxHeight(Flat(0, 0, 400, 400));
    realm.game.InvalidateBoxHeight(Flat(12000, 12000, 12800, 12800));
    const QV::Terrain::Work work = terrain.ApplyInvalidation(2001);
    EXPECT_EQ(work.normalMap, Flat(0, 0, 12800, 12800));
    YOK::Box left;
    realm.game.GetInvBoxHeight(left);
    EXPECT_TRUE(left.IsEmpty());
}

// Edits march along x while frames take the boxes: every edit lands in some frame's box.
TEST(Terrain, EditsWhileFramesBuildLoseNoBox)
{
    Realm realm(513);
    QV::Terrain terrain(&realm.game);
    terrain.ApplyInvalidation(2000);
    constexpr int edits = 400;
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int k = 0; k < edits; ++k)
            realm.game.InvalidateBoxHeight(Flat(200 * k, 0, 200 * k + 200, 200));
        done = true;
    });
    std::vector<YOK::Box> taken;
    while (!done)
    {
        const YOK::Box box = terrain.ApplyInvalidation(2001).heights;
        if (!box.IsEmpty())
            taken.push_back(box);
    }
    editor.join();
    const YOK::Box last = terrain.ApplyInvalidation(2001).heights;
    if (!last.IsEmpty())
        taken.push_back(last);
    for (int k = 0; k < edits; ++k)
    {
        const bool covered = std::any_of(taken.begin(), taken.end(), [k](const YOK::Box& b) {
            return b.min.x <= 200 * k && b.max.x >= 200 * k + 200;
        });
        EXPECT_TRUE(covered) << k;
    }
}

// The reflection takes the nearest reported patch's water, not water above the camera or a neighbour's.
TEST(Terrain, MostVisibleWaterLevel)
{
    Realm realm;
    for (int j = 9; j <= 11; ++j)
        for (int i = 1; i <= 3; ++i)
            realm.Water(i, j, 1500);  // patch (0, 2)
    realm.Water(5, 1, 4000);          // patch (1, 0), above a low camera
    QV::Terrain terrain(&realm.game);
    QV::TSceneDescr scene;
    EXPECT_EQ(terrain.CalcMostVisibleWaterLevel(scene), 0.0f);  // nothing visible
    scene.viewPos = D3DXVECTOR3(40.0f, 10.0f, 30.0f);
    terrain.CalcVis(scene);
    EXPECT_EQ(terrain.CalcMostVisibleWaterLevel(scene), 15.0f);
    scene.viewPos.z = 50.0f;
    EXPECT_EQ(terrain.CalcMostVisibleWaterLevel(scene), 40.0f);
    // Only patch (0, 2) and its neighbours listed, the pond's patch entered as a neighbour only.
    for (QV::VisPatch& p : scene.visPatches)
        p.flag = (p.cellX == 1 && p.cellY == 2) ? 1 : 0;
    EXPECT_EQ(terrain.CalcMostVisibleWaterLevel(scene), 0.0f);
}

TEST(Terrain, HeightEditsReachTheVisibility)
{
    Realm realm;
    QV::Terrain terrain(&realm.game);
    terrain.ApplyInvalidation(2000);
    realm.game.GetVisibleHeightMap()[3 * 65 + 3] = 5000;
    realm.Water(10, 10, 3000);
    realm.game.InvalidateBoxHeight(Flat(0, 0, 8800, 8800));
    terrain.ApplyInvalidation(2001);
    EXPECT_FLOAT_EQ(terrain.GetVis()->GetNode(0).maxHeight, 50.0f);
    EXPECT_TRUE(terrain.GetVis()->TestPointForWater(YOK::Point(8000, 8000), 0));
}

// Type edits reach the baked image only while baked terrain is on; the minimap sees them either way.
TEST(Terrain, TypeEditsReachTheBakedImage)
{
    Realm realm;
    QV::Terrain terrain(&realm.game);
    QV::TerrainBaked baked(64, 64, 256, true);
    terrain.SetBaked(&baked);
    const int saved = QV::RenderConfig::UseBakedTerrain.m_Value;
    QV::RenderConfig::UseBakedTerrain.m_Value = 1;
    QV::Terrain::Work work = terrain.ApplyInvalidation(0);
    EXPECT_TRUE(work.bake);
    EXPECT_EQ(work.bakeBox, terrain.WholeTerrain());  // the first update bakes everything
    realm.game.InvalidateBoxType(Flat(400, 400, 800, 800));
    work = terrain.ApplyInvalidation(1);
    EXPECT_TRUE(work.bake);
    EXPECT_EQ(work.bakeBox, Flat(400, 400, 800, 800));
    QV::RenderConfig::UseBakedTerrain.m_Value = 0;
    realm.game.InvalidateBoxType(Flat(400, 400, 800, 800));
    work = terrain.ApplyInvalidation(2);
    EXPECT_FALSE(work.bake);
    EXPECT_EQ(work.minimap, Flat(400, 400, 800, 800));
    QV::RenderConfig::UseBakedTerrain.m_Value = saved;
}

} // namespace qvTerrainTests
