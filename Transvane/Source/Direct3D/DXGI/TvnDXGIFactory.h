/*
 * Declares the factory object. It answers every IDXGIFactory version with one IDXGIFactory7 face
 * and enumerates a single adapter. Most other calls return fixed results.
 */
#pragma once

#include "Direct3D/DXGI/TvnDXGIObject.h"

class TvnDXGIAdapter;

// A DXGI factory: owns exactly one adapter, whose counts are linked with its own, and makes swap chains.
class TvnDXGIFactory final : public IDXGIFactory7, public TvnDXGIObject
{
  public:
    // The flags are kept only so that GetCreationFlags can return them.
    explicit TvnDXGIFactory(UINT flags);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID name, UINT size, const void* data) override
    {
        return TvnDXGIObject::SetPrivateData(name, size, data);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID name, const IUnknown* unknown) override
    {
        return TvnDXGIObject::SetPrivateDataInterface(name, unknown);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID name, UINT* size, void* data) override
    {
        return TvnDXGIObject::GetPrivateData(name, size, data);
    }
    // A factory has no known parent, so the base's null and E_NOINTERFACE come back.
    HRESULT STDMETHODCALLTYPE GetParent(REFIID riid, void** ppParent) override
    {
        return TvnDXGIObject::GetParent(riid, ppParent);
    }

    HRESULT STDMETHODCALLTYPE EnumAdapters(UINT Adapter, IDXGIAdapter** ppAdapter) override;
    // Window association is accepted and ignored, while reading it back fails with
    // DXGI_ERROR_UNSUPPORTED.
    HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND, UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* pDevice, DXGI_SWAP_CHAIN_DESC* pDesc,
                                              IDXGISwapChain** ppSwapChain) override;
    // No software adapter can be created; EnumAdapters offers only the one adapter.
    HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter(HMODULE, IDXGIAdapter**) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT Adapter, IDXGIAdapter1** ppAdapter) override;
    // The factory always reports itself as current, and windowed stereo is always off.
    BOOL STDMETHODCALLTYPE IsCurrent() override { return TRUE; }
    BOOL STDMETHODCALLTYPE IsWindowedStereoEnabled() override { return FALSE; }
    HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown* pDevice, HWND hWnd, const DXGI_SWAP_CHAIN_DESC1* pDesc,
                                                     const DXGI_SWAP_CHAIN_FULLSCREEN_DESC* pFullscreenDesc,
                                                     IDXGIOutput* pRestrictToOutput,
                                                     IDXGISwapChain1** ppSwapChain) override;
    // Only HWND swap chains can be made; the core-window and composition variants fail.
    HRESULT STDMETHODCALLTYPE CreateSwapChainForCoreWindow(IUnknown*, IUnknown*, const DXGI_SWAP_CHAIN_DESC1*,
                                                           IDXGIOutput*, IDXGISwapChain1**) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE GetSharedResourceAdapterLuid(HANDLE, LUID*) override { return DXGI_ERROR_UNSUPPORTED; }
    // Stereo and occlusion status registrations fail, and their unregister calls do nothing.
    HRESULT STDMETHODCALLTYPE RegisterStereoStatusWindow(HWND, UINT, DWORD*) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE RegisterStereoStatusEvent(HANDLE, DWORD*) override { return DXGI_ERROR_UNSUPPORTED; }
    void STDMETHODCALLTYPE UnregisterStereoStatus(DWORD) override {}
    HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusWindow(HWND, UINT, DWORD*) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusEvent(HANDLE, DWORD*) override { return DXGI_ERROR_UNSUPPORTED; }
    void STDMETHODCALLTYPE UnregisterOcclusionStatus(DWORD) override {}
    HRESULT STDMETHODCALLTYPE CreateSwapChainForComposition(IUnknown*, const DXGI_SWAP_CHAIN_DESC1*, IDXGIOutput*,
                                                            IDXGISwapChain1**) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    UINT STDMETHODCALLTYPE GetCreationFlags() override { return mCreationFlags; }
    // Enumeration by LUID, WARP or GPU preference, feature checks and adapter-change events all
    // fail with DXGI_ERROR_UNSUPPORTED.
    HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID, REFIID, void**) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumWarpAdapter(REFIID, void**) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE CheckFeatureSupport(DXGI_FEATURE, void*, UINT) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE EnumAdapterByGpuPreference(UINT, DXGI_GPU_PREFERENCE, REFIID, void**) override
    {
        return DXGI_ERROR_UNSUPPORTED;
    }
    HRESULT STDMETHODCALLTYPE RegisterAdaptersChangedEvent(HANDLE, DWORD*) override { return DXGI_ERROR_UNSUPPORTED; }
    HRESULT STDMETHODCALLTYPE UnregisterAdaptersChangedEvent(DWORD) override { return DXGI_ERROR_UNSUPPORTED; }

    // Returns the adapter with no reference added.
    TvnDXGIAdapter* GetAdapter() const { return mAdapter; }

  protected:
    // The base QueryInterface uses this for IDXGIObject and IUnknown, so those queries land on the
    // IDXGIFactory7 face and its linked AddRef.
    IDXGIObject* GetPrimaryInterface() override { return static_cast<IDXGIFactory7*>(this); }

  private:
    // Leaves the adapter alone: it dies by its own final release.
    ~TvnDXGIFactory() override = default;

    // Set once in the constructor; the linked counts and EnumAdapters both rely on it.
    TvnDXGIAdapter* mAdapter;
    // Stored unchanged; no flag is interpreted here.
    UINT mCreationFlags;
};
