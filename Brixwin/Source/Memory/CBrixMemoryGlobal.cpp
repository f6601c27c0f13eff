/*
 * Maps the Global and Local allocation calls onto CHGlobal objects. Each allocation is an object
 * whose handle value is returned. Later calls find the object again through GetObjectA, which
 * GlobalHandle also feeds a memory pointer. Lock and unlock keep a count on the object, and every
 * Local call forwards unchanged to its Global twin.
 */
#include "Memory/CHGlobal.h"

extern "C"
{
    HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes)
    {
        auto* object = new CHGlobal(uFlags);
        // If the first resize fails, the new object's handle is closed again before returning
        // null.
        if (!object->Resize(dwBytes))
        {
            CloseHandle(object->AsHandle());
            return nullptr;
        }
        return object->GetHandleValue();
    }

    HGLOBAL WINAPI GlobalFree(HGLOBAL hMem)
    {
        CHGlobal* object = CHGlobal::GetObjectA(hMem);
        // An unknown handle is returned unchanged, which is the failure value. Success returns
        // null.
        if (object == nullptr)
            return hMem;
        return CloseHandle(object->AsHandle()) ? nullptr : hMem;
    }

    HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hMem, SIZE_T dwBytes, UINT)
    {
        CHGlobal* object = CHGlobal::GetObjectA(hMem);
        // The flags argument is ignored, and an unknown handle or a failed resize returns null.
        if (object == nullptr || !object->Resize(dwBytes))
            return nullptr;
        return object->GetHandleValue();
    }

    SIZE_T WINAPI GlobalSize(HGLOBAL hMem)
    {
        CHGlobal* object = CHGlobal::GetObjectA(hMem);
        return object != nullptr ? object->GetSize() : 0;
    }

    UINT WINAPI GlobalFlags(HGLOBAL hMem)
    {
        CHGlobal* object = CHGlobal::GetObjectA(hMem);
        // Reports only the lock count, masked with GMEM_LOCKCOUNT; no other flag bit is ever set.
        return object != nullptr ? UINT(object->mLockCount) & GMEM_LOCKCOUNT : 0;
    }

    HGLOBAL WINAPI GlobalHandle(LPCVOID pMem)
    {
        CHGlobal* object = CHGlobal::GetObjectA(pMem);
        return object != nullptr ? object->GetHandleValue() : nullptr;
    }

    LPVOID WINAPI GlobalLock(HGLOBAL hMem)
    {
        CHGlobal* object = CHGlobal::GetObjectA(hMem);
        if (object == nullptr)
            return nullptr;
        // Each lock adds one to the count, and GlobalUnlock takes one off again.
        ++object->mLockCount;
        return object->GetMemory();
    }

    BOOL WINAPI GlobalUnlock(HGLOBAL hMem)
    {
        CHGlobal* object = CHGlobal::GetObjectA(hMem);
        if (object == nullptr)
            return FALSE;
        // The count is read before the decrement, so the check below sees whether it was already
        // zero. For example, a count of 1 drops to 0 and returns TRUE. A second unlock then sees
        // 0: it fails with ERROR_NOT_LOCKED for a moveable block and succeeds for a fixed one. The
        // count never goes below zero.
        int32_t count = object->mLockCount;
        if (count > 0)
            --object->mLockCount;
        if (object->IsMoveable() && count == 0)
        {
            SetLastError(ERROR_NOT_LOCKED);
            return FALSE;
        }
        SetLastError(ERROR_SUCCESS);
        return TRUE;
    }

    // Local handles are therefore the same CHGlobal objects as global ones, and either family of
    // calls accepts them.
    HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes)
    {
        return GlobalAlloc(uFlags, uBytes);
    }

    HLOCAL WINAPI LocalFree(HLOCAL hMem)
    {
        return GlobalFree(hMem);
    }

    HLOCAL WINAPI LocalReAlloc(HLOCAL hMem, SIZE_T uBytes, UINT uFlags)
    {
        return GlobalReAlloc(hMem, uBytes, uFlags);
    }

    SIZE_T WINAPI LocalSize(HLOCAL hMem)
    {
        return GlobalSize(hMem);
    }

    UINT WINAPI LocalFlags(HLOCAL hMem)
    {
        return GlobalFlags(hMem);
    }

    HLOCAL WINAPI LocalHandle(LPCVOID pMem)
    {
        return GlobalHandle(pMem);
    }

    LPVOID WINAPI LocalLock(HLOCAL hMem)
    {
        return GlobalLock(hMem);
    }

    BOOL WINAPI LocalUnlock(HLOCAL hMem)
    {
        return GlobalUnlock(hMem);
    }
}
