/*
 * Declares the window-manager interface: message numbers, style, index and flag macros, records
 * with Windows layout, and the WINAPI functions that operate on them. The macros live at global
 * scope. The records live in namespace Brixwin and are pulled into global scope by the
 * using-directive. Each function block is extern "C", so the names link unmangled. The
 * static_asserts set each record's size, so a record passed by pointer has exactly the byte layout
 * the asserts check. Many calls come as A/W pairs that differ only in taking narrow or wide text,
 * and the input half continues in the header included at the end.
 */
#pragma once

// Window messages and windows: thread message queues, posting, sending, peeking, timers, hooks, window
// classes and procedures, window values and the default procedures.

#include "windef.h"

#define WM_NULL 0x0000
#define WM_QUIT 0x0012
#define WM_TIMER 0x0113
// WM_USER (0x0400) and WM_APP (0x8000) are base values: private numbers are formed as WM_USER + n,
// as DM_GETDEFID and DM_SETDEFID do further down.
#define WM_USER 0x0400
#define WM_APP 0x8000

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_ACTIVATEAPP 0x001C
#define WM_NCACTIVATE 0x0086
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_ERASEBKGND 0x0014
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_NEXTDLGCTL 0x0028
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_SHOWWINDOW 0x0018
#define WM_GETMINMAXINFO 0x0024
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_CONTEXTMENU 0x007B
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_GETDLGCODE 0x0087
#define WM_NCLBUTTONDOWN 0x00A1
#define EM_SETSEL 0x00B1
#define WM_INPUT 0x00FF
// WM_KEYFIRST..WM_KEYLAST (0x0100..0x0109) is an inclusive range of the kind the
// wMsgFilterMin/wMsgFilterMax pair of PeekMessage and GetMessage takes. WM_KEYFIRST has the same
// value as WM_KEYDOWN.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_KEYLAST 0x0109
#define WM_IME_ENDCOMPOSITION 0x010E
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLORSTATIC 0x0138
#define STM_SETIMAGE 0x0172
// Likewise, WM_MOUSEFIRST..WM_MOUSELAST spans 0x0200..0x020D inclusive, and WM_MOUSEFIRST shares
// its value with WM_MOUSEMOVE.
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSELAST 0x020D
#define WM_CAPTURECHANGED 0x0215
#define WM_DEVICECHANGE 0x0219
#define WM_MOUSELEAVE 0x02A3
// These two take WM_USER + 0 and + 1 (0x0400 and 0x0401). A class that also numbers its own
// messages from WM_USER would therefore collide with them inside dialogs.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

#define HWND_BROADCAST ((HWND)(ULONG_PTR)0xffff)

// SMTO_NORMAL is zero, so it cannot be tested as a bit. Only SMTO_BLOCK and SMTO_ABORTIFHUNG are
// real bits in SendMessageTimeout's fuFlags.
#define SMTO_NORMAL 0x0000
#define SMTO_BLOCK 0x0001
#define SMTO_ABORTIFHUNG 0x0002

// WH_MIN and WH_MAX bound the hook ids inclusively, from -1 through 14, which spans 16 values.
// WH_MAX equals WH_MOUSE_LL, and no name here is given to -1 itself.
#define WH_MIN (-1)
#define WH_JOURNALRECORD 0
#define WH_JOURNALPLAYBACK 1
#define WH_KEYBOARD 2
#define WH_GETMESSAGE 3
#define WH_CALLWNDPROC 4
#define WH_CBT 5
#define WH_SYSMSGFILTER 6
#define WH_MOUSE 7
#define WH_HARDWARE 8
#define WH_DEBUG 9
#define WH_SHELL 10
#define WH_FOREGROUNDIDLE 11
#define WH_CALLWNDPROCRET 12
#define WH_KEYBOARD_LL 13
#define WH_MOUSE_LL 14
#define WH_MAX 14
#define HC_ACTION 0

// These are bits of KBDLLHOOKSTRUCT.flags and combine by OR; for example, a key-up with Alt held
// reads 0x80 | 0x20 = 0xA0.
#define LLKHF_EXTENDED 0x01
#define LLKHF_ALTDOWN 0x20
#define LLKHF_UP 0x80

// Negative indexes pick built-in window fields for GetWindowLong, SetWindowLong and their Ptr
// forms. Non-negative indexes such as DWLP_MSGRESULT (0) and DWLP_DLGPROC (8) are offsets, eight
// apart, which is the width of one pointer slot.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
// The GWL_ names are aliases of the GWLP_ values, so either spelling selects the same field.
#define GWL_WNDPROC GWLP_WNDPROC
#define GWL_ID GWLP_ID
#define GWL_USERDATA GWLP_USERDATA
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8

// These are class-field indexes for GetClassLong, SetClassLong and their Ptr forms. All are
// negative and even, running from -8 down to -34.
#define GCLP_MENUNAME (-8)
#define GCLP_HBRBACKGROUND (-10)
#define GCLP_HCURSOR (-12)
#define GCLP_HICON (-14)
#define GCLP_HMODULE (-16)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCLP_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCW_ATOM (-32)
#define GCLP_HICONSM (-34)

// Bits for the style field of WNDCLASSA/W and WNDCLASSEXA/W, combined by OR.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020

// WS_OVERLAPPED is zero, so (style & WS_OVERLAPPED) is always zero. An overlapped window can only
// be recognised by the absence of other bits such as WS_POPUP and WS_CHILD.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
// WS_CAPTION (0x00C00000) contains WS_BORDER (0x00800000) as one of its two bits, so a border-only
// style passes a (style & WS_CAPTION) test. Comparing (style & WS_CAPTION) == WS_CAPTION tells the
// two apart.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_SYSMENU 0x00080000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
// This is 0x00CF0000: WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX gives 0x00CB0000,
// and the remaining bit 0x00040000 has no name in this header.
#define WS_OVERLAPPEDWINDOW 0x00CF0000L
#define WS_EX_TOPMOST 0x00000008L

// This is the int with only the sign bit set (INT_MIN). It is a sentinel for the X, Y, nWidth and
// nHeight arguments of CreateWindowEx and is compared by exact value.
#define CW_USEDEFAULT ((int)0x80000000)

// The SWP_ flags are independent bits that may be ORed together; for example, SWP_NOSIZE |
// SWP_NOMOVE | SWP_NOZORDER gives 0x0007.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOSENDCHANGING 0x0400

// These are pseudo-handles for SetWindowPos's hWndInsertAfter, made by casting the integers 0, 1,
// -1 and -2. HWND_TOP is the null handle, so a null insert-after value means the top position.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

// SW_NORMAL duplicates SW_SHOWNORMAL (1) and SW_MAXIMIZE duplicates SW_SHOWMAXIMIZED (3), so a
// switch over nCmdShow can hold only one label for each pair. The commands run from 0 through 11
// without gaps.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11

// The GA_ values go to GetAncestor's gaFlags and the GW_ values to GetWindow's uCmd. The two sets
// overlap numerically (GA_PARENT and GW_HWNDLAST are both 1), so the compiler does not catch a
// name from one set passed to the other function.
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5

// Bits for RedrawWindow's flags, combined by OR.
#define RDW_INVALIDATE 0x0001
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100

#define LSFW_LOCK 1
#define LSFW_UNLOCK 2
#define DESKTOP_READOBJECTS 0x0001

// Bits for the flags argument of GetDCEx.
#define DCX_WINDOW 0x00000001L
#define DCX_PARENTCLIP 0x00000020L

// These are indexes for GetSystemMetrics. Only the listed ones are named, so the set is sparse (0
// to 3, 11, 13, 14, and so on) rather than a contiguous table.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CXICON 11
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_MOUSEPRESENT 19
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CMOUSEBUTTONS 43
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
#define SM_MOUSEWHEELPRESENT 75
#define SM_XVIRTUALSCREEN 76
#define SM_YVIRTUALSCREEN 77
#define SM_CXVIRTUALSCREEN 78
#define SM_CYVIRTUALSCREEN 79
#define SM_CMONITORS 80
#define SM_DIGITIZER 94
// Bits tested in the SM_DIGITIZER metric; both may be set together, giving 0xC0.
#define NID_MULTI_INPUT 0x40
#define NID_READY 0x80

#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCLOSE 20

#define SC_CLOSE 0xF060
#define WA_INACTIVE 0
#define WA_ACTIVE 1
#define IDOK 1
#define IDCANCEL 2
#define DLGC_HASSETSEL 0x0008
#define DLGC_STATIC 0x0100
#define IMAGE_BITMAP 0

// F1 (0x70) through F24 (0x87) form a contiguous run of 24 codes. VK_LSHIFT through VK_RCONTROL
// alternate left and right, with left at the even code and right at the odd one.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_DOWN 0x28
#define VK_DELETE 0x2E
#define VK_LWIN 0x5B
#define VK_RWIN 0x5C
#define VK_NUMPAD0 0x60
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F24 0x87
#define VK_NUMLOCK 0x90
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3

// MAKEINTATOM keeps only the low 16 bits and widens them to a pointer, so MAKEINTATOM(0x10005)
// yields the pointer value 5. IS_INTRESOURCE is true when no bit above 15 is set, so such a value
// reads as an integer id, while any pointer value of 0x10000 or more reads as false.
#define MAKEINTATOM(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
// Each macro packs two 16-bit halves with MAKELONG and passes the result through DWORD first, so
// it is zero-extended. For example, MAKELPARAM(0, 0xFFFF) becomes the positive value 0xFFFF0000
// rather than a negative one.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))

// PM_NOREMOVE is zero, so wRemoveMsg can only be tested for the PM_REMOVE bit. PM_NOYIELD is a
// separate bit that can be ORed with either.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
#define QS_ALLPOSTMESSAGE 0x0100
#define QS_RAWINPUT 0x0400
// The composites work out to QS_MOUSE = 0x0006, QS_INPUT = 0x0407, QS_ALLEVENTS = 0x04BF and
// QS_ALLINPUT = 0x04FF. The last differs from QS_ALLEVENTS only by QS_SENDMESSAGE, and
// QS_ALLPOSTMESSAGE (0x0100) belongs to none of them.
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY | QS_RAWINPUT)
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY)
#define QS_ALLINPUT (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY | QS_SENDMESSAGE)

// Bits for the dwFlags of MsgWaitForMultipleObjectsEx; a value of zero sets none of them.
#define MWMO_WAITALL 0x0001
#define MWMO_ALERTABLE 0x0002
#define MWMO_INPUTAVAILABLE 0x0004

namespace Brixwin
{
struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using PMSG = MSG*;
using LPMSG = MSG*;
// The 48 bytes trace as follows: hwnd takes 8, message is padded to 16, wParam and lParam bring it
// to 32, time and the 8-byte pt end at 44, and padding to pointer alignment makes 48.
static_assert(sizeof(MSG) == 48);

using WNDPROC = LRESULT(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using DLGPROC = INT_PTR(CALLBACK*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void(CALLBACK*)(HWND, UINT, UINT_PTR, DWORD);
using HOOKPROC = LRESULT(CALLBACK*)(int code, WPARAM wParam, LPARAM lParam);
using SENDASYNCPROC = void(CALLBACK*)(HWND, UINT, ULONG_PTR, LRESULT);

struct WNDCLASSA
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
};
// This matches WNDCLASSA field for field, except that the two name fields point to wide strings.
struct WNDCLASSW
{
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};
struct WNDCLASSEXA
{
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};
struct WNDCLASSEXW
{
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
    HICON hIconSm;
};
using LPWNDCLASSA = WNDCLASSA*;
using LPWNDCLASSW = WNDCLASSW*;
using LPWNDCLASSEXA = WNDCLASSEXA*;
using LPWNDCLASSEXW = WNDCLASSEXW*;
// The layout runs style plus 4 bytes of padding, then the procedure pointer to 16, the two ints to
// 24, and six pointer-sized fields to 72.
static_assert(sizeof(WNDCLASSA) == 72 && sizeof(WNDCLASSW) == 72);
// cbSize takes the slot that is padding after style in WNDCLASSA, so the Ex form grows by hIconSm
// alone: 72 + 8 = 80.
static_assert(sizeof(WNDCLASSEXA) == 80 && sizeof(WNDCLASSEXW) == 80);

struct CREATESTRUCTA
{
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // cy, cx, y and x run in the reverse of CreateWindowEx's X, Y, nWidth, nHeight order. These
    // fields must therefore be assigned by name, not copied by position.
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
struct CREATESTRUCTW
{
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};
using LPCREATESTRUCTA = CREATESTRUCTA*;
using LPCREATESTRUCTW = CREATESTRUCTW*;
// Four pointers fill 32 bytes, the four ints reach 48, style reaches 52 and is padded to 56, the
// two string pointers reach 72, and dwExStyle reaches 76, padded to 80.
static_assert(sizeof(CREATESTRUCTA) == 80 && sizeof(CREATESTRUCTW) == 80);

struct WINDOWPOS
{
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    UINT flags;
};
using LPWINDOWPOS = WINDOWPOS*;
using PWINDOWPOS = WINDOWPOS*;
// Two handles fill 16 bytes, the four ints reach 32, and flags reaches 36, padded to 40 for
// pointer alignment.
static_assert(sizeof(WINDOWPOS) == 40);

struct MINMAXINFO
{
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
};
using LPMINMAXINFO = MINMAXINFO*;
// Five POINTs with no padding total 40 bytes, which sets POINT at 8 bytes.
static_assert(sizeof(MINMAXINFO) == 40);

struct PAINTSTRUCT
{
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
using LPPAINTSTRUCT = PAINTSTRUCT*;
// hdc takes 8, fErase reaches 12, the 16-byte RECT reaches 28, the two BOOLs reach 36, the
// reserved bytes reach 68, and padding to pointer alignment makes 72.
static_assert(sizeof(PAINTSTRUCT) == 72);

struct WINDOWINFO
{
    DWORD cbSize;
    RECT rcWindow;
    RECT rcClient;
    DWORD dwStyle;
    DWORD dwExStyle;
    DWORD dwWindowStatus;
    UINT cxWindowBorders;
    UINT cyWindowBorders;
    ATOM atomWindowType;
    WORD wCreatorVersion;
};
using PWINDOWINFO = WINDOWINFO*;
// This record has no pointer field and therefore no tail padding: 4 + 32 + 12 + 8 + 2 + 2 = 60.
static_assert(sizeof(WINDOWINFO) == 60);

struct WINDOWPLACEMENT
{
    UINT length;
    UINT flags;
    UINT showCmd;
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition;
};
using PWINDOWPLACEMENT = WINDOWPLACEMENT*;
// The total is three UINTs (12), two POINTs (16) and one RECT (16), giving 44 with no padding.
static_assert(sizeof(WINDOWPLACEMENT) == 44);

using WNDENUMPROC = BOOL(CALLBACK*)(HWND, LPARAM);

struct MOUSEHOOKSTRUCT
{
    POINT pt;
    HWND hwnd;
    UINT wHitTestCode;
    ULONG_PTR dwExtraInfo;
};
// The base record is the first member, so a MOUSEHOOKSTRUCTEX pointer also addresses a valid
// MOUSEHOOKSTRUCT at the same address.
struct MOUSEHOOKSTRUCTEX
{
    MOUSEHOOKSTRUCT base;
    DWORD mouseData;
};
using LPMOUSEHOOKSTRUCT = MOUSEHOOKSTRUCT*;
using LPMOUSEHOOKSTRUCTEX = MOUSEHOOKSTRUCTEX*;
// pt fills 8 bytes, hwnd reaches 16, wHitTestCode is padded to 24, and dwExtraInfo reaches 32. The
// extended form adds mouseData at 32, padded to 40.
static_assert(sizeof(MOUSEHOOKSTRUCT) == 32 && sizeof(MOUSEHOOKSTRUCTEX) == 40);

struct KBDLLHOOKSTRUCT
{
    DWORD vkCode;
    DWORD scanCode;
    DWORD flags;
    DWORD time;
    ULONG_PTR dwExtraInfo;
};
using LPKBDLLHOOKSTRUCT = KBDLLHOOKSTRUCT*;
using PKBDLLHOOKSTRUCT = KBDLLHOOKSTRUCT*;
// The four DWORDs fill 16 bytes and the pointer-sized dwExtraInfo brings the total to 24.
static_assert(sizeof(KBDLLHOOKSTRUCT) == 24);
} // namespace Brixwin

using namespace Brixwin;

// C linkage keeps these names unmangled, so they link under their plain Windows names.
extern "C"
{
    BOOL WINAPI PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
    BOOL WINAPI PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
    void WINAPI PostQuitMessage(int nExitCode);
    BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
    BOOL WINAPI PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
    BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
    BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
    BOOL WINAPI WaitMessage(void);
    LPARAM WINAPI GetMessageExtraInfo(void);
    LPARAM WINAPI SetMessageExtraInfo(LPARAM lParam);
    LONG WINAPI GetMessageTime(void);

    // Retrieval, posting and sending.
    BOOL WINAPI GetInputState(void);
    DWORD WINAPI GetMessagePos(void);
    BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
    BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
    LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
    LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
    // The window procedure's result comes back through lpdwResult, a pointer-sized slot, separate
    // from the function's own return value.
    LRESULT WINAPI SendMessageTimeoutA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                       UINT uTimeout, PDWORD_PTR lpdwResult);
    LRESULT WINAPI SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                                       UINT uTimeout, PDWORD_PTR lpdwResult);
    // SENDASYNCPROC receives, in order, the window, the message, this call's dwData and the
    // LRESULT.
    BOOL WINAPI SendMessageCallbackA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam,
                                     SENDASYNCPROC lpResultCallBack, ULONG_PTR dwData);
    BOOL WINAPI SendMessageCallbackW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam,
                                     SENDASYNCPROC lpResultCallBack, ULONG_PTR dwData);
    LRESULT WINAPI DispatchMessageA(const MSG* lpMsg);
    LRESULT WINAPI DispatchMessageW(const MSG* lpMsg);
    BOOL WINAPI TranslateMessage(const MSG* lpMsg);
    int WINAPI TranslateAcceleratorA(HWND hWnd, HANDLE hAccTable, LPMSG lpMsg);
    int WINAPI TranslateAcceleratorW(HWND hWnd, HANDLE hAccTable, LPMSG lpMsg);
    BOOL WINAPI TranslateMDISysAccel(HWND hWndClient, LPMSG lpMsg);
    UINT WINAPI SendInput(UINT cInputs, void* pInputs, int cbSize);
    void WINAPI mouse_event(DWORD dwFlags, DWORD dx, DWORD dy, DWORD dwData, ULONG_PTR dwExtraInfo);
    DWORD WINAPI WaitForInputIdle(HANDLE hProcess, DWORD dwMilliseconds);

    // Timers, hooks and registered messages.
    UINT_PTR WINAPI SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
    BOOL WINAPI KillTimer(HWND hWnd, UINT_PTR uIDEvent);
    HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
    HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
    BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk);
    LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
    UINT WINAPI RegisterWindowMessageA(LPCSTR lpString);
    UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString);

    // Window classes and procedures.
    ATOM WINAPI RegisterClassA(const WNDCLASSA* lpWndClass);
    ATOM WINAPI RegisterClassW(const WNDCLASSW* lpWndClass);
    ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpWndClass);
    ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* lpWndClass);
    BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
    BOOL WINAPI UnregisterClassW(LPCWSTR lpClassName, HINSTANCE hInstance);
    BOOL WINAPI GetClassInfoA(HINSTANCE hInstance, LPCSTR lpClassName, LPWNDCLASSA lpWndClass);
    BOOL WINAPI GetClassInfoW(HINSTANCE hInstance, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass);
    BOOL WINAPI GetClassInfoExA(HINSTANCE hInstance, LPCSTR lpszClass, LPWNDCLASSEXA lpwcx);
    BOOL WINAPI GetClassInfoExW(HINSTANCE hInstance, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx);
    int WINAPI GetClassNameA(HWND hWnd, LPSTR lpClassName, int nMaxCount);
    int WINAPI GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount);
    DWORD WINAPI GetClassLongA(HWND hWnd, int nIndex);
    DWORD WINAPI GetClassLongW(HWND hWnd, int nIndex);
    // The plain Long forms exchange 32-bit values and the Ptr forms pointer-sized ones. A field
    // that holds a pointer, such as GCLP_WNDPROC, only fits through the Ptr forms.
    ULONG_PTR WINAPI GetClassLongPtrA(HWND hWnd, int nIndex);
    ULONG_PTR WINAPI GetClassLongPtrW(HWND hWnd, int nIndex);
    DWORD WINAPI SetClassLongA(HWND hWnd, int nIndex, LONG dwNewLong);
    DWORD WINAPI SetClassLongW(HWND hWnd, int nIndex, LONG dwNewLong);
    ULONG_PTR WINAPI SetClassLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
    ULONG_PTR WINAPI SetClassLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
    WORD WINAPI GetClassWord(HWND hWnd, int nIndex);
    WORD WINAPI SetClassWord(HWND hWnd, int nIndex, WORD wNewWord);
    LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
    LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

    // Window objects: the few functions the message layer itself needs.
    BOOL WINAPI IsWindow(HWND hWnd);
    BOOL WINAPI DestroyWindow(HWND hWnd);
    LONG WINAPI GetWindowLongA(HWND hWnd, int nIndex);
    LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex);
    LONG WINAPI SetWindowLongA(HWND hWnd, int nIndex, LONG dwNewLong);
    LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong);
    // The same width rule applies to windows: GWLP_WNDPROC and GWLP_USERDATA need the Ptr forms to
    // carry a whole pointer.
    LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex);
    LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex);
    LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
    LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
    DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId);

    // Creation, showing, placement, painting and the screen.
    HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                                int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                LPVOID lpParam);
    HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                                int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                LPVOID lpParam);
    BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow);
    BOOL WINAPI ShowWindowAsync(HWND hWnd, int nCmdShow);
    BOOL WINAPI IsWindowVisible(HWND hWnd);
    BOOL WINAPI IsIconic(HWND hWnd);
    BOOL WINAPI IsZoomed(HWND hWnd);
    BOOL WINAPI EnableWindow(HWND hWnd, BOOL bEnable);
    BOOL WINAPI IsWindowEnabled(HWND hWnd);
    BOOL WINAPI CloseWindow(HWND hWnd);
    BOOL WINAPI ShowOwnedPopups(HWND hWnd, BOOL fShow);
    BOOL WINAPI FlashWindow(HWND hWnd, BOOL bInvert);
    BOOL WINAPI FlashWindowEx(void* pfwi);
    BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
    BOOL WINAPI MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
    // DeferWindowPos takes and returns an HDWP, so the calls chain from BeginDeferWindowPos
    // through DeferWindowPos to EndDeferWindowPos, each passing on the handle that the previous
    // call returned.
    HDWP WINAPI BeginDeferWindowPos(int nNumWindows);
    HDWP WINAPI DeferWindowPos(HDWP hWinPosInfo, HWND hWnd, HWND hWndInsertAfter, int x, int y, int cx, int cy,
                               UINT uFlags);
    BOOL WINAPI EndDeferWindowPos(HDWP hWinPosInfo);
    BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect);
    BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect);
    BOOL WINAPI GetWindowInfo(HWND hwnd, PWINDOWINFO pwi);
    BOOL WINAPI GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl);
    BOOL WINAPI SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl);
    BOOL WINAPI AdjustWindowRect(LPRECT lpRect, DWORD dwStyle, BOOL bMenu);
    BOOL WINAPI AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
    BOOL WINAPI BringWindowToTop(HWND hWnd);
    int WINAPI SetWindowRgn(HWND hWnd, HRGN hRgn, BOOL bRedraw);
    BOOL WINAPI UpdateLayeredWindow(HWND hWnd, HDC hdcDst, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc,
                                    DWORD crKey, void* pblend, DWORD dwFlags);
    int WINAPI GetWindowRgn(HWND hWnd, HRGN hRgn);
    BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
    BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect);
    BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags);
    BOOL WINAPI UpdateWindow(HWND hWnd);
    int WINAPI GetUpdateRgn(HWND hWnd, HRGN hRgn, BOOL bErase);
    BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
    BOOL WINAPI LockWindowUpdate(HWND hWndLock);
    // BeginPaint fills the PAINTSTRUCT, and EndPaint takes that same record back for the same
    // window.
    HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
    BOOL WINAPI EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
    HWND WINAPI GetDesktopWindow(void);
    int WINAPI GetSystemMetrics(int nIndex);
    HDESK WINAPI OpenDesktopA(LPCSTR lpszDesktop, DWORD dwFlags, BOOL fInherit, DWORD dwDesiredAccess);
    HDESK WINAPI OpenDesktopW(LPCWSTR lpszDesktop, DWORD dwFlags, BOOL fInherit, DWORD dwDesiredAccess);
    HDESK WINAPI OpenInputDesktop(DWORD dwFlags, BOOL fInherit, DWORD dwDesiredAccess);
    BOOL WINAPI CloseDesktop(HDESK hDesktop);
    BOOL WINAPI EnumDesktopWindows(HDESK hDesktop, WNDENUMPROC lpfn, LPARAM lParam);

    // The tree, search, activation, focus, capture, coordinates, properties and text.
    HWND WINAPI GetParent(HWND hWnd);
    HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent);
    HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags);
    BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd);
    HWND WINAPI GetWindow(HWND hWnd, UINT uCmd);
    HWND WINAPI GetTopWindow(HWND hWnd);
    BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
    BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
    HWND WINAPI ChildWindowFromPoint(HWND hWndParent, POINT Point);
    HWND WINAPI WindowFromPoint(POINT Point);
    HWND WINAPI FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName);
    HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName);
    HWND WINAPI FindWindowExA(HWND hWndParent, HWND hWndChildAfter, LPCSTR lpszClass, LPCSTR lpszWindow);
    HWND WINAPI FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow);
    HWND WINAPI GetActiveWindow(void);
    HWND WINAPI GetForegroundWindow(void);
    HWND WINAPI SetActiveWindow(HWND hWnd);
    BOOL WINAPI SetForegroundWindow(HWND hWnd);
    BOOL WINAPI AllowSetForegroundWindow(DWORD dwProcessId);
    BOOL WINAPI LockSetForegroundWindow(UINT uLockCode);
    HWND WINAPI GetFocus(void);
    HWND WINAPI SetFocus(HWND hWnd);
    HWND WINAPI GetCapture(void);
    HWND WINAPI SetCapture(HWND hWnd);
    BOOL WINAPI ReleaseCapture(void);
    BOOL WINAPI ScreenToClient(HWND hWnd, LPPOINT lpPoint);
    BOOL WINAPI ClientToScreen(HWND hWnd, LPPOINT lpPoint);
    int WINAPI MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);
    WORD WINAPI GetWindowWord(HWND hWnd, int nIndex);
    WORD WINAPI SetWindowWord(HWND hWnd, int nIndex, WORD wNewWord);
    HANDLE WINAPI GetPropA(HWND hWnd, LPCSTR lpString);
    HANDLE WINAPI GetPropW(HWND hWnd, LPCWSTR lpString);
    BOOL WINAPI SetPropA(HWND hWnd, LPCSTR lpString, HANDLE hData);
    BOOL WINAPI SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData);
    HANDLE WINAPI RemovePropA(HWND hWnd, LPCSTR lpString);
    HANDLE WINAPI RemovePropW(HWND hWnd, LPCWSTR lpString);
    int WINAPI GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount);
    int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount);
    int WINAPI GetWindowTextLengthA(HWND hWnd);
    int WINAPI GetWindowTextLengthW(HWND hWnd);
    BOOL WINAPI SetWindowTextA(HWND hWnd, LPCSTR lpString);
    BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString);
    BOOL WINAPI ScrollWindow(HWND hWnd, int XAmount, int YAmount, const RECT* lpRect, const RECT* lpClipRect);
    int WINAPI ScrollWindowEx(HWND hWnd, int dx, int dy, const RECT* prcScroll, const RECT* prcClip, HRGN hrgnUpdate,
                              LPRECT prcUpdate, UINT flags);
    BOOL WINAPI GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos);
    BOOL WINAPI SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw);
    int WINAPI SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw);
    int WINAPI SetScrollInfo(HWND hwnd, int nBar, const void* lpsi, BOOL redraw);
    int WINAPI GetScrollPos(HWND hWnd, int nBar);
    BOOL WINAPI EnableScrollBar(HWND hWnd, UINT wSBflags, UINT wArrows);

    // Rectangles.
    BOOL WINAPI SetRect(LPRECT lprc, int xLeft, int yTop, int xRight, int yBottom);
    BOOL WINAPI SetRectEmpty(LPRECT lprc);
    BOOL WINAPI CopyRect(LPRECT lprcDst, const RECT* lprcSrc);
    BOOL WINAPI OffsetRect(LPRECT lprc, int dx, int dy);
    BOOL WINAPI InflateRect(LPRECT lprc, int dx, int dy);
    BOOL WINAPI EqualRect(const RECT* lprc1, const RECT* lprc2);
    BOOL WINAPI IsRectEmpty(const RECT* lprc);
    BOOL WINAPI PtInRect(const RECT* lprc, POINT pt);
    BOOL WINAPI IntersectRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
    BOOL WINAPI UnionRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);
    BOOL WINAPI SubtractRect(LPRECT lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2);

    // Device contexts of windows.
    HDC WINAPI GetDC(HWND hWnd);
    HDC WINAPI GetDCEx(HWND hWnd, HRGN hrgnClip, DWORD flags);
    HDC WINAPI GetWindowDC(HWND hWnd);
    int WINAPI ReleaseDC(HWND hWnd, HDC hDC);
    HWND WINAPI WindowFromDC(HDC hDC);
    int WINAPI FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
    int WINAPI FrameRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
    BOOL WINAPI InvertRect(HDC hDC, const RECT* lprc);
    BOOL WINAPI DrawFocusRect(HDC hDC, const RECT* lprc);

    // Default procedures.
    LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
    LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
    LRESULT WINAPI DefDlgProcA(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
    LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam);
    LRESULT WINAPI DefFrameProcW(HWND hWnd, HWND hWndMDIClient, UINT uMsg, WPARAM wParam, LPARAM lParam);
    LRESULT WINAPI DefMDIChildProcA(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    LRESULT WINAPI DefMDIChildProcW(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    // The plain form takes fWaitAll as a BOOL. The Ex form drops it and takes the MWMO_ bits in
    // dwFlags instead, including MWMO_WAITALL.
    DWORD WINAPI MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                           DWORD dwMilliseconds, DWORD dwWakeMask);
    DWORD WINAPI MsgWaitForMultipleObjectsEx(DWORD nCount, const HANDLE* pHandles, DWORD dwMilliseconds,
                                             DWORD dwWakeMask, DWORD dwFlags);
}

// Clipboard: plain text on the device's pasteboard, as CF_TEXT (UTF-8) or CF_UNICODETEXT. There is no open
// clipboard and no owner window. A block handed out or taken over stays valid until the next OpenClipboard,
// EmptyClipboard, SetClipboardData or GetClipboardData.
#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_OEMTEXT 7
#define CF_DIB 8
#define CF_UNICODETEXT 13
#define CF_HDROP 15

extern "C"
{
    BOOL WINAPI MessageBeep(UINT uType);
}

extern "C"
{
    BOOL WINAPI OpenClipboard(HWND hWndNewOwner);
    BOOL WINAPI CloseClipboard(void);
    BOOL WINAPI EmptyClipboard(void);
    HANDLE WINAPI SetClipboardData(UINT uFormat, HANDLE hMem);
    HANDLE WINAPI GetClipboardData(UINT uFormat);
    BOOL WINAPI IsClipboardFormatAvailable(UINT format);
    UINT WINAPI EnumClipboardFormats(UINT format);
    int WINAPI GetClipboardFormatNameA(UINT format, LPSTR lpszFormatName, int cchMaxCount);
    int WINAPI GetClipboardFormatNameW(UINT format, LPWSTR lpszFormatName, int cchMaxCount);
    DWORD WINAPI GetClipboardSequenceNumber(void);
    UINT WINAPI RegisterClipboardFormatA(LPCSTR lpszFormat);
    UINT WINAPI RegisterClipboardFormatW(LPCWSTR lpszFormat);
    HWND WINAPI SetClipboardViewer(HWND hWndNewViewer);
    BOOL WINAPI ChangeClipboardChain(HWND hWndRemove, HWND hWndNewNext);
}

// Keyboard, mouse, touch and raw input, cursors and icons, menus.
#include "brixwin_winuser_input.h"
