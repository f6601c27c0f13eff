#include "Time/CBrixTimer.h"

#include "System/CProcessUtilities.h"

#include <algorithm>

std::atomic<UINT> CBrixTimer::sNextID{0};

CBrixTimer::Table& CBrixTimer::GetTable()
{
    static Table* sTable = new Table; // timer functions may still run while statics are torn down
    return *sTable;
}

MMRESULT CBrixTimer::SetEvent(UINT delay, LPTIMECALLBACK routine, DWORD_PTR user, UINT flags)
{
    const UINT id = sNextID.fetch_add(1) + 1;
    const double first = double(delay) * 0.001;
    // A one-shot timer repeats every second until it has run (a pause can make it skip); a periodic timer
    // needs a period above 0 to repeat at all.
    const double interval = (flags & TIME_PERIODIC) != 0 ? std::max(first, 0.001) : 1.0;
    Table& table = GetTable();
    // Held while scheduling, so the entry exists before the function can first run and look itself up.
    StNMutex lock(table.mutex);
    const NRunLoopWorkID work = NRunLoop::AddToMainAsync(
        [id, routine, user, flags] { Fire(id, routine, user, flags); }, first, interval);
    if (work == kNRunLoopWorkNone)
        return 0;
    table.timers[id] = work;
    return id;
}

MMRESULT CBrixTimer::KillEvent(UINT id)
{
    Table& table = GetTable();
    NRunLoopWorkID work;
    {
        StNMutex lock(table.mutex);
        auto it = table.timers.find(id);
        if (it == table.timers.end())
            return MMSYSERR_INVALPARAM;
        work = it->second;
        table.timers.erase(it);
    }
    NRunLoop::GetMain()->RemoveFunction(work);
    return TIMERR_NOERROR;
}

size_t CBrixTimer::GetTimerCountForTesting()
{
    Table& table = GetTable();
    StNMutex lock(table.mutex);
    return table.timers.size();
}

void CBrixTimer::Fire(UINT id, LPTIMECALLBACK routine, DWORD_PTR user, UINT flags)
{
    if (CProcessUtilities::IsApplicationPaused() && CProcessUtilities::ShouldPauseTimers())
        return;
    if ((flags & TIME_CALLBACK_EVENT_SET) != 0)
        ::SetEvent(reinterpret_cast<HANDLE>(routine));
    else if ((flags & TIME_CALLBACK_EVENT_PULSE) != 0)
        PulseEvent(reinterpret_cast<HANDLE>(routine));
    else if (routine != nullptr)
        routine(id, 0, user, 0, 0);
    if ((flags & TIME_PERIODIC) == 0)
        KillEvent(id);
}

extern "C"
{
    MMRESULT WINAPI timeSetEvent(UINT uDelay, UINT, LPTIMECALLBACK fptc, DWORD_PTR dwUser, UINT fuEvent)
    {
        return CBrixTimer::SetEvent(uDelay, fptc, dwUser, fuEvent);
    }

    MMRESULT WINAPI timeKillEvent(UINT uTimerID)
    {
        return CBrixTimer::KillEvent(uTimerID);
    }
}
