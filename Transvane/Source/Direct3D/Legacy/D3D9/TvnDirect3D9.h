/*
 * Declares the IDirect3D9 object and the table of function pointers it uses to make devices.
 * TvnDirect3D9 takes its adapter and capability answers from TvnDirect3DObject and exposes them
 * through IDirect3D9. CreateDevice calls the table's create and then its reset on the same device,
 * so a replacement front end must supply both.
 */
#pragma once

#include <d3d9.h>

#include "Direct3D/Legacy/Core/TvnDirect3DObject.h"

// Declared ahead because the front end's create function takes a TvnDirect3D9 reference before the
// class is defined.
class TvnDirect3D9;

// How the Direct3D 9 object makes devices: TvnDirect3DDevice9 unless another front end is installed (tests put
// a recording front end here).
struct TvnDirect3DDevice9FrontEnd
{
    // Makes the device; null on failure.
    IDirect3DDevice9* (*create)(TvnDirect3D9& direct3d, UINT adapter, D3DDEVTYPE type, HWND focusWindow,
                                DWORD behaviorFlags);
    // Creates the device's swap chain and 3D device.
    HRESULT (*reset)(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters);
};

// The IDirect3D9 object that Direct3DCreate9 hands out: one adapter, a fixed set of shader capabilities.
class TvnDirect3D9 : public TvnDirect3DObject, public IDirect3D9
{
  public:
    // Uses the caps device current at construction.
    TvnDirect3D9();
    // Uses the given caps device instead of the current one.
    explicit TvnDirect3D9(Vodir3DDevice* capsDevice);

    // Null restores TvnDirect3DDevice9; the front end must outlive every later CreateDevice.
    static void SetDeviceFrontEnd(const TvnDirect3DDevice9FrontEnd* frontEnd);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE RegisterSoftwareDevice(void* pInitializeFunction) override;
    UINT STDMETHODCALLTYPE GetAdapterCount() override;
    HRESULT STDMETHODCALLTYPE GetAdapterIdentifier(UINT Adapter, DWORD Flags,
                                                   D3DADAPTER_IDENTIFIER9* pIdentifier) override;
    UINT STDMETHODCALLTYPE GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
    HRESULT STDMETHODCALLTYPE EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode,
                                               D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                              D3DFORMAT BackBufferFormat, BOOL bWindowed) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                                DWORD Usage, D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType,
                                                         D3DFORMAT SurfaceFormat, BOOL Windowed,
                                                         D3DMULTISAMPLE_TYPE MultiSampleType,
                                                         DWORD* pQualityLevels) override;
    HRESULT STDMETHODCALLTYPE CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                                     D3DFORMAT RenderTargetFormat,
                                                     D3DFORMAT DepthStencilFormat) override;
    HRESULT STDMETHODCALLTYPE CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType,
                                                          D3DFORMAT SourceFormat, D3DFORMAT TargetFormat) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
    HMONITOR STDMETHODCALLTYPE GetAdapterMonitor(UINT Adapter) override;
    HRESULT STDMETHODCALLTYPE CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow,
                                           DWORD BehaviorFlags, D3DPRESENT_PARAMETERS* pPresentationParameters,
                                           IDirect3DDevice9** ppReturnedDeviceInterface) override;

  protected:
    // Protected, so outside code cannot delete the object or make it on the stack; it goes away
    // through Release.
    ~TvnDirect3D9() override = default;
};
