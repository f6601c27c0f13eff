/*
 * Declares a DirectInput 8 style programming surface for an emulation layer: interface and object
 * GUIDs, result codes, flag constants, the fixed-layout records exchanged with callers, and the
 * device and root COM interfaces. Each record carries a static_assert on its size, so a layout
 * change fails at compile time instead of corrupting data passed across the interface. Both
 * interfaces are written once as templates and instantiated for CHAR and WCHAR. Callers obtain the
 * root object from DirectInput8Create, create devices from it, pick a data format with one of the
 * exported c_dfDI* formats, and then read device state or buffered records.
 */
#pragma once

#include <objbase.h>
#include <windows.h>

#ifndef DIRECTINPUT_VERSION
// Used only when the includer has not set a version before this header. DirectInput8Create takes a
// version argument, and callers usually pass this value.
#define DIRECTINPUT_VERSION 0x0800
#endif

// DEFINE_GUID declares each identifier. Storage is emitted only in the one translation unit that
// includes initguid.h first, and other units get extern references.
DEFINE_GUID(IID_IDirectInput8A, 0xBF798030, 0x483A, 0x4DA2, 0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00);
DEFINE_GUID(IID_IDirectInput8W, 0xBF798031, 0x483A, 0x4DA2, 0xAA, 0x99, 0x5D, 0x64, 0xED, 0x36, 0x97, 0x00);
DEFINE_GUID(IID_IDirectInputDevice8A, 0x54D41080, 0xDC15, 0x4833, 0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81, 0x79);
DEFINE_GUID(IID_IDirectInputDevice8W, 0x54D41081, 0xDC15, 0x4833, 0xA4, 0x1B, 0x74, 0x8F, 0x73, 0xA3, 0x81, 0x79);
DEFINE_GUID(GUID_SysMouse, 0x6F1D2B60, 0xD5A0, 0x11CF, 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
DEFINE_GUID(GUID_SysKeyboard, 0x6F1D2B61, 0xD5A0, 0x11CF, 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
DEFINE_GUID(GUID_Joystick, 0x6F1D2B70, 0xD5A0, 0x11CF, 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
DEFINE_GUID(GUID_XAxis, 0xA36D02E0, 0xC9F3, 0x11CF, 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
DEFINE_GUID(GUID_YAxis, 0xA36D02E1, 0xC9F3, 0x11CF, 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
DEFINE_GUID(GUID_ZAxis, 0xA36D02E2, 0xC9F3, 0x11CF, 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
DEFINE_GUID(GUID_Button, 0xA36D02F0, 0xC9F3, 0x11CF, 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);
DEFINE_GUID(GUID_Key, 0x55728220, 0xD33C, 0x11CF, 0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00);

// DI_NOEFFECT and DI_BUFFEROVERFLOW both expand to S_FALSE, so a caller cannot tell them apart by
// value and must know which one the method it called returns.
#define DI_OK S_OK
#define DI_NOEFFECT S_FALSE
#define DI_BUFFEROVERFLOW S_FALSE
#define DIERR_NOTACQUIRED HRESULT(0x8007000C)
#define DIERR_INVALIDPARAM E_INVALIDARG
#define DIERR_OBJECTNOTFOUND HRESULT(0x80070002)
#define DIERR_OUTOFMEMORY E_OUTOFMEMORY
#define DIERR_UNSUPPORTED E_NOTIMPL

// Cooperative-level bits for SetCooperativeLevel. They are independent bits combined with bitwise
// OR, such as DISCL_NONEXCLUSIVE | DISCL_FOREGROUND.
#define DISCL_EXCLUSIVE 0x00000001
#define DISCL_NONEXCLUSIVE 0x00000002
#define DISCL_FOREGROUND 0x00000004
#define DISCL_BACKGROUND 0x00000008
#define DISCL_NOWINKEY 0x00000010

// DIGDD_PEEK is a GetDeviceData flag. DIENUM_STOP and DIENUM_CONTINUE are the values an
// enumeration callback returns to end or continue the walk.
#define DIGDD_PEEK 0x00000001
#define DIENUM_STOP 0
#define DIENUM_CONTINUE 1
#define DIDC_ATTACHED 0x00000001
#define DISFFC_RESET 0x00000001
#define DISFFC_SETACTUATORSON 0x00000010

#define DI8DEVTYPE_MOUSE 0x12
#define DI8DEVTYPE_KEYBOARD 0x13

#define DIDFT_AXIS 0x00000003
#define DIDFT_BUTTON 0x0000000C
#define DIDFT_ANYINSTANCE 0x00FFFF00

// dwHow values for DIPROPHEADER. With DIPH_DEVICE the property applies to the whole device and
// dwObj is 0. With DIPH_BYOFFSET, dwObj holds an object offset in the data format.
#define DIPH_DEVICE 0
#define DIPH_BYOFFSET 1
#define DIPROPAXISMODE_ABS 0
#define DIPROPAXISMODE_REL 1

// A property: a small identifier in place of a GUID's address, or a GUID. Carried as the address word so
// that no reference is ever bound to a small integer.
struct DIPROPID
{
    // Explicit, so a stray integer never turns into a property silently. Only MAKEDIPROP produces
    // integer identifiers.
    constexpr explicit DIPROPID(uintptr_t identifier) : value(identifier) {}
    // Implicit, so a GUID can be passed directly. The stored value is the GUID's address, so the
    // GUID must stay alive while the value is in use.
    DIPROPID(const GUID& guid) : value(reinterpret_cast<uintptr_t>(&guid)) {}
    uintptr_t value;
};
// The predefined properties are small integers such as 1, 2, 3 and 20. A receiver tells them apart
// from GUID addresses by comparing value against these identifiers.
#define MAKEDIPROP(prop) DIPROPID(uintptr_t(prop))
#define DIPROP_BUFFERSIZE MAKEDIPROP(1)
#define DIPROP_AXISMODE MAKEDIPROP(2)
#define DIPROP_GRANULARITY MAKEDIPROP(3)
#define DIPROP_KEYNAME MAKEDIPROP(20)

// Key identifiers that index keyboard state and appear as offsets in keyboard records. Only the
// keys this program uses are defined.
#define DIK_ESCAPE 0x01
#define DIK_1 0x02
#define DIK_Q 0x10
#define DIK_W 0x11
#define DIK_A 0x1E
#define DIK_S 0x1F
#define DIK_D 0x20
#define DIK_SPACE 0x39
#define DIK_RETURN 0x1C
#define DIK_LEFT 0xCB
#define DIK_RIGHT 0xCD
#define DIK_UP 0xC8
#define DIK_DOWN 0xD0

// On 64-bit builds the size is 4 DWORDs (16 bytes) plus an 8-byte UINT_PTR, which gives 24.
// GetDeviceData's recordSize tells this layout apart from the 16-byte DX3 one.
struct DIDEVICEOBJECTDATA
{
    DWORD dwOfs;
    DWORD dwData;
    DWORD dwTimeStamp;
    DWORD dwSequence;
    UINT_PTR uAppData;
};
using LPDIDEVICEOBJECTDATA = DIDEVICEOBJECTDATA*;
using LPCDIDEVICEOBJECTDATA = const DIDEVICEOBJECTDATA*;
// Holds only where pointers are 8 bytes. A 32-bit build would give 20 and fail here.
static_assert(sizeof(DIDEVICEOBJECTDATA) == 24);

// The DirectX 3 record without the sequence's application word.
struct DIDEVICEOBJECTDATA_DX3
{
    DWORD dwOfs;
    DWORD dwData;
    DWORD dwTimeStamp;
    DWORD dwSequence;
};
// 4 DWORDs of 4 bytes give 16. Records of this size are read from the same buffer with a stride of
// 16 instead of 24.
static_assert(sizeof(DIDEVICEOBJECTDATA_DX3) == 16);

// pguid may be null to match any object type. dwType combines a DIDFT_* type with an instance mask
// such as DIDFT_ANYINSTANCE.
struct DIOBJECTDATAFORMAT
{
    const GUID* pguid;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
};
using LPDIOBJECTDATAFORMAT = DIOBJECTDATAFORMAT*;
using LPCDIOBJECTDATAFORMAT = const DIOBJECTDATAFORMAT*;
// An 8-byte pointer plus 3 DWORDs gives 20 bytes, padded to 24 for the pointer's alignment.
static_assert(sizeof(DIOBJECTDATAFORMAT) == 24);

// dwObjSize gives the stride of the rgodf array, dwNumObjs gives its length, and dwDataSize is the
// byte size of the state buffer that GetDeviceState fills.
struct DIDATAFORMAT
{
    DWORD dwSize;
    DWORD dwObjSize;
    DWORD dwFlags;
    DWORD dwDataSize;
    DWORD dwNumObjs;
    LPDIOBJECTDATAFORMAT rgodf;
};
using LPDIDATAFORMAT = DIDATAFORMAT*;
using LPCDIDATAFORMAT = const DIDATAFORMAT*;
// 5 DWORDs take 20 bytes. Padding to 24 aligns the 8-byte rgodf pointer, so the total is 32.
static_assert(sizeof(DIDATAFORMAT) == 32);

// Every property record starts with this header. dwSize is the whole record's size and
// dwHeaderSize is sizeof(DIPROPHEADER), so the receiver can check which record type was passed.
struct DIPROPHEADER
{
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;
    DWORD dwHow;
};
using LPDIPROPHEADER = DIPROPHEADER*;
using LPCDIPROPHEADER = const DIPROPHEADER*;
static_assert(sizeof(DIPROPHEADER) == 16);

struct DIPROPDWORD
{
    DIPROPHEADER diph;
    DWORD dwData;
};
// 16-byte header plus one DWORD gives 20.
static_assert(sizeof(DIPROPDWORD) == 20);

struct DIPROPSTRING
{
    DIPROPHEADER diph;
    WCHAR wsz[MAX_PATH];
};
// 16-byte header plus 260 WCHARs of 2 bytes gives 16 + 520 = 536.
static_assert(sizeof(DIPROPSTRING) == 536);

// The caller sets dwSize before calling GetCapabilities, and the method fills the other 10 DWORDs.
struct DIDEVCAPS
{
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDevType;
    DWORD dwAxes;
    DWORD dwButtons;
    DWORD dwPOVs;
    DWORD dwFFSamplePeriod;
    DWORD dwFFMinTimeResolution;
    DWORD dwFirmwareRevision;
    DWORD dwHardwareRevision;
    DWORD dwFFDriverVersion;
};
using LPDIDEVCAPS = DIDEVCAPS*;
// 11 DWORDs of 4 bytes give 44.
static_assert(sizeof(DIDEVCAPS) == 44);

#pragma pack(push, 4)
// The caller sets dwSize before the call. The A and W layouts differ only in the character width
// of the two name arrays.
struct DIDEVICEINSTANCEA
{
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    CHAR tszInstanceName[MAX_PATH];
    CHAR tszProductName[MAX_PATH];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};
struct DIDEVICEINSTANCEW
{
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    WCHAR tszInstanceName[MAX_PATH];
    WCHAR tszProductName[MAX_PATH];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};
// dwOfs and dwType identify the object the same way DIOBJECTDATAFORMAT does, and tszName is a
// fixed MAX_PATH buffer.
struct DIDEVICEOBJECTINSTANCEA
{
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
    CHAR tszName[MAX_PATH];
    DWORD dwFFMaxForce;
    DWORD dwFFForceResolution;
    WORD wCollectionNumber;
    WORD wDesignatorIndex;
    WORD wUsagePage;
    WORD wUsage;
    DWORD dwDimension;
    WORD wExponent;
    WORD wReportId;
};
struct DIDEVICEOBJECTINSTANCEW
{
    DWORD dwSize;
    GUID guidType;
    DWORD dwOfs;
    DWORD dwType;
    DWORD dwFlags;
    WCHAR tszName[MAX_PATH];
    DWORD dwFFMaxForce;
    DWORD dwFFForceResolution;
    WORD wCollectionNumber;
    WORD wDesignatorIndex;
    WORD wUsagePage;
    WORD wUsage;
    DWORD dwDimension;
    WORD wExponent;
    WORD wReportId;
};
#pragma pack(pop)
// A: 4 + 16 + 16 + 4 + 260 + 260 + 16 + 2 + 2 = 580. W doubles both name arrays: 580 + 520 = 1100.
static_assert(sizeof(DIDEVICEINSTANCEA) == 580 && sizeof(DIDEVICEINSTANCEW) == 1100);
// A: 4 + 16 + 4 + 4 + 4 + 260 + 4 + 4 + 2 + 2 + 2 + 2 + 4 + 2 + 2 = 316. W adds 260 more bytes for
// the wide name, giving 576.
static_assert(sizeof(DIDEVICEOBJECTINSTANCEA) == 316 && sizeof(DIDEVICEOBJECTINSTANCEW) == 576);
using LPDIDEVICEINSTANCEA = DIDEVICEINSTANCEA*;
using LPDIDEVICEINSTANCEW = DIDEVICEINSTANCEW*;
using LPCDIDEVICEOBJECTINSTANCEA = const DIDEVICEOBJECTINSTANCEA*;
using LPCDIDEVICEOBJECTINSTANCEW = const DIDEVICEOBJECTINSTANCEW*;
using LPDIDEVICEOBJECTINSTANCEA = DIDEVICEOBJECTINSTANCEA*;
using LPDIDEVICEOBJECTINSTANCEW = DIDEVICEOBJECTINSTANCEW*;

// Filled by GetDeviceState when the device uses c_dfDIMouse. Each button byte is nonzero while
// that button is held.
struct DIMOUSESTATE
{
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[4];
};
struct DIMOUSESTATE2
{
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[8];
};
// 3 LONGs take 12 bytes. Adding 4 button bytes gives 16, and adding 8 gives 20.
static_assert(sizeof(DIMOUSESTATE) == 16 && sizeof(DIMOUSESTATE2) == 20);

using LPDIENUMDEVICEOBJECTSCALLBACKA = BOOL (*)(LPCDIDEVICEOBJECTINSTANCEA, LPVOID);
using LPDIENUMDEVICEOBJECTSCALLBACKW = BOOL (*)(LPCDIDEVICEOBJECTINSTANCEW, LPVOID);
using LPDIENUMDEVICESCALLBACKA = BOOL (*)(const DIDEVICEINSTANCEA*, LPVOID);
using LPDIENUMDEVICESCALLBACKW = BOOL (*)(const DIDEVICEINSTANCEW*, LPVOID);
using LPDIENUMEFFECTSCALLBACK = BOOL (*)(const void*, LPVOID);
using LPDIENUMCREATEDEFFECTOBJECTSCALLBACK = BOOL (*)(void*, LPVOID);
using LPDIENUMEFFECTSINFILECALLBACK = BOOL (*)(const void*, LPVOID);
using LPDICONFIGUREDEVICESCALLBACK = BOOL (*)(IUnknown*, LPVOID);

// Records this emulation never reads: passed through as opaque pointers.
struct DIEFFECT;
struct DIEFFECTINFOA;
struct DIEFFECTINFOW;
struct DIEFFESCAPE;
struct DIACTIONFORMATA;
struct DIACTIONFORMATW;
struct DIDEVICEIMAGEINFOHEADERA;
struct DIDEVICEIMAGEINFOHEADERW;
struct DICONFIGUREDEVICESPARAMS;
struct IDirectInputEffect;

// One interface body for both character widths.
template <typename Char, typename DeviceInstance, typename ObjectInstance, typename EnumObjectsProc,
          typename ActionFormat, typename EffectInfo, typename ImageInfo>
struct IDirectInputDevice8T : public IUnknown
{
    using CharType = Char;
    using DeviceInstanceType = DeviceInstance;
    using ObjectInstanceType = ObjectInstance;
    using EnumObjectsCallback = EnumObjectsProc;
    using ActionFormatType = ActionFormat;
    using EffectInfoType = EffectInfo;
    using ImageInfoType = ImageInfo;

    // GetDeviceData takes capacity in *inOut and receives the number of records written there.
    // recordSize selects the 24-byte or 16-byte DX3 record stride.
    virtual HRESULT STDMETHODCALLTYPE GetCapabilities(LPDIDEVCAPS caps) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumObjects(EnumObjectsProc callback, LPVOID context, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperty(DIPROPID property, LPDIPROPHEADER header) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProperty(DIPROPID property, LPCDIPROPHEADER header) = 0;
    virtual HRESULT STDMETHODCALLTYPE Acquire() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unacquire() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceState(DWORD size, LPVOID data) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceData(DWORD recordSize, LPDIDEVICEOBJECTDATA records, LPDWORD inOut,
                                                    DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetDataFormat(LPCDIDATAFORMAT format) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetEventNotification(HANDLE event) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetObjectInfo(ObjectInstance* info, DWORD object, DWORD how) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceInfo(DeviceInstance* info) = 0;
    virtual HRESULT STDMETHODCALLTYPE RunControlPanel(HWND owner, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE instance, DWORD version, REFGUID guid) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateEffect(REFGUID guid, const DIEFFECT* effect, IDirectInputEffect** out,
                                                   IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumEffects(LPDIENUMEFFECTSCALLBACK callback, LPVOID context, DWORD type) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEffectInfo(EffectInfo* info, REFGUID guid) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetForceFeedbackState(LPDWORD state) = 0;
    virtual HRESULT STDMETHODCALLTYPE SendForceFeedbackCommand(DWORD command) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumCreatedEffectObjects(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK callback,
                                                               LPVOID context, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Escape(DIEFFESCAPE* escape) = 0;
    virtual HRESULT STDMETHODCALLTYPE Poll() = 0;
    virtual HRESULT STDMETHODCALLTYPE SendDeviceData(DWORD recordSize, LPCDIDEVICEOBJECTDATA records, LPDWORD inOut,
                                                     DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumEffectsInFile(const Char* file, LPDIENUMEFFECTSINFILECALLBACK callback,
                                                        LPVOID context, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE WriteEffectToFile(const Char* file, DWORD count, void* effects,
                                                        DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE BuildActionMap(ActionFormat* format, const Char* user, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetActionMap(ActionFormat* format, const Char* user, DWORD flags) = 0;
    // The A and W instantiations differ only in character type and in the records that carry
    // strings.
    virtual HRESULT STDMETHODCALLTYPE GetImageInfo(ImageInfo* header) = 0;
};
using IDirectInputDevice8A =
    IDirectInputDevice8T<CHAR, DIDEVICEINSTANCEA, DIDEVICEOBJECTINSTANCEA, LPDIENUMDEVICEOBJECTSCALLBACKA,
                         DIACTIONFORMATA, DIEFFECTINFOA, DIDEVICEIMAGEINFOHEADERA>;
using IDirectInputDevice8W =
    IDirectInputDevice8T<WCHAR, DIDEVICEINSTANCEW, DIDEVICEOBJECTINSTANCEW, LPDIENUMDEVICEOBJECTSCALLBACKW,
                         DIACTIONFORMATW, DIEFFECTINFOW, DIDEVICEIMAGEINFOHEADERW>;
using LPDIRECTINPUTDEVICE8A = IDirectInputDevice8A*;
using LPDIRECTINPUTDEVICE8W = IDirectInputDevice8W*;

// The same vtable-order rule applies here. CreateDevice returns the device interface whose
// character width matches this instantiation.
template <typename Char, typename Device, typename EnumDevicesProc, typename ActionFormat>
struct IDirectInput8T : public IUnknown
{
    using CharType = Char;
    using DeviceType = Device;
    using EnumDevicesType = EnumDevicesProc;
    using ActionFormatType = ActionFormat;

    // guid names a device such as GUID_SysMouse or GUID_SysKeyboard, and the new interface is
    // written to *out.
    virtual HRESULT STDMETHODCALLTYPE CreateDevice(REFGUID guid, Device** out, IUnknown* outer) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumDevices(DWORD type, EnumDevicesProc callback, LPVOID context, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeviceStatus(REFGUID instance) = 0;
    virtual HRESULT STDMETHODCALLTYPE RunControlPanel(HWND owner, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE Initialize(HINSTANCE instance, DWORD version) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindDevice(REFGUID guidClass, const Char* name, GUID* instance) = 0;
    virtual HRESULT STDMETHODCALLTYPE EnumDevicesBySemantics(const Char* user, ActionFormat* format,
                                                             void* callback, LPVOID context, DWORD flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE ConfigureDevices(LPDICONFIGUREDEVICESCALLBACK callback,
                                                       DICONFIGUREDEVICESPARAMS* params, DWORD flags,
                                                       LPVOID context) = 0;
};
using IDirectInput8A = IDirectInput8T<CHAR, IDirectInputDevice8A, LPDIENUMDEVICESCALLBACKA, DIACTIONFORMATA>;
using IDirectInput8W = IDirectInput8T<WCHAR, IDirectInputDevice8W, LPDIENUMDEVICESCALLBACKW, DIACTIONFORMATW>;

// C linkage keeps these names unmangled, so they match the exported DirectInput names that callers
// link against.
extern "C"
{
    // Predefined formats to pass to SetDataFormat. Mouse state fills DIMOUSESTATE, and Mouse2
    // fills DIMOUSESTATE2.
    extern const DIDATAFORMAT c_dfDIKeyboard;
    extern const DIDATAFORMAT c_dfDIMouse;
    extern const DIDATAFORMAT c_dfDIMouse2;

    // iid selects IID_IDirectInput8A or IID_IDirectInput8W, and the matching IDirectInput8
    // interface is stored in *out.
    HRESULT WINAPI DirectInput8Create(HINSTANCE instance, DWORD version, REFIID iid, LPVOID* out, IUnknown* outer);
}
