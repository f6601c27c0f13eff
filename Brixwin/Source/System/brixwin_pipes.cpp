// Pipe functions: anonymous pipes that carry nothing, and no named pipes.

#include "System/CHPipe.h"

#include <windows.h>

extern "C"
{
    BOOL WINAPI CreatePipe(PHANDLE hReadPipe, PHANDLE hWritePipe, LPSECURITY_ATTRIBUTES, DWORD)
    {
        if (hReadPipe == nullptr || hWritePipe == nullptr)
            return FALSE;
        *hReadPipe = nullptr;
        *hWritePipe = nullptr;
        // The pipe object stays alive; its two handles are the caller's from here on.
        CHPipe* pipe = CHPipe::Create();
        *hReadPipe = pipe->GetReadHandle();
        *hWritePipe = pipe->GetWriteHandle();
        return TRUE;
    }

    HANDLE WINAPI CreateNamedPipeA(LPCSTR, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPSECURITY_ATTRIBUTES)
    {
        return nullptr;
    }

    HANDLE WINAPI CreateNamedPipeW(LPCWSTR, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, LPSECURITY_ATTRIBUTES)
    {
        return nullptr;
    }

    BOOL WINAPI ConnectNamedPipe(HANDLE, LPOVERLAPPED)
    {
        return FALSE;
    }

    BOOL WINAPI DisconnectNamedPipe(HANDLE)
    {
        return FALSE;
    }

    BOOL WINAPI SetNamedPipeHandleState(HANDLE, LPDWORD, LPDWORD, LPDWORD)
    {
        return FALSE;
    }

    BOOL WINAPI PeekNamedPipe(HANDLE, LPVOID, DWORD, LPDWORD, LPDWORD, LPDWORD)
    {
        return FALSE;
    }
}
