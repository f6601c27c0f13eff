// The platform service exports called from scripts: UTF-8 text, braided random, exclusive or, path splitting,
// the protected call and the registry settings.
#include "luaEngineExports.h"
#include "luaExports.h"
#include "luaPlatformExports.h"
#include "zekScriptFixture.h"

#include <map>
#include <string>

namespace luaPlatformExportsTests
{

// Loads both the global and the game export sets into one state, so every helper under test is
// reachable from a single script.
class PlatformExports : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        ZEK::LuaLoadExportsForGlobalLua(L);
        ZEK::LuaLoadExportsForGameLua(L);
        // Drops anything the loaders left on the stack, so each Run starts from an empty stack.
        lua_settop(L, 0);
    }
};

TEST_F(PlatformExports, TextPathAndNumberHelpers)
{
    // "\195\169" is one two-byte character.
    const zektest::ScriptCase cases[] = {
        {"return Utf8.len('\\195\\169ab')", "3"},
        {"return Utf8.Advance('\\195\\169ab', 0, 1), Utf8.Advance('\\195\\169ab', 3, -2)", "2|0"},
        // Moving past either end, or starting outside the text, gives 0.
        {"return Utf8.Advance('ab', 0, 5), Utf8.Advance('ab', 1, -3), Utf8.Advance('ab', 2, 0), "
         "Utf8.Advance('ab', -1, 1)",
         "0|0|0|0"},
        {"return Utf8.GetCharPos('a\\195\\169b', 1)", "1|3"},
        {"return Utf8.GetCharPos('ab', 2), Utf8.GetCharPos('ab', -1)", "0|0"},
        {"return Utf8.IsAlpha('a1\\195\\169', 1), Utf8.IsAlpha('a1', 2), Utf8.IsAlpha('a1', 3), "
         "Utf8.IsAlpha('a1', 0)",
         "true|false|false|false"},
        {"return Utf8.len(5 > 4)", "0"},
        {"return xor(6, 3), xor(-1, 0)", "5|-1"},
        {"return SplitPath('Data/Maps/island.lua')", "Data/Maps|island|lua"},
        {"return SplitPath('readme')", "|readme|"},
        {"return SplitPath('a.b/c')", "a.b|c|"},
        {"return SplitPath('')", "||"},
        {"local s, v = BraidRandom(1) local s2, v2 = BraidRandom(1) return s == s2 and v == v2, v >= 0", "true|true"},
        {"local ok = true local s = 7 for i = 1, 50 do local v s, v = BraidRandom(s, 10) "
         "ok = ok and v >= 0 and v < 10 end return ok",
         "true"},
        {"return procall(function(a) return a, 2 end, 1)", "true|1|2"},
        {"return procall(error, 'x', 0)", "false|x"},
        {"return pcall(procall)", "false|bad argument #1 to '?' (value expected)"},
    };
    // Each failure is labelled with its script source.
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
}

// Rebuilds the generator step in C++: a multiply-add that wraps modulo 2^32, a 16-bit rotate that
// swaps the halves, then an exclusive or with a fixed constant.
TEST_F(PlatformExports, BraidRandomFollowsItsFormula)
{
    // Unsigned arithmetic wraps, matching the generator's 32-bit overflow.
    const uint32_t t = 12345u * 2147001325u + 715136305u;
    const uint32_t s = ((t >> 16) | (t << 16)) ^ 0x31415926u;
    // The first result is the new seed read as a signed 32-bit value. The second clears the top
    // bit, which is why the earlier case can rely on v >= 0.
    EXPECT_EQ(Run("return BraidRandom(12345)"),
              std::to_string(int32_t(s)) + "|" + std::to_string(s & 0x7FFFFFFFu));
}

TEST_F(PlatformExports, RegistryWritesOnlyWhileAllowed)
{
    EXPECT_EQ(Run("RegistryWrite('Volume', '7') return RegistryRead('Volume'), RegistryRead('Missing')"), "7|");
    // With the global flag at 0, writes are dropped silently; even the malformed RegistryWrite(1)
    // raises no console error.
    ZEK::g_nWriteToRegistry.m_Value = 0;
    EXPECT_EQ(Run("RegistryWrite('Volume', '9') RegistryWrite(1) return RegistryRead('Volume')"), "7");
    EXPECT_TRUE(zektest::g_console.errors.empty());
    // The flag is global, so it is set back for the tests that follow.
    ZEK::g_nWriteToRegistry.m_Value = 1;
}

TEST_F(PlatformExports, StacksAndAnEmptyEntityStore)
{
    // Bad arguments to GetStack still give a string, and an unknown entity gives false or zero
    // sizes. Its bounding box is still a value rather than nil.
    const zektest::ScriptCase cases[] = {
        {"return type(GetStack(0)), type(GetStack(-5)), type(GetStack('x'))", "string|string|string"},
        {"local co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co) "
         "DumpStack(co, 0) DumpStackForErrMsg(co, 1) return type(GetStack(co, 0))",
         "string"},
        {"return GetStateName(-1), GetStateNameFormat(-1), GetStateIdx('nothing')",
         "--invalid state--|es--invalid state--|-1"},
        {"return IsValidEntity('Nobody'), GetEntitySize('Nobody'), GetEntitySize('Nobody', 500)", "false|0|0|0"},
        {"local b = GetEntityBoundingBox('Nobody') return b == nil", "false"},
        {"SetEntityAnimSpeedModifier('NoClass', -1, 5) return GetEntityAnimSpeedModifier('NoClass', 0)", "0"},
        {"return GetSpotNameByType(7)", "sp"},
        {"return type(GetUsername()), GetUsername() ~= '', type(GetAppCmdLine())", "string|true|string"},
        {"return ResetProfile('x'), ResetProfile()", "nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
}

TEST_F(PlatformExports, InitRenderEngineHandsBackTheResult)
{
    // The lambdas capture nothing, so statics carry what they saw and what they should answer.
    static int seen[4];
    static bool starts = false;
    // The original links are kept and restored at the end, so later tests see the installed
    // defaults again.
    const ZEK::LuaPlatformLinks old = ZEK::GetLuaPlatformLinks();
    ZEK::GetLuaPlatformLinks().initRenderEngine = [](int a, int b, int c, int d) {
        seen[0] = a, seen[1] = b, seen[2] = c, seen[3] = d;
        return starts;
    };
    // The link's false answer is passed straight back, and the four numbers reach it in order.
    EXPECT_EQ(Run("return InitRenderEngine(800, 600, 1280, 720)"), "false");
    EXPECT_EQ(seen[2], 1280);
    starts = true;
    // Any other count starts with the defaults.
    EXPECT_EQ(Run("return InitRenderEngine(1, 2)"), "true");
    // With two arguments the link receives 1, 1, 1024 and 768 instead.
    EXPECT_EQ(seen[0] + seen[1] + seen[2] + seen[3], 1 + 1 + 1024 + 768);
    // Four arguments of a wrong type are reported: no engine is started and nothing is returned.
    seen[0] = -1;
    // Cleared so that the search below sees only this call's report.
    zektest::g_console.errors.clear();
    EXPECT_EQ(Run("return select('#', InitRenderEngine(1, 1, 'wide', 768))"), "0");
    EXPECT_EQ(seen[0], -1);
    EXPECT_NE(zektest::g_console.AllErrors().find("arg 3 - 'number' expected, got 'string'."), std::string::npos);
    ZEK::GetLuaPlatformLinks() = old;
    // The default link answers false when called with no arguments.
    EXPECT_EQ(Run("return InitRenderEngine()"), "false");
}

TEST_F(PlatformExports, CursorNamesFollowTheWaitAndInterfaceRule)
{
    // The application's rule: wait cursor while waiting, else the interface cursor when set, else the app's.
    static std::string app, ui, wait;
    static bool waiting = false;
    // The statics outlive a single run, so they are reset before the links read them.
    app = "app.tga", ui.clear(), wait = "wait.tga", waiting = false;
    const ZEK::LuaCursorLinks old = ZEK::GetLuaCursorLinks();
    ZEK::LuaCursorLinks& c = ZEK::GetLuaCursorLinks();
    c.setApp = [](const char* f) { app = f; };
    c.setUI = [](const char* f) { ui = f ? f : ""; };
    c.setWait = [](bool on) { waiting = on; };
    c.setWaitFile = [](const char* f) { wait = f; };
    // The getter applies the rule: wait cursor first, then a non-empty interface cursor, then the
    // app cursor.
    c.get = []() -> const char* { return waiting ? wait.c_str() : !ui.empty() ? ui.c_str() : app.c_str(); };
    // In the last case, a boolean for the app cursor and a string for the wait flag are both
    // ignored, so the app cursor stays.
    const zektest::ScriptCase cases[] = {
        {"SetUIMouseCursor('ui.tga') return GetMouseCursor()", "ui.tga"},
        {"SetWaitMouseCursor(true) return GetMouseCursor()", "wait.tga"},
        {"SetWaitMouseCursor(false) SetUIMouseCursor() return GetMouseCursor()", "app.tga"},
        {"SetAppMouseCursor(5 > 4) SetWaitMouseCursor('x') return GetMouseCursor()", "app.tga"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(Run(k.source), k.expected) << k.source;
    // Restores the cursor links for other tests.
    ZEK::GetLuaCursorLinks() = old;
}

TEST_F(PlatformExports, RenderCallsAndParticlePlacement)
{
    static float placed[3];
    static int detail = 2;
    const ZEK::LuaRenderLinks old = ZEK::GetLuaRenderLinks();
    ZEK::LuaRenderLinks& r = ZEK::GetLuaRenderLinks();
    r.frameNo = [] { return 41; };
    r.getParticleDetail = [] { return detail; };
    r.setParticleDetail = [](int level) { detail = level; };
    r.placeParticle = [](const char* name, float x, float y, float z) {
        placed[0] = x, placed[1] = y, placed[2] = z;
        return std::string(name) != "none";
    };
    // ParticlePlace gives back its own point.
    EXPECT_EQ(Run("local p = point(150, 250, 350) return ParticlePlace('smoke', p) == p, GetFrameNo()"), "true|41");
    // Coordinates reach the link divided by 100: 150 becomes 1.5 and 350 becomes 3.5.
    EXPECT_FLOAT_EQ(placed[0], 1.5f);
    EXPECT_FLOAT_EQ(placed[2], 3.5f);
    // When the link refuses, nothing is returned, and the reported error mentions pObj.
    EXPECT_EQ(Run("return ParticlePlace('none', point(1, 2, 3))"), "");
    EXPECT_NE(zektest::g_console.AllErrors().find("pObj"), std::string::npos);
    // The frame mark stays 0 even though the frame number link answers 41.
    EXPECT_EQ(Run("SetParticleDetail(3) return GetParticleDetail(), GetFrameMark()"), "3|0");
    ZEK::GetLuaRenderLinks() = old;
}

TEST_F(PlatformExports, CrashEndsTheProcessAtOnce)
{
    // Threadsafe death tests re-run the test binary for the child, so the fixture is built afresh
    // there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Run("Crash()"), "");
}

TEST_F(PlatformExports, ApplicationAndRendererServicesThroughTheirLinks)
{
    // Nothing installed: nothing made, predicates false.
    EXPECT_EQ(Run("local made = SetupDirectories(true) SetPostProcPredicate('bloom', 1) "
                  "return made, GetPostProcPredicate('bloom')"),
              "false|false");
    static int setups = 0;
    static bool lastFlag = false;
    // An unknown name reads as false, since operator[] inserts a default-constructed value.
    static std::map<std::string, bool> predicates;
    static int dumps = 0;
    // The statics persist between runs, so the counters and the map start empty here.
    setups = dumps = 0;
    predicates.clear();
    const ZEK::LuaPlatformLinks oldPlatform = ZEK::GetLuaPlatformLinks();
    const ZEK::LuaRenderLinks oldRender = ZEK::GetLuaRenderLinks();
    ZEK::GetLuaPlatformLinks().setupDirectories = [](bool flag) {
        ++setups;
        lastFlag = flag;
        return true;
    };
    ZEK::LuaRenderLinks& r = ZEK::GetLuaRenderLinks();
    r.getPostProcPredicate = [](const char* name) { return predicates[name]; };
    r.setPostProcPredicate = [](const char* name, bool value) { predicates[name] = value; };
    r.texLLDump = [] { ++dumps; };
    // The predicate value is taken as a truth value: 7 sets true, 0 sets false.
    EXPECT_EQ(Run("SetupDirectories(true) SetPostProcPredicate('bloom', 7) SetPostProcPredicate('ssao', 0) "
                  "TexLLDump() return GetPostProcPredicate('bloom'), GetPostProcPredicate('ssao')"),
              "true|false");
    EXPECT_EQ(setups, 1);
    EXPECT_TRUE(lastFlag);
    EXPECT_EQ(dumps, 1);
    EXPECT_EQ(Run("return SetupDirectories(false)"), "true");
    EXPECT_FALSE(lastFlag);
    // The second SetupDirectories call raised the count to 2. It is reset to 1 so that the next
    // check shows the bad call did nothing.
    setups = 1;
    // Argument errors: nothing done, false from the getter.
    EXPECT_EQ(Run("SetupDirectories('x') SetPostProcPredicate('bloom') return GetPostProcPredicate()"), "false");
    EXPECT_EQ(setups, 1);
    EXPECT_TRUE(predicates["bloom"]);
    // The argument errors are reported on the console.
    EXPECT_FALSE(zektest::g_console.errors.empty());
    ZEK::GetLuaPlatformLinks() = oldPlatform;
    ZEK::GetLuaRenderLinks() = oldRender;
}

TEST_F(PlatformExports, BrowseDialogsConvertPathsBothWays)
{
    // As on this platform: a folder that converts gives no result (cancelled); one that does not gives nil and
    // the conversion's message.
    EXPECT_EQ(Run("return OpenBrowseDialog('Data/Maps', 'Maps|*.map')"), "");
    // A folder with a colon fails to convert, giving nil and the conversion's message as a string.
    EXPECT_EQ(Run("local a, b = OpenBrowseDialog('Data/a:b', '*.*') return a, type(b)"), "nil|string");

    // Records the arguments of the last dialog call so that each test step can inspect them.
    struct Seen
    {
        bool save = false;
        std::string folder, filter, fileName;
        unsigned flags = 0;
    };
    static Seen seen;
    const ZEK::LuaPlatformLinks old = ZEK::GetLuaPlatformLinks();
    ZEK::GetLuaPlatformLinks().fileDialog = [](bool save, const char* folder, const char* filter, unsigned flags,
                                               const char* fileName, std::string& chosen) {
        // The aggregate order is save, folder, filter, fileName, flags, matching the struct's
        // fields rather than the lambda's parameters.
        seen = {save, folder, filter, fileName, flags};
        // The link answers with a backslash path, and the result below shows it converted back to
        // forward slashes.
        chosen = std::string(folder) + "\\picked.map";
        return true;
    };
    EXPECT_EQ(Run("return OpenBrowseDialog('Data/Maps', 'Maps|*.map')"), "Data/Maps/picked.map");
    // The folder goes to the link with backslashes.
    EXPECT_EQ(seen.folder, "Data\\Maps");
    // Each call form passes its own flag set: 0x1808 for a plain open, 0x8 when the third argument
    // is false, and 0x808 for a save.
    EXPECT_EQ(seen.flags, 0x1808u);
    EXPECT_FALSE(seen.save);
    EXPECT_EQ(Run("return OpenBrowseDialog('Data', '*.*', false)"), "Data/picked.map");
    EXPECT_EQ(seen.flags, 0x8u);
    EXPECT_EQ(Run("return SaveBrowseDialog('Saves', '*.sav', 'slot.sav')"), "Saves/picked.map");
    EXPECT_TRUE(seen.save);
    EXPECT_EQ(seen.flags, 0x808u);
    EXPECT_EQ(seen.fileName, "slot.sav");
    // Other counts fall back to empty texts; a wrong type within 2 or 3 is reported and shows nothing.
    seen = {};
    // The folder is also empty here, so the link builds a backslash followed by picked.map, which
    // is converted to /picked.map.
    EXPECT_EQ(Run("return SaveBrowseDialog('Saves')"), "/picked.map");
    EXPECT_EQ(seen.filter, "");
    EXPECT_TRUE(zektest::g_console.errors.empty()) << zektest::g_console.AllErrors();
    seen = {};
    // A string third argument is a wrong type: no dialog runs, so the flags keep the 0 from the
    // reset just above.
    EXPECT_EQ(Run("return OpenBrowseDialog('Saves', '*.sav', 'yes')"), "");
    EXPECT_EQ(seen.flags, 0u);
    EXPECT_FALSE(zektest::g_console.errors.empty());
    ZEK::GetLuaPlatformLinks() = old;
}

} // namespace luaPlatformExportsTests
