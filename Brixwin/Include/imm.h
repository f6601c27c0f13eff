/*
 * Declares the C-linkage IMM32 entry points with Windows signatures so that code written for the
 * input-method API compiles and links. Contexts are opaque HIMC handles obtained for a window.
 * Composition text is read through the A or W getter with a GCS selector.
 */
#pragma once

// IMM32: the input-method context of a window and its composition strings. Only what reads the composition
// does anything; the other functions answer 0.

#include "winuser.h"

// Selectors for the composition getters, one bit each, naming which part of the composition is
// asked for: the text being composed, the cursor position, or the finished result.
#define GCS_COMPSTR 0x0008
#define GCS_CURSORPOS 0x0080
#define GCS_RESULTSTR 0x0800
// These are negative results of the composition getters, which is why those return LONG rather
// than DWORD: -1 for no data, -2 for a general failure.
#define IMM_ERROR_NODATA (-1)
#define IMM_ERROR_GENERAL (-2)

namespace Brixwin
{
// Distinct opaque handle types, so a context and its component handle cannot be swapped for each
// other or for other handles.
DECLARE_HANDLE(HIMC);
DECLARE_HANDLE(HIMCC);
} // namespace Brixwin

using namespace Brixwin;

// C linkage with WINAPI keeps the names unmangled and the calling convention of the Windows
// declarations.
extern "C"
{
    HIMC WINAPI ImmGetContext(HWND hWnd);
    BOOL WINAPI ImmReleaseContext(HWND hWnd, HIMC hIMC);
    BOOL WINAPI ImmSetOpenStatus(HIMC hIMC, BOOL fOpen);
    LONG WINAPI ImmGetCompositionStringW(HIMC hIMC, DWORD dwIndex, LPVOID lpBuf, DWORD dwBufLen);
    LONG WINAPI ImmGetCompositionStringA(HIMC hIMC, DWORD dwIndex, LPVOID lpBuf, DWORD dwBufLen);
    BOOL WINAPI ImmDisableIME(DWORD idThread);
    HIMC WINAPI ImmCreateContext(void);
    BOOL WINAPI ImmDestroyContext(HIMC hIMC);
    BOOL WINAPI ImmDisableTextFrameService(DWORD idThread);
    DWORD WINAPI ImmGetProperty(HKL hKL, DWORD fdwIndex);
    BOOL WINAPI ImmIsIME(HKL hKL);
    BOOL WINAPI ImmSimulateHotKey(HWND hWnd, DWORD dwHotKeyID);
    HIMC WINAPI ImmAssociateContext(HWND hWnd, HIMC hIMC);
    BOOL WINAPI ImmAssociateContextEx(HWND hWnd, HIMC hIMC, DWORD dwFlags);
    BOOL WINAPI ImmNotifyIME(HIMC hIMC, DWORD dwAction, DWORD dwIndex, DWORD dwValue);
    DWORD WINAPI ImmGetGuideLineA(HIMC hIMC, DWORD dwIndex, LPSTR lpBuf, DWORD dwBufLen);
    DWORD WINAPI ImmGetCandidateListA(HIMC hIMC, DWORD deIndex, void* lpCandList, DWORD dwBufLen);
    DWORD WINAPI ImmGetCandidateListW(HIMC hIMC, DWORD deIndex, void* lpCandList, DWORD dwBufLen);
    BOOL WINAPI ImmIsUIMessageA(HWND hWndIME, UINT msg, WPARAM wParam, LPARAM lParam);
    BOOL WINAPI ImmIsUIMessageW(HWND hWndIME, UINT msg, WPARAM wParam, LPARAM lParam);
    BOOL WINAPI ImmEnumInputContext(DWORD idThread, void* lpfn, LPARAM lParam);
    UINT WINAPI ImmGetIMEFileNameA(HKL hKL, LPSTR lpszFileName, UINT uBufLen);
    BOOL WINAPI ImmGetConversionStatus(HIMC hIMC, LPDWORD lpfdwConversion, LPDWORD lpfdwSentence);
    BOOL WINAPI ImmGetOpenStatus(HIMC hIMC);
    BOOL WINAPI ImmSetCandidateWindow(HIMC hIMC, void* lpCandidate);
    BOOL WINAPI ImmSetCompositionWindow(HIMC hIMC, void* lpCompForm);
    BOOL WINAPI ImmSetConversionStatus(HIMC hIMC, DWORD fdwConversion, DWORD fdwSentence);
    BOOL WINAPI ImmSetCompositionStringA(HIMC hIMC, DWORD dwIndex, LPVOID lpComp, DWORD dwCompLen, LPVOID lpRead,
                                         DWORD dwReadLen);
    BOOL WINAPI ImmSetCompositionStringW(HIMC hIMC, DWORD dwIndex, LPVOID lpComp, DWORD dwCompLen, LPVOID lpRead,
                                         DWORD dwReadLen);
    UINT WINAPI ImmGetVirtualKey(HWND hWnd);
    HWND WINAPI ImmGetDefaultIMEWnd(HWND hWnd);
    void* WINAPI ImmLockIMC(HIMC hIMC);
    BOOL WINAPI ImmUnlockIMC(HIMC hIMC);
    LPVOID WINAPI ImmLockIMCC(HIMCC imcc);
    BOOL WINAPI ImmUnlockIMCC(HIMCC imcc);
}
