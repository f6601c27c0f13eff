/*
 * Checks IterateMomentList, which finds the n-th moment of a type counted from a time, forward or
 * backward through an animation of a given duration, looping or not, and reports its index and, in
 * the returned moment's time field, its distance from that time. The first test gives fixed cases;
 * the second compares the function with Walked, a search that steps one pass of the animation at a
 * time, then probes counts and times near the int limit.
 */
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
    // At 150, A at 100 is behind, so the next A is 400: distance 250, index 2. Looping at 900 with
    // duration 1000, the next A is 100 in the following pass: 1000 - 900 + 100 = 200. Backward
    // from 50, the last B is 200 in the previous pass: 50 + 1000 - 200 = 850. The last row at 450
    // counts 100, 200 and 400 of the next pass, then 100 again: 2100 - 450 + 1000 = 1650.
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
        // Starts at 99 so each row checks that the index is written, -1 when nothing is found.
        int index = 99;
        const ZEK::EntityMoment found =
            ZEK::IterateMomentList(moments, 3, c.duration, c.looping, c.time, c.reversed, c.n, c.type, &index);
        EXPECT_STREQ(found.type.c_str(), c.expectedType) << c.time << " n=" << c.n;
        EXPECT_EQ(found.time, c.expectedDistance) << c.time << " n=" << c.n;
        EXPECT_EQ(index, c.expectedIndex) << c.time << " n=" << c.n;
        EXPECT_EQ(found.sound, YOK::StrID());
    }
}

// The search as the pass-by-pass walk states it; bounded, for small cases only.
ZEK::EntityMoment Walked(const ZEK::EntityMoment* m, int count, int d, int t, bool reversed, int n,
                         const YOK::StrID& type, int& index)
{
    index = -1;
    ZEK::EntityMoment none;
    none.time = -1;
    int counted = 0;
    for (int64_t k = 0; k < 10000; ++k)
    {
        // Holds the count reached before pass k, so a pass adding no match can end the walk when
        // the duration does not advance.
        const int before = counted;
        for (int j = 0; j < count; ++j)
        {
            const int i = reversed ? count - 1 - j : j;
            if (type != YOK::StrID() && m[i].type != type)
                continue;
            // Distance from t to moment i in pass k: forward the moment lies k durations later,
            // backward t is moved k durations on.
            const int64_t distance = reversed ? t + k * d - m[i].time : m[i].time + k * d - t;
            if (distance >= 0 && counted++ == n)
            {
                index = i;
                ZEK::EntityMoment found;
                found.type = m[i].type;
                found.time = int32_t(distance);
                return found;
            }
        }
        // Gives up once nothing has been counted and the pass lies beyond t, or when a duration of
        // zero or less adds no match in a pass.
        const bool past = reversed ? t + k * d - d >= 1 : k * d - t > 0;
        if ((counted == 0 && past) || (d <= 0 && counted == before))
            return none;
    }
    ADD_FAILURE() << "the walk did not end";
    return none;
}

// The looping search finds the answer's pass directly: the same answers as walking pass by pass, and a huge n
// or a time far from the moments costs no more than a small one.
TEST(zekEntityMoment, LoopingSearchMatchesThePassWalkAndBoundsItsWork)
{
    const ZEK::EntityMoment moments[] = {{"A", 100, {}}, {"B", 200, {}}, {"A", 400, {}}, {"B", -300, {}},
                                         {"A", 1500, {}}};
    // Durations include negative, zero and one, and the moments include one at -300 and one past a
    // 1000 duration, so the edge paths of both searches are compared.
    for (int d : {-250, 0, 1, 350, 1000})
        for (int t = -1600; t <= 2600; t += 250)
            for (bool reversed : {false, true})
                for (const char* type : {"", "A", "B", "C"})
                    for (int n = 0; n < 7; ++n)
                    {
                        int want = 0, got = 0;
                        const ZEK::EntityMoment a = Walked(moments, 5, d, t, reversed, n, YOK::StrID(type), want);
                        const ZEK::EntityMoment b =
                            ZEK::IterateMomentList(moments, 5, d, true, t, reversed, n, YOK::StrID(type), &got);
                        ASSERT_EQ(b.time, a.time) << d << " " << t << " " << reversed << " " << type << " " << n;
                        ASSERT_EQ(got, want) << d << " " << t << " " << reversed << " " << type << " " << n;
                        ASSERT_EQ(b.type, a.type);
                    }

    int index = 0;
    // Every cycle of 1 ms holds two A moments: the n-th lies n / 2 cycles on.
    const ZEK::EntityMoment far =
        ZEK::IterateMomentList(moments, 3, 1, true, 0, false, 2000000000, YOK::StrID("A"), &index);
    EXPECT_EQ(far.time, 100 + 1000000000);
    EXPECT_EQ(index, 0);
    // A moment further than a distance can tell is none.
    EXPECT_EQ(ZEK::IterateMomentList(moments, 3, 1000, true, 0, false, 2147483647, YOK::StrID(), &index).time, -1);
    EXPECT_EQ(index, -1);
    // Backward from 2147483647 with a duration of 1, B at 200 in pass k lies 2147483647 - 200 + k
    // away, so n = 5 gives k = 5.
    EXPECT_EQ(ZEK::IterateMomentList(moments, 3, 1, true, 2147483647, true, 5, YOK::StrID("B"), &index).time,
              2147483647 - 200 + 5);
    // Every pass alike: 2147483647 = 3 x 715827882 + 1 is the second moment of its pass.
    EXPECT_EQ(ZEK::IterateMomentList(moments, 3, 0, true, 0, false, 2147483647, YOK::StrID(), &index).time, 200);
    EXPECT_EQ(index, 1);
}

} // namespace zekEntityMomentTests
