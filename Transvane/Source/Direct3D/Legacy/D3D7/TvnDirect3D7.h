#pragma once

#include <d3d.h>

#include "Direct3D/Legacy/Core/TvnDirect3DObject.h"

#include <vector>

class TvnDirect3DDevice7;
class TvnDirectDrawClipper;
class TvnDirectDrawSurface7;

// The Direct3D 7 object (IDirect3D7, and the older faces whose methods are not provided) over the shared
// Direct3D object. The DirectDraw object derives from it, so one object is both; it keeps the display state
// DirectDraw sets: primary surface, device window, full-screen flag and clippers.
class TvnDirect3D7 : public TvnDirect3DObject,
                     public IDirect3D7,
                     public IDirect3D3,
                     public IDirect3D2,
                     public IDirect3D
{
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    // The last external reference also gives up the device the object made for its surfaces.
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE Initialize(REFCLSID) override { return DDERR_INVALIDPARAMS; }
    HRESULT STDMETHODCALLTYPE EnumDevices(LPD3DENUMDEVICESCALLBACK, void*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE EnumDevices(LPD3DENUMDEVICESCALLBACK7, void*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE CreateLight(IDirect3DLight**, IUnknown*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE CreateMaterial(IDirect3DMaterial**, IUnknown*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE CreateMaterial(IDirect3DMaterial2**, IUnknown*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE CreateMaterial(IDirect3DMaterial3**, IUnknown*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE CreateViewport(IDirect3DViewport**, IUnknown*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE CreateViewport(IDirect3DViewport2**, IUnknown*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE CreateViewport(IDirect3DViewport3**, IUnknown*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE FindDevice(D3DFINDDEVICESEARCH*, D3DFINDDEVICERESULT*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(REFCLSID, IDirectDrawSurface*, IDirect3DDevice2**) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE CreateDevice(REFCLSID, IDirectDrawSurface4*, IDirect3DDevice3**,
                                           IUnknown*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(D3DVERTEXBUFFERDESC*, IDirect3DVertexBuffer**, DWORD,
                                                 IUnknown*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE EvictManagedTextures() override { return DDERR_INVALIDPARAMS; }
    HRESULT STDMETHODCALLTYPE EnumZBufferFormats(REFCLSID device, LPD3DENUMPIXELFORMATSCALLBACK callback,
                                                 void* context) override;
    // HAL devices only; hands out the device even when its set-up failed.
    HRESULT STDMETHODCALLTYPE CreateDevice(REFCLSID device, IDirectDrawSurface7* surface,
                                           IDirect3DDevice7** out) override;
    // Made on the first device; DDERR_INVALIDPARAMS while there is none.
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(D3DVERTEXBUFFERDESC* desc, IDirect3DVertexBuffer7** out,
                                                 DWORD flags) override;

    // The current GPU's video memory in bytes, saturated at 0xFFFFFFFF, into each given output.
    static void GetVRAMTextRAM(DWORD* vram, DWORD* textureRam);
    // The list holds a reference of its own on each clipper.
    void AddClipper(TvnDirectDrawClipper* clipper);
    void SetPrimarySurface(TvnDirectDrawSurface7* surface) { mPrimary = surface; }
    TvnDirectDrawSurface7* GetPrimarySurface() const { return mPrimary; }
    void SetDeviceWindow(HWND window) { mWindow = window; }
    HWND GetDeviceWindow() const { return mWindow; }
    void SetFullscreen(bool fullScreen) { mFullScreen = fullScreen; }
    bool GetFullscreen() const { return mFullScreen; }

    // The device surfaces are made on: the first device, or one the object makes (with its 3D device, and
    // holds) until a CreateDevice hands it out. Null when no device can be made.
    TvnDirect3DDevice7* GetSurfaceDevice();
    TvnDirect3DDevice7* GetFirstDevice() const { return mFirstDevice; }
    // A dying device leaves the object.
    void DeviceIsBeingDestroyed(TvnDirect3DDevice7* device);

  protected:
    explicit TvnDirect3D7(Vodir3DDevice* capsDevice);
    ~TvnDirect3D7() override;

  private:
    std::vector<TvnDirectDrawClipper*> mClippers;
    TvnDirectDrawSurface7* mPrimary = nullptr;
    HWND mWindow = nullptr;
    bool mFullScreen = false;
    TvnDirect3DDevice7* mFirstDevice = nullptr;
    // The first device while the object holds it for its surfaces and no CreateDevice has handed it out.
    TvnDirect3DDevice7* mHeldDevice = nullptr;
};
