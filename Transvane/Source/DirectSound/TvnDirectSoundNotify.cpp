/*
 * Implements position notification. A notifier keeps a list of byte offsets with duplicated event
 * handles. When its buffer plays, each offset is either signalled at once, if it is near, or
 * scheduled as a one-shot multimedia timer whose callback signals it later. One process-wide mutex
 * guards every notifier's positions and buffer, and a set of live notifiers lets a late timer
 * callback tell whether its notifier still exists. Replacing positions or destroying the notifier
 * kills pending timers and closes handles outside the lock.
 */
#include "DirectSound/TvnDirectSoundNotify.h"

#include <mmsystem.h>

#include <cmath>

std::mutex TvnDirectSoundNotify::sLock;
std::set<const TvnDirectSoundNotify*> TvnDirectSoundNotify::sLive;

namespace
{
// Positions closer than this are signalled at once rather than by a timer.
constexpr int kTimerLeadMilliseconds = 10;
// After the lead is taken off, delays at or below this are signalled at once.
constexpr int kLatestImmediateDelay = 9;
// Timer ids of positions signalled without a timer: distinct per position, never a real timer's id range.
constexpr UINT kImmediateMarker = 0xFFFF0000;
} // namespace

TvnDirectSoundNotify::TvnDirectSoundNotify()
{
    std::lock_guard hold(sLock);
    sLive.insert(this);
}

TvnDirectSoundNotify::~TvnDirectSoundNotify()
{
    std::vector<UINT> timers;
    std::vector<Position> positions;
    {
        std::lock_guard hold(sLock);
        sLive.erase(this);
        mBuffer = nullptr;
        positions.swap(mPositions);
    }
    // Outside the lock: a timer running now waits for it, then finds the notifier gone.
    for (const Position& position : positions)
    {
        // Fired timers and immediate markers are not killed. Stop positions are signalled here, on
        // destruction, because Play never times them.
        if (position.timer != 0 && !position.fired && position.timer < kImmediateMarker)
            timeKillEvent(position.timer);
        if (position.offset == DSBPN_OFFSETSTOP && position.event != nullptr)
            SetEvent(position.event);
        if (position.event != nullptr)
            CloseHandle(position.event);
    }
}

HRESULT TvnDirectSoundNotify::SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions)
{
    if (count != 0 && positions == nullptr)
        return DSERR_INVALIDPARAM;
    // Handles are duplicated so the caller may close its own; a count of 0 leaves no positions.
    // New positions have no timers until the next Play.
    std::vector<Position> made(count);
    for (DWORD i = 0; i < count; ++i)
    {
        made[i].offset = positions[i].dwOffset;
        if (positions[i].hEventNotify != nullptr)
            DuplicateHandle(GetCurrentProcess(), positions[i].hEventNotify, GetCurrentProcess(), &made[i].event, 0,
                            FALSE, DUPLICATE_SAME_ACCESS);
    }
    std::vector<Position> old;
    {
        std::lock_guard hold(sLock);
        old.swap(mPositions);
        mPositions.swap(made);
    }
    for (const Position& position : old)
    {
        if (position.timer != 0 && !position.fired && position.timer < kImmediateMarker)
            timeKillEvent(position.timer);
        if (position.event != nullptr)
            CloseHandle(position.event);
    }
    return DS_OK;
}

void TvnDirectSoundNotify::SetBuffer(TvnDirectSoundBuffer* buffer)
{
    std::lock_guard hold(sLock);
    mBuffer = buffer;
}

void TvnDirectSoundNotify::DoNotificationAtOffset0()
{
    std::lock_guard hold(sLock);
    for (Position& position : mPositions)
    {
        if (position.offset != 0)
            continue;
        position.fired = true;
        if (position.event != nullptr)
            SetEvent(position.event);
    }
}

void TvnDirectSoundNotify::Play(DWORD averageBytesPerSecond)
{
    std::lock_guard hold(sLock);
    // Nothing is scheduled without an attached buffer, so a detached notifier stays silent.
    if (mBuffer == nullptr || mPositions.empty())
        return;
    // Playing always starts from byte 0, so each delay is measured from the start.
    const DWORD playPosition = 0;
    for (size_t i = 0; i < mPositions.size(); ++i)
    {
        Position& position = mPositions[i];
        if (position.offset == DSBPN_OFFSETSTOP)
        {
            position.timer = 0;
            position.fired = true;
            continue;
        }
        int delay = 0;
        if (position.offset >= playPosition && averageBytesPerSecond != 0)
            delay = int(std::floor(double(position.offset - playPosition) / double(averageBytesPerSecond) * 1000.0)) -
                    kTimerLeadMilliseconds;
        if (position.offset < playPosition || delay <= kLatestImmediateDelay)
        {
            position.timer = kImmediateMarker + UINT(i);
            position.fired = true;
            if (position.event != nullptr)
                SetEvent(position.event);
            continue;
        }
        const UINT timer = UINT(timeSetEvent(UINT(delay), 0, &TimerNotificationCallback, DWORD_PTR(this), TIME_ONESHOT));
        // A failed timer ends scheduling, and later positions keep whatever state they had.
        if (timer == 0)
            break;
        position.timer = timer;
        position.fired = false;
        position.delay = delay;
    }
}

void CALLBACK TvnDirectSoundNotify::TimerNotificationCallback(UINT timer, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR)
{
    std::lock_guard hold(sLock);
    const auto* notify = reinterpret_cast<const TvnDirectSoundNotify*>(user);
    // The pointer may name a destroyed notifier, so it is used only after the live set confirms
    // it, under the same lock the destructor takes.
    if (sLive.count(notify) == 0)
        return;
    auto* self = const_cast<TvnDirectSoundNotify*>(notify);
    for (Position& position : self->mPositions)
    {
        // Positions are matched by timer id, and one that has already fired is not signalled
        // twice.
        if (position.timer != timer || position.fired)
            continue;
        position.fired = true;
        if (position.event != nullptr)
            SetEvent(position.event);
        // The timer layer kills a one-shot timer once it has run.
        break;
    }
}

int TvnDirectSoundNotify::GetScheduledDelayForTesting(size_t index) const
{
    std::lock_guard hold(sLock);
    // Returns -1 for an index past the list; the delay is set only for positions given a timer.
    return index < mPositions.size() ? mPositions[index].delay : -1;
}

bool TvnDirectSoundNotify::HasFiredForTesting(size_t index) const
{
    std::lock_guard hold(sLock);
    return index < mPositions.size() && mPositions[index].fired;
}
