#pragma once

#include <windows.h>
#include <netlistmgr.h>

namespace Brixwin
{
// The network list manager class: the framework's connectivity answers, nothing else.
class INetworkListManager_Mac final : public INetworkListManager
{
  public:
    // A new instance with one reference; the interface id is not looked at.
    static INetworkListManager_Mac* Create(REFIID iid);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetNetworks(NLM_ENUM_NETWORK, IEnumNetworks**) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetNetwork(GUID, INetwork**) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetNetworkConnections(IEnumNetworkConnections**) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetNetworkConnection(GUID, INetworkConnection**) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsConnectedToInternet(VARIANT_BOOL* pbIsConnected) override;
    HRESULT STDMETHODCALLTYPE get_IsConnected(VARIANT_BOOL* pbIsConnected) override;
    HRESULT STDMETHODCALLTYPE GetConnectivity(NLM_CONNECTIVITY*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetSimulatedProfileInfo(NLM_SIMULATED_PROFILE_INFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ClearSimulatedProfileInfo() override { return S_OK; }

  private:
    INetworkListManager_Mac() = default;
    ~INetworkListManager_Mac() = default;

    ULONG mCount = 1; // one thread uses an instance
};

// The class's creation function for the COM runtime: E_POINTER for a null output, else a new instance in
// *object and S_OK.
HRESULT CreateNetworkListManager(REFIID iid, void** object);

// Registers the class and its interface with the COM runtime; CoInitialize runs it first.
void RegisterNetworkListManager();
} // namespace Brixwin
