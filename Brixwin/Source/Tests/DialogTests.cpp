/*
 * Tests the program's dialog support: message box alerts, modal loops, dialogs built from
 * in-memory templates, keyboard navigation, button behaviour, item text read as integers,
 * placement on the main display, FatalAppExit and the export table records. Template assembles
 * classic or extended dialog templates byte by byte from ItemSpec records through the Put helpers.
 * Aligned then copies each template to a 4-byte boundary before creation. RecordingProc,
 * PlacementProc and the two window procedures report through global variables, which SetUp resets
 * before each test, along with the headless alert presenter. The fixture keeps a main loop thread
 * running and registers the owner and font recorder classes once for the suite.
 */
#include "Dialogs/BrixDialogs.h"
#include "Messages/BrixMessages.h"
#include "Modules/ExportInfo/CWPEFakeExportInfo.h"
#include "Resources/BrixDialogTemplate.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include "Alerts/CVodirAlert.h"
#include "Display/CVodirDisplay.h"
#include "Window/CVodirWindow.h"

#include <Testing/NMainLoopThread.h>
#include <UAlertPresenter.h>

#include <gtest/gtest.h>

#include <commctrl.h>
#include <shlobj.h>
#include <wincodec.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace DialogTests
{
// One dialog item: its style, its id, its class by name or by ordinal, its title, and its place
// and size in dialog units, 40 x 12 by default.
struct ItemSpec
{
    DWORD style;
    uint16_t id;
    std::u16string className; // empty: the ordinal
    uint16_t classOrdinal;
    std::u16string title;
    short x = 0, y = 0, cx = 40, cy = 12;
};

void Align(std::vector<uint8_t>& b, size_t n)
{
    // Pads with zero bytes to a multiple of n; data that is already aligned is left alone.
    while (b.size() % n != 0)
        b.push_back(0);
}

void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    // Little-endian, low byte first; bits above 16 are dropped.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

void PutText(std::vector<uint8_t>& b, const std::u16string& text)
{
    // UTF-16 code units followed by a zero terminator, so an empty text is just the terminator.
    for (char16_t c : text)
        Put16(b, c);
    Put16(b, 0);
}

// A DLGTEMPLATE (or DLGTEMPLATEEX) with no menu and no class, its title, an optional font and items.
std::vector<uint8_t> Template(DWORD style, const std::u16string& title, const std::u16string& face,
                              const std::vector<ItemSpec>& items, bool extended = false)
{
    std::vector<uint8_t> b;
    // The font fields are written only when a face name is given, so DS_SETFONT follows from it.
    if (!face.empty())
        style |= DS_SETFONT;
    if (extended)
    {
        // Written little-endian, this is version 1 followed by signature 0xFFFF, which marks an
        // extended template; the help id, the extended style and then the style follow.
        Put32(b, 0xFFFF0001);
        Put32(b, 0);
        Put32(b, 0);
        Put32(b, style);
    }
    else
    {
        // Classic order: the style, then the extended style.
        Put32(b, style);
        Put32(b, 0);
    }
    // The item count, then the dialog's place and size: 10, 10 and 200 x 100 dialog units.
    Put16(b, uint32_t(items.size()));
    for (int v : {10, 10, 200, 100})
        Put16(b, uint32_t(v));
    Put16(b, 0); // menu
    Put16(b, 0); // class
    PutText(b, title);
    if (!face.empty())
    {
        // Point size 12; an extended template adds weight 700, then the italic and character set
        // bytes.
        Put16(b, 12);
        if (extended)
        {
            Put16(b, 700);
            b.push_back(0);
            b.push_back(0);
        }
        PutText(b, face);
    }
    for (const ItemSpec& item : items)
    {
        // Each item starts on a 4-byte boundary of the template.
        Align(b, 4);
        if (extended)
        {
            Put32(b, 0);
            Put32(b, 0);
            Put32(b, item.style);
        }
        else
        {
            Put32(b, item.style);
            Put32(b, 0);
        }
        for (short v : {item.x, item.y, item.cx, item.cy})
            Put16(b, uint16_t(v));
        // The control id takes 32 bits in an extended item and 16 in a classic one.
        if (extended)
            Put32(b, item.id);
        else
            Put16(b, item.id);
        if (item.className.empty())
        {
            // 0xFFFF announces a class ordinal in place of a class name.
            Put16(b, 0xFFFF);
            Put16(b, item.classOrdinal);
        }
        else
            PutText(b, item.className);
        PutText(b, item.title);
        // The item has no creation data.
        Put16(b, 0);
    }
    return b;
}

// Keeps a template at a 4-byte aligned address, as a resource or a static record would be.
struct Aligned
{
    // (size + 3) / 4 rounds up to whole words, and one more zero word follows; a 22-byte template
    // takes 7 words.
    explicit Aligned(const std::vector<uint8_t>& bytes) : words((bytes.size() + 3) / 4 + 1, 0)
    {
        std::memcpy(words.data(), bytes.data(), bytes.size());
        // size keeps the exact byte count for calls that take the template's length.
        size = bytes.size();
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words.data()); }
    std::vector<uint32_t> words;
    size_t size;
};

// The WM_COMMAND ids that RecordingProc sees, in order.
std::vector<UINT> gCommands;
std::vector<HWND> gFontsSentTo;
// What RecordingProc does with the dialog. Zero or more ends it during WM_INITDIALOG with that
// value; -1 ends it with 7 from a posted message; -2 destroys it from that message.
INT_PTR gInitEnd = -1;
bool gOwnerDisabledInLoop = false;
HWND gOwner = nullptr;
int gOwnerEnableMessages = 0;

INT_PTR CALLBACK RecordingProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM)
{
    switch (msg)
    {
        case WM_INITDIALOG:
            if (gInitEnd >= 0)
                EndDialog(hDlg, gInitEnd);
            else
                PostMessageW(hDlg, WM_APP, 0, 0);
            // TRUE marks the message as handled; FALSE leaves it to default processing.
            return TRUE;
        case WM_APP:
            // The posted message is handled only once the dialog's loop runs, so this reads the
            // owner's state during the loop.
            gOwnerDisabledInLoop = gOwner != nullptr && !IsWindowEnabled(gOwner);
            if (gInitEnd == -2)
                DestroyWindow(hDlg);
            else
                EndDialog(hDlg, 7);
            return TRUE;
        case WM_COMMAND:
            gCommands.push_back(LOWORD(wParam));
            return TRUE;
        default:
            return FALSE;
    }
}

// PlacementProc's answer to WM_BRIX_POSITIONSITSELF.
LRESULT gPlacesItself = 0;
// The kWindowValueDeferNativeShow value at the dialog's show, or -1 if no show came.
LONG_PTR gDeferredAtShow = -1;

// Answers the builder's placement question and notes whether the framework window was held back when the
// dialog was shown.
INT_PTR CALLBACK PlacementProc(HWND hDlg, UINT msg, WPARAM wParam, LPARAM)
{
    if (msg == WM_BRIX_POSITIONSITSELF)
        return gPlacesItself;
    if (msg == WM_SHOWWINDOW && wParam != 0)
        gDeferredAtShow = CHWindow::FromHandle(hDlg)->GetValue(kWindowValueDeferNativeShow);
    // TRUE for WM_INITDIALOG only.
    return msg == WM_INITDIALOG;
}

LRESULT CALLBACK OwnerProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_ENABLE)
        ++gOwnerEnableMessages;
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

LRESULT CALLBACK FontRecorderProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_SETFONT)
        gFontsSentTo.push_back(hwnd);
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class Dialogs : public ::testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        InitCommonControls();
        // Registered once for the suite; the result of each registration is not checked.
        for (auto [name, proc] : {std::pair{u"DialogTests.Owner", &OwnerProc},
                                  std::pair{u"DialogTests.FontRecorder", &FontRecorderProc}})
        {
            WNDCLASSEXW record{};
            record.cbSize = sizeof record;
            record.lpfnWndProc = proc;
            record.lpszClassName = name;
            RegisterClassExW(&record);
        }
    }
    void SetUp() override
    {
        gCommands.clear();
        gFontsSentTo.clear();
        gInitEnd = -1;
        gOwnerDisabledInLoop = false;
        gOwnerEnableMessages = 0;
        gOwner = nullptr;
        gPlacesItself = 0;
        gDeferredAtShow = -1;
        UAlertPresenter::Reset();
        UAlertPresenter::SetLog([](const NString&) {});
    }
    void TearDown() override
    {
        UAlertPresenter::SetLog(nullptr);
        UAlertPresenter::Reset();
    }
    // The aligned copy lives only for this call, so a dialog must not keep pointing at its
    // template after creation. wide picks the W or the A entry point.
    HWND Modeless(const std::vector<uint8_t>& bytes, bool wide = true)
    {
        Aligned aligned(bytes);
        return wide ? CreateDialogIndirectParamW(nullptr, aligned.Get(), nullptr, RecordingProc, 0)
                    : CreateDialogIndirectParamA(nullptr, aligned.Get(), nullptr, RecordingProc, 0);
    }
    static std::u16string Text(HWND hwnd)
    {
        // Titles longer than 63 units are cut short.
        WCHAR buffer[64] = {};
        GetWindowTextW(hwnd, buffer, 64);
        return buffer;
    }
    static void Click(HWND hwnd)
    {
        // A press and a release at 1, 1, inside the control, so a button takes them as a click.
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
        SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
    }
    NMainLoopThread mMainLoop;
};
} // namespace DialogTests

using namespace DialogTests;

TEST_F(Dialogs, MessageBoxButtonsTypesAndDefaults)
{
    struct Case
    {
        UINT type;
        std::vector<int> values;
        KAlertType alertType;
        KAlertButtonType defaultButton;
    };
    // Each type gives its buttons' values in order, its alert type and its default button.
    const Case cases[] = {
        {0x24, {IDYES, IDNO}, kAlertTypePlain, kAlertButtonDefault},
        {0x6, {IDCANCEL, IDRETRY, IDCONTINUE}, kAlertTypePlain, kAlertButtonDefault},
        {0x7, {IDOK}, kAlertTypePlain, kAlertButtonDefault},
        {0x2, {IDABORT, IDRETRY, IDIGNORE}, kAlertTypePlain, kAlertButtonDefault},
        {0x333, {IDYES, IDNO, IDCANCEL}, kAlertTypeWarning, kAlertButtonAlternate},
        {0x211, {IDOK, IDCANCEL}, kAlertTypeCritical, kAlertButtonOther},
    };
    for (const Case& c : cases)
    {
        CVodirAlert alert;
        // With an empty caption, the alert's message is Error.
        Brixwin::BuildMessageBoxAlert("text", "", c.type, alert);
        EXPECT_EQ(alert.GetAlertMessage(), NString("Error")) << c.type;
        const std::vector<KAlertButton> buttons = alert.GetButtons();
        ASSERT_EQ(buttons.size(), c.values.size()) << c.type;
        for (size_t i = 0; i < buttons.size(); ++i)
        {
            EXPECT_EQ(buttons[i].value, c.values[i]) << c.type;
            // A button's type is its position: the first button has type 0, the next 1, and so on.
            EXPECT_EQ(int(buttons[i].type), int(i)) << c.type;
        }
        EXPECT_EQ(alert.GetType(), c.alertType) << c.type;
        EXPECT_EQ(alert.GetDefaultButton(), c.defaultButton) << c.type;
    }

    // Through the headless presenter: the chosen button's value comes back.
    UAlertPresenter::Script(UAlertAnswer::Press(IDNO));
    // A null caption shows the title Error.
    EXPECT_EQ(MessageBoxW(nullptr, u"Continue?", nullptr, 0x24), IDNO);
    ASSERT_EQ(UAlertPresenter::GetShown().size(), 1u);
    EXPECT_EQ(UAlertPresenter::GetShown()[0].title, NString("Error"));
    UAlertPresenter::Script(UAlertAnswer::Press(IDOK));
    MSGBOXPARAMSA params{};
    params.lpszText = "indirect";
    params.lpszCaption = "Caption";
    params.dwStyle = MB_YESNO; // ignored: a single OK button
    EXPECT_EQ(MessageBoxIndirectA(&params), IDOK);
    EXPECT_EQ(UAlertPresenter::GetShown().back().buttons.size(), 1u);
}

TEST_F(Dialogs, ModalLoopReturnsEndDialogsValue)
{
    gOwner = CreateWindowExW(0, u"DialogTests.Owner", u"owner", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(gOwner, nullptr);
    // An empty face means the template has no font fields.
    const std::vector<uint8_t> bytes = Template(WS_POPUP, u"Script error", u"", {});
    Aligned aligned(bytes);

    // EndDialog during WM_INITDIALOG: the result at once, the owner never disabled.
    gInitEnd = 42;
    // The narrow entry point takes the same UTF-16 template as the wide one.
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, aligned.Get(), gOwner, RecordingProc, 0), 42);
    EXPECT_EQ(gOwnerEnableMessages, 0);
    EXPECT_TRUE(IsWindowEnabled(gOwner));

    // EndDialog from a posted message in the loop: the owner is disabled meanwhile and enabled after.
    gInitEnd = -1;
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, aligned.Get(), gOwner, RecordingProc, 0), 7);
    EXPECT_TRUE(gOwnerDisabledInLoop);
    EXPECT_TRUE(IsWindowEnabled(gOwner));
    // #32770 is the dialog class name.
    EXPECT_EQ(FindWindowW(u"#32770", nullptr), nullptr); // the dialog is gone

    // Destroyed in its loop: the loop ends with result 1.
    gInitEnd = -2;
    // Destroying the dialog inside its loop ends the loop with result 1, and the owner is enabled
    // again.
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, aligned.Get(), gOwner, RecordingProc, 0), 1);
    EXPECT_TRUE(IsWindowEnabled(gOwner));

    // Not a dialog: failure with its error.
    SetLastError(0);
    EXPECT_FALSE(EndDialog(gOwner, 1));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_WINDOW_NOT_DIALOG));
    DestroyWindow(gOwner);
}

// A modal dialog cancels the active window's mode first: a window holding the mouse lets it go.
TEST_F(Dialogs, OpeningADialogReleasesTheActiveWindowsCapture)
{
    HWND active = CreateWindowExW(0, u"DialogTests.Owner", u"active", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                                  nullptr);
    ASSERT_NE(active, nullptr);
    // Selecting the framework window makes it the active window.
    CHWindow::FromHandle(active)->GetFrameworkWindow()->Select();
    ASSERT_EQ(GetActiveWindow(), active);
    SetCapture(active);
    ASSERT_EQ(GetCapture(), active);
    const std::vector<uint8_t> bytes = Template(WS_POPUP, u"Box", u"", {});
    Aligned aligned(bytes);
    // Even a dialog ended during WM_INITDIALOG releases the capture.
    gInitEnd = 42;
    EXPECT_EQ(DialogBoxIndirectParamA(nullptr, aligned.Get(), nullptr, RecordingProc, 0), 42);
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(active);
}

TEST_F(Dialogs, TemplatesBuildTheirControls)
{
    // A button of ordinal class, a default button of named class at x 60, and a child of the font
    // recorder class, which notes each WM_SETFONT.
    const std::vector<ItemSpec> items = {
        {WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 1, u"", 0x80, u"&OK"},
        {WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 5, u"button", 0, u"&Save && E&xit", 60},
        {WS_CHILD | WS_VISIBLE, 9, u"DialogTests.FontRecorder", 0, u"fonts"},
    };
    for (bool extended : {false, true})
    {
        // The classic template goes through the wide entry point and the extended one through the
        // narrow one, so both formats and both entry points are covered.
        HWND dialog = Modeless(Template(WS_POPUP, u"Save && Exit", u"DejaVu Sans", items, extended), !extended);
        ASSERT_NE(dialog, nullptr) << extended;
        WCHAR className[16] = {};
        GetClassNameW(dialog, className, 16);
        EXPECT_EQ(std::u16string(className), u"#32770");
        EXPECT_EQ(Text(dialog), u"Save && Exit"); // the dialog's own title is kept
        // Control titles lose their mnemonic markers: && becomes & and a single & is dropped, so
        // "&Save && E&xit" shows as "Save & Exit".
        EXPECT_EQ(Text(GetDlgItem(dialog, 5)), u"Save & Exit");
        EXPECT_EQ(Text(GetDlgItem(dialog, 1)), u"OK");
        // The default button's id, 5, comes back with DC_HASDEFID in the high word.
        EXPECT_EQ(DWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)), DWORD(MAKELONG(5, DC_HASDEFID)));
        // Only the font recorder child notes WM_SETFONT, so this checks that the template font
        // reached it exactly once.
        EXPECT_EQ(gFontsSentTo, std::vector<HWND>{GetDlgItem(dialog, 9)});
        gFontsSentTo.clear();

        // Return without Shift goes to the default button; Escape cancels.
        MSG key{dialog, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
        // The call returns FALSE even though Return sent the default button's command.
        EXPECT_FALSE(IsDialogMessageW(dialog, &key));
        key.wParam = VK_ESCAPE;
        IsDialogMessageW(dialog, &key);
        EXPECT_EQ(gCommands, (std::vector<UINT>{5, IDCANCEL}));
        gCommands.clear();
        EXPECT_TRUE(EndDialog(dialog, 0)); // modeless: destroyed
        EXPECT_FALSE(IsWindow(dialog));
    }
}

TEST_F(Dialogs, ReturnWithoutDefaultSendsOKAndSwapExchangesOKAndCancel)
{
    const std::vector<ItemSpec> items = {
        {WS_CHILD | BS_PUSHBUTTON, IDOK, u"", 0x80, u"OK", 10, 50},
        {WS_CHILD | BS_PUSHBUTTON, IDCANCEL, u"", 0x80, u"Cancel", 90, 50},
    };
    HWND dialog = Modeless(Template(WS_POPUP, u"", u"", items));
    ASSERT_NE(dialog, nullptr);
    MSG key{dialog, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    IsDialogMessageW(dialog, &key);
    // With no default push button, Return sends IDOK.
    EXPECT_EQ(gCommands, std::vector<UINT>{IDOK});
    RECT ok{}, cancel{};
    GetWindowRect(GetDlgItem(dialog, IDOK), &ok);
    GetWindowRect(GetDlgItem(dialog, IDCANCEL), &cancel);
    // Unswapped, OK keeps its template place to the left of Cancel.
    EXPECT_LT(ok.left, cancel.left);
    DestroyWindow(dialog);

    HKEY key2 = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Brixwin\\Config", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key2, nullptr),
              ERROR_SUCCESS);
    const DWORD one = 1;
    // The value must be read when the dialog is built, since it is deleted right after creation.
    RegSetValueExA(key2, "SwapOKCancel", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4);
    dialog = Modeless(Template(WS_POPUP, u"", u"", items));
    RegDeleteValueA(key2, "SwapOKCancel");
    RegCloseKey(key2);
    ASSERT_NE(dialog, nullptr);
    RECT swappedOK{}, swappedCancel{};
    GetWindowRect(GetDlgItem(dialog, IDOK), &swappedOK);
    GetWindowRect(GetDlgItem(dialog, IDCANCEL), &swappedCancel);
    // Swapped, each button takes the other's left edge.
    EXPECT_EQ(swappedOK.left, cancel.left);
    EXPECT_EQ(swappedCancel.left, ok.left);
    DestroyWindow(dialog);
}

TEST_F(Dialogs, ItemIntegersReadLikeScanf)
{
    HWND dialog = Modeless(Template(WS_POPUP, u"", u"", {{WS_CHILD, 3, u"", 0x82, u""}}));
    ASSERT_NE(dialog, nullptr);
    const struct
    {
        const char* text;
        UINT value;
        BOOL translated;
    } cases[] = {{"0x10", 16, TRUE}, {"010", 8, TRUE}, {"-12", UINT(-12), TRUE}, {"abc", 0, FALSE}, {"", 0, FALSE}};
    for (const auto& c : cases)
    {
        SetDlgItemTextA(dialog, 3, c.text);
        // 2 is neither TRUE nor FALSE, so the check sees that the flag was written.
        BOOL translated = 2;
        EXPECT_EQ(GetDlgItemInt(dialog, 3, &translated, FALSE), c.value) << c.text;
        EXPECT_EQ(translated, c.translated) << c.text;
    }
    EXPECT_TRUE(SetDlgItemInt(dialog, 99, 5, FALSE)); // no item, still TRUE
    // 0xFFFFFFFF is written as -1 even with bSigned FALSE.
    EXPECT_TRUE(SetDlgItemInt(dialog, 3, 0xFFFFFFFF, FALSE));
    char text[16] = {};
    GetDlgItemTextA(dialog, 3, text, 16);
    EXPECT_STREQ(text, "-1");
    // Nothing takes the focus by Tab here: the control asked about comes back.
    EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, 3), FALSE), GetDlgItem(dialog, 3));
    DestroyWindow(dialog);
}

TEST_F(Dialogs, ButtonsCheckCycleAndGroup)
{
    const std::vector<ItemSpec> items = {
        {WS_CHILD | WS_VISIBLE | BS_AUTO3STATE, 10, u"button", 0, u"three"},
        {WS_CHILD | WS_VISIBLE | WS_GROUP | BS_AUTORADIOBUTTON, 20, u"button", 0, u"a"},
        {WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 21, u"button", 0, u"b"},
        {WS_CHILD | WS_VISIBLE | BS_RADIOBUTTON, 22, u"button", 0, u"plain"},
        {WS_CHILD | WS_VISIBLE | WS_GROUP | BS_PUSHBUTTON, 30, u"button", 0, u"push"},
    };
    HWND dialog = Modeless(Template(WS_POPUP, u"", u"", items));
    ASSERT_NE(dialog, nullptr);
    HWND three = GetDlgItem(dialog, 10);
    // An auto three-state button cycles through checked, indeterminate and unchecked, sending a
    // command on each click.
    const LRESULT expected[] = {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED};
    for (LRESULT state : expected)
    {
        Click(three);
        EXPECT_EQ(SendMessageW(three, BM_GETSTATE, 0, 0), state);
    }
    EXPECT_EQ(gCommands, (std::vector<UINT>{10, 10, 10}));

    // The group runs from item 20 up to the WS_GROUP button 30, so it holds 20, 21 and 22.
    CheckDlgButton(dialog, 20, BST_CHECKED);
    CheckDlgButton(dialog, 22, BST_CHECKED);
    // Clicking an auto radio button unchecks the other auto radio button in its group.
    Click(GetDlgItem(dialog, 21));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 20), 0u);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 21), 1u);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 22), 1u); // a plain radio button is left alone
    // An indeterminate radio button reads as unchecked through IsDlgButtonChecked, while
    // BM_GETSTATE reports the real state.
    CheckDlgButton(dialog, 20, BST_INDETERMINATE);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 20), 0u);
    EXPECT_EQ(SendDlgItemMessageW(dialog, 20, BM_GETSTATE, 0, 0), BST_INDETERMINATE);

    // Pressed, moved out and released: no click. Disabled: no press.
    gCommands.clear();
    HWND push = GetDlgItem(dialog, 30);
    SendMessageW(push, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
    // Moving outside while held clears the pushed state, and releasing there sends no command.
    SendMessageW(push, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 1));
    EXPECT_EQ(SendMessageW(push, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
    SendMessageW(push, WM_LBUTTONUP, 0, MAKELPARAM(500, 1));
    EnableWindow(push, FALSE);
    Click(push);
    EXPECT_TRUE(gCommands.empty());
    DestroyWindow(dialog);
}

TEST_F(Dialogs, DamagedTemplatesMakeNothing)
{
    const std::vector<uint8_t> good =
        Template(WS_POPUP, u"title", u"DejaVu Sans", {{WS_CHILD, 1, u"", 0x80, u"OK"}});
    Aligned aligned(good);
    // The full byte count builds a dialog; every shorter count tried, from 0 up to one byte short,
    // must fail.
    HWND whole = Brixwin::CreateDialogFromTemplate(aligned.Get(), aligned.size, nullptr, nullptr, RecordingProc, 0, true);
    ASSERT_NE(whole, nullptr);
    DestroyWindow(whole);
    for (size_t cut : {size_t(0), size_t(10), size_t(20), aligned.size / 2, aligned.size - 1})
        EXPECT_EQ(Brixwin::CreateDialogFromTemplate(aligned.Get(), cut, nullptr, nullptr, RecordingProc, 0, true),
                  nullptr)
            << cut;
    // A null template gives 0.
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, nullptr, RecordingProc, 0), 0);
}

TEST_F(Dialogs, TopLevelDialogsArePlacedOnTheMainDisplayOnceBuilt)
{
    gOwner = CreateWindowExW(0, u"DialogTests.Owner", u"owner", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                             nullptr);
    ASSERT_NE(gOwner, nullptr);
    const CVodirDisplay display(CVodirDisplay::GetMainDisplayID());
    const NRectangleT<float> visible = display.GetVisibleFrame();
    // The main display's visible frame in Win32 coordinates, the area that top-level dialogs are
    // placed in.
    const BrixFrame area = CWindowManager::ToWin32(
        BrixFrame{visible.origin.x, visible.origin.y, visible.size.width, visible.size.height});
    const std::vector<uint8_t> bytes = Template(WS_POPUP | WS_VISIBLE, u"placed", u"", {});
    Aligned aligned(bytes);

    // Owned: centred across, a third of the free height down. Without an owner: centred both ways.
    for (bool owned : {false, true})
    {
        gDeferredAtShow = -1;
        HWND dialog = CreateDialogIndirectParamW(nullptr, aligned.Get(), owned ? gOwner : nullptr, PlacementProc, 0);
        ASSERT_NE(dialog, nullptr) << owned;
        EXPECT_EQ(gDeferredAtShow, 1) << owned; // shown while built: its framework window held back
        CHWindow* window = CHWindow::FromHandle(dialog);
        // After building, the hold is lifted and the framework window is visible.
        EXPECT_EQ(window->GetValue(kWindowValueDeferNativeShow), 0) << owned;
        EXPECT_TRUE(window->GetFrameworkWindow()->IsVisible()) << owned;
        RECT rect{};
        GetWindowRect(dialog, &rect);
        const float width = float(rect.right - rect.left), height = float(rect.bottom - rect.top);
        ASSERT_GT(width, 0.0f);
        // Within 3 pixels, the dialog is centred horizontally in both cases.
        EXPECT_NEAR(float(rect.left), area.x + (area.width - width) / 2.0f, 3.0f) << owned;
        // An area 900 high and a dialog 300 high leave 600 free, so the top is 200 below the
        // area's top when the dialog is owned and 300 when it is not.
        const float top = area.y + (area.height - height) / (owned ? 3.0f : 2.0f);
        EXPECT_NEAR(float(rect.top), top, 3.0f) << owned;
        DestroyWindow(dialog);
    }

    // A dialog that places itself keeps its template's place and is shown as it is built.
    gPlacesItself = 1;
    HWND dialog = CreateDialogIndirectParamW(nullptr, aligned.Get(), nullptr, PlacementProc, 0);
    ASSERT_NE(dialog, nullptr);
    // The dialog was shown as it was built, so its framework window was not held back.
    EXPECT_EQ(gDeferredAtShow, 0);
    RECT rect{}, expected{10, 10, 210, 110};
    GetWindowRect(dialog, &rect);
    // The template's place, 10, 10 to 210, 110 in dialog units, converted to pixels; only the
    // top-left corner is compared.
    MapDialogRect(dialog, &expected);
    EXPECT_EQ(rect.left, expected.left);
    EXPECT_EQ(rect.top, expected.top);
    DestroyWindow(dialog);
    DestroyWindow(gOwner);
}

// In a process of its own: the box is shown (and, with nobody to answer, cancelled), then the process ends.
TEST(DialogsDeathTest, FatalAppExitShowsItsBoxAndExitsWithItsCode)
{
    // The threadsafe style runs the statement in a freshly started child process, where the main
    // loop thread is created.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a regular expression, so the pipe is escaped; it must appear in the
    // child's standard error.
    EXPECT_EXIT(
        {
            NMainLoopThread mainLoop;
            FatalAppExitA(3, "The script engine stopped");
        },
        ::testing::ExitedWithCode(3), "Fatal Error \\| The script engine stopped");
}

TEST_F(Dialogs, TabReachesVisibleEnabledFieldsAndGroupsWrapAround)
{
    const DWORD child = WS_CHILD | WS_VISIBLE;
    // Of fields 2 to 6, only 2 and 4 qualify: 3 is disabled, 5 has no tab stop and 6 is hidden.
    // Items 10 to 12 form a radio group in which 12 is hidden, and 20 starts a group of its own.
    const std::vector<ItemSpec> items = {
        {child | WS_TABSTOP | BS_PUSHBUTTON, 1, u"", 0x80, u"OK"},
        {child | WS_TABSTOP, 2, u"", 0x81, u"a"},
        {child | WS_TABSTOP | WS_DISABLED, 3, u"", 0x81, u"disabled"},
        {child | WS_TABSTOP, 4, u"", 0x81, u"c"},
        {child, 5, u"", 0x81, u"no tab stop"},
        {WS_CHILD | WS_TABSTOP, 6, u"", 0x81, u"hidden"},
        {child | WS_GROUP | BS_AUTORADIOBUTTON, 10, u"", 0x80, u"r1"},
        {child | BS_AUTORADIOBUTTON, 11, u"", 0x80, u"r2"},
        {WS_CHILD | BS_AUTORADIOBUTTON, 12, u"", 0x80, u"hidden r3"},
        {child | WS_GROUP | BS_PUSHBUTTON, 20, u"", 0x80, u"next group"},
    };
    HWND dialog = Modeless(Template(WS_POPUP, u"", u"", items));
    ASSERT_NE(dialog, nullptr);
    auto item = [&](int id) { return GetDlgItem(dialog, id); };

    // Only the enabled, visible edit fields with a tab stop take part; buttons never do.
    const struct
    {
        HWND from;
        BOOL previous;
        HWND expected;
    } tabs[] = {
        {nullptr, FALSE, item(2)}, {nullptr, TRUE, item(4)}, {item(2), FALSE, item(4)}, {item(4), FALSE, item(2)},
        {item(2), TRUE, item(4)},  {item(1), FALSE, item(2)}, {item(1), TRUE, item(4)}, {item(6), FALSE, item(2)},
    };
    for (size_t n = 0; n < std::size(tabs); ++n)
        EXPECT_EQ(GetNextDlgTabItem(dialog, tabs[n].from, tabs[n].previous), tabs[n].expected) << n;

    // WM_NEXTDLGCTL moves the focus by Tab, or to the control named, and selects the new field's text.
    SetFocus(item(2));
    // wParam 0 and lParam 0 mean a move by Tab to the next field.
    DefDlgProcW(dialog, WM_NEXTDLGCTL, 0, 0);
    EXPECT_EQ(GetFocus(), item(4));
    DWORD start = 9, end = 9;
    SendMessageW(item(4), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    // The new field's one-character text is selected whole, from 0 to 1.
    EXPECT_EQ(end, 1u);
    // A nonzero lParam makes wParam the handle of the control to focus.
    DefDlgProcW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(2)), 1);
    EXPECT_EQ(GetFocus(), item(2));
    SendMessageW(item(4), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, end); // the old field's selection is cleared
    SetFocus(nullptr);

    // A group runs from its WS_GROUP control to the next one; hidden members are skipped.
    const struct
    {
        HWND from;
        BOOL previous;
        HWND expected;
    } groups[] = {
        {item(10), FALSE, item(11)}, {item(11), FALSE, item(10)}, {item(10), TRUE, item(11)},
        {item(12), FALSE, item(10)}, {item(12), TRUE, item(11)},  {item(20), FALSE, item(20)},
        {gOwner, FALSE, gOwner},
    };
    for (size_t n = 0; n < std::size(groups); ++n)
        EXPECT_EQ(GetNextDlgGroupItem(dialog, groups[n].from, groups[n].previous), groups[n].expected) << n;
    DestroyWindow(dialog);
}

TEST(DialogExports, RecordsNameTheFunctionsBuiltHere)
{
    const struct
    {
        const CWPEFakeExportInfo& table;
        const char* name;
        void* function;
    } records[] = {
        {GetKERNEL32_dllExportInfo(), "FatalAppExitA", reinterpret_cast<void*>(&FatalAppExitA)},
        {GetSHELL32_dllExportInfo(), "SHBrowseForFolderA", reinterpret_cast<void*>(&SHBrowseForFolderA)},
        {GetSHELL32_dllExportInfo(), "SHBrowseForFolderW", reinterpret_cast<void*>(&SHBrowseForFolderW)},
        {GetWindowsCodecs_dllExportInfo(), "WICConvertBitmapSource", reinterpret_cast<void*>(&WICConvertBitmapSource)},
        {GetUSER32_dllExportInfo(), "MessageBoxA", reinterpret_cast<void*>(&MessageBoxA)},
        {GetUSER32_dllExportInfo(), "DialogBoxIndirectParamA", reinterpret_cast<void*>(&DialogBoxIndirectParamA)},
        {GetUSER32_dllExportInfo(), "EndDialog", reinterpret_cast<void*>(&EndDialog)},
        {GetUSER32_dllExportInfo(), "IsDialogMessageW", reinterpret_cast<void*>(&IsDialogMessageW)},
        {GetUSER32_dllExportInfo(), "LoadStringW", reinterpret_cast<void*>(&LoadStringW)},
        {GetUSER32_dllExportInfo(), "LoadImageA", reinterpret_cast<void*>(&LoadImageA)},
        {GetUSER32_dllExportInfo(), "CreateDialogIndirectParamW", reinterpret_cast<void*>(&CreateDialogIndirectParamW)},
        {GetGDI32_dllExportInfo(), "GetGlyphOutlineW", reinterpret_cast<void*>(&GetGlyphOutlineW)},
        {GetGDI32_dllExportInfo(), "GetTextExtentExPointW", reinterpret_cast<void*>(&GetTextExtentExPointW)},
        {GetGDI32_dllExportInfo(), "AddFontMemResourceEx", reinterpret_cast<void*>(&AddFontMemResourceEx)},
    };
    for (const auto& record : records)
        EXPECT_EQ(record.table[record.name], record.function) << record.name;
}
