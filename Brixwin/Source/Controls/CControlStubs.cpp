/*
 * Window procedures for the controls that have no behaviour of their own. Each one hands its
 * messages to DefWindowProcW, with only two kinds of exception. The list box and the list view
 * answer WM_BRIX_ACCEPTSFOCUS with 1. The static text answers WM_GETDLGCODE with DLGC_STATIC.
 * Nothing here keeps state or paints, so each procedure stands alone and can be registered for its
 * class in any order.
 */
#include "Controls/CControlStubs.h"

#include "Messages/BrixMessages.h"

LRESULT CALLBACK CControlComboBox::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CControlScrollBar::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CControlTab::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CControlTooltip::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CControlTreeView::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CControlProgressBar::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CControlListBox::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Only the exact message WM_BRIX_ACCEPTSFOCUS gets 1. Every other message, including
    // WM_GETDLGCODE, goes to the default procedure.
    return msg == WM_BRIX_ACCEPTSFOCUS ? 1 : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CControlListView::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    return msg == WM_BRIX_ACCEPTSFOCUS ? 1 : DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK CControlStaticText::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Static text answers no focus query here, so WM_BRIX_ACCEPTSFOCUS takes the default result.
    return msg == WM_GETDLGCODE ? DLGC_STATIC : DefWindowProcW(hwnd, msg, wParam, lParam);
}
