/*
 * Declares the common-control entry points plus the track-bar and header class names, message
 * numbers, style and mask bits, and the records those messages pass by pointer.
 * InitCommonControlsEx reads an INITCOMMONCONTROLSEX whose dwSize holds its byte size and whose
 * dwICC holds class bits such as ICC_WIN95_CLASSES.
 */
#pragma once

// The common controls: registration, header and track-bar messages.

#include "windef.h"
#include "winuser.h"
#include "brixwin_dialogs.h"

#define ICC_WIN95_CLASSES 0x000000FF

struct INITCOMMONCONTROLSEX
{
    DWORD dwSize;
    DWORD dwICC;
};
using LPINITCOMMONCONTROLSEX = INITCOMMONCONTROLSEX*;
static_assert(sizeof(INITCOMMONCONTROLSEX) == 8);

extern "C"
{
    void WINAPI InitCommonControls(void);
    BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);
}

#define TRACKBAR_CLASSA "msctls_trackbar32"
#define TBS_VERT 0x0002
#define TBS_AUTOTICKS 0x0001
#define TBS_LEFT 0x0004
#define TBS_BOTH 0x0008
#define TBS_NOTICKS 0x0010
#define TB_THUMBPOSITION 4
#define TB_THUMBTRACK 5
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_SETRANGEMIN (WM_USER + 7)
#define TBM_SETRANGEMAX (WM_USER + 8)
#define TBM_GETTICPOS (WM_USER + 15)
#define TBM_GETNUMTICS (WM_USER + 16)
#define TBM_SETTICFREQ (WM_USER + 20)
#define TBM_GETTHUMBRECT (WM_USER + 25)
#define TBM_GETCHANNELRECT (WM_USER + 26)

#define HDM_GETITEMCOUNT 0x1200
#define HDM_INSERTITEMA 0x1201
#define HDM_DELETEITEM 0x1202
#define HDM_GETITEMA 0x1203
#define HDM_SETITEMA 0x1204
#define HDM_LAYOUT 0x1205
#define HDI_WIDTH 0x0001
#define HDI_TEXT 0x0002
#define HDI_FORMAT 0x0004
#define HDI_LPARAM 0x0008
#define HDI_BITMAP 0x0010
#define HDI_IMAGE 0x0020
#define HDI_ORDER 0x0080
#define HDI_FILTER 0x0100
#define HDF_OWNERDRAW 0x8000
// Unsigned arithmetic wraps, so each notification code is the 32-bit pattern of a negative number,
// here -301, ready to compare against an NMHDR code.
#define HDN_ITEMCHANGEDA (0U - 301U)
#define HDN_ITEMCLICKA (0U - 302U)
#define HDN_GETDISPINFOA (0U - 309U)
#define HDN_ENDDRAG (0U - 311U)
#define HDN_GETDISPINFOW (0U - 329U)
// An all-ones pointer sentinel rather than a string, so a pszText holding it must be compared
// before any dereference.
#define LPSTR_TEXTCALLBACKA ((LPSTR)-1L)

struct HDITEMA
{
    UINT mask;
    int cxy;
    LPSTR pszText;
    HBITMAP hbm;
    int cchTextMax;
    int fmt;
    LPARAM lParam;
    int iImage;
    int iOrder;
    UINT type;
    void* pvFilter;
    UINT state;
};
// With 8-byte pointers pszText sits at 8, hbm at 16, lParam at 32, pvFilter at 56 after padding
// and state at 64, and the whole rounds to 72.
static_assert(sizeof(HDITEMA) == 72);
using LPHDITEMA = HDITEMA*;

struct HDLAYOUT
{
    RECT* prc;
    WINDOWPOS* pwpos;
};

struct NMHEADERA
{
    NMHDR hdr;
    int iItem;
    int iButton;
    HDITEMA* pitem;
};
