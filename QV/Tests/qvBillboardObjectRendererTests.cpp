#include "qvBillboardObjectRenderer.h"

#include <gtest/gtest.h>

namespace qvBillboardObjectRendererTests
{

TEST(BillboardObjects, PatchGridFadeAndDistanceModifier)
{
    // 1000 samples: 62 terrain patches, 16 billboard patch columns at P 4.
    EXPECT_EQ(QV::BillboardPatchCount(1000, 4), 16);
    EXPECT_EQ(QV::BillboardPatchCount(1024, 4), 16);
    EXPECT_EQ(QV::BillboardPatchCount(1040, 4), 17);
    EXPECT_EQ(QV::BillboardPatchCount(1000, 0), 0);

    // Fade word: end 100, range 30 -> start 70; range above end -> no quad; word 0 -> no quad.
    EXPECT_EQ(QV::BillboardFadeStart(100 * 64 + 30), 70);
    EXPECT_TRUE(QV::BillboardHasQuad(100 * 64 + 30));
    EXPECT_FALSE(QV::BillboardHasQuad(20 * 64 + 30));
    EXPECT_FALSE(QV::BillboardHasQuad(0));

    const float horizontal = QV::BillboardDistanceModifier(1, 0, 0);
    EXPECT_FLOAT_EQ(horizontal, 100.0f);
    EXPECT_NEAR(QV::BillboardDistanceModifier(0, 0, -1) / horizontal, 121.0f, 1e-3f);

    uint16_t idx[12];
    QV::FillBillboardQuadIndices(idx, 2);
    EXPECT_EQ(idx[6], 4);
    EXPECT_EQ(idx[10], 7);
    EXPECT_EQ(idx[11], 6);

    int16_t uv[4][2];
    QV::BillboardQuadUV(5, uv);
    EXPECT_EQ(uv[0][0], 2048);
    EXPECT_EQ(uv[0][1], 512);
    EXPECT_EQ(uv[3][0], 2304);
    EXPECT_EQ(uv[3][1], 260);

    // 32 steps per 45 degrees.
    EXPECT_EQ(QV::BillboardHeadingByte(0), (23062 / 45 - 112) & 0xFF);
    EXPECT_EQ(uint8_t(QV::BillboardHeadingByte(45) - QV::BillboardHeadingByte(0)), 32);
}

} // namespace qvBillboardObjectRendererTests
