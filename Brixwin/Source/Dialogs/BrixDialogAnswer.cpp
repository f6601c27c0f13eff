// Who answers a modal dialog box: the alert presenter standing in for a person, or, unattended, the box's
// own default answer.

#include "Dialogs/BrixDialogAnswer.h"

#include "Dialogs/BrixDialogs.h"
#include "Text/BrixNarrowText.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include <brixwin_dialogs.h>

#include <NLog.h>
#include <UAlertPresenter.h>

#include <atomic>
#include <string>
#include <vector>

namespace BrixDialogAnswer
{
// The flag is the source of truth. The event, once made, mirrors it for waiting loops.
std::atomic<bool> gUnattended{false};
// Made by the first modal loop that waits, so that the flag can be set before the emulation runs.
std::atomic<HANDLE> gUnattendedEvent{nullptr};

// kStaticTypeMask picks the static control's type, which is compared with kStaticIcon to skip icon
// statics. kButtonTypeMask picks the type that IsPushButton compares.
constexpr LONG kStaticTypeMask = 0x1F;
constexpr LONG kStaticIcon = 0x3;
constexpr LONG kButtonTypeMask = 0xF;

std::u16string ClassOf(HWND hwnd)
{
    WCHAR name[64] = {};
    // Class names longer than 63 characters are cut short. Lowercasing A to Z lets "Button" match
    // u"button".
    GetClassNameW(hwnd, name, 64);
    std::u16string text = name;
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = char16_t(c - u'A' + u'a');
    return text;
}

NString TextOf(HWND hwnd)
{
    const int length = GetWindowTextLengthW(hwnd);
    // The extra character leaves room for the terminator. A zero or negative length gives an empty
    // text.
    std::u16string text(size_t(length > 0 ? length : 0) + 1, u'\0');
    GetWindowTextW(hwnd, text.data(), int(text.size()));
    return Brixwin::WideToString(text.c_str());
}

// A button's caption as shown: "&" marks the access key, "&&" is a plain ampersand.
NString WithoutAccessKeys(const NString& title)
{
    std::string shown;
    const std::string& text = title.GetStdString();
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Example: "&Open" becomes "Open", and "&&Save" becomes "&Save". A trailing "&" is kept.
        if (text[i] == '&' && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return NString(shown);
}

bool IsPushButton(HWND hwnd)
{
    // Only visible push buttons, default or not, count. Check boxes and radio buttons do not.
    const LONG type = GetWindowLongW(hwnd, GWL_STYLE) & kButtonTypeMask;
    return ClassOf(hwnd) == u"button" && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) &&
           (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

int DefaultID(HWND dialog)
{
    const auto id = DWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0));
    // The low word is the default id only when the high word is DC_HASDEFID; otherwise the default
    // is IDOK.
    return HIWORD(id) == DC_HASDEFID ? int(LOWORD(id)) : IDOK;
}

bool Ended(HWND dialog)
{
    CHWindow* window = CWindowManager::RetainWindow(dialog);
    // A dialog that no longer exists counts as ended, so TakeDefaultAnswer stops trying.
    if (window == nullptr)
        return true;
    const bool ended = window->GetValue(kDialogValueEnded) != 0;
    window->Release();
    return ended;
}

void Command(HWND dialog, int id)
{
    // Sends a BN_CLICKED command with the item's handle, which is null when the dialog has no item
    // with that id.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
} // namespace BrixDialogAnswer

using namespace BrixDialogAnswer;

namespace Brixwin
{
HANDLE GetUnattendedEvent()
{
    HANDLE event = gUnattendedEvent.load();
    if (event != nullptr)
        return event;
    // The manual-reset event starts in the flag's current state.
    HANDLE made = CreateEventW(nullptr, TRUE, gUnattended.load() ? TRUE : FALSE, nullptr);
    // If two threads race to make the event, the loser closes its own and returns the one that was
    // stored.
    if (!gUnattendedEvent.compare_exchange_strong(event, made))
    {
        CloseHandle(made);
        return event;
    }
    return made;
}

void SetUnattended(bool unattended)
{
    gUnattended.store(unattended);
    // Wakes the modal loops, so a box open now takes its default answer too. (A loop that makes the event
    // meanwhile waits a bounded time and sees the flag.)
    if (HANDLE event = gUnattendedEvent.load())
    {
        // The event is manual-reset, so it stays set for as long as the run is unattended.
        if (unattended)
            SetEvent(event);
        else
            ResetEvent(event);
    }
}

bool IsUnattended()
{
    return gUnattended.load();
}

void TakeDefaultAnswer(HWND dialog)
{
    // Example: without DC_HASDEFID the default is IDOK, so IDOK is sent first and then IDCANCEL.
    // Each is sent only if the dialog is still open.
    for (const int id : {DefaultID(dialog), int(IDCANCEL)})
    {
        Command(dialog, id);
        if (Ended(dialog))
            return;
    }
    // When neither command ends the dialog, EndDialog ends it with IDCANCEL.
    EndDialog(dialog, IDCANCEL);
}
} // namespace Brixwin

UAlertRecord CBrixDialogResponder::GetAlertRecord() const
{
    UAlertRecord record;
    record.kind = UAlertKind::Custom;
    record.title = TextOf(mDialog);
    const int defaultID = DefaultID(mDialog);
    // Children are read in order. Push buttons become alert buttons, and each non-icon static with
    // text adds a line to the message.
    for (HWND child : Brixwin::DialogChildren(mDialog))
    {
        if (IsPushButton(child))
        {
            UAlertButton button;
            button.title = WithoutAccessKeys(TextOf(child));
            button.value = GetDlgCtrlID(child);
            button.bold = button.value == defaultID;
            button.enabled = IsWindowEnabled(child) != FALSE;
            record.buttons.push_back(button);
        }
        else if (ClassOf(child) == u"static" && (GetWindowLongW(child, GWL_STYLE) & kStaticTypeMask) != kStaticIcon)
        {
            const NString text = TextOf(child);
            if (text.IsEmpty())
                continue;
            // The newline goes only between texts, never before the first one.
            if (record.message.IsNotEmpty())
                record.message += "\n";
            record.message += text;
        }
    }
    return record;
}

bool CBrixDialogResponder::PressButton(int32_t value)
{
    // A disabled or missing button returns false and sends nothing.
    for (HWND child : Brixwin::DialogChildren(mDialog))
        if (IsPushButton(child) && GetDlgCtrlID(child) == value && IsWindowEnabled(child))
        {
            Command(mDialog, value);
            return true;
        }
    return false;
}

void CBrixDialogResponder::Cancel()
{
    Brixwin::TakeDefaultAnswer(mDialog);
}
