/*
 * Checks the overlay generators, which try a preview object at each cell of a script grid and
 * write a result per cell. The grid type is registered in SetUp. NewGrid presets each grid's last
 * cell to 9, and every case finds it still 9, showing that cell is never written. Cell reads a
 * value back in script form.
 */
#include "FlatteningFixture.h"
#include "luaGrid.h"
#include "zekGrid.h"

#include <cmath>

namespace LuaOverlaysTests
{

using constructiontest::Point;

class LuaOverlaysTest : public constructiontest::FlatteningTest
{
  protected:
    void SetUp() override
    {
        FlatteningTest::SetUp();
        ZEK::lua_RegisterGridType(L);
    }
    // A zero-filled script grid of the side under the global name, its last cell preset to 9.
    ZEK::Grid* NewGrid(const char* name, int side)
    {
        ZEK::Grid* g = ZEK::PushNewGrid(L, side);
        lua_setglobal(L, name);
        ZEK::Grid::Set(g, side - 1, side - 1, 9.0f);
        return g;
    }
    static int Cell(ZEK::Grid* g, int c, int r) { return ZEK::GridToScript(ZEK::Grid::Sample(g, c, r)); }
};

TEST_F(LuaOverlaysTest, RemovablesCountWhenAtLeastTheMinimum)
{
    for (int k = 0; k < 7; ++k)
        Make("Shrub", Point(100 + 50 * k, 100, kGround));
    Expose("preview", Make("Square", Point(3000, 3000, kGround)));
    ZEK::Grid* g = NewGrid("g", 2);
    ZEK::Grid* one = NewGrid("one", 1);
    Check({{"return GenerateConstructionOverlay(g, 1000, preview, false, 300, true, 5, 0)", ""},
           {"return GenerateConstructionOverlay(one, 1000, preview, false, 300, true, 5, 0)", ""}});
    // With a minimum of 5, the seven shrubs count at cell (0, 0). With a minimum of 8, checked
    // below, they do not.
    EXPECT_EQ(Cell(g, 0, 0), 14);
    EXPECT_EQ(Cell(g, 1, 0), 0);
    EXPECT_EQ(ZEK::Grid::Sample(g, 1, 1), 9.0f);
    // A grid of side 1 has only its preset last cell, so nothing is written to it.
    EXPECT_EQ(ZEK::Grid::Sample(one, 0, 0), 9.0f);
    Check({{"return GenerateConstructionOverlay(g, 1000, preview, false, 300, true, 8, 0)", ""}});
    EXPECT_EQ(Cell(g, 0, 0), 0);
    // The preview stays at the last cell tested.
    EXPECT_EQ(objects.back()->GetPos().x, 0);
}

TEST_F(LuaOverlaysTest, HeightAndWaterCosts)
{
    Expose("preview", Make("House", Point(3000, 3000, kGround)));
    ZEK::Grid* g = NewGrid("g", 3);
    // Flat ground costs nothing; without ocean water in range every cell is 100.
    Check({{"return GenerateConstructionOverlay(g, 2000, preview, true, 300, false, 5, 0)", ""}});
    EXPECT_EQ(Cell(g, 1, 1), 0);
    // The last argument is the ocean range. With 500 and no ocean water, the cell costs 100.
    Check({{"return GenerateConstructionOverlay(g, 2000, preview, true, 300, false, 5, 500)", ""}});
    EXPECT_EQ(Cell(g, 1, 1), 100);
    // Forced-impassable ground: the placement fails, 100 before the cap.
    for (int y = 0; y < terrain->GetPassH(); ++y)
        for (int x = 0; x < terrain->GetPassW(); ++x)
            terrain->GetGrid(ZEK::Terrain::GridForcedImpassable)->SetBit(true, unsigned(x), unsigned(y));
    Check({{"return GenerateConstructionOverlay(g, 2000, preview, true, 300, false, 5, 0)", ""}});
    EXPECT_EQ(Cell(g, 1, 1), 100);
    // One argument short is logged as a count error.
    Check({{"return GenerateConstructionOverlay(g, 2000, preview, true, 300, false, 5)", "false"}},
          "Invalid number of arguments");
    Check({{"return GenerateShoreConstructionOverlay(g, 2000, false, 300, 500)", "false"}}, "luaGameObject");
}

TEST_F(LuaOverlaysTest, ShoreCellFitsAfterTurning)
{
    // Ocean east of (3200, 3200); forced-impassable ground in a wedge of 20 degrees around the x axis from
    // 1200 out.
    for (int y = 3; y <= 4; ++y)
        for (int x = 6; x <= 7; ++x)
            terrain->GetWaterMap()[y * terrain->GetWaterW() + x] = 2000;
    std::vector<float> ocean(size_t(8 * 8), 0.0f);
    for (int y = 2; y <= 4; ++y)
        for (int x = 5; x <= 7; ++x)
            ocean[size_t(y * 8 + x)] = 1.0f;
    ASSERT_TRUE(terrain->SetOceanWater(ocean.data(), 8, 8));
    for (int y = 0; y < terrain->GetPassH(); ++y)
        for (int x = 0; x < terrain->GetPassW(); ++x)
        {
            // Each pass cell is 50 units, measured from its centre at +25.
            const double dx = x * 50 + 25 - 3200, dy = y * 50 + 25 - 3200;
            if (dx * dx + dy * dy >= 1200.0 * 1200.0 &&
                std::atan2(std::fabs(dy), std::fabs(dx)) < 20 * M_PI / 180)
                terrain->GetGrid(ZEK::Terrain::GridForcedImpassable)->SetBit(true, unsigned(x), unsigned(y));
        }
    // The hook reports every box as water during the first run only.
    ZEK::SetTestForWaterHook([](const YOK::Box&, bool) { return true; });
    ZEK::GameObject* plank = Make("Plank", Point(3200, 3200, kGround));
    Expose("plank", plank);
    ZEK::Grid* g = NewGrid("g", 3);
    Check({{"return GenerateShoreConstructionOverlay(g, 3200, plank, 300, 1500)", ""}});
    ZEK::SetTestForWaterHook(nullptr);
    // The centre cell fits once the plank has turned to 45 degrees, clear of the wedge around the
    // x axis.
    EXPECT_EQ(Cell(g, 1, 1), 1);
    EXPECT_EQ(plank->GetAngle(), 45);
    EXPECT_EQ(Cell(g, 0, 0), 0);
    EXPECT_EQ(Cell(g, 1, 0), 0);
    EXPECT_EQ(ZEK::Grid::Sample(g, 2, 2), 9.0f);

    // Without the renderer's water mask there is no land: nothing passes.
    Check({{"return GenerateShoreConstructionOverlay(g, 3200, plank, 300, 1500)", ""}});
    EXPECT_EQ(Cell(g, 1, 1), 0);
}

} // namespace LuaOverlaysTests
