#include <windows.h>

namespace
{
thread_local DWORD tLastError = 0;
}

extern "C" {
DWORD WINAPI GetLastError(void)
{
    return tLastError;
}

void WINAPI SetLastError(DWORD dwErrCode)
{
    tLastError = dwErrCode;
}

void WINAPI SetLastErrorEx(DWORD, DWORD)
{
    // Deliberately no effect: callers that pass a type get the old value back.
}
}
