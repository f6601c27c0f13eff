#pragma once

#include <windows.h>

namespace Brixwin
{
// The window procedure of the dialog class (registered wide): DefDlgProcW, which calls the dialog
// procedure in its own character set; 0
// for a null window or one without a dialog procedure.
LRESULT DefDlgProcAW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
} // namespace Brixwin
