#pragma once

#include <windows.h>

#include <NString.h>

#include <vector>

class CVodirAlert;

// Private window values of a dialog.
inline constexpr int kDialogValueEnded = -1021;
inline constexpr int kDialogValueResult = -1022;
// 1 while the template code builds the dialog (up to the end of WM_INITDIALOG).
inline constexpr int kDialogValueBuilding = -1025;

namespace Brixwin
{
// Runs a dialog's modal loop on the calling thread, waiting for messages; the dialog is destroyed before its
// result returns. Once its queue is idle the box is answered as BrixDialogAnswer.h says: by the alert
// presenter, or unattended by its default answer.
INT_PTR RunDialogBox(HWND dialog, HWND owner);
// The alert MessageBoxW shows: title, explanation, buttons, type and default button from uType.
void BuildMessageBoxAlert(const NString& text, const NString& caption, UINT type, CVodirAlert& alert);
// The direct children of a dialog, in child order.
std::vector<HWND> DialogChildren(HWND dialog);
} // namespace Brixwin
