// Splat masks in the atlas and the near-camera partial index lists with their slot classes.
#include "qvTerrainSplat.h"

#include "World/zekTerrain.h"

#include <gtest/gtest.h>

namespace qvTerrainSplatTests
{

struct Realm
{
    ZEK::Terrain game;
    Realm()
    {
        game.Reset(65, 65);  // 4 x 4 patches of 16 x 16 cells
        game.SetBaseLayer(0);
        std::fill_n(game.GetVisibleTypeMap(), 64 * 64, uint8_t(0));
    }
    void Type(int x0, int y0, int x1, int y1, uint8_t type)
    {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                game.GetVisibleTypeMap()[y * 64 + x] = type;
    }
};

TEST(TerrainSplat, MaskValuesAndAtlasTexels)
{
    Realm realm;
    realm.Type(0, 0, 16, 16, 1);    // type 1 covers patch (0, 0)
    realm.Type(33, 20, 34, 21, 2);  // type 2: one cell just outside patch (1, 1), beyond its right edge
    QV::TerrainSplat splat(3, &realm.game, 64);
    EXPECT_EQ(splat.GetTileSize(), 20);
    uint8_t mask[17 * 17];
    ASSERT_TRUE(splat.BuildSplatMask(0, 0, 1, mask, 17));
    EXPECT_EQ(mask[0], 255);            // the map edge repeats the edge cells outward
    EXPECT_EQ(mask[8 * 17 + 8], 255);
    EXPECT_LT(mask[16 * 17 + 16], 255);
    EXPECT_FALSE(splat.BuildSplatMask(3, 3, 1, mask, 17));
    ASSERT_TRUE(splat.BuildSplatMask(1, 1, 2, mask, 17));
    EXPECT_GT(mask[4 * 17 + 16], 0);  // the edge vertex beside the cell
    EXPECT_EQ(mask[8 * 17 + 16], 0);  // rows beyond the kernel's reach
    EXPECT_EQ(mask[4 * 17 + 0], 0);   // the far side

    for (int py = 0; py < 4; ++py)
        for (int px = 0; px < 4; ++px)
            splat.RecreatePatchType(px, py, true, true);
    EXPECT_TRUE(splat.IsPatchToBeRendered(0, 0, 1));
    EXPECT_FALSE(splat.IsPatchToBeRendered(0, 0, 0));  // the base layer has no mask
    EXPECT_FALSE(splat.IsPatchToBeRendered(3, 3, 1));
    int atlas, x, y;
    splat.GetSplatDesc(0, 0, 1, &atlas, &x, &y);
    EXPECT_EQ(splat.GetAtlasCount(), 1);
    const std::vector<uint16_t>& texels = splat.GetAtlas(atlas);
    EXPECT_EQ(texels[size_t(y + 8) * 1024 + x + 8], 0x07E0);  // 255: green 63
    EXPECT_EQ(texels[size_t(y + 18) * 1024 + x + 2], 0);      // beyond the 17 x 17 mask
    splat.GetSplatDesc(1, 1, 2, &atlas, &x, &y);
    EXPECT_EQ(texels[size_t(y) * 1024 + x], 0);               // mask 0 ... 3 becomes 0
}

TEST(TerrainSplat, PartialIndexLists)
{
    Realm realm;
    realm.Type(0, 0, 16, 16, 1);  // whole patch (0, 0): 1,536 indices, too many for any class
    realm.Type(20, 0, 22, 2, 2);  // a corner of patch (1, 0)
    QV::TerrainSplat splat(3, &realm.game, 64);
    EXPECT_EQ(splat.GetSlotCount(0), 19);  // 70 % of the 28 patches within 96 m
    EXPECT_EQ(splat.GetSlotCount(6), 70);  // 250 %
    for (int py = 0; py < 4; ++py)
        for (int px = 0; px < 4; ++px)
            splat.RecreatePatchType(px, py, true, true);

    splat.AllocPatches(D3DXVECTOR3(10, 10, 0), 0);  // blending off: nothing assigned
    splat.ExecuteDelayedOps();
    std::vector<uint16_t> ib;
    EXPECT_FALSE(splat.GetPatchIB(1, 0, 2, &ib));

    splat.AllocPatches(D3DXVECTOR3(10, 10, 0), 64);
    EXPECT_FALSE(splat.GetPatchIB(1, 0, 2, &ib));  // queued until the render half
    splat.ExecuteDelayedOps();
    ASSERT_TRUE(splat.GetPatchIB(1, 0, 2, &ib));
    EXPECT_FALSE(splat.GetPatchIB(0, 0, 1, &ib));
    EXPECT_FALSE(splat.IsPatchToBeSplatted(0, 0, 1));  // drawn whole
    EXPECT_TRUE(splat.IsPatchToBeRendered(0, 0, 1));
    // Cells within the kernel's reach of columns 4-5, rows 0-1 of the patch: the list starts at cell (0, 1).
    EXPECT_EQ(ib.size() % 6, 0u);
    EXPECT_EQ((std::vector<uint16_t>(ib.begin(), ib.begin() + 6)), (std::vector<uint16_t>{18, 1, 19, 19, 1, 2}));

    // Device reset: every slot free, the next pass refills them.
    splat.DestroyIndexBuffers();
    splat.AllocPatches(D3DXVECTOR3(10, 10, 0), 64);
    EXPECT_FALSE(splat.GetPatchIB(1, 0, 2, &ib));
    splat.CreateIndexBuffers();
    splat.AllocPatches(D3DXVECTOR3(10, 10, 0), 64);
    splat.ExecuteDelayedOps();
    EXPECT_TRUE(splat.GetPatchIB(1, 0, 2, &ib));
    // One slot of size 245 and none of the larger classes is in use near the eye.
    const std::string info = splat.GetInfo(10, 10, 64);
    EXPECT_EQ(info.rfind("allocated ", 0), 0u) << info;
    EXPECT_NE(info.find("in 239 index buffers"), std::string::npos) << info;
    EXPECT_NE(info.find("\n       slots of size 1228: used 0 of 19"), std::string::npos) << info;
    EXPECT_EQ(splat.GetInfo(5000, 5000, 64).find("used 1"), std::string::npos);
    // A far camera gives an empty range.
    splat.AllocPatches(D3DXVECTOR3(-5000, -5000, 0), 64);
    EXPECT_EQ(splat.GetQueuedBytes(), 0);
}

} // namespace qvTerrainSplatTests
