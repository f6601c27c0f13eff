#pragma once

#include "Windows/CHWindow.h"

#include <windows.h>

// The window of a handle; ERROR_INVALID_WINDOW_HANDLE and null for a handle that names none.
inline CHWindow* ValidWindow(HWND hwnd)
{
    CHWindow* window = CHWindow::FromHandle(hwnd);
    if (window == nullptr)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return window;
}
