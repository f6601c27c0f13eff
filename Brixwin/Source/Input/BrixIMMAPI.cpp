// IMM32: the window's input-method context and its composition strings; the rest answers 0.

#include "Input/CHIMEContext.h"

#include "Windows/CHWindow.h"

#include <algorithm>
#include <cstring>

namespace BrixIMMAPI
{
// The HIMC that ImmGetContext hands out is the window's CHIMEContext pointer itself, so converting
// it back is a plain cast. Any other non-null HIMC that reaches here is also treated as such a
// pointer.
CHIMEContext* ContextOf(HIMC himc)
{
    return reinterpret_cast<CHIMEContext*>(himc);
}
} // namespace BrixIMMAPI

extern "C"
{
    HIMC WINAPI ImmGetContext(HWND hWnd)
    {
        // Each window owns a single context, and nothing is allocated here. An unknown window
        // answers null.
        CHWindow* window = CHWindow::FromHandle(hWnd);
        return window != nullptr ? reinterpret_cast<HIMC>(window->GetIMEContext()) : nullptr;
    }

    BOOL WINAPI ImmReleaseContext(HWND hWnd, HIMC hIMC)
    {
        CHWindow* window = CHWindow::FromHandle(hWnd);
        // Release only checks that the handle is the window's own context, and nothing is freed.
        // An unknown window, a null handle or a mismatched pair answers FALSE.
        return window != nullptr && hIMC != nullptr && reinterpret_cast<HIMC>(window->GetIMEContext()) == hIMC;
    }

    BOOL WINAPI ImmSetOpenStatus(HIMC hIMC, BOOL fOpen)
    {
        // A null handle answers 0 without touching any context.
        return hIMC != nullptr ? BrixIMMAPI::ContextOf(hIMC)->SetOpenStatus(fOpen != FALSE) : 0;
    }

    LONG WINAPI ImmGetCompositionStringW(HIMC hIMC, DWORD dwIndex, LPVOID lpBuf, DWORD dwBufLen)
    {
        if (hIMC == nullptr)
            return IMM_ERROR_GENERAL;
        CHIMEContext* context = BrixIMMAPI::ContextOf(hIMC);
        // The cursor is reported at the end of the composition, as its length in UTF-16 units
        // rather than bytes: a 5-unit composition gives 5.
        if (dwIndex == GCS_CURSORPOS)
            return LONG(context->GetCompositionString().GetUTF16().size());
        // Only the result string and the composition string can be read; any other index gets
        // IMM_ERROR_GENERAL.
        if (dwIndex != GCS_RESULTSTR && dwIndex != GCS_COMPSTR)
            return IMM_ERROR_GENERAL;
        const std::u16string text =
            (dwIndex == GCS_RESULTSTR ? context->GetResultString() : context->GetCompositionString()).GetUTF16();
        if (text.empty())
            return IMM_ERROR_NODATA;
        // With no buffer, the answer is the byte size without a terminator: "abc" gives 6.
        if (lpBuf == nullptr || dwBufLen == 0)
            return LONG(text.size() * sizeof(char16_t));
        // The string and, when it fits, its terminator.
        const size_t units = std::min<size_t>(text.size() + 1, dwBufLen / sizeof(char16_t));
        // For "abc", an 8-byte buffer takes 4 units (8 bytes, terminator included), while a 6-byte
        // buffer takes 3 units and no terminator. An odd byte count is rounded down to whole
        // units, and the return counts the bytes copied.
        std::memcpy(lpBuf, text.c_str(), units * sizeof(char16_t));
        return LONG(units * sizeof(char16_t));
    }

    // Each function from here on answers 0, FALSE or null and changes nothing, the narrow
    // composition string included.
    LONG WINAPI ImmGetCompositionStringA(HIMC, DWORD, LPVOID, DWORD) { return 0; }
    BOOL WINAPI ImmDisableIME(DWORD) { return 0; }
    HIMC WINAPI ImmCreateContext(void) { return nullptr; }
    BOOL WINAPI ImmDestroyContext(HIMC) { return 0; }
    BOOL WINAPI ImmDisableTextFrameService(DWORD) { return 0; }
    DWORD WINAPI ImmGetProperty(HKL, DWORD) { return 0; }
    BOOL WINAPI ImmIsIME(HKL) { return 0; }
    BOOL WINAPI ImmSimulateHotKey(HWND, DWORD) { return 0; }
    HIMC WINAPI ImmAssociateContext(HWND, HIMC) { return nullptr; }
    BOOL WINAPI ImmAssociateContextEx(HWND, HIMC, DWORD) { return 0; }
    BOOL WINAPI ImmNotifyIME(HIMC, DWORD, DWORD, DWORD) { return 0; }
    DWORD WINAPI ImmGetGuideLineA(HIMC, DWORD, LPSTR, DWORD) { return 0; }
    DWORD WINAPI ImmGetCandidateListA(HIMC, DWORD, void*, DWORD) { return 0; }
    DWORD WINAPI ImmGetCandidateListW(HIMC, DWORD, void*, DWORD) { return 0; }
    BOOL WINAPI ImmIsUIMessageA(HWND, UINT, WPARAM, LPARAM) { return 0; }
    BOOL WINAPI ImmIsUIMessageW(HWND, UINT, WPARAM, LPARAM) { return 0; }
    BOOL WINAPI ImmEnumInputContext(DWORD, void*, LPARAM) { return 0; }
    UINT WINAPI ImmGetIMEFileNameA(HKL, LPSTR, UINT) { return 0; }
    BOOL WINAPI ImmGetConversionStatus(HIMC, LPDWORD, LPDWORD) { return 0; }
    BOOL WINAPI ImmGetOpenStatus(HIMC) { return 0; }
    BOOL WINAPI ImmSetCandidateWindow(HIMC, void*) { return 0; }
    BOOL WINAPI ImmSetCompositionWindow(HIMC, void*) { return 0; }
    BOOL WINAPI ImmSetConversionStatus(HIMC, DWORD, DWORD) { return 0; }
    BOOL WINAPI ImmSetCompositionStringA(HIMC, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return 0; }
    BOOL WINAPI ImmSetCompositionStringW(HIMC, DWORD, LPVOID, DWORD, LPVOID, DWORD) { return 0; }
    UINT WINAPI ImmGetVirtualKey(HWND) { return 0; }
    HWND WINAPI ImmGetDefaultIMEWnd(HWND) { return nullptr; }
    void* WINAPI ImmLockIMC(HIMC) { return nullptr; }
    BOOL WINAPI ImmUnlockIMC(HIMC) { return 0; }
    LPVOID WINAPI ImmLockIMCC(HIMCC) { return nullptr; }
    BOOL WINAPI ImmUnlockIMCC(HIMCC) { return 0; }
    int WINAPI GetKeyboardLayoutList(int, HKL*) { return 0; }
}
