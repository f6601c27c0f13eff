// Terrain buffer contents: shared grids and strips, height slots by camera distance, LOD blocks, water
// vertices and the water index heap.
#include "qvTerrainVb.h"

#include "reRenderConfig.h"
#include "World/zekTerrain.h"

#include <gtest/gtest.h>

namespace qvTerrainVbTests
{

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

TEST(TerrainVb, SharedContents)
{
    const std::vector<uint16_t> strip = QV::TerrainVb::BuildStripIndices();
    ASSERT_EQ(strip.size(), 574u);
    EXPECT_EQ(strip[0], 17);
    EXPECT_EQ(strip[1], 0);
    EXPECT_EQ(strip[33], 16);
    EXPECT_EQ(strip[34], 16);  // row end repeated
    EXPECT_EQ(strip[35], 34);  // next row start repeated
    EXPECT_EQ(strip[36], 34);
    EXPECT_EQ(strip.back(), 271);
    EXPECT_EQ(QV::TerrainVb::BuildWaterIndicesFull().size(), 1536u);
    const std::vector<float> water = QV::TerrainVb::BuildConstWaterVertices();
    // Water patch 6 (Morton 0110) lies at patch offset (2, 1).
    EXPECT_EQ(water[size_t(6 * 25) * 4], 64.0f);
    EXPECT_EQ(water[size_t(6 * 25) * 4 + 1], 32.0f);
    const std::vector<uint16_t> lod = QV::TerrainVb::BuildLodIndices();
    ASSERT_EQ(lod.size(), 1944u);
    EXPECT_EQ(*std::max_element(lod.begin(), lod.end()), 360);
    EXPECT_EQ(QV::TerrainVb::LodBufferBytes(340), 340u * 5776 + 3888);
}

TEST(TerrainVb, WaterPatchIndex)
{
    QV::TerrainVb vb(32, 32, 64);
    EXPECT_EQ(vb.CalcWaterPatchIndex(5, 6), 153);
    // An aligned 4 x 4 square takes 16 consecutive water patches.
    std::vector<int> square;
    for (unsigned y = 4; y < 8; ++y)
        for (unsigned x = 8; x < 12; ++x)
            square.push_back(vb.CalcWaterPatchIndex(x, y));
    std::sort(square.begin(), square.end());
    EXPECT_EQ(square.front(), 16 * (8 + 2));
    EXPECT_EQ(square.back(), square.front() + 15);
}

TEST(TerrainVb, HeightSlotsByDistance)
{
    Realm realm(257);  // 16 x 16 patches
    realm.game.GetVisibleHeightMap()[0] = 0x1234;
    // Radius 64 m: n = 3, 13 slots.
    QV::TerrainVb vb(16, 16, 64);
    EXPECT_EQ(vb.GetSlotCount(), 13);
    vb.AllocPatches(D3DXVECTOR3(0, 0, 0), realm.game);
    ASSERT_NE(vb.GetPatchUniqueVB(0, 0), nullptr);
    EXPECT_EQ(vb.GetPatchUniqueVB(0, 0)[0] & 0xFF0000FFu, 0x34000012u);  // height bytes around the normal
    EXPECT_NE(vb.GetPatchUniqueVB(3, 1), nullptr);   // its 2 x 2 block starts 64 m away
    EXPECT_EQ(vb.GetPatchUniqueVB(2, 2), nullptr);   // 64 m on both axes: beyond
    EXPECT_EQ(vb.GetPatchUniqueVB(6, 0), nullptr);   // beyond the radius

    // Far away, the old slots are evicted; coming back rebuilds from the current heights.
    vb.AllocPatches(D3DXVECTOR3(400, 400, 0), realm.game);
    EXPECT_EQ(vb.GetPatchUniqueVB(0, 0), nullptr);
    realm.game.GetVisibleHeightMap()[0] = 0x5678;
    vb.AllocPatches(D3DXVECTOR3(0, 0, 0), realm.game);
    EXPECT_EQ(vb.GetPatchUniqueVB(0, 0)[0] & 0xFF0000FFu, 0x78000056u);
    // A height edit makes the slot stale until the next frame.
    realm.game.GetVisibleHeightMap()[0] = 0x0102;
    vb.RecreatePatchHeight(0, 0);
    vb.AllocPatches(D3DXVECTOR3(0, 0, 0), realm.game);
    EXPECT_EQ(vb.GetPatchUniqueVB(0, 0)[0] & 0xFF0000FFu, 0x02000001u);
    vb.FreeSlots();
    EXPECT_EQ(vb.GetPatchUniqueVB(0, 0), nullptr);
}

TEST(TerrainVb, LodBlockWithSkirt)
{
    Realm realm;
    const int saved = QV::RenderConfig::LODSkirts.m_Value;
    QV::RenderConfig::LODSkirts.m_Value = 5;
    QV::TerrainVb vb(4, 4, 64);
    std::vector<QV::LodVertex> v(QV::TerrainVb::LodVertices);
    vb.RecreatePatchLod(0, 0, 2, realm.game, v.data());
    QV::RenderConfig::LODSkirts.m_Value = saved;
    EXPECT_EQ(v[0].x, 0.0f);                                 // ring corner, clamped to vertex (0, 0)
    EXPECT_FLOAT_EQ(v[0].z, (1000.0f - 500.0f) / 255.0f);   // lowered by the skirt
    EXPECT_FLOAT_EQ(v[20].z, 1000.0f / 255.0f);             // inner vertex (0, 0)
    EXPECT_EQ(v[20 + 16].x, 64.0f);                         // column 16 of a 2-patch block
    EXPECT_EQ(v[20].normal, 127u << 16 | 127u << 8 | 254u);  // flat: (0, 0, 1) encoded
}

TEST(TerrainVb, WaterIndicesAndHeap)
{
    Realm realm;
    QV::TerrainVb vb(4, 4, 64);
    QV::LayerInfoRGBA info[2];
    vb.RecreatePatchWaterIndices(0, 0, realm.game, &info[0]);  // dry
    EXPECT_EQ(info[0].count, 0u);
    // One wet corner of quad (0, 0): both triangles of that quad touch its low samples.
    realm.Water(0, 0, 1500);
    vb.RecreatePatchWaterIndices(0, 0, realm.game, &info[0]);
    EXPECT_EQ(info[0].count, 6u);
    EXPECT_EQ(std::vector<uint16_t>(vb.GetWaterHeap().begin() + info[0].first,
                                    vb.GetWaterHeap().begin() + info[0].first + 6),
              (std::vector<uint16_t>{5, 0, 6, 6, 0, 1}));
    EXPECT_EQ(vb.GetWaterHeapSize(), QV::TerrainVb::HeapGrowStep);
    // A flooded patch takes all 96 indices; re-making the first frees its old range.
    for (int j = 0; j <= 4; ++j)
        for (int i = 9; i <= 12; ++i)
            realm.Water(i, j, 2000);
    vb.RecreatePatchWaterIndices(2, 0, realm.game, &info[1]);
    EXPECT_EQ(info[1].count, 96u);
    realm.Water(0, 0, 0);
    vb.RecreatePatchWaterIndices(0, 0, realm.game, &info[0]);
    EXPECT_EQ(info[0].count, 0u);
    // Patches outside the grid are ignored.
    QV::LayerInfoRGBA outside{7, 7, 0};
    vb.RecreatePatchWaterIndices(-1, 0, realm.game, &outside);
    vb.RecreatePatchWaterIndices(4, 0, realm.game, &outside);
    EXPECT_EQ(outside.count, 7u);
}

TEST(TerrainVb, WaterVertices)
{
    Realm realm;
    realm.Water(5, 2, 1800);
    QV::TerrainVb vb(4, 4, 64);
    vb.RecreatePatchWater(1, 0, realm.game);
    const uint32_t* v = vb.GetWaterVertices(1, 0);
    // Vertex (k 1, i 1) takes the row below's 1800: surface 1800, depth 800; 800 units from the edge y = 0.
    const uint32_t w = v[1 * 5 + 1];
    EXPECT_EQ((w & 0xFF) << 8 | w >> 24, 1800u);
    const int shore = int(((w >> 8) & 0xFF) << 8 | ((w >> 16) & 0xFF));
    EXPECT_GE(shore, 16384);  // within 800 units of the map edge
}

} // namespace qvTerrainVbTests
