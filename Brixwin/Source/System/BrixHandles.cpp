// Handle functions that work on every kind of handle object alike.

#include "System/CHObject.h"

extern "C" {
BOOL WINAPI CloseHandle(HANDLE hObject)
{
    if (hObject == nullptr || hObject == INVALID_HANDLE_VALUE)
        return FALSE;
    // A stale or doubly closed handle must not reach Release: that would free an object twice.
    if (!CHObject::IsObject(hObject))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    auto* object = static_cast<CHObject*>(hObject);
    if (object->mReleaseOnClose != 0)
        object->Release();
    return TRUE;
}

BOOL WINAPI DuplicateHandle(HANDLE, HANDLE hSourceHandle, HANDLE, LPHANDLE lpTargetHandle, DWORD, BOOL, DWORD)
{
    if (!CHObject::IsObject(hSourceHandle))
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The duplicate is the same value with one more reference.
    static_cast<CHObject*>(hSourceHandle)->Retain();
    if (lpTargetHandle != nullptr)
        *lpTargetHandle = hSourceHandle;
    return TRUE;
}

BOOL WINAPI SetHandleInformation(HANDLE, DWORD, DWORD)
{
    return FALSE;
}

HANDLE WINAPI GetStdHandle(DWORD)
{
    return nullptr;
}

BOOL WINAPI SetStdHandle(DWORD, HANDLE)
{
    return FALSE;
}
}
