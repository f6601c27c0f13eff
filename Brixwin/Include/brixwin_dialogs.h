/*
 * Declares the dialog and control part of the Windows API: message box styles and results, control
 * styles, messages and notification codes, and the fixed-layout records that dialogs and message
 * boxes exchange. It also declares the C entry points for dialogs, message boxes, accelerators,
 * scroll info and resource loading. Each record's byte size is pinned by a static_assert, so a
 * change in field types, packing or pointer width fails the build instead of handing callers a
 * mismatched layout.
 */
#pragma once

// Dialogs, message boxes, dialog templates, the built-in controls' messages, resource strings and images.

#include "windef.h"
#include "winuser.h"

// The low nibble of a style selects the button set (0 through 6), icons use bits 4-6 and default
// buttons bits 8-9, so one value from each group can be ORed together.
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L
#define MB_ICONHAND 0x00000010L
// These aliases share MB_ICONHAND's value, so a style cannot tell them apart.
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040L
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_TOPMOST 0x00040000L

// Button results returned by the message box calls.
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDTRYAGAIN 10
#define IDCONTINUE 11

#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_EX_NOPARENTNOTIFY 0x00000004L

#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_FIXEDSYS 0x0008L
#define DS_CENTER 0x0800L

#define WM_DRAWITEM 0x002B
#define WM_CTLCOLOREDIT 0x0133
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define VK_CANCEL 0x03
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
// Scroll codes are shared by both bars (LINEUP and LINELEFT are both 0, and so on), so the code is
// read according to whether WM_VSCROLL or WM_HSCROLL carried it.
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define MK_LBUTTON 0x0001
#define MK_SHIFT 0x0004

#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
// Shares 0x0004 with DLGC_WANTALLKEYS, so a returned code cannot tell which name was meant.
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_WANTCHARS 0x0080
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_BUTTON 0x2000

// Button kinds are values in the low nibble, compared after masking with BS_TYPEMASK rather than
// tested as bits: BS_AUTORADIOBUTTON is 9, so style & BS_DEFPUSHBUTTON is also nonzero for it.
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_TYPEMASK 0x0000000FL

// The check states 0-2 exclude one another, while BST_PUSHED is a separate bit that can be ORed
// with any of them.
#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BN_CLICKED 0

#define ES_MULTILINE 0x0004L
#define ES_READONLY 0x0800L
#define ES_NUMBER 0x2000L
#define EM_GETSEL 0x00B0
#define EM_GETRECT 0x00B2
#define EM_SETRECT 0x00B3
#define EM_GETMODIFY 0x00B8
#define EM_SETMODIFY 0x00B9
#define EM_GETLINECOUNT 0x00BA
#define EM_LINEINDEX 0x00BB
#define EM_LINELENGTH 0x00C1
#define EM_LIMITTEXT 0x00C5
#define EM_LINEFROMCHAR 0x00C9
#define EM_SETTABSTOPS 0x00CB
#define EM_SETREADONLY 0x00CF
#define EM_POSFROMCHAR 0x00D6
#define EM_CHARFROMPOS 0x00D7
// Built on WM_USER, unlike the fixed edit messages above it.
#define EM_SETEVENTMASK (WM_USER + 69)
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400

#define ODT_HEADER 100
#define ODA_DRAWENTIRE 0x0001
#define ODS_SELECTED 0x0001

#define IMAGE_ICON 1
#define IMAGE_CURSOR 2
#define LR_DEFAULTCOLOR 0x00000000
#define LR_LOADFROMFILE 0x00000010
#define LR_DEFAULTSIZE 0x00000040
#define LR_SHARED 0x00008000

#define ERROR_WINDOW_NOT_DIALOG 1420L

using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);

#pragma pack(push, 2)
// The 2-byte packing makes the two DWORDs be followed directly by a WORD and four shorts,
// 4+4+2+4×2 = 18 bytes; default alignment would pad the record to 20.
struct DLGTEMPLATE
{
    DWORD style;
    DWORD dwExtendedStyle;
    WORD cdit;
    short x;
    short y;
    short cx;
    short cy;
};
// 4+4+4×2+2 = 18 bytes; the 2-byte packing stops the trailing WORD from padding the record to 20.
struct DLGITEMTEMPLATE
{
    DWORD style;
    DWORD dwExtendedStyle;
    short x;
    short y;
    short cx;
    short cy;
    WORD id;
};
#pragma pack(pop)
// Fails the build if the packing changes either template's size.
static_assert(sizeof(DLGTEMPLATE) == 18 && sizeof(DLGITEMTEMPLATE) == 18);
using LPCDLGTEMPLATEA = const DLGTEMPLATE*;
using LPCDLGTEMPLATEW = const DLGTEMPLATE*;
using LPCDLGTEMPLATE = const DLGTEMPLATE*;

using MSGBOXCALLBACK = void(CALLBACK*)(void* lpHelpInfo);

// With 8-byte pointers and handles this is 80 bytes, with 4 padding bytes after cbSize, after
// dwStyle and at the end.
struct MSGBOXPARAMSA
{
    UINT cbSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpszText;
    LPCSTR lpszCaption;
    DWORD dwStyle;
    LPCSTR lpszIcon;
    DWORD_PTR dwContextHelpId;
    MSGBOXCALLBACK lpfnMsgBoxCallback;
    DWORD dwLanguageId;
};
// Same layout as the A record; only the string pointer types differ.
struct MSGBOXPARAMSW
{
    UINT cbSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCWSTR lpszText;
    LPCWSTR lpszCaption;
    DWORD dwStyle;
    LPCWSTR lpszIcon;
    DWORD_PTR dwContextHelpId;
    MSGBOXCALLBACK lpfnMsgBoxCallback;
    DWORD dwLanguageId;
};
static_assert(sizeof(MSGBOXPARAMSA) == 80 && sizeof(MSGBOXPARAMSW) == 80);

// The five UINTs take 20 bytes, padded to 24 before the first handle; the 64 asserted below holds
// with 8-byte handles and a 16-byte RECT.
struct DRAWITEMSTRUCT
{
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
};
static_assert(sizeof(DRAWITEMSTRUCT) == 64);

// Two 8-byte fields and a UINT, padded to 24 bytes.
struct NMHDR
{
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};
static_assert(sizeof(NMHDR) == 24);

// The file dialogs and folder browser show nothing here; their records are only passed through.
struct OPENFILENAMEA;
using LPOPENFILENAMEA = OPENFILENAMEA*;

// A distinct handle type, so accelerator tables do not convert to other handles at compile time.
DECLARE_HANDLE(HACCEL);
// One padding byte follows the BYTE so the WORDs are 2-aligned, 1+1+2+2 = 6 bytes.
struct ACCEL
{
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
using LPACCEL = ACCEL*;
static_assert(sizeof(ACCEL) == 6);

// Seven 4-byte fields, 28 bytes with no padding.
struct SCROLLINFO
{
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
};
using LPSCROLLINFO = SCROLLINFO*;
static_assert(sizeof(SCROLLINFO) == 28);

extern "C"
{
    HACCEL WINAPI LoadAcceleratorsA(HINSTANCE hInstance, LPCSTR lpTableName);
    // The Create calls read cAccel entries from the caller's array.
    HACCEL WINAPI CreateAcceleratorTableA(LPACCEL paccel, int cAccel);
    HACCEL WINAPI CreateAcceleratorTableW(LPACCEL paccel, int cAccel);
    BOOL WINAPI DestroyAcceleratorTable(HACCEL hAccel);
    BOOL WINAPI GetScrollInfo(HWND hwnd, int nBar, LPSCROLLINFO lpsi);

    // Each returns one of the button results, such as IDYES or IDNO, for the button chosen.
    int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
    int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);
    int WINAPI MessageBoxIndirectA(const MSGBOXPARAMSA* lpmbp);
    int WINAPI MessageBoxIndirectW(const MSGBOXPARAMSW* lpmbp);
    void WINAPI FatalAppExitA(UINT uAction, LPCSTR lpMessageText);

    // The CreateDialog calls return the dialog window, while the DialogBox calls run the dialog
    // modally and return the value passed to EndDialog.
    HWND WINAPI CreateDialogIndirectParamA(HINSTANCE hInstance, LPCDLGTEMPLATEA lpTemplate, HWND hWndParent,
                                           DLGPROC lpDialogFunc, LPARAM dwInitParam);
    HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                           DLGPROC lpDialogFunc, LPARAM dwInitParam);
    HWND WINAPI CreateDialogParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent, DLGPROC lpDialogFunc,
                                   LPARAM dwInitParam);
    HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                   DLGPROC lpDialogFunc, LPARAM dwInitParam);
    INT_PTR WINAPI DialogBoxIndirectParamA(HINSTANCE hInstance, LPCDLGTEMPLATEA hDialogTemplate, HWND hWndParent,
                                           DLGPROC lpDialogFunc, LPARAM dwInitParam);
    INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                           DLGPROC lpDialogFunc, LPARAM dwInitParam);
    INT_PTR WINAPI DialogBoxParamA(HINSTANCE hInstance, LPCSTR lpTemplateName, HWND hWndParent,
                                   DLGPROC lpDialogFunc, LPARAM dwInitParam);
    INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                                   DLGPROC lpDialogFunc, LPARAM dwInitParam);
    BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult);

    // The item calls address a control by its id within hDlg.
    HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem);
    int WINAPI GetDlgCtrlID(HWND hWnd);
    UINT WINAPI GetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPSTR lpString, int cchMax);
    UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax);
    BOOL WINAPI SetDlgItemTextA(HWND hDlg, int nIDDlgItem, LPCSTR lpString);
    BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString);
    LRESULT WINAPI SendDlgItemMessageA(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
    LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam);
    UINT WINAPI GetDlgItemInt(HWND hDlg, int nIDDlgItem, BOOL* lpTranslated, BOOL bSigned);
    BOOL WINAPI SetDlgItemInt(HWND hDlg, int nIDDlgItem, UINT uValue, BOOL bSigned);
    UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton);
    BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck);
    BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton);
    LONG WINAPI GetDialogBaseUnits(void);
    BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect);
    BOOL WINAPI IsDialogMessageA(HWND hDlg, LPMSG lpMsg);
    BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg);
    HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
    HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious);
    BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA lpofn);
    BOOL WINAPI GetSaveFileNameA(LPOPENFILENAMEA lpofn);

    BOOL WINAPI DrawFrameControl(HDC hdc, LPRECT lprc, UINT uType, UINT uState);

    // The buffer sizes are in characters of the A or W form.
    int WINAPI LoadStringA(HINSTANCE hInstance, UINT uID, LPSTR lpBuffer, int cchBufferMax);
    int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax);
    HANDLE WINAPI LoadImageA(HINSTANCE hInst, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad);
    HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad);
    HBITMAP WINAPI LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName);
    HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName);
    HICON WINAPI LoadIconA(HINSTANCE hInstance, LPCSTR lpIconName);
    HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName);
    HCURSOR WINAPI LoadCursorFromFileA(LPCSTR lpFileName);
    HCURSOR WINAPI LoadCursorFromFileW(LPCWSTR lpFileName);
}
