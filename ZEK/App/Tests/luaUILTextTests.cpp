/*
 * Tests for the UIL script functions that convert colours, rewrite font descriptions, draw text,
 * play movies and reach debug hooks. Each case runs a Lua chunk through the UILTest fixture's Run,
 * which joins returned values with '|'. Argument errors go to zektest::g_console rather than
 * ending the test. Draw calls are checked through the UIL::s_items queue. The texture store is
 * created and destroyed inside the one test that needs it.
 */
#include "luaUILFixture.h"
#include "reDynamicTextureManager.h"
#include "reTextureManager.h"

#include <gtest/gtest.h>

namespace luaUILTextTests
{

using QV::UIL;

class UILTextScript : public luauiltest::UILTest
{
};

TEST_F(UILTextScript, ColourConversions)
{
    // The hue scale runs 0..255, so green sits at 85, and hue 255 wraps back to red just as hue 0
    // does. The last two calls are malformed, yet each still yields "0".
    const zektest::ScriptCase cases[] = {
        {"return UIL.RGBtoHSV(255, 0, 0)", "0|255|255"},
        {"return UIL.RGBtoHSV(0, 0, 0)", "0|0|0"},
        {"return UIL.RGBtoHSV(0, 255, 0)", "85|255|255"},
        {"return UIL.RGBtoHSV(255, 0, 128)", "233|255|255"},
        {"return UIL.HSVtoRGB(0, 255, 255)", "255|0|0"},
        {"return UIL.HSVtoRGB(255, 255, 255)", "255|0|0"},
        {"return UIL.HSVtoRGB(85, 255, 255)", "0|255|0"},
        {"return UIL.HSVtoRGB(0, 0, 128)", "128|128|128"},
        {"return UIL.RGBtoHSV(1, 2)", "0"},
        {"return UIL.HSVtoRGB(1, 2, 'x')", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    // The two-argument RGBtoHSV call reports its arity error to the console, while its chunk goes
    // on to return.
    EXPECT_NE(zektest::g_console.AllErrors().find("3 expected, got 2"), std::string::npos);
}

TEST(FontDescriptions, AreRewrittenForTheScripts)
{
    // Descriptions show the rewrite rules: both typewriter-style names become am_type1, 18 drops
    // to 16 for one of them but not the other, bold 9 becomes 7, and a trailing language tag (jpn,
    // chn) is removed.
    const std::pair<const char*, const char*> cases[] = {
        {"TruetypewriterPolyglOTT, 18", "am_type1, 16"},
        {"TT_NewRodin-B, 18", "am_type1, 18"},
        {"TruetypewriterPolyglOTT, bold, 9, jpn", "am_type1, bold, 7"},
        {"Arial, 12, chn", "Arial, 12"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ZEK::RewriteFontDescription(in), out) << in;
}

TEST_F(UILTextScript, OpenFormsReportAndQueueNothing)
{
    const zektest::ScriptCase cases[] = {
        {"UIL.DrawText('x')", "2 expected, got 1"},
        {"UIL.StretchText('x')", "2 expected, got 1"},
        {"UIL.DrawText(5, point(0, 0))", "'string' expected"},
        {"UIL.DrawText('x', point(0, 0), 0, 'red')", "'number' expected"},
        {"UIL.StretchTextOutline('x', box(0, 0, 0, 1, 1, 0), 1)", "6 expected, got 3"},
        {"UIL.StretchTextShadow('x', box(0, 0, 0, 1, 1, 0), 1, 2, 3)", "'point' expected"},
        {"UIL.OpenBink()", "missing argument #1 in function OpenBink"},
        {"UIL.PlayBink()", "missing argument #1 in function PlayBink"},
        {"UIL.SetFont()", "1 expected, got 0"},
        {"UIL.l_dbgDrawSlots(1)", "2 expected, got 1"},
    };
    for (const auto& c : cases)
    {
        // Errors are cleared per case so each search can only match the report of that one call.
        zektest::g_console.errors.clear();
        // A malformed call is reported and returns nothing, so the chunk's result is empty.
        EXPECT_EQ(Run(c.source), "") << c.source;
        EXPECT_NE(zektest::g_console.AllErrors().find(c.expected), std::string::npos)
            << c.source << "\n"
            << zektest::g_console.AllErrors();
    }
    // None of the failed calls left a draw item in the queue.
    EXPECT_TRUE(UIL::s_items.empty());
    // Defaults: no movie playing, an empty text cache, and GetFontID returning the id it is given.
    EXPECT_EQ(Run("return UIL.IsBinkPlaying(), UIL.GetTextCacheUsage(), UIL.GetFontID(7)"), "false|0|7");
}

// The debug hooks reach the streaming texture store: its debug textures, and its slots drawn while it streams.
TEST_F(UILTextScript, DebugHooksReachTheTextureStore)
{
    // Before any texture manager exists, both hooks return quietly.
    EXPECT_EQ(Run("UIL.l_dbgSetDebugTextures(1) UIL.l_dbgDrawSlots(box(0, 0, 0, 100, 100, 0), 64)"), "");
    QV::InitTextureManager(false);
    QV::CDynamicTextureManager* store = QV::g_pTextureManager->GetDtm();
    EXPECT_EQ(Run("UIL.l_dbgSetDebugTextures(1)"), "");
    EXPECT_TRUE(store->GetDebugTextures());
    EXPECT_EQ(Run("UIL.l_dbgSetDebugTextures(0)"), "");
    EXPECT_FALSE(store->GetDebugTextures());
    EXPECT_EQ(Run("UIL.l_dbgDrawSlots(box(0, 0, 0, 100, 100, 0), 64)"), "");
    EXPECT_TRUE(UIL::s_items.empty()); // not streaming
    // With the streaming store enabled, the slot drawing queues items.
    QV::g_pTextureManager->SetDtmEnable(true);
    EXPECT_EQ(Run("UIL.l_dbgDrawSlots(box(0, 0, 0, 100, 100, 0), 64)"), "");
    EXPECT_FALSE(UIL::s_items.empty()); // at least the view's backdrop
    // The manager is destroyed so later tests start without a texture store.
    QV::DestroyTextureManager();
}

TEST_F(UILTextScript, MovieRequestsReachThePlayer)
{
    Run("UIL.SetBinkVolume(50)");
    EXPECT_EQ(QV::BinkPlayer::GetVolume(), 50);
    Run("UIL.SetBinkVolume('loud')");
    // A non-number volume sets the volume to 0.
    EXPECT_EQ(QV::BinkPlayer::GetVolume(), 0);
    // A movie file that cannot be opened gives nil.
    EXPECT_EQ(Run("return UIL.OpenBink('missing.bik', 1, 3)"), "nil");
}

} // namespace luaUILTextTests
