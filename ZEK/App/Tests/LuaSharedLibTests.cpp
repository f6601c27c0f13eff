/*
 * Tests the shared script library. It checks the registration order of its 91 globals and the
 * results of the math, geometry, colour and hash functions. It also checks which bad arguments are
 * only logged and which raise errors, along with the quit-dialog flag, build answers, display
 * settings through SharedLibHooks, and the file functions for profiles, packed copies, file ages
 * and checksums. SharedLibTest loads the library into the fixture's state; SharedLibFileTest also
 * creates the AppData folder that the profile functions write into. Run joins a chunk's results
 * with "|" and prefixes raised errors with "error: ".
 */
#include "LuaSharedLib.h"
#include "LuaSharedLibHooks.h"

#include "FileSystems/fsFacade.h"
#include "zekFileFixture.h"
#include "zekScriptFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace LuaSharedLibTests
{

class SharedLibTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptTest::SetUp();
        ZEK::LoadLuaSharedLib(L);
        // Drops the value left on the stack by the load, so each Run starts from an empty stack.
        lua_pop(L, 1);
    }
};

TEST_F(SharedLibTest, RegistersTheNinetyOneNamesInOrder)
{
    ASSERT_EQ(ZEK::SharedLuaLibSize(), 91);
    EXPECT_STREQ(ZEK::SharedLuaLibName(0), "WcharToUtf8");
    EXPECT_STREQ(ZEK::SharedLuaLibName(44), "AngleBetweenVectors");
    EXPECT_STREQ(ZEK::SharedLuaLibName(90), "UpdateShowQuitDialog");
    // Index 91 is one past the last name and yields nullptr.
    EXPECT_EQ(ZEK::SharedLuaLibName(91), nullptr);
    for (int i = 0; i < 91; ++i)
    {
        lua_getglobal(L, ZEK::SharedLuaLibName(i));
        EXPECT_TRUE(lua_isfunction(L, -1)) << ZEK::SharedLuaLibName(i);
        lua_pop(L, 1);
    }
}

TEST_F(SharedLibTest, MathGeometryAndColours)
{
    // Worked cases: AngleNormalize(-2147483648) is -128 mod 360, giving 232, and 725 - 720 gives
    // 5. RGB(300, -5, 128) clamps to 255, 0, 128 with alpha 255, which packs into the signed value
    // -65408. InterpolateRGB at 1 of 2 halves each channel, rounding down (255 to 127, 3 to 1),
    // and at 0 keeps the first colour. The ray meets the sphere at 500 - 100 = 400, but the
    // segment stops at 300. From an origin inside the box, the AABB hit is the far face at x 200.
    // RayIntersectsAABB answers point then bool, the reverse of RayIntersectsSphere.
    const zektest::ScriptCase cases[] = {
        {"return atan(1, 1), atan(0, -1), atan(-1, -1000)", "45|180|-180"},
        {"return sqrt(10), sqrt(-4)", "3|0"},
        {"return acos(4096), acos(0), abs(-7)", "0|90|7"},
        {"return AngleNormalize(-1), AngleNormalize(-2147483647 - 1), AngleNormalize(725)", "359|232|5"},
        {"return HermiteSpline(100, 0, 200, 0, 0), HermiteSpline(100, 0, 200, 0, 32768), "
         "HermiteSpline(100, 0, 200, 0, 65536)",
         "100|125|200"},
        {"return AngleBetweenVectors(point(100, 0), point(0, 250)), AngleBetweenVectors(point(0, 0), point(5, 5))",
         "90|0"},
        {"return SetFlag(5, 4, false), IsFlagSet(5, 2), IsFlagSet(5, 4)", "1|false|true"},
        {"local c = RGB(300, -5, 128) return c, GetRGBA(c)", "-65408|255|0|128|255"},
        {"return InterpolateRGB(RGBA(0, 0, 0, 0), RGBA(255, 100, 3, 255), 1, 2) == RGBA(127, 50, 1, 127), "
         "InterpolateRGB(7, 9, 1, 0)",
         "true|7"},
        {"return SetR(0, 999) == RGBA(255, 0, 0, 0), GetA(SetA(0, 17))", "true|17"},
        {"return Min(4, -2, 9), Max(4, -2, 9), Clamp(12, 0, 10)", "-2|9|10"},
        {"return SyncRand(0), AsyncRand(-3)", "0|0"},
        {"return SuperFastHash('abc') == SuperFastHash(nil), SuperFastHash(12) == SuperFastHash('12'), "
         "SuperFastHash({})",
         "false|true|0"},
        {"return RayIntersectsSphere(point(0, 0, 0), point(1000, 0, 0), point(500, 0, 0), 100)",
         "true|(400, 0, 0)"},
        {"return SegmentIntersectsSphere(point(0, 0, 0), point(300, 0, 0), point(500, 0, 0), 100)", "false"},
        {"return TestRaySphere(point(10, 0, 0), point(0, 0, -5), point(0, 0, 0), 100)", "true"},
        {"return RayIntersectsAABB(point(0, 0, 0), point(100, 0, 0), box(-100, -100, -100, 200, 100, 100))",
         "(200, 0, 0)|true"},
        {"return SegmentIntersectsAABB(point(-500, 0, 0), point(-300, 0, 0), box(-100, -100, -100, 200, 100, 100))",
         "false"},
        {"return AABBTestAABB(box(0, 0, 0, 10, 10, 10), box(10, 10, 10, 20, 20, 20)), "
         "AABBTestSphere(box(0, 0, 0, 10, 10, 10), point(30, 5, 5), 10)",
         "true|false"},
        {"return CatmullRomSpline(point(0, 0, 0), point(100, 0, 0), point(200, 0, 0), point(300, 0, 0), 32768)",
         "(150, 0, 0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
}

// Most bad arguments log the failed check to the console and return a zero or empty result. The
// calls in the final loop raise a script error instead.
TEST_F(SharedLibTest, BadArgumentsAreLoggedExceptInTheVMCheckedOnes)
{
    EXPECT_EQ(Run("return sqrt(-4)"), "0");
    EXPECT_NE(zektest::g_console.AllErrors().find("n >= 0"), std::string::npos);
    EXPECT_EQ(Run("return Min(1, 'x'), Max()"), "0|0");
    EXPECT_NE(zektest::g_console.AllErrors().find("at least 1 expected, got 0"), std::string::npos);
    EXPECT_EQ(Run("return RGB(1, 2)"), "0");
    EXPECT_NE(zektest::g_console.AllErrors().find("Invalid number of arguments - 3 expected, got 2"),
              std::string::npos);
    EXPECT_EQ(Run("return Translatef(), Translatef('a', {})"), "|");
    EXPECT_NE(zektest::g_console.AllErrors().find("lua_isstring(L, i) || lua_isnumber(L, i)"), std::string::npos);

    for (const char* raising : {"Clamp('x', 1, 2)", "SyncRand('x')", "AsyncRand()", "SyncSetSeed({})",
                                "AsyncSetSeed()", "ConsolePrint()", "OutputDebugString({})"})
        EXPECT_EQ(Run(raising).rfind("error: ", 0), 0u) << raising;
}

TEST_F(SharedLibTest, FlagsAndBuildAnswers)
{
    ZEK::g_bQuitDialogUp = false;
    // Only boolean true sets the flag, so the string 'yes' leaves it false. GetBuildType answers
    // two values.
    EXPECT_EQ(Run("UpdateShowQuitDialog('yes') return GetBuildType()"), "goldmaster|retail");
    EXPECT_FALSE(ZEK::g_bQuitDialogUp);
    Run("UpdateShowQuitDialog(true)");
    EXPECT_TRUE(ZEK::g_bQuitDialogUp);
    // Reset so later tests start with the dialog flag down.
    ZEK::g_bQuitDialogUp = false;
    EXPECT_EQ(Run("return Entangle('x'), IsEntangled(''), GetFsStats(), WcharToUtf8(0x100E9)"),
              "x|true|can't find StatsFS!|\xC3\xA9");
    EXPECT_EQ(Run("return MeasureBlendImage(42)"), "(0, 0)");
    EXPECT_EQ(Run("BlendImages(1) BlendImages({}, {}) return LoadBlendImage('none.tga')"), "-1");
}

// Storage for the hooks: the lambdas capture nothing, so they read and write this global.
ZEK::DisplaySettings s_saved{2436, 1125, 3};

TEST_F(SharedLibTest, DisplaySettingsGoThroughThePortsHooks)
{
    ZEK::SharedLibHooks hooks;
    hooks.loadDisplay = [](ZEK::DisplaySettings& settings) {
        settings = s_saved;
        return true;
    };
    hooks.saveDisplay = [](const ZEK::DisplaySettings& settings) {
        s_saved = settings;
        return true;
    };
    hooks.aaToText = [](int level) { return std::string(level == 2 ? "Low" : "Off"); };
    hooks.textToAA = [](const char* text) { return std::string(text) == "Low" ? 2 : 0; };
    ZEK::SetSharedLibHooks(hooks);

    // The stored antialiasing level 3 is not 2, so aaToText answers "Off".
    EXPECT_EQ(Run("return ApplyMacSettings()"), "2436|1125|0|Off");
    // 'low' does not equal "Low", so textToAA gives 0 and antialiasing is stored as 0.
    Run("UpdateMacSettings(2388, 1668, 0, 0, 'low')");
    EXPECT_EQ(s_saved.width, 2388);
    EXPECT_EQ(s_saved.antialiasing, 0);
    Run("UpdateMacSettings(100, 100, 0, 'Low')"); // four arguments: ignored
    EXPECT_EQ(s_saved.width, 2388);
    Run("UpdateMacSettings(1024, 768, 0, 0, 'Low')");
    // 'Low' was stored as 2 and maps back to "Low".
    EXPECT_EQ(Run("return ApplyMacSettings()"), "1024|768|0|Low");
    // Restores default hooks so later tests never reach these lambdas.
    ZEK::SetSharedLibHooks(ZEK::SharedLibHooks());
}

class SharedLibFileTest : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptFileTest::SetUp();
        ZEK::LoadLuaSharedLib(L);
        lua_pop(L, 1);
        ASSERT_EQ(YOK::FS::CreatePath("AppData"), nullptr);
    }
};

TEST_F(SharedLibFileTest, ProfileRoundTripsAndBadWritesKeepTheOldOne)
{
    // A missing profile answers only the status 5.
    EXPECT_EQ(Run("return ReadPlayerProfile()"), "5"); // missing: file not found
    EXPECT_EQ(Run("return WritePlayerProfile('return {}')"), "0");
    EXPECT_EQ(Run("return ReadPlayerProfile()"), "0|return {}");
    // The file on disk differs from the written text, so the profile is not stored as plain text.
    EXPECT_NE(Contents("AppData/arculat.lua"), "return {}"); // stored packed

    // A non-string write fails and leaves the stored profile unchanged.
    EXPECT_NE(Run("return WritePlayerProfile(12)"), "0");
    EXPECT_EQ(Run("return ReadPlayerProfile()"), "0|return {}");

    // A write that cannot complete (the temporary sibling's name is taken by a folder) keeps the old profile.
    ASSERT_EQ(YOK::FS::CreatePath("AppData/arculat.lua.tmp/x"), nullptr);
    EXPECT_NE(Run("return WritePlayerProfile('new')"), "0");
    EXPECT_EQ(Run("return ReadPlayerProfile()"), "0|return {}");
    YOK::FS::Delete("AppData/arculat.lua.tmp/x");
    YOK::FS::Delete("AppData/arculat.lua.tmp");

    // An empty write succeeds, and the profile then reads back as status 0 with no text.
    EXPECT_EQ(Run("return WritePlayerProfile('')"), "0");
    EXPECT_EQ(Run("return ReadPlayerProfile()"), "0");
}

TEST_F(SharedLibFileTest, CompressedCopiesAgesAndChecksums)
{
    // The embedded NUL means the round trip must keep zero bytes, so the result is read with
    // lua_tolstring and an explicit length instead of through Run.
    std::string bytes("a\0b", 3);
    for (int i = 0; i < 5000; ++i)
        bytes += "line " + std::to_string(i % 7) + "\n";
    Put("src.bin", bytes);
    EXPECT_EQ(Run("return ObfuscateData('src.bin', 'dst.bin')"), "");
    EXPECT_NE(Contents("dst.bin"), bytes);
    lua_settop(L, 0);
    luaL_loadstring(L, "return UnobfuscateData('dst.bin')");
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    size_t len = 0;
    const char* got = lua_tolstring(L, -1, &len);
    EXPECT_EQ(std::string(got, len), bytes);
    lua_settop(L, 0);
    // A missing source answers nil followed by a message.
    EXPECT_EQ(Run("return UnobfuscateData('none.bin')").rfind("nil|", 0), 0u);

    // A missing file counts as older than any age; a fresh file is older than 0 days but not older
    // than 1.
    EXPECT_EQ(Run("return FileAgeOlderThanDays('none.bin', 5), FileAgeOlderThanDays('src.bin', 0), "
                  "FileAgeOlderThanDays('src.bin', 1)"),
              "true|true|false");

    const std::string sum = Run("return AuthenticateFile('src.bin')");
    // The checksum is a 32-character string that is stable across calls; a missing file gives an
    // empty result.
    EXPECT_EQ(sum.size(), 32u);
    EXPECT_EQ(Run("return AuthenticateFile('src.bin')"), sum);
    EXPECT_EQ(Run("return AuthenticateFile('none.bin')"), "");
}

} // namespace LuaSharedLibTests
