/*
 * Presents the system keyboard as a DirectInput device. Immediate state comes from the window
 * layer's keyboard state, translated key by key into DirectInput codes through CVodirKeyConverter.
 * Buffered data comes from a low-level keyboard hook that pushes press and release records into
 * the base-class queue. The hook is installed by the first successful SetCooperativeLevel and
 * reaches the device through the static mDevice, which each constructor overwrites and the
 * destructor clears, both under mDeviceMutex. Object enumeration and key names are built from the
 * kept data format and from the framework keyboard's key names.
 */
#include "DirectInput/TvnDirectInputDeviceKeyboard.h"

#include "Input/BrixInput.h"
#include "Input/CVodirKeyConverter.h"
#include "Input/CVodirKeyboard.h"

#include <algorithm>
#include <cstring>
#include <string>

std::mutex TvnDirectInputDeviceKeyboard::mDeviceMutex;
TvnDirectInputDeviceKeyboard* TvnDirectInputDeviceKeyboard::mDevice = nullptr;

namespace
{
// Number of framework key codes that GetDeviceState scans.
constexpr uint32_t kKeyCount = 200;
constexpr DWORD kRepeatMask = 0xC0;
constexpr DWORD kRepeatDown = 0x40;

// Keypad Enter and the JIS keypad comma have no virtual key of their own.
uint32_t DirectInputCodeOfKey(uint32_t key)
{
    // All other keys go through their virtual key, and a key without one yields kNoValue.
    if (key == 102 || key == 122)
        return CVodirKeyConverter::GetValue(kKKeyTypeVodirKeyCode, kKKeyTypeWinDirectInput, key);
    const uint32_t virtualKey = CVodirKeyConverter::GetValue(kKKeyTypeVodirKeyCode, kKKeyTypeWinVirtualKey, key);
    if (virtualKey == CVodirKeyConverter::kNoValue)
        return virtualKey;
    return CVodirKeyConverter::GetValue(kKKeyTypeWinVirtualKey, kKKeyTypeWinDirectInput, virtualKey);
}

NString KeyNameOfDirectInputCode(uint32_t code)
{
    const uint32_t key = CVodirKeyConverter::GetValue(kKKeyTypeWinDirectInput, kKKeyTypeVodirKeyCode, code);
    CVodirKeyboard* keyboard = CVodirKeyboard::Get();
    if (key == CVodirKeyConverter::kNoValue || keyboard == nullptr)
        return NString();
    return keyboard->GetKeyName(KKeyCode(key));
}

void CopyName(const NString& name, CHAR (&out)[MAX_PATH])
{
    // strncpy stops at MAX_PATH - 1 bytes and the last byte is then set, so the result always ends
    // with a terminator.
    std::strncpy(out, name.GetUTF8(), MAX_PATH - 1);
    out[MAX_PATH - 1] = '\0';
}

void CopyName(const NString& name, WCHAR (&out)[MAX_PATH])
{
    const std::u16string text = name.GetUTF16();
    // Copies at most MAX_PATH - 1 UTF-16 code units, then writes a terminator after them.
    const size_t count = std::min<size_t>(text.size(), MAX_PATH - 1);
    std::copy_n(text.begin(), count, out);
    out[count] = 0;
}
} // namespace

TvnDirectInputDeviceKeyboard::TvnDirectInputDeviceKeyboard()
{
    // Starts with the standard keyboard format, so EnumKeys has objects to walk before the caller
    // sets a format.
    SetDataFormat(&c_dfDIKeyboard);
    std::lock_guard hold(mDeviceMutex);
    // The newest keyboard replaces any earlier one as the hook's target.
    mDevice = this;
}

TvnDirectInputDeviceKeyboard::~TvnDirectInputDeviceKeyboard()
{
    {
        std::lock_guard hold(mDeviceMutex);
        if (mDevice == this)
            mDevice = nullptr;
    }
    // Outside the mutex: the hook may be running and waiting for it.
    if (mHook != nullptr)
        UnhookWindowsHookEx(mHook);
}

HRESULT TvnDirectInputDeviceKeyboard::GetDeviceState(DWORD size, void* data)
{
    if (data == nullptr)
        return DIERR_INVALIDPARAM;
    KKeyboardState state{};
    Brixwin::GetBrixKeyboardState(state);
    // The whole buffer is cleared and only codes below size are set, so a short buffer simply
    // leaves out the higher keys. Acquisition is not checked here.
    std::memset(data, 0, size);
    auto* keys = static_cast<uint8_t*>(data);
    for (uint32_t key = 0; key < kKeyCount; ++key)
    {
        if (state[key] == 0)
            continue;
        const uint32_t code = DirectInputCodeOfKey(key);
        if (code != CVodirKeyConverter::kNoValue && code < size)
            keys[code] = 0x80;
    }
    return DI_OK;
}

HRESULT TvnDirectInputDeviceKeyboard::SetCooperativeLevel(HWND window, DWORD flags)
{
    const HRESULT result = TvnDirectInputDevice::SetCooperativeLevel(window, flags);
    if (result == DI_OK && mHook == nullptr)
        mHook = SetWindowsHookExA(WH_KEYBOARD_LL, &KeyboardHook, nullptr, 0);
    return result;
}

LRESULT CALLBACK TvnDirectInputDeviceKeyboard::KeyboardHook(int code, WPARAM wParam, LPARAM lParam)
{
    // Stays null when no device exists, and CallNextHookEx still passes the event on.
    HHOOK hook = nullptr;
    const auto* info = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    {
        std::lock_guard hold(mDeviceMutex);
        if (mDevice != nullptr)
        {
            hook = mDevice->mHook;
            // Events whose flag bits under kRepeatMask equal kRepeatDown are not queued. All
            // others are translated from their scan code.
            if (info != nullptr && (info->flags & kRepeatMask) != kRepeatDown)
            {
                const uint32_t key =
                    CVodirKeyConverter::GetValue(kKKeyTypeWinScanCode, kKKeyTypeWinDirectInput, info->scanCode);
                if (key != CVodirKeyConverter::kNoValue)
                {
                    DIDEVICEOBJECTDATA record{};
                    record.dwOfs = key;
                    record.dwData = (info->flags & LLKHF_UP) != 0 ? 0 : kPressed;
                    // Pushed while mDeviceMutex is held, so the device cannot be destroyed in the
                    // middle of a push. The locks are taken in the order mDeviceMutex, mLock,
                    // mSequenceLock.
                    mDevice->PushDeviceData(record);
                }
            }
        }
    }
    // Called after the mutex is released, so the next hook runs without it being held.
    return CallNextHookEx(hook, code, wParam, lParam);
}

HRESULT TvnDirectInputDeviceKeyboard::GetCapabilities(DIDEVCAPS* caps)
{
    if (caps == nullptr)
        return DIERR_INVALIDPARAM;
    *caps = {};
    caps->dwSize = sizeof(DIDEVCAPS);
    caps->dwFlags = DIDC_ATTACHED;
    caps->dwDevType = DI8DEVTYPE_KEYBOARD;
    caps->dwButtons = 256;
    return DI_OK;
}

HRESULT TvnDirectInputDeviceKeyboard::GetDeviceInfoA(DIDEVICEINSTANCEA* info)
{
    // dwSize must equal the ANSI structure size exactly; the structure is then zeroed and filled
    // in.
    if (info == nullptr || info->dwSize != sizeof(DIDEVICEINSTANCEA))
        return E_INVALIDARG;
    *info = {};
    info->dwSize = sizeof(DIDEVICEINSTANCEA);
    info->guidInstance = info->guidProduct = GUID_SysKeyboard;
    info->dwDevType = 0x413;
    std::strcpy(info->tszInstanceName, "Keyboard");
    std::strcpy(info->tszProductName, "Keyboard");
    return DI_OK;
}

template <typename Instance, typename Callback>
HRESULT TvnDirectInputDeviceKeyboard::EnumKeys(Callback callback, void* context, DWORD flags)
{
    if (callback == nullptr)
        return E_INVALIDARG;
    const DIDATAFORMAT* format = GetDataFormat();
    Instance instance{};
    instance.dwSize = sizeof(Instance);
    // Bounded by the objects the kept format has, whatever format was set.
    const DWORD count = format != nullptr ? std::min<DWORD>(format->dwNumObjs, 256) : 0;
    // Index 0 is skipped. flags is compared for equality with the low byte of each object's type
    // rather than tested as a bit mask.
    for (DWORD i = 1; i < count; ++i)
    {
        const DIOBJECTDATAFORMAT& object = format->rgodf[i];
        if ((object.dwType & 0xFF) != flags)
            continue;
        instance.guidType = object.pguid != nullptr ? *object.pguid : GUID{};
        instance.dwOfs = object.dwOfs;
        instance.dwType = object.dwType;
        instance.dwFlags = object.dwFlags;
        // The object's index serves as its DirectInput code for the name, which matches the
        // standard keyboard format, where object i sits at offset i.
        CopyName(KeyNameOfDirectInputCode(i), instance.tszName);
        // Any value other than DIENUM_CONTINUE stops the walk, and DI_OK is returned either way.
        if (callback(&instance, context) != DIENUM_CONTINUE)
            break;
    }
    return DI_OK;
}

HRESULT TvnDirectInputDeviceKeyboard::EnumObjectsA(LPDIENUMDEVICEOBJECTSCALLBACKA callback, void* context, DWORD flags)
{
    return EnumKeys<DIDEVICEOBJECTINSTANCEA>(callback, context, flags);
}

HRESULT TvnDirectInputDeviceKeyboard::EnumObjectsW(LPDIENUMDEVICEOBJECTSCALLBACKW callback, void* context, DWORD flags)
{
    return EnumKeys<DIDEVICEOBJECTINSTANCEW>(callback, context, flags);
}

HRESULT TvnDirectInputDeviceKeyboard::GetProperty(DIPROPID property, DIPROPHEADER* header)
{
    // Only key names are answered here; other properties go to the base store.
    if (property.value != DIPROP_KEYNAME.value)
        return TvnDirectInputDevice::GetProperty(property, header);
    if (header == nullptr)
        return DIERR_OBJECTNOTFOUND;
    if (header->dwSize < sizeof(DIPROPSTRING))
        return DIERR_INVALIDPARAM;
    // dwObj is taken as a DirectInput code. A code with no framework key, or no keyboard object,
    // gives the name of an empty NString.
    CopyName(KeyNameOfDirectInputCode(header->dwObj), reinterpret_cast<DIPROPSTRING*>(header)->wsz);
    return DI_OK;
}
