#pragma once

#include <cstdint>

// Application-state bits.
enum VodirAppState : uint32_t
{
    kVodirAppStateNone = 0,
    kVodirAppStateRedrawOverlay = 0x01,
    kVodirAppState02 = 0x02,
    kVodirAppState04 = 0x04,
    kVodirAppState08 = 0x08,
    kVodirAppStateInactive = 0x10,
    kVodirAppStateKeepContextUnlocked = 0x20,
};

// The process-wide application state: state bits and the count of outstanding pause requests. Main thread.
class CVodirState
{
  public:
    static CVodirState* Get();

    // For a non-zero mask, whether any of its bits is set; for 0, whether no bit at all is set.
    bool HaveAppState(uint32_t state) const;
    void AddAppState(uint32_t state) { mAppState |= state; }
    void RemoveAppState(uint32_t state) { mAppState &= ~state; }

    // The first request pauses the application, the last one resumes it.
    void StartPause();
    void EndPause();
    uint32_t GetPauseCount() const { return mPauseCount; }

    void ResetForTesting();

  private:
    uint32_t mAppState = 0;
    uint32_t mPauseCount = 0;
};

// The engine's render loop calls this every turn; pausing never blocks the render thread here.
void VodirBlockWhileApplicationPaused();
