/*
 * A track bar whose state is held in four value slots of the window's CHWindow object: position,
 * range minimum, range maximum and tick frequency. Get and Set are the only way to that state. Any
 * message that changes the range or the position clamps the position back into the range. A press
 * or drag of the left button captures the mouse, turns the x coordinate into a position and
 * notifies the parent with WM_HSCROLL or WM_VSCROLL. The channel, tick and thumb geometry are
 * worked out on each request from the current client rectangle.
 */
#include "Controls/CControlTrackBar.h"

#include "Windows/CHWindow.h"

#include <commctrl.h>

#include <algorithm>

namespace CControlTrackBarLocal
{
// Slot indices handed to CHWindow::GetValue and SetValue. The four must stay distinct, or two
// settings would share one slot.
constexpr int kValuePosition = 5000;
constexpr int kValueMinimum = 5001;
constexpr int kValueMaximum = 5002;
constexpr int kValueFrequency = 5003;

// Gives 0 when hwnd has no CHWindow, so such a control reads as the range 0..0 at position 0.
int32_t Get(HWND hwnd, int index)
{
    CHWindow* window = CHWindow::FromHandle(hwnd);
    return window != nullptr ? int32_t(window->GetValue(index)) : 0;
}

// Does nothing when hwnd has no CHWindow.
void Set(HWND hwnd, int index, int32_t value)
{
    if (CHWindow* window = CHWindow::FromHandle(hwnd))
        window->SetValue(index, LONG_PTR(value), true);
}

// Lowered to the maximum, then raised to the minimum: the minimum wins when the range is reversed.
int32_t Clamp(HWND hwnd, int64_t value)
{
    value = std::min<int64_t>(value, Get(hwnd, kValueMaximum));
    value = std::max<int64_t>(value, Get(hwnd, kValueMinimum));
    return int32_t(value);
}

void ClampPosition(HWND hwnd)
{
    // Called after every range change. Example: with the range 0..100 and the position at 80,
    // lowering the maximum to 50 moves the position to 50.
    Set(hwnd, kValuePosition, Clamp(hwnd, Get(hwnd, kValuePosition)));
}

DWORD Style(HWND hwnd)
{
    return DWORD(GetWindowLongW(hwnd, GWL_STYLE));
}

void Notify(HWND hwnd, WORD code)
{
    // The high word carries only the low 16 bits of the position. The lParam is the control's own
    // handle.
    const UINT message = (Style(hwnd) & TBS_VERT) != 0 ? WM_VSCROLL : WM_HSCROLL;
    SendMessageW(GetParent(hwnd), message, MAKEWPARAM(code, WORD(Get(hwnd, kValuePosition))),
                 reinterpret_cast<LPARAM>(hwnd));
}

RECT Channel(HWND hwnd)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    const LONG height = client.bottom - client.top;
    // A strip 4 pixels high, centred vertically and inset 5 pixels on each side. Example: a client
    // area 200 by 20 gives left 5, top 8, right 195, bottom 12.
    RECT channel{client.left + 5, client.top + (height - 4) / 2, client.right - 5, 0};
    channel.bottom = channel.top + 4;
    return channel;
}

int32_t TickCount(HWND hwnd)
{
    const DWORD style = Style(hwnd);
    if ((style & TBS_NOTICKS) != 0)
        return 0;
    // When none of the style bits in this mask are set, the count is 2 whatever the frequency.
    if ((style & 0xD) == 0)
        return 2;
    const int32_t frequency = Get(hwnd, kValueFrequency);
    const int64_t span = int64_t(Get(hwnd, kValueMaximum)) - Get(hwnd, kValueMinimum);
    // A frequency of 0 also gives 2. Example: range 0..10 with frequency 5 gives 10 / 5 + 2 = 4
    // ticks.
    return int32_t((frequency != 0 ? span / frequency : 0) + 2);
}

void PositionFromX(HWND hwnd, int x)
{
    RECT client{};
    GetClientRect(hwnd, &client);
    // The usable track runs from 8 pixels in on the left to 9 pixels in on the right. An x outside
    // it maps to the minimum or the maximum.
    const LONG left = client.left + 8, right = client.right - 8 - 1;
    float ratio = 0.0f;
    if (x <= left)
        ratio = 0.0f;
    else if (x >= right)
        ratio = 1.0f;
    else
        ratio = float(x - left) / float(right - left);
    const int64_t minimum = Get(hwnd, kValueMinimum), maximum = Get(hwnd, kValueMaximum);
    // The range is worked in 64 bits so that a wide 32-bit span cannot overflow. Example: client
    // width 116 gives left 8 and right 107. Then x = 57 gives ratio 49/99, and with the range
    // 0..100 the position becomes 0 + int(49.49) = 49.
    Set(hwnd, kValuePosition, Clamp(hwnd, minimum + int64_t(ratio * float(maximum - minimum))));
    InvalidateRect(hwnd, nullptr, TRUE);
    // Every press and every move while dragging redraws the whole control and sends TB_THUMBTRACK,
    // even when the position has not changed.
    Notify(hwnd, TB_THUMBTRACK);
}
} // namespace CControlTrackBarLocal

using namespace CControlTrackBarLocal;

LRESULT CALLBACK CControlTrackBar::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg)
    {
        case WM_CREATE:
        {
            // Default creation runs first. A nonzero result is passed back unchanged, and no
            // frequency is set.
            const LRESULT result = DefWindowProcW(hwnd, msg, wParam, lParam);
            if (result != 0)
                return result;
            // Goes through this procedure's TBM_SETTICFREQ case, so a new control starts with a
            // frequency of 1 and not 0.
            SendMessageW(hwnd, TBM_SETTICFREQ, 1, 0);
            return 0;
        }
        case WM_LBUTTONDOWN:
            if (IsWindowEnabled(hwnd))
            {
                // Capturing the mouse lets the moves and the release reach this window even
                // outside it. A click on a disabled control is swallowed and changes nothing.
                SetCapture(hwnd);
                // The cast to short keeps a coordinate left of the client area negative, so it
                // clamps to the minimum.
                PositionFromX(hwnd, short(LOWORD(lParam)));
            }
            return 0;
        case WM_MOUSEMOVE:
            // Only a drag that began with a press on this window (and so holds the capture) moves
            // the thumb.
            if ((wParam & MK_LBUTTON) != 0 && GetCapture() == hwnd)
                PositionFromX(hwnd, short(LOWORD(lParam)));
            return 0;
        case WM_LBUTTONUP:
            if (GetCapture() == hwnd)
            {
                ReleaseCapture();
                RECT client{};
                GetClientRect(hwnd, &client);
                const POINT point{short(LOWORD(lParam)), short(HIWORD(lParam))};
                // TB_THUMBPOSITION is sent only when the button is released inside the client
                // area. A release outside it ends the drag quietly and leaves the last tracked
                // position.
                if (point.x >= client.left && point.x < client.right && point.y >= client.top &&
                    point.y < client.bottom)
                    Notify(hwnd, TB_THUMBPOSITION);
            }
            return 0;
        case TBM_GETPOS:
            return Get(hwnd, kValuePosition);
        case TBM_GETRANGEMIN:
            return Get(hwnd, kValueMinimum);
        case TBM_GETRANGEMAX:
            return Get(hwnd, kValueMaximum);
        case TBM_SETPOS:
            // Takes the full 32-bit lParam and clamps it. A nonzero wParam asks for a redraw.
            Set(hwnd, kValuePosition, Clamp(hwnd, int32_t(lParam)));
            if (wParam != 0)
                InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TBM_SETRANGE:
            // The two halves are read as signed 16-bit values: MAKELPARAM(0, 100) sets 0..100.
            // Neither message reorders the bounds, so in a reversed range Clamp settles on the
            // minimum.
            Set(hwnd, kValueMinimum, short(LOWORD(lParam)));
            Set(hwnd, kValueMaximum, short(HIWORD(lParam)));
            ClampPosition(hwnd);
            if (wParam != 0)
                InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TBM_SETRANGEMIN:
        case TBM_SETRANGEMAX:
            // Unlike TBM_SETRANGE, these take the full 32-bit lParam for the one bound.
            Set(hwnd, msg == TBM_SETRANGEMIN ? kValueMinimum : kValueMaximum, int32_t(lParam));
            ClampPosition(hwnd);
            if (wParam != 0)
                InvalidateRect(hwnd, nullptr, TRUE);
            return 0;
        case TBM_GETTICPOS:
        {
            const int32_t count = TickCount(hwnd);
            // Gives -1 when there are no ticks or when the index is at or past the count.
            if ((Style(hwnd) & TBS_NOTICKS) != 0 || count <= 0 || int64_t(wParam) >= count)
                return -1;
            const RECT channel = Channel(hwnd);
            // Ticks are spaced evenly from the channel's left edge, plus 3. Example: client width
            // 200 gives a channel from 5 to 195. With 2 ticks, index 1 gives 5 + 190 * 1 / 2 + 3 =
            // 103.
            return channel.left + LONG(int64_t(wParam) * (channel.right - channel.left) / count) + 3;
        }
        case TBM_GETNUMTICS:
            return TickCount(hwnd);
        case TBM_SETTICFREQ:
            // Stored as given. A frequency of 0 is allowed, and TickCount then gives 2.
            Set(hwnd, kValueFrequency, int32_t(wParam));
            return 0;
        case TBM_GETTHUMBRECT:
            // A null lParam is ignored, and the message still returns 0.
            if (auto* rect = reinterpret_cast<RECT*>(lParam))
            {
                RECT channel = Channel(hwnd);
                channel.left += 3;
                channel.right -= 3;
                const int64_t minimum = Get(hwnd, kValueMinimum), maximum = Get(hwnd, kValueMaximum);
                const float ratio =
                    maximum == minimum ? 0.0f : float(Get(hwnd, kValuePosition) - minimum) / float(maximum - minimum);
                RECT client{};
                GetClientRect(hwnd, &client);
                // A thumb 7 by 13, centred vertically. Example: client 200 by 20 at the midpoint
                // gives an inset channel of 8..192. The left edge is int(0.5 * 183) + 8 - 3 = 96,
                // the right edge 103, the top 3 and the bottom 16.
                rect->left = LONG(ratio * float(channel.right - channel.left - 1)) + channel.left - 3;
                rect->right = rect->left + 7;
                rect->top = client.top + (client.bottom - client.top - 13) / 2;
                rect->bottom = rect->top + 13;
            }
            return 0;
        case TBM_GETCHANNELRECT:
            if (auto* rect = reinterpret_cast<RECT*>(lParam))
                *rect = Channel(hwnd);
            return 0;
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}
