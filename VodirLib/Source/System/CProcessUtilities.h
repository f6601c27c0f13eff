#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// Pausing and resuming the application as a whole, and the state the emulated clocks and timers read while
// it is paused. Everything is process-wide; the pause work itself runs on the main thread.
class CProcessUtilities
{
  public:
    using PauseStartCallback = bool (*)();
    using PauseEndCallback = void (*)(bool);

    // Both block the caller until the main thread has done the work. A second pause while paused, or a
    // resumption while running, does nothing.
    static void PauseApplication();
    static void UnpauseApplication();

    // An application cannot relaunch itself on this platform, at once or at its exit: nothing happens.
    static void RelaunchSelf() {}
    static void RelaunchSelfAtExit() {}

    static bool IsApplicationPaused() { return sIsPaused.load(); }
    static bool IsApplicationPausing() { return sIsPausing.load(); }
    static bool GetCanPause() { return sCanPause; }

    // Whether the emulated clocks and timers stand still while the application is paused.
    static bool ShouldPauseTimers() { return sPauseTimers.load(); }
    static void SetShouldPauseTimers(bool value) { sPauseTimers = value; }
    static bool ShouldPauseSound() { return sPauseSound.load(); }
    static void SetShouldPauseSound(bool value) { sPauseSound = value; }
    static bool ShouldPauseMovies() { return sPauseMovies.load(); }
    static void SetShouldPauseMovies(bool value) { sPauseMovies = value; }

    // The blocking callbacks (nulls remove them). The start callback runs when a pause begins and no
    // suppressor is alive; the end callback when it ends or a suppressor is born during it.
    static void SetBlockOnPauseStartAndEndEventCallbacks(PauseStartCallback start, PauseEndCallback end);
    static bool StartPauseEvents();
    static void EndPauseEvents(bool resumed);

    // Clock ticks (NTimeUtilities::GetClockTime units) spent paused so far, a pause in progress included,
    // measured up to `counter` (0: now). A performance-counter reading minus this stands still in a pause.
    static uint64_t GetPauseTotalTimeFromPerformanceCounter(uint64_t counter);

    // Keeps the blocking callbacks from holding threads while it lives; used on the main thread while it
    // waits for work that another thread must answer.
    class ApplicationPauseSuppressor
    {
      public:
        ApplicationPauseSuppressor();
        ~ApplicationPauseSuppressor();
        ApplicationPauseSuppressor(const ApplicationPauseSuppressor&) = delete;
        ApplicationPauseSuppressor& operator=(const ApplicationPauseSuppressor&) = delete;
    };

    static int GetPauseSuppressionCountForTesting() { return sPauseSupressionCount.load(); }

  private:
    static void PauseOnMain();
    static void UnpauseOnMain();
    static void PauseApplicationInternal() { StartPauseEvents(); }
    static void UnpauseApplicationInternal() { EndPauseEvents(true); }
    static void PauseSoundInternal();
    static void UnpauseSoundInternal();
    static void PauseMoviesInternal();
    static void UnpauseMoviesInternal();

    static constexpr bool sCanPause = true;
    static std::atomic<bool> sPauseTimers;
    static std::atomic<bool> sPauseSound;
    static std::atomic<bool> sPauseMovies;
    static std::atomic<bool> sIsPaused;
    static std::atomic<bool> sIsPausing;
    static std::atomic<bool> sPauseStartedBlocking;
    static bool sSoundsAndMoviesPaused; // stopped by a pause: restarted by the resumption
    static uint64_t sPauseStartCounter;
    static uint64_t sPauseTotalDeltaCount;
    static std::atomic<PauseStartCallback> sPauseStartCallback;
    static std::atomic<PauseEndCallback> sPauseEndCallback;
    static std::recursive_mutex sPauseStateMutex;
    static std::atomic<int> sPauseSupressionCount;
};
