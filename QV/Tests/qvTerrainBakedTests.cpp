// Baked terrain image: mip chain, texel rectangles, reductions, upload rectangles and the first bake.
#include "qvTerrainBaked.h"

#include <gtest/gtest.h>

#include <climits>

namespace qvTerrainBakedTests
{

YOK::Box Flat(int x0, int y0, int x1, int y1)
{
    return YOK::Box(YOK::Point(x0, y0, INT_MAX), YOK::Point(x1, y1, INT_MAX));
}

TEST(TerrainBaked, LevelsAndUploadRects)
{
    EXPECT_EQ(QV::TerrainBaked(2048, 2048, 256, true).GetLevelCount(), 10);   // down to 4
    EXPECT_EQ(QV::TerrainBaked(2048, 2048, 256, false).GetLevelCount(), 12);  // down to 1
    QV::TerrainBaked dxt(2048, 2048, 256, true);
    const auto rects = dxt.UpdateTexture(5, 5, 7, 7);
    ASSERT_EQ(rects.size(), 10u);
    EXPECT_EQ(rects[0], (QV::TerrainBaked::Rect{4, 4, 8, 8}));
    EXPECT_EQ(rects[1], (QV::TerrainBaked::Rect{0, 0, 4, 4}));
    EXPECT_EQ(rects[9], (QV::TerrainBaked::Rect{0, 0, 4, 4}));
    QV::TerrainBaked plain(2048, 2048, 256, false);
    EXPECT_EQ(plain.UpdateTexture(5, 5, 7, 7)[1], (QV::TerrainBaked::Rect{2, 2, 4, 4}));
    // A world box to texels: left and top down, right and bottom up.
    EXPECT_EQ(plain.TexelRect(Flat(100, 0, 3300, 102400), 102400, 102400), (QV::TerrainBaked::Rect{2, 0, 66, 2048}));
}

TEST(TerrainBaked, MipsAverageEachChannelRounded)
{
    QV::TerrainBaked baked(8, 8, 256, false);
    auto& level0 = baked.GetLevel(0);
    // Block (1, 0): red 31, 0, 0, 1 -> 8; green 63 x 4 -> 63; blue 1, 1, 0, 0 -> 1 (rounded from 0.5).
    level0[2] = uint16_t(31 << 11 | 63 << 5 | 1);
    level0[3] = uint16_t(63 << 5 | 1);
    level0[8 + 2] = uint16_t(63 << 5);
    level0[8 + 3] = uint16_t(1 << 11 | 63 << 5);
    baked.UpdateBakeMips(2, 0, 4, 2);
    EXPECT_EQ(baked.GetLevel(1)[1], uint16_t(8 << 11 | 63 << 5 | 1));
    EXPECT_EQ(baked.GetLevel(1)[0], 0);  // outside the rectangle
    EXPECT_EQ(baked.GetLevel(2)[0], uint16_t(2 << 11 | 16 << 5 | 0));
}

TEST(TerrainBaked, FirstBake)
{
    const YOK::Box world = Flat(0, 0, 102400, 102400), edit = Flat(0, 0, 800, 800);
    YOK::Box box;
    QV::TerrainBaked fresh(64, 64, 256, true);
    EXPECT_TRUE(fresh.TakeBakeBox(YOK::Box(), world, box));
    EXPECT_EQ(box, world);
    EXPECT_FALSE(fresh.TakeBakeBox(YOK::Box(), world, box));
    EXPECT_TRUE(fresh.TakeBakeBox(edit, world, box));
    EXPECT_EQ(box, edit);

    QV::TerrainBaked loaded(64, 64, 256, true);
    loaded.OnLoaded(true);
    EXPECT_FALSE(loaded.TakeBakeBox(YOK::Box(), world, box));  // the saved bake stands
    EXPECT_FALSE(loaded.TakeBakeBox(YOK::Box(), world, box));

    QV::TerrainBaked undecodable(64, 64, 256, true);
    undecodable.OnLoaded(false);  // a file that cannot be decoded does not skip the bake
    EXPECT_TRUE(undecodable.TakeBakeBox(YOK::Box(), world, box));
    EXPECT_EQ(box, world);
}

} // namespace qvTerrainBakedTests
