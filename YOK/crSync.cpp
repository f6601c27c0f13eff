/*
 * Wraps the Win32 critical section and event objects so that construction creates them and
 * destruction releases them. The name passed to CCriticalSection is ignored, while the event's
 * name goes to CreateEventA.
 */
#include "crSync.h"

namespace YOK
{

CCriticalSection::CCriticalSection()
{
    InitializeCriticalSection(&m_cs);
}

CCriticalSection::CCriticalSection(const char*)
{
    InitializeCriticalSection(&m_cs);
}

CCriticalSection::~CCriticalSection()
{
    DeleteCriticalSection(&m_cs);
}

void CCriticalSection::Enter() const
{
    EnterCriticalSection(&m_cs);
}

void CCriticalSection::Leave() const
{
    LeaveCriticalSection(&m_cs);
}

bool CCriticalSection::TryEnter() const
{
    return TryEnterCriticalSection(&m_cs) != FALSE;
}

// CreateEventA takes a manual-reset flag, so autoReset is inverted; the initial state is not
// signalled.
CSyncEvent::CSyncEvent(bool autoReset, const char* name)
    : m_event(CreateEventA(nullptr, autoReset ? FALSE : TRUE, FALSE, name))
{
}

CSyncEvent::~CSyncEvent()
{
    // CreateEventA returns null on failure, and then there is no handle to close.
    if (m_event != nullptr)
        CloseHandle(m_event);
}

bool CSyncEvent::Wait(int milliseconds) const
{
    // -1 converts to INFINITE.
    return WaitForSingleObject(m_event, DWORD(milliseconds)) == WAIT_OBJECT_0;
}

void CSyncEvent::Signal() const
{
    SetEvent(m_event);
}

void CSyncEvent::Reset() const
{
    ResetEvent(m_event);
}

} // namespace YOK
