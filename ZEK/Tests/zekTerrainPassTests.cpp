// Pass grids rebuilt from heights, water and the forced grids; water depth, deep water and the guard ring;
// water floods.
#include "zekTerrain.h"

#include <gtest/gtest.h>

namespace zekTerrainPassTests
{

// A flat 64 x 64 pass-cell terrain (17 x 17 heights, 5 x 5 water cells of 800 units), grids reset.
struct PassGround
{
    ZEK::Terrain t;
    PassGround()
    {
        t.Reset(17, 17);
        t.ResetGrids();
    }
    bool Get(ZEK::Terrain::Grid g, int x, int y) const { return t.GetGrid(g)->GetBit(unsigned(x), unsigned(y)); }
    void Set(ZEK::Terrain::Grid g, int x, int y, bool v) { t.GetGrid(g)->SetBit(v, unsigned(x), unsigned(y)); }
    unsigned short& Water(int x, int y) { return t.GetWaterMap()[size_t(y) * size_t(t.GetWaterW()) + size_t(x)]; }
    YOK::Box All() const
    {
        return YOK::Box(YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(t.GetSizeX(), t.GetSizeY(), YOK::kUnsetZ));
    }
};

} // namespace zekTerrainPassTests


using ZEK::Terrain;

TEST(TerrainPass, RebuildFromHeightsWaterAndForcedGrids)
{
    zekTerrainPassTests::PassGround f;
    f.t.GetHeightMap()[12 * 17 + 12] = 10; // a bump: with the default slope 0 only level triangles pass
    f.Water(1, 1) = 100;                    // pass cells 16..31 under water
    f.Set(Terrain::GridForcedImpassable, 40, 40, true);
    f.Set(Terrain::GridForcedPassable, 40, 40, true); // forced passable wins
    f.Set(Terrain::GridForcedImpassable, 42, 40, true);
    f.Set(Terrain::GridLandPass, 0, 10, false); // the outer ring is left alone
    f.Set(Terrain::GridLandPass, 63, 10, true);
    f.t.RebuildPassability(f.All(), false);

    struct Case
    {
        int x, y;
        bool land;
    };
    const Case cases[] = {{56, 56, true}, {49, 49, false}, {45, 45, false}, {20, 20, false}, {33, 20, true},
                          {40, 40, true}, {42, 40, false}, {0, 10, false}, {63, 10, true}};
    for (const Case& c : cases)
        EXPECT_EQ(f.Get(Terrain::GridLandPass, c.x, c.y), c.land) << c.x << "," << c.y;
    EXPECT_TRUE(f.Get(Terrain::GridWaterPass, 40, 40));
    EXPECT_FALSE(f.Get(Terrain::GridWaterPass, 42, 40));

    // A small box only touches its cells and their neighbours.
    f.Set(Terrain::GridForcedImpassable, 42, 40, false);
    f.Set(Terrain::GridLandPass, 10, 10, false);
    f.t.RebuildPassability(YOK::Box(YOK::Point(2100, 2000, 0), YOK::Point(2120, 2020, 0)), false);
    EXPECT_TRUE(f.Get(Terrain::GridLandPass, 42, 40));
    EXPECT_FALSE(f.Get(Terrain::GridLandPass, 10, 10));
}

TEST(TerrainPass, WaterDepthDeepWaterAndTheGuardRing)
{
    zekTerrainPassTests::PassGround f;
    f.Water(1, 1) = 100;
    f.t.CalcWaterPass(false);
    EXPECT_TRUE(f.Get(Terrain::GridWaterDepth, 16, 16));
    EXPECT_TRUE(f.Get(Terrain::GridWaterDepth, 31, 31));
    EXPECT_FALSE(f.Get(Terrain::GridWaterDepth, 32, 31));
    EXPECT_FALSE(f.Get(Terrain::GridWaterDepth, 5, 5));

    f.t.CalcDeepWaterPass(0);
    EXPECT_TRUE(f.Get(Terrain::GridDeepWater, 16, 16));
    f.t.CalcDeepWaterPass(3);
    EXPECT_FALSE(f.Get(Terrain::GridDeepWater, 17, 17));
    EXPECT_TRUE(f.Get(Terrain::GridDeepWater, 24, 24));
    f.t.CalcDeepWaterPass(9); // the 16-cell lake is narrower than twice the distance
    bool anyDeep = false;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            anyDeep = anyDeep || f.Get(Terrain::GridDeepWater, x, y);
    EXPECT_FALSE(anyDeep);
    f.t.CalcDeepWaterPass(1 << 30); // far past the map: no huge tables
    EXPECT_FALSE(f.Get(Terrain::GridDeepWater, 24, 24));

    // A huge distance reaches across the diagonal: one dry cell in a corner leaves no deep water at all.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            f.Set(Terrain::GridWaterDepth, x, y, !(x == 1 && y == 1));
    f.t.CalcDeepWaterPass(0);
    EXPECT_TRUE(f.Get(Terrain::GridDeepWater, 62, 62));
    f.t.CalcDeepWaterPass(1 << 30);
    EXPECT_FALSE(f.Get(Terrain::GridDeepWater, 62, 62));

    f.t.CreateImpassableGuardingArea();
    for (int i = 0; i < 64; ++i)
        for (auto [x, y] : {std::pair{0, i}, std::pair{63, i}, std::pair{i, 0}, std::pair{i, 63}})
            EXPECT_FALSE(f.Get(Terrain::GridLandPass, x, y) || f.Get(Terrain::GridWaterPass, x, y)) << x << "," << y;
    EXPECT_TRUE(f.Get(Terrain::GridLandPass, 1, 1));
}

TEST(TerrainPass, FloodsAndDrains)
{
    zekTerrainPassTests::PassGround f;
    YOK::Box out;
    // Flat ground at 0: a flood at level 50 spreads until its cell limit.
    const int set = f.t.AddWater(YOK::Point(900, 900), out, 3, 50);
    EXPECT_GE(set, 3);
    EXPECT_LE(set, 3 + 8);
    EXPECT_EQ(f.Water(1, 1), 50);
    EXPECT_FALSE(out.IsEmpty());
    f.t.AddWater(YOK::Point(900, 900), out, 1000, 50);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(f.Water(x, y), 50) << x << "," << y; // the whole 5 x 5 map

    // Drains only the body of the seed's level.
    f.Water(4, 4) = 70;
    EXPECT_EQ(f.t.RemoveWater(YOK::Point(100, 100), out, YOK::Box()), 24);
    EXPECT_EQ(f.Water(4, 4), 70);
    EXPECT_EQ(f.Water(0, 0), 0);
    EXPECT_EQ(out, YOK::Box(YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(4000, 4000, YOK::kUnsetZ)));
    // A dry seed drains nothing and reports its cell; a seed outside the limit leaves out alone.
    EXPECT_EQ(f.t.RemoveWater(YOK::Point(900, 100), out, YOK::Box()), 0);
    EXPECT_EQ(out, YOK::Box(YOK::Point(800, 0, YOK::kUnsetZ), YOK::Point(1600, 800, YOK::kUnsetZ)));
    EXPECT_EQ(f.t.RemoveWater(YOK::Point(900, 100), out,
                              YOK::Box(YOK::Point(1600, 1600, YOK::kUnsetZ), YOK::Point(3200, 3200, YOK::kUnsetZ))),
              0);
    EXPECT_EQ(out, YOK::Box(YOK::Point(800, 0, YOK::kUnsetZ), YOK::Point(1600, 800, YOK::kUnsetZ)));

    // Ground above the level: nothing changes.
    for (int i = 0; i < 17 * 17; ++i)
        f.t.GetVisibleHeightMap()[size_t(i)] = 100;
    EXPECT_EQ(f.t.AddWater(YOK::Point(900, 900), out, 1000, 50), 0);
    EXPECT_EQ(f.Water(1, 1), 0);
    EXPECT_EQ(f.t.AddWater(YOK::Point(-90000, 900), out, 1000, 500), 0); // outside the water map

    // An operation that lowers the ground lets the recorded water flow in.
    struct Lower : ZEK::TTerrainOperation
    {
        Terrain* t;
        void operator()() override
        {
            for (int i = 0; i < 17 * 17; ++i)
                t->GetVisibleHeightMap()[size_t(i)] = 0;
        }
    } lower;
    lower.t = &f.t;
    f.Water(1, 1) = 150;
    YOK::Box box(YOK::Point(800, 800, YOK::kUnsetZ), YOK::Point(900, 900, YOK::kUnsetZ));
    f.t.ApplyOperationAndWaterChanges(&lower, box);
    EXPECT_EQ(f.Water(3, 3), 150);
    EXPECT_EQ(box.max.x, 4000);
}
