#pragma once

#include <windows.h>

// The header control ("sysheader32"): its items, owner-drawn painting, clicks, column resizing and drag
// reordering.
class CControlHeader
{
  public:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};
