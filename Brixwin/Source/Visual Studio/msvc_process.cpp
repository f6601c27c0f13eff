/*
 * Thread start, process id and exit entry points of the C runtime. _beginthread runs the routine
 * on a framework thread object, and _beginthreadex passes everything straight to CreateThread.
 * Exit first stops any recording and then terminates through the framework process object.
 */
#include <brixwin_stdlib.h>
#include <windows.h>

#include "Threads/CHThread.h"

#include <Application/CVodirProcess.h>
#include <Events/CVodirRecorder.h>

#include <NString.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <unistd.h>

extern "C" {
uintptr_t _beginthread(void (*routine)(void*), unsigned stackSize, void* argument)
{
    if (routine == nullptr)
    {
        errno = EINVAL;
        return uintptr_t(-1);
    }
    CHThread* thread = nullptr;
    try
    {
        thread = new CHThread(NString());
    }
    catch (const std::bad_alloc&)
    {
        // A failed allocation is reported as EACCES with the all-ones value, the same value given
        // for a null routine.
        errno = EACCES;
        return uintptr_t(-1);
    }
    // The object's own reference is the running thread's: the handle lives as long as the thread.
    thread->Create(reinterpret_cast<void*>(routine), false, false, argument, stackSize);
    // The caller gets the thread object's handle, not the object pointer itself.
    return reinterpret_cast<uintptr_t>(thread->AsHandle());
}

uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*routine)(void*), void* argument,
                         unsigned flags, unsigned* threadId)
{
    return reinterpret_cast<uintptr_t>(CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize,
                                                    reinterpret_cast<LPTHREAD_START_ROUTINE>(routine), argument,
                                                    flags, reinterpret_cast<LPDWORD>(threadId)));
}

int _getpid(void)
{
    return int(getpid());
}

void brixwin_exit(int status, bool fast)
{
    // A recording in progress is written out before the process goes.
    CVodirRecorder::sRecorder.Stop();
    CVodirProcess* process = CVodirProcess::Get();
    // Fast mode is set before Terminate so that this same call uses it.
    if (fast)
        process->SetTerminateMode(kTerminateFast);
    process->Terminate(status);
}
}
