/*
 * Implements a header control whose items live in a heap vector attached to the window under one
 * value key, with a mouse-tracking record under a second key. WM_CREATE allocates both and
 * WM_DESTROY frees them, so every other handler must tolerate finding them absent. HDM_ messages
 * insert, delete, read and write items; the text is stored as UTF-16 and converted at the edges
 * according to whether the window procedure is Unicode. Painting runs Layout to place the items
 * from left to right, then asks the parent to draw each owner-draw item. Left-button messages
 * drive a press, drag or resize state machine kept in the tracking record, and report the outcome
 * to the parent through WM_NOTIFY.
 */
#include "Controls/CControlHeader.h"

#include "Text/BrixNarrowText.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowProcedure.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace CControlHeaderLocal
{
// Keys under which the item list and tracking record pointers are stored on the CHWindow; both are
// set at WM_CREATE and cleared in Release.
constexpr int kValueItems = 5000;
constexpr int kValueTracking = 5001;
// Fixed height used for every item rect and for the height that HDM_LAYOUT reports.
constexpr LONG kItemHeight = 20;

// One item owned by the list. Its pszText is nulled on insert and CopyFields never copies it, so
// the item's text lives only in the text member.
struct HeaderItem
{
    HDITEMA item{};
    // Client-area rectangle as of the last Layout; hit testing and painting both read it.
    RECT rect{};
    std::u16string text;
    // Kept in the item so the pointer that HDM_GETITEMA hands out stays valid after the call
    // returns.
    std::string narrow; // the text handed out in the multi-byte form
    // Passed unchanged as DRAWITEMSTRUCT::itemState, where bit 0 is ODS_SELECTED.
    uint32_t flags = 0; // bit 0: pressed
};

// Describes one mouse gesture from button-down to button-up; it is reset to its defaults on every
// button-up.
struct HeaderTrackInfo
{
    POINT start{};
    // For a resize this is the item whose right border moves, which is the left neighbour when the
    // press was near an item's left edge.
    int item = -1;
    int mode = 0; // 0 none, 1 press, 2 drag, 3 resize
    // Latest x: the clamped border position during a resize, or the pointer position during a
    // drag.
    int x = 0;
};

using ItemList = std::vector<HeaderItem*>;

// Returns null before WM_CREATE has stored the list or after Release has cleared it, so every
// caller checks.
ItemList* Items(HWND hwnd)
{
    CHWindow* window = CHWindow::FromHandle(hwnd);
    return window != nullptr ? reinterpret_cast<ItemList*>(window->GetValue(kValueItems)) : nullptr;
}

HeaderTrackInfo* Tracking(HWND hwnd)
{
    CHWindow* window = CHWindow::FromHandle(hwnd);
    return window != nullptr ? reinterpret_cast<HeaderTrackInfo*>(window->GetValue(kValueTracking)) : nullptr;
}

// Decides the character width of every pszText this control reads or writes; a missing window or
// procedure counts as multi-byte.
bool IsUnicode(HWND hwnd)
{
    CHWindow* window = CHWindow::FromHandle(hwnd);
    CWindowProcedure* procedure = window != nullptr ? window->GetWindowProcedure() : nullptr;
    return procedure != nullptr && procedure->IsUnicode();
}

// Null and the callback marker give an empty string. A negative count reads up to the terminator;
// otherwise at most count characters are read, so a count of 0 yields an empty string. On a
// Unicode window the char pointer is reinterpreted as char16_t.
std::u16string ReadText(HWND hwnd, const char* text, int count)
{
    if (text == nullptr || text == LPSTR_TEXTCALLBACKA)
        return {};
    if (IsUnicode(hwnd))
    {
        const auto* wide = reinterpret_cast<const char16_t*>(text);
        size_t n = 0;
        while ((count < 0 || n < size_t(count)) && wide[n] != 0)
            ++n;
        return std::u16string(wide, n);
    }
    size_t n = 0;
    while ((count < 0 || n < size_t(count)) && text[n] != 0)
        ++n;
    return Brixwin::NarrowToWide(std::string(text, n).c_str());
}

// Places the items side by side from x = 0 and makes iOrder match the list position. For example,
// widths 100 and 50 in a 400-wide client give [0,100) and [100,400), and the second item's cxy
// becomes 300.
void Layout(HWND hwnd, ItemList& items)
{
    LONG sum = 0;
    for (size_t i = 0; i < items.size(); ++i)
    {
        HeaderItem& item = *items[i];
        item.rect = RECT{sum, 0, sum + item.item.cxy, kItemHeight};
        item.item.iOrder = int(i);
        sum += item.item.cxy;
    }
    if (!items.empty())
    {
        RECT client{};
        GetClientRect(hwnd, &client);
        HeaderItem& last = *items.back();
        // The last item is always stretched to the client's right edge and its cxy overwritten to
        // match, so any width stored for it is replaced on every layout.
        last.rect.right = client.right;
        last.item.cxy = int(last.rect.right - last.rect.left);
    }
}

// Sends an NMHEADERA to the parent. pitem points at the stored HDITEMA itself, so the parent sees
// the live fields, and the pointer is invalid once the item is deleted.
void Notify(HWND hwnd, UINT code, int index, HeaderItem* item)
{
    NMHEADERA header{};
    header.hdr.hwndFrom = hwnd;
    header.hdr.idFrom = UINT_PTR(GetWindowLongW(hwnd, GWL_ID));
    header.hdr.code = code;
    header.iItem = index;
    header.pitem = item != nullptr ? &item->item : nullptr;
    SendMessageW(GetParent(hwnd), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header));
}

void PaintHeader(HWND hwnd)
{
    ItemList* items = Items(hwnd);
    HeaderTrackInfo* track = Tracking(hwnd);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(hwnd, &paint);
    // BeginPaint must be paired with EndPaint even when there is nothing to draw, so the early
    // exit still ends the paint.
    if (dc == nullptr || items == nullptr || track == nullptr)
    {
        if (dc != nullptr)
            EndPaint(hwnd, &paint);
        return;
    }
    // Rects are recomputed on each paint, so hit testing in WM_LBUTTONDOWN uses the layout that
    // was last drawn.
    Layout(hwnd, *items);
    const UINT id = UINT(GetWindowLongW(hwnd, GWL_ID));
    for (size_t i = 0; i < items->size(); ++i)
    {
        HeaderItem& item = *(*items)[i];
        // Only owner-draw items are painted, by the parent through WM_DRAWITEM; this code draws
        // nothing for the other items.
        if ((item.item.fmt & HDF_OWNERDRAW) == 0)
            continue;
        DRAWITEMSTRUCT draw{};
        draw.CtlType = ODT_HEADER;
        draw.CtlID = id;
        draw.itemID = UINT(i);
        draw.itemAction = ODA_DRAWENTIRE;
        draw.itemState = item.flags;
        draw.hwndItem = hwnd;
        draw.hDC = dc;
        draw.rcItem = item.rect;
        SendMessageA(GetParent(hwnd), WM_DRAWITEM, id, reinterpret_cast<LPARAM>(&draw));
    }
    // Drag and resize feedback is drawn on top of the items only while a gesture in mode 2 or 3
    // names a valid item.
    if ((track->mode == 2 || track->mode == 3) && track->item >= 0 && size_t(track->item) < items->size())
    {
        HGDIOBJ previous = SelectObject(dc, GetStockObject(BLACK_PEN));
        if (track->mode == 2)
        {
            RECT r = (*items)[size_t(track->item)]->rect;
            // The outline follows the pointer's horizontal travel. For example, rect [100,200)
            // with start.x 150 and x 230 is shifted by 80 and drawn at [180,280).
            OffsetRect(&r, track->x - track->start.x, 0);
            MoveToEx(dc, r.left, r.top, nullptr);
            LineTo(dc, r.left, r.bottom - 1);
            LineTo(dc, r.right, r.bottom - 1);
            LineTo(dc, r.right, r.top);
            LineTo(dc, r.left, r.top);
        }
        else
        {
            RECT client{};
            GetClientRect(hwnd, &client);
            MoveToEx(dc, track->x, client.top, nullptr);
            LineTo(dc, track->x, client.bottom);
        }
        SelectObject(dc, previous);
    }
    EndPaint(hwnd, &paint);
}

bool Holds(const RECT& r, POINT p)
{
    // Half-open test: a point exactly on the right edge belongs to the next item.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Copies only the fields whose HDI_ bit is set in mask. For HDI_FILTER only the pvFilter pointer
// value is copied, not the data it points to.
void CopyFields(const HDITEMA& from, HDITEMA& to, UINT mask)
{
    if (mask & HDI_WIDTH)
        to.cxy = from.cxy;
    if (mask & HDI_FORMAT)
        to.fmt = from.fmt;
    if (mask & HDI_LPARAM)
        to.lParam = from.lParam;
    if (mask & HDI_BITMAP)
        to.hbm = from.hbm;
    if (mask & HDI_IMAGE)
        to.iImage = from.iImage;
    if (mask & HDI_ORDER)
        to.iOrder = from.iOrder;
    if (mask & HDI_FILTER)
    {
        to.type = from.type;
        to.pvFilter = from.pvFilter;
    }
}

// Both pointers are read before the window values are cleared so they can still be freed. The
// values are cleared first so no later Items or Tracking call returns freed memory. Each
// HeaderItem is deleted before the vector that held it.
void Release(HWND hwnd)
{
    ItemList* items = Items(hwnd);
    HeaderTrackInfo* track = Tracking(hwnd);
    if (CHWindow* window = CHWindow::FromHandle(hwnd))
    {
        window->SetValue(kValueItems, 0, true);
        window->SetValue(kValueTracking, 0, true);
    }
    if (items != nullptr)
        for (HeaderItem* item : *items)
            delete item;
    delete items;
    delete track;
}
} // namespace CControlHeaderLocal

using namespace CControlHeaderLocal;

LRESULT CALLBACK CControlHeader::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    // Looked up once per message; it is still null while WM_CREATE is handled, and that case does
    // not use it.
    ItemList* items = Items(hwnd);
    switch (msg)
    {
        case WM_CREATE:
        {
            // Default creation runs first; a nonzero result is passed back before anything is
            // allocated.
            const LRESULT result = DefWindowProcW(hwnd, msg, wParam, lParam);
            if (result != 0)
                return result;
            if (CHWindow* window = CHWindow::FromHandle(hwnd))
            {
                window->SetValue(kValueItems, reinterpret_cast<LONG_PTR>(new ItemList), true);
                window->SetValue(kValueTracking, reinterpret_cast<LONG_PTR>(new HeaderTrackInfo), true);
            }
            return 0;
        }
        case WM_DESTROY:
            Release(hwnd);
            return DefWindowProcW(hwnd, msg, wParam, lParam);
        case WM_PAINT:
            PaintHeader(hwnd);
            return 0;
        case HDM_GETITEMCOUNT:
            return items != nullptr ? LRESULT(items->size()) : 0;
        case HDM_INSERTITEMA:
        {
            const auto* source = reinterpret_cast<const HDITEMA*>(lParam);
            if (source == nullptr || items == nullptr)
                return -1;
            auto* item = new HeaderItem;
            // The whole HDITEMA is copied, then the text pointer and length are dropped because
            // the caller's buffer is not owned; the text is kept as a UTF-16 copy instead.
            std::memcpy(&item->item, source, sizeof(HDITEMA));
            item->item.pszText = nullptr;
            item->item.cchTextMax = 0;
            item->text = ReadText(hwnd, source->pszText, -1);
            // An index past the end appends. For example, with 3 items a wParam of 10 inserts at 3
            // and returns 3.
            const size_t at = wParam < items->size() ? size_t(wParam) : items->size();
            items->insert(items->begin() + ptrdiff_t(at), item);
            return LRESULT(at);
        }
        case HDM_DELETEITEM:
            if (items != nullptr && wParam < items->size())
            {
                delete (*items)[wParam];
                items->erase(items->begin() + ptrdiff_t(wParam));
            }
            // TRUE is returned even when wParam is out of range and nothing was deleted.
            return TRUE;
        case HDM_GETITEMA:
        case HDM_SETITEMA:
        {
            auto* caller = reinterpret_cast<HDITEMA*>(lParam);
            if (items == nullptr || caller == nullptr || wParam >= items->size())
                return FALSE;
            HeaderItem& item = *(*items)[wParam];
            if (msg == HDM_SETITEMA)
            {
                CopyFields(*caller, item.item, caller->mask);
                if (caller->mask & HDI_TEXT)
                    item.text = ReadText(hwnd, caller->pszText, caller->cchTextMax);
                return TRUE;
            }
            // For a get, the caller's mask selects which stored fields are written back into the
            // caller's structure.
            CopyFields(item.item, *caller, caller->mask);
            if (caller->mask & HDI_TEXT)
            {
                const bool unicode = IsUnicode(hwnd);
                // The callback marker asks the parent for the text with HDN_GETDISPINFO, in W or A
                // form to match IsUnicode; the local struct mirrors that notification's layout.
                // Text the parent supplies replaces the stored text, and pszText is then nulled so
                // the caller receives a pointer to the stored text below.
                if (caller->pszText == LPSTR_TEXTCALLBACKA)
                {
                    NMHDR ask{};
                    struct
                    {
                        NMHDR hdr;
                        int iItem;
                        UINT mask;
                        LPSTR pszText;
                        int cchTextMax;
                        int iImage;
                        LPARAM lParam;
                    } info{};
                    (void)ask;
                    info.hdr.hwndFrom = hwnd;
                    info.hdr.idFrom = UINT_PTR(GetWindowLongW(hwnd, GWL_ID));
                    info.hdr.code = unicode ? HDN_GETDISPINFOW : HDN_GETDISPINFOA;
                    info.iItem = int(wParam);
                    info.mask = HDI_TEXT;
                    info.lParam = item.item.lParam;
                    if (unicode)
                        SendMessageW(GetParent(hwnd), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
                    else
                        SendMessageA(GetParent(hwnd), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
                    if (info.pszText != nullptr && info.pszText != LPSTR_TEXTCALLBACKA)
                        item.text = ReadText(hwnd, info.pszText, info.cchTextMax > 0 ? info.cchTextMax : -1);
                    caller->pszText = nullptr;
                }
                if (caller->pszText != nullptr)
                {
                    if (caller->cchTextMax > 0)
                    {
                        // One slot is kept for the terminator. For example, cchTextMax 4 with the
                        // text "Header" writes "Hea" followed by a zero; a cchTextMax of 0 or less
                        // writes nothing.
                        const size_t room = size_t(caller->cchTextMax) - 1;
                        if (unicode)
                        {
                            auto* out = reinterpret_cast<char16_t*>(caller->pszText);
                            const size_t n = std::min(room, item.text.size());
                            std::memcpy(out, item.text.data(), n * 2);
                            out[n] = 0;
                        }
                        else
                            Brixwin::CopyNarrow(NString(item.text), caller->pszText, size_t(caller->cchTextMax));
                    }
                }
                else
                {
                    // With no buffer, the caller gets a pointer into the item's own storage and
                    // the length in characters. The pointer stays usable until the item's text
                    // changes or the item is deleted.
                    if (unicode)
                    {
                        caller->pszText = reinterpret_cast<LPSTR>(item.text.data());
                        caller->cchTextMax = int(item.text.size());
                    }
                    else
                    {
                        // The narrow copy is rebuilt on each such request and stored in
                        // item.narrow, so the returned pointer outlives this call.
                        item.narrow = Brixwin::StringToNarrow(NString(item.text));
                        caller->pszText = item.narrow.data();
                        caller->cchTextMax = int(item.narrow.size());
                    }
                }
            }
            return TRUE;
        }
        case HDM_LAYOUT:
            if (auto* layout = reinterpret_cast<HDLAYOUT*>(lParam); layout != nullptr && layout->prc != nullptr &&
                                                                     layout->pwpos != nullptr)
            {
                // Reports a position at the rectangle's top-left, spanning its full width and
                // kItemHeight tall; only pwpos is written.
                layout->pwpos->hwnd = hwnd;
                layout->pwpos->hwndInsertAfter = nullptr;
                layout->pwpos->x = layout->prc->left;
                layout->pwpos->y = layout->prc->top;
                layout->pwpos->cx = layout->prc->right - layout->prc->left;
                layout->pwpos->cy = kItemHeight;
            }
            return TRUE;
        case WM_LBUTTONDOWN:
        {
            HeaderTrackInfo* track = Tracking(hwnd);
            if (!IsWindowEnabled(hwnd) || items == nullptr || track == nullptr)
                return 0;
            // The coordinates pass through short so that points left of or above the client area
            // stay negative.
            const POINT point{short(LOWORD(lParam)), short(HIWORD(lParam))};
            for (size_t i = 0; i < items->size(); ++i)
            {
                HeaderItem& item = *(*items)[i];
                if (!Holds(item.rect, point))
                    continue;
                SetCapture(hwnd);
                // An 8-pixel zone at each border starts a resize of the item to the border's left.
                // With items [0,100) and [100,200), a press at x 104 or x 95 resizes item 0. The
                // last item's right edge never starts a resize.
                if (point.x - item.rect.left <= 8 && i > 0)
                    *track = HeaderTrackInfo{point, int(i) - 1, 3, point.x};
                else if (item.rect.right - point.x <= 8 && i + 1 < items->size())
                    *track = HeaderTrackInfo{point, int(i), 3, point.x};
                else
                {
                    *track = HeaderTrackInfo{point, int(i), 1, point.x};
                    // A plain press marks the item pressed, so the owner-draw state shows it and
                    // button-up can tell whether the release still counts as a click.
                    item.flags |= 1;
                }
                break;
            }
            // Repaints whether or not an item was hit; capture is taken only on a hit.
            PaintHeader(hwnd);
            return 0;
        }
        case WM_MOUSEMOVE:
        {
            HeaderTrackInfo* track = Tracking(hwnd);
            // Acts only while the left button is held and this window holds the capture taken at
            // button-down.
            if ((wParam & MK_LBUTTON) == 0 || GetCapture() != hwnd || items == nullptr || track == nullptr ||
                track->item < 0 || size_t(track->item) >= items->size())
                return 0;
            HeaderItem& item = *(*items)[size_t(track->item)];
            const POINT point{short(LOWORD(lParam)), short(HIWORD(lParam))};
            if (track->mode == 3)
            {
                // Keeps the new width at least 8. For example, an item with left 100 and the
                // pointer at 90 gives x = 108.
                track->x = std::max<int>(point.x, item.rect.left + 8);
                PaintHeader(hwnd);
            }
            else if (track->mode == 1)
            {
                // Within 5 pixels of the start the gesture stays a press, and the pressed bit
                // follows whether the pointer is over the item. Moving farther switches it to a
                // drag, and it never switches back.
                if (std::abs(point.x - track->start.x) < 5)
                {
                    const uint32_t pressed = Holds(item.rect, point) ? 1 : 0;
                    if ((item.flags & 1) != pressed)
                    {
                        item.flags = (item.flags & ~1u) | pressed;
                        PaintHeader(hwnd);
                    }
                }
                else
                {
                    track->mode = 2;
                    track->x = point.x;
                }
            }
            else if (track->mode == 2)
                track->x = point.x;
            return 0;
        }
        case WM_LBUTTONUP:
        {
            HeaderTrackInfo* track = Tracking(hwnd);
            if (GetCapture() != hwnd || track == nullptr)
                return 0;
            ReleaseCapture();
            if (track->mode != 0 && items != nullptr && track->item >= 0 && size_t(track->item) < items->size())
            {
                const int index = track->item;
                HeaderItem* item = (*items)[size_t(index)];
                if (track->mode == 3)
                {
                    // The new width is the border position minus the item's left edge, e.g. x 180
                    // and left 100 give cxy 80.
                    item->item.cxy = int(track->x - item->rect.left);
                    Layout(hwnd, *items);
                    Notify(hwnd, HDN_ITEMCHANGEDA, index, item);
                }
                else if (track->mode == 2 && (item->flags & 1) != 0)
                {
                    // A drag reorders only if the pressed bit is still set; the bit is cleared if
                    // the pointer left the item before moving 5 pixels.
                    item->flags &= ~1u;
                    const int x = track->x;
                    int target = -1;
                    // Dropping on an item's left half places the dragged item before it, and on
                    // the right half after it, with indices adjusted for the removal. For example,
                    // with A[0,100), B[100,200), C[200,300), dragging A (index 0) to x 180 hits
                    // B's right half, giving target 1 and the order B, A, C.
                    for (size_t n = 0; n < items->size() && target < 0; ++n)
                    {
                        const RECT& r = (*items)[n]->rect;
                        const LONG middle = r.left + (r.right - r.left) / 2;
                        if (r.left < x && x <= middle)
                            target = int(n) > index ? int(n) - 1 : int(n);
                        else if (middle < x && x <= r.right)
                            target = int(n) < index ? int(n) + 1 : int(n);
                    }
                    if (target < 0)
                        target = items->empty() || x <= items->front()->rect.left ? 0 : int(items->size()) - 1;
                    if (target != index)
                    {
                        // The target already accounts for the removal, so erase-then-insert lands
                        // the item exactly there; the notification carries the old index.
                        items->erase(items->begin() + index);
                        items->insert(items->begin() + target, item);
                        Layout(hwnd, *items);
                        Notify(hwnd, HDN_ENDDRAG, index, item);
                    }
                }
                else if (track->mode == 1 && (item->flags & 1) != 0)
                {
                    // A click is reported only if the release comes while the item is still
                    // pressed, that is, with the pointer over it.
                    item->flags &= ~1u;
                    Notify(hwnd, HDN_ITEMCLICKA, index, item);
                }
            }
            *track = HeaderTrackInfo{};
            return 0;
        }
        default:
            return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}
