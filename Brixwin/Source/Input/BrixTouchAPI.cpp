// Touch windows and the touch-input records behind WM_TOUCH.

#include "Input/CHWindowEventHandler.h"

#include "Messages/CEventManager.h"
#include "Windows/CHWindow.h"

namespace BrixTouchAPI
{
// Resolves a Win32 handle to the event handler of its CHWindow. It returns null when the handle
// names no CHWindow or that window has no handler, and every entry point below then reports
// failure.
CHWindowEventHandler* HandlerOf(HWND hwnd)
{
    CHWindow* window = CHWindow::FromHandle(hwnd);
    return window != nullptr ? window->GetEventHandler() : nullptr;
}

// Maps a framework touch phase to a TOUCHEVENTF_ flag. A lost touch is reported as lifted, so the
// program sees that contact end. Any other phase returns the fallback unchanged.
DWORD TouchFlags(KRawTouchType type, DWORD fallback)
{
    switch (type)
    {
        case kKRawTouchUp:
        case kKRawTouchLost:
            return TOUCHEVENTF_UP;
        case kKRawTouchDown:
            return TOUCHEVENTF_DOWN;
        case kKRawTouchMoved:
            return TOUCHEVENTF_MOVE;
        default:
            return fallback;
    }
}
} // namespace BrixTouchAPI

using namespace BrixTouchAPI;

extern "C"
{
    // The flags argument is ignored. Registering only turns on the handler's touch events, which
    // DoEventTouchMulti requires before it posts WM_TOUCH.
    BOOL WINAPI RegisterTouchWindow(HWND hwnd, ULONG)
    {
        CHWindowEventHandler* handler = HandlerOf(hwnd);
        if (handler == nullptr)
            return FALSE;
        handler->EnableTouchEvents(true);
        return TRUE;
    }

    BOOL WINAPI UnregisterTouchWindow(HWND hwnd)
    {
        CHWindowEventHandler* handler = HandlerOf(hwnd);
        if (handler == nullptr)
            return FALSE;
        handler->EnableTouchEvents(false);
        return TRUE;
    }

    // The flags out-parameter is never written.
    BOOL WINAPI IsTouchWindow(HWND hwnd, PULONG)
    {
        CHWindowEventHandler* handler = HandlerOf(hwnd);
        return handler != nullptr && handler->IsTouchEventsEnabled();
    }

    // The handle is the id that CEventManager::SaveEvent returned when WM_TOUCH was posted. Each
    // child touch of the saved event fills one TOUCHINPUT, stopping at cInputs. Returns FALSE when
    // nothing was written, for example when cInputs is 0 or the manager does not read out that id.
    BOOL WINAPI GetTouchInputInfo(HTOUCHINPUT hTouchInput, UINT cInputs, PTOUCHINPUT pInputs, int)
    {
        if (pInputs == nullptr || !CEventManager::Exists())
            return FALSE;
        UINT written = 0;
        const auto id = uint32_t(reinterpret_cast<uintptr_t>(hTouchInput));
        CEventManager::Get().ReadEvent(
            id,
            [&](const CVodirEvent& event)
            {
                for (auto child = event.GetChildrenBegin(); child != event.GetChildrenEnd() && written < cInputs;
                     ++child, ++written)
                {
                    TOUCHINPUT& input = pInputs[written];
                    const NPointT<float> location = child->GetTouchLocation();
                    // TOUCHINPUT positions are in hundredths of a pixel, so 12.34 becomes 1234.
                    input.x = LONG(location.x * 100.0f);
                    input.y = LONG(location.y * 100.0f);
                    input.hSource = child->GetWindow();
                    input.dwID = DWORD(child->GetID());
                    input.dwFlags = TouchFlags(child->GetTouchRawType(), input.dwFlags);
                    input.dwMask = TOUCHINPUTMASKF_CONTACTAREA;
                    // Event time in seconds becomes milliseconds: 1.5 gives 1500.
                    input.dwTime = DWORD(child->GetTime() * 1000.0);
                    // dwExtraInfo carries the address of the child record inside the event the
                    // manager is reading.
                    input.dwExtraInfo = reinterpret_cast<ULONG_PTR>(&*child);
                    // The contact box is the diameter, so a radius of 4.5 gives 9 in both
                    // directions.
                    input.cxContact = input.cyContact = DWORD(child->GetTouchRadius() * 2.0f);
                }
            });
        return written > 0;
    }

    BOOL WINAPI CloseTouchInputHandle(HTOUCHINPUT hTouchInput)
    {
        // Drops the saved event for this id. Returns FALSE when the manager no longer exists or
        // ClearEvent reports failure.
        return CEventManager::Exists() &&
               CEventManager::Get().ClearEvent(uint32_t(reinterpret_cast<uintptr_t>(hTouchInput)));
    }
}
