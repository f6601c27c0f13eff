#include "Game/CVodirState.h"

#include "System/CProcessUtilities.h"

CVodirState* CVodirState::Get()
{
    static CVodirState sInstance;
    return &sInstance;
}

bool CVodirState::HaveAppState(uint32_t state) const
{
    return state == 0 ? mAppState == 0 : (mAppState & state) != 0;
}

void CVodirState::StartPause()
{
    if (mPauseCount == 0xFFFFFFFFu)
        return;
    if (mPauseCount++ == 0)
        CProcessUtilities::PauseApplication();
}

void CVodirState::EndPause()
{
    if (mPauseCount == 0)
        return;
    if (--mPauseCount == 0)
        CProcessUtilities::UnpauseApplication();
}

void CVodirState::ResetForTesting()
{
    mAppState = 0;
    mPauseCount = 0;
}

void VodirBlockWhileApplicationPaused()
{
    // The process utilities never hold the render thread on this platform: nothing to wait for.
}
