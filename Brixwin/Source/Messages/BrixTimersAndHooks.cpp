// Window timers, hooks and registered window messages.

#include "Messages/CEventManager.h"
#include "Messages/CHHook.h"
#include "Text/BrixNarrowText.h"
#include "Windows/CWindowManager.h"

extern "C"
{
    // An unknown window sets ERROR_INVALID_WINDOW_HANDLE and answers 0. Timers without a window
    // are never replaced here; each call adds one. The answer is whatever AddTimer returns.
    UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc)
    {
        CEventManager& manager = CEventManager::Get();
        if (hWnd != nullptr)
        {
            if (!CWindowManager::IsWindow(hWnd))
            {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return 0;
            }
            manager.RemoveTimer(hWnd, nIDEvent); // the same window and id replace the old timer
        }
        return manager.AddTimer(hWnd, nIDEvent, uElapse, lpTimerFunc);
    }

    BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent)
    {
        return CEventManager::Get().RemoveTimer(hWnd, uIDEvent);
    }

    HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId)
    {
        // Only ids 0 to kHookChainCount - 1 are accepted, so a negative id such as WH_MSGFILTER
        // (-1) is rejected. The module handle is not used.
        if (idHook < 0 || idHook >= CEventManager::kHookChainCount)
        {
            SetLastError(ERROR_INVALID_HOOK_FILTER);
            return nullptr;
        }
        // The hook's address is the HHOOK handed out. UnhookWindowsHookEx looks it up again by
        // handle type before removing it and closing its handle.
        auto* hook = new CHHook(idHook, lpfn, dwThreadId);
        CEventManager::Get().AddHook(hook);
        return reinterpret_cast<HHOOK>(hook);
    }

    HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId)
    {
        // The A form passes everything to the W form unchanged, lpfn included.
        return SetWindowsHookExW(idHook, lpfn, hmod, dwThreadId);
    }

    BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk)
    {
        if (hhk == nullptr)
            return FALSE;
        CHHook* hook = CHObject::FromHandle<CHHook>(hhk, kHandleTypeHook);
        if (hook == nullptr)
        {
            SetLastError(ERROR_INVALID_HOOK_HANDLE);
            return FALSE;
        }
        CEventManager::Get().RemoveHook(hook);
        CloseHandle(hook->AsHandle());
        return TRUE;
    }

    LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam)
    {
        return CEventManager::Get().InvokeHook(reinterpret_cast<CHHook*>(hhk), nCode, wParam, lParam);
    }

    UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString)
    {
        if (lpString == nullptr)
            return 0;
        const NString name = Brixwin::WideToString(lpString);
        // Three names answer fixed numbers without registering. Any other name gets 0xBFFF plus
        // the manager's number, so number 1 gives 0xC000, and 0 from the manager stays 0.
        if (name == "MSWHEEL_ROLLMSG")
            return WM_MOUSEWHEEL;
        if (name == "MSH_WHEELSUPPORT_MSG")
            return 1;
        if (name == "MSH_SCROLL_LINES_MSG")
            return 105;
        const unsigned number = CEventManager::Get().RegisterMessage(name);
        return number != 0 ? 0xBFFF + number : 0;
    }

    UINT WINAPI RegisterWindowMessageA(LPCSTR lpString)
    {
        if (lpString == nullptr)
            return 0;
        // Converted to wide text, so the A and W forms share the same registrations.
        const std::u16string name = Brixwin::NarrowToWide(lpString);
        return RegisterWindowMessageW(name.c_str());
    }
}
