// Debug statistics graphs: creation and stacking, the ring buffer, windows, clearing and deletion.
#include "reDSG.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace reDSGTests
{

// Every test starts and ends with no graphs. The graphs persist across tests, and a new graph's
// position depends on how many already exist.
class DSG : public ::testing::Test
{
  protected:
    void SetUp() override { QV::DSG_DeleteAll(); }
    void TearDown() override { QV::DSG_DeleteAll(); }
    // A missing graph fails the test with its name but still returns a default TDSG, so the
    // caller's later checks run instead of crashing.
    static QV::TDSG Get(const char* name)
    {
        QV::TDSG g;
        EXPECT_TRUE(QV::DSG_Get(YOK::StrID(name), g)) << name;
        return g;
    }
};

TEST_F(DSG, GraphsStackBelowEachOtherAndDeleteClosesTheGap)
{
    EXPECT_TRUE(QV::DSG_Create(YOK::StrID("a")));
    QV::DSG_SetValueRange(YOK::StrID("a"), 0.0f, 5.0f);
    EXPECT_FALSE(QV::DSG_Create(YOK::StrID("a")));
    EXPECT_EQ(Get("a").max, 5.0f); // the second create changed nothing
    EXPECT_TRUE(QV::DSG_Create(YOK::StrID("b")));
    EXPECT_TRUE(QV::DSG_Create(YOK::StrID("c")));
    // Each graph is 150 high and placed 160 below the one before: 150, 150 + 160 = 310, 310 + 160
    // = 470.
    const int ys[] = {150, 310, 470};
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i)
    {
        const QV::TDSG g = Get(names[i]);
        EXPECT_EQ(g.x, 50);
        EXPECT_EQ(g.y, ys[i]);
        EXPECT_EQ(g.width, 600);
        EXPECT_EQ(g.height, 150);
        EXPECT_EQ(g.history.size(), 600u);
    }
    QV::DSG_Delete(YOK::StrID("a"));
    EXPECT_FALSE(QV::DSG_Get(YOK::StrID("a"), *std::make_unique<QV::TDSG>()));
    EXPECT_EQ(Get("b").y, 150);
    EXPECT_EQ(Get("c").y, 310);
}

TEST_F(DSG, HistoryWrapsAndSurvivesHeightChanges)
{
    const YOK::StrID g("ring");
    QV::DSG_Create(g);
    // 601 pushes into 600 slots: push 601 wraps to slot 0, so slot 1 still holds 2 and the write
    // index has moved on to 1.
    for (int i = 1; i <= 601; ++i)
        QV::DSG_PushValue(g, float(i));
    QV::TDSG r = Get("ring");
    EXPECT_EQ(r.history[0], 601.0f);
    EXPECT_EQ(r.history[1], 2.0f);
    EXPECT_EQ(r.writeIndex, 1);

    QV::DSG_SetWindow(g, 10, 20, 600, 80); // same width: history kept
    r = Get("ring");
    EXPECT_EQ(r.history[0], 601.0f);
    EXPECT_EQ(r.writeIndex, 1);
    EXPECT_EQ(r.y, 20);
    // A different width reallocates the history: every slot becomes NaN and writing restarts at
    // slot 0.
    QV::DSG_SetWindow(g, 10, 20, 300, 80); // new width: a fresh history
    r = Get("ring");
    EXPECT_EQ(r.history.size(), 300u);
    EXPECT_TRUE(std::isnan(r.history[0]));
    EXPECT_EQ(r.writeIndex, 0);

    QV::DSG_PushValue(g, 7.0f);
    // The clear takes no id, so it resets the history and write index of every graph.
    QV::DSG_Clear();
    r = Get("ring");
    EXPECT_EQ(r.writeIndex, 0);
    for (float v : r.history)
        ASSERT_TRUE(std::isnan(v));

    // Width 0: no slot, the push is ignored.
    QV::DSG_SetWindow(g, 0, 0, 0, 10);
    QV::DSG_PushValue(g, 1.0f);
    r = Get("ring");
    EXPECT_TRUE(r.history.empty());
    EXPECT_EQ(r.writeIndex, 0);
    // There is no graph with this id; the test only needs the push to return without effect.
    QV::DSG_PushValue(YOK::StrID("missing"), 1.0f);
}

} // namespace reDSGTests
