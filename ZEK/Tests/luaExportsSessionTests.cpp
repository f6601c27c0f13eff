// The session exports called from scripts: game speed and time factors, diplomacy, duplicate cleaning, the
// pause switches and the performance timers.
#include "luaDevLog.h"
#include "luaExports.h"
#include "luaGameSessionFuncs.h"
#include "zekMap.h"
#include "zekWorldScriptFixture.h"

#include <algorithm>

namespace luaExportsSessionTests
{

using zektest::CountedObject;

// Fake time read by the installed performance counter; tests assign it to advance time by a chosen
// amount.
int64_t g_now = 0;
// Has the signature SetPerformanceCounterSource expects and returns the fake time unchanged.
int64_t FakeCounter()
{
    return g_now;
}

class SessionExports : public zektest::WorldScriptTest
{
  protected:
    // The counter source and the pause count are process-wide, so each test sets them to a known
    // state here, and TearDown undoes both. The export sets are registered, then the stack is
    // cleared so every test starts from an empty stack.
    void SetUp() override
    {
        WorldScriptTest::SetUp();
        g_now = 0;
        ZEK::SetPerformanceCounterSource(FakeCounter, 1000);
        ZEK::ResetPauseRefCount();
        ZEK::LuaLoadExportsForGlobalLua(L);
        ZEK::LoadLuaGameSessionFuncs(L);
        ZEK::LuaLoadExportsForGameLua(L);
        lua_settop(L, 0);
    }
    void TearDown() override
    {
        ZEK::SetPerformanceCounterSource(nullptr, 0);
        ZEK::ResetPauseRefCount();
        WorldScriptTest::TearDown();
    }

    // Sets enum flag 1, optionally gofPermanent, then the angle, and only then the position. The
    // tests below find every object made here on the realm's map.
    CountedObject* Place(const YOK::Point& p, int angle, bool permanent)
    {
        auto* o = new CountedObject;
        o->SetEnumFlags(1);
        if (permanent)
            o->SetGameFlags(ZEK::gofPermanent);
        o->SetAngle(angle, 0, 0);
        o->SetPos(p, 0, 0);
        return o;
    }
};

// Map enumerator that records every object it is given and never stops the walk early.
struct Collect : ZEK::IMapEnum
{
    std::vector<ZEK::GameObject*> seen;
    ZEK::EEnumerationStatus Object(ZEK::GameObject* o) override
    {
        seen.push_back(o);
        return ZEK::esContinue;
    }
};

TEST_F(SessionExports, TimeFactorsStayInTheirRanges)
{
    // The first case shows a floor of 100 and the fourth a ceiling of 100000 on the time factor.
    // GameSpeedUp turns 1000 into 1200, and the two toggles switch to 3000 or 10000 and back to
    // the saved factor. PlayerMask(3) is 8 (1 << 3), while 33 gives 2, the same bit as player 1.
    const zektest::ScriptCase cases[] = {
        {"SetTimeFactor(50) return GetTimeFactor()", "100"},
        {"SetTimeFactor(120) GameSpeedDown() return GetTimeFactor()", "100"},
        {"SetTimeFactor(1000) GameSpeedUp() return GetTimeFactor()", "1200"},
        {"SetTimeFactor(99999) GameSpeedUp() return GetTimeFactor()", "100000"},
        {"SetTimeFactor(1000) ToggleSpeed() local a = GetTimeFactor() ToggleSpeed() return a, GetTimeFactor()",
         "3000|1000"},
        {"SetTimeFactor(1000) ToggleHighSpeed() local a = GetTimeFactor() ToggleHighSpeed() return a, "
         "GetTimeFactor()",
         "10000|1000"},
        {"SetAnimTimeFactor(1) return GetAnimTimeFactor()", "1"},
        {"SetAnimTimeFactor(-5) return GetAnimTimeFactor()", "1"},
        // A bad argument changes nothing.
        {"SetTimeFactor(2000) SetTimeFactor('x') return GetTimeFactor()", "2000"},
        {"return PlayerMask(3), PlayerMask(33)", "8|2"},
        // This realm has no diplomacy table: the failure results, nothing raised.
        {"MakeEnemies(0, 1) return GetEnemies(0), GetRelation(0, 1)", "0|0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
}

TEST_F(SessionExports, CleanDuplicatesDestroysThroughTheMap)
{
    const YOK::Point at(5000, 5000, 0);
    // Three identical permanent objects, one permanent but turned to 45 degrees, and one at the
    // same spot without gofPermanent.
    Place(at, 90, true);
    Place(at, 90, true);
    Place(at, 90, true);
    CountedObject* turned = Place(at, 45, true);
    CountedObject* loose = Place(at, 90, false);
    EXPECT_EQ(Run("CleanDuplicates()"), "");
    EXPECT_EQ(CountedObject::deaths, 0); // freed by the map's collection, not at once
    // Destruction only marks objects; they are freed as the map's collection runs, four rounds
    // here.
    for (int i = 0; i < 4; ++i)
        realm->map()->CollectGC();
    EXPECT_EQ(CountedObject::deaths, 2);
    Collect all;
    realm->GetMap()->Enum(&all);
    ASSERT_EQ(all.seen.size(), 3u);
    int kept = 0;
    for (ZEK::GameObject* o : all.seen)
    {
        EXPECT_FALSE(o->GetGameFlags() & ZEK::gofWaitingGC);
        // Counts the survivors other than the turned and the non-permanent object: exactly one of
        // the three identical objects is left.
        kept += (o != turned && o != loose);
    }
    EXPECT_EQ(kept, 1);

    // Without a realm nothing happens.
    ZEK::g_pGameSession = nullptr;
    // g_pGameSession is global, so it is put back right after the check for later tests.
    EXPECT_EQ(Run("CleanDuplicates()"), "");
    ZEK::g_pGameSession = session.get();
}

TEST_F(SessionExports, ObjectMemoryReport)
{
    EXPECT_EQ(Run("dbgReportObjectMemory()"), "");
    ASSERT_GE(zektest::g_console.shown.size(), 3u);
    EXPECT_EQ(zektest::g_console.shown[0], "On the map there are 0 objects, 0 of which have Ex parts");
    EXPECT_EQ(zektest::g_console.shown[2], "Total memory used is 0 (0 for objects and 0 for Ex) -- 0 bytes saved (0%)");
    // Replacing the capture empties shown, so the next report's lines start again at index 0.
    zektest::g_console = zektest::ConsoleCapture();
    Place(YOK::Point(100, 100, 0), 0, false);
    Place(YOK::Point(200, 100, 0), 0, false);
    EXPECT_EQ(Run("dbgReportObjectMemory()"), "");
    ASSERT_GE(zektest::g_console.shown.size(), 3u);
    EXPECT_EQ(zektest::g_console.shown[0].rfind("On the map there are 2 objects", 0), 0u);

    // The first record with its own extension of a class is compared with the default one.
    static std::vector<std::string> lines;
    lines.clear();
    Place(YOK::Point(300, 100, 0), 0, false)->SetColor(5);
    // The earlier tap is kept and put back once the report has run, so later dev-log output goes
    // where it went before.
    const ZEK::DevLogTap previous = ZEK::SetDevLogTap([](const char* line) { lines.emplace_back(line); });
    Run("dbgReportObjectMemory()");
    ZEK::SetDevLogTap(previous);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "\tm_color member is different"), lines.end());
}

TEST_F(SessionExports, PauseSwitchesAndCountedPause)
{
    // Two PauseRef calls and one ResumeRef still leave the game paused; the second ResumeRef
    // brings the count to 0 and releases it.
    EXPECT_EQ(Run("PauseRef() PauseRef() ResumeRef() local a = IsPaused() ResumeRef() return a, IsPaused()"),
              "true|false");
    // Surplus resumes: the count must come back to 0 before a counted pause holds.
    EXPECT_EQ(Run("ResumeRef() local a = IsPaused() PauseRef() local b = IsPaused() PauseRef() return a, b, "
                  "IsPaused()"),
              "false|false|true");
    // The count went to -1 on the surplus resume, then to 1 after two PauseRef calls.
    EXPECT_EQ(ZEK::GetPauseRefCount(), 1);
    // Resume clears the pause without touching the count, which still reads 1 at the end of the
    // test.
    EXPECT_EQ(Run("Resume() return IsPaused()"), "false");
    EXPECT_EQ(Run("PauseLocal() PauseAnim()"), "");
    EXPECT_TRUE(session->GetTime().localPause);
    EXPECT_TRUE(session->GetTime().animPause);
    EXPECT_EQ(Run("ResumeLocal() ResumeAnim() return IsShuttingDown()"), "false");
    EXPECT_FALSE(session->GetTime().localPause || session->GetTime().animPause);

    // Without a session the switches do nothing and nothing reads as paused.
    ZEK::g_pGameSession = nullptr;
    // Without a session, PauseRef leaves the count unchanged, as the next check shows.
    EXPECT_EQ(Run("PauseRef() Pause() return IsPaused(), IsShuttingDown()"), "false|false");
    ZEK::g_pGameSession = session.get();
    EXPECT_EQ(ZEK::GetPauseRefCount(), 1);
}

TEST_F(SessionExports, PerformanceSlotsSumMinAndMax)
{
    ASSERT_EQ(Run("SetPerformanceTimeMarker()"), "");
    g_now = 20;
    ASSERT_EQ(Run("PerformanceTimeAdd(5)"), "");
    g_now = 50;
    // With the marker set at time 0, slot 5 receives 20 and then 50, giving a sum of 70, a minimum
    // of 20 and a maximum of 50. The two-argument form puts 50 into slot 7. Slot 3000 lies outside
    // the table and records nothing.
    ASSERT_EQ(Run("PerformanceTimeAdd(5) PerformanceTimeAdd(-1, 7) PerformanceTimeAdd(3000)"), "");
    EXPECT_EQ(Run("return GetPerformanceTime(5), GetPerformanceTimesMinMax(5)"), "70|20|50");
    EXPECT_EQ(Run("return GetPerformanceTime(7), GetPerformanceTime(0)"), "50|0");
    // Outside the tables reads nothing and gives 0.
    EXPECT_EQ(Run("return GetPerformanceTime(3000), GetPerformanceTime(-1), GetPerformanceTimesMinMax(100000000)"),
              "0|0|0|0");
    EXPECT_EQ(Run("ResetPerformanceTimes() return GetPerformanceTime(5), QueryPerformanceCounterPrecise()"),
              "0|5000");
}

TEST_F(SessionExports, InvalidateMinimapGrowsTheDirtyBox)
{
    YOK::Box box;
    // The first read also clears the box, so the later reads see only what this test marks.
    realm->GetMap()->GetInvalidBox(&box); // drains the load's whole-map box
    // Points (300, 400) and (900, 100) grow the box to min (300, 100) and, with the exclusive max,
    // (901, 401).
    EXPECT_EQ(Run("InvalidateMinimap(point(300, 400)) InvalidateMinimap(point(900, 100))"), "");
    ASSERT_TRUE(realm->GetMap()->GetInvalidBox(&box));
    EXPECT_EQ(box.min.x, 300);
    EXPECT_EQ(box.max.x, 901); // the box's max is exclusive
    EXPECT_EQ(box.min.y, 100);
    EXPECT_EQ(box.max.y, 401);
    // A bad argument is reported and marks nothing; without a realm nothing happens.
    EXPECT_EQ(Run("InvalidateMinimap(5)"), "");
    EXPECT_FALSE(realm->GetMap()->GetInvalidBox(&box));
    EXPECT_FALSE(zektest::g_console.errors.empty());
    ZEK::g_pGameSession = nullptr;
    EXPECT_EQ(Run("InvalidateMinimap(point(1, 1))"), "");
    ZEK::g_pGameSession = session.get();
    // The box stays empty: the call made without a realm marked nothing.
    EXPECT_FALSE(realm->GetMap()->GetInvalidBox(&box));
}

} // namespace luaExportsSessionTests
