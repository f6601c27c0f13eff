// Raw input: device-class bindings to windows, WM_INPUT from the framework's records and the RAWINPUT
// layout of GetRawInputData.

#include "Messages/BrixMessages.h"
#include "Input/BrixInput.h"
#include "Registry/CBrixRegistryAccessors.h"
#include "Windows/CHWindow.h"
#include "Windows/CWindowManager.h"

#include "Input/CRIData.h"
#include "Input/CVodirKeyConverter.h"
#include "Input/CVodirRawInput.h"

#include <NListener.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

namespace Brixwin
{
// Declared here so that Initialise can set it; it is defined further down, in Brixwin.
extern std::atomic<bool> gBrixRawInputActive;
} // namespace Brixwin

namespace BrixRawInputAPI
{
using Binding = std::pair<uint16_t, uint16_t>; // usage page, usage

// Guards sBindings and the listener's set of watched windows.
std::mutex sBindingLock;
// Each usage page and usage pair is bound to at most one window; registering the pair again
// replaces the previous binding.
std::map<Binding, HWND> sBindings;
// Makes Initialise run once, on the first RegisterRawInputDevices call whose parameters pass.
std::once_flag sInitialised;

// Drops the bindings of a window when it dies and unregisters their classes from the framework.
class CVodirRawInputUnregisterManager : public NListener
{
  public:
    static CVodirRawInputUnregisterManager& Get()
    {
        static auto* manager = new CVodirRawInputUnregisterManager; // lives to process exit
        return *manager;
    }

    // Called with the binding lock held.
    void Listen(CHWindow* window)
    {
        // The handle set admits each window once, so a window bound to several classes gets a
        // single listener.
        if (mWatched.insert(window->GetHandle()).second)
            window->AddListener(this);
    }

    void DoMessage(NBroadcastMsg message, const void* param) override
    {
        if (message != kBrixMsgWindowDestroyed)
            return;
        // On destroy, every class bound to that window is removed from the table and the window is
        // no longer watched.
        const HWND hwnd = static_cast<const CHWindow*>(param)->GetHandle();
        std::vector<Binding> removed;
        {
            std::lock_guard lock(sBindingLock);
            mWatched.erase(hwnd);
            for (auto it = sBindings.begin(); it != sBindings.end();)
                if (it->second == hwnd)
                {
                    removed.push_back(it->first);
                    it = sBindings.erase(it);
                }
                else
                    ++it;
        }
        // The classes are unregistered only after the lock is released, so the framework calls
        // never run under sBindingLock.
        for (const Binding& binding : removed)
            CVodirRawInput::Get()->UnregisterDeviceClass(binding.first, binding.second);
    }

  private:
    std::set<HWND> mWatched;
};

// The registry options, read at the first registration.
void ReadOptions(CVodirRawInput* input)
{
    input->SetDisableWithCommand(
        GetBrixRegistryBoolean("Software\\Brixwin\\Config", "DisableInputWithCommandKey", HKEY_CURRENT_USER));
    std::map<uint32_t, uint32_t> remapping;
    // Command-S and Command-L (HID usages 22 and 15) may be remapped to other keys, named by virtual key.
    const std::pair<const char*, uint32_t> kRemappable[] = {{"CommandSRemapping", 22}, {"CommandLRemapping", 15}};
    for (const auto& [name, key] : kRemappable)
    {
        DWORD vk = 0;
        // A missing registry value leaves that key unmapped. A present value is converted from a
        // virtual key to a HID usage, so the map holds usage to usage.
        if (GetRegistryDWord(HKEY_CURRENT_USER, "Software\\Brixwin\\Config", name, &vk))
            remapping[key] = CVodirKeyConverter::GetValue(kKKeyTypeWinVirtualKey, kKKeyTypeHIDUsage, vk);
    }
    // The framework gets a remapping only when at least one value was found.
    if (!remapping.empty())
        input->SetKeyRemapping(remapping);
}

void Initialise()
{
    CVodirRawInput* input = CVodirRawInput::Get();
    input->Initialise();
    // Arrival and removal post WM_INPUT_DEVICE_CHANGE to the registered window, with the device as
    // lParam. Input posts WM_INPUT with lParam 0.
    input->SetCallbacks(
        [](void* device, void* hwnd)
        { PostMessageA(static_cast<HWND>(hwnd), WM_INPUT_DEVICE_CHANGE, GIDC_ARRIVAL, reinterpret_cast<LPARAM>(device)); },
        [](void* device, void* hwnd)
        { PostMessageA(static_cast<HWND>(hwnd), WM_INPUT_DEVICE_CHANGE, GIDC_REMOVAL, reinterpret_cast<LPARAM>(device)); },
        [](void*, void* hwnd)
        {
            auto target = static_cast<HWND>(hwnd);
            // A record without a target goes to the first non-desktop window in the manager's
            // list, and is not posted when there is none.
            if (target == nullptr)
                for (HWND window : CWindowManager::GetWindowList())
                    if (!Brixwin::IsBrixDesktopWindow(window))
                    {
                        target = window;
                        break;
                    }
            // The record is taken from the framework's queue when the message is dispatched.
            if (target != nullptr)
                PostMessageA(target, WM_INPUT, RIM_INPUT, 0);
        });
    ReadOptions(input);
    // Set only after the options are applied, and never cleared afterwards.
    Brixwin::gBrixRawInputActive = true;
}

// The RAWINPUT of a framework record and its size (48 mouse, 40 keyboard, 36 other devices).
UINT BuildRawInput(const CRIData& record, RAWINPUT& raw)
{
    // Everything starts at zero, so any field not set below reads 0.
    std::memset(&raw, 0, sizeof raw);
    raw.header.hDevice = reinterpret_cast<HANDLE>(record.device);
    raw.header.wParam = RIM_INPUT;
    // Type 0 is a mouse and type 1 a keyboard; every other type gets only a HID header with no
    // data.
    if (record.type == 0)
    {
        raw.header.dwType = RIM_TYPEMOUSE;
        raw.header.dwSize = 48;
        RAWMOUSE& mouse = raw.data.mouse;
        // The low two bits of action select the field: 0 is X movement, 1 is Y, 2 is the wheel and
        // 3 a button. For example, action 2 with value -1 stores usButtonData 0xFF88, which is
        // -120 in 16 bits.
        switch (record.action & 3)
        {
            case 0:
                mouse.lLastX = record.value;
                break;
            case 1:
                mouse.lLastY = record.value;
                break;
            case 2:
                mouse.usButtonFlags = RI_MOUSE_WHEEL;
                mouse.usButtonData = USHORT(int16_t(record.value * 120));
                break;
            default:
                if (record.value >= 1 && record.value <= 4)
                    mouse.usButtonFlags = USHORT(((record.action & 8) != 0 ? 1u : 2u) << (2 * (record.value - 1)));
                break;
        }
    }
    else if (record.type == 1)
    {
        raw.header.dwType = RIM_TYPEKEYBOARD;
        raw.header.dwSize = 40;
        RAWKEYBOARD& keyboard = raw.data.keyboard;
        // Bit 0 of action marks a press.
        const bool down = (record.action & 1) != 0;
        uint32_t make = CVodirKeyConverter::GetValue(kKKeyTypeHIDUsage, kKKeyTypeWinScanCode, uint32_t(record.value));
        const uint32_t vk = CVodirKeyConverter::GetValue(kKKeyTypeHIDUsage, kKKeyTypeWinVirtualKey, uint32_t(record.value));
        if (make == CVodirKeyConverter::kNoValue)
            make = 0;
        keyboard.Flags = down ? RI_KEY_MAKE : RI_KEY_BREAK;
        // Extended keys other than 0x145 lose the 0x100 bit and get RI_KEY_E0: 0x11C becomes
        // MakeCode 0x1C with E0.
        if (Brixwin::IsBrixExtendedKey(make) && make != 0x145)
        {
            make &= 0xFEFF;
            keyboard.Flags |= RI_KEY_E0;
        }
        keyboard.MakeCode = USHORT(make);
        keyboard.VKey = vk == CVodirKeyConverter::kNoValue ? 0 : USHORT(vk);
        keyboard.Message = down ? WM_KEYDOWN : WM_KEYUP;
    }
    else
    {
        raw.header.dwType = RIM_TYPEHID;
        raw.header.dwSize = 36;
    }
    // This is the size that GetRawInputData reports and copies for RID_INPUT.
    return raw.header.dwSize;
}
} // namespace BrixRawInputAPI

using namespace BrixRawInputAPI;

namespace Brixwin
{
std::atomic<bool> gBrixRawInputActive{false};

bool IsBrixRawInputActive()
{
    return gBrixRawInputActive.load();
}

UINT ListBrixRawInputDevices(const CVodirRawInput::DeviceMap* devices, PRAWINPUTDEVICELIST list, PUINT count)
{
    // Without a count pointer, nothing can be reported, and the answer is (UINT)-1.
    if (count == nullptr)
        return UINT(-1);
    const UINT total = devices != nullptr ? UINT(devices->size()) : 0;
    // With a null list or no device map, only the count is written, and 0 is returned.
    if (list == nullptr || devices == nullptr)
    {
        *count = total;
        return 0;
    }
    // A list shorter than the device count fails without writing anything. On success the return
    // is the number of entries written, and *count is left as it was.
    if (*count < total)
        return UINT(-1);
    // The entries come in the device map's order.
    for (const auto& [handle, info] : *devices)
    {
        list->hDevice = handle;
        list->dwType = info.type;
        ++list;
    }
    return total;
}

UINT GetBrixRawInputDeviceInfo(const CRIDeviceInfo* info, UINT command, void* data, PUINT size, bool narrow)
{
    if (info == nullptr)
        return UINT(-1);
    // Only HID devices get the block filled. For other devices only dwType is written before the
    // (UINT)-1 answer, and *size is neither read nor written.
    if (command == RIDI_DEVICEINFO)
    {
        if (data == nullptr)
            return UINT(-1);
        auto* out = static_cast<RID_DEVICE_INFO*>(data);
        out->dwType = info->type;
        if (info->type != RIM_TYPEHID)
            return UINT(-1);
        out->hid.dwVendorId = info->vendorId;
        out->hid.dwProductId = info->productId;
        out->hid.dwVersionNumber = info->versionNumber;
        out->hid.usUsagePage = info->usagePage;
        out->hid.usUsage = info->usage;
        return UINT(sizeof(RID_DEVICE_INFO));
    }
    if (command != RIDI_DEVICENAME || size == nullptr)
        return UINT(-1);
    // The vendor and product ids become four uppercase hex digits each, followed by the framework
    // name: vendor 0x12 and product 0x3456 give "\\?\HID#VID_0012&PID_3456#" and then the name.
    const NString name = NString::Format("\\\\?\\HID#VID_%04X&PID_%04X#%@", unsigned(info->vendorId),
                                         unsigned(info->productId), info->name);
    // Characters of UTF-16, or bytes of UTF-8; the terminator is written only when the buffer has room after the name.
    if (narrow)
    {
        const std::string text = name.GetStdString();
        // A size query reports the length without a terminator and returns 0.
        if (data == nullptr)
        {
            *size = UINT(text.size());
            return 0;
        }
        // A buffer that is too small fails, and *size is not updated to the length needed.
        if (*size < text.size())
            return UINT(-1);
        // strncpy pads any bytes after the name, up to *size, with zeros.
        std::strncpy(static_cast<char*>(data), text.c_str(), *size);
        return UINT(text.size());
    }
    const std::u16string text = name.GetUTF16();
    // The same size query as in the narrow case, counted in UTF-16 units.
    if (data == nullptr)
    {
        *size = UINT(text.size());
        return 0;
    }
    if (*size < text.size())
        return UINT(-1);
    auto* out = static_cast<char16_t*>(data);
    std::copy(text.begin(), text.end(), out);
    if (*size > text.size())
        out[text.size()] = 0;
    return UINT(text.size());
}

// The HRAWINPUT of a WM_INPUT being dispatched: the oldest framework record, copied for this thread.
LPARAM TakeBrixRawInputRecord()
{
    // Each thread has its own slot, so a handle stays valid until that thread takes its next
    // record; the old pointer then shows the new record's contents.
    thread_local CRIData record;
    // Returns 0 when the framework queue is empty, and the slot keeps its previous contents.
    return CVodirRawInput::Get()->GetInputData(record) ? reinterpret_cast<LPARAM>(&record) : 0;
}
} // namespace Brixwin

extern "C"
{
    BOOL WINAPI RegisterRawInputDevices(PCRAWINPUTDEVICE pRawInputDevices, UINT uiNumDevices, UINT cbSize)
    {
        // The whole call is rejected before any initialisation for a null array, a count of zero
        // or a size other than RAWINPUTDEVICE's.
        if (pRawInputDevices == nullptr || uiNumDevices == 0 || cbSize != sizeof(RAWINPUTDEVICE))
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        CVodirRawInput* input = CVodirRawInput::Get();
        // Initialise runs once per process, even if later entries in this call fail.
        std::call_once(sInitialised, Initialise);
        for (UINT i = 0; i < uiNumDevices; ++i)
        {
            const RAWINPUTDEVICE& device = pRawInputDevices[i];
            const Binding binding{device.usUsagePage, device.usUsage};
            // A removal that names a target fails at that entry, and the earlier entries of the
            // array stay applied. A valid removal goes straight to the framework.
            if ((device.dwFlags & RIDEV_REMOVE) != 0)
            {
                if (device.hwndTarget != nullptr)
                {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return FALSE;
                }
                input->UnregisterDeviceClass(binding.first, binding.second);
                continue;
            }
            bool unbind = false;
            {
                std::lock_guard lock(sBindingLock);
                // Any previous binding of this pair is dropped; the framework registration is
                // undone outside the lock before the new one is made.
                unbind = sBindings.erase(binding) != 0;
                // A target that the window manager does not know gets no binding or listener here,
                // but the framework still registers the class with that handle.
                if (device.hwndTarget != nullptr)
                {
                    CHWindow* window = CWindowManager::RetainWindow(device.hwndTarget);
                    if (window != nullptr)
                    {
                        sBindings[binding] = device.hwndTarget;
                        CVodirRawInputUnregisterManager::Get().Listen(window);
                        window->Release();
                    }
                }
            }
            if (unbind)
                input->UnregisterDeviceClass(binding.first, binding.second);
            input->RegisterDeviceClass(binding.first, binding.second, device.hwndTarget);
        }
        // Success means the framework has some registered class after the loop, not that every
        // entry applied.
        return input->EnumerateDeviceClasses() != nullptr;
    }

    UINT WINAPI GetRawInputData(HRAWINPUT hRawInput, UINT uiCommand, LPVOID pData, PUINT pcbSize, UINT cbSizeHeader)
    {
        // Only RID_INPUT and RID_HEADER are accepted, and only with the exact header size.
        if ((uiCommand != RID_INPUT && uiCommand != RID_HEADER) || pcbSize == nullptr ||
            cbSizeHeader != sizeof(RAWINPUTHEADER))
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return UINT(-1);
        }
        if (hRawInput == nullptr)
        {
            SetLastError(ERROR_INVALID_HANDLE);
            return UINT(-1);
        }
        RAWINPUT raw;
        // The handle is the CRIData pointer from TakeBrixRawInputRecord, and the RAWINPUT is
        // rebuilt from it on every call.
        const UINT full = BuildRawInput(*reinterpret_cast<const CRIData*>(hRawInput), raw);
        // RID_HEADER reports only the header's size; RID_INPUT reports the full size from
        // BuildRawInput.
        const UINT size = uiCommand == RID_HEADER ? UINT(sizeof(RAWINPUTHEADER)) : full;
        if (pData == nullptr)
        {
            *pcbSize = size;
            return 0;
        }
        // At most *pcbSize bytes are copied, and the return is the count copied: a 40-byte
        // keyboard record read into 24 bytes copies 24.
        const UINT copied = std::min(*pcbSize, size);
        std::memcpy(pData, &raw, copied);
        return copied;
    }

    UINT WINAPI GetRawInputDeviceList(PRAWINPUTDEVICELIST pRawInputDeviceList, PUINT puiNumDevices, UINT)
    {
        return Brixwin::ListBrixRawInputDevices(CVodirRawInput::Get()->GetDevicesList(), pRawInputDeviceList,
                                                puiNumDevices);
    }

    UINT WINAPI GetRawInputDeviceInfoW(HANDLE hDevice, UINT uiCommand, LPVOID pData, PUINT pcbSize)
    {
        CRIDeviceInfo info;
        // The device's information is copied from the framework by handle; an unknown or null
        // handle answers (UINT)-1.
        if (hDevice == nullptr || !CVodirRawInput::Get()->GetDeviceInfo(hDevice, info))
            return UINT(-1);
        return Brixwin::GetBrixRawInputDeviceInfo(&info, uiCommand, pData, pcbSize, false);
    }

    UINT WINAPI GetRawInputDeviceInfoA(HANDLE hDevice, UINT uiCommand, LPVOID pData, PUINT pcbSize)
    {
        // Only the device name differs between the narrow and wide forms, so every other command
        // is forwarded to the wide one.
        if (uiCommand != RIDI_DEVICENAME)
            return GetRawInputDeviceInfoW(hDevice, uiCommand, pData, pcbSize);
        CRIDeviceInfo info;
        if (hDevice == nullptr || !CVodirRawInput::Get()->GetDeviceInfo(hDevice, info))
            return UINT(-1);
        return Brixwin::GetBrixRawInputDeviceInfo(&info, uiCommand, pData, pcbSize, true);
    }

    // Listing the registered devices, buffered reads and the default procedure all answer
    // (UINT)-1.
    UINT WINAPI GetRegisteredRawInputDevices(RAWINPUTDEVICE*, PUINT, UINT) { return UINT(-1); }
    UINT WINAPI GetRawInputBuffer(PRAWINPUT, PUINT, UINT) { return UINT(-1); }
    LRESULT WINAPI DefRawInputProc(PRAWINPUT*, INT, UINT) { return LRESULT(UINT(-1)); }
}
