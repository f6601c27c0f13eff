// Message boxes over framework alerts, modal dialog boxes, dialog items and keyboard navigation.

#include "Dialogs/BrixDialogs.h"

#include "Dialogs/BrixDialogAnswer.h"

#include "GDI/CHFont.h"
#include "Messages/BrixMessages.h"
#include "Modules/Resources/CBrixResourceID.h"
#include "Resources/BrixDialogTemplate.h"
#include "Text/BrixCodePage.h"
#include "Text/BrixNarrowText.h"
#include "Text/BrixScanf.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include "Alerts/CVodirAlert.h"
#include "Input/CMouseUtilities.h"
#include "Input/CVodirRawInput.h"
#include "Strings/CVodirStrings.h"

#include <NLog.h>
#include <NRunLoop.h>
#include <UAlertPresenter.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace BrixDialogs
{
// The cache for GetDialogBaseUnits. 0 means it has not been computed yet.
std::atomic<LONG> gDialogBaseUnits{0};

struct ButtonRow
{
    const char* key;
    int value;
};

// The low four bits pick the button set, and values over 6 fall back to OK alone. The order
// matters: BuildMessageBoxAlert gives each button its position as its KAlertButtonType.
std::vector<ButtonRow> ButtonsOf(UINT type)
{
    switch (type & 0xF)
    {
        case 1: return {{"Startup.OK", IDOK}, {"Startup.Cancel", IDCANCEL}};
        case 2: return {{"GenericUI.Abort", IDABORT}, {"GenericUI.Retry", IDRETRY}, {"GenericUI.Ignore", IDIGNORE}};
        case 3: return {{"GenericUI.Yes", IDYES}, {"GenericUI.No", IDNO}, {"Startup.Cancel", IDCANCEL}};
        case 4: return {{"GenericUI.Yes", IDYES}, {"GenericUI.No", IDNO}};
        case 5: return {{"GenericUI.Retry", IDRETRY}, {"Startup.Cancel", IDCANCEL}};
        case 6: return {{"Startup.Cancel", IDCANCEL}, {"GenericUI.Retry", IDRETRY}, {"GenericUI.Continue", IDCONTINUE}};
        default: return {{"Startup.OK", IDOK}};
    }
}

// Visibility here is the control's own WS_VISIBLE: a dialog still being built is not shown yet.
DWORD StyleOf(HWND hwnd)
{
    return DWORD(GetWindowLongW(hwnd, GWL_STYLE));
}

// Neighbour with wrap-around of a member, or the last or first when hCtl is no member.
HWND Choose(const std::vector<HWND>& list, HWND hCtl, BOOL previous)
{
    // Example: with {A, B, C}, the previous item before A is (0+3-1)%3 = 2, which is C, and the
    // next after C is A. The list must not be empty; both callers check this first.
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == hCtl)
            return previous ? list[(i + list.size() - 1) % list.size()] : list[(i + 1) % list.size()];
    return previous ? list.back() : list.front();
}

HWND Item(HWND hDlg, int id)
{
    return GetDlgItem(hDlg, id);
}
} // namespace BrixDialogs

using namespace BrixDialogs;

namespace Brixwin
{
std::vector<HWND> DialogChildren(HWND dialog)
{
    // An unknown dialog gives an empty list. Null children are skipped, and the retained window is
    // released before returning.
    std::vector<HWND> children;
    CHWindow* window = CWindowManager::RetainWindow(dialog);
    if (window == nullptr)
        return children;
    for (size_t i = 0; i < window->GetNumChildren(); ++i)
        if (CHWindow* child = window->GetChildByIndex(i))
            children.push_back(child->GetHandle());
    window->Release();
    return children;
}

void BuildMessageBoxAlert(const NString& text, const NString& caption, UINT type, CVodirAlert& alert)
{
    // An empty caption becomes "Error".
    alert.SetAlertMessage(caption.IsEmpty() ? NString("Error") : caption);
    alert.SetExplanation(text);
    int index = 0;
    for (const ButtonRow& row : ButtonsOf(type))
        alert.AddButton(CVodirStrings::Get().GetString(row.key), row.value, KAlertButtonType(index++), true);
    // The 0xF0 bits choose the alert type: 0x30 is a warning, 0x10 is critical, and any other
    // value is plain.
    switch (type & 0xF0)
    {
        case 0x30: alert.SetType(kAlertTypeWarning); break;
        case 0x10: alert.SetType(kAlertTypeCritical); break;
        default: alert.SetType(kAlertTypePlain); break;
    }
    // 0x100 is tested first, so if both bits are set the alternate button is the default.
    if ((type & 0x100) != 0)
        alert.SetDefaultButton(kAlertButtonAlternate);
    else if ((type & 0x200) != 0)
        alert.SetDefaultButton(kAlertButtonOther);
}

namespace
{
// Logs what an unanswered box showed, then takes its default answer.
void AnswerUnattended(HWND dialog)
{
    // A temporary responder only reads the dialog. Example line: Brixwin: modal box "Title": text
    // [OK=1, default] [Cancel=2].
    const UAlertRecord record = CBrixDialogResponder(dialog).GetAlertRecord();
    NString line = NString::Format("Brixwin: modal box \"%@\"", record.title);
    if (record.message.IsNotEmpty())
        line.AppendFormat(": %@", record.message);
    for (const UAlertButton& button : record.buttons)
        line.AppendFormat(" [%@=%d%s]", button.title, int(button.value), button.bold ? ", default" : "");
    NLog::Write(line + " -- nobody to answer: it takes its default answer");
    TakeDefaultAnswer(dialog);
}
} // namespace

INT_PTR RunDialogBox(HWND dialog, HWND owner)
{
    // The window stays retained for the whole call and is released just before DestroyWindow.
    CHWindow* window = CWindowManager::RetainWindow(dialog);
    if (window == nullptr)
        return 0;
    if (HWND active = GetActiveWindow())
        SendMessageA(active, WM_CANCELMODE, 0, 0);
    INT_PTR result = 0;
    // If EndDialog was already called during WM_INITDIALOG, its result is taken without running
    // the loop, and the owner is never disabled.
    if (window->GetValue(kDialogValueEnded) != 0)
        result = INT_PTR(int32_t(window->GetValue(kDialogValueResult)));
    else
    {
        if (owner != nullptr)
            EnableWindow(owner, FALSE);
        // With the modal-loop value set, EndDialog records the result and the end instead of
        // destroying the window.
        window->SetValue(kDialogValueModalLoop, 1, true);
        CWindowManager::Get().BeginAppModal(window);
        // The loop also stops when the window is destroyed without EndDialog.
        const auto ended = [&] { return window->GetValue(kDialogValueEnded) != 0 || !IsWindow(dialog); };
        CBrixDialogResponder responder(dialog);
        bool offered = false;
        std::shared_ptr<UAlertAnswer> answer;
        using Clock = std::chrono::steady_clock;
        Clock::time_point answerAt;
        while (!ended())
        {
            MSG msg;
            // Draining stops as soon as the dialog has ended, and later messages stay in the
            // queue.
            while (window->GetValue(kDialogValueEnded) == 0 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            {
                // The shown IsDialogMessageW always returns FALSE, so every message is still
                // translated and dispatched after its key handling.
                IsDialogMessageW(dialog, &msg);
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
            if (ended())
                break;
            // Idle: whatever the dialog set up for itself has run; now somebody has to answer.
            if (IsUnattended())
            {
                // TakeDefaultAnswer falls back to EndDialog, so the next test of ended() ends the
                // loop.
                AnswerUnattended(dialog);
                continue;
            }
            // Each box is offered to the presenter once. WillPresent may or may not supply an
            // answer.
            if (!offered)
            {
                offered = true;
                const double presentTime = UAlertPresenter::WillPresent(responder, answer);
                if (answer != nullptr)
                    answerAt = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(presentTime + answer->delay));
            }
            const Clock::time_point now = Clock::now();
            if (answer != nullptr && now >= answerAt)
            {
                // Moving the answer out clears it, so it is applied at most once. If it does not
                // end the box, the loop goes on waiting for messages or an unattended run.
                const std::shared_ptr<UAlertAnswer> taken = std::move(answer);
                UAlertPresenter::Apply(responder, *taken);
                continue;
            }
            // Until a message comes, the answer is due or the run turns unattended; never long, so that the loop
            // still polls for whatever arrives without signalling the queue, but without keeping a core busy.
            constexpr int64_t kPollMs = 50;
            DWORD wait = DWORD(kPollMs);
            // The wait is the milliseconds until the answer is due plus one, clamped to 0 to 50.
            // Example: 120 ms left gives 50, 7 ms left gives 8, and an answer already due gives 0.
            if (answer != nullptr)
                wait = DWORD(std::clamp<int64_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(answerAt - now).count() + 1, 0, kPollMs));
            HANDLE unattended = GetUnattendedEvent();
            // Wakes on queued input, on the unattended event being set, or when the wait runs out.
            MsgWaitForMultipleObjectsEx(unattended != nullptr ? 1 : 0, &unattended, wait, QS_ALLINPUT,
                                        MWMO_INPUTAVAILABLE);
        }
        // A window that went without EndDialog leaves no result.
        const bool endedByDialog = window->GetValue(kDialogValueEnded) != 0;
        // A dialog destroyed without EndDialog gives 0. Otherwise the result is the one EndDialog
        // stored.
        result = INT_PTR(int32_t(endedByDialog || IsWindow(dialog) ? window->GetValue(kDialogValueResult) : 0));
        // The modal state is undone in reverse order of its setup.
        window->SetValue(kDialogValueModalLoop, 0, true);
        CWindowManager::Get().EndAppModal(window);
        if (owner != nullptr)
            EnableWindow(owner, TRUE);
    }
    window->Release();
    // The dialog is destroyed on every path, including one that ended during WM_INITDIALOG.
    DestroyWindow(dialog);
    return result;
}
} // namespace Brixwin

extern "C"
{
    int WINAPI MessageBoxW(HWND, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType)
    {
        // The alert is built on the calling thread and shown on the main thread. result is
        // captured by reference, which holds because AddToMainSync is called synchronously.
        CVodirAlert alert;
        Brixwin::BuildMessageBoxAlert(Brixwin::WideToString(lpText), Brixwin::WideToString(lpCaption), uType, alert);
        int result = 0;
        NRunLoop::AddToMainSync(
            [&]
            {
                // While the alert is up, a default-cursor override is held and raw input is
                // paused. Both are undone in reverse order, and then the slot is freed.
                const uint32_t slot = CMouseUtilities::AllocOverrideSlot(true);
                CMouseUtilities::BeginDefaultCursorOverride(slot);
                CVodirRawInput* raw = CVodirRawInput::Get();
                if (raw != nullptr)
                    raw->SetDataPause(true);
                result = alert.DoDialog(-1);
                CMouseUtilities::EndDefaultCursorOverride(slot);
                if (raw != nullptr)
                    raw->SetDataPause(false);
                CMouseUtilities::FreeOverrideSlot(slot);
            });
        return result;
    }

    int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType)
    {
        const std::u16string text = Brixwin::NarrowToWide(lpText);
        const std::u16string caption = Brixwin::NarrowToWide(lpCaption);
        // A null caption stays null and is not replaced by the converted empty string.
        return MessageBoxW(hWnd, text.c_str(), lpCaption != nullptr ? caption.c_str() : nullptr, uType);
    }

    int WINAPI MessageBoxIndirectW(const MSGBOXPARAMSW* lpmbp)
    {
        if (lpmbp == nullptr)
            return 0;
        // Only the text and the caption are used. The type is 0, which gives a plain alert with an
        // OK button.
        return MessageBoxW(nullptr, lpmbp->lpszText, lpmbp->lpszCaption, 0);
    }

    int WINAPI MessageBoxIndirectA(const MSGBOXPARAMSA* lpmbp)
    {
        if (lpmbp == nullptr)
            return 0;
        const std::u16string text = Brixwin::NarrowToWide(lpmbp->lpszText);
        const std::u16string caption = Brixwin::NarrowToWide(lpmbp->lpszCaption);
        return MessageBoxW(nullptr, text.c_str(), lpmbp->lpszCaption != nullptr ? caption.c_str() : nullptr, 0);
    }

    void WINAPI FatalAppExitA(UINT uAction, LPCSTR lpMessageText)
    {
        // MB_ICONERROR gives a critical alert with an OK button.
        MessageBoxA(nullptr, lpMessageText, "Fatal Error", MB_ICONERROR);
        // The process exits only after the box returns, with uAction as the exit code.
        ExitProcess(uAction);
    }

    INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                           DLGPROC lpDialogFunc, LPARAM dwInitParam)
    {
        HWND dialog = CreateDialogIndirectParamW(hInstance, hDialogTemplate, hWndParent, lpDialogFunc, dwInitParam);
        return dialog != nullptr ? Brixwin::RunDialogBox(dialog, hWndParent) : 0;
    }

    INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE hInstance, LPCDLGTEMPLATEA hDialogTemplate, HWND hWndParent,
                                           DLGPROC lpDialogFunc, LPARAM dwInitParam)
    {
        HWND dialog = CreateDialogIndirectParamA(hInstance, hDialogTemplate, hWndParent, lpDialogFunc, dwInitParam);
        return dialog != nullptr ? Brixwin::RunDialogBox(dialog, hWndParent) : 0;
    }

    INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                   DLGPROC lpDialogFunc, LPARAM dwInitParam)
    {
        // A null instance means the main module.
        if (hInstance == nullptr)
            hInstance = GetModuleHandleW(nullptr);
        HRSRC found = FindResourceW(hInstance, lpTemplateName, MAKEINTRESOURCEW(5));
        // A missing template returns 0 without creating a dialog.
        if (found == nullptr)
            return 0;
        HGLOBAL loaded = LoadResource(hInstance, found);
        HWND dialog = Brixwin::CreateDialogFromTemplate(LockResource(loaded), SizeofResource(hInstance, found),
                                                        hInstance, hWndParent, lpDialogFunc, dwInitParam, true);
        const INT_PTR result = dialog != nullptr ? Brixwin::RunDialogBox(dialog, hWndParent) : 0;
        // The resource is freed only after the modal loop has ended, so the template stays loaded
        // while the dialog runs.
        FreeResource(loaded);
        return result;
    }

    INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                                   DLGPROC lpDialogFunc, LPARAM dwInitParam)
    {
        // A narrow name is decoded with the multibyte encoding, and a numeric id becomes
        // MAKEINTRESOURCEW. name keeps the converted string alive for FindResourceW.
        const CBrixResourceID id(lpTemplateName, GetBrixMultiByteEncoding());
        const std::u16string name = id.IsNameID() ? id.GetNameID().GetUTF16() : std::u16string();
        const LPCWSTR wideName = id.IsNameID() ? name.c_str() : MAKEINTRESOURCEW(id.GetNumericID());
        HRSRC found = FindResourceW(hInstance, wideName, MAKEINTRESOURCEW(5));
        if (found == nullptr)
            return 0;
        HGLOBAL loaded = LoadResource(hInstance, found);
        HWND dialog = Brixwin::CreateDialogFromTemplate(LockResource(loaded), SizeofResource(hInstance, found),
                                                        hInstance, hWndParent, lpDialogFunc, dwInitParam, false);
        const INT_PTR result = dialog != nullptr ? Brixwin::RunDialogBox(dialog, hWndParent) : 0;
        FreeResource(loaded);
        return result;
    }

    BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult)
    {
        CHWindow* window = CWindowManager::RetainWindow(hDlg);
        if (window == nullptr)
        {
            SetLastError(ERROR_WINDOW_NOT_DIALOG);
            return FALSE;
        }
        BOOL done = TRUE;
        // While a modal loop runs, or while the dialog is being built, EndDialog only records the
        // result and the end, and RunDialogBox destroys the window later. Any other dialog is
        // destroyed at once, and a window that is not a dialog is an error.
        if (window->GetValue(kDialogValueModalLoop) != 0)
        {
            window->SetValue(kDialogValueResult, LONG_PTR(nResult), true);
            window->SetValue(kDialogValueEnded, 1, true);
        }
        else if (window->GetValue(kDialogValueBuilding) != 0)
        {
            // During WM_INITDIALOG the result is kept for the modal loop, which then destroys the dialog.
            window->SetValue(kDialogValueResult, LONG_PTR(nResult), true);
            window->SetValue(kDialogValueEnded, 1, true);
        }
        else if (window->IsDialog())
            DestroyWindow(hDlg);
        else
        {
            SetLastError(ERROR_WINDOW_NOT_DIALOG);
            done = FALSE;
        }
        window->Release();
        return done;
    }

    HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem)
    {
        CHWindow* window = CWindowManager::RetainWindow(hDlg);
        if (window == nullptr)
            return nullptr;
        CHWindow* child = window->GetChildByID(nIDDlgItem);
        HWND item = child != nullptr ? child->GetHandle() : nullptr;
        window->Release();
        return item;
    }

    int WINAPI GetDlgCtrlID(HWND hWnd)
    {
        // The control id is read from GWL_ID.
        return int(GetWindowLongA(hWnd, GWL_ID));
    }

    UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax)
    {
        HWND item = Item(hDlg, nIDDlgItem);
        // A missing item returns 0 and leaves the buffer untouched.
        return item != nullptr ? UINT(GetWindowTextA(item, lpString, cchMax)) : 0;
    }

    UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax)
    {
        HWND item = Item(hDlg, nIDDlgItem);
        return item != nullptr ? UINT(GetWindowTextW(item, lpString, cchMax)) : 0;
    }

    BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString)
    {
        HWND item = Item(hDlg, nIDDlgItem);
        return item != nullptr ? SetWindowTextA(item, lpString) : FALSE;
    }

    BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString)
    {
        HWND item = Item(hDlg, nIDDlgItem);
        return item != nullptr ? SetWindowTextW(item, lpString) : FALSE;
    }

    LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam)
    {
        HWND item = Item(hDlg, nIDDlgItem);
        return item != nullptr ? SendMessageA(item, Msg, wParam, lParam) : 0;
    }

    LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam)
    {
        HWND item = Item(hDlg, nIDDlgItem);
        return item != nullptr ? SendMessageW(item, Msg, wParam, lParam) : 0;
    }

    UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL)
    {
        // Set to FALSE first, so every early return reports failure.
        if (lpTranslated != nullptr)
            *lpTranslated = FALSE;
        HWND item = Item(hDlg, nIDDlgItem);
        if (item == nullptr)
            return 0;
        char text[256] = {};
        // Reads up to 255 characters. An empty text returns 0.
        if (GetWindowTextA(item, text, 256) <= 0)
            return 0;
        // "%i": optional sign, then decimal, hexadecimal after 0x or octal after a leading 0.
        char* end = nullptr;
        const char* start = text;
        // Skips blanks and the characters from tab through carriage return, as strtoll would.
        while (*start == ' ' || (*start >= '\t' && *start <= '\r'))
            ++start;
        // Base 0 accepts decimal, hexadecimal and octal: "0x1F" gives 31, "017" gives 15, and "-5"
        // gives -5. No digits at all leaves end at start.
        const long long value = std::strtoll(start, &end, 0);
        if (end == start)
            return 0;
        if (lpTranslated != nullptr)
            *lpTranslated = TRUE;
        // Trailing non-digits are ignored, so "12ab" gives 12 and is reported as translated. The
        // value is truncated to UINT.
        return UINT(value);
    }

    BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL)
    {
        char text[256];
        // Always formatted as signed: 4294967295 becomes "-1".
        std::snprintf(text, sizeof text, "%i", int(uValue));
        if (HWND item = Item(hDlg, nIDDlgItem))
            SetWindowTextA(item, text);
        // Returns TRUE even when the item is missing.
        return TRUE;
    }

    UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton)
    {
        HWND item = Item(hDlg, nIDButton);
        return item != nullptr ? UINT(SendMessageA(item, BM_GETCHECK, 0, 0)) : 0;
    }

    BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck)
    {
        HWND item = Item(hDlg, nIDButton);
        if (item == nullptr)
            return FALSE;
        SendMessageA(item, BM_SETCHECK, uCheck, 0);
        return TRUE;
    }

    BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton)
    {
        // A long long counter lets the loop end even when nIDLastButton is INT_MAX.
        for (long long id = nIDFirstButton; id <= nIDLastButton; ++id)
            if (HWND item = Item(hDlg, int(id)))
                SendMessageA(item, BM_SETCHECK, id == nIDCheckButton ? 1 : 0, 0);
        return TRUE;
    }

    LONG WINAPI GetDialogBaseUnits(void)
    {
        const LONG cached = gDialogBaseUnits.load();
        if (cached != 0)
            return cached;
        CHFont* font = CHFont::FromHandle(GetStockObject(SYSTEM_FONT));
        // Without the font, 0 is returned and nothing is cached, so the next call tries again.
        if (font == nullptr)
            return cached;
        unsigned x = 0, y = 0;
        font->GetDialogBaseUnits(x, y);
        // x goes in the low word and y in the high word.
        const LONG units = LONG(MAKELONG(x, y));
        gDialogBaseUnits.store(units);
        return units;
    }

    BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect)
    {
        // The dialog's own font is preferred, then the stock system font.
        CHFont* font = CHFont::FromHandle(reinterpret_cast<HFONT>(SendMessageA(hDlg, WM_GETFONT, 0, 0)));
        if (font == nullptr)
            font = CHFont::FromHandle(GetStockObject(SYSTEM_FONT));
        if (font == nullptr || lpRect == nullptr)
            return FALSE;
        // The rectangle is converted in place from dialog units to pixels.
        font->GetDialogRectInPixels(*lpRect);
        return TRUE;
    }

    BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg)
    {
        // Only WM_KEYDOWN is handled, and the function always returns FALSE, so callers still
        // dispatch the message.
        if (lpMsg == nullptr || lpMsg->message != WM_KEYDOWN)
            return FALSE;
        auto command = [&](WPARAM id) {
            SendMessageW(hDlg, WM_COMMAND, id, reinterpret_cast<LPARAM>(Item(hDlg, int(id))));
        };
        switch (lpMsg->wParam)
        {
            case VK_TAB:
                // wParam 1 asks for the previous control, when the Shift key state is nonzero.
                SendMessageW(hDlg, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) != 0 ? 1 : 0, 0);
                break;
            case VK_RETURN:
            {
                const auto id = DWORD(SendMessageW(hDlg, DM_GETDEFID, 0, 0));
                command(HIWORD(id) == DC_HASDEFID ? LOWORD(id) : IDOK);
                break;
            }
            case VK_ESCAPE:
            case VK_CANCEL:
                command(IDCANCEL);
                break;
            case VK_OEM_PERIOD:
                // A period pressed while either Windows key is down cancels, like Escape.
                if (GetKeyState(VK_LWIN) != 0 || GetKeyState(VK_RWIN) != 0)
                    command(IDCANCEL);
                break;
            default:
                break;
        }
        return FALSE;
    }

    BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG lpMsg)
    {
        // Forwards to the wide version and ignores its result.
        IsDialogMessageW(hDlg, lpMsg);
        return FALSE;
    }

    HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious)
    {
        std::vector<HWND> candidates;
        // A candidate must be a tab stop, enabled, visible, and answer WM_BRIX_ACCEPTSFOCUS with a
        // nonzero value.
        for (HWND child : Brixwin::DialogChildren(hDlg))
            if ((StyleOf(child) & WS_TABSTOP) != 0 && IsWindowEnabled(child) && (StyleOf(child) & WS_VISIBLE) != 0 &&
                SendMessageA(child, WM_BRIX_ACCEPTSFOCUS, 0, 0) != 0)
                candidates.push_back(child);
        // With no candidates, hCtl is returned unchanged.
        if (candidates.empty())
            return hCtl;
        if (hCtl == nullptr)
            return bPrevious ? candidates.back() : candidates.front();
        // If hCtl is not a candidate, Choose returns the last or the first candidate.
        return Choose(candidates, hCtl, bPrevious);
    }

    HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious)
    {
        std::vector<HWND> members;
        bool passed = false;
        // Each WS_GROUP child starts a new group, whether or not it is visible or enabled. The
        // scan stops at the next group start after hCtl. Example: for G1, a, b, G2, c with hCtl b,
        // the members are G1, a and b.
        for (HWND child : Brixwin::DialogChildren(hDlg))
        {
            if ((StyleOf(child) & WS_GROUP) != 0)
            {
                if (passed)
                    break;
                members.assign(1, child);
            }
            else if ((StyleOf(child) & WS_VISIBLE) != 0 && IsWindowEnabled(child))
                members.push_back(child);
            // passed is set after hCtl has been handled, so hCtl itself can still be added to the
            // group.
            if (child == hCtl)
                passed = true;
        }
        // If hCtl is not among the children, it is returned unchanged.
        if (!passed || members.empty())
            return hCtl;
        return Choose(members, hCtl, bPrevious);
    }

    BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA)
    {
        // No file or folder dialog is shown: these return FALSE or null.
        return FALSE;
    }

    BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA)
    {
        return FALSE;
    }

    PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderA(BROWSEINFOA*)
    {
        return nullptr;
    }

    PIDLIST_ABSOLUTE WINAPI SHBrowseForFolderW(BROWSEINFOW*)
    {
        return nullptr;
    }
}
