// Baked grass arithmetic: thinning, the quantisation cube, shade, tint and wind bytes, fade coefficients and the
// choice of a slot.
#include "qvGrass.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

namespace qvGrassTests
{

using G = QV::Grass;

// A descriptor whose hash is the given value (searched from 0).
uint32_t WithHash(uint32_t h)
{
    for (uint32_t d = 0;; ++d)
        if (G::DescriptorHash(d) == h)
            return d;
}

TEST(GrassThinning, DensityBoundsAndHashLimits)
{
    const uint32_t top = WithHash(4095), low = WithHash(0);
    EXPECT_FALSE(G::KeepDescriptor(top, 100)); // 100: all but hash 4095
    EXPECT_TRUE(G::KeepDescriptor(WithHash(4094), 100));
    EXPECT_TRUE(G::KeepDescriptor(top, 101));
    EXPECT_FALSE(G::KeepDescriptor(low, 0));
    // The same descriptor always gets the same answer.
    EXPECT_EQ(G::KeepDescriptor(123456789u, 50), G::KeepDescriptor(123456789u, 50));
}

TEST(GrassCube, SmallSpreadGetsAThousandUnitCubeAtItsMinimum)
{
    const int mn[3] = {400, 600, 1000}, mx[3] = {900, 700, 1200};
    const G::Cube c = G::QuantisationCube(mn, mx);
    EXPECT_EQ(c.range, 1000);
    EXPECT_FLOAT_EQ(c.centre.x, 9.0f);
    EXPECT_FLOAT_EQ(c.centre.y, 11.0f);
    EXPECT_FLOAT_EQ(c.centre.z, 15.0f);
    EXPECT_FLOAT_EQ(c.scale, 11.99f);
    // The minimum corner maps to -59.95 and the inverse maps back.
    D3DXVECTOR3 corner(4.0f, 6.0f, 10.0f), q, back;
    D3DXVec3TransformCoord(&q, &corner, &c.quantise);
    EXPECT_NEAR(q.x, -59.95f, 1e-3f);
    D3DXVec3TransformCoord(&back, &q, &c.inverse);
    EXPECT_NEAR(back.z, 10.0f, 1e-3f);

    // Without heights the z range is the whole integer range.
    const int mnNoZ[3] = {0, 0, INT_MAX}, mxNoZ[3] = {10, 10, INT_MAX};
    const G::Cube far = G::QuantisationCube(mnNoZ, mxNoZ);
    EXPECT_EQ(far.range, INT_MAX);
    EXPECT_FLOAT_EQ(far.centre.z, 21474836.0f);
}

TEST(GrassShade, SunAtOrBelowHorizonShadesAsFlatGround)
{
    const D3DXVECTOR3 up(0, 0, 1), slope(0.6f, 0, 0.8f);
    EXPECT_EQ(G::TerrainShade(up, D3DXVECTOR3(0, 0, 1)), 300);
    EXPECT_EQ(G::TerrainShade(slope, D3DXVECTOR3(0.6f, 0, 0.8f)), 375);
    EXPECT_EQ(G::TerrainShade(slope, D3DXVECTOR3(1, 0, 0)), 300);
    EXPECT_EQ(G::TerrainShade(slope, D3DXVECTOR3(0.8f, 0, -0.6f)), 300);
    EXPECT_EQ(G::TerrainShade(D3DXVECTOR3(0, 0, -1), D3DXVECTOR3(0, 0, 1)), 0);
}

TEST(GrassTint, SamePositionSameTintAndWindWithinBounds)
{
    const uint32_t lo = uint32_t(int(G::ColorPercentMin)), hi = uint32_t(int(G::ColorPercentMax));
    const D3DXVECTOR3 p(12.34f, 5.5f, 20.0f), v(0.1f, 0.2f, 0.5f);
    const G::Tint a = G::ObjectTint(p, lo, hi), b = G::ObjectTint(p, lo, hi);
    EXPECT_EQ(a.red, b.red);
    EXPECT_EQ(a.green, b.green);
    EXPECT_EQ(a.blue, b.blue);
    uint8_t wx1, wy1, wx2, wy2;
    G::WindBytes(p, v, wx1, wy1);
    G::WindBytes(p, v, wx2, wy2);
    EXPECT_EQ(wx1, wx2);
    EXPECT_EQ(wy1, wy2);
    for (float x = 0; x < 40; x += 0.37f)
    {
        const G::Tint t = G::ObjectTint(D3DXVECTOR3(x, x * 2, 3), lo, hi);
        EXPECT_TRUE(t.red >= 95 && t.red <= 104 && t.blue >= 95 && t.blue <= 104);
        EXPECT_TRUE(t.green >= 85 && t.green <= 119);
    }
    // A vertex at the mesh's foot does not move; a tall one is clamped to the byte range.
    G::WindBytes(p, D3DXVECTOR3(0, 0, 0), wx1, wy1);
    EXPECT_EQ(wx1, 128);
    EXPECT_EQ(wy1, 128);
}

TEST(GrassFade, RampAndHardCutStayFinite)
{
    const D3DXVECTOR4 ramp = G::FadeCoef(10, 20, 5, 2.0f);
    EXPECT_FLOAT_EQ(100.0f * ramp.y + ramp.x, 0.0f);
    EXPECT_FLOAT_EQ(400.0f * ramp.y + ramp.x, 1.0f);
    EXPECT_FLOAT_EQ(ramp.z, 2.5f);
    const D3DXVECTOR4 cut = G::FadeCoef(30, 30, 0, 1.0f);
    EXPECT_TRUE(std::isfinite(cut.x) && std::isfinite(cut.y));
    EXPECT_LE(899.0f * cut.y + cut.x, 0.0f);
    EXPECT_GE(901.0f * cut.y + cut.x, 1.0f);
    const D3DXVECTOR4 still = G::WindPhase(0, 5000, 1000, 1000);
    EXPECT_FLOAT_EQ(still.y, 1.0f / 4096.0f);
    EXPECT_FLOAT_EQ(still.x, 0.0f);
}

TEST(GrassSlots, FreeFirstThenStalestNeverOneUsedThisFrame)
{
    std::vector<G::SlotAge> slots(3);
    slots[0] = {false, 5};
    slots[2] = {false, 3};
    EXPECT_EQ(G::PickSlot(slots, 10), 1);
    slots[1] = {false, 3};
    EXPECT_EQ(G::PickSlot(slots, 10), 1); // the first of the stalest
    for (G::SlotAge& s : slots)
        s.lastUsedFrame = 10;
    EXPECT_EQ(G::PickSlot(slots, 10), -1);
    EXPECT_EQ(G::PickSlot({}, 10), -1);
}

} // namespace qvGrassTests
