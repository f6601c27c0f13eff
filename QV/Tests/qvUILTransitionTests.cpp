/*
 * Tests the UIL transition pool and sprite-sheet timing by driving the fixture's clock (link.now)
 * and frame counter by hand. Each test builds a parameter block with new, registers it through
 * CreateTransition, then calls CheckAt, which sets the clock and runs UIL::Build so pending
 * changes, cancels and callbacks take effect. Apply then feeds a fixed white 10 x 10 item through
 * InterpolateTransition and reads back the colour, box and angle it would show. The fixture's
 * link.callbacks records every callback id that runs, in order. UIL's static lists s_items and
 * s_animParams are shared between tests, so the sprite-sheet test clears them itself.
 */
#include "qvUILFixture.h"

#include "luaBase.h"

#include <gtest/gtest.h>

#include <thread>

namespace qvUILTransitionTests
{

using qvUILFixture::Box;
using QV::UIL;
using TP = QV::UILTransitionParams;

class UILTransitions : public qvUILFixture::Fixture
{
  protected:
    // One check at the given time, outside any rebuild.
    void CheckAt(uint32_t now)
    {
        // Build reads the clock, so it has to be set before the call.
        link.now = now;
        ++link.frame;
        UIL::Build();
    }
    // The colour, box and angle an item of the given values shows now.
    struct Shown
    {
        uint32_t colour;
        YOK::Box box;
        float angle;
    };
    // The clip of 1000 x 1000 is large enough that it never cuts the 10 x 10 box. The results come
    // back through InterpolateTransition's reference arguments, and desat and centre are
    // discarded.
    static Shown Apply(unsigned id, uint32_t colour = 0xFFFFFFFF, YOK::Box box = Box(0, 0, 10, 10))
    {
        YOK::Box clip = Box(0, 0, 1000, 1000);
        uint8_t desat = 0;
        float angle = 0;
        YOK::Point centre;
        UIL::InterpolateTransition(box, clip, colour, desat, angle, centre,
                                   const_cast<TP*>(UIL::GetTransition(id)));
        return {colour, box, angle};
    }
    // The block is allocated with new and passed straight to CreateTransition; the tests never
    // delete it.
    static TP* FadeIn(uint32_t now, uint32_t time)
    {
        auto* t = new TP;
        t->flags = TP::FlagAlpha | TP::FlagSrcAlpha;
        t->srcAlpha = 0;
        t->alpha = 255;
        t->start[TP::PropAlpha] = now;
        t->duration[TP::PropAlpha] = time;
        return t;
    }
};

TEST_F(UILTransitions, FadeInRunsFromClearToOpaqueAndCallsBack)
{
    TP* t = FadeIn(10000, 500);
    t->startCallback = 11;
    t->endCallback = 12;
    const unsigned id = UIL::CreateTransition(t);
    ASSERT_NE(id, 0u);
    CheckAt(10000);
    EXPECT_EQ(Apply(id).colour >> 24, 0u);
    CheckAt(10250);
    // 250 of the 500 ms puts the alpha halfway, at about 127.
    EXPECT_NEAR(double(Apply(id).colour >> 24), 127.0, 1.0);
    EXPECT_FALSE(UIL::IsTransitionFinished(id));
    CheckAt(10500);
    // With a start alpha the item's alpha is scaled by the value / 256: a full fade-in ends at 254.
    EXPECT_EQ(Apply(id).colour >> 24, 254u);
    EXPECT_TRUE(UIL::IsTransitionFinished(id));
    // The start callback runs before the end callback, and each runs once.
    EXPECT_EQ(link.callbacks, (std::vector<int>{11, 12}));
}

TEST_F(UILTransitions, PauseDelaysEveryPropertyAndResumeGoesOn)
{
    auto* t = new TP;
    t->flags = TP::FlagRect | TP::FlagAngle | TP::FlagSrcAngle | TP::FlagColor;
    t->rect = Box(100, 100, 110, 110);
    t->srcAngle = 0;
    t->angle = 100;
    t->color = 0xFF000000;
    for (int prop : {TP::PropRect, TP::PropAngle, TP::PropColor})
    {
        t->start[prop] = 10000;
        t->duration[prop] = 1000;
    }
    const unsigned id = UIL::CreateTransition(t);
    // Halfway through 1,000 ms, the box has moved half of the 100-pixel shift, from (0, 0, 10, 10)
    // to (50, 50, 60, 60), and the angle is half of 100.
    CheckAt(10500);
    const Shown half = Apply(id);
    EXPECT_EQ(half.box, Box(50, 50, 60, 60));
    EXPECT_FLOAT_EQ(half.angle, 50.0f);
    // The clock is set explicitly so the pause begins at 10,500.
    link.now = 10500;
    UIL::PauseTransition(id);
    CheckAt(12500);
    // Two seconds of pause leave the box exactly where it stood.
    EXPECT_EQ(Apply(id).box, half.box);
    UIL::ResumeTransition(id);
    // 2 s later everything stands where it stood at 10,500 + 250.
    CheckAt(12750);
    const Shown later = Apply(id);
    EXPECT_EQ(later.box, Box(75, 75, 85, 85));
    EXPECT_FLOAT_EQ(later.angle, 75.0f);
    // The colour moves from the item's own colour (white) towards black.
    EXPECT_EQ(later.colour & 0xFF, 63u);
    // 13,000 less the 2,000 ms paused is 11,000, the end of the 1,000 ms run.
    CheckAt(13000);
    EXPECT_TRUE(UIL::IsTransitionFinished(id));
}

TEST_F(UILTransitions, ReverseBouncesWithoutEverFinishing)
{
    TP* t = FadeIn(10000, 500);
    t->flags |= TP::ReverseBit(TP::PropAlpha);
    const unsigned id = UIL::CreateTransition(t);
    // The reverse bit makes alpha run back down after reaching full. At 750 ms it is 250 ms into
    // the return, so it is at about half, and at 1,000 ms it is back at 0.
    CheckAt(10750);
    EXPECT_NEAR(double(Apply(id).colour >> 24), 127.0, 1.0);
    CheckAt(11000);
    EXPECT_EQ(Apply(id).colour >> 24, 0u);
    EXPECT_FALSE(UIL::IsTransitionFinished(id));
}

TEST_F(UILTransitions, ThePoolHolds2047AndRefusesIdsOutsideIt)
{
    std::vector<unsigned> ids;
    for (int i = 0; i < 2047; ++i)
        ids.push_back(UIL::CreateTransition(FadeIn(0, 10)));
    // Ids are counted from 1, which leaves 0 free to mean "no transition".
    EXPECT_EQ(ids.front(), 1u);
    EXPECT_EQ(ids.back(), 2047u);
    // The 2048th request finds no free slot and gets 0.
    EXPECT_EQ(UIL::CreateTransition(FadeIn(0, 10)), 0u);
    EXPECT_EQ(UIL::CountFreeTransitions(), 0u);
    // Every call with an id outside 1..2047 must leave the pool untouched and report nothing.
    for (unsigned bad : {0u, 2048u, 5000u, 0xFFFFFFFFu})
    {
        UIL::SetTransition(bad);
        EXPECT_EQ(UIL::s_currentTransition, nullptr);
        UIL::CancelTransition(bad);
        UIL::PauseTransition(bad);
        UIL::ResumeTransition(bad);
        UIL::ChangeTransition(bad, FadeIn(0, 10));
        YOK::Box out;
        EXPECT_FALSE(UIL::GetTransitionRect(bad, 0, out));
        EXPECT_FALSE(UIL::IsTransitionFinished(bad));
    }
    // A cancel frees its slot at the next check and drops every reference to it.
    UIL::SetTransition(5);
    UIL::DrawSolidRect(Box(0, 0, 1, 1), 0xFFFFFFFF, 0);
    UIL::CancelTransition(5);
    CheckAt(20000);
    EXPECT_EQ(UIL::s_currentTransition, nullptr);
    EXPECT_EQ(UIL::s_items.back().transition, nullptr);
    // Slot 5 is now the only free slot, so the next id handed out is 5.
    EXPECT_EQ(UIL::CreateTransition(FadeIn(0, 10)), 5u);
}

TEST_F(UILTransitions, CallbacksWaitWhileAnotherThreadHoldsTheScriptLock)
{
    // A duration of 0 makes the transition end, and want its end callback, at the first check.
    TP* t = FadeIn(10000, 0);
    t->endCallback = 7;
    UIL::CreateTransition(t);
    std::atomic<bool> held{false}, release{false};
    std::thread script([&] {
        YOK::CCriticalSectionGuard guard(ZEK::s_LuaAndGameStateCS);
        held = true;
        while (!release.load())
            std::this_thread::yield();
    });
    // Spinning until the other thread holds the lock makes sure the check below runs while the
    // lock is taken.
    while (!held.load())
        std::this_thread::yield();
    CheckAt(10000);
    EXPECT_TRUE(link.callbacks.empty());
    // The check cannot take the lock, so the callback is queued instead of run.
    EXPECT_EQ(UIL::CountPendingCallbacks(), 1u);
    release = true;
    script.join();
    // With the lock free, the next check runs the queued callback.
    CheckAt(10001);
    EXPECT_EQ(link.callbacks, (std::vector<int>{7}));
}

TEST_F(UILTransitions, ChangeRetargetsTheRectangleFromWhereItStands)
{
    auto* t = new TP;
    t->flags = TP::FlagRect | TP::FlagSrcRect | TP::FlagTransRect;
    t->transRect = Box(0, 0, 10, 10);
    t->srcRect = Box(0, 0, 10, 10);
    t->rect = Box(100, 0, 110, 10);
    t->start[TP::PropRect] = 10000;
    t->duration[TP::PropRect] = 1000;
    const unsigned id = UIL::CreateTransition(t);
    CheckAt(10500);
    YOK::Box at;
    ASSERT_TRUE(UIL::GetTransitionRect(id, 10500, at));
    // Halfway through, the rectangle has moved 50 of its 100 pixels to the right.
    EXPECT_EQ(at, Box(50, 0, 60, 10));
    auto* c = new TP;
    c->flags = TP::FlagRect;
    c->rect = Box(50, 100, 60, 110);
    c->start[TP::PropRect] = 10500;
    c->duration[TP::PropRect] = 1000;
    UIL::ChangeTransition(id, c);
    // The change lands at the next check and starts from where the rectangle stands then.
    CheckAt(10500);
    EXPECT_EQ(Apply(id).box, Box(50, 0, 60, 10));
    CheckAt(11000);
    // From (50, 0, 60, 10) towards (50, 100, 60, 110), 500 of 1,000 ms gives (50, 50, 60, 60).
    EXPECT_EQ(Apply(id).box, Box(50, 50, 60, 60));
}

TEST_F(UILTransitions, SpriteSheetCellsFollowTheClock)
{
    struct Case
    {
        uint16_t flags, loops;
        uint32_t at;
        int cell;
    };
    // Cells advance one every 1000 / 8 = 125 ms, starting from cell 1, over 2 x 4 = 8 cells. At
    // 874 ms, 6 whole steps give cell 7; at 875 ms, 7 steps reach 8 and wrap to 0; at 1,000 ms, 8
    // steps wrap to 1. Once its loops are spent, a forward sheet holds cell 7 and a reversed sheet
    // holds cell 0, as the cases at 9,000 ms show.
    const Case cases[] = {
        {0, 0, 0, 1},      {0, 0, 874, 7},  {0, 0, 875, 0},    {0, 0, 1000, 1},
        {0, 3, 2875, 7},   {0, 3, 9000, 7}, {QV::UILAnimateParams::FlagReverse, 2, 9000, 0},
        {QV::UILAnimateParams::FlagReverse, 0, 1125, 5},
    };
    for (const Case& c : cases)
    {
        QV::UILAnimateParams params;
        params.rows = 2;
        params.columns = 4;
        params.intervalFrames = 8;
        params.intervalDuration = 1000;
        params.startFrame = 1;
        params.startTime = 10000;
        params.loops = c.loops;
        params.flags = c.flags;
        // Both lists are cleared on every pass so the item and its animation always sit at index
        // 0.
        UIL::s_items.clear();
        UIL::s_animParams.clear();
        QV::UILItem item;
        item.src = Box(0, 0, 40, 20);
        item.animation = UIL::InsertAnimation(params);
        UIL::s_items.push_back(item);
        link.now = 10000 + c.at;
        UIL::CheckAnimations();
        const int16_t frame = UIL::s_animParams[0].frame;
        EXPECT_EQ(frame, c.cell) << c.at << " loops " << c.loops;
        YOK::Box box = Box(100, 200, 140, 220);
        UIL::GetTextureFrame(UIL::s_items[0], 0, 0, box);
        // GetTextureFrame narrows the box to one 10 x 10 cell of the 40 x 20 sheet, counted from
        // the box's own corner. For example, cell 7 is column 3, row 1, which gives (130,
        // 210)-(140, 220).
        EXPECT_EQ(box, Box(100 + 10 * (frame % 4), 200 + 10 * (frame / 4), 110 + 10 * (frame % 4),
                           210 + 10 * (frame / 4)));
    }
    // Both lists are emptied again so later tests do not see this item.
    UIL::s_items.clear();
    UIL::s_animParams.clear();
}

} // namespace qvUILTransitionTests
