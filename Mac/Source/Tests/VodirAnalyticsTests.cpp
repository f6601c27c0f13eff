/*
 * Checks the frame-time analytics. It covers how a frame time in milliseconds picks a bucket, how
 * frames gathered over a five-minute window become one event of percentages, and how the
 * ResetFrameBuckets Lua flag drops an open window. It also checks how buildings on a map are
 * counted. The event sink is replaced, so sent events land in a vector that the tests inspect.
 */
#include "VodirAnalytics.h"

#include "luaVars.h"
#include "zekGameObjectFixture.h"
#include "zekStaticClass.h"

#include <Analytics/CVodirAnalyticsEvent.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace VodirAnalyticsTests
{

// Expected ranges: under 16 ms is bucket 0, 16–18 ms is bucket 1, 33–34 ms is bucket 5, and 49 ms
// and above is bucket 9. Infinity and NaN give -1.
TEST(VodirAnalytics, BucketsByMilliseconds)
{
    const std::pair<float, int> cases[] = {
        {0.0f, 0},  {15.9f, 0}, {16.0f, 1}, {17.99f, 1}, {22.0f, 2}, {33.0f, 5}, {33.5f, 5},
        {34.0f, 6}, {48.9f, 8}, {49.0f, 9}, {5000.0f, 9}, {std::numeric_limits<float>::infinity(), -1},
        {std::nanf(""), -1},
    };
    for (const auto& [ms, bucket] : cases)
        EXPECT_EQ(VodirAnalytics::BucketOf(ms), bucket) << ms;
}

class FrameBucketsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        VodirAnalytics::DeclareVariables();
        VodirAnalytics::SetEventSinkForTesting([this](CVodirAnalyticsEvent& e) { sent.push_back(e); });
        Reset();
    }
    void TearDown() override { VodirAnalytics::SetEventSinkForTesting(nullptr); }

    // Raising the ResetFrameBuckets flag makes the next update restart the window and clear the
    // flag, then count its own frame. Here 10 ms lands in bucket 0.
    void Reset(float now = 1.0f)
    {
        auto* reset = static_cast<ZEK::LuaBool*>(ZEK::LuaVar::GetById("ResetFrameBuckets"));
        ASSERT_NE(reset, nullptr);
        reset->m_Value = true;
        VodirAnalytics::UpdateFrameBuckets(now, 0.010f); // restarts, then counts this frame
        EXPECT_FALSE(reset->m_Value);
    }

    std::vector<CVodirAnalyticsEvent> sent;
};

TEST_F(FrameBucketsTest, WindowSendsPercentagesAfterFiveMinutesAndResetSendsNothing)
{
    // Times arrive in seconds, so 0.0335 s is 33.5 ms (bucket 5) and 0.016 s is bucket 1. Infinity
    // counts as a frame but fills no bucket, which gives four frames.
    VodirAnalytics::UpdateFrameBuckets(2.0f, 0.0335f);
    VodirAnalytics::UpdateFrameBuckets(3.0f, 0.016f);
    VodirAnalytics::UpdateFrameBuckets(4.0f, std::numeric_limits<float>::infinity());
    const auto& state = VodirAnalytics::GetFrameBucketsState();
    EXPECT_EQ(state.frameCount, 4);
    EXPECT_EQ(state.buckets[0], 1);
    EXPECT_EQ(state.buckets[1], 1);
    EXPECT_EQ(state.buckets[5], 1);

    auto* map = static_cast<ZEK::LuaStr*>(ZEK::LuaVar::GetById("CurrentMapName"));
    ASSERT_NE(map, nullptr);
    map->m_Value = "Isla";
    // 301.5 s is more than 300 s after the window opened at 1.0, so this update sends it. Bucket 5
    // held 1 of 4 frames, hence 25 percent.
    VodirAnalytics::UpdateFrameBuckets(301.5f, 0.020f);
    ASSERT_EQ(sent.size(), 1u);
    const CVodirAnalyticsEvent& e = sent[0];
    EXPECT_EQ(e.GetName(), NString("Vodir.Marendo3.FrameBuckets"));
    EXPECT_EQ(e.GetValue("frame_count").GetNumber()->GetInt64(), 4);
    EXPECT_EQ(e.GetValue("frame_time_bucket_33_34_ms").GetNumber()->GetFloat64(), 25.0);
    EXPECT_EQ(*e.GetValue("map_name").GetString(), NString("Isla"));
    EXPECT_FALSE(e.HasKey("building_count")); // no session
    EXPECT_EQ(state.frameCount, 1); // the sending frame opens the new window
    EXPECT_EQ(state.buckets[2], 1);
    map->m_Value.clear();

    // Resetting at 690 discards the window holding the frame at 301.5. The reset frame and the
    // frame at 700 make two.
    Reset(690.0f); // the open window is dropped, not sent
    VodirAnalytics::UpdateFrameBuckets(700.0f, 0.010f);
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(state.frameCount, 2);
}

class BuildingCountTest : public zektest::GameObjectTest
{
};

// Of the six objects only the two plain buildings count. One lacks the building flag, one is a
// template, and the shack and field classes are left out.
TEST_F(BuildingCountTest, ShacksFieldsTemplatesAndAttachedAreNotCounted)
{
    ZEK::CStaticClass shack = cls;
    shack.m_ClassName = YOK::StrID("ShackGroupSmall");
    ZEK::CStaticClass field = cls;
    field.m_ClassName = YOK::StrID("FieldSugarBig");
    auto place = [](ZEK::CStaticClass* c, int x, uint32_t flags) {
        auto* o = new ZEK::GameObject(c, false, ZEK::ptInvalidPos);
        o->SetEnumFlags(1 | flags);
        o->SetPos(YOK::Point(x, 100, 0), 0, 0);
        return o;
    };
    place(&cls, 100, ZEK::efBuilding);
    place(&cls, 200, ZEK::efBuilding);
    place(&cls, 300, 0);
    place(&shack, 400, ZEK::efBuilding);
    place(&field, 500, ZEK::efBuilding);
    place(&cls, 600, ZEK::efBuilding | ZEK::efTemplate);
    EXPECT_EQ(VodirAnalytics::CountBuildings(*map()), 2);
}

} // namespace VodirAnalyticsTests
