#pragma once

#include <windows.h>

#include <NMutex.h>
#include <NRunLoop.h>

#include <atomic>
#include <unordered_map>

// The multimedia timers: functions on the main run loop, by timer id. Ids only grow, so a killed id is
// never handed out again.
class CBrixTimer
{
  public:
    static MMRESULT SetEvent(UINT delay, LPTIMECALLBACK routine, DWORD_PTR user, UINT flags);
    static MMRESULT KillEvent(UINT id);
    static size_t GetTimerCountForTesting();

  private:
    static void Fire(UINT id, LPTIMECALLBACK routine, DWORD_PTR user, UINT flags);

    struct Table
    {
        NMutex mutex{3000};
        std::unordered_map<UINT, NRunLoopWorkID> timers;
    };
    static Table& GetTable();
    static std::atomic<UINT> sNextID;
};
