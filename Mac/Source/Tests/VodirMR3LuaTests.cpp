/*
 * Checks the Vodir Lua bindings: numeric helpers, Unicode normalisation, the globals and Vodir
 * table set up by LuaInitVodir, saving and loading graphics options through the registry, gesture
 * helpers, analytics event objects and the script file change tracker. The Lua-facing tests run
 * chunks in a fresh environment from VodirTableTest and compare the single returned value as a
 * string. Errors come back as strings starting with "error: ". Registry inputs are written or
 * deleted first, so that defaults and stored values can be observed.
 */
#include "Marendo3Hacks.h"
#include "VodirLuaObjects.h"
#include "VodirMR3Lua.h"

#include "FileSystems/fsChangeNotifications.h"
#include "FileSystems/fsFacade.h"
#include "luaBase.h"
#include "zekFileFixture.h"
#include "luaPoint.h"

#include <Application/CVodirInfo.h>
#include <Registry/CBrixRegistryAccessors.h>
#include <Registry/CVodirBrixRegistry.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// Lua's auxiliary header is C, so it is included with C linkage.
extern "C"
{
#include "lauxlib.h"
}

namespace VodirMR3LuaTests
{

TEST(VodirMR3Lua, NumberConversionsRoundAndSaturate)
{
    struct Case
    {
        int a, b, c, div, mul;
    };
    // The table fits div = a*c/b and mul = a*b/c, rounded half away from zero, so 7*1/2 = 3.5
    // gives 4 and -3.5 gives -4. Division by zero saturates to INT_MAX or INT_MIN by the sign, and
    // 0/0 gives 0.
    const Case cases[] = {
        {7, 2, 1, 4, 14},        {-7, 2, 1, -4, -14},      {5, 0, 3, INT_MAX, 0},
        {0, 0, 0, 0, 0},         {1, 3, 3, 1, 1},          {5, 100, 0, 0, INT_MAX},
        {-5, 0, 1, INT_MIN, 0},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(VodirMR3Lua::ConvertToFloatAndDiv(c.a, c.b, c.c), c.div) << c.a << " " << c.b << " " << c.c;
        EXPECT_EQ(VodirMR3Lua::ConvertToFloatAndMul(c.a, c.b, c.c), c.mul) << c.a << " " << c.b << " " << c.c;
    }
    EXPECT_EQ(VodirMR3Lua::ToFixedNum("1.5", 100), 150);
    // Scaling truncates toward zero, so -0.019*100 = -1.9 gives -1. Non-numbers give 0, and
    // overflow saturates.
    EXPECT_EQ(VodirMR3Lua::ToFixedNum("-0.019", 100), -1);
    EXPECT_EQ(VodirMR3Lua::ToFixedNum("pear", 100), 0);
    EXPECT_EQ(VodirMR3Lua::ToFixedNum("1e30", 1), INT_MAX);
}

TEST(VodirMR3Lua, NormalisesToComposedForm)
{
    // A decomposed e plus a combining acute accent becomes the single composed character, and
    // plain ASCII is unchanged.
    EXPECT_EQ(VodirMR3Lua::NFCNormalize("e\xCC\x81t\xC3\xA9"), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(VodirMR3Lua::NFCNormalize("plain"), "plain");
}

class VodirTableTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Each test gets a fresh Lua environment with the engine types registered, and TearDown
        // deletes it.
        L = ZEK::LuaCreateEnvironment(false);
        ZEK::LuaRegisterTypes(L);
    }
    void TearDown() override { ZEK::LuaDeleteEnvironment(L); }

    // Runs a chunk and expects one result. On a load or run error it returns "error: " plus the
    // message and pops it, keeping the stack balanced. lua_isstring also accepts numbers, so
    // numeric results come back in Lua's string form, and any other value comes back as "?".
    std::string Run(const char* chunk)
    {
        if (luaL_loadstring(L, chunk) != 0 || lua_pcall(L, 0, 1, 0) != 0)
        {
            std::string error = std::string("error: ") + lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }
        std::string out = lua_isstring(L, -1) ? lua_tostring(L, -1) : "?";
        lua_pop(L, 1);
        return out;
    }

    lua_State* L = nullptr;
};

TEST_F(VodirTableTest, GlobalsFastWheelAndCheckedArguments)
{
    const NString key = Brixwin::GetBrixAppRegistryKey();
    // A stored index of 0 is reported as 2 and written back, as the registry check below shows.
    // The medium scale is set to 70, and with both frame-rate values deleted the script sees
    // battery saving as not allowed.
    SetBrixRegistryInt32(key, "FastWheelScaleIndex", 0, HKEY_CURRENT_USER);
    SetBrixRegistryInt32(key, Marendo3Hacks::kRegValueFastWheelScaleMedium, 70, HKEY_CURRENT_USER);
    Brixwin::DeleteBrixRegistryValue(key, "BatterySaverFPS", HKEY_CURRENT_USER);
    Brixwin::DeleteBrixRegistryValue("Software\\Transvane\\Direct3D\\Config", "MaxFramesPerSecond", HKEY_CURRENT_USER);
    EXPECT_EQ(VodirMR3Lua::LuaInitVodir(L), 0);
    // The concatenation reads: VodirPort true, index 2, scale 70, battery saver false, road snap
    // distance 4000, steep road angle 15.
    EXPECT_EQ(Run("return tostring(VodirPort) .. VodirFastWheelScaleIndex .. ' ' .. VodirFastWheelScale .. ' ' .. "
                  "tostring(VodirAllowBatterSaver) .. VodirRoadSnapDistance .. ' ' .. VodirMaxSteepRoadAngle"),
              "true2 70 false4000 15");
    EXPECT_EQ(GetBrixRegistryInt32(key, "FastWheelScaleIndex", HKEY_CURRENT_USER), 2);

    EXPECT_EQ(Run("return Vodir.ConvertToFloatAndDiv(-7, 2, 1)"), "-4");
    {
        // The application information's version.
        CVodirInfo* saved = CVodirInfo::PeekInstance();
        // CVodirInfo reads the version from the InfoPlist dictionary. The previous instance is put
        // back afterwards so later tests see it.
        NDictionary plist;
        plist.SetValue("Version", NString("4.5.6"));
        NDictionary root;
        root.SetValue("InfoPlist", plist);
        CVodirInfo versioned(root);
        CVodirInfo::SetInstance(&versioned);
        EXPECT_EQ(Run("return Vodir.GetVersion()"), "4.5.6");
        CVodirInfo::SetInstance(saved);
    }
    // The Vodir table holds 31 entries, so adding or removing a binding changes this count.
    EXPECT_EQ(Run("local n = 0 for _ in pairs(Vodir) do n = n + 1 end return n"), "31");
    // 2.25*4 = 9.
    EXPECT_EQ(Run("return Vodir.ToFixedNum('2.25', 4)"), "9");
    EXPECT_NE(Run("Vodir.ShowKeyboard()").find("ShowKeyboard requires at least 1 argument"), std::string::npos);
    EXPECT_NE(Run("Vodir.ShowHelpOverlay()").find("ShowHelpOverlay requires at least 1 argument"), std::string::npos);
    // SetIsArchitectMode requires a boolean, so a number raises an error. The static flag it sets
    // outlives the environment, so it is reset afterwards.
    EXPECT_EQ(Run("Vodir.SetIsArchitectMode(1)").rfind("error: ", 0), 0u);
    EXPECT_EQ(Run("Vodir.SetIsArchitectMode(true) return 'ok'"), "ok");
    EXPECT_TRUE(VodirMR3Lua::s_VodirIsArchitectMode);
    VodirMR3Lua::s_VodirIsArchitectMode = false;
}

} // namespace VodirMR3LuaTests

namespace VodirMR3LuaTests
{

TEST_F(VodirTableTest, GFXOptionsRoundTripAndReachTheRegistryFile)
{
    const NString gfx = Brixwin::GetBrixAppRegistryKey() + NString("\\GFX");
    // With the GFX key deleted, LoadGFXSettings returns its defaults: three options, with the
    // option and engine values concatenated in the expected string.
    Brixwin::DeleteBrixRegistryKey(gfx, HKEY_CURRENT_USER);
    VodirMR3Lua::LuaInitVodir(L);
    EXPECT_EQ(Run("local s = Vodir.LoadGFXSettings() local n = 0 for k in pairs(s.Options) do n = n + 1 end "
                  "return n .. s.Options.Antialiasing .. s.Options.Details .. s.Options.RenderPath .. "
                  "s.Engine.Frequency .. s.Engine.ColorBits"),
              "3OffCustomGPU_DX9032");

    // Values come back as strings, so Water 3 reads as "3". "Medium" is not an antialiasing word,
    // so it reads back "Off". In the second save a nil leaves Shadows unchanged, and a table value
    // for Grass is not stored.
    EXPECT_EQ(Run("Vodir.SaveGFXSettings({}, {Water = 3, Shadows = 'High', Antialiasing = 'Medium'}) "
                  "Vodir.SaveGFXSettings({}, {Shadows = nil, Grass = {}}) "
                  "local o = Vodir.LoadGFXSettings().Options "
                  "return type(o.Water) .. o.Water .. o.Shadows .. tostring(o.Grass) .. o.Antialiasing"),
              "string3Highnil" "Off");
    bool written = false;
    const std::string folder = Brixwin::GetBrixRegistryLocation().GetPath().GetUTF8();
    // The Water option should reach the registry's backing files under the name WaterQuality,
    // which is found by scanning every file in the registry folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
        {
            std::ifstream in(entry.path(), std::ios::binary);
            const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            written = written || bytes.find("WaterQuality") != std::string::npos;
        }
    EXPECT_TRUE(written) << folder;

    // A non-number Width makes the whole save fail, so Water 9 is not kept. A non-table first
    // argument raises an error too.
    EXPECT_EQ(Run("Vodir.SaveGFXSettings({Width = 'wide'}, {Water = 9}) return 'saved'").rfind("error: ", 0), 0u);
    EXPECT_EQ(Run("return Vodir.LoadGFXSettings().Options.Water"), "3"); // nothing saved
    EXPECT_EQ(Run("Vodir.SaveGFXSettings(1, {})").rfind("error: ", 0), 0u);
    Brixwin::DeleteBrixRegistryKey(gfx, HKEY_CURRENT_USER);
}

} // namespace VodirMR3LuaTests

namespace VodirMR3LuaTests
{

TEST(VodirLuaObjects, GestureRotationAndDirectionWords)
{
    const double kDegree = 3.14159265358979 / 180.0;
    // The table expects truncation toward zero, except that a nonzero rotation under one degree
    // gives 1 or -1 rather than 0.
    const std::pair<double, int> rotations[] = {
        {0.5 * kDegree, 1}, {-0.5 * kDegree, -1}, {0.0, 0}, {359.9 * kDegree, 359}, {-45.7 * kDegree, -45},
    };
    for (const auto& [radians, degrees] : rotations)
        EXPECT_EQ(VodirMR3Lua::GestureRotationDegrees(radians), degrees) << radians;
    EXPECT_STREQ(VodirMR3Lua::GestureDirectionWord(4), "right");
    // An index with no word gives "ERROR".
    EXPECT_STREQ(VodirMR3Lua::GestureDirectionWord(7), "ERROR");
}

TEST_F(VodirTableTest, AnalyticsEventsAreSpentAfterSubmitting)
{
    VodirMR3Lua::LuaInitVodir(L);
    // SetValue stores strings and booleans but not tables, so HasKey is false for 'x'.
    EXPECT_EQ(Run("local e = Vodir.NewAnalyticsEvent('TutorialStarted') "
                  "e:SetValue('n', '42') e:SetValue('t', '42a') e:SetValue('b', true) e:SetValue('x', {}) "
                  "return tostring(e:HasKey('n')) .. tostring(e:HasKey('b')) .. tostring(e:HasKey('x'))"),
              "truetruefalse");
    // An event can be submitted once. A second submit, or any other call after it, fails with
    // "Invalid state".
    const std::string twice = Run("local e = Vodir.NewAnalyticsEvent('Twice') e:SubmitEvent() e:SubmitEvent()");
    EXPECT_NE(twice.find("Invalid state"), std::string::npos) << twice;
    EXPECT_NE(Run("local e = Vodir.NewAnalyticsEvent('Spent') e:SubmitEvent() return e:HasKey('a')").find("Invalid state"),
              std::string::npos);
    EXPECT_NE(Run("return Vodir.NewAnalyticsEvent(5) and 'made'").find("made"), std::string::npos); // numbers are strings
    EXPECT_EQ(Run("return Vodir.NewAnalyticsEvent({})").rfind("error: ", 0), 0u);
    lua_gc(L, LUA_GCCOLLECT, 0); // unsent events are dropped by the collector
}

} // namespace VodirMR3LuaTests

namespace VodirMR3LuaTests
{

class FileModTrackerTest : public zektest::ScriptFileTest
{
};

// The tracker records the .lua files under Data/ when it is constructed, and Poll reports only
// later changes to those files. Nothing has changed yet, so the first Poll is empty.
TEST_F(FileModTrackerTest, ReportsOnlyLaterModificationsOfTrackedScripts)
{
    ASSERT_EQ(YOK::FS::CreatePath("Data/sub"), nullptr);
    Put("Data/a.lua", "x = 1");
    Put("Data/sub/b.lua", "y = 1");
    Put("Data/c.txt", "text");
    VodirMR3Lua::FileModTracker tracker("Data/");
    EXPECT_TRUE(tracker.Poll().empty());

    // The write time is moved 10 seconds ahead through the host path under Temp, so the new time
    // clearly differs from the recorded one.
    const std::filesystem::path host = std::string(m_root.GetPath().GetUTF8()) + "/Temp/Data/sub/b.lua";
    std::filesystem::last_write_time(host, std::filesystem::last_write_time(host) + std::chrono::seconds(10));
    Put("Data/new.lua", "z = 1"); // created after the tracker: never reported
    const auto changes = tracker.Poll();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_NE(changes[0].path.find("sub/b.lua"), std::string::npos) << changes[0].path;
    EXPECT_EQ(changes[0].type, YOK::NotificationInfo::Modified);
    // A change is reported once, and the next Poll is empty again.
    EXPECT_TRUE(tracker.Poll().empty());
}

} // namespace VodirMR3LuaTests
