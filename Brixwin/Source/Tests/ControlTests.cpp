/*
 * Drives the emulated edit, header and trackbar controls through their window messages and checks
 * the text, selection, caret, layout and notifications they produce. Each test creates its
 * controls as children of a fresh 600 by 400 parent. The parent's window procedure records every
 * WM_COMMAND, WM_HSCROLL and WM_NOTIFY in gNotices; SetUp clears that list, and TearDown releases
 * Shift and destroys the parent. The edit fields read the Shift state from the keyboard hook, so
 * tests press and release it through CEventManager instead of sending key messages to the control.
 */
#include "Controls/CControlEditField.h"
#include "Messages/BrixMessages.h"
#include "Messages/CEventManager.h"
#include "Windows/CWindowManager.h"

#include "AudioServices.h"

#include <Testing/NMainLoopThread.h>

#include <gtest/gtest.h>

#include <commctrl.h>
#include <windows.h>

#include <string>
#include <vector>

namespace ControlTests
{
// One notification received by the parent; code is the NMHDR code for WM_NOTIFY and 0 for the
// other two messages.
struct Notice
{
    UINT message;
    WPARAM wParam;
    UINT code;
};
// Shared by every test and filled by ParentProc; tests clear it before the messages they count.
std::vector<Notice> gNotices;

LRESULT CALLBACK ParentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COMMAND || msg == WM_HSCROLL)
        gNotices.push_back(Notice{msg, wParam, 0});
    if (msg == WM_NOTIFY)
        gNotices.push_back(Notice{msg, wParam, reinterpret_cast<const NMHDR*>(lParam)->code});
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

class Controls : public ::testing::Test
{
  protected:
    // Runs once for the suite, registering the common control classes and the parent class before
    // any test creates a window.
    static void SetUpTestSuite()
    {
        InitCommonControls();
        WNDCLASSEXW record{};
        record.cbSize = sizeof record;
        record.lpfnWndProc = ParentProc;
        record.lpszClassName = u"ControlTests.Parent";
        RegisterClassExW(&record);
    }
    void SetUp() override
    {
        gNotices.clear();
        mParent = CreateWindowExW(0, u"ControlTests.Parent", u"", 0, 0, 0, 600, 400, nullptr, nullptr, nullptr,
                                  nullptr);
        ASSERT_NE(mParent, nullptr);
    }
    void TearDown() override
    {
        SetShift(false);
        DestroyWindow(mParent);
    }
    // The left Shift key as the keyboard hook the edit controls installed hears it.
    static void SetShift(bool down)
    {
        // A zero lParam reports a press, and the other value a release.
        CEventManager::Get().InvokeHook(WH_KEYBOARD, HC_ACTION, VK_LSHIFT, down ? 0 : LPARAM(0xC0000001));
    }
    static DWORD Selection(HWND edit)
    {
        DWORD start = 0, end = 0;
        // EM_GETSEL also writes both ends through its parameters; they are packed with MAKELONG
        // like the message's return value, so results compare the same way.
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        return DWORD(MAKELONG(start, end));
    }
    HWND Child(LPCWSTR className, DWORD style, int width, int height, LPCWSTR text = u"")
    {
        // Each child gets control id 7 through the menu parameter and sits at the parent's
        // top-left corner.
        return CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, width, height, mParent,
                               reinterpret_cast<HMENU>(7), nullptr, nullptr);
    }
    NMainLoopThread mMainLoop;
    HWND mParent = nullptr;
};
} // namespace ControlTests

using namespace ControlTests;

TEST_F(Controls, EditLinesBreakAtLineEndsAndWidth)
{
    HWND edit = Child(u"edit", ES_MULTILINE, 400, 100);
    ASSERT_NE(edit, nullptr);
    // An empty multiline field still has one line.
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 1);
    SetWindowTextW(edit, u"ab\r\ncd");
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 1, 0), 4);
    // EM_LINELENGTH takes a character index, not a line number: index 0 is in the first line,
    // whose length here counts its \r\n, and index 4 is in the second line, cd.
    EXPECT_EQ(SendMessageW(edit, EM_LINELENGTH, 0, 0), 4);
    EXPECT_EQ(SendMessageW(edit, EM_LINELENGTH, 4, 0), 2);
    EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, 6, 0), 1);
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 2, 0), -1);

    HWND single = Child(u"edit", 0, 400, 30, u"ab\r\ncd");
    // A single-line field keeps the line break as text, giving one line of six characters.
    EXPECT_EQ(SendMessageW(single, EM_GETLINECOUNT, 0, 0), 1);
    EXPECT_EQ(SendMessageW(single, EM_LINELENGTH, 0, 0), 6);

    // A narrow field breaks after the last space, or inside a word too long for it.
    HWND narrow = Child(u"edit", ES_MULTILINE, 46, 200, u"aa bb cc");
    const LRESULT lines = SendMessageW(narrow, EM_GETLINECOUNT, 0, 0);
    EXPECT_GT(lines, 1);
    // With room for only part of the text, the second line starts at index 3, after aa and its
    // space.
    EXPECT_EQ(SendMessageW(narrow, EM_LINEINDEX, 1, 0), 3);
    SetWindowTextW(narrow, u"abcdefghijkl");
    // A single word wider than the field is broken inside the word.
    EXPECT_GT(SendMessageW(narrow, EM_GETLINECOUNT, 0, 0), 1);
}

TEST_F(Controls, EditSelectionTypingAndNotifications)
{
    HWND edit = Child(u"edit", 0, 300, 30, u"0123456789");
    const struct
    {
        int start, end;
        DWORD expected;
    } cases[] = {{0, -1, MAKELONG(0, 10)}, {-1, 5, 0}, {2, 100, MAKELONG(2, 10)}, {7, 3, MAKELONG(7, 3)}};
    for (const auto& c : cases)
    {
        SendMessageW(edit, EM_SETSEL, WPARAM(c.start), LPARAM(c.end));
        EXPECT_EQ(DWORD(SendMessageW(edit, EM_GETSEL, 0, 0)), c.expected) << c.start << "," << c.end;
    }

    SendMessageW(edit, EM_SETSEL, 0, 0);
    SendMessageW(edit, WM_KEYDOWN, VK_LEFT, 0);
    // Left at position 0 cannot move further.
    EXPECT_EQ(DWORD(SendMessageW(edit, EM_GETSEL, 0, 0)), 0u);
    gNotices.clear();
    SendMessageW(edit, WM_KEYDOWN, VK_BACK, 0); // nothing removed, still notified
    ASSERT_EQ(gNotices.size(), 2u);
    EXPECT_EQ(HIWORD(gNotices[0].wParam), EN_UPDATE);
    EXPECT_EQ(HIWORD(gNotices[1].wParam), EN_CHANGE);

    SendMessageW(edit, EM_SETSEL, 2, 4);
    // A typed character replaces the selection 2..4, removing 23, and the caret lands after it at
    // 3.
    SendMessageW(edit, WM_CHAR, 'x', 0);
    WCHAR text[32] = {};
    GetWindowTextW(edit, text, 32);
    EXPECT_EQ(std::u16string(text), u"01x456789");
    EXPECT_EQ(DWORD(SendMessageW(edit, EM_GETSEL, 0, 0)), DWORD(MAKELONG(3, 3)));
    EXPECT_EQ(SendMessageW(edit, EM_GETMODIFY, 0, 0), 1);

    // At the limit: a beep and nothing changes, but the field counts as modified.
    SendMessageW(edit, EM_SETMODIFY, 0, 0);
    // With a limit of 9 the 9-character text is full, so the next character only beeps; the sound
    // log is reset first so that exactly this beep is counted.
    SendMessageW(edit, EM_LIMITTEXT, 9, 0);
    AudioServicesResetPlayedSounds();
    SendMessageW(edit, WM_CHAR, 'y', 0);
    EXPECT_EQ(AudioServicesGetPlayedSounds().size(), 1u);
    GetWindowTextW(edit, text, 32);
    EXPECT_EQ(std::u16string(text), u"01x456789");
    EXPECT_EQ(SendMessageW(edit, EM_GETMODIFY, 0, 0), 1);

    // Same text: no notification, selection kept.
    gNotices.clear();
    SendMessageW(edit, EM_SETSEL, 1, 2);
    SetWindowTextW(edit, u"01x456789");
    EXPECT_TRUE(gNotices.empty());
    EXPECT_EQ(DWORD(SendMessageW(edit, EM_GETSEL, 0, 0)), DWORD(MAKELONG(1, 2)));
    // A replacement that keeps the length within the limit fits.
    SendMessageW(edit, WM_CHAR, 'y', 0);
    GetWindowTextW(edit, text, 32);
    EXPECT_EQ(std::u16string(text), u"0yx456789");
    EXPECT_EQ(AudioServicesGetPlayedSounds().size(), 1u);

    HWND number = Child(u"edit", ES_NUMBER, 300, 30);
    // ES_NUMBER drops the letter and keeps the digit.
    SendMessageW(number, WM_CHAR, 'a', 0);
    SendMessageW(number, WM_CHAR, '4', 0);
    GetWindowTextW(number, text, 32);
    EXPECT_EQ(std::u16string(text), u"4");
    HWND readOnly = Child(u"edit", ES_READONLY, 300, 30, u"keep");
    // Neither Backspace nor typing changes a read-only field.
    SendMessageW(readOnly, EM_SETSEL, 4, 4);
    SendMessageW(readOnly, WM_KEYDOWN, VK_BACK, 0);
    SendMessageW(readOnly, WM_CHAR, 'z', 0);
    GetWindowTextW(readOnly, text, 32);
    EXPECT_EQ(std::u16string(text), u"keep");
}

TEST_F(Controls, EditArrowKeysMoveTheCaretAndShiftExtendsFromTheAnchor)
{
    HWND edit = Child(u"edit", 0, 300, 30, u"0123456789");
    ASSERT_NE(edit, nullptr);
    struct Key
    {
        WPARAM key;
        bool shift;
    };
    // Each key records whether the left Shift is held while it is sent.
    const Key left{VK_LEFT, false}, right{VK_RIGHT, false}, up{VK_UP, false}, down{VK_DOWN, false};
    const Key sLeft{VK_LEFT, true}, sRight{VK_RIGHT, true}, sUp{VK_UP, true}, sDown{VK_DOWN, true};
    struct Case
    {
        int start, end;
        std::vector<Key> keys;
        int expectedStart, expectedEnd;
    };
    // For example, in {5, 5, {sLeft, sLeft, sRight}} the anchor stays at 5 while the moving end
    // goes to 4, 3 and back to 4, giving 4..5. On this single line, Up and Down jump to the start
    // and the end.
    const Case cases[] = {
        // Without Shift: the caret moves, a selection collapses to the side the key points at.
        {3, 6, {left}, 3, 3},
        {3, 6, {right}, 6, 6},
        {3, 6, {up}, 3, 3},
        {3, 6, {down}, 6, 6},
        {0, 0, {left}, 0, 0},
        {10, 10, {right}, 10, 10},
        {5, 5, {up}, 0, 0},
        {5, 5, {down}, 10, 10},
        // With Shift: the anchor is where the first extension started.
        {5, 5, {sLeft}, 4, 5},
        {5, 5, {sLeft, sLeft}, 3, 5},
        {5, 5, {sLeft, sLeft, sRight}, 4, 5},
        {5, 5, {sRight, sRight}, 5, 7},
        {5, 5, {sRight, sRight, sLeft}, 5, 6},
        {0, 0, {sLeft}, 0, 0},
        {5, 5, {sUp}, 0, 5},
        {5, 5, {sRight, sRight, sUp}, 0, 5},
        {5, 5, {sDown}, 5, 10},
        {5, 5, {sLeft, sDown}, 5, 10},
        {3, 3, {sRight, down}, 4, 4},
    };
    for (size_t n = 0; n < std::size(cases); ++n)
    {
        const Case& c = cases[n];
        SendMessageW(edit, EM_SETSEL, WPARAM(c.start), LPARAM(c.end));
        for (const Key& key : c.keys)
        {
            // Shift is set before each key, so the hook's state matches what that key should see.
            SetShift(key.shift);
            SendMessageW(edit, WM_KEYDOWN, key.key, 0);
        }
        // Shift is released after every case, so the next one starts unshifted.
        SetShift(false);
        EXPECT_EQ(Selection(edit), DWORD(MAKELONG(c.expectedStart, c.expectedEnd))) << "case " << n;
    }
    // An outside selection that does not start at the anchor: Shift+Up keeps its end, Shift+Down starts at
    // the anchor.
    SendMessageW(edit, EM_SETSEL, 5, 5);
    SetShift(true);
    // Shift+Right from 5 fixes the anchor at 5, and the EM_SETSEL that follows sets a selection
    // that does not start there.
    SendMessageW(edit, WM_KEYDOWN, VK_RIGHT, 0);
    SendMessageW(edit, EM_SETSEL, 2, 8);
    SendMessageW(edit, WM_KEYDOWN, VK_UP, 0);
    EXPECT_EQ(Selection(edit), DWORD(MAKELONG(0, 8)));
    SendMessageW(edit, EM_SETSEL, 2, 8);
    SendMessageW(edit, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(Selection(edit), DWORD(MAKELONG(5, 10)));
    SetShift(false);

    // Only the left Shift key counts.
    CEventManager::Get().InvokeHook(WH_KEYBOARD, HC_ACTION, VK_RSHIFT, 0);
    SendMessageW(edit, EM_SETSEL, 5, 5);
    SendMessageW(edit, WM_KEYDOWN, VK_LEFT, 0);
    EXPECT_EQ(Selection(edit), DWORD(MAKELONG(4, 4)));
}

TEST_F(Controls, EditCaretFollowsFocusAndAnEmptySelection)
{
    HWND edit = Child(u"edit", 0, 300, 30, u"hello");
    HWND readOnly = Child(u"edit", ES_READONLY, 300, 30, u"fixed");
    ASSERT_NE(edit, nullptr);
    ASSERT_NE(readOnly, nullptr);
    CWindowManager& manager = CWindowManager::Get();

    SendMessageW(readOnly, WM_SETFOCUS, 0, 0);
    // A read-only field taking the focus starts no caret blinking.
    EXPECT_EQ(manager.GetEditBlink(), nullptr); // a read-only field shows no caret
    SendMessageW(edit, WM_SETFOCUS, 0, 0);
    // The focused editable field becomes the one whose caret blinks.
    EXPECT_EQ(manager.GetEditBlink(), edit);

    // The caret is one pixel wide, left of character 3, one line high less a pixel.
    SendMessageW(edit, EM_SETSEL, 3, 3);
    const DWORD position = DWORD(SendMessageW(edit, EM_POSFROMCHAR, 3, 0));
    HDC dc = GetDC(edit);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    ReleaseDC(edit, dc);
    RECT caret{};
    ASSERT_EQ(SendMessageW(edit, WM_BRIX_GETCARETRECT, 0, reinterpret_cast<LPARAM>(&caret)), 1);
    const LONG x = short(LOWORD(position)), y = short(HIWORD(position));
    // Character 3 lies some pixels into the field, so a caret one pixel left of its x still falls
    // inside the field.
    EXPECT_GT(x, 3);
    EXPECT_EQ(caret.left, x - 1);
    EXPECT_EQ(caret.right, x);
    EXPECT_EQ(caret.top, y);
    // Bottom is one pixel short of a full line: with a 16-pixel font, the caret runs from y to
    // y+15.
    EXPECT_EQ(caret.bottom, y + metrics.tmHeight - 1);

    // A blink draws it; moving the caret erases it at its old place first.
    CWindowManager::EditFieldBlink(nullptr, WM_TIMER, 0, 0);
    EXPECT_TRUE(manager.IsCaretDrawn());
    SendMessageW(edit, EM_SETSEL, 4, 4);
    EXPECT_FALSE(manager.IsCaretDrawn());

    // A selection has no caret: the rectangle is left alone.
    SendMessageW(edit, EM_SETSEL, 1, 4);
    // Set to 7s so that any write to the rectangle would show.
    RECT untouched{7, 7, 7, 7};
    EXPECT_EQ(SendMessageW(edit, WM_BRIX_GETCARETRECT, 0, reinterpret_cast<LPARAM>(&untouched)), 0);
    EXPECT_EQ(untouched.left, 7);
    EXPECT_EQ(untouched.bottom, 7);

    // Losing the focus ends the blinking; a field that never had the caret leaves it alone.
    SendMessageW(readOnly, WM_KILLFOCUS, 0, 0);
    // Removing the focus from the read-only field leaves the blinking field unchanged.
    EXPECT_EQ(manager.GetEditBlink(), edit);
    SendMessageW(edit, WM_KILLFOCUS, 0, 0);
    EXPECT_EQ(manager.GetEditBlink(), nullptr);
}

TEST_F(Controls, EditScrollsWithinItsLines)
{
    // Ten lines of one or two digits, joined by single \n characters: 20 characters in all.
    HWND edit = Child(u"edit", ES_MULTILINE, 300, 100, u"1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    ASSERT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 10);
    RECT rect{};
    SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&rect));
    HDC dc = GetDC(edit);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    ReleaseDC(edit, dc);
    // A page of four lines: the formatting rectangle four lines high.
    RECT page{rect.left, rect.top, rect.right, rect.top + 4 * metrics.tmHeight + 4};
    SendMessageW(edit, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&page));
    SendMessageW(edit, WM_VSCROLL, SB_BOTTOM, 0);
    const DWORD pos = DWORD(SendMessageW(edit, EM_POSFROMCHAR, 0, 0));
    // At the bottom the last four lines show, so character 0 is six line heights above the page, 2
    // pixels below its top edge: with a 16-pixel font, page.top + 2 - 96.
    EXPECT_EQ(short(HIWORD(pos)), short(page.top + 2 - 6 * metrics.tmHeight));
    // A click above everything lands on the first line; right of the end, at the end.
    SendMessageW(edit, WM_VSCROLL, SB_TOP, 0);
    // The y of -5 is read as a signed word above the first line, so the nearest character is 0; a
    // point beyond all the text gives 20, the text's length.
    EXPECT_EQ(SendMessageW(edit, EM_CHARFROMPOS, 0, MAKELPARAM(0, -5)), 0);
    EXPECT_EQ(SendMessageW(edit, EM_CHARFROMPOS, 0, MAKELPARAM(2000, 30000)), 20);
}

TEST_F(Controls, HeaderLaysOutClicksAndResizes)
{
    HWND header = Child(u"sysheader32", 0, 300, 20);
    ASSERT_NE(header, nullptr);
    for (int width : {50, 60, 70})
    {
        HDITEMA item{};
        item.mask = HDI_WIDTH | HDI_TEXT;
        item.cxy = width;
        char16_t text[] = u"col"; // the class is registered wide: its texts are UTF-16
        item.pszText = reinterpret_cast<LPSTR>(text);
        // Index 100 is past the end, so each item is appended; the return value is the new index,
        // 0, 1 and 2, which width / 10 - 5 gives for 50, 60 and 70.
        EXPECT_EQ(SendMessageW(header, HDM_INSERTITEMA, 100, reinterpret_cast<LPARAM>(&item)), width / 10 - 5);
    }
    EXPECT_EQ(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0), 3);
    // A layout pass runs at a paint; the last item takes the rest of the width.
    UpdateWindow(header);
    SendMessageW(header, WM_PAINT, 0, 0);
    HDITEMA read{};
    read.mask = HDI_WIDTH;
    ASSERT_TRUE(SendMessageW(header, HDM_GETITEMA, 2, reinterpret_cast<LPARAM>(&read)));
    // 300 less 50 and 60 leaves 190 for the last item.
    EXPECT_EQ(read.cxy, 190);
    // Index 3 is past the three items, so the call fails.
    EXPECT_FALSE(SendMessageW(header, HDM_GETITEMA, 3, reinterpret_cast<LPARAM>(&read)));

    // A press three pixels into the second item resizes the first, to no less than 8 pixels.
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(53, 5));
    SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(2, 5));
    SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(2, 5));
    read.mask = HDI_WIDTH;
    SendMessageW(header, HDM_GETITEMA, 0, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(read.cxy, 8);
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].code, UINT(HDN_ITEMCHANGEDA));

    // Moving four pixels is still a click; five starts a drag.
    gNotices.clear();
    // A 4-pixel move ends in HDN_ITEMCLICKA; the second gesture moves 5 pixels, is a drag and
    // records no notice, so only one notice is counted.
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 5));
    SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(44, 5));
    SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(44, 5));
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 5));
    SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(45, 5));
    SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(45, 5));
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].code, UINT(HDN_ITEMCLICKA));

    // Dragging the first item onto the right half of the last moves it to the end; dropping an item on its
    // own left half moves nothing.
    for (int i = 0; i < 3; ++i)
    {
        HDITEMA width{};
        width.mask = HDI_WIDTH;
        width.cxy = 50 + 10 * i;
        SendMessageW(header, HDM_SETITEMA, WPARAM(i), reinterpret_cast<LPARAM>(&width));
    }
    InvalidateRect(header, nullptr, TRUE);
    SendMessageW(header, WM_PAINT, 0, 0); // the layout pass: 0-50, 50-110, 110-300
    gNotices.clear();
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(25, 5));
    // The drop at 250 is in the right half of the last item, which spans 110 to 300.
    SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(250, 5));
    SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(250, 5));
    ASSERT_EQ(gNotices.size(), 1u);
    EXPECT_EQ(gNotices[0].code, UINT(HDN_ENDDRAG));
    read.mask = HDI_WIDTH;
    SendMessageW(header, HDM_GETITEMA, 0, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(read.cxy, 60); // the old second item leads now
    SendMessageW(header, HDM_GETITEMA, 2, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(read.cxy, 50); // the moved item is last: 300 less 60 and the 190 the old last one was given
    gNotices.clear();
    // Press at 40 and drop at 20 both lie in the first item, now 0 to 60; the drop is in its own
    // left half, so there is no notice and no move.
    SendMessageW(header, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 5));
    SendMessageW(header, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(20, 5));
    SendMessageW(header, WM_LBUTTONUP, 0, MAKELPARAM(20, 5));
    EXPECT_TRUE(gNotices.empty());
    SendMessageW(header, HDM_GETITEMA, 0, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(read.cxy, 60);

    char16_t buffer[8] = {};
    read.mask = HDI_TEXT;
    read.pszText = reinterpret_cast<LPSTR>(buffer);
    // Room for 3 characters copies two plus the terminator: co.
    read.cchTextMax = 3;
    SendMessageW(header, HDM_GETITEMA, 1, reinterpret_cast<LPARAM>(&read));
    EXPECT_EQ(std::u16string(buffer), u"co");
}

TEST_F(Controls, TrackBarRangePositionAndTicks)
{
    // Both class names must behave as the same trackbar.
    for (LPCWSTR name : {u"msctls_trackbar32", u"toolbarwindow32"})
    {
        HWND bar = Child(name, 0, 216, 30);
        ASSERT_NE(bar, nullptr);
        SendMessageW(bar, TBM_SETRANGE, FALSE, MAKELPARAM(0, 100));
        SendMessageW(bar, TBM_SETPOS, FALSE, 40);
        EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 40);

        gNotices.clear();
        // A click at x 2, the left end, moves the position to the minimum 0. The parent gets
        // WM_HSCROLL with TB_THUMBTRACK, then TB_THUMBPOSITION, with position 0 in the high word.
        SendMessageW(bar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 10));
        SendMessageW(bar, WM_LBUTTONUP, 0, MAKELPARAM(2, 10));
        EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 0);
        ASSERT_EQ(gNotices.size(), 2u);
        EXPECT_EQ(gNotices[0].wParam, WPARAM(MAKELONG(TB_THUMBTRACK, 0)));
        EXPECT_EQ(gNotices[1].wParam, WPARAM(MAKELONG(TB_THUMBPOSITION, 0)));

        // The maximum 0xFFFF is read back as a signed 16-bit word, -1, and the position 40 is
        // moved to the new minimum 5.
        SendMessageW(bar, TBM_SETRANGE, FALSE, MAKELPARAM(5, 0xFFFF));
        EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMIN, 0, 0), 5);
        EXPECT_EQ(SendMessageW(bar, TBM_GETRANGEMAX, 0, 0), -1);
        EXPECT_EQ(SendMessageW(bar, TBM_GETPOS, 0, 0), 5);
    }
    struct Case
    {
        DWORD style;
        int frequency;
        LRESULT ticks;
    };
    // Over a range of 0 to 10, auto ticks at frequency 0 give 2, as does frequency 5 without
    // TBS_AUTOTICKS, while TBS_NOTICKS gives none.
    for (const Case& c : {Case{TBS_AUTOTICKS, 0, 2}, Case{TBS_AUTOTICKS, 5, 4}, Case{0, 5, 2}, Case{TBS_NOTICKS, 1, 0}})
    {
        HWND bar = Child(u"msctls_trackbar32", c.style, 216, 30);
        SendMessageW(bar, TBM_SETRANGE, FALSE, MAKELPARAM(0, 10));
        SendMessageW(bar, TBM_SETTICFREQ, WPARAM(c.frequency), 0);
        EXPECT_EQ(SendMessageW(bar, TBM_GETNUMTICS, 0, 0), c.ticks) << c.style << "/" << c.frequency;
    }
}
