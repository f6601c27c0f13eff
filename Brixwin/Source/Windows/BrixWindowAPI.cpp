// The window functions the message layer needs of its own: validity, destruction and window values.

#include "Windows/BrixWindowsInternal.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"
#include "Windows/CWindowProcedure.h"

#include <unistd.h>

namespace
{
// Returns the value held before the change, or 0 for an invalid handle, so a stored 0 and a
// failure look alike. The unicode flag passes on which entry point set the value.
LONG_PTR SetWindowValue(HWND hwnd, int index, LONG_PTR value, bool unicode)
{
    CHWindow* window = ValidWindow(hwnd);
    if (window == nullptr)
        return 0;
    const LONG_PTR old = window->GetValue(index);
    window->SetValue(index, value, unicode);
    return old;
}
} // namespace

extern "C"
{
    BOOL WINAPI IsWindow(HWND hWnd)
    {
        return CWindowManager::IsWindow(hWnd) ? TRUE : FALSE;
    }

    BOOL WINAPI DestroyWindow(HWND hWnd)
    {
        // RetainWindow takes a reference that keeps the object alive through EndDialog and Destroy
        // until the Release below.
        CHWindow* window = CWindowManager::RetainWindow(hWnd);
        if (window == nullptr)
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // A dialog whose modal loop runs ends it with result 1 first.
        if (window->GetValue(kDialogValueModalLoop) != 0)
            EndDialog(hWnd, 1);
        window->Destroy();
        window->Release();
        return TRUE;
    }

    DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId)
    {
        CHWindow* window = ValidWindow(hWnd);
        if (window == nullptr)
            return 0;
        // The out value is written only for a valid window, and holds the current process id from
        // getpid.
        if (lpdwProcessId != nullptr)
            *lpdwProcessId = DWORD(getpid());
        return window->GetThreadID();
    }

    LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex)
    {
        CHWindow* window = ValidWindow(hWnd);
        // The LONG cast keeps only the low 32 bits of a pointer-sized value.
        return window != nullptr ? LONG(window->GetValue(nIndex)) : 0;
    }

    LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex)
    {
        return GetWindowLongA(hWnd, nIndex);
    }

    // The procedure values answer the wrapped procedure itself.
    LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex)
    {
        CHWindow* window = ValidWindow(hWnd);
        if (window == nullptr)
            return 0;
        if (nIndex == GWLP_WNDPROC)
        {
            CWindowProcedure* procedure = window->GetWindowProcedure();
            return procedure != nullptr ? reinterpret_cast<LONG_PTR>(procedure->GetProc()) : 0;
        }
        // DWLP_DLGPROC is resolved only for dialogs; on other windows that index reads the stored
        // value like any other.
        if (nIndex == DWLP_DLGPROC && window->IsDialog())
        {
            CWindowProcedure* procedure = window->GetDialogProcedure();
            return procedure != nullptr ? reinterpret_cast<LONG_PTR>(procedure->GetProc()) : 0;
        }
        return window->GetValue(nIndex);
    }

    // The stored value: a procedure value is its wrapper, which CallWindowProc accepts.
    LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex)
    {
        CHWindow* window = ValidWindow(hWnd);
        return window != nullptr ? window->GetValue(nIndex) : 0;
    }

    LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong)
    {
        // The LONG is sign-extended to LONG_PTR, and the old value returned is cut back to 32
        // bits.
        return LONG(SetWindowValue(hWnd, nIndex, LONG_PTR(dwNewLong), false));
    }

    LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong)
    {
        return LONG(SetWindowValue(hWnd, nIndex, LONG_PTR(dwNewLong), true));
    }

    LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
    {
        return SetWindowValue(hWnd, nIndex, dwNewLong, false);
    }

    LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
    {
        return SetWindowValue(hWnd, nIndex, dwNewLong, true);
    }
}
