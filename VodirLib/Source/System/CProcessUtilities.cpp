/*
 * Pauses and resumes the application as a whole, with each request handed to the main thread.
 * PauseOnMain announces the pause, notes the clock, pauses sound and movies as the flags allow,
 * and pauses the application unless that step is suppressed. UnpauseOnMain adds the paused span to
 * a running total, restarts sound and movies, then announces the resumption. One recursive mutex
 * guards the pause state, and live ApplicationPauseSuppressor objects keep the application-level
 * step off.
 */
#include "System/CProcessUtilities.h"

#include "Application/CVodirApplication.h"
#include "Events/CVodirEvent.h"
#include "Movies/CAVFMovie.h"
#include "Sound/CAudioRenderer.h"
#include "Sound/CSoundEffect.h"

#include <NRunLoop.h>
#include <NTimeUtilities.h>

std::atomic<bool> CProcessUtilities::sPauseTimers{true};
// Sound and movies pause with the application unless these flags are cleared.
std::atomic<bool> CProcessUtilities::sPauseSound{true};
std::atomic<bool> CProcessUtilities::sPauseMovies{true};
std::atomic<bool> CProcessUtilities::sIsPaused{false};
std::atomic<bool> CProcessUtilities::sIsPausing{false};
std::atomic<bool> CProcessUtilities::sPauseStartedBlocking{false};
// Written only in PauseOnMain and UnpauseOnMain; the restart follows only a pause that actually
// stopped sound and movies.
bool CProcessUtilities::sSoundsAndMoviesPaused = false;
uint64_t CProcessUtilities::sPauseStartCounter = 0;
uint64_t CProcessUtilities::sPauseTotalDeltaCount = 0;
std::atomic<CProcessUtilities::PauseStartCallback> CProcessUtilities::sPauseStartCallback{nullptr};
std::atomic<CProcessUtilities::PauseEndCallback> CProcessUtilities::sPauseEndCallback{nullptr};
// Recursive: the pause announcement may query the pause state from the same (main) thread.
std::recursive_mutex CProcessUtilities::sPauseStateMutex;
std::atomic<int> CProcessUtilities::sPauseSupressionCount{0};

namespace
{
// Announces a pause or a resumption through the application object's source, when there is one.
void DispatchApplicationEvent(KEventKind kind)
{
    if (CVodirApplication* application = CVodirApplication::Get())
    {
        CVodirEvent event(kKEventClassApplication, kind);
        application->DispatchEvent(event);
    }
}
} // namespace

void CProcessUtilities::PauseApplication()
{
    if (!sCanPause)
        return;
    NRunLoop::AddToMainSync(PauseOnMain);
}

void CProcessUtilities::UnpauseApplication()
{
    // An unlocked early check; UnpauseOnMain tests the state again under the lock.
    if (!sCanPause || !sIsPaused.load())
        return;
    NRunLoop::AddToMainSync(UnpauseOnMain);
}

void CProcessUtilities::PauseOnMain()
{
    std::lock_guard lock(sPauseStateMutex);
    // Pauses do not nest: a second request while paused does nothing, and one resumption undoes
    // the pause.
    if (sIsPaused.load())
        return;
    sIsPausing = true;
    // Handlers still see the application running.
    DispatchApplicationEvent(kKEventAppDidPause);
    sPauseStartCounter = NTimeUtilities::GetClockTime();
    // Paused time counts from here, so the emulated performance counter stands still for the whole pause
    // rather than jumping forward at the resumption.
    sPauseStartedBlocking = true;
    sIsPaused = true;
    if (!sSoundsAndMoviesPaused)
    {
        if (sPauseSound.load())
            PauseSoundInternal();
        if (sPauseMovies.load())
            PauseMoviesInternal();
        sSoundsAndMoviesPaused = true;
    }
    // While a suppressor lives, this step is skipped; the last suppressor's destructor applies it
    // if the pause is still on.
    if (sPauseSupressionCount.load() == 0)
        PauseApplicationInternal();
    sIsPausing = false;
}

void CProcessUtilities::UnpauseOnMain()
{
    {
        std::lock_guard lock(sPauseStateMutex);
        if (!sIsPaused.load())
            return;
        const uint64_t now = NTimeUtilities::GetClockTime();
        // E.g. a pause at 1000 and a resumption at 1600 add 600. The comparison keeps a reading at
        // or before the start from underflowing the unsigned subtraction.
        if (sPauseStartedBlocking.load() && now > sPauseStartCounter)
            sPauseTotalDeltaCount += now - sPauseStartCounter;
        sPauseStartedBlocking = false;
        // Cleared before sound restarts, so a counter query from here on sees only the accumulated
        // total.
        sIsPaused = false;
    }
    // Sound and movies restart before the resumption is announced, outside the lock.
    if (sSoundsAndMoviesPaused)
    {
        if (sPauseSound.load())
            UnpauseSoundInternal();
        if (sPauseMovies.load())
            UnpauseMoviesInternal();
        sSoundsAndMoviesPaused = false;
    }
    std::lock_guard lock(sPauseStateMutex);
    DispatchApplicationEvent(kKEventAppDidResume);
    if (sPauseSupressionCount.load() == 0)
        UnpauseApplicationInternal();
}

void CProcessUtilities::PauseSoundInternal()
{
    CAudioRenderer::PauseAll();
    CSoundEffect::PauseResumeAll(true);
}

void CProcessUtilities::UnpauseSoundInternal()
{
    CAudioRenderer::ResumePausedWithPauseAll();
    CSoundEffect::PauseResumeAll(false);
}

void CProcessUtilities::PauseMoviesInternal()
{
    CAVFMovie::PauseAll();
}

void CProcessUtilities::UnpauseMoviesInternal()
{
    CAVFMovie::ResumePausedWithPauseAll();
}

void CProcessUtilities::SetBlockOnPauseStartAndEndEventCallbacks(PauseStartCallback start,
                                                                 PauseEndCallback end)
{
    sPauseStartCallback = start;
    sPauseEndCallback = end;
}

bool CProcessUtilities::StartPauseEvents()
{
    PauseStartCallback start = sPauseStartCallback.load();
    // Returns false only when both callbacks are set and the start callback refuses. With either
    // callback missing, the start is allowed without a call.
    if (start != nullptr && sPauseEndCallback.load() != nullptr && !start())
        return false;
    return true;
}

void CProcessUtilities::EndPauseEvents(bool resumed)
{
    PauseEndCallback end = sPauseEndCallback.load();
    // Called only when both callbacks are set, as for the start callback.
    if (end != nullptr && sPauseStartCallback.load() != nullptr)
        end(resumed);
}

uint64_t CProcessUtilities::GetPauseTotalTimeFromPerformanceCounter(uint64_t counter)
{
    std::lock_guard lock(sPauseStateMutex);
    uint64_t running = 0;
    if (sIsPaused.load() && sPauseStartedBlocking.load())
    {
        // A counter of 0 means now. E.g. a pause started at 1000, a counter of 1300 and an earlier
        // total of 500 give 300 + 500 = 800.
        const uint64_t at = counter != 0 ? counter : NTimeUtilities::GetClockTime();
        running = at > sPauseStartCounter ? at - sPauseStartCounter : 0;
    }
    return running + sPauseTotalDeltaCount;
}

CProcessUtilities::ApplicationPauseSuppressor::ApplicationPauseSuppressor()
{
    // fetch_add returns the old count, so only the first suppressor, taking it from 0 to 1,
    // resumes the application level during a pause.
    if (sPauseSupressionCount.fetch_add(1) == 0 && sIsPaused.load())
        UnpauseApplicationInternal();
}

CProcessUtilities::ApplicationPauseSuppressor::~ApplicationPauseSuppressor()
{
    // Likewise, only the last suppressor, taking the count from 1 to 0, pauses the application
    // level again while the pause lasts.
    if (sPauseSupressionCount.fetch_sub(1) == 1 && sIsPaused.load())
        PauseApplicationInternal();
}
