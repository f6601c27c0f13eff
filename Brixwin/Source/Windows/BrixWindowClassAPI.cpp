// The window-class functions: registering, unregistering, querying and changing classes.

#include "Windows/CHWindow.h"
#include "Text/BrixNarrowText.h"
#include "Windows/CHWindowClass.h"
#include "Windows/CWindowManager.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>

namespace
{
// Widens a WNDCLASS record to its Ex form field by field. cbSize is set to the Ex size, and
// hIconSm, which the short record lacks, is null.
template <class Record, class Ex>
Ex ToEx(const Record& record)
{
    Ex ex{};
    ex.cbSize = sizeof(Ex);
    ex.style = record.style;
    ex.lpfnWndProc = record.lpfnWndProc;
    ex.cbClsExtra = record.cbClsExtra;
    ex.cbWndExtra = record.cbWndExtra;
    ex.hInstance = record.hInstance;
    ex.hIcon = record.hIcon;
    ex.hCursor = record.hCursor;
    ex.hbrBackground = record.hbrBackground;
    ex.lpszMenuName = record.lpszMenuName;
    ex.lpszClassName = record.lpszClassName;
    ex.hIconSm = nullptr;
    return ex;
}

// The reverse copy: cbSize and hIconSm have no place in the short record and are dropped.
template <class Ex, class Record>
void FromEx(const Ex& ex, Record* record)
{
    record->style = ex.style;
    record->lpfnWndProc = ex.lpfnWndProc;
    record->cbClsExtra = ex.cbClsExtra;
    record->cbWndExtra = ex.cbWndExtra;
    record->hInstance = ex.hInstance;
    record->hIcon = ex.hIcon;
    record->hCursor = ex.hCursor;
    record->hbrBackground = ex.hbrBackground;
    record->lpszMenuName = ex.lpszMenuName;
    record->lpszClassName = ex.lpszClassName;
}

// FindClass hands back a class with a reference taken. A class that is not found fails without
// setting a last error.
BOOL Unregister(const BrixResourceName& name, HINSTANCE hInstance)
{
    CHWindowClass* windowClass = CHWindowClass::FindClass(hInstance, name);
    if (windowClass == nullptr)
        return FALSE;
    // Windows of the class read it for their whole life.
    if (windowClass->GetWindowCount() > 0)
    {
        // Only the lookup's reference is given back, so the registration stays in force.
        windowClass->Release();
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    windowClass->Unregister();
    windowClass->Release(); // the reference FindClass took
    windowClass->Release(); // the registration's
    return TRUE;
}

// A null instance means the executable's own module. A null out pointer still answers whether the
// class exists.
template <class Ex>
BOOL GetInfo(HINSTANCE hInstance, const BrixResourceName& name, Ex* out)
{
    // The built-in control classes are there to be asked about before any dialog made them.
    InitCommonControls();
    if (hInstance == nullptr)
        hInstance = GetModuleHandleW(nullptr);
    CHWindowClass* windowClass = CHWindowClass::FindClass(hInstance, name);
    if (windowClass == nullptr)
        return FALSE;
    if (out != nullptr)
        windowClass->GetClassInfoA(out);
    windowClass->Release();
    return TRUE;
}

// The class comes back without a reference of its own, and the callers here use it at once without
// releasing it. A bad handle sets ERROR_INVALID_WINDOW_HANDLE and gives null.
CHWindowClass* WindowClassOf(HWND hwnd)
{
    CHWindow* window = CHWindow::FromHandle(hwnd);
    if (window == nullptr)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window->GetClass();
}
} // namespace

extern "C"
{
    ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpWndClass)
    {
        // A null record sets ERROR_INVALID_PARAMETER and returns atom 0, the failure value.
        if (lpWndClass == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // The new class object is the registration's own reference, the one Unregister drops last;
        // the caller gets only its atom.
        return (new CHWindowClass(*lpWndClass))->GetAtom();
    }

    ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpWndClass)
    {
        if (lpWndClass == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        return (new CHWindowClass(*lpWndClass))->GetAtom();
    }

    ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass)
    {
        if (lpWndClass == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // The short record goes through the Ex path, so both forms share one registration route.
        const WNDCLASSEXA ex = ToEx<WNDCLASSA, WNDCLASSEXA>(*lpWndClass);
        return RegisterClassExA(&ex);
    }

    ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass)
    {
        if (lpWndClass == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        const WNDCLASSEXW ex = ToEx<WNDCLASSW, WNDCLASSEXW>(*lpWndClass);
        return RegisterClassExW(&ex);
    }

    BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance)
    {
        return Unregister(BrixResourceName::FromNarrow(lpClassName), hInstance);
    }

    BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance)
    {
        return Unregister(BrixResourceName::FromWide(lpClassName), hInstance);
    }

    BOOL WINAPI GetClassInfoExA(HINSTANCE hInstance, LPCSTR lpszClass, LPWNDCLASSEXA lpwcx)
    {
        return GetInfo(hInstance, BrixResourceName::FromNarrow(lpszClass), lpwcx);
    }

    BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx)
    {
        return GetInfo(hInstance, BrixResourceName::FromWide(lpszClass), lpwcx);
    }

    BOOL WINAPI GetClassInfoA(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASSA lpWndClass)
    {
        // The class is read through the Ex form and narrowed by FromEx; on failure the caller's
        // record is left untouched.
        WNDCLASSEXA ex{};
        if (!GetClassInfoExA(hInstance, lpClassName, &ex))
            return FALSE;
        if (lpWndClass != nullptr)
            FromEx(ex, lpWndClass);
        return TRUE;
    }

    BOOL WINAPI GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass)
    {
        WNDCLASSEXW ex{};
        if (!GetClassInfoExW(hInstance, lpClassName, &ex))
            return FALSE;
        if (lpWndClass != nullptr)
            FromEx(ex, lpWndClass);
        return TRUE;
    }

    // The answer is the name's length; the copy is cut to the buffer and always terminated.
    int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount)
    {
        CHWindowClass* windowClass = WindowClassOf(hWnd);
        if (windowClass == nullptr || lpClassName == nullptr || nMaxCount <= 0)
            return 0;
        const BrixResourceName& name = windowClass->GetClassName();
        // A numbered class reads as '#' plus its decimal number, so 32770 gives "#32770".
        const NString text = name.IsNumber() ? NString("#" + std::to_string(name.number)) : name.name;
        Brixwin::CopyNarrow(text, lpClassName, size_t(nMaxCount));
        // The result is the full length in narrow bytes, not the count copied. For example,
        // "Button" into a 4-byte buffer copies "But" and still returns 6.
        return int(Brixwin::StringToNarrow(text).size());
    }

    int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount)
    {
        CHWindowClass* windowClass = WindowClassOf(hWnd);
        if (windowClass == nullptr || lpClassName == nullptr || nMaxCount <= 0)
            return 0;
        const BrixResourceName& name = windowClass->GetClassName();
        const std::u16string text =
            name.IsNumber() ? NString("#" + std::to_string(name.number)).GetUTF16() : windowClass->GetClassNameWide();
        // nMaxCount is at least 1 here, so one slot is always left for the terminator. For
        // example, "Button" with nMaxCount 4 copies 3 units and returns 6.
        const size_t count = std::min(text.size(), size_t(nMaxCount) - 1);
        std::memcpy(lpClassName, text.data(), count * sizeof(WCHAR));
        lpClassName[count] = 0;
        return int(text.size());
    }

    ULONG_PTR WINAPI GetClassLongPtrA(HWND hWnd, int nIndex)
    {
        CHWindowClass* windowClass = WindowClassOf(hWnd);
        // Class values are pointer-sized. The W form shares this path, and the narrower getters
        // below truncate its result.
        return windowClass != nullptr ? ULONG_PTR(windowClass->GetValue(nIndex)) : 0;
    }

    ULONG_PTR WINAPI GetClassLongPtrW(HWND hWnd, int nIndex)
    {
        return GetClassLongPtrA(hWnd, nIndex);
    }

    DWORD WINAPI GetClassLongA(HWND hWnd, int nIndex)
    {
        return DWORD(GetClassLongPtrA(hWnd, nIndex));
    }

    DWORD WINAPI GetClassLongW(HWND hWnd, int nIndex)
    {
        return DWORD(GetClassLongPtrA(hWnd, nIndex));
    }

    ULONG_PTR WINAPI SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
    {
        CHWindowClass* windowClass = WindowClassOf(hWnd);
        if (windowClass == nullptr)
            return 0;
        // The old value is read before the change and returned. An invalid window returns 0, which
        // matches a stored 0.
        const ULONG_PTR old = ULONG_PTR(windowClass->GetValue(nIndex));
        // false marks a value set through the A entry point; the W form passes true.
        windowClass->SetValue(nIndex, dwNewLong, false);
        return old;
    }

    ULONG_PTR WINAPI SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
    {
        CHWindowClass* windowClass = WindowClassOf(hWnd);
        if (windowClass == nullptr)
            return 0;
        const ULONG_PTR old = ULONG_PTR(windowClass->GetValue(nIndex));
        windowClass->SetValue(nIndex, dwNewLong, true);
        return old;
    }

    DWORD WINAPI SetClassLongA(HWND hWnd, int nIndex, LONG dwNewLong)
    {
        // The LONG is sign-extended on the way in, and the old value is truncated to 32 bits on
        // the way out.
        return DWORD(SetClassLongPtrA(hWnd, nIndex, LONG_PTR(dwNewLong)));
    }

    DWORD WINAPI SetClassLongW(HWND hWnd, int nIndex, LONG dwNewLong)
    {
        return DWORD(SetClassLongPtrW(hWnd, nIndex, LONG_PTR(dwNewLong)));
    }

    WORD WINAPI GetClassWord(HWND hWnd, int nIndex)
    {
        // Word values share the same index table and keep only the low 16 bits.
        return WORD(GetClassLongPtrA(hWnd, nIndex));
    }

    WORD WINAPI SetClassWord(HWND hWnd, int nIndex, WORD wNewWord)
    {
        // The new WORD is zero-extended before it is stored.
        return WORD(SetClassLongPtrA(hWnd, nIndex, LONG_PTR(wNewWord)));
    }
}
