#pragma once

// The engine's lock and event, over the Win32 critical section and event.

#include <windows.h>

namespace YOK
{

// Recursive: the owning thread may enter again; each Enter needs a Leave.
class CCriticalSection
{
  public:
    CCriticalSection();
    // The name is for diagnostics only and is not kept.
    explicit CCriticalSection(const char* name);
    ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    void Enter() const;
    void Leave() const;
    // Enters only when no other thread owns it.
    bool TryEnter() const;

  private:
    mutable CRITICAL_SECTION m_cs;
};

// Enters for the lifetime of the guard.
class CCriticalSectionGuard
{
  public:
    explicit CCriticalSectionGuard(const CCriticalSection& cs) : m_cs(cs) { m_cs.Enter(); }
    ~CCriticalSectionGuard() { m_cs.Leave(); }
    CCriticalSectionGuard(const CCriticalSectionGuard&) = delete;
    CCriticalSectionGuard& operator=(const CCriticalSectionGuard&) = delete;

  private:
    const CCriticalSection& m_cs;
};

// An auto- or manual-reset event, initially not signalled.
class CSyncEvent
{
  public:
    explicit CSyncEvent(bool autoReset, const char* name = nullptr);
    ~CSyncEvent();
    CSyncEvent(const CSyncEvent&) = delete;
    CSyncEvent& operator=(const CSyncEvent&) = delete;

    // True when signalled within the time (-1 waits without end); false on time-out or failure.
    bool Wait(int milliseconds) const;
    void Signal() const;
    void Reset() const;

  private:
    HANDLE m_event;
};

} // namespace YOK
