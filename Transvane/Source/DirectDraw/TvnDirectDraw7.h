/*
 * Declares the DirectDraw object, which answers the IDirectDraw, IDirectDraw2, IDirectDraw4 and
 * IDirectDraw7 faces on one TvnDirect3D7 object. Every face routes AddRef and Release to the base,
 * so references taken through any face balance one another. Methods that have nothing to do are
 * defined inline to return a fixed result, and the rest are implemented with the DDSURFACEDESC2
 * forms doing the work for the narrow ones. The constructor and destructor are private, so objects
 * are made only by Create and ended only by the last Release.
 */
#pragma once

#include <d3d.h>
#include <ddraw.h>

#include "Direct3D/Legacy/D3D7/TvnDirect3D7.h"

// The DirectDraw object: the Direct3D 7 object with the four DirectDraw faces, all sharing one count and one
// state. Display modes are the framework display's, reported as 32-bit RGB at the desktop refresh rate; the
// display is never switched.
class TvnDirectDraw7 final : public TvnDirect3D7,
                             public IDirectDraw7,
                             public IDirectDraw4,
                             public IDirectDraw2,
                             public IDirectDraw
{
  public:
    // One reference.
    static TvnDirectDraw7* Create(Vodir3DDevice* capsDevice = GetCurrentCapsDevice());

    // Answers the four DirectDraw faces and hands any other IID to the Direct3D 7 base.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    // Both counts go to the base object, so every face shares its one reference count.
    ULONG STDMETHODCALLTYPE AddRef() override { return TvnDirect3D7::AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return TvnDirect3D7::Release(); }

    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND window, DWORD flags) override;
    // No display mode is ever changed, so both mode setters accept any arguments and report
    // success.
    HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD, DWORD, DWORD) override { return DD_OK; }
    HRESULT STDMETHODCALLTYPE SetDisplayMode(DWORD, DWORD, DWORD, DWORD, DWORD) override { return DD_OK; }
    // Gives back the primary surface the object holds, so a new primary can be created.
    HRESULT STDMETHODCALLTYPE RestoreDisplayMode() override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(DDSURFACEDESC2* desc) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(DDSURFACEDESC* desc) override;
    HRESULT STDMETHODCALLTYPE EnumDisplayModes(DWORD flags, DDSURFACEDESC2* filter, void* context,
                                               LPDDENUMMODESCALLBACK2 callback) override;
    HRESULT STDMETHODCALLTYPE EnumDisplayModes(DWORD flags, DDSURFACEDESC* filter, void* context,
                                               LPDDENUMMODESCALLBACK callback) override;
    // The driver record gets the full caps; the HEL record gets the same caps without DDCAPS_3D.
    HRESULT STDMETHODCALLTYPE GetCaps(DDCAPS* driverCaps, DDCAPS* helCaps) override;
    HRESULT STDMETHODCALLTYPE GetAvailableVidMem(DDSCAPS2* caps, DWORD* total, DWORD* free) override;
    HRESULT STDMETHODCALLTYPE GetAvailableVidMem(DDSCAPS* caps, DWORD* total, DWORD* free) override;
    HRESULT STDMETHODCALLTYPE GetDeviceIdentifier(DDDEVICEIDENTIFIER* identifier, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetDeviceIdentifier(DDDEVICEIDENTIFIER2* identifier, DWORD flags) override;
    // A primary surface may exist only once and may get one back buffer; the other overloads
    // forward here.
    HRESULT STDMETHODCALLTYPE CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out,
                                            IUnknown* outer) override;
    HRESULT STDMETHODCALLTYPE CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface4** out,
                                            IUnknown* outer) override;
    HRESULT STDMETHODCALLTYPE CreateSurface(DDSURFACEDESC* desc, IDirectDrawSurface** out,
                                            IUnknown* outer) override;
    HRESULT STDMETHODCALLTYPE CreateClipper(DWORD flags, IDirectDrawClipper** out, IUnknown* outer) override;

    // Not provided: E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE Compact() override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE CreatePalette(DWORD, PALETTEENTRY*, IDirectDrawPalette**, IUnknown*) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE DuplicateSurface(IDirectDrawSurface7*, IDirectDrawSurface7**) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE DuplicateSurface(IDirectDrawSurface4*, IDirectDrawSurface4**) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE DuplicateSurface(IDirectDrawSurface*, IDirectDrawSurface**) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE EnumSurfaces(DWORD, DDSURFACEDESC2*, void*, LPDDENUMSURFACESCALLBACK7) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE EnumSurfaces(DWORD, DDSURFACEDESC2*, void*, LPDDENUMSURFACESCALLBACK2) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE EnumSurfaces(DWORD, DDSURFACEDESC*, void*, LPDDENUMSURFACESCALLBACK) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE FlipToGDISurface() override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetFourCCCodes(DWORD*, DWORD*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetGDISurface(IDirectDrawSurface7**) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetGDISurface(IDirectDrawSurface4**) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetGDISurface(IDirectDrawSurface**) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetMonitorFrequency(DWORD*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetScanLine(DWORD*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetVerticalBlankStatus(BOOL*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE Initialize(GUID*) override { return E_INVALIDARG; }
    using TvnDirect3D7::Initialize;
    HRESULT STDMETHODCALLTYPE WaitForVerticalBlank(DWORD, HANDLE) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetSurfaceFromDC(HDC, IDirectDrawSurface7**) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetSurfaceFromDC(HDC, IDirectDrawSurface4**) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE RestoreAllSurfaces() override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE StartModeTest(SIZE*, DWORD, DWORD) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE EvaluateMode(DWORD, DWORD*) override { return E_INVALIDARG; }

    // The mode description of a width and height (136-byte form).
    static void FillModeDescription(unsigned width, unsigned height, DDSURFACEDESC2& desc);

  private:
    // Only Create constructs; capsDevice goes straight to the Direct3D 7 base.
    explicit TvnDirectDraw7(Vodir3DDevice* capsDevice) : TvnDirect3D7(capsDevice) {}
    // Private, so the object is destroyed only through its last Release.
    ~TvnDirectDraw7() override = default;
};
