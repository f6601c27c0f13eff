#include "RSpans.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace RSpansTests
{

using YOK::Point;
using YOK::RSpans;

// "r:min-max" for every non-empty row.
std::string Rows(const RSpans& g)
{
    std::string out;
    for (int r = 0; r < g.RowCount(); ++r)
        if (!g.rows[r].IsEmpty())
            out += (out.empty() ? "" : " ") + std::to_string(r) + ":" + std::to_string(g.rows[r].min) + "-" +
                   std::to_string(g.rows[r].max);
    return out;
}

RSpans Grid(int cell = 200, int rows = 10, int cols = 10)
{
    RSpans g(cell);
    g.Resize(rows, cols);
    return g;
}

TEST(RSpans, GamePointMarksTheVerticesOfItsCell)
{
    struct Case
    {
        Point p;
        const char* rows;
    } cases[] = {
        {{400, 200}, "1:2-2"},         // on a lattice vertex
        {{400, 300}, "1:2-2 2:2-2"},   // on a vertical lattice line
        {{450, 200}, "1:2-3"},         // on a horizontal lattice line
        {{450, 300}, "1:2-3 2:2-3"},   // inside a cell
        {{1950, 1950}, "9:9-10"},      // the next row lies outside the lattice: ignored
    };
    for (const Case& c : cases)
    {
        RSpans g = Grid();
        g.addGamePoint(c.p);
        EXPECT_EQ(Rows(g), c.rows) << c.p.x << "," << c.p.y;
    }
}

TEST(RSpans, LineRasterisers)
{
    RSpans cover = Grid(), plain = Grid();
    cover.rasterizeLine<true, false>(Point(0, 100), Point(1000, 100));
    plain.rasterizeLine<false, false>(Point(0, 100), Point(1000, 100));
    EXPECT_EQ(Rows(cover), "0:0-5 1:0-5");
    EXPECT_EQ(Rows(plain), "0:0-5");

    RSpans none = Grid();
    none.rasterizeLine<false, false>(Point(300, 300), Point(300, 300, 5));
    EXPECT_EQ(Rows(none), "");

    // Heights along a steep segment: each row keeps the height where its ends were set.
    RSpans h = Grid();
    h.rasterizeLine<false, true>(Point(0, 0, 0), Point(200, 800, 800));
    EXPECT_EQ(Rows(h), "0:0-0 1:0-0 2:0-0 3:0-0 4:1-1");
    EXPECT_EQ(h.rowsZ[4].zMin, 800);
    // Samples at y 400..550 all meet the row's min; only the first filled the empty row's max.
    EXPECT_EQ(h.rowsZ[2].zMin, 550);
    EXPECT_EQ(h.rowsZ[2].zMax, 400);
}

TEST(RSpans, OutsideTheLatticeIsClippedNotWritten)
{
    RSpans g = Grid(200, 4, 4);
    g.rasterizeLine<false, false>(Point(-5000, 300), Point(5000, 300));
    g.rasterizeLine<true, false>(Point(100, -9000), Point(100, 9000));
    g.rasterizeLine<false, false>(Point(INT32_MIN, INT32_MIN), Point(INT32_MAX, INT32_MAX));
    std::vector<std::string> walked;
    g.ForEachActiveRow([&](int r, int c0, int c1) {
        walked.push_back(std::to_string(r) + ":" + std::to_string(c0) + "-" + std::to_string(c1));
    });
    // Row 1 ran beyond both sides and the diagonal across the whole int range; the walk clips to four columns.
    EXPECT_EQ(walked, (std::vector<std::string>{"0:0-1", "1:0-3", "2:0-2", "3:0-3"}));
}

struct RowRecorder
{
    std::vector<std::string> calls;
    int stopAfter = 100;
    bool operator()(RSpans& g, const Point*)
    {
        std::string rows;
        g.ForEachActiveRow([&](int r, int c0, int c1) {
            rows += (rows.empty() ? "" : " ") + std::to_string(r) + ":" + std::to_string(c0) + "-" + std::to_string(c1);
        });
        calls.push_back(rows);
        return int(calls.size()) < stopAfter;
    }
};

TEST(RSpans, TrianglesSeeOnlyTheirOwnRows)
{
    RSpans g = Grid();
    const Point tris[] = {
        {0, 0},     {1000, 0},   {0, 1000},   // rows 0-5
        {500, 400}, {500, 400},  {500, 400},  // a point on a row line: one row, nothing marked
        {0, 1400},  {1000, 1400}, {400, 1400}, // flat, one row: still passed on
        {0, 1800},  {200, 1800}, {0, 1900},
    };
    RowRecorder r = g.rasterizeTriangles<false, false>(tris, 4, RowRecorder());
    ASSERT_EQ(r.calls.size(), 3u);
    EXPECT_EQ(r.calls[0], "0:0-5 1:0-4 2:0-3 3:0-2 4:0-1 5:0-0");
    EXPECT_EQ(r.calls[1], "7:0-5");
    EXPECT_EQ(r.calls[2], "9:0-1");
    // Rows left from the first triangle stay marked but were not visited again; the range is reset afterwards.
    EXPECT_EQ(g.activeBegin, 0);
    EXPECT_EQ(g.activeEnd, 10);

    RowRecorder stop;
    stop.stopAfter = 1;
    const RowRecorder stopped = g.rasterizeTriangles<false, false>(tris, 4, stop);
    EXPECT_EQ(stopped.calls.size(), 1u);
}

struct Batches
{
    std::vector<std::pair<int, int>> seen;
    std::vector<std::string> rows;
    bool operator()(RSpans& g, int start, int end, int margin)
    {
        EXPECT_EQ(margin, 512);
        seen.emplace_back(start, end);
        std::string text;
        g.ForEachActiveRow([&](int r, int c0, int c1) {
            text += (text.empty() ? "" : " ") + std::to_string(r) + ":" + std::to_string(c0) + "-" + std::to_string(c1);
        });
        rows.push_back(text);
        return true;
    }
};

TEST(RSpans, RoadSweepInBatches)
{
    RSpans g = Grid(200, 20, 40);
    const Point zero[] = {{1000, 1000}, {1000, 1000}, {1000, 1000}, {1000, 1000}};
    EXPECT_TRUE(g.rasterizeBS3(zero, 400, Batches()).seen.empty());

    // Under 50 units long: one batch, one cross-section at the end.
    const Point tiny[] = {{1000, 1000}, {1010, 1000}, {1020, 1000}, {1030, 1000}};
    Batches one = g.rasterizeBS3(tiny, 400, Batches());
    ASSERT_EQ(one.seen.size(), 1u);
    EXPECT_EQ(one.rows[0], "4:5-6 5:5-6 6:5-6");

    // A straight road along x: 8 batches of 512 cover it, each piece a band of rows 4-6.
    const Point road[] = {{1000, 1000}, {2000, 1000}, {3000, 1000}, {4000, 1000}};
    Batches all = g.rasterizeBS3(road, 400, Batches());
    ASSERT_EQ(all.seen.size(), 8u);
    EXPECT_EQ(all.seen.front(), std::make_pair(0, 512));
    EXPECT_EQ(all.seen.back(), std::make_pair(3584, 4096));
    // Each piece runs from the previous closing cross-section to its own.
    EXPECT_EQ(all.rows[0], "4:5-7 5:5-7 6:5-7");
    EXPECT_EQ(all.rows[1], "4:6-9 5:6-9 6:6-9");
    EXPECT_EQ(all.rows[7], "4:18-20 5:18-20 6:18-20");
    EXPECT_EQ(g.activeEnd, 20);
}

} // namespace RSpansTests
