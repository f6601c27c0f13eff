#pragma once

#include "COM/CBrixIUnknown.h"

#include <dsound.h>

#include <mutex>
#include <set>
#include <vector>

class TvnDirectSoundBuffer;

// Position notifications of one buffer: each position becomes a one-shot multimedia timer (on the main run
// loop) that sets the program's event. The timers reach the notifier through a registry of live notifiers
// under one lock, so a notifier freed while its timers are due is never touched by them.
class TvnDirectSoundNotify
{
  public:
    TvnDirectSoundNotify();
    ~TvnDirectSoundNotify();

    HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions);
    void SetBuffer(TvnDirectSoundBuffer* buffer);
    // Marks the positions at offset 0 fired and sets their events.
    void DoNotificationAtOffset0();
    // Schedules every position from the play position (always 0) at the given byte rate.
    void Play(DWORD averageBytesPerSecond);

    // The delay the timer of a position was made with, or -1 for none (tests).
    int GetScheduledDelayForTesting(size_t index) const;
    bool HasFiredForTesting(size_t index) const;

    static void CALLBACK TimerNotificationCallback(UINT timer, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

  private:
    struct Position
    {
        DWORD offset = 0;
        HANDLE event = nullptr; // our duplicate
        UINT timer = 0;
        bool fired = false;
        int delay = -1;
    };

    TvnDirectSoundBuffer* mBuffer = nullptr; // not counted
    std::vector<Position> mPositions;

    static std::mutex sLock; // every notifier's positions, and the live set
    static std::set<const TvnDirectSoundNotify*> sLive;
};

class ImpDirectSoundNotify : public IDirectSoundNotify, public CBrixIUnknownST
{
  public:
    ImpDirectSoundNotify() { ExternalAddRef(); }

    TvnDirectSoundNotify& GetNotify() { return mNotify; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    HRESULT STDMETHODCALLTYPE SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override
    {
        return mNotify.SetNotificationPositions(count, positions);
    }

  private:
    TvnDirectSoundNotify mNotify;
};
