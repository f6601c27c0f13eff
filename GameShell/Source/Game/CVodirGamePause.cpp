// Pause queries, the automatic pause switch and the block-on-pause callbacks.

#include "Game/CVodirGame.h"

#include "Game/CVodirGameProperties.h"
#include "Game/CVodirState.h"
#include "System/CProcessUtilities.h"
#include "Threads/CHThread.h"

#include <brixwin_startup.h>

bool CVodirGame::CanPause()
{
    return IsBrixInWinMain() && CProcessUtilities::GetCanPause();
}

bool CVodirGame::IsPaused()
{
    return CProcessUtilities::IsApplicationPaused();
}

bool CVodirGame::DoVodirEventBlockThreadStart()
{
    // Only the main thread raises the flag, and it always gets true; other threads get whether a
    // block is already active.
    if (BrixThreadIsMainOrWinMain())
    {
        mBlockThreadActive = true;
        return true;
    }
    return mBlockThreadActive;
}

void CVodirGame::DoVodirEventBlockThreadEnd(bool resumed)
{
    // The flag falls only on a resume from the main thread; ends on other threads, or without a
    // resume, leave it raised.
    if (resumed && BrixThreadIsMainOrWinMain())
        mBlockThreadActive = false;
}

void CVodirGame::SetShouldAutoPause(bool autoPause)
{
    // Makes up for the pause that deactivation skipped while the switch was off.
    if (CVodirState::Get()->HaveAppState(kVodirAppStateInactive) && CanPause() && !mShouldAutoPause &&
        autoPause && mGameProperties->GetRegistryBoolean("PauseOnSuspend"))
    {
        mAutoPausePending = true;
        CVodirState::Get()->StartPause();
    }
    // Stored after the check, since the check needs the old value to see an off-to-on switch.
    mShouldAutoPause = autoPause;
}

bool CVodirGame::ShouldAutoPause() const
{
    return mShouldAutoPause;
}

bool CVodirGame::DoVodirEventBlockThreadStartCallback()
{
    CVodirGame* game = CVodirGame::Get();
    // Without a game, the start callback answers false and the end callback does nothing.
    return game != nullptr && game->DoVodirEventBlockThreadStart();
}

void CVodirGame::DoVodirEventBlockThreadEndCallback(bool resumed)
{
    if (CVodirGame* game = CVodirGame::Get())
        game->DoVodirEventBlockThreadEnd(resumed);
}
