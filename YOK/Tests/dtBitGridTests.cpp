/*
 * Checks BitGrid, a packed grid of bits placed at an origin: row stride, the default returned
 * outside, setting and reading inside, the tight bounds of set cells, and the rectangle covered.
 * Coordinates and boxes use Point and Box, with U marking an unset height.
 */
#include "dtBitGrid.h"

#include "crTestPoints.h"

#include <gtest/gtest.h>

using namespace YOK;

namespace
{

using TestPoints::U;

} // namespace

TEST(dtBitGrid, Stride)
{
    // The stride is width / 8 + 1 bytes: 16 gives 3, 10 gives 2 and 7 gives 1.
    EXPECT_EQ(BitGrid(Point(16, 1, U), false).Stride(), 3);
    EXPECT_EQ(BitGrid(Point(10, 1, U), false).Stride(), 2);
    EXPECT_EQ(BitGrid(Point(7, 1, U), false).Stride(), 1);
}

TEST(dtBitGrid, OutsideReadsTheDefaultAndRefusesWrites)
{
    for (bool def : {false, true})
    {
        BitGrid g(Point(10, 4, U), def);
        // The last point uses the extreme int32 values, so the range check must hold at both ends
        // of the type.
        const Point outside[] = {{-1, 0}, {10, 0}, {0, -1}, {0, 4}, {10, 4}, {-2147483647 - 1, 2147483647}};
        for (const Point& p : outside)
        {
            EXPECT_EQ(g.Get(p), def);
            EXPECT_FALSE(g.Set(p, !def));
            EXPECT_EQ(g.Get(p), def);
        }
        // Inside cells start clear even when the outside default is true, and an empty grid's
        // bounds are the zero box.
        EXPECT_FALSE(g.Get(9, 3)); // inside cells start cleared
        EXPECT_EQ(g.GetBounds(), Box(Point(0, 0, U), Point(0, 0, U)));
    }
}

TEST(dtBitGrid, SetGetAndBoundsWithOrigin)
{
    // Origin (100, 200) and size 16 by 8: Set and Get take world coordinates, while GetBounds
    // reports a half-open box relative to the origin.
    BitGrid g(Point(100, 200, U), Point(16, 8, U), false);
    EXPECT_TRUE(g.Set(105, 203, true));
    EXPECT_TRUE(g.Get(105, 203));
    EXPECT_FALSE(g.Get(5, 3)); // grid coordinates, not cells
    EXPECT_EQ(g.GetBounds(), Box(Point(5, 3, U), Point(6, 4, U)));

    EXPECT_TRUE(g.Set(Point(115, 201), true));
    EXPECT_TRUE(g.Set(Point(100, 207), true));
    EXPECT_EQ(g.GetBounds(), Box(Point(0, 1, U), Point(16, 8, U)));

    EXPECT_TRUE(g.Set(115, 201, false));
    EXPECT_TRUE(g.Set(100, 207, false));
    EXPECT_FALSE(g.Get(115, 201));
    // Clearing the two outer cells shrinks the bounds back to the one remaining cell, so the
    // bounds follow the current bits.
    EXPECT_EQ(g.GetBounds(), Box(Point(5, 3, U), Point(6, 4, U)));
}

TEST(dtBitGrid, LastByteOfTheStore)
{
    BitGrid g(Point(10, 4, U), false);
    EXPECT_TRUE(g.Set(9, 3, true));
    EXPECT_TRUE(g.Get(9, 3));
    EXPECT_EQ(g.GetBounds(), Box(Point(9, 3, U), Point(10, 4, U)));
    EXPECT_FALSE(g.Set(10, 3, true)); // the spare bits of the last byte are not cells
    EXPECT_EQ(g.GetBounds(), Box(Point(9, 3, U), Point(10, 4, U)));

    BitGrid w(Point(16, 2, U), false); // width a multiple of 8: the spare byte stays clear
    EXPECT_TRUE(w.Set(15, 1, true));
    EXPECT_EQ(w.GetBounds(), Box(Point(15, 1, U), Point(16, 2, U)));
}

TEST(dtBitGrid, Rect)
{
    EXPECT_EQ(BitGrid(Point(10, 4, U), false).GetRect(), Box(Point(0, 0, U), Point(10, 4, U)));
    // The rectangle runs from the origin to origin plus size; with an unset size height, both
    // corners lose their height.
    EXPECT_EQ(BitGrid(Point(-5, 7, 3), Point(10, 4, 2), false).GetRect(),
              Box(Point(-5, 7, 3), Point(5, 11, 5)));
    EXPECT_EQ(BitGrid(Point(-5, 7, 3), Point(10, 4, U), false).GetRect(),
              Box(Point(-5, 7, U), Point(5, 11, U)));
}

TEST(dtBitGrid, NegativeSizeIsEmpty)
{
    BitGrid g(Point(-8, -3, U), true);
    EXPECT_TRUE(g.Get(0, 0));
    EXPECT_FALSE(g.Set(0, 0, false));
    EXPECT_EQ(g.GetBounds(), Box(Point(0, 0, U), Point(0, 0, U)));
}
