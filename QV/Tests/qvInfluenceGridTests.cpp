// Influence grids: request copies, quantised L8 uploads guarded by the checksum, and the stop rules of Process.
#include "qvDeviceFixture.h"

#include "luaBase.h"
#include "luaEngineExports.h"
#include "luaGameLinks.h"
#include "luaGrid.h"
#include "luaQVEngine.h"
#include "qvInfluenceGrid.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "zekGrid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

extern "C"
{
#include "lauxlib.h"
}

namespace qvInfluenceGridTests
{

using Grid = QV::InfluenceGrid;

// Each test starts with an open device; TearDown frees the grids, calls RequestUpdate for indices
// 1 and 2 with a null handle and a count of zero, and only then tears the fixture down.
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
    // Wraps the values in a side-by-side grid filled in row order and passes the address of a
    // pointer to it; returns whether RequestUpdate accepted the request. Count, index and overlay
    // default to 1, 1 and true.
    bool Request(const std::vector<float>& values, int side, int minimum, int maximum, int count = 1,
                 int index = 1, bool overlay = true)
    {
        std::unique_ptr<ZEK::Grid> g(ZEK::Grid::Create(side, true));
        std::copy(values.begin(), values.end(), g->cells);
        // A script grid handle: its first word points to the grid.
        ZEK::Grid* handle = g.get();
        const bool ok = Grid::RequestUpdate(&handle, "textures/palette.tga", minimum, maximum, overlay, count,
                                            index, true);
        // The values are copied: overwrite the grid's before processing.
        std::fill(g->cells, g->cells + g->count, -1.0f);
        return ok;
    }
    // Reads m rows of m bytes from level 0, stepping by Pitch because a locked row can be wider
    // than m; a missing texture or a failed lock gives an empty vector.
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
    // The scale is the grid side over 256: 3 cells here, 2 in the script test.
    EXPECT_FLOAT_EQ(scale, 3.0f / 256.0f);
    const std::vector<uint8_t> first = Texels(0, 3);
    // Each value v becomes (v - 2) / 2 * 255, rounded and clamped: 3.0 gives 127.5 to 128, 2.5
    // gives 63.75 to 64, 3.9 gives 242.25 to 242, 2.01 gives 1.275 to 1, while 0 and 1 clamp to 0
    // and 4 and 5 reach 255.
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
    // 257 cells per side exceed the 256 the scale implies, so the request is consumed without an
    // upload.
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
    // Slot 1 holds the earlier ones: 1.0 at the top of 0 .. 1024 gives 255; the zeros went to slot
    // 0.
    EXPECT_EQ(Texels(1, 2), (std::vector<uint8_t>{255, 255, 255, 255}));
    EXPECT_EQ(Grid::GetGridNum(), 2);

    // Only indices 1 and 2 are accepted: 0 and 3 are refused and queue nothing.
    EXPECT_FALSE(Request({0}, 1, 0, 1024, 2, 0));
    EXPECT_FALSE(Request({0}, 1, 0, 1024, 2, 3));
    EXPECT_FALSE(Grid::HasPending(0));
}

// The script function hands over the grid object the grid functions made.
TEST_F(Influence, ScriptGridReachesTheOverlay)
{
    // The link tables are saved before the script environment is made and written back after it is
    // deleted.
    const ZEK::LuaGameLinks gameLinks = ZEK::GetLuaGameLinks();
    const ZEK::LuaRenderLinks renderLinks = ZEK::GetLuaRenderLinks();
    lua_State* L = ZEK::LuaCreateEnvironment(false);
    ZEK::lua_RegisterGridType(L);
    QV::LuaRegisterQVEngineFuncs(L);
    const char* script =
        "UpdateInfluenceGrid(grid(2, {{0, 1024}, {512, 256}}), 'textures/palette.tga', 0, 1024, 1)\n"
        "local empty = grid(2) empty:free()\n"
        "return pcall(UpdateInfluenceGrid, empty, 'p', 0, 1024, 1)";
    // The chunk itself must run without error; pcall leaves its false status and the error message
    // on the stack.
    ASSERT_EQ(luaL_dostring(L, script), 0) << lua_tostring(L, -1);
    EXPECT_FALSE(lua_toboolean(L, -2));
    EXPECT_NE(std::string(lua_tostring(L, -1)).find("'grid' data is empty"), std::string::npos);
    ZEK::LuaDeleteEnvironment(L);
    ZEK::GetLuaGameLinks() = gameLinks;
    ZEK::GetLuaRenderLinks() = renderLinks;

    Grid::Process();
    float scale = 0.0f;
    ASSERT_NE(Grid::GetTexture(&scale, 0), nullptr);
    EXPECT_FLOAT_EQ(scale, 2.0f / 256.0f);
    // Row order 0, 1024, 512, 256 over 0 .. 1024 gives 0, 255, 127.5 rounded to 128 and 63.75
    // rounded to 64.
    EXPECT_EQ(Texels(0, 2), (std::vector<uint8_t>{0, 255, 128, 64}));
}

TEST(InfluenceBytes, ChecksumWeighsPositions)
{
    const uint8_t a[] = {0, 1}, b[] = {1, 0};
    // Swapping the two bytes changes the checksum, so a byte's position counts and not only its
    // value.
    EXPECT_EQ(Grid::Checksum(b, 2), 31416950);
    EXPECT_EQ(Grid::Checksum(a, 2), 31416950 + 16990497);
    // A value below the minimum clamps to 0; 1.0 against a maximum of 1024 gives the top byte.
    EXPECT_EQ(Grid::Quantise(-5.0f, 0, 1024), 0);
    EXPECT_EQ(Grid::Quantise(1.0f, 0, 1024), 255);
}

} // namespace qvInfluenceGridTests
