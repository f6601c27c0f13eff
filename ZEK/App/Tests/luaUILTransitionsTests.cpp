/*
 * Tests that turn Lua tables into UIL::TransitionParams records and drive transitions by handle.
 * SetUp replaces the script's RealTime with a constant 5000, so every start time is 5000 plus a
 * delay. Read assigns the table to the global t and passes it to lua_readTransition, in strict or
 * lenient mode, then restores the stack. The other tests call the script API and check UIL's
 * shared state, such as s_currentTransition and the free-slot count.
 */
#include "luaUILFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace luaUILTransitionsTests
{

using QV::UIL;
using TP = QV::UIL::TransitionParams;

class TransitionScript : public luauiltest::UILTest
{
  protected:
    void SetUp() override
    {
        UILTest::SetUp();
        // With the clock fixed, a delay of 100 gives a start of 5100.
        Run("function RealTime() return 5000 end");
    }

    // The record read from the table the chunk returns.
    std::unique_ptr<TP> Read(const std::string& table, bool strict)
    {
        // The stack top is saved so that Read leaves L as it found it, whatever the chunk and the
        // reader push.
        const int top = lua_gettop(L);
        Run("t = " + table);
        lua_getglobal(L, "t");
        // The unique_ptr takes ownership of the record the reader returns.
        std::unique_ptr<TP> record(ZEK::lua_readTransition(L, lua_gettop(L), strict));
        lua_settop(L, top);
        return record;
    }
};

TEST_F(TransitionScript, TablesBecomeRecords)
{
    // Traced: time 250 becomes the colour duration and alphaTime 1000 the alpha duration.
    // colorDelay 0 starts colour at 5000, and delay 100 starts alpha at 5100. fadeIn gives
    // srcAlpha 0 and alpha 255, color -1 reads as 0xFFFFFFFF, and srcdesat 300 is stored as 44.
    // keeprender adds no flag.
    std::unique_ptr<TP> t =
        Read("{fadeIn = true, alpha = 7, time = 250, alphaTime = 1000, delay = 100, colorDelay = 0, "
             "color = -1, srcdesat = 300, rectRevert = true, angle2Reverse = true, keeprender = 1}",
             true);
    EXPECT_EQ(t->flags, TP::FlagAlpha | TP::FlagSrcAlpha | TP::FlagColor | TP::FlagSrcDesat |
                            TP::RevertBit(TP::PropRect) | TP::ReverseBit(TP::PropAngle2));
    EXPECT_EQ(t->srcAlpha, 0);
    EXPECT_EQ(t->alpha, 255);
    EXPECT_EQ(t->duration[TP::PropAlpha], 1000u);
    EXPECT_EQ(t->duration[TP::PropColor], 250u);
    EXPECT_EQ(t->start[TP::PropColor], 5000u);
    EXPECT_EQ(t->start[TP::PropAlpha], 5100u);
    EXPECT_EQ(t->color, 0xFFFFFFFFu);
    EXPECT_EQ(t->srcColor, 0u);
    EXPECT_EQ(t->srcDesat, 44);
    // -1 in pauseTime and endCallback marks each as unset.
    EXPECT_EQ(t->pauseTime, -1);
    EXPECT_EQ(t->endCallback, -1);

    t = Read(
        "{transrect = box(1, 2, 0, 3, 4, 0), srcrect = box(5, 6, 0, 7, 8, 0), rect = box(0, 0, 0, 9, 9, 0), "
        "rotCentre = point(3, 4), fadeOut = true, endCallback = function() end}",
        true);
    // fadeOut sets the same alpha flags as fadeIn, but with srcAlpha 255.
    EXPECT_EQ(t->flags, TP::FlagTransRect | TP::FlagSrcRect | TP::FlagRect | TP::FlagRotCentre |
                            TP::FlagAlpha | TP::FlagSrcAlpha);
    EXPECT_EQ(t->transRect.min.x, 1);
    EXPECT_EQ(t->srcRect.min.x, 5);
    EXPECT_EQ(t->rotCentre.y, 4);
    EXPECT_EQ(t->srcAlpha, 255);
    EXPECT_NE(t->endCallback, -1);
    // The callback is held as a registry reference, so the test releases it.
    luaL_unref(L, LUA_REGISTRYINDEX, t->endCallback);

    // Lenient mode takes start rectangles alone.
    t = Read("{srcrect = box(0, 0, 0, 1, 1, 0), srcrect2 = box(0, 0, 0, 1, 1, 0)}", false);
    EXPECT_EQ(t->flags, TP::FlagSrcRect | TP::FlagSrcRect2);
}

TEST_F(TransitionScript, StrictErrorsAndNonTables)
{
    // Strict mode rejects a start rectangle without its end rectangle, values of the wrong type
    // and a non-table argument. Each case returns its error text from Run.
    const zektest::ScriptCase cases[] = {
        {"UIL.CreateTransition({srcrect = box(0, 0, 0, 1, 1, 0)})", "'srcrect' without 'rect'"},
        {"UIL.CreateTransition({transrect = box(0, 0, 0, 1, 1, 0)})", "'transrect' without 'rect'"},
        {"UIL.CreateTransition({transrect2 = box(0, 0, 0, 1, 1, 0)})", "'rect2' without 'destrect2'"},
        {"UIL.CreateTransition({srcrect2 = box(0, 0, 0, 1, 1, 0)})", "'srcrect2' without 'destrect2'"},
        {"UIL.CreateTransition({rect = 5})", "'box' expected"},
        {"UIL.CreateTransition({rotCentre = 5})", "'point' expected"},
        {"UIL.CreateTransition(5)", "table with interpolation parameters expected."},
        {"UIL.ChangeTransition(1, 5)", "table with interpolation parameters expected."},
    };
    // A first transition is created so that handle 1 exists for the ChangeTransition cases.
    Run("UIL.CreateTransition({rect = box(0, 0, 0, 1, 1, 0)})");
    for (const auto& c : cases)
        EXPECT_NE(Run(c.source).find(c.expected), std::string::npos) << c.source;
    // ChangeTransition accepts a source rectangle alone, and the pool then reports 2046 free
    // slots.
    EXPECT_EQ(
        Run("UIL.ChangeTransition(1, {srcrect = box(0, 0, 0, 1, 1, 0)}) return UIL.CountFreeTransitions()"),
        "2046");
}

TEST_F(TransitionScript, HandlesOutsideTheSlotsAreIgnoredAndTheLastArgumentCounts)
{
    // Seven empty transitions take handles 1 to 7.
    for (int i = 0; i < 7; ++i)
        Run("UIL.CreateTransition({})");
    // A transition with no properties counts as finished at once, while unused handle 8 reports
    // false.
    EXPECT_EQ(
        Run("return UIL.IsTransitionFinished(1), UIL.IsTransitionFinished(7), UIL.IsTransitionFinished(8)"),
        "true|true|false");
    // Handles outside the slots, 5000 and 0, return nothing.
    EXPECT_EQ(Run("return UIL.IsTransitionFinished(5000)"), "");
    EXPECT_EQ(Run("return UIL.IsTransitionFinished(0)"), "");
    EXPECT_EQ(Run("return UIL.GetTransitionRect(-1)"), "");
    EXPECT_EQ(Run("return UIL.GetTransitionRect(5000)"), "");
    // Handle 100 is inside the slots but unused, and returns this box.
    EXPECT_EQ(Run("return UIL.GetTransitionRect(100)"),
              Run("return box(0, 0, 2147483647, 0, 0, 2147483647)"));
    // A non-number handle returns false.
    EXPECT_EQ(Run("return UIL.GetTransitionRect('x')"), "false");

    Run("UIL.CreateTransition({rect = box(0, 0, 0, 10, 10, 0), time = 100})");
    // Handle 8 is the transition just created with a rectangle.
    Run("UIL.SetTransition(8)");
    ASSERT_NE(UIL::s_currentTransition, nullptr);
    // Handles outside the slots leave the current transition selected.
    Run("UIL.SetTransition(5000) UIL.SetTransition(-1)");
    EXPECT_NE(UIL::s_currentTransition, nullptr);
    // A non-number argument clears the selection.
    Run("UIL.SetTransition('x')");
    EXPECT_EQ(UIL::s_currentTransition, nullptr);

    // As the test name says, only the last argument counts, so handle 7 is cancelled and handle 1
    // is not. Calls on handle 5000 are ignored.
    Run("UIL.CancelTransition(1, 7) UIL.CancelTransition(5000) UIL.PauseTransition(5000) "
        "UIL.ResumeTransition(5000)");
    // The shared transition state is updated before it is read back.
    UIL::CheckTransitions();
    EXPECT_EQ(
        Run("return UIL.IsTransitionFinished(1), UIL.IsTransitionFinished(7), UIL.CountFreeTransitions()"),
        "true|false|2040");
}

} // namespace luaUILTransitionsTests
