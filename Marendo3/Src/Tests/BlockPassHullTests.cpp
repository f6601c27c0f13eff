/*
 * Tests the block-pass hull: the collector keeps a triangle's outline cells only where its plane
 * stands at or above the ground, and the builder's store keeps each object's hull once and gives
 * the footprint its build polygon. When a hull does not fit the store, the footprint falls back to
 * the class polygon; a new terrain empties the store. Each test runs on a flat terrain of 65 by 65
 * vertices at height 50.
 */
#include "BlockPassHull.h"
#include "ConstructionFixture.h"
#include "zekTerrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace BlockPassHullTests
{

using constructiontest::ConstructionTest;
using YOK::kUnsetZ;
using YOK::Point;
using ZEK::CGetBlockPassHull;

class BlockPassHullTest : public ConstructionTest
{
  protected:
    void SetUp() override
    {
        ConstructionTest::SetUp();
        realm->terrain = std::make_unique<ZEK::Terrain>();
        Flat(*realm->terrain);
    }

    // 12800 units wide, flat at height 50.
    static void Flat(ZEK::Terrain& t)
    {
        t.Reset(65, 65);
        std::fill(t.GetHeightMap(), t.GetHeightMap() + 65 * 65, 50);
        std::fill(t.GetVisibleHeightMap(), t.GetVisibleHeightMap() + 65 * 65, 50);
    }
};

std::vector<Point> Collect(const ZEK::Terrain& terrain, const std::vector<Point>& tri)
{
    // Cells of 50 units, so every collected point lies on a multiple of 50.
    YOK::RSpans spans(50);
    spans.Resize(256, 256);
    CGetBlockPassHull::FCreate3DHull collector;
    collector.terrain = &terrain;
    return spans.rasterizeTriangles<true, false>(tri.data(), 1, collector).points;
}

TEST_F(BlockPassHullTest, TrianglesCountWhereTheyRiseAboveTheGround)
{
    const ZEK::Terrain& t = *realm->terrain;
    ASSERT_EQ(t.GetGroundHeight(Point(300, 300)), 50);
    // A triangle that meets the ground at one corner and dips below it elsewhere yields no cell.
    EXPECT_TRUE(Collect(t, {Point(100, 100, 50), Point(500, 100, 0), Point(100, 500, -300)}).empty());

    // Flat at 30 above the ground: every outline cell.
    const std::vector<Point> raised = Collect(t, {Point(100, 100, 80), Point(500, 100, 80), Point(100, 500, 80)});
    ASSERT_FALSE(raised.empty());
    for (const Point& p : raised)
    {
        EXPECT_EQ(p.x % 50, 0);
        EXPECT_EQ(p.z, kUnsetZ);
    }

    // A ramp: only the cells where the plane is at or above the ground (y of 300 and more).
    const std::vector<Point> ramp = Collect(t, {Point(0, 0, -100), Point(400, 0, -100), Point(0, 400, 100)});
    ASSERT_FALSE(ramp.empty());
    for (const Point& p : ramp)
        EXPECT_GE(p.y, 300);

    // A vertical triangle samples height 0, below this ground.
    EXPECT_TRUE(Collect(t, {Point(100, 100, 0), Point(500, 100, 0), Point(500, 100, 300)}).empty());
}

TEST_F(BlockPassHullTest, HullsAreStoredOnceAndUsedByTheFootprint)
{
    ZEK::GameObject* bridge = Make("Bridge", Point(1000, 1000, 0));
    const Point *begin = nullptr, *end = nullptr;
    ASSERT_TRUE(ZEK::GetBlockPassHull(realm->terrain.get(), bridge, begin, end));
    const std::vector<Point> hull(begin, end);
    ASSERT_GE(hull.size(), 3u);
    // The ramp rises from -50 to 100 over 400 units, so it meets height 50 about 267 units past y
    // 1000; the first 50-unit cell beyond that is at 1300.
    for (const Point& p : hull)
        EXPECT_GE(p.y, 1300); // the ramp rises above the ground at y 1267
    const size_t stored = ZEK::GetBlockPassHullBuilder().StoreSize();
    EXPECT_EQ(stored, hull.size());

    // A second query reuses the stored hull and leaves the store's size as it was.
    ASSERT_TRUE(ZEK::GetBlockPassHull(realm->terrain.get(), bridge, begin, end));
    EXPECT_EQ(std::vector<Point>(begin, end), hull);
    EXPECT_EQ(ZEK::GetBlockPassHullBuilder().StoreSize(), stored);

    const ZEK::ObjectBounds fp{ZEK::ConstructionInfo(bridge)};
    EXPECT_EQ(std::vector<Point>(fp.build.begin(), fp.build.end()), hull);
}

TEST_F(BlockPassHullTest, OnePointHullAtTheStartIsKept)
{
    ZEK::GameObject* a = Make("Bridge", Point(1000, 1000, 0));
    CGetBlockPassHull& builder = ZEK::GetBlockPassHullBuilder();
    const Point *begin = nullptr, *end = nullptr;
    ASSERT_TRUE(builder(realm->terrain.get(), a, begin, end)); // binds the store to this terrain
    // The store is emptied and the slot reset, so the hull read next comes from Store alone.
    builder.ClearStore();
    a->m_hullSlot = 0;

    ASSERT_TRUE(builder.Store(a, {Point(7, 8, 9)}));
    EXPECT_NE(a->m_hullSlot, 0u);
    ASSERT_TRUE(builder(realm->terrain.get(), a, begin, end));
    EXPECT_EQ(end - begin, 1);
    // The one stored point, given with z 9, comes back equal to Point(7, 8).
    EXPECT_EQ(*begin, Point(7, 8));
    EXPECT_EQ(builder.StoreSize(), 1u);
}

TEST_F(BlockPassHullTest, FullStoreAndNewTerrain)
{
    ZEK::GameObject* a = Make("Bridge", Point(1000, 1000, 0));
    CGetBlockPassHull& builder = ZEK::GetBlockPassHullBuilder();
    const Point *begin = nullptr, *end = nullptr;
    ASSERT_TRUE(builder(realm->terrain.get(), a, begin, end));

    ZEK::GameObject* b = Make("Bridge", Point(3000, 3000, 0));
    // With the store filled to two below capacity, b's hull does not fit, so the query fails and b
    // keeps slot 0.
    builder.vBlockPassHulls.resize(CGetBlockPassHull::kStoreCapacity - 2);
    builder.vHullOwners.resize(CGetBlockPassHull::kStoreCapacity - 2);
    EXPECT_FALSE(builder(realm->terrain.get(), b, begin, end));
    EXPECT_EQ(b->m_hullSlot, 0u);
    // Its footprint falls back to the class's build polygon.
    const ZEK::ObjectBounds fp{ZEK::ConstructionInfo(b)};
    EXPECT_EQ(ZEK::GetBuildBox(fp.build, 0), YOK::Box(Point(3000, 3000), Point(3400, 3400)));

    // Another terrain empties the store; a slot from the old store is not trusted.
    realm->terrain = std::make_unique<ZEK::Terrain>();
    Flat(*realm->terrain);
    ASSERT_TRUE(builder(realm->terrain.get(), b, begin, end));
    // The new store starts with b's hull; a's old slot is not used, so its hull is rebuilt right
    // after b's. Both bridges share a shape, so a's offset equals its length.
    EXPECT_EQ(begin, builder.vBlockPassHulls.data());
    ASSERT_TRUE(builder(realm->terrain.get(), a, begin, end));
    EXPECT_EQ(begin - builder.vBlockPassHulls.data(), end - begin);
}

} // namespace BlockPassHullTests
