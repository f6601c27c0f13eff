/*
 * Declares the display, monitor and GDI surface: constants for display settings, region results,
 * stock objects, device capabilities, text alignment and raster operations; records for modes,
 * devices, monitors, bitmaps, brushes, palettes, regions and pixel formats; and the functions that
 * take them. Each record is pinned to its Windows size by static_assert, so a field change that
 * alters the layout fails the build. The A records hold narrow strings and the W records UTF-16,
 * which changes their sizes but not their field order.
 */
#pragma once

// GDI: display modes, display devices, monitors and the gamma ramp; bitmaps, brushes, pens, palettes, regions,
// rectangles and device contexts.

#include "windef.h"

// Character counts for the device and form name arrays, so the byte size is 32 in the A records
// and 64 in the W ones.
#define CCHDEVICENAME 32
#define CCHFORMNAME 32

// Passed as iModeNum in place of a mode index: (DWORD)-1 is 0xFFFFFFFF and (DWORD)-2 is
// 0xFFFFFFFE.
#define ENUM_CURRENT_SETTINGS ((DWORD)-1)
#define ENUM_REGISTRY_SETTINGS ((DWORD)-2)

// 0 is success, the positive value asks for a restart and the negative ones are failures, so
// result < 0 tests for failure.
#define DISP_CHANGE_SUCCESSFUL 0
#define DISP_CHANGE_RESTART 1
#define DISP_CHANGE_FAILED (-1)
#define DISP_CHANGE_BADMODE (-2)

// Separate bits, so they can be ORed into dwFlags of ChangeDisplaySettings.
#define CDS_UPDATEREGISTRY 0x00000001
#define CDS_TEST 0x00000002
#define CDS_FULLSCREEN 0x00000004

// Bits for dmFields naming which of the display fields hold values; a request for width and height
// sets 0x00080000 | 0x00100000 = 0x00180000.
#define DM_BITSPERPEL 0x00040000
#define DM_PELSWIDTH 0x00080000
#define DM_PELSHEIGHT 0x00100000
#define DM_DISPLAYFLAGS 0x00200000
#define DM_DISPLAYFREQUENCY 0x00400000

// StateFlags bits; a primary device attached to the desktop has 1 | 4 = 5.
#define DISPLAY_DEVICE_ATTACHED_TO_DESKTOP 0x00000001
#define DISPLAY_DEVICE_PRIMARY_DEVICE 0x00000004

// dwFlags choices for the MonitorFrom functions, deciding what comes back when the window,
// rectangle or point lies on no monitor.
#define MONITOR_DEFAULTTONULL 0x00000000
#define MONITOR_DEFAULTTOPRIMARY 0x00000001
#define MONITOR_DEFAULTTONEAREST 0x00000002
#define MONITORINFOF_PRIMARY 0x00000001

struct POINTL
{
    LONG x;
    LONG y;
};
static_assert(sizeof(POINTL) == 8);

// 156 bytes with no padding: 32 name, four WORDs 8, dmFields 4, the 16-byte union, five shorts 10,
// 32 form name, dmLogPixels 2, then 13 DWORDs 52.
struct DEVMODEA
{
    BYTE dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    // Printer and display fields share these 16 bytes: dmPosition overlays dmOrientation through
    // dmPaperWidth, so writing one view overwrites the other.
    union
    {
        struct
        {
            short dmOrientation;
            short dmPaperSize;
            short dmPaperLength;
            short dmPaperWidth;
            short dmScale;
            short dmCopies;
            short dmDefaultSource;
            short dmPrintQuality;
        };
        struct
        {
            POINTL dmPosition;
            DWORD dmDisplayOrientation;
            DWORD dmDisplayFixedOutput;
        };
    };
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    BYTE dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    // dmDisplayFlags and dmNup are the same 4 bytes.
    union
    {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};
static_assert(sizeof(DEVMODEA) == 156);
using PDEVMODEA = DEVMODEA*;
using LPDEVMODEA = DEVMODEA*;

// Same fields as DEVMODEA with UTF-16 names: the two 32-character arrays grow from 32 to 64 bytes
// each, so 156 + 64 = 220.
struct DEVMODEW
{
    WCHAR dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion;
    WORD dmDriverVersion;
    WORD dmSize;
    WORD dmDriverExtra;
    DWORD dmFields;
    union
    {
        struct
        {
            short dmOrientation;
            short dmPaperSize;
            short dmPaperLength;
            short dmPaperWidth;
            short dmScale;
            short dmCopies;
            short dmDefaultSource;
            short dmPrintQuality;
        };
        struct
        {
            POINTL dmPosition;
            DWORD dmDisplayOrientation;
            DWORD dmDisplayFixedOutput;
        };
    };
    short dmColor;
    short dmDuplex;
    short dmYResolution;
    short dmTTOption;
    short dmCollate;
    WCHAR dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel;
    DWORD dmPelsWidth;
    DWORD dmPelsHeight;
    union
    {
        DWORD dmDisplayFlags;
        DWORD dmNup;
    };
    DWORD dmDisplayFrequency;
    DWORD dmICMMethod;
    DWORD dmICMIntent;
    DWORD dmMediaType;
    DWORD dmDitherType;
    DWORD dmReserved1;
    DWORD dmReserved2;
    DWORD dmPanningWidth;
    DWORD dmPanningHeight;
};
static_assert(sizeof(DEVMODEW) == 220);
using PDEVMODEW = DEVMODEW*;
using LPDEVMODEW = DEVMODEW*;

// 4 + 32 + 128 + 4 + 128 + 128 = 424; StateFlags lands at offset 164, already 4-aligned, so no
// padding is added.
struct DISPLAY_DEVICEA
{
    DWORD cb;
    CHAR DeviceName[32];
    CHAR DeviceString[128];
    DWORD StateFlags;
    CHAR DeviceID[128];
    CHAR DeviceKey[128];
};
static_assert(sizeof(DISPLAY_DEVICEA) == 424);
using PDISPLAY_DEVICEA = DISPLAY_DEVICEA*;

// Every array doubles in UTF-16: 4 + 64 + 256 + 4 + 256 + 256 = 840.
struct DISPLAY_DEVICEW
{
    DWORD cb;
    WCHAR DeviceName[32];
    WCHAR DeviceString[128];
    DWORD StateFlags;
    WCHAR DeviceID[128];
    WCHAR DeviceKey[128];
};
static_assert(sizeof(DISPLAY_DEVICEW) == 840);
using PDISPLAY_DEVICEW = DISPLAY_DEVICEW*;

// cbSize 4, two 16-byte RECTs and dwFlags 4: 40 bytes.
struct MONITORINFO
{
    DWORD cbSize;
    RECT rcMonitor;
    RECT rcWork;
    DWORD dwFlags;
};
static_assert(sizeof(MONITORINFO) == 40);
using LPMONITORINFO = MONITORINFO*;

// Derives from MONITORINFO, so a pointer to it converts to LPMONITORINFO for GetMonitorInfoA; the
// function gets only that base pointer, so cbSize (72 here, against 40) is the only field that can
// tell the larger record apart.
struct MONITORINFOEXA : MONITORINFO
{
    CHAR szDevice[CCHDEVICENAME];
};
static_assert(sizeof(MONITORINFOEXA) == 72);

// 40 + 32 × 2 = 104.
struct MONITORINFOEXW : MONITORINFO
{
    WCHAR szDevice[CCHDEVICENAME];
};
static_assert(sizeof(MONITORINFOEXW) == 104);

using MONITORENUMPROC = BOOL(CALLBACK*)(HMONITOR, HDC, LPRECT, LPARAM);

// USER32: display settings, display devices and monitors. There is one monitor (handle 1); display modes
// cannot be changed.
BOOL WINAPI EnumDisplaySettingsA(LPCSTR lpszDeviceName, DWORD iModeNum, DEVMODEA* lpDevMode);
BOOL WINAPI EnumDisplaySettingsW(LPCWSTR lpszDeviceName, DWORD iModeNum, DEVMODEW* lpDevMode);
BOOL WINAPI EnumDisplaySettingsExA(LPCSTR lpszDeviceName, DWORD iModeNum, DEVMODEA* lpDevMode, DWORD dwFlags);
BOOL WINAPI EnumDisplaySettingsExW(LPCWSTR lpszDeviceName, DWORD iModeNum, DEVMODEW* lpDevMode, DWORD dwFlags);
LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* lpDevMode, DWORD dwFlags);
LONG WINAPI ChangeDisplaySettingsW(DEVMODEW* lpDevMode, DWORD dwFlags);
BOOL WINAPI EnumDisplayDevicesA(LPCSTR lpDevice, DWORD iDevNum, PDISPLAY_DEVICEA lpDisplayDevice, DWORD dwFlags);
BOOL WINAPI EnumDisplayDevicesW(LPCWSTR lpDevice, DWORD iDevNum, PDISPLAY_DEVICEW lpDisplayDevice, DWORD dwFlags);
// Declared at global scope outside any extern "C" block, so these four carry C++ linkage, unlike
// the bitmap and DC calls further down.
HMONITOR WINAPI xMonitorFromWindow(HWND hwnd, DWORD dwFlags);
HMONITOR WINAPI xMonitorFromRect(LPCRECT lprc, DWORD dwFlags);
HMONITOR WINAPI xMonitorFromPoint(POINT pt, DWORD dwFlags);
BOOL WINAPI GetMonitorInfoA(HMONITOR hMonitor, LPMONITORINFO lpmi);
BOOL WINAPI GetMonitorInfoW(HMONITOR hMonitor, LPMONITORINFO lpmi);
BOOL WINAPI xEnumDisplayMonitors(HDC hdc, LPCRECT lprcClip, MONITORENUMPROC lpfnEnum, LPARAM dwData);
// Plain text substitution: any later use of the identifier MonitorFromWindow, including a member
// or local of that name, becomes xMonitorFromWindow.
#define MonitorFromWindow xMonitorFromWindow
#define MonitorFromRect xMonitorFromRect
#define MonitorFromPoint xMonitorFromPoint
#define EnumDisplayMonitors xEnumDisplayMonitors

// GDI32: the screen's gamma ramp, three arrays of 256 WORDs (red, green, blue); the DC is not used.
BOOL WINAPI SetDeviceGammaRamp(HDC hdc, LPVOID lpRamp);
// lpRamp is untyped, so the caller must supply the full 3 × 256 × 2 = 1536 bytes for either
// direction; the compiler checks nothing.
BOOL WINAPI GetDeviceGammaRamp(HDC hdc, LPVOID lpRamp);

struct RGNDATAHEADER
{
    DWORD dwSize;
    DWORD iType;
    DWORD nCount;
    DWORD nRgnSize;
    RECT rcBound;
};
static_assert(sizeof(RGNDATAHEADER) == 32);

// Buffer is a one-byte tail standing for the data after the header; sizeof counts 32 + 1 rounded
// up to 4-byte alignment, 36, so it does not give the size of a record that carries data.
struct RGNDATA
{
    RGNDATAHEADER rdh;
    char Buffer[1];
};
static_assert(sizeof(RGNDATA) == 36);
using LPRGNDATA = RGNDATA*;

// RGB always leaves the top byte 0, so CLR_INVALID 0xFFFFFFFF never equals an RGB() value.
#define CLR_INVALID 0xFFFFFFFF
#define GDI_ERROR 0xFFFFFFFFL
// Red goes in the low byte: RGB(0x12, 0x34, 0x56) is 0x00563412. Each argument is cut to 8 bits
// first, so RGB(256, 0, 0) is 0.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))

#define BI_RGB 0
#define BI_RLE8 1
#define BI_RLE4 2
#define BI_BITFIELDS 3
// Usage values telling whether bmiColors holds RGBQUAD colors or indices into the selected
// palette.
#define DIB_RGB_COLORS 0
#define DIB_PAL_COLORS 1
#define CBM_INIT 0x04

// ERROR is 0, so a plain truth test on a region result catches failure; RGN_ values 1 to 5 are
// CombineRgn's iMode.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// Indices for GetStockObject: brushes 0 to 5, pens 6 to 8, fonts 10 to 14 and 16 to 17, the
// palette 15 and the DC brush and pen 18 and 19; no name here uses 9.
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define OEM_FIXED_FONT 10
#define ANSI_FIXED_FONT 11
#define ANSI_VAR_FONT 12
#define SYSTEM_FONT 13
#define DEVICE_DEFAULT_FONT 14
#define DEFAULT_PALETTE 15
#define SYSTEM_FIXED_FONT 16
#define DEFAULT_GUI_FONT 17
#define DC_BRUSH 18
#define DC_PEN 19

#define PS_SOLID 0
#define PS_DOT 2
#define BS_SOLID 0

// Index argument of GetDeviceCaps.
#define HORZSIZE 4
#define VERTSIZE 6
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14
#define NUMBRUSHES 16
#define NUMPENS 18
#define NUMMARKERS 20
#define NUMFONTS 22
#define NUMCOLORS 24
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define VREFRESH 116

#define MM_TEXT 1
#define TRANSPARENT 1
#define OPAQUE 2
// The TA_ values share bits, so they need masks: TA_CENTER 6 contains TA_RIGHT 2 (6 & 2 = 2) and
// TA_BASELINE 24 contains TA_BOTTOM 8, while TA_LEFT, TA_TOP and TA_NOUPDATECP are 0 and show only
// by the absence of the others.
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

#define DT_CALCRECT 0x00000400
#define DST_BITMAP 0x0004

// Whole raster-operation codes for the rop argument of BitBlt, PatBlt and the other blits.
#define SRCCOPY 0x00CC0020
#define SRCPAINT 0x00EE0086
#define SRCAND 0x008800C6
#define PATCOPY 0x00F00021

namespace Brixwin
{

// Four LONGs, two WORDs, 4 bytes padding, then the pointer: 32. bmWidthBytes is the row stride in
// bytes.
struct BITMAP
{
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};
using PBITMAP = BITMAP*;
static_assert(sizeof(BITMAP) == 32);

// 40 bytes without padding; in DIBs a positive biHeight is a bottom-up image and a negative one
// top-down.
struct BITMAPINFOHEADER
{
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
using PBITMAPINFOHEADER = BITMAPINFOHEADER*;
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// Blue first: a COLORREF 0x00563412 (red 0x12) becomes rgbBlue 0x56, rgbGreen 0x34, rgbRed 0x12.
struct RGBQUAD
{
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};
static_assert(sizeof(RGBQUAD) == 4);

// bmiColors[1] is a one-entry tail: a larger color table continues past the 44 bytes sizeof
// reports.
struct BITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};
using PBITMAPINFO = BITMAPINFO*;
using LPBITMAPINFO = BITMAPINFO*;
static_assert(sizeof(BITMAPINFO) == 44);

// BITMAP 32 + header 40 + three DWORDs 12 = 84, padded to 88 for dshSection, + 8 = 96, then
// dsOffset 4 and 4 tail padding = 104.
struct DIBSECTION
{
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};
static_assert(sizeof(DIBSECTION) == 104);

// lbHatch is pointer-sized: 4 + 4 + 8 = 16.
struct LOGBRUSH
{
    UINT lbStyle;
    COLORREF lbColor;
    ULONG_PTR lbHatch;
};
static_assert(sizeof(LOGBRUSH) == 16);

// Red, green, blue in memory order, the reverse of RGBQUAD, so moving colors between a palette and
// a DIB color table swaps the first and third bytes.
struct PALETTEENTRY
{
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};
using LPPALETTEENTRY = PALETTEENTRY*;
static_assert(sizeof(PALETTEENTRY) == 4);

// palPalEntry[1] is a one-entry tail; a palette of n entries takes 4 + 4 × n bytes, which sizeof
// gives only for n = 1, as 8.
struct LOGPALETTE
{
    WORD palVersion;
    WORD palNumEntries;
    PALETTEENTRY palPalEntry[1];
};
static_assert(sizeof(LOGPALETTE) == 8);

// Two WORDs and a DWORD, 20 BYTEs, then three DWORDs: 8 + 20 + 12 = 40.
struct PIXELFORMATDESCRIPTOR
{
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
};
using LPPIXELFORMATDESCRIPTOR = PIXELFORMATDESCRIPTOR*;
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

using DRAWSTATEPROC = BOOL(CALLBACK*)(HDC, LPARAM, WPARAM, int, int);
} // namespace Brixwin

// C linkage for the bitmap, brush, region, object, DC and drawing calls, so none of these names
// can be overloaded.
extern "C"
{
    // Bitmaps.
    HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection,
                                    DWORD offset);
    HBITMAP WINAPI CreateCompatibleBitmap(HDC hdc, int cx, int cy);
    HBITMAP WINAPI CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);
    HBITMAP WINAPI CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* pbmih, DWORD flInit, const void* pjBits,
                                  const BITMAPINFO* pbmi, UINT iUsage);
    int WINAPI GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi,
                         UINT usage);
    HBITMAP WINAPI CreateBitmapIndirect(const BITMAP* pbm);
    BOOL WINAPI GetBitmapDimensionEx(HBITMAP hbit, LPSIZE lpsize);
    BOOL WINAPI SetBitmapDimensionEx(HBITMAP hbm, int w, int h, LPSIZE lpsz);
    LONG WINAPI SetBitmapBits(HBITMAP hbm, DWORD cb, const void* pvBits);
    UINT WINAPI GetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, RGBQUAD* prgbq);

    // Brushes, pens and palettes.
    HBRUSH WINAPI CreateSolidBrush(COLORREF color);
    HBRUSH WINAPI CreatePatternBrush(HBITMAP hbm);
    HBRUSH WINAPI CreateHatchBrush(int iHatch, COLORREF color);
    HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* plbrush);
    BOOL WINAPI SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
    HPEN WINAPI CreatePen(int iStyle, int cWidth, COLORREF color);
    HPEN WINAPI ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD cStyle,
                             const DWORD* pstyle);
    HPALETTE WINAPI CreatePalette(const LOGPALETTE* plpal);
    UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries);
    UINT WINAPI GetNearestPaletteIndex(HPALETTE h, COLORREF color);

    // Regions.
    HRGN WINAPI CreateRectRgn(int x1, int y1, int x2, int y2);
    HRGN WINAPI CreateRectRgnIndirect(const RECT* lprect);
    HRGN WINAPI CreatePolygonRgn(const POINT* pptl, int cPoint, int iMode);
    BOOL WINAPI SetRectRgn(HRGN hrgn, int left, int top, int right, int bottom);
    int WINAPI CombineRgn(HRGN hrgnDst, HRGN hrgnSrc1, HRGN hrgnSrc2, int iMode);
    int WINAPI GetRgnBox(HRGN hrgn, LPRECT lprc);
    int WINAPI OffsetRgn(HRGN hrgn, int x, int y);
    HRGN WINAPI ExtCreateRegion(const void* lpx, DWORD nCount, const void* lpData);
    DWORD WINAPI GetRegionData(HRGN hrgn, DWORD nCount, void* lpRgnData);
    BOOL WINAPI PtInRegion(HRGN hrgn, int x, int y);
    BOOL WINAPI RectInRegion(HRGN hrgn, const RECT* lprect);
    BOOL WINAPI LPtoDP(HDC hdc, LPPOINT lppt, int c);
    BOOL WINAPI ValidateRgn(HWND hWnd, HRGN hRgn);
    BOOL WINAPI InvalidateRgn(HWND hWnd, HRGN hRgn, BOOL bErase);

    // Objects.
    int WINAPI GetObjectA(HANDLE h, int c, LPVOID pv);
    int WINAPI GetObjectW(HANDLE h, int c, LPVOID pv);
    BOOL WINAPI DeleteObject(HGDIOBJ ho);
    BOOL WINAPI UnrealizeObject(HGDIOBJ h);
    HGDIOBJ WINAPI GetStockObject(int i);

    // Device contexts.
    HDC WINAPI CreateDCA(LPCSTR pwszDriver, LPCSTR pwszDevice, LPCSTR pszPort, const DEVMODEA* pdm);
    HDC WINAPI CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
    HDC WINAPI CreateICA(LPCSTR pszDriver, LPCSTR pszDevice, LPCSTR pszPort, const DEVMODEA* pdm);
    HDC WINAPI CreateICW(LPCWSTR pszDriver, LPCWSTR pszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
    HDC WINAPI CreateCompatibleDC(HDC hdc);
    BOOL WINAPI DeleteDC(HDC hdc);
    int WINAPI SaveDC(HDC hdc);
    BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC);
    HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h);
    HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hPal, BOOL bForceBkgd);
    UINT WINAPI RealizePalette(HDC hdc);
    int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn);
    int WINAPI GetClipBox(HDC hdc, LPRECT lprect);
    int WINAPI SetLayout(HDC hdc, DWORD l);
    int WINAPI SetMapMode(HDC hdc, int iMode);
    COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color);
    int WINAPI SetBkMode(HDC hdc, int mode);
    COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color);
    UINT WINAPI SetTextAlign(HDC hdc, UINT align);
    COLORREF WINAPI GetBkColor(HDC hdc);
    int WINAPI GetBkMode(HDC hdc);
    COLORREF WINAPI GetTextColor(HDC hdc);
    UINT WINAPI GetTextAlign(HDC hdc);
    BOOL WINAPI MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
    BOOL WINAPI SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
    BOOL WINAPI GetWindowOrgEx(HDC hdc, LPPOINT lppoint);
    int WINAPI GetDeviceCaps(HDC hdc, int index);
    BOOL WINAPI GdiFlush(void);
    BOOL WINAPI LineTo(HDC hdc, int x, int y);
    BOOL WINAPI Rectangle(HDC hdc, int left, int top, int right, int bottom);
    BOOL WINAPI Ellipse(HDC hdc, int left, int top, int right, int bottom);
    BOOL WINAPI PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
    BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr);
    BOOL WINAPI PaintRgn(HDC hdc, HRGN hrgn);
    BOOL WINAPI InvertRgn(HDC hdc, HRGN hrgn);
    COLORREF WINAPI GetPixel(HDC hdc, int x, int y);
    COLORREF WINAPI SetPixel(HDC hdc, int x, int y, COLORREF color);
    BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
    // The source pixels come from lpBits as described by lpbmi, not from a DC; the separate source
    // and destination sizes allow scaling.
    int WINAPI StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc,
                             int SrcWidth, int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage,
                             DWORD rop);
    int WINAPI SetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, const void* lpBits, const BITMAPINFO* lpbmi,
                         UINT ColorUse);
    // Entries are RGBQUAD, blue first, unlike COLORREF and PALETTEENTRY, which are red first.
    UINT WINAPI SetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, const RGBQUAD* prgbq);

    // Text and the remaining drawing calls: accepted, nothing is drawn.
    BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c);
    BOOL WINAPI TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
    BOOL WINAPI ExtTextOutA(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCSTR lpString, UINT c,
                            const INT* lpDx);
    BOOL WINAPI ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c,
                            const INT* lpDx);
    LONG WINAPI TabbedTextOutA(HDC hdc, int x, int y, LPCSTR lpString, int chCount, int nTabPositions,
                               const INT* lpnTabStopPositions, int nTabOrigin);
    LONG WINAPI TabbedTextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int chCount, int nTabPositions,
                               const INT* lpnTabStopPositions, int nTabOrigin);
    int WINAPI DrawTextA(HDC hdc, LPCSTR lpchText, int cchText, LPRECT lprc, UINT format);
    int WINAPI DrawTextW(HDC hdc, LPCWSTR lpchText, int cchText, LPRECT lprc, UINT format);
    int WINAPI DrawTextExA(HDC hdc, LPSTR lpchText, int cchText, LPRECT lprc, UINT format, void* lpdtp);
    int WINAPI DrawTextExW(HDC hdc, LPWSTR lpchText, int cchText, LPRECT lprc, UINT format, void* lpdtp);
    BOOL WINAPI DrawStateW(HDC hdc, HBRUSH hbrFore, DRAWSTATEPROC qfnCallBack, LPARAM lData, WPARAM wData, int x,
                           int y, int cx, int cy, UINT uFlags);
    BOOL WINAPI Arc(HDC hdc, int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4);
    BOOL WINAPI Pie(HDC hdc, int left, int top, int right, int bottom, int xr1, int yr1, int xr2, int yr2);
    BOOL WINAPI Polygon(HDC hdc, const POINT* apt, int cpt);
    BOOL WINAPI FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int w, int h);
    BOOL WINAPI PolyPolygon(HDC hdc, const POINT* apt, const INT* asz, int csz);
    BOOL WINAPI RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
    BOOL WINAPI Polyline(HDC hdc, const POINT* apt, int cpt);
    BOOL WINAPI PolyBezier(HDC hdc, const POINT* apt, DWORD cpt);
    BOOL WINAPI ExtFloodFill(HDC hdc, int x, int y, COLORREF color, UINT type);
    BOOL WINAPI DrawEdge(HDC hdc, LPRECT qrc, UINT edge, UINT grfFlags);
    BOOL WINAPI StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc,
                           int wSrc, int hSrc, DWORD rop);
    BOOL WINAPI MaskBlt(HDC hdcDest, int xDest, int yDest, int width, int height, HDC hdcSrc, int xSrc, int ySrc,
                        HBITMAP hbmMask, int xMask, int yMask, DWORD rop);
    int WINAPI SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan,
                                 UINT cLines, const void* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse);
    BOOL WINAPI PrintWindow(HWND hwnd, HDC hdcBlt, UINT nFlags);
    int WINAPI StartDocA(HDC hdc, const void* lpdi);
    int WINAPI StartDocW(HDC hdc, const void* lpdi);
    int WINAPI EndDoc(HDC hdc);
    int WINAPI StartPage(HDC hdc);
    int WINAPI EndPage(HDC hdc);
    UINT WINAPI GetSystemPaletteEntries(HDC hdc, UINT iStart, UINT cEntries, LPPALETTEENTRY pPalEntries);
    int WINAPI SetROP2(HDC hdc, int rop2);
    int WINAPI SetTextCharacterExtra(HDC hdc, int extra);
    int WINAPI SetStretchBltMode(HDC hdc, int mode);
    int WINAPI SetPolyFillMode(HDC hdc, int mode);
    int WINAPI ExtSelectClipRgn(HDC hdc, HRGN hrgn, int mode);
    int WINAPI ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom);
    BOOL WINAPI SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT lppt);
    BOOL WINAPI SetViewportExtEx(HDC hdc, int x, int y, LPSIZE lpsz);
    BOOL WINAPI SetWindowExtEx(HDC hdc, int x, int y, LPSIZE lpsz);
    int WINAPI ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);
    HANDLE WINAPI CopyMetaFileW(HANDLE h, LPCWSTR pszFile);
    HANDLE WINAPI CloseMetaFile(HDC hdc);

    // Pixel formats and buffer swaps.
    int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd);
    // nBytes is the size of the buffer at ppfd; a full PIXELFORMATDESCRIPTOR is 40.
    int WINAPI DescribePixelFormat(HDC hdc, int iPixelFormat, UINT nBytes, LPPIXELFORMATDESCRIPTOR ppfd);
    int WINAPI GetPixelFormat(HDC hdc);
    BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* ppfd);
    BOOL WINAPI SwapBuffers(HDC hdc);
}
