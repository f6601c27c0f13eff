/*
 * Implements the edit window class. Its state lives in numbered window values: the selection ends
 * and anchor, the limit, font metrics, the formatting rectangle, the scroll offsets, and two heap
 * blocks (the line table and the tab stops) that WM_DESTROY frees. Every text change rewrites the
 * window title, rebuilds the line table from the first affected line, moves the selection and
 * notifies the parent; painting and hit testing then read positions from that table. The first
 * edit field created installs a keyboard hook that tracks the left Shift key for extending
 * selections.
 */
#include "Controls/CControlEditField.h"

#include "Messages/BrixMessages.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

// One hook handle serves every edit field; KeyboardHook passes it on to the next hook in the
// chain.
std::atomic<HHOOK> CControlEditField::mHookHnd{nullptr};
std::atomic<bool> CControlEditField::mHookActive{false};
// Written by KeyboardHook and read by Keys to decide whether arrow keys extend the selection.
std::atomic<bool> CControlEditField::mShiftDown{false};

namespace CControlEditFieldLocal
{
enum : int
{
    // Window value indices. kLines and kTabStops hold heap pointers; the rest are numbers:
    // selection values in characters, rectangle and metrics in pixels, vertical scroll in lines,
    // horizontal scroll in average character widths.
    kSelStart = 5000,
    kSelEnd = 5001,
    kAnchor = 5002,
    kEventMask = 5003,
    kLimit = 5004,
    kModified = 5005,
    kLineHeight = 5006,
    kAverageWidth = 5007,
    kLines = 5008,
    kTabStops = 5009,
    kRectLeft = 5010,
    kRectTop = 5011,
    kRectRight = 5012,
    kRectBottom = 5013,
    kRectWidth = 5014,
    kRectHeight = 5015,
    kHScroll = 5016,
    kVScroll = 5017,
};

// One displayed line: its start offset in the text and its character count, including any line
// break that ends it.
struct Line
{
    uint32_t start;
    uint32_t length;
};
using Lines = std::vector<Line>;

LONG_PTR Get(HWND hwnd, int index)
{
    CHWindow* window = CHWindow::FromHandle(hwnd);
    return window != nullptr ? window->GetValue(index) : 0;
}

void Set(HWND hwnd, int index, LONG_PTR value)
{
    if (CHWindow* window = CHWindow::FromHandle(hwnd))
        window->SetValue(index, value, true);
}

std::u16string Text(HWND hwnd)
{
    CHWindow* window = CHWindow::FromHandle(hwnd);
    return window != nullptr ? window->GetTitle().GetUTF16() : std::u16string();
}

DWORD Style(HWND hwnd)
{
    return DWORD(GetWindowLongW(hwnd, GWL_STYLE));
}

Lines& LinesOf(HWND hwnd)
{
    // The table is created on first use and belongs to the window until FreeBlocks deletes it.
    auto* lines = reinterpret_cast<Lines*>(Get(hwnd, kLines));
    if (lines == nullptr)
    {
        lines = new Lines;
        Set(hwnd, kLines, reinterpret_cast<LONG_PTR>(lines));
    }
    return *lines;
}

int Width(HWND hwnd, const std::u16string& text, size_t from, size_t count)
{
    // Pixel width of count characters starting at from; zero characters return at once without a
    // device context.
    if (count == 0)
        return 0;
    HDC dc = GetDC(hwnd);
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<LPCWSTR>(text.data() + from), int(count), &size);
    ReleaseDC(hwnd, dc);
    return int(size.cx);
}

uint32_t LineLength(HWND hwnd, const std::u16string& text, size_t from)
{
    // A single-line field keeps all remaining text on one line. A multiline field breaks after a
    // line break or where the text reaches the rectangle width.
    const size_t remaining = text.size() - from;
    if (remaining == 0)
        return 0;
    if ((Style(hwnd) & ES_MULTILINE) == 0)
        return uint32_t(remaining);
    const LONG_PTR width = Get(hwnd, kRectWidth);
    size_t lastSpace = SIZE_MAX;
    for (size_t i = 0; i < remaining; ++i)
    {
        const char16_t c = text[from + i];
        // A CR LF pair ends the line and both characters stay in it, so "ab\r\ncd" from 0 gives a
        // length of 4.
        if (c == u'\r' && i + 1 < remaining && text[from + i + 1] == u'\n')
            return uint32_t(i + 2);
        if (c == u'\r' || c == u'\n')
            return uint32_t(i + 1);
        if (std::iswspace(wint_t(c)))
            lastSpace = i;
        // Wraps after the last whitespace seen, or after the character that reached the width if
        // there is none. If "hello world" overflows at the "r", the length is 6 and "world" starts
        // the next line.
        if (Width(hwnd, text, from, i + 1) >= width)
            return uint32_t(lastSpace != SIZE_MAX ? lastSpace + 1 : i + 1);
    }
    return uint32_t(remaining);
}

void Rebuild(HWND hwnd, size_t position)
{
    Lines& lines = LinesOf(hwnd);
    const std::u16string text = Text(hwnd);
    // Keeps every line before the one holding position and resumes from that line's start. A
    // position outside every line clears the table and starts again from 0.
    size_t resume = 0;
    auto found = std::find_if(lines.begin(), lines.end(), [&](const Line& line) {
        return line.length == 0 ? position == line.start
                                : position >= line.start && position <= size_t(line.start) + line.length - 1;
    });
    if (found != lines.end())
    {
        resume = found->start;
        lines.erase(found, lines.end());
    }
    else
        lines.clear();
    // An empty text still gets one empty line, so the table is never empty after a rebuild; a
    // zero-length line also ends the loop.
    while (resume < text.size() || lines.empty())
    {
        const uint32_t length = LineLength(hwnd, text, resume);
        lines.push_back(Line{uint32_t(resume), length});
        if (length == 0)
            break;
        resume += length;
    }
}

size_t LineOf(HWND hwnd, LONG_PTR index)
{
    const Lines& lines = LinesOf(hwnd);
    // Index -1 means the selection start.
    if (index == -1)
        index = Get(hwnd, kSelStart);
    for (size_t i = 0; i < lines.size(); ++i)
    {
        const Line& line = lines[i];
        if (line.length == 0 ? index == LONG_PTR(line.start)
                             : index >= LONG_PTR(line.start) && index <= LONG_PTR(line.start + line.length - 1))
            return i;
    }
    if (index == LONG_PTR(Text(hwnd).size()) && !lines.empty())
        return lines.size() - 1;
    return 0;
}

POINT UnscrolledPosition(HWND hwnd, LONG_PTR index)
{
    const size_t line = LineOf(hwnd, index);
    const Lines& lines = LinesOf(hwnd);
    const std::u16string text = Text(hwnd);
    const size_t start = lines.empty() ? 0 : lines[line].start;
    // Negative indices clamp to 0 and large ones to the text length. x is the width from the line
    // start to that point, and y is the line number times the line height.
    const size_t end = std::min<size_t>(size_t(std::max<LONG_PTR>(index, 0)), text.size());
    const int x = end > start ? Width(hwnd, text, start, end - start) : 0;
    return POINT{x, LONG(line * size_t(Get(hwnd, kLineHeight)))};
}

void Notify(HWND hwnd)
{
    // Mask value 2 sends EN_UPDATE and value 1 sends EN_CHANGE, in that order; WM_CREATE sets 3,
    // so both are sent.
    const LONG_PTR mask = Get(hwnd, kEventMask);
    const WORD id = WORD(GetWindowLongW(hwnd, GWL_ID));
    if (mask & 2)
        SendMessageA(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(id, EN_UPDATE), reinterpret_cast<LPARAM>(hwnd));
    if (mask & 1)
        SendMessageA(GetParent(hwnd), WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(hwnd));
}

void SetSelection(HWND hwnd, LONG_PTR start, LONG_PTR end)
{
    const auto n = LONG_PTR(Text(hwnd).size());
    // start -1 collapses the selection to 0, and (0, -1) selects everything. Otherwise each end is
    // clamped, so (2, 99) on five characters becomes (2, 5); a reversed pair stays reversed.
    if (start == -1)
        start = end = 0;
    else if (start == 0 && end == -1)
        end = n;
    else
    {
        start = std::clamp<LONG_PTR>(start, 0, n);
        end = std::clamp<LONG_PTR>(end, 0, n);
    }
    // When this field owns the blinking caret, the caret is hidden before the ends change and
    // shown again after them.
    const bool caret = CWindowManager::Get().GetEditBlink() == hwnd;
    if (caret)
        CWindowManager::Get().SetEditBlinkVisible(false);
    Set(hwnd, kSelStart, start);
    Set(hwnd, kSelEnd, end);
    if (caret)
        CWindowManager::Get().SetEditBlinkVisible(true);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void Edit(HWND hwnd, const std::u16string* insert, bool forward)
{
    if ((Style(hwnd) & ES_READONLY) != 0)
        return;
    std::u16string text = Text(hwnd);
    // Stored selection values can exceed the text after an outside change, so both are clamped to
    // its length first.
    LONG_PTR start = std::min<LONG_PTR>(Get(hwnd, kSelStart), LONG_PTR(text.size()));
    LONG_PTR end = std::min<LONG_PTR>(Get(hwnd, kSelEnd), LONG_PTR(text.size()));
    if (start > end)
        std::swap(start, end); // a reversed selection from an outside EM_SETSEL edits the same range
    LONG_PTR caret = start;
    // An insertion replaces the selection. Without one, a non-empty selection is deleted;
    // otherwise Delete removes the character after the caret and Backspace the one before, moving
    // the caret back. At either end nothing is removed, yet the title, lines, selection and
    // notifications below still run.
    if (insert != nullptr)
    {
        std::u16string next = text.substr(0, size_t(start)) + *insert + text.substr(size_t(end));
        // The limit applies to the whole resulting text: with limit 5 and "abcd", one typed
        // character makes 5 and is accepted, and a sixth beeps.
        if (LONG_PTR(next.size()) > Get(hwnd, kLimit))
        {
            MessageBeep(MB_OK); // over the limit: nothing changes
            return;
        }
        text = std::move(next);
        caret = start + LONG_PTR(insert->size());
    }
    else if (start != end)
        text.erase(size_t(start), size_t(end - start));
    else if (forward && size_t(start) < text.size())
        text.erase(size_t(start), 1);
    else if (!forward && start > 0)
    {
        text.erase(size_t(start - 1), 1);
        caret = start - 1;
    }
    if (CHWindow* window = CHWindow::FromHandle(hwnd))
        window->SetTitle(NString(text));
    // Rebuilding from one character before the edit point covers a previous line that may now wrap
    // or merge differently: an edit at offset 10 resumes from the line holding offset 9.
    Rebuild(hwnd, start > 0 ? size_t(start - 1) : 0);
    // Caret 0 is passed as start -1, which SetSelection turns into an empty selection at 0.
    SetSelection(hwnd, caret == 0 ? -1 : caret, caret);
    Notify(hwnd);
    InvalidateRect(hwnd, nullptr, TRUE);
}

void SetRect(HWND hwnd, WPARAM relative, const RECT* given)
{
    RECT r{LONG(Get(hwnd, kRectLeft)), LONG(Get(hwnd, kRectTop)), LONG(Get(hwnd, kRectRight)),
           LONG(Get(hwnd, kRectBottom))};
    // A relative call adds the given sides to the current ones. An absolute rectangle is inset by
    // 3 pixels left and right and 2 top and bottom, which EM_GETRECT adds back. A null rectangle
    // keeps the current one.
    if (relative != 0 || given == nullptr)
    {
        if (given != nullptr)
        {
            r.left += given->left;
            r.top += given->top;
            r.right += given->right;
            r.bottom += given->bottom;
        }
    }
    else
        r = RECT{given->left + 3, given->top + 2, given->right - 3, given->bottom - 2};
    Set(hwnd, kRectLeft, r.left);
    Set(hwnd, kRectTop, r.top);
    Set(hwnd, kRectRight, r.right);
    Set(hwnd, kRectBottom, r.bottom);
    Set(hwnd, kRectWidth, r.right - r.left);
    Set(hwnd, kRectHeight, r.bottom - r.top);
    // Line breaks depend on the width, so the whole table is dropped and rebuilt from 0.
    LinesOf(hwnd).clear();
    Rebuild(hwnd, 0);
}

void ReadMetrics(HWND hwnd)
{
    HDC dc = GetDC(hwnd);
    TEXTMETRICW metrics{};
    // Without a device context the metrics are stored as zero; the divisions by them in
    // CharFromPos and Scroll check for zero first.
    if (dc != nullptr)
    {
        GetTextMetricsW(dc, &metrics);
        ReleaseDC(hwnd, dc);
    }
    Set(hwnd, kLineHeight, metrics.tmHeight);
    Set(hwnd, kAverageWidth, metrics.tmAveCharWidth);
}

LONG_PTR CharFromPos(HWND hwnd, int x, int y)
{
    const Lines& lines = LinesOf(hwnd);
    const LONG_PTR height = Get(hwnd, kLineHeight);
    // The line is found from y plus the scrolled-away lines, minus the rectangle top, divided by
    // the height and clamped to the table: height 16, 2 lines scrolled, top 2 and y 40 give (40 +
    // 32 − 2) / 16 = 4.
    LONG_PTR line = height != 0 ? (y + Get(hwnd, kVScroll) * height - Get(hwnd, kRectTop)) / height : 0;
    line = std::clamp<LONG_PTR>(line, 0, LONG_PTR(lines.size()) - 1);
    const Line& l = lines[size_t(line)];
    const LONG_PTR local = x + Get(hwnd, kHScroll) * Get(hwnd, kAverageWidth) - Get(hwnd, kRectLeft);
    const std::u16string text = Text(hwnd);
    for (uint32_t i = 0; i < l.length; ++i)
    {
        const int o = Width(hwnd, text, l.start, i), t = Width(hwnd, text, l.start, i + 1);
        // Returns the first character whose horizontal middle is at or right of the point, so
        // clicking the left half of a character puts the caret before it. Past every middle, the
        // line end is returned.
        if (o + (t - o) / 2 >= local)
            return l.start + i;
    }
    return l.start + l.length;
}

void Scroll(HWND hwnd, bool vertical, WPARAM wParam)
{
    const WORD code = LOWORD(wParam);
    // Codes 8 and above, SB_ENDSCROLL among them, change nothing and skip the repaint.
    if (code >= 8)
        return;
    if (!vertical)
    {
        const LONG_PTR average = Get(hwnd, kAverageWidth);
        // A page is the rectangle width in average characters, minus one: 200 pixels at 8 each
        // gives 24.
        const LONG_PTR page = average != 0 ? Get(hwnd, kRectWidth) / average - 1 : -1;
        LONG_PTR h = Get(hwnd, kHScroll);
        switch (code)
        {
            case SB_LINELEFT: h = std::max<LONG_PTR>(h - 1, 0); break;
            case SB_LINERIGHT:
            case SB_RIGHT: h += 1; break;
            case SB_PAGELEFT: h = std::max<LONG_PTR>(h - page, 0); break;
            case SB_PAGERIGHT: h += page; break;
            case SB_THUMBPOSITION:
            case SB_THUMBTRACK: h = HIWORD(wParam); break;
            case SB_LEFT: h = 0; break;
            default: break;
        }
        Set(hwnd, kHScroll, h);
    }
    else
    {
        const LONG_PTR height = Get(hwnd, kLineHeight);
        const LONG_PTR f = height != 0 ? Get(hwnd, kRectHeight) / height : 0;
        const auto n = LONG_PTR(LinesOf(hwnd).size());
        LONG_PTR v = Get(hwnd, kVScroll);
        switch (code)
        {
            case SB_LINEUP: v = std::max<LONG_PTR>(v - 1, 0); break;
            case SB_LINEDOWN: v += 1; break;
            case SB_PAGEUP: v = std::max<LONG_PTR>(v - (f - 1), 0); break;
            case SB_PAGEDOWN: v += f - 1; break;
            case SB_THUMBPOSITION:
            case SB_THUMBTRACK: v = HIWORD(wParam); break;
            case SB_TOP: v = 0; break;
            case SB_BOTTOM: v = n; break;
            default: break;
        }
        // The offset is held so that a full page still fits: with 30 lines and 10 visible,
        // SB_BOTTOM asks for 30 and is set back to 20.
        if (uint64_t(v) + uint64_t(f) > uint64_t(n))
            v = std::max<LONG_PTR>(n - f, 0);
        Set(hwnd, kVScroll, v);
    }
    InvalidateRect(hwnd, nullptr, FALSE);
}

void Keys(HWND hwnd, WPARAM key)
{
    const LONG_PTR start = Get(hwnd, kSelStart), end = Get(hwnd, kSelEnd), anchor = Get(hwnd, kAnchor);
    const auto length = LONG_PTR(Text(hwnd).size());
    // Shift comes from the hook's left-Shift flag, not from the key message.
    const bool shift = CControlEditField::mShiftDown.load();
    const bool empty = start == end;
    switch (key)
    {
        case VK_BACK: Edit(hwnd, nullptr, false); break;
        case VK_DELETE: Edit(hwnd, nullptr, true); break;
        // Without Shift, Left moves the caret back one or collapses a selection to its start. With
        // Shift, an empty selection anchors at the caret and grows left, a selection anchored at
        // its start shrinks from the end, and any other grows at its start.
        case VK_LEFT:
            if (!shift)
                empty ? SetSelection(hwnd, std::max<LONG_PTR>(start - 1, 0), std::max<LONG_PTR>(start - 1, 0))
                      : SetSelection(hwnd, start, start);
            else if (empty)
            {
                Set(hwnd, kAnchor, start);
                SetSelection(hwnd, std::max<LONG_PTR>(start - 1, 0), start);
            }
            else if (start == anchor)
                SetSelection(hwnd, anchor, end - 1);
            else
                SetSelection(hwnd, std::max<LONG_PTR>(start - 1, 0), end);
            break;
        // Right mirrors Left; a caret moved past the end is clamped to the text length by
        // SetSelection.
        case VK_RIGHT:
            if (!shift)
                empty ? SetSelection(hwnd, start + 1, start + 1) : SetSelection(hwnd, end, end);
            else if (empty)
            {
                Set(hwnd, kAnchor, start);
                SetSelection(hwnd, start, start + 1);
            }
            else if (start == anchor)
                SetSelection(hwnd, anchor, end + 1);
            else
                SetSelection(hwnd, start + 1, end);
            break;
        // Up and Down jump to the start or end of the whole text, not by one line; with Shift they
        // select to there from the anchor or caret.
        case VK_UP:
            if (!shift)
                empty ? SetSelection(hwnd, 0, 0) : SetSelection(hwnd, start, start);
            else
                SetSelection(hwnd, 0, empty ? start : start == anchor ? anchor : end);
            break;
        case VK_DOWN:
            if (!shift)
                empty ? SetSelection(hwnd, length, length) : SetSelection(hwnd, end, end);
            else
                SetSelection(hwnd, empty ? start : anchor, length);
            break;
        default:
            break;
    }
}

void PaintEditField(HWND hwnd)
{
    const bool caret = CWindowManager::Get().GetEditBlink() == hwnd;
    if (caret)
        CWindowManager::Get().SetEditBlinkVisible(false);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    if (dc != nullptr)
    {
        // The parent is asked for colours before anything is drawn; a disabled field asks as
        // static text.
        SendMessageW(GetParent(hwnd), IsWindowEnabled(hwnd) ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC,
                     reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(hwnd));
        const LONG_PTR height = Get(hwnd, kLineHeight);
        const LONG x = LONG(Get(hwnd, kRectLeft) - Get(hwnd, kHScroll) * Get(hwnd, kAverageWidth));
        LONG y = LONG(Get(hwnd, kRectTop) - Get(hwnd, kVScroll) * height + 1);
        const LONG_PTR start = Get(hwnd, kSelStart), end = Get(hwnd, kSelEnd);
        // The highlight is drawn only while the field has focus. Each line from the first selected
        // one to the last gets a band: the first band starts at the selection start, the last ends
        // at the selection end, and the others run from 0 to the rectangle's right edge.
        if (start != end && GetFocus() == hwnd)
        {
            const size_t first = LineOf(hwnd, start), last = LineOf(hwnd, end);
            const POINT a = UnscrolledPosition(hwnd, start), b = UnscrolledPosition(hwnd, end);
            for (size_t line = first; line <= last; ++line)
            {
                RECT band{line == first ? a.x : 0, LONG(LONG_PTR(line) * height),
                          line == last ? b.x : LONG(Get(hwnd, kRectRight)), LONG(LONG_PTR(line + 1) * height)};
                OffsetRect(&band, x, y);
                FillRect(dc, &band, static_cast<HBRUSH>(GetStockObject(20)));
            }
        }
        // Text is drawn transparent over the bands, and the previous background mode is restored
        // afterwards.
        const int mode = SetBkMode(dc, TRANSPARENT);
        const std::u16string text = Text(hwnd);
        // The tab block holds its count first and then the stops, matching TabbedTextOutW's count
        // and array arguments.
        const auto* tabs = reinterpret_cast<const int32_t*>(Get(hwnd, kTabStops));
        for (const Line& line : LinesOf(hwnd))
        {
            // Lines reaching past the current text are skipped, though y still advances.
            if (size_t(line.start) + line.length <= text.size())
                TabbedTextOutW(dc, x, y, reinterpret_cast<LPCWSTR>(text.data() + line.start), int(line.length),
                               tabs != nullptr ? tabs[0] : 0, tabs != nullptr ? const_cast<INT*>(tabs + 1) : nullptr,
                               0);
            y += LONG(height);
        }
        SetBkMode(dc, mode);
        EndPaint(hwnd, &paint);
    }
    if (caret)
        CWindowManager::Get().SetEditBlinkVisible(true);
}

void FreeBlocks(HWND hwnd)
{
    // Frees both heap blocks and zeroes their values, so a later read finds no block.
    delete reinterpret_cast<Lines*>(Get(hwnd, kLines));
    std::free(reinterpret_cast<void*>(Get(hwnd, kTabStops)));
    Set(hwnd, kLines, 0);
    Set(hwnd, kTabStops, 0);
}
} // namespace CControlEditFieldLocal

using namespace CControlEditFieldLocal;

LRESULT CALLBACK CControlEditField::KeyboardHook(int code, WPARAM wParam, LPARAM lParam)
{
    // Bit 31 of lParam is clear when a key goes down and set when it comes up, so mShiftDown
    // follows the left Shift key.
    if (wParam == VK_LSHIFT)
        mShiftDown = (DWORD(lParam) & 0x80000000u) == 0;
    return CallNextHookEx(mHookHnd.load(), code, wParam, lParam);
}

LRESULT CALLBACK CControlEditField::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
        case WM_CREATE:
        {
            // Only the first edit field created installs the thread keyboard hook.
            if (!mHookActive.exchange(true))
                mHookHnd = SetWindowsHookExA(WH_KEYBOARD, &CControlEditField::KeyboardHook, nullptr, 0);
            // Default creation runs first; a nonzero result is passed on and the field is not set
            // up.
            const LRESULT result = DefWindowProcW(hwnd, msg, wParam, lParam);
            if (result != 0)
                return result;
            // Setup order: the limit, the line table, then the metrics. The client area becomes
            // the rectangle, which also rebuilds the lines. Then come empty tab stops, both
            // notifications, and the 0x7FFF character limit.
            Set(hwnd, kLimit, 0x7FFF);
            LinesOf(hwnd);
            ReadMetrics(hwnd);
            RECT client{};
            GetClientRect(hwnd, &client);
            SendMessageW(hwnd, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&client));
            SendMessageW(hwnd, EM_SETTABSTOPS, 0, 0);
            SendMessageW(hwnd, EM_SETEVENTMASK, 0, 3);
            SendMessageW(hwnd, EM_LIMITTEXT, 0x7FFF, 0);
            return 0;
        }
        case WM_DESTROY:
            FreeBlocks(hwnd);
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_SIZE:
        {
            const LRESULT result = DefWindowProcW(hwnd, msg, wParam, lParam);
            // The rectangle is rebuilt at the current outer origin with the new client size. A 100
            // by 20 client at origin 0,0 becomes 3,2 to 97,18 once EM_SETRECT insets it.
            RECT r{LONG(Get(hwnd, kRectLeft) - 3), LONG(Get(hwnd, kRectTop) - 2), 0, 0};
            r.right = r.left + LOWORD(lParam);
            r.bottom = r.top + HIWORD(lParam);
            SendMessageW(hwnd, EM_SETRECT, 0, reinterpret_cast<LPARAM>(&r));
            return result;
        }
        case WM_SETFOCUS:
            // Only an editable, enabled field takes the blinking caret.
            if ((Style(hwnd) & ES_READONLY) == 0 && IsWindowEnabled(hwnd))
                CWindowManager::Get().SetEditBlink(CHWindow::FromHandle(hwnd));
            return 0;
        case WM_KILLFOCUS:
            if (CWindowManager::Get().GetEditBlink() == hwnd)
                CWindowManager::Get().SetEditBlink(nullptr);
            return 0;
        case WM_SETTEXT:
        {
            const std::u16string old = Text(hwnd);
            const LRESULT result = DefWindowProcW(hwnd, msg, wParam, lParam);
            // The reset runs only when the text really changed: selection and scroll return to the
            // start, the lines are rebuilt and the parent is notified. Setting the same text again
            // does none of this.
            if (Text(hwnd) != old)
            {
                Set(hwnd, kSelStart, 0);
                Set(hwnd, kSelEnd, 0);
                Set(hwnd, kHScroll, 0);
                InvalidateRect(hwnd, nullptr, FALSE);
                SendMessageW(hwnd, WM_VSCROLL, SB_TOP, 0);
                LinesOf(hwnd).clear();
                Rebuild(hwnd, 0);
                Notify(hwnd);
            }
            return result;
        }
        case WM_PAINT:
            PaintEditField(hwnd);
            return 0;
        case WM_SETFONT:
        {
            const LRESULT result = DefWindowProcW(hwnd, msg, wParam, lParam);
            ReadMetrics(hwnd);
            return result;
        }
        case WM_GETDLGCODE:
            return DLGC_HASSETSEL;
        case EM_GETSEL:
        {
            const LONG_PTR start = Get(hwnd, kSelStart), end = Get(hwnd, kSelEnd);
            if (auto* out = reinterpret_cast<DWORD*>(wParam))
                *out = DWORD(start);
            if (auto* out = reinterpret_cast<DWORD*>(lParam))
                *out = DWORD(end);
            // The packed result holds 16 bits per end, so an end at 0xFFFF or beyond makes it -1;
            // the DWORD outputs still get the full values.
            if (start >= 0xFFFF || end >= 0xFFFF)
                return -1;
            return LRESULT(DWORD(MAKELONG(start, end)));
        }
        case EM_SETSEL:
            // Both arguments are read as signed 32-bit values, so -1 keeps its meaning in
            // SetSelection.
            SetSelection(hwnd, LONG_PTR(int32_t(wParam)), LONG_PTR(int32_t(lParam)));
            return 0;
        case EM_GETRECT:
            if (auto* r = reinterpret_cast<RECT*>(lParam))
                *r = RECT{LONG(Get(hwnd, kRectLeft) - 3), LONG(Get(hwnd, kRectTop) - 2),
                          LONG(Get(hwnd, kRectRight) + 3), LONG(Get(hwnd, kRectBottom) + 2)};
            return 0;
        case EM_SETRECT:
            SetRect(hwnd, wParam, reinterpret_cast<const RECT*>(lParam));
            return 0;
        case EM_GETMODIFY:
            return Get(hwnd, kModified) != 0;
        case EM_SETMODIFY:
            Set(hwnd, kModified, LONG_PTR(wParam));
            return 0;
        case EM_GETLINECOUNT:
            return LRESULT(LinesOf(hwnd).size());
        case EM_LINEINDEX:
        {
            const Lines& lines = LinesOf(hwnd);
            // An index past the last line gives -1.
            return wParam < lines.size() ? LRESULT(lines[wParam].start) : -1;
        }
        case EM_LINELENGTH:
            // wParam -1 gives 0. Otherwise the length of the line holding that character is
            // returned, counting any line break.
            if (LONG_PTR(wParam) == -1)
                return 0;
            return LRESULT(LinesOf(hwnd)[LineOf(hwnd, LONG_PTR(wParam))].length);
        case EM_LIMITTEXT:
            Set(hwnd, kLimit, LONG_PTR(wParam));
            return 0;
        case EM_LINEFROMCHAR:
            return LRESULT(LineOf(hwnd, LONG_PTR(int32_t(wParam))));
        case EM_SETTABSTOPS:
        {
            std::free(reinterpret_cast<void*>(Get(hwnd, kTabStops)));
            Set(hwnd, kTabStops, 0);
            // The old block is freed first, so a refused call leaves no tab stops. More than
            // 0x10000 stops, or a count without an array, is refused.
            if (wParam > 0x10000 || (wParam != 0 && lParam == 0))
                return FALSE;
            // One extra int32 in front holds the count, so 3 stops allocate 16 bytes.
            auto* block = static_cast<int32_t*>(std::malloc(wParam * 4 + 4));
            if (block == nullptr)
                return FALSE;
            block[0] = int32_t(wParam);
            if (wParam != 0)
                std::memcpy(block + 1, reinterpret_cast<const void*>(lParam), wParam * 4);
            Set(hwnd, kTabStops, reinterpret_cast<LONG_PTR>(block));
            return TRUE;
        }
        case EM_SETREADONLY:
            SetWindowLongW(hwnd, GWL_STYLE, LONG(wParam != 0 ? Style(hwnd) | ES_READONLY : Style(hwnd) & ~ES_READONLY));
            return 1;
        case EM_POSFROMCHAR:
        {
            const POINT p = UnscrolledPosition(hwnd, LONG_PTR(wParam));
            const LONG_PTR x = p.x + Get(hwnd, kRectLeft) - Get(hwnd, kHScroll) * Get(hwnd, kAverageWidth);
            const LONG_PTR y = p.y + Get(hwnd, kRectTop) - Get(hwnd, kVScroll) * Get(hwnd, kLineHeight);
            // The coordinates are packed as 16-bit words; the caret query reads them back as
            // signed shorts.
            return LRESULT(DWORD(MAKELONG(WORD(x), WORD(y))));
        }
        case EM_CHARFROMPOS:
            // Signed, so that a point above or left of the field finds its first line and character.
            return LRESULT(CharFromPos(hwnd, short(LOWORD(lParam)), short(HIWORD(lParam))));
        case WM_KEYDOWN:
            Keys(hwnd, wParam);
            return 0;
        case WM_CHAR:
        {
            const auto c = char16_t(wParam);
            // Characters that are not printable insert nothing; with ES_NUMBER, only the digits 0
            // to 9 get through.
            if (!std::iswprint(wint_t(c)))
                return 0;
            if ((Style(hwnd) & ES_NUMBER) == 0 || (c >= u'0' && c <= u'9'))
            {
                const std::u16string one(1, c);
                Edit(hwnd, &one, false);
                Set(hwnd, kModified, 1);
            }
            return 0;
        }
        case WM_HSCROLL:
        case WM_VSCROLL:
            Scroll(hwnd, msg == WM_VSCROLL, wParam);
            return 0;
        case WM_LBUTTONDOWN:
        {
            if (GetFocus() != hwnd)
                SetFocus(hwnd);
            // The click point goes through EM_CHARFROMPOS. With MK_SHIFT, a point at or after the
            // start pushes the end outward, and a point before the start becomes the new start.
            const auto c = LONG_PTR(SendMessageW(hwnd, EM_CHARFROMPOS, 0, lParam));
            const LONG_PTR start = Get(hwnd, kSelStart), end = Get(hwnd, kSelEnd);
            if ((wParam & MK_SHIFT) == 0)
                SetSelection(hwnd, c, c);
            else if (c >= start)
                SetSelection(hwnd, start, std::max(end, c));
            else
                SetSelection(hwnd, c, end);
            return 0;
        }
        case EM_SETEVENTMASK:
        {
            // The previous mask is returned to the caller.
            const LONG_PTR previous = Get(hwnd, kEventMask);
            Set(hwnd, kEventMask, LONG_PTR(lParam));
            return previous;
        }
        default:
            // Edit fields accept focus.
            if (msg == WM_BRIX_ACCEPTSFOCUS)
                return 1;
            if (msg == WM_BRIX_GETCARETRECT)
            {
                const LONG_PTR start = Get(hwnd, kSelStart);
                auto* r = reinterpret_cast<RECT*>(lParam);
                // A caret rectangle exists only for an empty selection: one pixel wide, just left
                // of the character's position, and one line high less a pixel.
                if (start != Get(hwnd, kSelEnd) || r == nullptr)
                    return 0;
                const auto pos = DWORD(SendMessageW(hwnd, EM_POSFROMCHAR, WPARAM(start), 0));
                const LONG x = short(LOWORD(pos)), y = short(HIWORD(pos));
                *r = RECT{x - 1, y, x, LONG(y + Get(hwnd, kLineHeight) - 1)};
                return 1;
            }
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}
