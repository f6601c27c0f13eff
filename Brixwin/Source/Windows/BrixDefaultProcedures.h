#pragma once

#include <windows.h>

namespace Brixwin
{
// The window procedure of the dialog class: DefDlgProcW or DefDlgProcA by the dialog procedure's kind; 0
// for a null window or one without a dialog procedure.
LRESULT DefDlgProcAW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
} // namespace Brixwin
