#pragma once

#include <windows.h>

// Window value of a button: its state word (checked, indeterminate, pushed).
inline constexpr int kButtonValueState = 4;

// Push buttons, check boxes, radio buttons and group boxes.
class CControlButton
{
  public:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
};
