#include "zekEntityMoment.h"

#include <gtest/gtest.h>

namespace zekEntityMomentTests
{

struct MomentCase
{
    bool looping;
    int duration;
    int time;
    bool reversed;
    int n;
    const char* type;
    const char* expectedType;
    int expectedDistance;
    int expectedIndex;
};

TEST(zekEntityMoment, SearchesForwardAndBackAcrossTheLoop)
{
    const ZEK::EntityMoment moments[] = {{"A", 100, {}}, {"B", 200, {}}, {"A", 400, {}}};
    const MomentCase cases[] = {
        {false, 1000, 150, false, 0, "A", "A", 250, 2},
        {false, 1000, 150, false, 1, "A", "", -1, -1},
        {true, 1000, 900, false, 0, "A", "A", 200, 0},
        {false, 1000, 250, true, 0, "", "B", 50, 1},
        {false, 1000, 250, true, 1, "", "A", 150, 0},
        {true, 1000, 50, true, 0, "B", "B", 850, 1},
        {true, 1000, 50, false, 0, "C", "", -1, -1},
        {true, 1000, 50, true, 0, "C", "", -1, -1},
        {true, 0, 500, false, 0, "A", "", -1, -1},
        {true, 1000, 450, false, 3, "", "A", 1650, 0},
    };
    for (const MomentCase& c : cases)
    {
        int index = 99;
        const ZEK::EntityMoment found =
            ZEK::IterateMomentList(moments, 3, c.duration, c.looping, c.time, c.reversed, c.n, c.type, &index);
        EXPECT_STREQ(found.type.c_str(), c.expectedType) << c.time << " n=" << c.n;
        EXPECT_EQ(found.time, c.expectedDistance) << c.time << " n=" << c.n;
        EXPECT_EQ(index, c.expectedIndex) << c.time << " n=" << c.n;
        EXPECT_EQ(found.sound, YOK::StrID());
    }
}

} // namespace zekEntityMomentTests
