// The first-fit range list: allocation, tail-first allocation, freeing with merges and bad frees.
#include "crBWList.h"

#include <vector>

namespace crBWListTests
{
using Runs = std::vector<std::pair<uint32_t, bool>>;

Runs RunsOf(const QV::BWList& list)
{
    Runs runs;
    for (const QV::BWList::Run& run : list.GetRuns())
        runs.emplace_back(run.size, run.used);
    return runs;
}

TEST(BWList, AllocatesFirstFitAndMergesOnFree)
{
    QV::BWList list;
    list.Grow(100, false);
    unsigned a = 0, b = 0;
    ASSERT_TRUE(list.Allocate(30, a));
    ASSERT_TRUE(list.Allocate(30, b));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 30u);
    EXPECT_EQ(RunsOf(list), (Runs{{30, true}, {30, true}, {40, false}}));
    list.Free(a);
    list.Free(b);
    EXPECT_EQ(RunsOf(list), (Runs{{100, false}}));
    EXPECT_EQ(list.GetFree(), 100u);
    EXPECT_EQ(list.GetAllocated(), 0u);

    // A hole is reused first; a free middle run merges with both neighbours.
    unsigned c = 0, d = 0, e = 0;
    ASSERT_TRUE(list.Allocate(10, c));
    ASSERT_TRUE(list.Allocate(10, d));
    ASSERT_TRUE(list.Allocate(10, e));
    list.Free(c);
    list.Free(e);
    unsigned again = 0;
    ASSERT_TRUE(list.Allocate(5, again));
    EXPECT_EQ(again, 0u);
    list.Free(again);
    list.Free(d);
    EXPECT_EQ(RunsOf(list), (Runs{{100, false}}));
}

TEST(BWList, TailFirstTakesTheFreeTail)
{
    QV::BWList list;
    list.Grow(60, true);
    list.Grow(40, false);
    unsigned start = 0;
    ASSERT_TRUE(list.Allocate(20, start, true));
    EXPECT_EQ(start, 60u);
    EXPECT_EQ(RunsOf(list), (Runs{{60, true}, {20, true}, {20, false}}));

    // Free space grows the free tail; used space is a run of its own.
    list.Grow(10, false);
    list.Grow(5, true);
    EXPECT_EQ(RunsOf(list), (Runs{{60, true}, {20, true}, {30, false}, {5, true}}));
    EXPECT_EQ(list.GetTotal(), 115u);
    list.Clear();
    EXPECT_TRUE(RunsOf(list).empty());
}

TEST(BWList, RefusesWhatCannotFitAndIgnoresBadFrees)
{
    QV::BWList list;
    unsigned start = 7;
    EXPECT_FALSE(list.Allocate(1, start));
    EXPECT_EQ(start, unsigned(-1));
    list.Grow(30, false);
    list.Grow(30, false);
    EXPECT_FALSE(list.Allocate(0, start));
    EXPECT_FALSE(list.Allocate(61, start));
    ASSERT_TRUE(list.Allocate(30, start));
    ASSERT_TRUE(list.Allocate(30, start));
    EXPECT_EQ(start, 30u);
    list.Free(5);  // no run begins there
    list.Free(60); // past the end
    EXPECT_EQ(list.GetAllocated(), 2u);
    list.Free(0);
    list.Free(0); // already free
    EXPECT_EQ(RunsOf(list), (Runs{{30, false}, {30, true}}));
    EXPECT_EQ(list.GetFree(), 30u);
    list.Free(30);
}

} // namespace crBWListTests
