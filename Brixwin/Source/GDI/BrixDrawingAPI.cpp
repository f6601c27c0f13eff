// GDI32 and USER32 text and shape drawing, printing and pixel formats: each call applies its state effects
// (pen position, selected objects) and draws nothing.

#include "GDI/CHBitmap.h"
#include "GDI/BrixGDIInternal.h"
#include "GDI/CHDeviceContext.h"
#include "Text/BrixNarrowText.h"

#include <windows.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace
{
// The text's size in the DC's font (GetTextExtentPoint32W); nothing without a font.
SIZE Measure(HDC hdc, const std::u16string& text)
{
    // Any failed measure gives a zero size, for instance when the DC has no font selected, so
    // callers can use the width without checking the result.
    SIZE size{0, 0};
    if (!GetTextExtentPoint32W(hdc, text.c_str(), int(text.size()), &size))
        return SIZE{0, 0};
    return size;
}

// An all-zero TEXTMETRICW stands for no font; with no stops given, TabbedTextOut then gets a
// default tab width of zero.
TEXTMETRICW Metrics(HDC hdc)
{
    TEXTMETRICW metrics{};
    if (!GetTextMetricsW(hdc, &metrics))
        return TEXTMETRICW{};
    return metrics;
}

// A negative count means the text runs to its terminator; otherwise exactly count UTF-16 units are
// taken, embedded zeros included.
std::u16string Wide(LPCWSTR text, int count)
{
    if (text == nullptr)
        return {};
    return count < 0 ? std::u16string(text) : std::u16string(text, size_t(count));
}

// Same count rule as Wide, but the narrow bytes are cut first and then converted, so count is in
// bytes, not characters.
std::u16string FromNarrow(LPCSTR text, int count)
{
    if (text == nullptr)
        return {};
    const std::string narrow = count < 0 ? std::string(text) : std::string(text, size_t(count));
    return Brixwin::NarrowToWide(narrow.c_str());
}

// Shared by TextOutA/W and ExtTextOutA/W; only the pen position can change, and only in
// TA_UPDATECP mode.
BOOL TextOutAW(HDC hdc, int x, int y, const std::u16string& text)
{
    CHDeviceContext* dc = DC(hdc);
    if (dc == nullptr)
        return FALSE;
    const SIZE size = Measure(hdc, text);
    const UINT align = dc->Current().textAlign;
    // With TA_UPDATECP the x and y arguments are ignored and the text starts at the current pen
    // position.
    const POINT start = (align & TA_UPDATECP) != 0 ? dc->GetPenPosition() : POINT{x, y};
    // The pen moves on from the start by the text's width, unless the text ends at the start.
    if ((align & TA_UPDATECP) != 0)
        dc->SetPenPosition(POINT{(align & TA_RIGHT) != 0 ? start.x : start.x + size.cx, start.y});
    return TRUE;
}

// Walks the text one piece at a time between tab characters and measures each piece. It returns
// the total width and the tallest height packed into one LONG; y is not needed because nothing is
// drawn.
LONG TabbedTextOut(HDC hdc, int x, int /*y*/, const std::u16string& text, int nTabs, const INT* tabs, int origin)
{
    CHDeviceContext* dc = DC(hdc);
    if (dc == nullptr)
        return 0;
    int current = x;
    // One stop value means evenly spaced stops and no stops means eight average character widths.
    // A longer list gives -1, so the list itself is searched.
    const int tabWidth =
        nTabs == 1 && tabs != nullptr ? tabs[0] : nTabs == 0 ? 8 * Metrics(hdc).tmAveCharWidth : -1;
    size_t begin = 0;
    LONG height = 0;
    // Using <= lets an empty text, or one ending in a tab, still produce one empty piece; the
    // break below is what ends the loop.
    while (begin <= text.size())
    {
        // find returns npos when no tab remains; min maps that to the text's end, so the last
        // piece is everything left.
        const size_t end = std::min(text.find(u'\t', begin), text.size());
        const std::u16string piece = text.substr(begin, end - begin);
        const SIZE size = Measure(hdc, piece);
        height = std::max(height, size.cy);
        if (tabWidth >= 0)
            current = origin + tabWidth;
        else
        {
            current += size.cx;
            // Stops are scanned in order and the first one beyond the current position is taken,
            // so the list must be ascending. Past the last stop, the position stays where the text
            // ended.
            for (int i = 0; i < nTabs && tabs != nullptr; ++i)
                if (tabs[i] > current)
                {
                    current = tabs[i];
                    break;
                }
        }
        if (end == text.size())
            break;
        begin = end + 1;
    }
    // Width goes in the high word and height in the low word: width 80 and height 16 give
    // 0x00500010.
    return LONG(DWORD(current - x) << 16 | DWORD(height & 0xFFFF));
}

// The text would go to the rectangle's top-left corner, past the text-align mode: the pen stays where it is
// (and, as for every primitive, nothing is drawn).
int DrawTextAW(const RECT* rect, UINT format)
{
    if (rect == nullptr)
        return 0;
    // With DT_CALCRECT the rectangle is left unchanged and its height is returned; top 5 and
    // bottom 25 give 20.
    if ((format & DT_CALCRECT) != 0)
        return rect->bottom - rect->top;
    return 0;
}

// The mutex is allocated and never freed, so it outlives static destruction and calls made during
// process exit can still lock it.
std::mutex& PixelFormatLock()
{
    static std::mutex* sLock = new std::mutex;
    return *sLock;
}

// Holds the last descriptor passed to ChoosePixelFormat and stays empty until the first such call;
// like the lock, it is never freed.
std::unique_ptr<PIXELFORMATDESCRIPTOR>& StoredPixelFormat()
{
    static auto* sFormat = new std::unique_ptr<PIXELFORMATDESCRIPTOR>;
    return *sFormat;
}
} // namespace

extern "C"
{
    BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c)
    {
        return TextOutAW(hdc, x, y, FromNarrow(lpString, c));
    }

    BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c)
    {
        return TextOutAW(hdc, x, y, Wide(lpString, c));
    }

    BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT, const RECT*, LPCSTR lpString, UINT c, const INT*)
    {
        // TextOutAW's result is dropped, so both ExtTextOut forms report success even for an
        // unknown DC.
        TextOutAW(hdc, x, y, FromNarrow(lpString, int(c)));
        return TRUE;
    }

    BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT, const RECT*, LPCWSTR lpString, UINT c, const INT*)
    {
        TextOutAW(hdc, x, y, Wide(lpString, int(c)));
        return TRUE;
    }

    LONG WINAPI TabbedTextOutA(HDC hdc, int x, int y, LPCSTR lpString, int chCount, int nTabPositions,
                               const INT* lpnTabStopPositions, int nTabOrigin)
    {
        return TabbedTextOut(hdc, x, y, FromNarrow(lpString, chCount), nTabPositions, lpnTabStopPositions,
                             nTabOrigin);
    }

    LONG WINAPI TabbedTextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int chCount, int nTabPositions,
                               const INT* lpnTabStopPositions, int nTabOrigin)
    {
        return TabbedTextOut(hdc, x, y, Wide(lpString, chCount), nTabPositions, lpnTabStopPositions, nTabOrigin);
    }

    int WINAPI DrawTextA(HDC, LPCSTR, int, LPRECT lprc, UINT format)
    {
        return DrawTextAW(lprc, format);
    }

    int WINAPI DrawTextW(HDC, LPCWSTR, int, LPRECT lprc, UINT format)
    {
        return DrawTextAW(lprc, format);
    }

    int WINAPI DrawTextExA(HDC hdc, LPSTR lpchText, int cchText, LPRECT lprc, UINT format, void*)
    {
        // The extended parameters are ignored, so DrawTextExA/W behave exactly like DrawTextA/W.
        return DrawTextA(hdc, lpchText, cchText, lprc, format);
    }

    int WINAPI DrawTextExW(HDC hdc, LPWSTR lpchText, int cchText, LPRECT lprc, UINT format, void*)
    {
        return DrawTextW(hdc, lpchText, cchText, lprc, format);
    }

    BOOL WINAPI DrawStateW(HDC hdc, HBRUSH hbrFore, DRAWSTATEPROC, LPARAM lData, WPARAM, int x, int y, int cx, int cy,
                           UINT uFlags)
    {
        // Only the plain bitmap form without a foreground brush is handled; any other flags, or
        // any brush, return 0.
        if (uFlags != DST_BITMAP || hbrFore != nullptr)
            return 0;
        CHDeviceContext* dc = DC(hdc);
        // For DST_BITMAP, lData carries the bitmap handle.
        CHBitmap* bitmap = CHBitmap::FromHandle(reinterpret_cast<void*>(lData));
        if (dc == nullptr || bitmap == nullptr)
            return 1;
        // A zero cx or cy means the bitmap's own width or height, so the whole bitmap is copied
        // 1:1 to (x, y).
        const int width = cx != 0 ? cx : int(bitmap->GetWidth());
        const int height = cy != 0 ? cy : int(bitmap->GetHeight());
        dc->DrawBitmap(nullptr, bitmap, RECT{0, 0, width, height}, RECT{x, y, x + width, y + height}, SRCCOPY);
        return 1;
    }

    BOOL WINAPI Arc(HDC, int, int, int, int, int, int, int, int)
    {
        return TRUE;
    }

    BOOL WINAPI Pie(HDC, int, int, int, int, int, int, int, int)
    {
        return TRUE;
    }

    BOOL WINAPI Polygon(HDC, const POINT*, int)
    {
        return TRUE;
    }

    BOOL WINAPI FrameRgn(HDC, HRGN, HBRUSH, int, int)
    {
        return TRUE;
    }

    BOOL WINAPI PolyPolygon(HDC, const POINT*, const INT*, int)
    {
        return 0;
    }

    BOOL WINAPI RoundRect(HDC, int, int, int, int, int, int)
    {
        return 0;
    }

    BOOL WINAPI Polyline(HDC, const POINT*, int)
    {
        return 0;
    }

    BOOL WINAPI PolyBezier(HDC, const POINT*, DWORD)
    {
        return 0;
    }

    BOOL WINAPI ExtFloodFill(HDC, int, int, COLORREF, UINT)
    {
        return 0;
    }

    BOOL WINAPI DrawEdge(HDC, LPRECT, UINT, UINT)
    {
        return 0;
    }

    BOOL WINAPI StretchBlt(HDC, int, int, int, int, HDC, int, int, int, int, DWORD)
    {
        return 0;
    }

    BOOL WINAPI MaskBlt(HDC, int, int, int, int, HDC, int, int, HBITMAP, int, int, DWORD)
    {
        return 0;
    }

    int WINAPI SetDIBitsToDevice(HDC, int, int, DWORD, DWORD, int, int, UINT, UINT, const void*, const BITMAPINFO*, UINT)
    {
        return 0;
    }

    BOOL WINAPI PrintWindow(HWND, HDC, UINT)
    {
        return 0;
    }

    int WINAPI StartDocA(HDC, const void*)
    {
        return 1;
    }

    int WINAPI StartDocW(HDC, const void*)
    {
        return 0;
    }

    int WINAPI EndDoc(HDC)
    {
        return 1;
    }

    int WINAPI StartPage(HDC)
    {
        return 1;
    }

    int WINAPI EndPage(HDC)
    {
        return 1;
    }

    UINT WINAPI GetSystemPaletteEntries(HDC, UINT, UINT, LPPALETTEENTRY)
    {
        return 0;
    }

    int WINAPI SetROP2(HDC, int)
    {
        return 0;
    }

    int WINAPI SetTextCharacterExtra(HDC, int)
    {
        return 0;
    }

    int WINAPI SetStretchBltMode(HDC, int)
    {
        return 0;
    }

    int WINAPI SetPolyFillMode(HDC, int)
    {
        return 0;
    }

    int WINAPI ExtSelectClipRgn(HDC, HRGN, int)
    {
        return 0;
    }

    int WINAPI ExcludeClipRect(HDC, int, int, int, int)
    {
        return 0;
    }

    BOOL WINAPI SetViewportOrgEx(HDC, int, int, LPPOINT)
    {
        return 0;
    }

    BOOL WINAPI SetViewportExtEx(HDC, int, int, LPSIZE)
    {
        return 0;
    }

    BOOL WINAPI SetWindowExtEx(HDC, int, int, LPSIZE)
    {
        return 0;
    }

    int WINAPI ExtEscape(HDC, int, int, LPCSTR, int, LPSTR)
    {
        return 0;
    }

    HANDLE WINAPI CopyMetaFileW(HANDLE, LPCWSTR)
    {
        return nullptr;
    }

    HANDLE WINAPI CloseMetaFile(HDC)
    {
        return nullptr;
    }

    // Every request is accepted as format 1, and the HDC plays no part. The descriptor is
    // remembered so DescribePixelFormat can give it back.
    int WINAPI ChoosePixelFormat(HDC, const PIXELFORMATDESCRIPTOR* ppfd)
    {
        if (ppfd == nullptr)
            return 0;
        std::lock_guard lock(PixelFormatLock());
        auto& stored = StoredPixelFormat();
        if (stored == nullptr)
            stored = std::make_unique<PIXELFORMATDESCRIPTOR>();
        // The copy replaces any descriptor from an earlier call, so only the latest choice is
        // kept.
        std::memcpy(stored.get(), ppfd, sizeof(PIXELFORMATDESCRIPTOR));
        return 1;
    }

    int WINAPI DescribePixelFormat(HDC, int, UINT nBytes, LPPIXELFORMATDESCRIPTOR ppfd)
    {
        std::lock_guard lock(PixelFormatLock());
        auto& stored = StoredPixelFormat();
        // The format index is ignored. A wrong size, no earlier ChoosePixelFormat, or a null
        // output all give 0.
        if (nBytes != sizeof(PIXELFORMATDESCRIPTOR) || stored == nullptr || ppfd == nullptr)
            return 0;
        std::memcpy(ppfd, stored.get(), sizeof(PIXELFORMATDESCRIPTOR));
        return 1;
    }

    int WINAPI GetPixelFormat(HDC)
    {
        return 0;
    }

    BOOL WINAPI SetPixelFormat(HDC, int, const PIXELFORMATDESCRIPTOR*)
    {
        return TRUE;
    }

    // No GL context is ever current on this platform: nothing to present.
    BOOL WINAPI SwapBuffers(HDC)
    {
        return TRUE;
    }
}
