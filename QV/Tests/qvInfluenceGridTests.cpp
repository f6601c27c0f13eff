// Influence grids: request copies, quantised L8 uploads guarded by the checksum, and the stop rules of Process.
#include "qvDeviceFixture.h"

#include "qvInfluenceGrid.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"

#include <gtest/gtest.h>

#include <vector>

namespace qvInfluenceGridTests
{

using Grid = QV::InfluenceGrid;

class Influence : public qvDeviceFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        ASSERT_TRUE(Open());
    }
    void TearDown() override
    {
        Grid::Free();
        // Consume whatever a test left queued.
        for (int i = 1; i <= 2; ++i)
            Grid::RequestUpdate(nullptr, "", 0, 0, false, 0, i, false);
        Fixture::TearDown();
    }
    // A script grid handle: its first word points to the grid.
    struct Handle
    {
        Grid::Grid* grid;
    };
    bool Request(std::vector<float> values, int side, int minimum, int maximum, int count = 1, int index = 1,
                 bool overlay = true)
    {
        Grid::Grid g;
        g.side = side;
        g.values = values.data();
        Handle h{&g};
        // The values are copied: overwrite ours before processing.
        const bool ok = Grid::RequestUpdate(&h, "textures/palette.tga", minimum, maximum, overlay, count, index, true);
        std::fill(values.begin(), values.end(), -1.0f);
        return ok;
    }
    std::vector<uint8_t> Texels(int slot, int m)
    {
        float scale = 0.0f;
        IDirect3DTexture9* texture = Grid::GetTexture(&scale, slot);
        std::vector<uint8_t> out;
        D3DLOCKED_RECT locked{};
        if (texture == nullptr || texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) < 0)
            return out;
        for (int r = 0; r < m; ++r)
            for (int c = 0; c < m; ++c)
                out.push_back(static_cast<const uint8_t*>(locked.pBits)[r * locked.Pitch + c]);
        texture->UnlockRect(0);
        return out;
    }
};

TEST_F(Influence, QuantisesTheRangeAndKeepsTheTextureOnAnEmptyRange)
{
    // Range 2 .. 4 in 1/1024 units of the values.
    ASSERT_TRUE(Request({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 2.5f, 0.0f, 3.9f, 2.01f}, 3, 2048, 4096));
    Grid::Process();
    EXPECT_EQ(QV::RenderConfig::GridReady, 1);
    float scale = 0.0f;
    ASSERT_NE(Grid::GetTexture(&scale, 0), nullptr);
    EXPECT_FLOAT_EQ(scale, 3.0f / 256.0f);
    const std::vector<uint8_t> first = Texels(0, 3);
    EXPECT_EQ(first, (std::vector<uint8_t>{0, 0, 128, 255, 255, 64, 0, 242, 1}));
    const int checksum = Grid::GetChecksum(0);

    // minimum == maximum: consumed, nothing uploaded, the old texture stays.
    ASSERT_TRUE(Request(std::vector<float>(9, 100.0f), 3, 7, 7));
    Grid::Process();
    EXPECT_FALSE(Grid::HasPending(0));
    EXPECT_EQ(Grid::GetChecksum(0), checksum);
    EXPECT_EQ(Texels(0, 3), first);

    // A grid larger than the texture is dropped as well.
    ASSERT_TRUE(Request(std::vector<float>(257 * 257, 3.0f), 257, 0, 1024));
    Grid::Process();
    EXPECT_EQ(Texels(0, 3), first);
}

TEST_F(Influence, SecondSlotWaitsForTheFirstAndIndexOutsideTwoIsRefused)
{
    ASSERT_TRUE(Request({1, 1, 1, 1}, 2, 0, 1024, 2, 2, false));
    Grid::Process();
    EXPECT_TRUE(Grid::HasPending(1)); // slot 0 had nothing: the loop stopped
    EXPECT_EQ(Grid::GetTexture(nullptr, 1), nullptr);
    EXPECT_TRUE(Grid::IsLandBasedOverlay(1)); // the newest request's flag at once
    bool overlay = true;
    Grid::GetPalette(&overlay, 1);
    EXPECT_FALSE(overlay); // nothing processed yet: still the default

    ASSERT_TRUE(Request({0, 0, 0, 0}, 2, 0, 1024, 2, 1));
    Grid::Process();
    EXPECT_FALSE(Grid::HasPending(1));
    EXPECT_EQ(Texels(1, 2), (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(Grid::GetGridNum(), 2);

    EXPECT_FALSE(Request({0}, 1, 0, 1024, 2, 0));
    EXPECT_FALSE(Request({0}, 1, 0, 1024, 2, 3));
    EXPECT_FALSE(Grid::HasPending(0));
}

TEST(InfluenceBytes, ChecksumWeighsPositions)
{
    const uint8_t a[] = {0, 1}, b[] = {1, 0};
    EXPECT_EQ(Grid::Checksum(b, 2), 31416950);
    EXPECT_EQ(Grid::Checksum(a, 2), 31416950 + 16990497);
    EXPECT_EQ(Grid::Quantise(-5.0f, 0, 1024), 0);
    EXPECT_EQ(Grid::Quantise(1.0f, 0, 1024), 255);
}

} // namespace qvInfluenceGridTests
