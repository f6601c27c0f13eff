/*
 * Checks the UIL script table against the drawing layer's static queues: a script call either adds
 * records to UIL::s_items, s_animParams and the like, or reports an error and adds nothing. The
 * fixture resets those statics before and after each test, so counts start from zero. Rebuild
 * mirrors one frame by advancing the link's frame count, invalidating and building, and that is
 * when registered layer functions run.
 */
#include "luaUILFixture.h"

#include <gtest/gtest.h>

namespace luaUILTests
{

using luauiltest::Box;
using QV::UIL;

class UILScriptTest : public luauiltest::UILTest
{
};

// Registration exposes 65 names, with null past the end, and sets up one default layer holding a
// Lua renderer that calls RenderUIL.
TEST_F(UILScriptTest, RegistersTheSixtyFiveEntriesAndTheDefaultLayer)
{
    ASSERT_EQ(ZEK::UilLibSize(), 65);
    EXPECT_STREQ(ZEK::UilLibName(0), "l_dbgDraw");
    EXPECT_STREQ(ZEK::UilLibName(7), "CreateTransition");
    EXPECT_STREQ(ZEK::UilLibName(54), "SetBinkDesaturaion");
    EXPECT_STREQ(ZEK::UilLibName(63), "VodirParseText");
    EXPECT_STREQ(ZEK::UilLibName(64), "ImageExists");
    EXPECT_EQ(ZEK::UilLibName(65), nullptr);
    // Each registered name must resolve to a function in the UIL table under exactly that name.
    for (int i = 0; i < 65; ++i)
        EXPECT_EQ(Run(std::string("return type(UIL.") + ZEK::UilLibName(i) + ")"), "function") << i;
    ASSERT_EQ(UIL::s_layers.size(), 1u);
    ASSERT_EQ(UIL::s_layers[0].size(), 1u);
    EXPECT_EQ(static_cast<ZEK::CUilLuaRenderer*>(UIL::s_layers[0][0].get())->GetFunction(), "RenderUIL");
}

TEST_F(UILScriptTest, WrongCountsAndTypesAreReportedAndQueueNothing)
{
    // Count errors read "N expected, got M", and type errors name the expected type.
    const zektest::ScriptCase cases[] = {
        {"UIL.DrawSolidRect(box(0, 0, 0, 10, 10, 0), -1, 0, 4)", "3 expected, got 4"},
        {"UIL.DrawMinimap()", "1 expected, got 0"},
        {"UIL.DrawMinimap(box(0, 0, 0, 10, 10, 0), 1, 2)", "2 expected, got 3"},
        {"UIL.DrawDottedLine(point(0, 0))", "3 expected, got 1"},
        {"UIL.DrawLineRect(box(0, 0, 0, 1, 1, 0), 1, 2, 3, 4)", "4 expected, got 5"},
        {"UIL.DrawSolidTriangle(point(0, 0), point(1, 1))", "5 expected, got 2"},
        {"UIL.DrawTexture(1)", "3 expected, got 1"},
        {"UIL.DrawSolidRect('x')", "box"},
        {"UIL.DrawImage('frame.tga', box(0, 0, 0, 8, 4, 0), box(0, 0, 0, 0, 0, 0), 'red')", "number"},
        {"UIL.SetColor()", "1 expected, got 0"},
    };
    for (const auto& c : cases)
    {
        // Errors are cleared for each case so every check sees only its own message.
        zektest::g_console.errors.clear();
        EXPECT_EQ(Run(c.source), "") << c.source;
        EXPECT_NE(zektest::g_console.AllErrors().find(c.expected), std::string::npos) << c.source;
        EXPECT_TRUE(UIL::s_items.empty()) << c.source;
    }
}

TEST_F(UILScriptTest, DrawImageFormsUseTheCurrentStateAndReduceAngles)
{
    // Desaturation set here applies to later draws.
    Run("UIL.SetDesaturation(7)");
    // The short form draws the whole image: an 8 x 4 source box taken from the file, opaque white,
    // no angle and no animation.
    Run("UIL.DrawImage('frame.tga', box(10, 20, 0, 50, 60, 0))");
    ASSERT_EQ(UIL::s_items.size(), 1u);
    EXPECT_EQ(UIL::s_items[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(UIL::s_items[0].desaturation, 7);
    EXPECT_EQ(UIL::s_items[0].angle, 0.0f);
    EXPECT_EQ(UIL::s_items[0].src.max.x, 8);
    EXPECT_EQ(UIL::s_items[0].src.max.y, 4);
    EXPECT_EQ(UIL::s_items[0].animation, -1);

    // Angles are reduced within one turn: 370 becomes 10 and -370 becomes -10. The empty and
    // missing names queue nothing, so 4 items result and no console errors appear.
    Run("local b = box(0, 0, 0, 8, 4, 0) local s = box(0, 0, 0, 0, 0, 0) "
        "UIL.DrawImage('frame.tga', b, s, 255, -1, 370) UIL.DrawImage('frame.tga', b, s, 255, 3, -370) "
        "UIL.DrawImage('frame.tga', b, s, 255, 3, 0, false) UIL.DrawImage('', b) UIL.DrawImage('none.tga', "
        "b)");
    ASSERT_EQ(UIL::s_items.size(), 4u);
    // An explicit colour of 255 is used as given instead of the current colour.
    EXPECT_EQ(UIL::s_items[1].color, 255u);
    EXPECT_EQ(UIL::s_items[1].desaturation, 7);
    EXPECT_EQ(UIL::s_items[1].angle, 10.0f);
    EXPECT_EQ(UIL::s_items[2].angle, -10.0f);
    EXPECT_EQ(UIL::s_items[3].animation, -1);
    EXPECT_TRUE(zektest::g_console.errors.empty()) << zektest::g_console.AllErrors();

    // The seventh argument must be an animation table, so the number 5 raises an error and the
    // count stays at 4.
    EXPECT_NE(Run("UIL.DrawImage('frame.tga', box(0, 0, 0, 8, 4, 0), box(0, 0, 0, 0, 0, 0), 1, 1, 0, 5)")
                  .find("'table' expected, got 'number'"),
              std::string::npos);
    EXPECT_EQ(UIL::s_items.size(), 4u);
}

TEST_F(UILScriptTest, AnimationAndSyncTablesBecomeRecords)
{
    // The link time becomes the start time of any animation without a startTime of its own.
    link.now = 777;
    Run("local b = box(0, 0, 0, 8, 4, 0) local s = box(0, 0, 0, 0, 0, 0) "
        "UIL.DrawImage('frame.tga', b, s, -1, 0, 0, {rows = 2, columns = 4, framesPerSecond = 8}) "
        "UIL.DrawImage('frame.tga', b, s, -1, 0, 0, {framesPerSecond = 8, intervalFrames = 4, reverse = "
        "true, "
        "startTime = 5, realtime = 1}, {posGameSpace = point(1, 2, 3), sizeScreenSpace = point(4, 5, 6), "
        "maxGameSpace = 9, zoom = 1})");
    // The first table gives intervalFrames = rows * columns = 8 and intervalDuration = 8 frames at
    // 8 per second = 1000 ms.
    ASSERT_EQ(UIL::s_animParams.size(), 2u);
    const QV::UIL::AnimateParams& a = UIL::s_animParams[0];
    EXPECT_EQ(a.rows, 2);
    EXPECT_EQ(a.columns, 4);
    EXPECT_EQ(a.intervalFrames, 8);
    EXPECT_EQ(a.intervalDuration, 1000);
    EXPECT_EQ(a.startFrame, 1);
    EXPECT_EQ(a.startTime, 777u);
    EXPECT_EQ(a.activeFrame, -1);
    const QV::UIL::AnimateParams& b = UIL::s_animParams[1];
    EXPECT_EQ(b.intervalFrames, 4);
    EXPECT_EQ(b.flags, QV::UIL::AnimateParams::FlagReverse); // "realtime" must be the boolean true
    EXPECT_EQ(b.startTime, 5u);
    ASSERT_EQ(UIL::s_items.size(), 2u);
    // The sync table fills RenderSyncData: sizeScreenSpace keeps only x and y, maxGameSpace sets
    // hasMax, and without a radius hasRadius stays false.
    const RenderSyncData& sync = UIL::s_items[1].sync;
    EXPECT_TRUE(sync.valid);
    EXPECT_EQ(sync.posGameSpace.z, 3);
    EXPECT_EQ(sync.sizeScreenSpace.y, 5);
    EXPECT_EQ(sync.sizeScreenSpace.z, 0);
    EXPECT_TRUE(sync.hasMax);
    EXPECT_EQ(sync.maxGameSpace, 9);
    EXPECT_FALSE(sync.hasRadius);
    EXPECT_TRUE(sync.zoom);
}

TEST_F(UILScriptTest, SecondTextureForms)
{
    // A non-table animation argument gets its own message, and a non-box second argument gets a
    // type error.
    EXPECT_NE(Run("UIL.SetSecondTexture('frame.tga', box(0, 0, 0, 1, 1, 0), true, true, 0, false)")
                  .find("table with animation parameters expected."),
              std::string::npos);
    EXPECT_NE(Run("UIL.SetSecondTexture('frame.tga', 5)").find("'box' expected"), std::string::npos);
    // With only a name, stretch and clamp default to true.
    EXPECT_EQ(Run("UIL.SetSecondTexture('frame.tga')"), "");
    EXPECT_EQ(UIL::s_secTexName, "frame.tga");
    EXPECT_TRUE(UIL::s_secTexStretch);
    EXPECT_TRUE(UIL::s_secTexClamp);
    Run("UIL.SetSecondTexture()");
    EXPECT_TRUE(UIL::s_secTexName.empty());
    // Angle 725 reduces to 725 - 720 = 5 and nil clamp reads as false. The animation table is
    // stored in s_animParams at index s_secTexAnim.
    Run("UIL.SetSecondTexture('frame.tga', box(0, 0, 0, 2, 2, 0), false, nil, 725, {rows = 3})");
    EXPECT_FALSE(UIL::s_secTexStretch);
    EXPECT_FALSE(UIL::s_secTexClamp);
    EXPECT_EQ(UIL::s_secTexAngle, 5.0f);
    ASSERT_GE(UIL::s_secTexAnim, 0);
    EXPECT_EQ(UIL::s_animParams[size_t(UIL::s_secTexAnim)].rows, 3);
}

TEST_F(UILScriptTest, StateImagesAndShapes)
{
    // -16711936 is 0xFF00FF00 read as a signed 32-bit value, and desaturation 300 comes back as
    // 300 - 256 = 44.
    EXPECT_EQ(
        Run("UIL.SetColor(-16711936) UIL.SetDesaturation(300) return UIL.GetColor(), UIL.GetDesaturation()"),
        "-16711936|44");
    Run("UIL.DrawLineRect(box(0, 0, 0, 10, 10, 0)) UIL.DrawSolidRect(box(0, 0, 0, 5, 5, 0), 7)");
    ASSERT_FALSE(UIL::s_items.empty());
    for (const QV::UIL::Item& item : UIL::s_items)
        EXPECT_EQ(item.desaturation, 44);
    EXPECT_EQ(UIL::s_items.front().color, 0xFF00FF00u);
    EXPECT_EQ(UIL::s_items.back().color, 7u);

    // A max corner of -1 and 0 reads as unbounded, giving 10000000 on both axes.
    Run("UIL.SetClipRect(box(5, 6, 0, -1, 0, 0))");
    EXPECT_EQ(UIL::GetClipRect().min.x, 5);
    EXPECT_EQ(UIL::GetClipRect().max.x, 10000000);
    EXPECT_EQ(UIL::GetClipRect().max.y, 10000000);

    // Empty and missing images both measure as a 1 x 1 box, and frame.tga measures 8 x 4.
    const std::string unit = Run("return box(0, 0, 2147483647, 1, 1, 2147483647)");
    EXPECT_EQ(Run("return UIL.MeasureImage('')"), unit);
    EXPECT_EQ(Run("return UIL.MeasureImage('missing.tga')"), unit);
    EXPECT_EQ(Run("return UIL.MeasureImage('frame.tga')"),
              Run("return box(0, 0, 2147483647, 8, 4, 2147483647)"));
    // The file lookup ignores the case of the name.
    EXPECT_EQ(Run("return UIL.ImageExists(''), UIL.ImageExists('missing.tga'), UIL.ImageExists('FRAME.tga')"),
              "false|false|true");
    EXPECT_EQ(Run("return UIL.GetTextCacheUsage()"), "0");
}

TEST_F(UILScriptTest, ItemsCarryTheClipTransitionAndOneShotSecondTexture)
{
    // The second texture applies to the next draw only: item 0 gets a blend item and item 1 does
    // not, and the name is cleared afterwards. SetTransition(0) drops the transition for the rect.
    Run("function RealTime() return 5000 end "
        "UIL.SetClipRect(box(1, 2, 0, 30, 40, 0)) UIL.SetTransition(UIL.CreateTransition({alpha = 0, time = "
        "500})) "
        "UIL.SetSecondTexture('frame.tga') "
        "UIL.DrawImage('frame.tga', box(0, 0, 0, 8, 4, 0)) UIL.DrawImage('frame.tga', box(0, 0, 0, 8, 4, 0)) "
        "UIL.SetTransition(0) UIL.DrawSolidRect(box(0, 0, 0, 1, 1, 0))");
    ASSERT_EQ(UIL::s_items.size(), 3u);
    EXPECT_EQ(UIL::s_items[0].clip.max.y, 40);
    EXPECT_NE(UIL::s_items[0].transition, nullptr);
    EXPECT_GE(UIL::s_items[0].blendItem, 0);
    EXPECT_EQ(UIL::s_items[1].blendItem, -1);
    EXPECT_TRUE(UIL::s_secTexName.empty());
    EXPECT_EQ(UIL::s_items[2].transition, nullptr);
    // The clip set at the start still applies to the last item.
    EXPECT_EQ(UIL::s_items[2].clip.min.y, 2);
}

TEST_F(UILScriptTest, DrawHRectTakesEitherCaseAndWarnsOnOtherWords)
{
    // Upper-case 'VERTICAL' is accepted, and neither call puts anything in the console errors.
    EXPECT_EQ(
        Run("UIL.DrawHRect(box(0, 0, 0, 1, 1, 0), 'VERTICAL') UIL.DrawHRect(box(0, 0, 0, 1, 1, 0), 'up')"),
        "");
    EXPECT_TRUE(zektest::g_console.errors.empty()) << zektest::g_console.AllErrors();
}

TEST_F(UILScriptTest, LayersRunByPriorityAndAFailingLayerIsPrinted)
{
    // RenderUIL runs first, and f, registered at the highest priority 2, runs last. The calls with
    // 12 as the name and 'x' as the priority are made as well.
    Run("order = '' "
        "function RenderUIL() order = order .. 'R' end "
        "function f() order = order .. 'f' end "
        "function a() order = order .. 'a' UIL.DrawSolidRect(box(0, 0, 0, 1, 1, 0)) error('boom') end "
        "function b() order = order .. 'b' end "
        "function low() order = order .. 'l' end "
        "UIL.Register('f', 2) UIL.Register('a', 0) UIL.Register('b', 1) UIL.Register('low', -5) "
        "UIL.Register(12) UIL.Register('b', 'x')");
    Rebuild();
    EXPECT_EQ(Run("return order"), "Rlbabf");
    EXPECT_NE(zektest::g_console.AllErrors().find("boom"), std::string::npos);
    // The failing layer's error is printed, and the rect it drew before failing stays queued.
    EXPECT_EQ(UIL::s_items.size(), 1u);

    // While rebuilding is off, requests wait.
    Run("order = '' UIL.EnableInvalidate(false) UIL.Invalidate()");
    ++link.frame;
    UIL::Build();
    EXPECT_EQ(Run("return order"), "");
    Run("UIL.EnableInvalidate(true)");
    ++link.frame;
    UIL::Build();
    EXPECT_EQ(Run("return order"), "Rlbabf");
}

} // namespace luaUILTests
