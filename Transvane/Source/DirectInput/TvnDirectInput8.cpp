/*
 * Turns the DirectInput entry points into objects. DirectInput8Create makes the narrow or wide
 * DirectInput object, its CreateDevice asks TvnDirectInput8::MakeDevice for a device and wraps it
 * in a facade, and each facade method forwards to that device. Character width is settled at
 * compile time, so the narrow and wide facades share one body per method. The explicit
 * instantiations put both versions into this file's object code.
 */
#include "DirectInput/TvnDirectInput8.h"

#include "DirectInput/TvnDIDeviceList.h"
#include "DirectInput/TvnDirectInputDeviceKeyboard.h"
#include "DirectInput/TvnDirectInputDeviceMouse.h"

#include <new>
#include <type_traits>

namespace
{
// Data1 of a private device GUID; when Data2 is 1, Data3 then selects the mouse or the keyboard.
constexpr uint32_t kPrivateDeviceTag = 0xDEADBEEF;
} // namespace

// Checks run in order: first the system mouse and keyboard GUIDs, then private GUIDs. Any other
// GUID, including a private one whose Data3 is neither 0xFFFF nor 0xFFFE, falls through to the
// generic device, so every path returns a new device.
std::unique_ptr<TvnDirectInputDevice> TvnDirectInput8::MakeDevice(const GUID& guid, bool withOuter) const
{
    if (guid == GUID_SysMouse)
        return std::make_unique<TvnDirectInputDeviceMouse>();
    if (guid == GUID_SysKeyboard)
        return std::make_unique<TvnDirectInputDeviceKeyboard>();
    if (guid.Data2 == 1 && guid.Data1 == kPrivateDeviceTag)
    {
        if (guid.Data3 == 0xFFFF)
            return std::make_unique<TvnDirectInputDeviceMouse>();
        if (guid.Data3 == 0xFFFE)
            return std::make_unique<TvnDirectInputDeviceKeyboard>();
    }
    // A listed controller has no device of its own here: it gets the generic one like any other.
    if (guid.Data2 == 1 && guid.Data1 == kControllerInstanceTag && !withOuter)
        (void)TvnDIDeviceList::Get().Contains(guid);
    return std::make_unique<TvnDirectInputDevice>();
}

// The requested IID is not inspected: any request gets this facade, with a reference taken before
// the pointer is written.
template <typename Interface> HRESULT ImpDirectInputDevice8T<Interface>::QueryInterface(REFIID, void** out)
{
    if (out == nullptr)
        return E_POINTER;
    ExternalAddRef();
    *out = static_cast<Interface*>(this);
    return DI_OK;
}

template <typename Interface> HRESULT ImpDirectInputDevice8T<Interface>::GetCapabilities(LPDIDEVCAPS caps)
{
    return mDevice->GetCapabilities(caps);
}

template <typename Interface>
HRESULT ImpDirectInputDevice8T<Interface>::EnumObjects(typename Interface::EnumObjectsCallback callback,
                                                       LPVOID context, DWORD flags)
{
    // if constexpr compiles only the branch for this instantiation, so the narrow facade reaches
    // only the A methods of the device.
    if constexpr (std::is_same_v<Interface, IDirectInputDevice8W>)
        return mDevice->EnumObjectsW(callback, context, flags);
    else
        return mDevice->EnumObjectsA(callback, context, flags);
}

template <typename Interface>
HRESULT ImpDirectInputDevice8T<Interface>::GetProperty(DIPROPID property, LPDIPROPHEADER header)
{
    return mDevice->GetProperty(property, header);
}

template <typename Interface>
HRESULT ImpDirectInputDevice8T<Interface>::SetProperty(DIPROPID property, LPCDIPROPHEADER header)
{
    return mDevice->SetProperty(property, header);
}

template <typename Interface> HRESULT ImpDirectInputDevice8T<Interface>::Acquire() { return mDevice->Acquire(); }
template <typename Interface> HRESULT ImpDirectInputDevice8T<Interface>::Unacquire() { return mDevice->Unacquire(); }
template <typename Interface> HRESULT ImpDirectInputDevice8T<Interface>::Poll() { return mDevice->Poll(); }

template <typename Interface> HRESULT ImpDirectInputDevice8T<Interface>::GetDeviceState(DWORD size, LPVOID data)
{
    return mDevice->GetDeviceState(size, data);
}

template <typename Interface>
HRESULT ImpDirectInputDevice8T<Interface>::GetDeviceData(DWORD recordSize, LPDIDEVICEOBJECTDATA records,
                                                         LPDWORD inOut, DWORD flags)
{
    return mDevice->GetDeviceData(recordSize, records, inOut, flags);
}

template <typename Interface> HRESULT ImpDirectInputDevice8T<Interface>::SetDataFormat(LPCDIDATAFORMAT format)
{
    return mDevice->SetDataFormat(format);
}

template <typename Interface> HRESULT ImpDirectInputDevice8T<Interface>::SetEventNotification(HANDLE event)
{
    return mDevice->SetEventNotification(event);
}

template <typename Interface> HRESULT ImpDirectInputDevice8T<Interface>::SetCooperativeLevel(HWND window, DWORD flags)
{
    return mDevice->SetCooperativeLevel(window, flags);
}

template <typename Interface>
HRESULT ImpDirectInputDevice8T<Interface>::GetObjectInfo(typename Interface::ObjectInstanceType* info, DWORD object,
                                                         DWORD how)
{
    if constexpr (std::is_same_v<Interface, IDirectInputDevice8W>)
        return mDevice->GetObjectInfoW(info, object, how);
    else
        return mDevice->GetObjectInfoA(info, object, how);
}

template <typename Interface>
HRESULT ImpDirectInputDevice8T<Interface>::GetDeviceInfo(typename Interface::DeviceInstanceType* info)
{
    if constexpr (std::is_same_v<Interface, IDirectInputDevice8W>)
        return mDevice->GetDeviceInfoW(info);
    else
        return mDevice->GetDeviceInfoA(info);
}

template <typename Interface> HRESULT ImpDirectInputDevice8T<Interface>::SendForceFeedbackCommand(DWORD command)
{
    // The wide facade reports success for reset and actuators-on without passing anything to the
    // device; every other command, and every narrow call, gets E_NOTIMPL.
    if constexpr (std::is_same_v<Interface, IDirectInputDevice8W>)
        return command == DISFFC_RESET || command == DISFFC_SETACTUATORSON ? DI_OK : E_NOTIMPL;
    else
        return E_NOTIMPL;
}

// Needed because the member definitions live in this file; other files can use the A and W facades
// only through these instantiations.
template class ImpDirectInputDevice8T<IDirectInputDevice8A>;
template class ImpDirectInputDevice8T<IDirectInputDevice8W>;

template <typename Interface, typename Device>
HRESULT ImpDirectInput8T<Interface, Device>::CreateDevice(REFGUID guid, typename Interface::DeviceType** out,
                                                          IUnknown* outer)
{
    // The outer object is not aggregated; it only sets the withOuter flag for MakeDevice.
    if (out == nullptr)
        return E_POINTER;
    // If the nothrow allocation fails, the temporary unique_ptr still frees the device made for
    // it.
    auto* facade = new (std::nothrow) Device(mDirectInput->MakeDevice(guid, outer != nullptr));
    if (facade == nullptr)
        return E_OUTOFMEMORY;
    // Takes the reference that the caller will own before handing out the pointer.
    facade->ExternalAddRef();
    *out = facade;
    return DI_OK;
}

template <typename Interface, typename Device>
HRESULT ImpDirectInput8T<Interface, Device>::EnumDevicesBySemantics(const typename Interface::CharType*,
                                                                    typename Interface::ActionFormatType*, void*,
                                                                    LPVOID, DWORD)
{
    // Neither width calls the callback: the narrow form reports DI_OK with nothing enumerated, and
    // the wide form returns E_NOTIMPL.
    return std::is_same_v<Interface, IDirectInput8W> ? E_NOTIMPL : DI_OK;
}

template class ImpDirectInput8T<IDirectInput8A, ImpDirectInputDevice8A>;
template class ImpDirectInput8T<IDirectInput8W, ImpDirectInputDevice8W>;

// The instance, version and outer arguments are ignored; only the IID decides which object is
// made.
extern "C" HRESULT WINAPI DirectInput8Create(HINSTANCE, DWORD, REFIID iid, LPVOID* out, IUnknown*)
{
    if (out == nullptr)
        return E_POINTER;
    CBrixIUnknownST* object = nullptr;
    void* interface = nullptr;
    if (iid == IID_IDirectInput8A)
    {
        auto* made = new ImpDirectInput8A();
        object = made;
        // static_cast moves the pointer onto the interface base, whose address can differ from the
        // object's under multiple inheritance; object keeps the CBrixIUnknownST view for the
        // reference taken below.
        interface = static_cast<IDirectInput8A*>(made);
    }
    else if (iid == IID_IDirectInput8W)
    {
        auto* made = new ImpDirectInput8W();
        object = made;
        interface = static_cast<IDirectInput8W*>(made);
    }
    else
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    object->ExternalAddRef();
    *out = interface;
    return DI_OK;
}
