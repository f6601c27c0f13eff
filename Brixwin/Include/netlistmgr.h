/*
 * Declares INetworkListManager with its full dispatch-then-manager slot layout and the ids used to
 * create it with CoCreateInstance. The related network and connection types are only
 * forward-declared, so they travel as pointers.
 */
#pragma once

// The network list manager's interface: whether the device is connected, and to the internet.

#include "guiddef.h"
#include "objbase.h"
#include "windef.h"
#include "winerror.h"

namespace Brixwin
{
struct ITypeInfo;
struct DISPPARAMS;
struct VARIANT;
struct EXCEPINFO;
struct IEnumNetworks;
struct INetwork;
struct IEnumNetworkConnections;
struct INetworkConnection;
struct NLM_SIMULATED_PROFILE_INFO;

using VARIANT_BOOL = int16_t;
using DISPID = LONG;
using LPOLESTR = WCHAR*;
using NLM_ENUM_NETWORK = INT;
using NLM_CONNECTIVITY = INT;

// The IDispatch slots follow IUnknown's, in their order, then the manager's own.
struct INetworkListManager : IUnknown
{

    // These four are declared here rather than inherited from an IDispatch type, so they take
    // slots 3 to 6 directly after IUnknown's.
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                                    DISPID* rgDispId) = 0;
    virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                             DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                             UINT* puArgErr) = 0;

    // The manager's own methods start at slot 7; adding or reordering a method shifts every later
    // slot.
    virtual HRESULT STDMETHODCALLTYPE GetNetworks(NLM_ENUM_NETWORK Flags, IEnumNetworks** ppEnumNetwork) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNetwork(GUID gdNetworkId, INetwork** ppNetwork) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNetworkConnections(IEnumNetworkConnections** ppEnum) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNetworkConnection(GUID gdNetworkConnectionId,
                                                           INetworkConnection** ppNetworkConnection) = 0;
    // VARIANT_TRUE is -1, not 1, so an answer should be tested against zero.
    virtual HRESULT STDMETHODCALLTYPE get_IsConnectedToInternet(VARIANT_BOOL* pbIsConnected) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsConnected(VARIANT_BOOL* pbIsConnected) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY* pConnectivity) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSimulatedProfileInfo(NLM_SIMULATED_PROFILE_INFO* pSimulatedInfo) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearSimulatedProfileInfo() = 0;

  protected:
    // The destructor is protected and non-virtual, so an interface pointer cannot be deleted and
    // lifetime goes through Release.
    ~INetworkListManager() = default;
};
} // namespace Brixwin

using namespace Brixwin;

// These are passed to CoCreateInstance as riid and rclsid; the call answers E_NOINTERFACE if no
// one registered the class.
DEFINE_GUID(IID_INetworkListManager, 0xDCB00000, 0x570F, 0x4A9B, 0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B);
DEFINE_GUID(CLSID_NetworkListManager, 0xDCB00C01, 0x570F, 0x4A9B, 0x8D, 0x69, 0x19, 0x9F, 0xDB, 0xA5, 0x72, 0x3B);
