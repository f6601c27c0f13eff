/*
 * Declares the Direct3D 8 root object. It inherits the adapter checks from the shared Direct3D
 * object and adds the IDirect3D8 face, keeping COM counts in the shared object's external count.
 * Objects are made through Create, which takes the first reference for the caller.
 */
#pragma once

#include <d3d8.h>

#include "Direct3D/Legacy/Core/TvnDirect3DObject.h"

// The IDirect3D8 object that Direct3DCreate8 hands out, over the shared Direct3D object: one adapter, vertex
// and pixel shader 1.1.
class TvnDirect3D8 : public TvnDirect3DObject, public IDirect3D8
{
  public:
    // One reference.
    static TvnDirect3D8* Create(Vodir3DDevice* capsDevice = GetCurrentCapsDevice());

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ExternalAddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return ExternalRelease(); }
    // Software devices are never accepted.
    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void*) override { return D3DERR_INVALIDCALL; }
    // Fixed at one, matching GetAdapterIdentifier and GetAdapterModeCount, which answer only
    // adapter 0.
    UINT STDMETHODCALLTYPE GetAdapterCount() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT adapter, DWORD flags,
                                                   D3DADAPTER_IDENTIFIER8* out) override;
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT adapter) override;
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT adapter, UINT mode, D3DDISPLAYMODE* out) override;
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* out) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                              D3DFORMAT backBufferFormat, BOOL windowed) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                DWORD usage, D3DRESOURCETYPE resourceType,
                                                D3DFORMAT format) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT adapter, D3DDEVTYPE type, D3DFORMAT format,
                                                         BOOL windowed, D3DMULTISAMPLE_TYPE samples) override;
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                                     D3DFORMAT renderTargetFormat,
                                                     D3DFORMAT depthStencilFormat) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS8* caps) override;
    // No monitor handle is given for any adapter.
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT) override { return nullptr; }
    // Hands out the device even when its first Reset fails; the caller releases it.
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                                           DWORD behaviorFlags, D3DPRESENT_PARAMETERS8* parameters,
                                           IDirect3DDevice8** out) override;

  protected:
    // Protected, together with the defaulted destructor, so outside code makes the object through
    // Create rather than with new.
    explicit TvnDirect3D8(Vodir3DDevice* capsDevice) : TvnDirect3DObject(capsDevice) {}
    ~TvnDirect3D8() override = default;
};
