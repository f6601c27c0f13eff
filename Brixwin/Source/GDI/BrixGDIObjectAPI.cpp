// GDI32 bitmaps, brushes, pens, palettes, GetObject, DeleteObject and the stock objects.

#include "GDI/CHBitmap.h"
#include "GDI/CHBrush.h"
#include "GDI/CHDeviceContext.h"
#include "GDI/CHFont.h"
#include "GDI/CHPalette.h"
#include "GDI/CHPen.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace Brixwin
{
// Indexed by the GetStockObject number, 0 to 20; each slot is filled on first request and kept for
// the life of the process.
CHObject* gStockObjects[21] = {};
} // namespace Brixwin

namespace
{
// A header followed by room for the largest colour table, all zero.
struct HeaderWithTable
{
    BITMAPINFOHEADER header{};
    // 256 entries cover the colour table of an 8-bit bitmap, the deepest indexed format, so
    // reading a palette after the header stays inside this struct.
    uint32_t table[256]{};

    // Lets the header stand in for a BITMAPINFO, whose colour table directly follows the header,
    // as table does here.
    const BITMAPINFO* AsInfo() const { return reinterpret_cast<const BITMAPINFO*>(this); }
};

// Only size, planes, depth and compression are set; image size, resolution and colour counts stay
// zero.
HeaderWithTable MakeHeader(LONG width, LONG height, WORD planes, WORD bitCount, DWORD compression)
{
    HeaderWithTable info;
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = height;
    info.header.biPlanes = planes;
    info.header.biBitCount = bitCount;
    info.header.biCompression = compression;
    return info;
}

// Only DIB_PAL_COLORS bitmaps take a palette: the one selected into the DC, or null for an unknown
// DC.
CHPalette* DCPalette(HDC hdc, UINT usage)
{
    if (usage != DIB_PAL_COLORS)
        return nullptr;
    CHDeviceContext* dc = CHDeviceContext::FromHandle(hdc);
    return dc != nullptr ? CHPalette::FromHandle(dc->GetPalette()) : nullptr;
}

// The mutex is never freed, so it is still usable during static destruction.
std::mutex& StockLock()
{
    static std::mutex* sLock = new std::mutex;
    return *sLock;
}

// Creates a new object for one stock index; GetStockObject calls it once per slot. The null brush
// and null pen use a zero top byte where the other brushes and pens have all ones.
CHObject* MakeStockObject(int index)
{
    switch (index)
    {
        case WHITE_BRUSH:
            return new CHBrush(0xFFFFFFFF);
        case LTGRAY_BRUSH:
            return new CHBrush(0xFFC0C0C0);
        case GRAY_BRUSH:
            return new CHBrush(0xFF808080);
        case DKGRAY_BRUSH:
            return new CHBrush(0xFF404040);
        case BLACK_BRUSH:
            return new CHBrush(0xFF000000);
        case NULL_BRUSH:
            return new CHBrush(0x00FFFFFF);
        case WHITE_PEN:
            return new CHPen(0, 1, 0xFFFFFFFF);
        case BLACK_PEN:
            return new CHPen(0, 1, 0xFF000000);
        case NULL_PEN:
            return new CHPen(0, 1, 0x00FFFFFF);
        // Each of the seven font indices gets its own font with identical defaults. Handles here
        // are the object pointers themselves, as GetObjectW's cast also relies on, so the HFONT is
        // turned back into a CHObject pointer.
        case OEM_FIXED_FONT:
        case ANSI_FIXED_FONT:
        case ANSI_VAR_FONT:
        case SYSTEM_FONT:
        case DEVICE_DEFAULT_FONT:
        case SYSTEM_FIXED_FONT:
        case DEFAULT_GUI_FONT:
            // A font of every default: no size, weight or face of its own.
            return static_cast<CHObject*>(static_cast<void*>(
                CreateFontA(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr)));
        case DEFAULT_PALETTE:
            return new CHPalette(nullptr);
        case DC_BRUSH:
            return new CHBrush(0xFFFFFFFF);
        case DC_PEN:
            return new CHPen(0, 1, 0xFFFFFFFF);
        case 20:
            return new CHBrush(0x00FFCCBB);
        default:
            return nullptr;
    }
}
} // namespace

extern "C"
{
    HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                                    DWORD offset)
    {
        // Cleared first, so the caller's pointer is null on every early return.
        if (ppvBits != nullptr)
            *ppvBits = nullptr;
        if (pbmi == nullptr)
            return nullptr;
        // The DC matters only for palette-indexed bitmaps, through DCPalette.
        auto* bitmap = new CHBitmap(pbmi, nullptr, true, DCPalette(hdc, usage), hSection, offset, 4);
        if (ppvBits != nullptr)
            *ppvBits = bitmap->GetBits();
        return reinterpret_cast<HBITMAP>(bitmap->AsHandle());
    }

    HBITMAP WINAPI CreateCompatibleBitmap(HDC, int cx, int cy)
    {
        // A 0 by 0 request gives a 1 by 1 monochrome bitmap. Any other size is 32 bits deep with
        // each side raised to at least 1, so cx 0 and cy 5 give 1 by 5.
        const WORD bits = cx == 0 && cy == 0 ? 1 : 32;
        const HeaderWithTable info = MakeHeader(std::max(cx, 1), std::max(cy, 1), 1, bits, BI_RGB);
        return reinterpret_cast<HBITMAP>((new CHBitmap(info.AsInfo(), nullptr, true, nullptr, nullptr, 0, 4))->AsHandle());
    }

    HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits)
    {
        // The caller's planes and depth are taken as given, and lpBits are handed to the bitmap as
        // its initial pixels.
        const HeaderWithTable info = MakeHeader(nWidth, nHeight, WORD(nPlanes), WORD(nBitCount), BI_RGB);
        return reinterpret_cast<HBITMAP>((new CHBitmap(info.AsInfo(), lpBits, true, nullptr, nullptr, 0, 2))->AsHandle());
    }

    HBITMAP WINAPI CreateDIBitmap(HDC, const BITMAPINFOHEADER* pbmih, DWORD flInit, const void* pjBits,
                                  const BITMAPINFO* pbmi, UINT)
    {
        // With CBM_INIT, the caller's full info and bits build the bitmap; otherwise only the
        // header's shape is used and no bits are passed.
        if (flInit == CBM_INIT)
        {
            if (pbmi == nullptr)
                return nullptr;
            return reinterpret_cast<HBITMAP>((new CHBitmap(pbmi, pjBits, true, nullptr, nullptr, 0, 4))->AsHandle());
        }
        if (pbmih == nullptr)
            return nullptr;
        const HeaderWithTable info =
            MakeHeader(pbmih->biWidth, pbmih->biHeight, pbmih->biPlanes, pbmih->biBitCount, pbmih->biCompression);
        return reinterpret_cast<HBITMAP>((new CHBitmap(info.AsInfo(), nullptr, true, nullptr, nullptr, 0, 4))->AsHandle());
    }

    // Rows are copied in storage order into the caller's rows, which are DWORD-aligned for the caller's
    // width and depth; each copy is at most one caller row.
    int WINAPI GetDIBits(HDC, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT)
    {
        CHBitmap* bitmap = CHBitmap::FromHandle(hbm);
        if (bitmap == nullptr || lpbmi == nullptr)
            return 0;
        DIBSECTION info{};
        bitmap->GetInfo(info);
        if (lpvBits == nullptr)
        {
            lpbmi->bmiHeader = info.dsBmih;
            return 1;
        }
        const BITMAPINFOHEADER& caller = lpbmi->bmiHeader;
        if (caller.biBitCount != info.dsBm.bmBitsPixel)
            return 0; // no format conversion
        // 64-bit sums keep start + cLines from wrapping, and the range is cut at the bitmap's
        // height: start 90, 20 lines and height 100 give rows 90 to 99.
        const uint64_t end = std::min<uint64_t>(uint64_t(info.dsBm.bmHeight), uint64_t(start) + cLines);
        if (start >= end || bitmap->GetBits() == nullptr)
            return 0;
        // The row size is DWORD-aligned: a 10-pixel row at 24 bits is 240 bits, rounded up to 256,
        // which is 32 bytes.
        const uint64_t callerStride = ((uint64_t(std::abs(caller.biWidth)) * caller.biBitCount + 31) / 32) * 4;
        const size_t copy = size_t(std::min<uint64_t>(callerStride, uint64_t(info.dsBm.bmWidthBytes)));
        auto* destination = static_cast<uint8_t*>(lpvBits);
        for (uint64_t row = start; row < end; ++row)
        {
            std::memcpy(destination, bitmap->GetBits() + row * uint64_t(info.dsBm.bmWidthBytes), copy);
            destination += callerStride;
        }
        // Returns the number of rows copied.
        return int(end - start);
    }

    HBITMAP WINAPI CreateBitmapIndirect(const BITMAP*)
    {
        return nullptr;
    }

    BOOL WINAPI GetBitmapDimensionEx(HBITMAP, LPSIZE)
    {
        return 0;
    }

    BOOL WINAPI SetBitmapDimensionEx(HBITMAP, int, int, LPSIZE)
    {
        return 0;
    }

    LONG WINAPI SetBitmapBits(HBITMAP, DWORD, const void*)
    {
        return 0;
    }

    UINT WINAPI GetDIBColorTable(HDC, UINT, UINT, RGBQUAD*)
    {
        return 0;
    }

    HBRUSH WINAPI CreateSolidBrush(COLORREF color)
    {
        return reinterpret_cast<HBRUSH>((new CHBrush(color))->AsHandle());
    }

    HBRUSH WINAPI CreatePatternBrush(HBITMAP)
    {
        return reinterpret_cast<HBRUSH>((new CHBrush(0x0000FF00))->AsHandle());
    }

    HBRUSH WINAPI CreateHatchBrush(int, COLORREF)
    {
        return nullptr;
    }

    HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH*)
    {
        return nullptr;
    }

    BOOL WINAPI SetBrushOrgEx(HDC, int, int, LPPOINT)
    {
        return 0;
    }

    HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color)
    {
        return reinterpret_cast<HPEN>((new CHPen(uint32_t(iStyle), uint32_t(cWidth), color))->AsHandle());
    }

    HPEN WINAPI ExtCreatePen(DWORD, DWORD, const LOGBRUSH*, DWORD, const DWORD*)
    {
        return nullptr;
    }

    HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal)
    {
        if (plpal == nullptr)
            return nullptr;
        return reinterpret_cast<HPALETTE>((new CHPalette(plpal))->AsHandle());
    }

    UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries)
    {
        CHPalette* palette = CHPalette::FromHandle(hpal);
        if (palette == nullptr || pPalEntries == nullptr)
            return 0;
        // The palette's own call returns 0 on success; the full requested count is then reported.
        return palette->GetPaletteEntries(iStart, cEntries, pPalEntries) == 0 ? cEntries : 0;
    }

    UINT WINAPI GetNearestPaletteIndex(HPALETTE, COLORREF)
    {
        return CLR_INVALID;
    }

    int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv)
    {
        // The handle is cast to a CHObject only after IsObject accepts it.
        if (h == nullptr || !CHObject::IsObject(h))
            return 0;
        auto* object = static_cast<CHObject*>(h);
        switch (object->GetType())
        {
            case kHandleTypeBitmap:
            {
                DIBSECTION info{};
                static_cast<CHBitmap*>(object)->GetInfo(info);
                // Only the exact size of DIBSECTION or BITMAP is accepted; a null pv still returns
                // the size, as a query.
                if (c == int(sizeof(DIBSECTION)))
                {
                    if (pv != nullptr)
                        std::memcpy(pv, &info, sizeof info);
                    return c;
                }
                if (c == int(sizeof(BITMAP)))
                {
                    if (pv != nullptr)
                        std::memcpy(pv, &info.dsBm, sizeof info.dsBm);
                    return c;
                }
                return 0;
            }
            case kHandleTypeBrush:
                // Brushes answer only a LOGBRUSH-sized request.
                if (c != int(sizeof(LOGBRUSH)))
                    return 0;
                if (pv != nullptr)
                {
                    LOGBRUSH brush{};
                    static_cast<CHBrush*>(object)->GetLogicalBrush(brush);
                    std::memcpy(pv, &brush, sizeof brush);
                }
                return c;
            case kHandleTypeFont:
            case kHandleTypePalette:
            case kHandleTypePen:
                return c;
            default:
                return 0;
        }
    }

    int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv)
    {
        return GetObjectW(h, c, pv);
    }

    BOOL WINAPI DeleteObject(HGDIOBJ ho)
    {
        // Null and -1 count as already deleted and succeed.
        if (ho == nullptr || ho == reinterpret_cast<HGDIOBJ>(-1))
            return TRUE;
        if (!CHObject::IsObject(ho))
            return FALSE;
        auto* object = static_cast<CHObject*>(ho);
        // An object someone else also holds (the stock table, a device context) stays.
        if (object->GetRetainCount() > 1)
            return FALSE;
        return CloseHandle(ho);
    }

    BOOL WINAPI UnrealizeObject(HGDIOBJ)
    {
        return 0;
    }

    HGDIOBJ WINAPI GetStockObject(int i)
    {
        // 0 to 20 is exactly the range of gStockObjects.
        if (i < 0 || i > 20)
            return nullptr;
        // The lock stops two first requests for one index from both creating an object.
        std::lock_guard lock(StockLock());
        CHObject*& slot = Brixwin::gStockObjects[i];
        if (slot == nullptr)
            slot = MakeStockObject(i); // the table keeps the creation reference
        if (slot == nullptr)
            return nullptr;
        // Each call adds a reference on top of the table's own, so a handed-out stock object's
        // count is at least two and DeleteObject refuses it.
        slot->Retain();
        return slot->AsHandle();
    }
}
