// The built-in control classes and the dialog class, registered once per process.

#include "Controls/CControlButton.h"
#include "Controls/CControlEditField.h"
#include "Controls/CControlHeader.h"
#include "Controls/CControlTrackBar.h"
#include "Controls/CControlStubs.h"
#include "Windows/BrixDefaultProcedures.h"

#include <commctrl.h>

#include <atomic>

namespace BrixCommonControls
{
// Set by the first InitCommonControlsEx call. Because the exchange is atomic, later or concurrent
// calls return TRUE without registering again.
std::atomic<bool> gRegistered{false};

struct ClassEntry
{
    LPCWSTR name;
    UINT style;
    WNDPROC procedure;
    int extra;
};

// Gives the integer-atom form of a class name, so the table can register a class under a numeric
// name as well as its text name.
LPCWSTR Ordinal(uint16_t n)
{
    return MAKEINTRESOURCEW(n);
}
} // namespace BrixCommonControls

using namespace BrixCommonControls;

namespace Brixwin
{
// The class a dialog template gets when it names none.
extern const WCHAR kSystemClassNameDialog[] = u"#32770";
} // namespace Brixwin

extern "C"
{
    // The argument is not read: the first call registers every class in the table, whichever
    // classes were asked for.
    BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX*)
    {
        if (gRegistered.exchange(true))
            return TRUE;
        // Several names share one procedure: the text and ordinal forms of one control, richedit
        // with edit, toolbarwindow32 with the trackbar, and SysLink with static text. The dialog
        // class gets the default dialog procedure and the largest extra size.
        const ClassEntry table[] = {
            {u"button", 0x8B, &CControlButton::WindowProc, 4},
            {Ordinal(0x80), 0x8B, &CControlButton::WindowProc, 4},
            {u"edit", 0x88, &CControlEditField::WindowProc, 6},
            {Ordinal(0x81), 0x88, &CControlEditField::WindowProc, 6},
            {u"richedit", 0x88, &CControlEditField::WindowProc, 6},
            {u"static", 0x88, &CControlStaticText::WindowProc, 4},
            {Ordinal(0x82), 0x88, &CControlStaticText::WindowProc, 4},
            {u"msctls_trackbar32", 0x4000, &CControlTrackBar::WindowProc, 4},
            {u"toolbarwindow32", 0x4000, &CControlTrackBar::WindowProc, 4},
            {u"sysheader32", 0x4008, &CControlHeader::WindowProc, 4},
            {u"systabcontrol32", 0x400B, &CControlTab::WindowProc, 4},
            {u"listbox", 0x20808, &CControlListBox::WindowProc, 4},
            {Ordinal(0x83), 0x20808, &CControlListBox::WindowProc, 4},
            {u"syslistview32", 0x20808, &CControlListView::WindowProc, 4},
            {Ordinal(0x84), 0x20808, &CControlScrollBar::WindowProc, 4},
            {u"scrollbar", 0x20808, &CControlScrollBar::WindowProc, 4},
            {u"combobox", 0x20808, &CControlComboBox::WindowProc, 4},
            {Ordinal(0x85), 0x20808, &CControlComboBox::WindowProc, 4},
            {u"tooltips_class32", 0x88, &CControlTooltip::WindowProc, 4},
            {u"systreeview32", 0x20808, &CControlTreeView::WindowProc, 4},
            {u"msctls_progress32", 0x88, &CControlProgressBar::WindowProc, 4},
            {u"SysLink", 0x88, &CControlStaticText::WindowProc, 4},
            {Brixwin::kSystemClassNameDialog, 0x808, &Brixwin::DefDlgProcAW, 30},
        };
        for (const ClassEntry& entry : table)
        {
            WNDCLASSEXW record{};
            record.cbSize = sizeof record;
            record.style = entry.style;
            record.lpfnWndProc = entry.procedure;
            record.cbWndExtra = entry.extra;
            // GetModuleHandleA(nullptr) is the executable's own module, so every class is
            // registered to that instance.
            record.hInstance = GetModuleHandleA(nullptr);
            record.lpszClassName = entry.name;
            RegisterClassExW(&record); // a class that exists already does not stop the others
        }
        return TRUE;
    }

    void WINAPI InitCommonControls(void)
    {
        // Same as the extended call, whose argument is ignored anyway.
        InitCommonControlsEx(nullptr);
    }

    // Draws nothing and returns FALSE whatever the request.
    BOOL WINAPI DrawFrameControl(HDC, LPRECT, UINT, UINT)
    {
        return FALSE;
    }

    // Returns FALSE without filling the structure, so callers get no scroll information.
    BOOL WINAPI GetScrollInfo(HWND, int, LPSCROLLINFO)
    {
        return FALSE;
    }
}
