/*
 * Tests the height setters and the draw operation that shapes terrain under triangle lists,
 * through the flattening fixture. Square builds two flat triangles over a square of vertices, and
 * Flatten resets the block grid and spans before running FlattenTerrainOperation on a main list
 * and an optional max list. Commit set to false is a preview: it changes only the visible heights
 * and marks nothing. Set to true, it writes the base heights too and blocks the shaped vertices,
 * and a later draw leaves blocked vertices as they are. PlaneOfTriangle and PlaneHeightAt are
 * checked to clamp to the unsigned 16-bit range.
 */
#include "FlatteningFixture.h"

namespace TerrainHeightDrawTests
{

using constructiontest::Point;
using ZEK::TerrainFlattening;

class TerrainHeightDrawTest : public constructiontest::FlatteningTest
{
  protected:
    // A flat triangle pair over columns/rows c0..c1 at height z (units).
    static std::vector<Point> Square(int c0, int c1, int z)
    {
        // Uses x0 and x1 for both axes, so the square spans columns and rows c0..c1 at 200 units
        // per vertex, split along its diagonal.
        const int x0 = c0 * 200, x1 = c1 * 200;
        return {Point(x0, x0, z), Point(x1, x0, z), Point(x1, x1, z),
                Point(x0, x0, z), Point(x1, x1, z), Point(x0, x1, z)};
    }
    // The spans must be cleared before each draw; the counts are triangles, three points each, and
    // a null max list gives a max count of 0.
    template <bool Commit>
    void Flatten(const std::vector<Point>& main, const std::vector<Point>* max, int radius)
    {
        TerrainFlattening::SetTerrain(terrain);
        TerrainFlattening::spans.ClearRows(0, H - 1);
        TerrainFlattening::FlattenTerrainOperation<Commit> op;
        op.main = &main;
        op.max = max;
        op.mainCount = int(main.size() / 3);
        op.maxCount = max ? int(max->size() / 3) : 0;
        op.radius = radius;
        op();
    }
};

TEST_F(TerrainHeightDrawTest, PlaneHeightsStayInsideTheU16Range)
{
    struct Case
    {
        const char* name;
        Point a, b, c;
        int expected;
    } cases[] = {
        {"700 m plane", Point(0, 0, 70000), Point(1000, 0, 70000), Point(0, 1000, 70000), 65535},
        {"below 0", Point(0, 0, -500), Point(1000, 0, -500), Point(0, 1000, -500), 0},
        {"vertical", Point(0, 0, 0), Point(1000, 0, 0), Point(0, 0, 1000), 0},
        {"tilted", Point(0, 0, 1000), Point(1000, 0, 2000), Point(0, 1000, 1000), 1400},
    };
    for (const Case& k : cases)
    {
        const Point tri[3] = {k.a, k.b, k.c};
        // In the tilted case z = 1000 + x, and vertex (2, 2) lies at x 400, giving 1400; the other
        // cases clamp to 65535 or fall to 0.
        EXPECT_EQ(ZEK::PlaneHeightAt(ZEK::PlaneOfTriangle(tri), 2, 2), k.expected) << k.name;
    }
}

TEST_F(TerrainHeightDrawTest, SettersKeepBlockedVerticesAndNeedTheBlockGrid)
{
    TerrainFlattening::SetTerrain(terrain);
    TerrainFlattening::m_blockGrid->WriteLine(true, 3, 3, 3);
    SetBase(4, 4, 500);
    ZEK::FSetMaxHeight<true>::Apply(2, 2, 0); // a vertical triangle's height lowers unblocked ground to 0
    ZEK::FSetMaxHeight<true>::Apply(3, 3, 0);
    // Vertex (4, 4), at 500, is above 0 and keeps its height.
    ZEK::FSetMinHeight<true>::Apply(4, 4, 0);     // raises nothing, still marks
    ZEK::FSetMinHeight<false>::Apply(5, 5, 3000); // preview: visible only, no mark
    EXPECT_EQ(Base(2, 2), 0);
    EXPECT_EQ(Vis(2, 2), 0);
    // Blocked vertex (3, 3) keeps the ground height.
    EXPECT_EQ(Base(3, 3), kGround);
    EXPECT_EQ(Base(4, 4), 500);
    EXPECT_TRUE(TerrainFlattening::IsBlocked(4, 4));
    EXPECT_EQ(Base(5, 5), kGround);
    EXPECT_EQ(Vis(5, 5), 3000);
    EXPECT_FALSE(TerrainFlattening::IsBlocked(5, 5));

    // Without a block grid only FSetHeight writes.
    TerrainFlattening::m_blockGrid.reset();
    // With the block grid gone, this setter leaves (6, 6) at the ground height.
    ZEK::FSetUnblockedHeight<true>::Apply(6, 6, 2000);
    ZEK::FSetHeight::Apply(7, 7, 2000);
    EXPECT_EQ(Base(6, 6), kGround);
    EXPECT_EQ(Base(7, 7), 2000);
}

TEST_F(TerrainHeightDrawTest, SmoothingOfNothingOrRadiusZeroChangesNothing)
{
    TerrainFlattening::SetTerrain(terrain);
    TerrainFlattening::spans.ClearRows(0, H - 1);
    // Empty spans smooth nothing and give an all-zero box.
    const YOK::Box none = TerrainFlattening::SmoothTerrain(6, true);
    EXPECT_EQ(none, YOK::Box(Point(0, 0), Point(0, 0)));

    Footprint(10, 14, 10, 14);
    for (int r = 10; r <= 14; ++r)
        for (int c = 10; c <= 14; ++c)
            SetVis(c, r, 4000);
    std::vector<unsigned short> before(terrain->GetVisibleHeightMap(),
                                       terrain->GetVisibleHeightMap() + W * H);
    // Radius 0 leaves every visible height as it was, even around a raised footprint.
    TerrainFlattening::SmoothTerrain(0, true);
    EXPECT_EQ(
        std::vector<unsigned short>(terrain->GetVisibleHeightMap(), terrain->GetVisibleHeightMap() + W * H),
        before);
}

TEST_F(TerrainHeightDrawTest, PreviewThenCommitFlattensAndFadesOutward)
{
    const std::vector<Point> square = Square(10, 14, 3000);
    // Radius 4 fades the edge: column 9, just outside, lies between the ground and 3000, and
    // column 5 is beyond the reach.
    Flatten<false>(square, nullptr, 4);
    EXPECT_EQ(Vis(12, 12), 3000);
    EXPECT_EQ(Base(12, 12), kGround);
    EXPECT_FALSE(TerrainFlattening::IsBlocked(12, 12));
    // The fade: between the shaped height and the ground next to the square, the ground beyond the reach
    // kept.
    EXPECT_GT(Vis(9, 12), kGround);
    EXPECT_LT(Vis(9, 12), 3000);
    EXPECT_EQ(Vis(5, 12), kGround);

    // The commit copies the faded heights into the base map too, but blocks only the square's own
    // vertices.
    Flatten<true>(square, nullptr, 4);
    EXPECT_EQ(Base(12, 12), 3000);
    EXPECT_EQ(Vis(12, 12), 3000);
    EXPECT_TRUE(TerrainFlattening::IsBlocked(12, 12));
    EXPECT_EQ(Base(9, 12), Vis(9, 12));
    EXPECT_GT(Base(9, 12), kGround);
    EXPECT_LT(Base(9, 12), 3000);
    EXPECT_FALSE(TerrainFlattening::IsBlocked(9, 12));

    // Drawn again at another height, the committed vertices stay.
    const std::vector<Point> higher = Square(10, 14, 6000);
    // The vertices blocked by the first commit stay at 3000.
    Flatten<true>(higher, nullptr, 4);
    EXPECT_EQ(Base(12, 12), 3000);
}

TEST_F(TerrainHeightDrawTest, MaxHeightListCutsAndMinListFills)
{
    SetBase(11, 11, 5000);
    SetVis(11, 11, 5000);
    SetBase(12, 12, 100);
    SetVis(12, 12, 100);
    const std::vector<Point> floor = Square(10, 14, 2000), roof = Square(10, 14, 2000);
    // The roof list cuts (11, 11) down from 5000 and the floor list lifts (12, 12) from 100, both
    // to 2000, while the preview keeps base (11, 11) at 5000.
    Flatten<false>(floor, &roof, 2);
    EXPECT_EQ(Vis(11, 11), 2000);
    EXPECT_EQ(Vis(12, 12), 2000);
    EXPECT_EQ(Base(11, 11), 5000);
    // On commit the floor pass claims its vertices first, so the roof pass leaves them as the floor left
    // them.
    Flatten<true>(floor, &roof, 2);
    EXPECT_EQ(Base(12, 12), 2000);
    EXPECT_EQ(Base(11, 11), 5000);
    EXPECT_TRUE(TerrainFlattening::IsBlocked(11, 11));
}

} // namespace TerrainHeightDrawTests
