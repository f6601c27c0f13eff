/*
 * Declares, with C linkage and the Windows calling convention, the USER32 input functions along
 * with the message numbers, flag values and records they exchange. The records sit in namespace
 * Brixwin, which is then opened into global scope. Static assertions pin their sizes to the 64-bit
 * Windows layout, which holds only with four-byte LONG, ULONG and DWORD and eight-byte handles.
 * Raw input runs from RegisterRawInputDevices with RAWINPUTDEVICE entries, through an HRAWINPUT
 * read by GetRawInputData, to a RAWINPUT whose header.dwType selects the union member. Touch runs
 * from the HTOUCHINPUT of WM_TOUCH through GetTouchInputInfo into TOUCHINPUT entries, and the
 * handle is then released with CloseTouchInputHandle.
 */
#pragma once

// USER32 input: keyboard and mouse state, key conversion, keyboard layouts, the cursor position, mouse-leave
// tracking, touch input, raw input, cursors and icons, and menus.

#include "libloaderapi.h"
#include "windef.h"

// Window message numbers; the NC forms report mouse events outside the client area.
#define WM_MOUSEACTIVATE 0x0021
#define WM_POWERBROADCAST 0x0218
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_TOUCH 0x0240
#define WM_INPUT_DEVICE_CHANGE 0x00FE
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
#define WM_NCRBUTTONDOWN 0x00A4
#define WM_NCRBUTTONUP 0x00A5
#define WM_NCRBUTTONDBLCLK 0x00A6
#define WM_NCMBUTTONDOWN 0x00A7
#define WM_NCMBUTTONUP 0x00A8
#define WM_NCMBUTTONDBLCLK 0x00A9
#define WM_NCXBUTTONDOWN 0x00AB
#define WM_NCXBUTTONUP 0x00AC
#define WM_NCXBUTTONDBLCLK 0x00AD
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_XBUTTONDOWN 0x020B
#define WM_XBUTTONUP 0x020C
#define WM_XBUTTONDBLCLK 0x020D
#define WM_IME_STARTCOMPOSITION 0x010D
#define WM_IME_COMPOSITION 0x010F

// The first is an event code in the wParam of WM_POWERBROADCAST; SC_KEYMENU is a system-command
// code for the window menu opened from the keyboard.
#define PBT_APMRESUMEAUTOMATIC 0x0012
#define SC_KEYMENU 0xF100

// Bits in the wParam of mouse messages. XBUTTON1 and XBUTTON2 name the extra button in the high
// word of wParam for the WM_XBUTTON messages. WHEEL_DELTA is one wheel notch, so a delta of 240 is
// two notches and -120 is one notch back.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
#define MK_XBUTTON1 0x0020
#define MK_XBUTTON2 0x0040
#define XBUTTON1 0x0001
#define XBUTTON2 0x0002
#define WHEEL_DELTA 120

// Virtual-key codes; VK_LMENU and VK_RMENU are the left and right Alt keys, and the keys behind
// the OEM codes depend on the keyboard layout.
#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_XBUTTON1 0x05
#define VK_XBUTTON2 0x06
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_INSERT 0x2D
#define VK_NUMPAD9 0x69
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE

// Values for the uMapType of MapVirtualKey: key code to scan code, scan code to key code, key code
// to unshifted character; the EX forms tell left and right keys apart and carry extended scan
// codes.
#define MAPVK_VK_TO_VSC 0
#define MAPVK_VSC_TO_VK 1
#define MAPVK_VK_TO_CHAR 2
#define MAPVK_VSC_TO_VK_EX 3
#define MAPVK_VK_TO_VSC_EX 4

// Flags of TRACKMOUSEEVENT.dwFlags; TME_QUERY and TME_CANCEL use the top bits so they combine with
// the others, for example TME_CANCEL | TME_LEAVE is 0x80000002.
#define TME_HOVER 0x00000001
#define TME_LEAVE 0x00000002
#define TME_NONCLIENT 0x00000010
#define TME_QUERY 0x40000000
#define TME_CANCEL 0x80000000

// DOWN, MOVE and UP in TOUCHINPUT.dwFlags mark a contact's life; TOUCHINPUTMASKF_CONTACTAREA in
// dwMask says cxContact and cyContact hold values.
#define TOUCHEVENTF_MOVE 0x0001
#define TOUCHEVENTF_DOWN 0x0002
#define TOUCHEVENTF_UP 0x0004
#define TOUCHINPUTMASKF_CONTACTAREA 0x0004

// RIM_INPUT (a wParam code) and RIM_TYPEMOUSE (a dwType value) are both 0 but belong to different
// fields; RID_ values are uiCommand for GetRawInputData, RIDI_ values uiCommand for
// GetRawInputDeviceInfo.
#define RIM_INPUT 0
#define RIM_TYPEMOUSE 0
#define RIM_TYPEKEYBOARD 1
#define RIM_TYPEHID 2
#define RID_INPUT 0x10000003
#define RID_HEADER 0x10000005
#define RIDEV_REMOVE 0x00000001
#define RIDI_DEVICENAME 0x20000007
#define RIDI_DEVICEINFO 0x2000000b
// RI_MOUSE_WHEEL is a bit of RAWMOUSE.usButtonFlags, with the signed wheel delta in usButtonData.
// The RI_KEY bits live in RAWKEYBOARD.Flags: a press sets none (MAKE is 0), a release sets bit 0,
// and E0 marks an extended key. GIDC_ values are the wParam of WM_INPUT_DEVICE_CHANGE.
#define RI_MOUSE_WHEEL 0x0400
#define RI_KEY_MAKE 0
#define RI_KEY_BREAK 1
#define RI_KEY_E0 2
#define GIDC_ARRIVAL 1
#define GIDC_REMOVAL 2

// Standard cursor identifiers, small integers carried in a pointer by MAKEINTRESOURCEW for the
// name argument of LoadCursorW; CURSOR_SHOWING is a bit of CURSORINFO.flags.
#define IDC_ARROW MAKEINTRESOURCEW(32512)
#define IDC_IBEAM MAKEINTRESOURCEW(32513)
#define IDC_WAIT MAKEINTRESOURCEW(32514)
#define IDC_CROSS MAKEINTRESOURCEW(32515)
#define IDC_UPARROW MAKEINTRESOURCEW(32516)
#define IDC_SIZE MAKEINTRESOURCEW(32640)
#define IDC_ICON MAKEINTRESOURCEW(32641)
#define IDC_SIZENWSE MAKEINTRESOURCEW(32642)
#define IDC_SIZENESW MAKEINTRESOURCEW(32643)
#define IDC_SIZEWE MAKEINTRESOURCEW(32644)
#define IDC_SIZENS MAKEINTRESOURCEW(32645)
#define IDC_SIZEALL MAKEINTRESOURCEW(32646)
#define IDC_NO MAKEINTRESOURCEW(32648)
#define IDC_HAND MAKEINTRESOURCEW(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEW(32650)
#define IDC_HELP MAKEINTRESOURCEW(32651)
#define CURSOR_SHOWING 0x00000001

// MF_BYCOMMAND is 0, so an item is addressed by identifier unless MF_BYPOSITION is set. MFS_GRAYED
// is 3, the bits of MF_GRAYED (1) and MF_DISABLED (2) together. The MIIM_ bits in
// MENUITEMINFO.fMask choose which fields are read or written.
#define MF_BYCOMMAND 0x00000000
#define MF_GRAYED 0x00000001
#define MF_DISABLED 0x00000002
#define MF_BYPOSITION 0x00000400
#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_TYPE 0x00000010
#define MIIM_STRING 0x00000040
#define MIIM_FTYPE 0x00000100
#define MFT_SEPARATOR 0x00000800
#define MFS_GRAYED 0x00000003
#define MFS_CHECKED 0x00000008

namespace Brixwin
{
// Each DECLARE_HANDLE makes a distinct handle type, so an HKL is not accepted where an HRAWINPUT
// or HTOUCHINPUT is expected.
DECLARE_HANDLE(HKL);
DECLARE_HANDLE(HRAWINPUT);
DECLARE_HANDLE(HTOUCHINPUT);

// One touch contact; dwID follows the same contact from its DOWN event to its UP event.
struct TOUCHINPUT
{
    LONG x;
    LONG y;
    HANDLE hSource;
    DWORD dwID;
    DWORD dwFlags;
    DWORD dwMask;
    DWORD dwTime;
    ULONG_PTR dwExtraInfo;
    DWORD cxContact;
    DWORD cyContact;
};
using PTOUCHINPUT = TOUCHINPUT*;
// Two LONGs (8 bytes), the handle (8), four DWORDs (16), the eight-byte dwExtraInfo (8) and two
// DWORDs (8) make 48 with no padding.
static_assert(sizeof(TOUCHINPUT) == 48);

struct TRACKMOUSEEVENT
{
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
};
using LPTRACKMOUSEEVENT = TRACKMOUSEEVENT*;
// Four bytes of padding after dwFlags align hwndTrack to 8, and four after dwHoverTime round the
// record to 24.
static_assert(sizeof(TRACKMOUSEEVENT) == 24);

struct RAWINPUTDEVICE
{
    USHORT usUsagePage;
    USHORT usUsage;
    DWORD dwFlags;
    HWND hwndTarget;
};
using PCRAWINPUTDEVICE = const RAWINPUTDEVICE*;
// Two USHORTs (4), a DWORD (4) and the window handle (8) make 16.
static_assert(sizeof(RAWINPUTDEVICE) == 16);

// dwType is one of the RIM_TYPE values; hDevice is the same handle that RAWINPUTDEVICELIST and
// GetRawInputDeviceInfoA/W use.
struct RAWINPUTHEADER
{
    DWORD dwType;
    DWORD dwSize;
    HANDLE hDevice;
    WPARAM wParam;
};
static_assert(sizeof(RAWINPUTHEADER) == 24);

// Two bytes of padding after usFlags put the union at offset 4. On this little-endian layout,
// ulButtons overlays usButtonFlags in its low half and usButtonData in its high half.
struct RAWMOUSE
{
    USHORT usFlags;
    union
    {
        ULONG ulButtons;
        struct
        {
            USHORT usButtonFlags;
            USHORT usButtonData;
        };
    };
    ULONG ulRawButtons;
    LONG lLastX;
    LONG lLastY;
    ULONG ulExtraInformation;
};
// USHORT and padding (4), the union (4) and four 32-bit fields (16) make 24; an eight-byte ULONG
// would fail here.
static_assert(sizeof(RAWMOUSE) == 24);

// MakeCode is the scan code, VKey the virtual-key code, and Message the keyboard window message
// the event matches.
struct RAWKEYBOARD
{
    USHORT MakeCode;
    USHORT Flags;
    USHORT Reserved;
    USHORT VKey;
    UINT Message;
    ULONG ExtraInformation;
};
// Four USHORTs (8), a UINT and a ULONG make 16.
static_assert(sizeof(RAWKEYBOARD) == 16);

// Variable length: bRawData begins dwCount reports of dwSizeHid bytes each, so 3 reports of 8
// bytes occupy 24 bytes. The real size comes from header.dwSize, not from sizeof.
struct RAWHID
{
    DWORD dwSizeHid;
    DWORD dwCount;
    BYTE bRawData[1];
};

struct RAWINPUT
{
    RAWINPUTHEADER header;
    union
    {
        RAWMOUSE mouse;
        RAWKEYBOARD keyboard;
        RAWHID hid;
    } data;
};
using PRAWINPUT = RAWINPUT*;
// The union takes the size of its largest member, RAWMOUSE at 24 bytes, so the header (24) and
// data (24) make 48.
static_assert(sizeof(RAWINPUT) == 48);

struct RAWINPUTDEVICELIST
{
    HANDLE hDevice;
    DWORD dwType;
};
using PRAWINPUTDEVICELIST = RAWINPUTDEVICELIST*;
// Four bytes of padding after dwType round the record to 16.
static_assert(sizeof(RAWINPUTDEVICELIST) == 16);

struct RID_DEVICE_INFO_MOUSE
{
    DWORD dwId;
    DWORD dwNumberOfButtons;
    DWORD dwSampleRate;
    BOOL fHasHorizontalWheel;
};

struct RID_DEVICE_INFO_KEYBOARD
{
    DWORD dwType;
    DWORD dwSubType;
    DWORD dwKeyboardMode;
    DWORD dwNumberOfFunctionKeys;
    DWORD dwNumberOfIndicators;
    DWORD dwNumberOfKeysTotal;
};

struct RID_DEVICE_INFO_HID
{
    DWORD dwVendorId;
    DWORD dwProductId;
    DWORD dwVersionNumber;
    USHORT usUsagePage;
    USHORT usUsage;
};

// dwType, a RIM_TYPE value, selects the union member.
struct RID_DEVICE_INFO
{
    DWORD cbSize;
    DWORD dwType;
    union
    {
        RID_DEVICE_INFO_MOUSE mouse;
        RID_DEVICE_INFO_KEYBOARD keyboard;
        RID_DEVICE_INFO_HID hid;
    };
};
// The keyboard member's six DWORDs (24) are the largest, so cbSize and dwType (8) plus 24 make 32.
static_assert(sizeof(RID_DEVICE_INFO) == 32);

struct ICONINFO
{
    BOOL fIcon;
    DWORD xHotspot;
    DWORD yHotspot;
    HBITMAP hbmMask;
    HBITMAP hbmColor;
};
using PICONINFO = ICONINFO*;
// Three four-byte fields and four bytes of padding put hbmMask at 16 and hbmColor at 24.
static_assert(sizeof(ICONINFO) == 32);

struct CURSORINFO
{
    DWORD cbSize;
    DWORD flags;
    HCURSOR hCursor;
    POINT ptScreenPos;
};
using PCURSORINFO = CURSORINFO*;
// Two DWORDs (8), the cursor handle (8) and a POINT of two LONGs (8) make 24.
static_assert(sizeof(CURSORINFO) == 24);

struct MENUITEMINFOA
{
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};
struct MENUITEMINFOW
{
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;
    UINT cch;
    HBITMAP hbmpItem;
};
using LPMENUITEMINFOA = MENUITEMINFOA*;
using LPMENUITEMINFOW = MENUITEMINFOW*;
using LPCMENUITEMINFOA = const MENUITEMINFOA*;
using LPCMENUITEMINFOW = const MENUITEMINFOW*;
// Five UINTs (20) and 4 bytes of padding put hSubMenu at 24. Five eight-byte fields reach 64, and
// cch with 4 bytes of padding puts hbmpItem at 72. The A and W forms differ only in dwTypeData's
// pointee, so both are 80.
static_assert(sizeof(MENUITEMINFOA) == 80 && sizeof(MENUITEMINFOW) == 80);
} // namespace Brixwin

using namespace Brixwin;

// C linkage keeps the undecorated Windows names; A and W pairs differ only in narrow or WCHAR text
// and records.
extern "C"
{
    // Keyboard.
    SHORT WINAPI GetKeyState(int nVirtKey);
    SHORT WINAPI GetAsyncKeyState(int vKey);
    // The key-state arrays these functions and ToAscii or ToUnicode take hold 256 bytes, one per
    // virtual-key code.
    BOOL WINAPI GetKeyboardState(PBYTE lpKeyState);
    BOOL WINAPI SetKeyboardState(LPBYTE lpKeyState);
    UINT WINAPI MapVirtualKeyA(UINT uCode, UINT uMapType);
    UINT WINAPI MapVirtualKeyW(UINT uCode, UINT uMapType);
    UINT WINAPI MapVirtualKeyExA(UINT uCode, UINT uMapType, HKL dwhkl);
    UINT WINAPI MapVirtualKeyExW(UINT uCode, UINT uMapType, HKL dwhkl);
    // ToAscii writes into one WORD, while ToUnicode writes up to cchBuff WCHAR units into
    // pwszBuff.
    int WINAPI ToAscii(UINT uVirtKey, UINT uScanCode, const BYTE* lpKeyState, LPWORD lpChar, UINT uFlags);
    int WINAPI ToAsciiEx(UINT uVirtKey, UINT uScanCode, const BYTE* lpKeyState, LPWORD lpChar, UINT uFlags,
                         HKL dwhkl);
    int WINAPI ToUnicode(UINT wVirtKey, UINT wScanCode, const BYTE* lpKeyState, LPWSTR pwszBuff, int cchBuff,
                         UINT wFlags);
    int WINAPI ToUnicodeEx(UINT wVirtKey, UINT wScanCode, const BYTE* lpKeyState, LPWSTR pwszBuff, int cchBuff,
                           UINT wFlags, HKL dwhkl);
    int WINAPI GetKeyNameTextA(LONG lParam, LPSTR lpString, int cchSize);
    int WINAPI GetKeyNameTextW(LONG lParam, LPWSTR lpString, int cchSize);
    HKL WINAPI GetKeyboardLayout(DWORD idThread);
    BOOL WINAPI GetKeyboardLayoutNameA(LPSTR pwszKLID);
    BOOL WINAPI GetKeyboardLayoutNameW(LPWSTR pwszKLID);
    int WINAPI GetKeyboardLayoutList(int nBuff, HKL* lpList);
    SHORT WINAPI VkKeyScanW(WCHAR ch);
    HKL WINAPI ActivateKeyboardLayout(HKL hkl, UINT Flags);
    HKL WINAPI LoadKeyboardLayoutA(LPCSTR pwszKLID, UINT Flags);
    HKL WINAPI LoadKeyboardLayoutW(LPCWSTR pwszKLID, UINT Flags);
    BOOL WINAPI UnloadKeyboardLayout(HKL hkl);
    BOOL WINAPI RegisterHotKey(HWND hWnd, int id, UINT fsModifiers, UINT vk);
    BOOL WINAPI UnregisterHotKey(HWND hWnd, int id);
    void WINAPI keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR dwExtraInfo);

    // Mouse.
    BOOL WINAPI GetCursorPos(LPPOINT lpPoint);
    BOOL WINAPI SetCursorPos(int X, int Y);
    BOOL WINAPI GetPhysicalCursorPos(LPPOINT lpPoint);
    BOOL WINAPI SetPhysicalCursorPos(int X, int Y);
    BOOL WINAPI PhysicalToLogicalPoint(HWND hWnd, LPPOINT lpPoint);
    BOOL WINAPI LogicalToPhysicalPoint(HWND hWnd, LPPOINT lpPoint);
    UINT WINAPI GetDoubleClickTime(void);
    BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);

    // Touch.
    BOOL WINAPI RegisterTouchWindow(HWND hwnd, ULONG ulFlags);
    BOOL WINAPI UnregisterTouchWindow(HWND hwnd);
    BOOL WINAPI IsTouchWindow(HWND hwnd, PULONG pulFlags);
    BOOL WINAPI GetTouchInputInfo(HTOUCHINPUT hTouchInput, UINT cInputs, PTOUCHINPUT pInputs, int cbSize);
    BOOL WINAPI CloseTouchInputHandle(HTOUCHINPUT hTouchInput);

    // Raw input.
    BOOL WINAPI RegisterRawInputDevices(PCRAWINPUTDEVICE pRawInputDevices, UINT uiNumDevices, UINT cbSize);
    UINT WINAPI GetRawInputData(HRAWINPUT hRawInput, UINT uiCommand, LPVOID pData, PUINT pcbSize,
                                UINT cbSizeHeader);
    UINT WINAPI GetRawInputDeviceList(PRAWINPUTDEVICELIST pRawInputDeviceList, PUINT puiNumDevices, UINT cbSize);
    UINT WINAPI GetRawInputDeviceInfoA(HANDLE hDevice, UINT uiCommand, LPVOID pData, PUINT pcbSize);
    UINT WINAPI GetRawInputDeviceInfoW(HANDLE hDevice, UINT uiCommand, LPVOID pData, PUINT pcbSize);
    UINT WINAPI GetRegisteredRawInputDevices(RAWINPUTDEVICE* pRawInputDevices, PUINT puiNumDevices, UINT cbSize);
    UINT WINAPI GetRawInputBuffer(PRAWINPUT pData, PUINT pcbSize, UINT cbSizeHeader);
    LRESULT WINAPI DefRawInputProc(PRAWINPUT* paRawInput, INT nInput, UINT cbSizeHeader);

    // Cursors and icons.
    HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
    HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName);
    BOOL WINAPI DestroyCursor(HCURSOR hCursor);
    HCURSOR WINAPI GetCursor(void);
    HCURSOR WINAPI SetCursor(HCURSOR hCursor);
    int WINAPI ShowCursor(BOOL bShow);
    BOOL WINAPI GetCursorInfo(PCURSORINFO pci);
    BOOL WINAPI ClipCursor(const RECT* lpRect);
    BOOL WINAPI GetClipCursor(LPRECT lpRect);
    BOOL WINAPI HideCaret(HWND hWnd);
    HICON WINAPI CreateIconIndirect(PICONINFO piconinfo);
    BOOL WINAPI GetIconInfo(HICON hIcon, PICONINFO piconinfo);
    BOOL WINAPI DestroyIcon(HICON hIcon);
    BOOL WINAPI DrawIcon(HDC hDC, int X, int Y, HICON hIcon);
    BOOL WINAPI DrawIconEx(HDC hdc, int xLeft, int yTop, HICON hIcon, int cxWidth, int cyWidth, UINT istepIfAniCur,
                           HBRUSH hbrFlickerFreeDraw, UINT diFlags);
    BOOL WINAPI OpenIcon(HWND hWnd);

    // Menus.
    HMENU WINAPI GetMenu(HWND hWnd);
    BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu);
    HMENU WINAPI CreateMenu(void);
    HMENU WINAPI CreatePopupMenu(void);
    BOOL WINAPI DestroyMenu(HMENU hMenu);
    HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos);
    int WINAPI GetMenuItemCount(HMENU hMenu);
    BOOL WINAPI Vodir_EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable);
    BOOL WINAPI InsertMenuItemA(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOA lpmi);
    BOOL WINAPI InsertMenuItemW(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW lpmi);
    BOOL WINAPI DrawMenuBar(HWND hWnd);
    HMENU WINAPI LoadMenuA(HINSTANCE hInstance, LPCSTR lpMenuName);
    HMENU WINAPI LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName);
    HMENU WINAPI GetSystemMenu(HWND hWnd, BOOL bRevert);
    BOOL WINAPI RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags);
    BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int nReserved, HWND hWnd,
                               const RECT* prcRect);
    BOOL WINAPI AppendMenuA(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
    BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
    BOOL WINAPI ModifyMenuA(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
    BOOL WINAPI ModifyMenuW(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
    BOOL WINAPI InsertMenuA(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCSTR lpNewItem);
    BOOL WINAPI InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem);
    BOOL WINAPI SetMenuItemInfoA(HMENU hmenu, UINT item, BOOL fByPositon, LPCMENUITEMINFOA lpmii);
    BOOL WINAPI SetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPositon, LPCMENUITEMINFOW lpmii);
    BOOL WINAPI GetMenuItemInfoA(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFOA lpmii);
    BOOL WINAPI GetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFOW lpmii);
    BOOL WINAPI CheckMenuRadioItem(HMENU hmenu, UINT first, UINT last, UINT check, UINT flags);
    int WINAPI GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags);
    UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags);
    DWORD WINAPI CheckMenuItem(HMENU hMenu, UINT uIDCheckItem, UINT uCheck);
}
