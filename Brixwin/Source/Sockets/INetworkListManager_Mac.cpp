/*
 * Implements a small network list manager whose two connectivity getters answer from the
 * framework's internet and local-network checks, while every other method of the interface is an
 * empty success. Create makes the object holding one reference, CreateNetworkListManager hands
 * that reference to the caller, and RegisterNetworkListManager puts the factory under
 * CLSID_NetworkListManager with the COM runtime. QueryInterface only recognises kIIDUnknown.
 */
#include "Sockets/INetworkListManager_Mac.h"

#include "Internet/BrixNetworkStatus.h"

namespace
{
DEFINE_GUID(kIIDUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
} // namespace

namespace Brixwin
{
INetworkListManager_Mac* INetworkListManager_Mac::Create(REFIID)
{
    return new INetworkListManager_Mac();
}

HRESULT INetworkListManager_Mac::QueryInterface(REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    // Only kIIDUnknown is answered; any other id, including the network list manager's own, gives
    // E_NOINTERFACE and a null output.
    if (riid != kIIDUnknown)
    {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    *ppvObject = this;
    return S_OK;
}

ULONG INetworkListManager_Mac::AddRef()
{
    return ++mCount;
}

ULONG INetworkListManager_Mac::Release()
{
    // The new count is kept in a local so that it can still be returned after the object has
    // deleted itself on the drop from 1 to 0.
    const ULONG count = --mCount;
    if (count == 0)
        delete this;
    return count;
}

HRESULT INetworkListManager_Mac::get_IsConnectedToInternet(VARIANT_BOOL* pbIsConnected)
{
    if (pbIsConnected == nullptr)
        return E_POINTER;
    *pbIsConnected = IsBrixInternetAvailable() ? 1 : 0;
    return S_OK;
}

HRESULT INetworkListManager_Mac::get_IsConnected(VARIANT_BOOL* pbIsConnected)
{
    if (pbIsConnected == nullptr)
        return E_POINTER;
    *pbIsConnected = IsBrixLocalNetworkAvailable() ? 1 : 0;
    return S_OK;
}

// The id is not checked, and every non-null output succeeds; the caller owns the starting
// reference.
HRESULT CreateNetworkListManager(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = static_cast<INetworkListManager*>(INetworkListManager_Mac::Create(iid));
    return S_OK;
}
} // namespace Brixwin

namespace Brixwin
{
namespace
{
// Adapts CreateNetworkListManager to the IUnknown*-returning factory shape that
// BrixwinCoRegisterClass takes, giving null on failure.
IUnknown* CreateNetworkListManagerObject(const GUID& iid)
{
    void* object = nullptr;
    return CreateNetworkListManager(iid, &object) == S_OK ? static_cast<INetworkListManager*>(object) : nullptr;
}
} // namespace

void RegisterNetworkListManager()
{
    BrixwinCoRegisterClass(&CreateNetworkListManagerObject, CLSID_NetworkListManager);
    CoRegister(nullptr, IID_INetworkListManager);
}
} // namespace Brixwin
