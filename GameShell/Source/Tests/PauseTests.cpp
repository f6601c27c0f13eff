/*
 * Tests the pause counter, the app-state bit queries, and the auto-pause and event-block callbacks
 * of the shared game state singleton. The fixture drains leftover pauses after each test, so the
 * next test starts unpaused.
 */
#include "GameShellFixture.h"

#include "Game/CVodirState.h"
#include "System/CProcessUtilities.h"
#include "Threads/CHThread.h"
#include "Testing/NMainLoopThread.h"

namespace PauseTests
{
class PauseFixture : public GameShellFixture
{
  protected:
    void TearDown() override
    {
        // EndPause drops one level per call, and a failed test can leave several levels open, so
        // loop until the count reaches zero.
        while (CVodirState::Get()->GetPauseCount() > 0)
            CVodirState::Get()->EndPause();
        GameShellFixture::TearDown();
    }
    NMainLoopThread mMain;
};

TEST_F(PauseFixture, NestedPausesResumeOnTheLastEnd)
{
    CVodirState* state = CVodirState::Get();
    state->StartPause();
    state->StartPause();
    EXPECT_TRUE(CProcessUtilities::IsApplicationPaused());
    state->EndPause();
    EXPECT_TRUE(CProcessUtilities::IsApplicationPaused());
    state->EndPause();
    EXPECT_FALSE(CProcessUtilities::IsApplicationPaused());
    // One EndPause more than StartPause must leave the unsigned count at 0, not wrap it.
    state->EndPause();
    EXPECT_EQ(state->GetPauseCount(), 0u);
    EXPECT_FALSE(CProcessUtilities::IsApplicationPaused());
}

TEST_F(PauseFixture, StateBits)
{
    CVodirState* state = CVodirState::Get();
    // Checking for 0 passes only while no state bits are set.
    EXPECT_TRUE(state->HaveAppState(0));
    state->AddAppState(kVodirAppStateInactive);
    EXPECT_FALSE(state->HaveAppState(0));
    // A nonzero mask passes when any one of its bits is set.
    EXPECT_TRUE(state->HaveAppState(kVodirAppStateInactive | kVodirAppStateRedrawOverlay));
    EXPECT_FALSE(state->HaveAppState(kVodirAppStateRedrawOverlay));
    state->RemoveAppState(kVodirAppStateInactive);
    EXPECT_TRUE(state->HaveAppState(0));
}

TEST_F(PauseFixture, AutoPauseSwitchAndBlockCallbacks)
{
    CVodirGame game;
    // Before the engine's WinMain runs, nothing can pause.
    EXPECT_FALSE(game.CanPause());
    CVodirState::Get()->AddAppState(kVodirAppStateInactive);
    game.SetShouldAutoPause(false);
    game.SetShouldAutoPause(true);
    EXPECT_TRUE(game.ShouldAutoPause());
    EXPECT_FALSE(game.IsAutoPausePending());
    CVodirState::Get()->RemoveAppState(kVodirAppStateInactive);

    // Only the main and WinMain threads start a block; the fixture made the test's thread the main one.
    bool started = false;
    // A fresh thread is neither main nor WinMain, so the start callback should refuse.
    std::thread other([&] { started = CVodirGame::DoVodirEventBlockThreadStartCallback(); });
    other.join();
    EXPECT_FALSE(started);
    EXPECT_FALSE(game.IsBlockThreadActive());
    EXPECT_TRUE(CVodirGame::DoVodirEventBlockThreadStartCallback());
    EXPECT_TRUE(game.IsBlockThreadActive());
    // Passing false keeps the block active; only true ends it.
    CVodirGame::DoVodirEventBlockThreadEndCallback(false);
    EXPECT_TRUE(game.IsBlockThreadActive());
    CVodirGame::DoVodirEventBlockThreadEndCallback(true);
    EXPECT_FALSE(game.IsBlockThreadActive());
}
} // namespace PauseTests
