// GDI32 and USER32 device contexts: creation, state, capabilities and the drawing calls (accepted, not
// rasterised; a bitmap blit to a window DC reaches the screen).

#include "GDI/CHBitmap.h"
#include "GDI/CHBrush.h"
#include "GDI/BrixGDIInternal.h"
#include "GDI/CHDeviceContext.h"
#include "GDI/CHPalette.h"
#include "GDI/CHPen.h"
#include "GDI/CHRegion.h"
#include "Text/BrixNarrowText.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <utility>

namespace
{
// An empty region gives an all-zero rectangle instead of whatever bounds an empty region would
// report.
RECT Bounds(const BrixRegion& region)
{
    return region.IsEmpty() ? RECT{} : region.GetBounds();
}
} // namespace

extern "C"
{
    // Only the driver name is examined. "PRINTER" fails with null, and any other name, or none,
    // yields a new context on the screen.
    HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR, LPCWSTR, const DEVMODEW*)
    {
        const std::u16string driver = pwszDriver != nullptr ? std::u16string(pwszDriver) : std::u16string();
        if (driver == u"PRINTER")
            return nullptr;
        return (new CHDeviceContext(CWindowManager::GetScreen()))->GetHandle();
    }

    // The narrow driver name is widened and passed on. The other arguments are dropped, since
    // CreateDCW does not read them.
    HDC WINAPI CreateDCA(LPCSTR pwszDriver, LPCSTR, LPCSTR, const DEVMODEA*)
    {
        const std::u16string driver = pwszDriver != nullptr ? Brixwin::NarrowToWide(pwszDriver) : std::u16string();
        return CreateDCW(pwszDriver != nullptr ? driver.c_str() : nullptr, nullptr, nullptr, nullptr);
    }

    // Information contexts are made exactly as ordinary device contexts.
    HDC WINAPI CreateICA(LPCSTR pszDriver, LPCSTR pszDevice, LPCSTR pszPort, const DEVMODEA* pdm)
    {
        return CreateDCA(pszDriver, pszDevice, pszPort, pdm);
    }

    HDC WINAPI CreateICW(LPCWSTR pszDriver, LPCWSTR pszDevice, LPCWSTR pszPort, const DEVMODEW* pdm)
    {
        return CreateDCW(pszDriver, pszDevice, pszPort, pdm);
    }

    // A memory context is created without a window, and the reference context is not consulted.
    HDC WINAPI CreateCompatibleDC(HDC)
    {
        return (new CHDeviceContext(nullptr, true))->GetHandle();
    }

    // Without DCX_WINDOW the context covers the client area. A handle that names no live window
    // fails, and a null handle gives a windowless context with no clip set. A window that has its
    // own DC gets that DC retained and reused instead of a new context, so each call must be
    // matched by a ReleaseDC.
    HDC WINAPI GetDCEx(HWND hWnd, HRGN hrgnClip, DWORD flags)
    {
        const bool client = (flags & DCX_WINDOW) == 0;
        CHWindow* window = hWnd != nullptr ? CWindowManager::RetainWindow(hWnd) : nullptr;
        if (hWnd != nullptr && window == nullptr)
            return nullptr;
        CHDeviceContext* dc = window != nullptr ? DC(window->GetOwnDC()) : nullptr;
        if (dc != nullptr)
        {
            dc->Retain();
            dc->SetClientDC(client);
        }
        else
            dc = new CHDeviceContext(window, client);
        if (window == nullptr)
            return dc->GetHandle();
        if (client)
        {
            // Only the bounding box of the visible region becomes the clip, not the region's exact
            // shape.
            BrixRegion region;
            // With DCX_PARENTCLIP the parent's visible bounds are shifted by the window's origin
            // into the window's coordinates. For example, parent bounds (0,0)-(200,100) with the
            // window at (30,20) clip to (-30,-20)-(170,80).
            if ((flags & DCX_PARENTCLIP) != 0 && window->GetParent() != nullptr)
            {
                window->GetParent()->CalculateVisibleRegion(region, true, true);
                RECT r = Bounds(region);
                const BrixPoint origin = window->GetFrame(false).GetOrigin();
                OffsetRect(&r, -LONG(origin.x), -LONG(origin.y));
                dc->SetClipRegion(r);
            }
            else
            {
                window->CalculateVisibleRegion(region, true, true);
                dc->SetClipRegion(Bounds(region));
            }
        }
        else
        {
            // A whole-window context clips to the frame's size from (0,0), or to an empty
            // rectangle when the window is hidden.
            const BrixFrame frame = window->GetFrame(false);
            dc->SetClipRegion(window->IsVisible(true) ? RECT{0, 0, LONG(frame.width), LONG(frame.height)} : RECT{});
        }
        (void)hrgnClip; // combining with a region leaves the clip region as it is
        // Balances the RetainWindow above; the handle goes back to the caller either way.
        window->Release();
        return dc->GetHandle();
    }

    HDC WINAPI GetDC(HWND hWnd)
    {
        return GetDCEx(hWnd, nullptr, 0);
    }

    HDC WINAPI GetWindowDC(HWND hWnd)
    {
        return GetDCEx(hWnd, nullptr, DCX_WINDOW);
    }

    // A context is released by closing its handle. A handle that is not a device context fails
    // without being closed, and the window argument is not used.
    int WINAPI ReleaseDC(HWND, HDC hDC)
    {
        return DC(hDC) != nullptr && CloseHandle(hDC) ? TRUE : FALSE;
    }

    BOOL WINAPI DeleteDC(HDC hdc)
    {
        return DC(hdc) != nullptr && CloseHandle(hdc) ? TRUE : FALSE;
    }

    HWND WINAPI WindowFromDC(HDC hDC)
    {
        CHDeviceContext* dc = DC(hDC);
        return dc != nullptr && dc->GetWindow() != nullptr ? dc->GetWindow()->GetHandle() : nullptr;
    }

    // This answers 1 whether or not the handle is a context. RestoreDC likewise pops one state
    // whatever level it is given.
    int WINAPI SaveDC(HDC hdc)
    {
        if (CHDeviceContext* dc = DC(hdc))
            dc->PushState();
        return 1;
    }

    BOOL WINAPI RestoreDC(HDC hdc, int)
    {
        if (CHDeviceContext* dc = DC(hdc))
            dc->PopState();
        return 1;
    }

    // A region is copied into the DC, which answers the region type as Windows does: the caller keeps its
    // region and may delete it at once.
    HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h)
    {
        // Each object type replaces the matching slot of the current state, and the previous
        // handle is returned. Nothing is retained or released here, so the caller keeps ownership
        // of both the old and the new object.
        CHDeviceContext* dc = DC(hdc);
        if (dc == nullptr || h == nullptr || !CHObject::IsObject(h))
            return nullptr;
        CHDeviceContext::State& state = dc->Current();
        HGDIOBJ old = nullptr;
        switch (static_cast<CHObject*>(h)->GetType())
        {
            case kHandleTypeBitmap:
                old = state.bitmap;
                state.bitmap = static_cast<HBITMAP>(h);
                break;
            case kHandleTypeBrush:
                old = state.brush;
                state.brush = static_cast<HBRUSH>(h);
                // Selecting the stock null brush sets nullBrush; any other brush clears it. Pens
                // set nullPen the same way.
                state.nullBrush = h == Brixwin::gStockObjects[NULL_BRUSH];
                break;
            case kHandleTypeFont:
                old = state.font;
                state.font = static_cast<HFONT>(h);
                break;
            case kHandleTypePalette:
                old = state.palette;
                state.palette = static_cast<HPALETTE>(h);
                break;
            case kHandleTypePen:
                old = state.pen;
                state.pen = static_cast<HPEN>(h);
                state.nullPen = h == Brixwin::gStockObjects[NULL_PEN];
                break;
            case kHandleTypeRegion:
            {
                // A region clips only to its bounding box. The return value is the region's type
                // cast to a handle, not a previously selected object.
                RECT bounds{};
                CHRegion* region = static_cast<CHRegion*>(h);
                region->GetBounds(bounds);
                dc->SetClipRegion(bounds);
                return reinterpret_cast<HGDIOBJ>(intptr_t(region->GetType()));
            }
            default:
                return nullptr;
        }
        return old;
    }

    // The background flag is ignored, and the handle goes through SelectObject, which does not
    // check that it is a palette.
    HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL)
    {
        return static_cast<HPALETTE>(SelectObject(hdc, hPal));
    }

    // Reports that no palette entries were mapped.
    UINT WINAPI RealizePalette(HDC)
    {
        return 0;
    }

    int WINAPI SelectClipRgn(HDC, HRGN)
    {
        return 0;
    }

    int WINAPI GetClipBox(HDC, LPRECT)
    {
        return 0;
    }

    // Every layout change is refused with GDI_ERROR.
    int WINAPI SetLayout(HDC, DWORD)
    {
        return int(GDI_ERROR);
    }

    // Stores the mode as given and returns the previous one. Nothing in this file maps coordinates
    // by it.
    int WINAPI SetMapMode(HDC hdc, int iMode)
    {
        CHDeviceContext* dc = DC(hdc);
        if (dc == nullptr)
            return 0;
        return std::exchange(dc->Current().mapMode, iMode);
    }

    // These setters exchange a field of the current state, the one that SaveDC pushes over, and
    // return the old value. An unknown handle gives CLR_INVALID.
    COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color)
    {
        CHDeviceContext* dc = DC(hdc);
        return dc != nullptr ? std::exchange(dc->Current().backgroundColour, color) : CLR_INVALID;
    }

    int WINAPI SetBkMode(HDC hdc, int mode)
    {
        CHDeviceContext* dc = DC(hdc);
        return dc != nullptr ? std::exchange(dc->Current().backgroundMode, mode) : 0;
    }

    COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color)
    {
        CHDeviceContext* dc = DC(hdc);
        return dc != nullptr ? std::exchange(dc->Current().textColour, color) : CLR_INVALID;
    }

    UINT WINAPI SetTextAlign(HDC hdc, UINT align)
    {
        CHDeviceContext* dc = DC(hdc);
        // GDI_ERROR marks an unknown handle, both here and in GetTextAlign.
        return dc != nullptr ? std::exchange(dc->Current().textAlign, align) : GDI_ERROR;
    }

    COLORREF WINAPI GetBkColor(HDC hdc)
    {
        CHDeviceContext* dc = DC(hdc);
        return dc != nullptr ? dc->Current().backgroundColour : CLR_INVALID;
    }

    int WINAPI GetBkMode(HDC hdc)
    {
        CHDeviceContext* dc = DC(hdc);
        return dc != nullptr ? dc->Current().backgroundMode : 0;
    }

    COLORREF WINAPI GetTextColor(HDC hdc)
    {
        CHDeviceContext* dc = DC(hdc);
        return dc != nullptr ? dc->Current().textColour : CLR_INVALID;
    }

    UINT WINAPI GetTextAlign(HDC hdc)
    {
        CHDeviceContext* dc = DC(hdc);
        return dc != nullptr ? dc->Current().textAlign : GDI_ERROR;
    }

    // The previous position is copied out before the new one is stored.
    BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt)
    {
        CHDeviceContext* dc = DC(hdc);
        if (dc == nullptr)
            return FALSE;
        if (lppt != nullptr)
            *lppt = dc->GetPenPosition();
        dc->SetPenPosition(POINT{x, y});
        return TRUE;
    }

    // The window origin is held as the context's offset. As in MoveToEx, the old value is read out
    // first.
    BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt)
    {
        CHDeviceContext* dc = DC(hdc);
        if (dc == nullptr)
            return FALSE;
        if (lppt != nullptr)
            *lppt = dc->GetOffset();
        dc->SetOffset(POINT{x, y});
        return TRUE;
    }

    BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT lppoint)
    {
        CHDeviceContext* dc = DC(hdc);
        if (dc == nullptr || lppoint == nullptr)
            return FALSE;
        *lppoint = dc->GetOffset();
        return TRUE;
    }

    // An unknown handle answers 0 for every index.
    int WINAPI GetDeviceCaps(HDC hdc, int index)
    {
        CHDeviceContext* dc = DC(hdc);
        return dc != nullptr ? dc->GetCaps(index) : 0;
    }

    BOOL WINAPI GdiFlush(void)
    {
        return TRUE;
    }

    // Line and shape primitives report success without drawing.
    BOOL WINAPI LineTo(HDC, int, int)
    {
        return TRUE;
    }

    BOOL WINAPI Rectangle(HDC, int, int, int, int)
    {
        return TRUE;
    }

    BOOL WINAPI Ellipse(HDC, int, int, int, int)
    {
        return TRUE;
    }

    BOOL WINAPI PatBlt(HDC, int, int, int, int, DWORD)
    {
        return TRUE;
    }

    // The call reports success even for an unknown context or brush.
    int WINAPI FillRect(HDC hDC, const RECT*, HBRUSH hbr)
    {
        if (CHDeviceContext* dc = DC(hDC))
        {
            // The brush is in use only for the (empty) rectangle primitive.
            const HBRUSH old = dc->Current().brush;
            if (CHBrush::FromHandle(hbr) != nullptr)
                dc->Current().brush = hbr;
            dc->Current().brush = old;
        }
        return TRUE;
    }

    // Framing is handled exactly like filling.
    int WINAPI FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr)
    {
        return FillRect(hDC, lprc, hbr);
    }

    BOOL WINAPI InvertRect(HDC, const RECT*)
    {
        return TRUE;
    }

    BOOL WINAPI DrawFocusRect(HDC, const RECT*)
    {
        return TRUE;
    }

    BOOL WINAPI FillRgn(HDC, HRGN, HBRUSH)
    {
        return TRUE;
    }

    BOOL WINAPI PaintRgn(HDC, HRGN)
    {
        return TRUE;
    }

    BOOL WINAPI InvertRgn(HDC, HRGN)
    {
        return TRUE;
    }

    // Every pixel reads back as the same fixed colour. SetPixel reports the requested colour as if
    // it had been stored exactly.
    COLORREF WINAPI GetPixel(HDC, int, int)
    {
        return 0x0000FF00;
    }

    COLORREF WINAPI SetPixel(HDC, int, int, COLORREF color)
    {
        return color;
    }

    // Only a source context holding a bitmap can be copied. Both rectangles are cx by cy, so x=10,
    // y=5, cx=20, cy=8 gives the destination (10,5)-(30,13).
    BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop)
    {
        CHDeviceContext* destination = DC(hdc);
        CHDeviceContext* source = DC(hdcSrc);
        CHBitmap* bitmap = source != nullptr ? source->GetBitmap(true) : nullptr;
        if (destination == nullptr || bitmap == nullptr)
            return FALSE;
        CHBitmap* target = CHBitmap::FromHandle(destination->Current().bitmap);
        // A colour source going into a monochrome target replaces whatever rop the caller passed.
        if (bitmap->GetDepth() != 1 && target != nullptr && target->GetDepth() == 1)
            rop = 0x11; // colour to mask
        destination->DrawBitmap(source, bitmap, RECT{x1, y1, x1 + cx, y1 + cy}, RECT{x, y, x + cx, y + cy}, rop);
        return TRUE;
    }

    int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                             int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                             DWORD rop)
    {
        // The bits are wrapped in a temporary bitmap and drawn. With DIB_PAL_COLORS, the colours
        // are resolved through the context's palette. The return is the magnitude of the
        // destination height, even when nothing is drawn.
        CHDeviceContext* dc = DC(hdc);
        if (dc != nullptr && lpbmi != nullptr && lpBits != nullptr)
        {
            CHPalette* palette = iUsage == DIB_PAL_COLORS ? CHPalette::FromHandle(dc->GetPalette()) : nullptr;
            auto* bitmap = new CHBitmap(lpbmi, lpBits, false, palette, nullptr, 0, 4);
            // Bottom-up DIBs count ySrc from the bottom. A height of 100 with ySrc 10 and
            // SrcHeight 30 starts at row 60 from the top.
            const int sourceY = bitmap->IsBottomUp() ? int(bitmap->GetHeight()) - ySrc - SrcHeight : ySrc;
            dc->DrawBitmap(nullptr, bitmap, RECT{xSrc, sourceY, xSrc + SrcWidth, sourceY + SrcHeight},
                           RECT{xDest, yDest, xDest + DestWidth, yDest + DestHeight}, rop);
            // Releases the temporary bitmap once it has been drawn.
            bitmap->Release();
        }
        return std::abs(DestHeight);
    }

    int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi,
                         UINT ColorUse)
    {
        CHDeviceContext* dc = DC(hdc);
        if (dc == nullptr || lpbmi == nullptr)
            return 0;
        // The target bitmap is selected so that the draw lands in it, and the earlier selection is
        // put back if there was one.
        const HGDIOBJ saved = SelectObject(hdc, hbm);
        // The row count is cLines minus start, so start 2 with cLines 10 draws 8 rows at the
        // origin.
        const int lines = int(cLines) - int(start);
        const int result = StretchDIBits(hdc, 0, 0, lpbmi->bmiHeader.biWidth, lines, 0, 0, lpbmi->bmiHeader.biWidth,
                                         lines, lpBits, lpbmi, ColorUse, SRCCOPY);
        if (saved != nullptr)
            SelectObject(hdc, saved);
        return result;
    }

    UINT WINAPI SetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, const RGBQUAD* prgbq)
    {
        CHDeviceContext* dc = DC(hdc);
        if (dc == nullptr)
            return 0;
        // Only the currently selected bitmap is changed. The return is cEntries as requested, even
        // when no bitmap is selected.
        if (CHBitmap* bitmap = CHBitmap::FromHandle(dc->Current().bitmap))
            bitmap->SetColourTableEntries(iStart, cEntries, prgbq, nullptr);
        return cEntries;
    }
}
