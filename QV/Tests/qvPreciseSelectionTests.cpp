#include "zekGameObjectFixture.h"

#include "crSync.h"
#include "luaBase.h"
#include "qvPreciseSelection.h"
#include "reBounds.h"
#include "reRenderConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace qvPreciseSelectionTests
{

namespace PS = QV::PreciseSelection;

class PreciseSelection : public zektest::GameObjectTest
{
  protected:
    void SetUp() override
    {
        GameObjectTest::SetUp();
        PS::ResetForTesting();
        QV::RenderConfig::EnablePreciseSelection.m_Value = 1;
        const float origin[3] = {0, 0, 0}, direction[3] = {0, 0, 1}; // along +z
        PS::SetRayForTesting(0.0f, 0.0f, origin, direction);
    }
    void TearDown() override
    {
        PS::ResetForTesting();
        QV::RenderConfig::EnablePreciseSelection.m_Value = 1;
        GameObjectTest::TearDown();
    }
    ZEK::GameObject* Object() { return Make(YOK::Point(1000, 1000, 0)); }
    static uint8_t Alloc(ZEK::GameObject* o, const QV::BSphere& s, uint8_t start = 255)
    {
        char byte = char(start);
        PS::AllocObjectStencil(o, &s, &byte);
        return uint8_t(byte);
    }
};

TEST_F(PreciseSelection, OffMeansNoStencilAndNoObject)
{
    QV::RenderConfig::EnablePreciseSelection.m_Value = 0;
    PS::SetHasBeenNewTouchEvent();
    EXPECT_EQ(Alloc(Object(), {{0, 0, 5}, 1}, 77), 77);
    EXPECT_FALSE(PS::GetStateForTesting().newTouch);
    EXPECT_EQ(PS::GetObj(), nullptr);
}

TEST_F(PreciseSelection, SlotsGoToObjectsTheRayHitsUntilTheTableIsFull)
{
    ZEK::GameObject* o = Object();
    // No touch: no slots.
    EXPECT_EQ(Alloc(o, {{0, 0, 5}, 1}), 255);
    PS::EndAllocation();

    PS::SetHasBeenNewTouchEvent();
    const struct
    {
        QV::BSphere sphere;
        uint8_t stencil;
    } cases[] = {
        {{{0, 0, 5}, 1}, 2},      // hit: slot 0
        {{{0.5f, 0, 9}, 1}, 4},   // hit: slot 1
        {{{3, 0, 5}, 1}, 255},    // beside the ray
        {{{0, 0, -2}, 1}, 255},   // behind the origin by more than the radius
        {{{0, 0, -0.5f}, 1}, 6},  // the origin inside it
    };
    for (const auto& c : cases)
        EXPECT_EQ(Alloc(Object(), c.sphere), c.stencil) << c.sphere.center.z;
    PS::State s = PS::GetStateForTesting();
    EXPECT_TRUE(s.pickArmed);
    EXPECT_FALSE(s.renderedWithNewRay);
    // The same object pushed again keeps its slot.
    ZEK::GameObject* again = Object();
    const uint8_t slot = Alloc(again, {{0, 0, 5}, 1});
    EXPECT_EQ(Alloc(again, {{0, 0, 5}, 1}, slot), slot);
    EXPECT_EQ(PS::GetStateForTesting().slotCount, 4u);
    for (int i = 4; i < 127; ++i)
        EXPECT_EQ(Alloc(o, {{0, 0, 5}, 1}), uint8_t(2 * i + 2));
    EXPECT_EQ(Alloc(o, {{0, 0, 5}, 1}), 0); // the 128th candidate
    PS::EndAllocation();

    // The next build marks the frame with the slots as drawn.
    PS::EndAllocation();
    s = PS::GetStateForTesting();
    EXPECT_TRUE(s.renderedWithNewRay);
    EXPECT_EQ(s.slotCount, 0u);
}

TEST_F(PreciseSelection, PickedAlphaNamesTheSlotObject)
{
    PS::SetHasBeenNewTouchEvent();
    ZEK::GameObject* a = Object();
    ZEK::GameObject* area = Object();
    area->SetEnumFlags(area->GetEnumFlags() | ZEK::efMapArea);
    ASSERT_EQ(Alloc(a, {{0, 0, 5}, 1}), 2);
    ASSERT_EQ(Alloc(area, {{0, 0, 6}, 1}), 4);
    const struct
    {
        uint32_t alpha;
        ZEK::GameObject* object;
    } cases[] = {{2, a}, {4, nullptr}, {255, nullptr}, {0, nullptr}, {1, nullptr}, {6, nullptr}};
    // The touch is pending and no frame picks: null after the wait, and the touch is cleared.
    PS::SetWaitLimit(1);
    EXPECT_EQ(PS::GetObj(), nullptr);
    EXPECT_FALSE(PS::GetStateForTesting().newTouch);
    // Nothing pending: the last pick answers at once.
    for (const auto& c : cases)
    {
        PS::SetPickedValueForTesting(c.alpha);
        EXPECT_EQ(PS::GetObj(), c.object) << c.alpha;
    }
}

TEST_F(PreciseSelection, WaitIsBoundedAndGivesUpOnlyTheCallersHolds)
{
    PS::SetWaitLimit(200);
    PS::SetHasBeenNewTouchEvent();
    ZEK::s_LuaAndGameStateCS.Enter();
    ZEK::s_LuaAndGameStateCS.Enter();
    std::atomic<bool> tookLock{false};
    std::thread other([&] {
        // The script lock is free while GetObj waits.
        while (!PS::GetStateForTesting().newTouch)
            std::this_thread::yield();
        ZEK::s_LuaAndGameStateCS.Enter();
        tookLock = true;
        ZEK::s_LuaAndGameStateCS.Leave();
    });
    EXPECT_EQ(PS::GetObj(), nullptr);
    other.join();
    EXPECT_TRUE(tookLock);
    EXPECT_FALSE(PS::GetStateForTesting().newTouch); // the touch was answered
    // Both holds came back to this thread.
    std::atomic<bool> entered{false};
    std::thread probe([&] { entered = ZEK::s_LuaAndGameStateCS.TryEnter(); });
    probe.join();
    EXPECT_FALSE(entered);
    ZEK::s_LuaAndGameStateCS.Leave();
    ZEK::s_LuaAndGameStateCS.Leave();
    std::thread free([&] {
        entered = ZEK::s_LuaAndGameStateCS.TryEnter();
        if (entered)
            ZEK::s_LuaAndGameStateCS.Leave();
    });
    free.join();
    EXPECT_TRUE(entered);
}

} // namespace qvPreciseSelectionTests
