// The environment exports called from scripts, on the scene parameters of the session's realm and its game clock.
#include "luaEnvironmentExports.h"
#include "luaExports.h"
#include "luaGameSessionFuncs.h"
#include "zekSceneParams.h"
#include "zekWorldScriptFixture.h"

namespace luaEnvironmentExportsTests
{

// The realm gets fresh SceneParams and the global, session and game export sets, and the script
// clock hooks apply the time they are given.
class EnvironmentExports : public zektest::WorldScriptTest
{
  protected:
    void SetUp() override
    {
        WorldScriptTest::SetUp();
        realm->AdoptSceneParams(new ZEK::SceneParams());
        ZEK::LuaLoadExportsForGlobalLua(L);
        ZEK::LoadLuaGameSessionFuncs(L);
        ZEK::LuaLoadExportsForGameLua(L);
        // The clocks advance as the game's scripts advance them.
        ASSERT_EQ(Run("function AdvanceRealTime(t, set) set(t) end function AdvanceGameTime(t, set) set(t) end"),
                  "");
        // Clears whatever loading left on the stack.
        lua_settop(L, 0);
    }
    // Real time passes in turns of 100 ms, each advancing the clocks.
    void Advance(int ms)
    {
        // Only whole 100 ms turns run, so Advance(250) runs two; m_os is the OS clock handed to
        // session->Run.
        for (int i = 0; i < ms / 100; ++i)
        {
            m_os += 100;
            session->Run(m_os);
        }
    }
    ZEK::SceneParams& params() { return *realm->GetSceneParams(); }

  private:
    int m_os = 0;
};

TEST_F(EnvironmentExports, TimedValuesFollowGameTime)
{
    // Starting the OS clock at 0 makes 5000 ms of turns give game time 5000.
    session->UpdateOSTime(0);
    Advance(5000);
    ASSERT_EQ(session->GetGameTime(), 5000);
    EXPECT_EQ(Run("return GetFogStart(), GetFogEnd()"), "50|200");
    EXPECT_EQ(Run("SetFogRange(100, 400, 2000)"), "");
    Advance(1000);
    // Halfway through the 2000 ms transition, 1000 ms in: 50 + (100 - 50) / 2 = 75 and 200 + (400
    // - 200) / 2 = 300.
    EXPECT_EQ(Run("return GetFogStart(), GetFogEnd()"), "75|300");
    // Paused game time holds the transition where it is.
    EXPECT_EQ(Run("Pause()"), "");
    Advance(1000);
    EXPECT_EQ(Run("return GetFogStart()"), "75");
    EXPECT_EQ(Run("Resume()"), "");
    Advance(1000);
    EXPECT_EQ(Run("return GetFogStart()"), "100");

    // A zero time applies at once, while a nonzero time leaves the old value readable right after
    // the call, so SetSunPos(91, 45, 1000) still reads 90. The four-argument
    // SetPostProcessingParam is refused with a count error, and bloom indices 12 and -1 fail the
    // range check and return nothing.
    const zektest::ScriptCase cases[] = {
        {"SetFogRange(10, 20, 0) return GetFogStart(), GetFogEnd()", "10|20"},
        {"SetSunPos(90, 45, 0) return GetSunWidth(), GetSunHeight()", "90|45"},
        {"SetSunPos(91, 45, 1000) return GetSunWidth()", "90"},
        {"SetFogColor(-1, 0) return GetFogColor()", "-1"},
        {"SetDiffuseDesat(0x10203040, 0) return GetDiffuseDesat() == 0x10203040", "true"},
        {"SetPostProcessingParam(2, 500) return GetPostProcessingParam(2)", "500"},
        {"SetPostProcessingParam(2, 600, 100, 7) return GetPostProcessingParam(2)", "500"},
        {"SetPostProcBloomParam(11, 9) return GetPostProcBloomParam(11)", "9"},
        {"return GetPostProcBloomParam(12)", ""},
        {"return GetPostProcBloomParam(-1)", ""},
        {"SetShadowDarkness(30) return GetShadowDarkness()", "50"},
        {"SetReverbParameters({ Room = -1000 }, 0) local t = GetReverbParameters() return t.Room, t.RoomHF", "-1000|-10000"},
        {"SetReverbParameters({ Room = -5 }) return GetReverbParameters().Room", "-1000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    const std::string errors = zektest::g_console.AllErrors();
    EXPECT_NE(errors.find("nParam>=0 && nParam<ArrSize(p->m_ppBloom)"), std::string::npos);
    EXPECT_NE(errors.find("3 expected, got 4"), std::string::npos) << errors;
}

TEST_F(EnvironmentExports, CubemapSwitchesAtHalfTheTime)
{
    session->UpdateOSTime(0);
    // At game time 10000 a 3000 ms change switches at 10000 + 3000 / 2 = 11500; without a time the
    // switch time is 0.
    Advance(10000);
    EXPECT_EQ(Run("SetCubemap('Clouds', 3000) return GetCubemap()"), "Clouds");
    EXPECT_EQ(params().m_cubemapSwitchTime, 11500);
    EXPECT_EQ(Run("SetCubemap('Dusk')"), "");
    EXPECT_EQ(params().m_cubemapSwitchTime, 0);
    // Another count is told against the longer form and changes nothing.
    for (const char* call : {"SetCubemap('Dawn', 1, 2)", "SetCubemap()"})
    {
        // The console is reset before each call, so each count error is found in its own output.
        zektest::g_console = zektest::ConsoleCapture();
        EXPECT_EQ(Run(call), "") << call;
        EXPECT_NE(zektest::g_console.AllErrors().find("2 expected, got"), std::string::npos) << call;
        EXPECT_EQ(Run("return GetCubemap()"), "Dusk");
    }
}

TEST_F(EnvironmentExports, WithoutARealmGettersGiveDefaults)
{
    ZEK::g_pGameSession = nullptr;
    // With no session, setters do nothing and getters give defaults: fog start 0 and sun width 60.
    EXPECT_EQ(Run("SetFogRange(1, 2, 0) return GetFogStart(), GetSunWidth(), GetCubemap(), GetReverbParameters()"),
              "0|60|");
    // SSAO parameter 9 still reads 0, while post-processing parameter 9 fails the range check and
    // returns nothing.
    EXPECT_EQ(Run("return GetPostProcSSAOParam(9), GetPostProcessingParam(9)"), "0");
    EXPECT_NE(zektest::g_console.AllErrors().find("nParam>=0 && nParam<=3"), std::string::npos);
    // The global session pointer is put back for the rest of the fixture.
    ZEK::g_pGameSession = session.get();
}

TEST_F(EnvironmentExports, SkyboxCallsReachTheSky)
{
    // The log is static so the callbacks reach it without captures; it outlasts the test, so it is
    // cleared first.
    static std::string log;
    log.clear();
    // The sky links are global, so a copy is kept and written back at the end.
    const ZEK::LuaSkyLinks old = ZEK::GetLuaSkyLinks();
    ZEK::LuaSkyLinks& sky = ZEK::GetLuaSkyLinks();
    sky.prefetch = [](const char* name) { log += std::string("prefetch ") + name + ";"; };
    sky.prefetchDone = [] { return false; };
    sky.setName = [](const char* name, int time, int alpha, bool flag) {
        log += std::string("set ") + name + " " + std::to_string(time) + " " + std::to_string(alpha) + " " +
               (flag ? "true" : "false") + ";";
    };
    sky.nearZ = [] { return 0.257f; };
    // SetSkybox with a name alone passes time 0, alpha 255 and true, and the call with no name
    // reaches no callback; nearZ 0.257 reads back as 25 game units.
    EXPECT_EQ(Run("SkyboxPrefetchStart('Dawn') local d = SkyboxPrefetchDone() SetSkybox('Dawn') "
                  "SetSkybox('Dawn', 500, 128, false) SetSkybox() return d, GetNearZInGameUnits()"),
              "false|25");
    EXPECT_EQ(log, "prefetch Dawn;set Dawn 0 255 true;set Dawn 500 128 false;");
    ZEK::GetLuaSkyLinks() = old;
}

} // namespace luaEnvironmentExportsTests
