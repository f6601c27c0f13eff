// The float grid: cells and accounting, resizes, quantiles, noise, heights, filters, stamps and searches.

#include "crDtmMemory.h"
#include "luaVars.h"
#include "zekGameObjectFixture.h"
#include "zekGrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace zekGridTests
{

using ZEK::Grid;
using GridPtr = std::unique_ptr<Grid>;

// Creates a side by side grid, count cells in all, and sets every cell to fill.
GridPtr MakeGrid(int side, float fill = 0.0f)
{
    GridPtr g(Grid::Create(side, true));
    for (size_t i = 0; i < g->count; ++i)
        g->cells[i] = fill;
    return g;
}

TEST(Grid, SampleClampsAndSetIgnoresOutside)
{
    GridPtr g = MakeGrid(256);
    // Sample clamps its coordinates into the grid, so (-5, 700) reads cell (0, 255). Set ignores
    // coordinates outside the grid, so MinMax still sees only 0 and 7.
    g->At(0, 255) = 7.0f;
    EXPECT_EQ(Grid::Sample(g.get(), -5, 700), 7.0f);
    Grid::Set(g.get(), 256, 0, 1.0f);
    Grid::Set(g.get(), -1, 0, 1.0f);
    float lo, hi;
    Grid::MinMax(g.get(), lo, hi);
    EXPECT_EQ(lo, 0.0f);
    EXPECT_EQ(hi, 7.0f);
    // Sampling a null grid gives 0.
    EXPECT_EQ(Grid::Sample(nullptr, 0, 0), 0.0f);
}

TEST(Grid, NonPositiveSideHasNoCells)
{
    // A side of 0 or less gives a grid without cells and a count of 0.
    GridPtr g(Grid::Create(0, true));
    EXPECT_FALSE(g->HasCells());
    EXPECT_EQ(g->count, 0u);
    GridPtr n(Grid::Create(-3, true));
    EXPECT_FALSE(n->HasCells());
}

TEST(Grid, MemoryCountsEveryArrayAndNeverFalls)
{
    ZEK::LuaInt& memory = ZEK::GridStatsMemory();
    const int before = memory.m_Value;
    {
        GridPtr g = MakeGrid(256);
        // A 256 by 256 grid of floats is 65536 * 4 = 262144 bytes. The counter keeps that amount
        // after the grid is freed, and an empty grid adds nothing.
        EXPECT_EQ(memory.m_Value - before, 262144);
    }
    EXPECT_EQ(memory.m_Value - before, 262144);
    GridPtr empty(Grid::Create(0, true));
    EXPECT_EQ(memory.m_Value - before, 262144);
}

TEST(Grid, CellsComeFromLentMemoryWhileSwitchedOn)
{
    static std::vector<char> pool(1024);
    static int frees = 0;
    frees = 0;
    YOK::DtmHooks hooks;
    // The pool is handed out for any request of up to 1024 bytes. A 4 by 4 grid needs 64 bytes; a
    // 32 by 32 grid needs 4096, so the pool refuses it. The free hook counts only the pool's
    // pointer.
    hooks.alloc = [](size_t size) -> void* { return size <= pool.size() ? pool.data() : nullptr; };
    hooks.free = [](void* p) {
        const bool mine = p == pool.data();
        frees += mine;
        return mine;
    };
    YOK::SetDtmHooks(hooks);
    // The switch is on only while the grids are made. The lent grid is still returned through the
    // free hook after the switch goes off, and frees ends at 1.
    Grid::s_bUseDtmMemory = true;
    GridPtr lent = MakeGrid(4);
    GridPtr heap = MakeGrid(32); // too big for the pool: from the heap
    Grid::s_bUseDtmMemory = false;
    EXPECT_EQ(static_cast<void*>(lent->cells), pool.data());
    EXPECT_NE(static_cast<void*>(heap->cells), pool.data());
    lent.reset();
    heap.reset();
    EXPECT_EQ(frees, 1);
    // Default hooks are put back so later allocations no longer go to the pool.
    YOK::SetDtmHooks(YOK::DtmHooks());
}

TEST(Grid, Resizes)
{
    GridPtr g = MakeGrid(64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            g->At(x, y) = float(x % 4 + 4 * (y % 4)); // every 4 x 4 block averages 7.5
    // The expected results: resizing to the same side or to 48, which does not divide 64, gives a
    // grid whose largest value is 0. Resizing to 16 averages each 4 by 4 block, so every cell is
    // 7.5.
    GridPtr same(Grid::Resize(g.get(), 64));
    GridPtr odd(Grid::Resize(g.get(), 48));
    GridPtr quarter(Grid::Resize(g.get(), 16));
    float lo, hi;
    Grid::MinMax(same.get(), lo, hi);
    EXPECT_EQ(same->side, 64);
    EXPECT_EQ(hi, 0.0f);
    Grid::MinMax(odd.get(), lo, hi);
    EXPECT_EQ(odd->side, 48);
    EXPECT_EQ(hi, 0.0f);
    Grid::MinMax(quarter.get(), lo, hi);
    EXPECT_FLOAT_EQ(lo, 7.5f);
    EXPECT_FLOAT_EQ(hi, 7.5f);
    // Resizing a null grid returns null.
    EXPECT_EQ(Grid::Resize(nullptr, 4), nullptr);
}

TEST(Grid, QuibicGrowKeepsSourceAtBlockOrigins)
{
    GridPtr g = MakeGrid(100);
    for (size_t i = 0; i < g->count; ++i)
        g->cells[i] = float(i % 7);
    // Growing 100 to 256 places source cell (x, y) at (2x, 2y). Column 200 and row 255 lie beyond
    // the doubled source and stay 0.
    GridPtr big(Grid::QuibicGrow(g.get(), 256));
    for (int y = 0; y < 100; y += 9)
        for (int x = 0; x < 100; x += 7)
            EXPECT_FLOAT_EQ(big->At(2 * x, 2 * y), g->At(x, y));
    for (int i = 0; i < 256; ++i)
    {
        EXPECT_EQ(big->At(200, i), 0.0f);
        EXPECT_EQ(big->At(i, 255), 0.0f);
    }
}

TEST(Grid, ResizeNoInterpolationRepeatsCells)
{
    GridPtr g = MakeGrid(3);
    for (size_t i = 0; i < 9; ++i)
        g->cells[i] = float(i + 1);
    // A side of 10 over 3 repeats each source cell in a 3 by 3 block. Example: (3, 0) lies in the
    // second block of row 0, value 2. The leftover column 9 and row 9 stay 0.
    GridPtr big(Grid::ResizeNoInterpolation(g.get(), 10));
    EXPECT_EQ(big->At(0, 0), 1.0f);
    EXPECT_EQ(big->At(2, 2), 1.0f);
    EXPECT_EQ(big->At(3, 0), 2.0f);
    EXPECT_EQ(big->At(8, 8), 9.0f);
    EXPECT_EQ(big->At(9, 4), 0.0f);
    EXPECT_EQ(big->At(4, 9), 0.0f);
}

TEST(Grid, Level)
{
    GridPtr flat = MakeGrid(8, 5.0f);
    // Level returns the value at the given fraction of the sorted cells, so a flat grid gives 5 at
    // any fraction.
    EXPECT_EQ(Grid::Level(flat.get(), 0.5f), 5.0f);
    EXPECT_EQ(Grid::Level(flat.get(), 0.99f), 5.0f);
    GridPtr ramp = MakeGrid(32);
    for (size_t i = 0; i < ramp->count; ++i)
        ramp->cells[i] = float(i);
    // The ramp holds 0 to 1023: fraction 1 gives the maximum and 0.5 the middle, about 512.
    EXPECT_EQ(Grid::Level(ramp.get(), 1.0f), 1023.0f);
    EXPECT_NEAR(Grid::Level(ramp.get(), 0.5f), 512.0f, 2.0f);
    // When no cell lies in the given value range, the result is the lowest float. Limited to
    // 0..99, the middle is about 50.
    EXPECT_EQ(Grid::Level(ramp.get(), 0.5f, 5000.0f, 6000.0f), -3.4028235e38f);
    EXPECT_NEAR(Grid::Level(ramp.get(), 0.5f, 0.0f, 99.0f), 50.0f, 1.0f);
    EXPECT_EQ(Grid::Level(nullptr, 0.5f), 0.0f);
}

TEST(Grid, NoiseIsSeededAndScaled)
{
    // The same seed gives identical cells and another seed different ones. Every cell is below 1
    // and a whole multiple of 1/1024.
    GridPtr a(Grid::CreateNoise(16, 42)), b(Grid::CreateNoise(16, 42)), c(Grid::CreateNoise(16, 43));
    EXPECT_EQ(std::vector<float>(a->cells, a->cells + a->count), std::vector<float>(b->cells, b->cells + b->count));
    EXPECT_NE(std::vector<float>(a->cells, a->cells + a->count), std::vector<float>(c->cells, c->cells + c->count));
    for (size_t i = 0; i < a->count; ++i)
    {
        EXPECT_LT(a->cells[i], 1.0f);
        EXPECT_EQ(a->cells[i] * 1024.0f, std::floor(a->cells[i] * 1024.0f));
    }
}

class GridHeights : public zektest::GameObjectTest
{
  protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        realm->terrain = std::make_unique<ZEK::Terrain>();
        terrain = realm->terrain.get();
        // A 9 by 9 height map, which is larger than the 4 by 4 grids written into it.
        terrain->Reset(9, 9);
    }
    unsigned short H(int x, int y, bool visible = false)
    {
        // Both height maps are stored row by row, 9 values to a row.
        return (visible ? terrain->GetVisibleHeightMap() : terrain->GetHeightMap())[y * 9 + x];
    }
    ZEK::Terrain* terrain = nullptr;
};

TEST_F(GridHeights, SetHeightWritesBothMapsAndTheDirtyBox)
{
    struct Case
    {
        int max;
        float cell;
        unsigned short expected;
    };
    // Each cell is clamped to 0..1 and multiplied by max. Example: 0.5 * 1000 = 500, 2.0 clamps to
    // 1000 and -1 clamps to 0. A max of 0 and a max above 65535 both give 65535.
    const Case cases[] = {{1000, 0.5f, 500}, {0, 1.0f, 65535}, {70000, 1.0f, 65535}, {1000, 2.0f, 1000},
                          {1000, -1.0f, 0}};
    for (const Case& c : cases)
    {
        GridPtr g = MakeGrid(4, c.cell);
        // The dirty box is cleared before each case so that it reflects only this case's write.
        terrain->ClearInvBoxHeight();
        Grid::SetHeight(g.get(), c.max);
        EXPECT_EQ(H(3, 3), c.expected) << c.max << " " << c.cell;
        EXPECT_EQ(H(3, 3, true), c.expected);
        EXPECT_EQ(H(4, 0), 0); // beyond the grid's side
        YOK::Box box;
        // The write widens the dirty height box to x from 0 to 799 and y up to 799.
        terrain->GetInvBoxHeight(box);
        EXPECT_EQ(box.min.x, 0);
        EXPECT_EQ(box.max.x, 799);
        EXPECT_EQ(box.max.y, 799);
    }
}

// Filters

TEST(GridFilters, BoxBlurWrapsAndCapsTheRadius)
{
    GridPtr g = MakeGrid(8);
    g->At(0, 0) = 9.0f;
    // A radius of 0 still averages a 3 by 3 window that wraps around the edges. The 9 at (0, 0)
    // therefore gives 9 / 9 = 1 at (7, 7) and at (1, 1), but nothing at (2, 0).
    GridPtr small(Grid::Blur(g.get(), 0));
    EXPECT_FLOAT_EQ(small->At(7, 7), 1.0f);
    EXPECT_FLOAT_EQ(small->At(1, 1), 1.0f);
    EXPECT_FLOAT_EQ(small->At(2, 0), 0.0f);
    g->At(0, 0) = 225.0f;
    // A radius of 100 is capped to 7. A 15-wide window over 8 cells wraps, so for (1, 0) it covers
    // column 0 twice: 225 * 2 / 225 = 2. For (1, 1) the row is counted twice as well, giving 4.
    GridPtr wide(Grid::Blur(g.get(), 100)); // r = 7, a 15 x 15 window over 8 cells
    EXPECT_FLOAT_EQ(wide->At(0, 0), 1.0f);
    EXPECT_FLOAT_EQ(wide->At(1, 0), 2.0f);
    EXPECT_FLOAT_EQ(wide->At(1, 1), 4.0f);
    // The in-place blur gives the same result as the copying one.
    Grid::BlurInplace(g.get(), 100);
    EXPECT_FLOAT_EQ(g->At(1, 1), 4.0f);
}

TEST(GridFilters, WeightedBlur)
{
    GridPtr g = MakeGrid(8);
    for (size_t i = 0; i < g->count; ++i)
        g->cells[i] = float(i);
    GridPtr none = MakeGrid(8, 0.0f);
    // With every weight 0 the blur returns the input unchanged.
    GridPtr copy(Grid::Blur(g.get(), none.get(), 1));
    EXPECT_EQ(std::vector<float>(copy->cells, copy->cells + 64), std::vector<float>(g->cells, g->cells + 64));
    GridPtr w = MakeGrid(8, 1.0f);
    w->At(4, 4) = 0.0f;
    g->At(4, 4) = 1000.0f;
    GridPtr out(Grid::Blur(g.get(), w.get(), 1));
    // A cell of weight 0 keeps its own value and is left out of its neighbours' averages.
    EXPECT_EQ(out->At(4, 4), 1000.0f);
    // (3, 3)'s window holds eight weighted cells around the unweighted (4, 4).
    float sum = 0.0f;
    for (int y = 2; y <= 4; ++y)
        for (int x = 2; x <= 4; ++x)
            if (x != 4 || y != 4)
                sum += g->At(x, y);
    EXPECT_FLOAT_EQ(out->At(3, 3), sum / 8.0f);
    GridPtr other = MakeGrid(4);
    // A weight grid of another size makes the blur return null.
    EXPECT_EQ(Grid::Blur(g.get(), other.get(), 1), nullptr);
}

TEST(GridFilters, SlopeAtan2AndOrientation)
{
    GridPtr plane = MakeGrid(6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            plane->At(x, y) = float(x);
    // On a ramp rising 1 per cell in x the slope is 1 inside and 0 on the border columns 0 and 5.
    GridPtr slope(Grid::Slope(plane.get()));
    EXPECT_FLOAT_EQ(slope->At(2, 3), 1.0f);
    EXPECT_EQ(slope->At(0, 3), 0.0f);
    EXPECT_EQ(slope->At(5, 3), 0.0f);

    GridPtr one = MakeGrid(4, 1.0f), zero = MakeGrid(4, 0.0f), other = MakeGrid(5);
    // Atan2 of y 1 over x 0 is 90 degrees. A zero mask gives 0, and grids of different sizes give
    // null.
    GridPtr angle(Grid::Atan2(one.get(), zero.get(), nullptr));
    EXPECT_FLOAT_EQ(angle->At(2, 2), 90.0f);
    GridPtr masked(Grid::Atan2(one.get(), zero.get(), zero.get()));
    EXPECT_EQ(masked->At(2, 2), 0.0f);
    EXPECT_EQ(Grid::Atan2(one.get(), other.get(), nullptr), nullptr);

    GridPtr line = MakeGrid(9);
    for (int x = 0; x < 9; ++x)
        line->At(x, 4) = 1.0f;
    // A horizontal line has an orientation of 0 degrees and a vertical one 90. Cells away from the
    // line, such as the corner, stay 0.
    GridPtr h(Grid::Orientation(line.get(), 2));
    EXPECT_NEAR(h->At(4, 4), 0.0f, 1e-4f);
    GridPtr column = MakeGrid(9);
    for (int y = 0; y < 9; ++y)
        column->At(4, y) = 1.0f;
    GridPtr v(Grid::Orientation(column.get(), 2));
    EXPECT_NEAR(v->At(4, 4), 90.0f, 1e-3f);
    EXPECT_EQ(v->At(0, 0), 0.0f);
}

TEST(GridFilters, Proximities)
{
    GridPtr g = MakeGrid(20);
    g->At(10, 10) = 1.0f;
    g->At(0, 5) = 1.0f; // border cells are never sources
    // Cells above 0.5 are sources at distance 0. Others hold the Euclidean distance to the nearest
    // source, 1 straight and the square root of 2 diagonally. Anything past the maximum of 3 gets
    // 4. (1, 5) gets 4 because the border cell beside it is not a source.
    GridPtr p(Grid::CalculateProximityPrecise(g.get(), 0.5f, 3.0f));
    EXPECT_EQ(p->At(10, 10), 0.0f);
    EXPECT_EQ(p->At(11, 10), 1.0f);
    EXPECT_FLOAT_EQ(p->At(11, 11), std::sqrt(2.0f));
    EXPECT_EQ(p->At(13, 10), 3.0f);
    EXPECT_EQ(p->At(14, 10), 4.0f);
    EXPECT_EQ(p->At(1, 5), 4.0f);

    GridPtr region = MakeGrid(9);
    for (int y = 2; y <= 6; ++y)
        for (int x = 2; x <= 6; ++x)
            region->At(x, y) = 1.0f;
    // Inside the region the count of steps grows inward from its edge: 1 on the edge ring, 2 next
    // and 3 at the centre. Cells outside the region stay 0. A maximum of 0 keeps only the edge
    // ring at 1.
    GridPtr steps(Grid::CalculateProximity(region.get(), 0.5f, 10.0f));
    EXPECT_EQ(steps->At(2, 4), 1.0f);
    EXPECT_EQ(steps->At(3, 3), 2.0f);
    EXPECT_EQ(steps->At(4, 4), 3.0f);
    EXPECT_EQ(steps->At(1, 4), 0.0f);
    GridPtr one(Grid::CalculateProximity(region.get(), 0.5f, 0.0f));
    EXPECT_EQ(one->At(2, 4), 1.0f);
    EXPECT_EQ(one->At(3, 3), 0.0f);
}

TEST(GridStamps, CircleFallsOffAndReportsWrittenRange)
{
    GridPtr g = MakeGrid(10);
    float low = 0.0f, high = 10.0f;
    // The centre (500, 500) falls in cell (5, 5). The value falls off linearly to 0 at 400: 1 -
    // 200 / 400 = 0.5 at (7, 5) and 1 - 300 / 400 = 0.25 at (8, 5). low and high return the
    // smallest and largest values written.
    ZEK::GridCircle(g.get(), 1.0f, YOK::Point(500, 500), 0, 400, 100, low, high, nullptr, ZEK::AddValueToGrid);
    EXPECT_EQ(g->At(5, 5), 1.0f);
    EXPECT_FLOAT_EQ(g->At(7, 5), 0.5f);
    EXPECT_FLOAT_EQ(g->At(8, 5), 0.25f);
    EXPECT_EQ(g->At(9, 5), 0.0f);
    EXPECT_EQ(high, 1.0f);
    EXPECT_GT(low, 0.0f);
    EXPECT_LT(low, 0.25f);
    float nlow = 0.0f, nhigh = 10.0f;
    // A circle wholly outside the grid writes nothing, so low comes back as 1 and high as 0.
    ZEK::GridCircle(g.get(), 1.0f, YOK::Point(-5000, 500), 0, 400, 100, nlow, nhigh, nullptr, ZEK::AddValueToGrid);
    EXPECT_EQ(nlow, 1.0f);
    EXPECT_EQ(nhigh, 0.0f);
}

TEST(GridStamps, DiscsClampAndSet)
{
    GridPtr g = MakeGrid(5);
    g->At(1, 2) = 0.1f;
    g->At(2, 2) = 0.9f;
    g->At(3, 2) = 0.4f;
    float low = 0.2f, high = 0.5f;
    // Inside the disc each cell is raised to at least 0.3 and then clamped to low..high. So 0.1
    // becomes 0.3, 0.9 becomes 0.5 and 0.4 stays. low and high come back as the range written, 0.3
    // to 0.5.
    Grid::SetMax(g.get(), 0.3f, YOK::Point(2, 2), 1, 1, low, high);
    EXPECT_FLOAT_EQ(g->At(1, 2), 0.3f);
    EXPECT_FLOAT_EQ(g->At(2, 2), 0.5f);
    EXPECT_FLOAT_EQ(g->At(3, 2), 0.4f);
    EXPECT_EQ(g->At(3, 3), 0.0f); // the corner lies outside the disc
    EXPECT_FLOAT_EQ(low, 0.3f);
    EXPECT_FLOAT_EQ(high, 0.5f);
    g->At(2, 1) = -1.0f;
    // The clamp caps cells at 0.35 and also lifts the -1 to 0.
    Grid::ClampMaxValue(g.get(), 0.35f, YOK::Point(2, 2), 1, 1);
    EXPECT_FLOAT_EQ(g->At(2, 2), 0.35f);
    EXPECT_EQ(g->At(2, 1), 0.0f);
    Grid::SetValue(g.get(), 7.0f, YOK::Point(2, 2), 1, 0); // cell size 0 touches nothing
    EXPECT_FLOAT_EQ(g->At(2, 2), 0.35f);
}

TEST(GridStamps, EllipseWritesInsideAndHalvesTheRest)
{
    GridPtr g = MakeGrid(16);
    // Cells inside the ellipse get the full value 2, a fringe gets half of it, and the far corner
    // stays 0.
    Grid::Add(g.get(), 2.0f, YOK::Point(8, 8), 30, 5, 3, 0, 1);
    EXPECT_EQ(g->At(8, 8), 2.0f);
    int inside = 0, half = 0;
    for (size_t i = 0; i < g->count; ++i)
    {
        inside += g->cells[i] == 2.0f;
        half += g->cells[i] == 1.0f;
    }
    EXPECT_GT(inside, 20);
    EXPECT_GT(half, 0);
    EXPECT_EQ(g->At(0, 0), 0.0f);
}

TEST(GridSearches, ClosestSpiralAndLine)
{
    GridPtr g = MakeGrid(16);
    // When no cell passes the threshold the result is (-1, -1) with an unset z. A found cell keeps
    // the query's z, and a query standing on the cell returns that cell.
    EXPECT_EQ(Grid::GetClosest(g.get(), YOK::Point(3, 3, 77), 0.5f), YOK::Point(-1, -1, YOK::kUnsetZ));
    g->At(6, 3) = 1.0f;
    EXPECT_EQ(Grid::GetClosest(g.get(), YOK::Point(3, 3, 77), 0.5f), YOK::Point(6, 3, 77));
    EXPECT_EQ(Grid::GetClosest(g.get(), YOK::Point(6, 3, 5), 0.5f), YOK::Point(6, 3, 5));

    // The spiral from (0, 0) reaches the one marked cell at (6, 3).
    EXPECT_EQ(Grid::GetClosestInASpiral(g.get(), YOK::Point(0, 0), 0.5f), YOK::Point(6, 3, YOK::kUnsetZ));
    GridPtr none = MakeGrid(16);
    EXPECT_EQ(Grid::GetClosestInASpiral(none.get(), YOK::Point(0, 0), 0.5f), YOK::Point(-1, -1, YOK::kUnsetZ));

    GridPtr line = MakeGrid(16);
    line->At(4, 2) = 1.0f; // four steps right, two half rows down
    EXPECT_EQ(Grid::GetClosestSL(line.get(), YOK::Point(0, 0), YOK::Point(1024, -512), 0.5f),
              YOK::Point(4, 2, YOK::kUnsetZ));
    // A walk that finds nothing ends once it leaves the grid.
    EXPECT_EQ(Grid::GetClosestSL(none.get(), YOK::Point(3, 3), YOK::Point(1, 1), 0.5f),
              YOK::Point(-1, -1, YOK::kUnsetZ));
    // A null grid gives the not-found point.
    EXPECT_EQ(Grid::GetClosestSL(nullptr, YOK::Point(3, 3), YOK::Point(0, 0), 0.0f), YOK::Point(-1, -1, YOK::kUnsetZ));
}

} // namespace zekGridTests
