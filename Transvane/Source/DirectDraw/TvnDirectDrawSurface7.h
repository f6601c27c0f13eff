/*
 * Declares a surface that is one reference-counted object behind three DirectDraw faces and a
 * Direct3D surface base. The single AddRef override serves all three faces. The private
 * constructor and destructor leave Create as the only way to make a surface and the reference
 * count as the only way to end one. Calls that share a signature across faces, such as those
 * taking DDSURFACEDESC2, are answered by one override, and all three Flip forms funnel into
 * FlipSurface. The back buffer, depth surface, texture and next mip level are kept as plain
 * pointers, and mNextLevel links surfaces into a chain walked by GetNextLevel.
 */
#pragma once

#include <d3d.h>
#include <ddraw.h>

#include "Direct3D/Legacy/Shared/TvnDirect3DSurface.h"

// These classes are only named here; the members below hold the texture and the clipper by
// pointer, so this header needs no full definitions of them.
class TvnDirect3D7;
class TvnDirect3DTexture7;
class TvnDirectDrawClipper;

// A DirectDraw surface: a Direct3D surface with the DirectDraw surface faces (7, 4 and the first one) on top.
// Serves the Direct3D 7 device as render target, depth buffer, texture level and presented image. Lock and
// Unlock reach the surface's CPU copy; Blt copies, fills and clears; Flip presents through the device's
// implicit swap chain. Overlays, palettes, colour keys, device contexts and private data are not provided.
class TvnDirectDrawSurface7 final : public TvnDirect3DSurface,
                                    public IDirectDrawSurface7,
                                    public IDirectDrawSurface4,
                                    public IDirectDrawSurface
{
  public:
    // One reference. Storage is made when the description has both sizes.
    static TvnDirectDrawSurface7* Create(TvnDirect3DDevice& device, const DDSURFACEDESC2& desc,
                                         TvnObjectUsage usage);
    // The surface behind a face of this layer, or null for anything else.
    static TvnDirectDrawSurface7* FromInterface(IDirectDrawSurface7* surface);
    static TvnDirectDrawSurface7* FromInterface(IDirectDrawSurface4* surface);
    static TvnDirectDrawSurface7* FromInterface(IDirectDrawSurface* surface);
    // Copies between the first-version and version-7 descriptions; the surface itself keeps its
    // description only in the version-7 form, mDesc.
    static void ConvertDesc(const DDSURFACEDESC& from, DDSURFACEDESC2& to);
    static void ConvertDesc(const DDSURFACEDESC2& from, DDSURFACEDESC& to);
    // Usable as a render target: render-target usage, or not a depth stencil and with a main view.
    static bool IsRenderTargetCapable(const TvnDirect3DSurface& surface);
    // The depth a depth fill clears to: the fill value over the largest value of 16 or 32 bits.
    static float DepthFillValue(DWORD fill, bool d16)
    {
        // The division runs in double because a float cannot hold 4294967295 exactly and would
        // round it to 4294967296. For example, fill 32767 with d16 gives 32767 / 65535, about
        // 0.49999, and fill 0xFFFFFFFF without d16 gives 1.0; only the final quotient is narrowed
        // to float.
        return float(double(fill) / (d16 ? 65535.0 : 4294967295.0));
    }

    bool IsPrimarySurface() const { return mPrimary; }
    TvnDirect3DSurface* GetAttachedDepthSurface() const { return mDepthSurface; }
    TvnDirect3DTexture7* GetTexture() const { return mTexture; }
    void SetTexture(TvnDirect3DTexture7* texture);
    // Starts at 1, so a surface without mip levels still counts itself as one level.
    unsigned GetNumberOfSurfaceLevels() const { return mLevelCount; }
    TvnDirectDrawSurface7* GetSurfaceFromChainOfSize(unsigned width, unsigned height);
    void SetAttachedBackBufferSurface(TvnDirectDrawSurface7* surface);
    TvnDirectDrawSurface7* GetAttachedBackBufferSurface() const { return mBackBuffer; }
    // Null when this is the last level, which is also the state of a newly made surface.
    TvnDirectDrawSurface7* GetNextLevel() const { return mNextLevel; }
    void CreateSurfaceMipMaps(unsigned count);
    // A reference into this surface, valid only as long as the surface lives; copy the description
    // to keep it past the last Release.
    const DDSURFACEDESC2& GetDescription() const { return mDesc; }
    // Returns the stored pointer without taking a reference.
    TvnDirectDrawClipper* GetClipperForTesting() const { return mClipper; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    // One override with this signature replaces AddRef in all three DirectDraw bases, so every
    // face shares the base surface's single count.
    ULONG STDMETHODCALLTYPE AddRef() override { return TvnDirect3DSurface::AddRef(); }
    // The last external reference also gives up the surface's Direct3D texture, which holds the surface.
    ULONG STDMETHODCALLTYPE Release() override;

    // Working methods.
    HRESULT STDMETHODCALLTYPE AddAttachedSurface(IDirectDrawSurface7* surface) override;
    HRESULT STDMETHODCALLTYPE Blt(RECT* destRect, IDirectDrawSurface7* source, RECT* sourceRect, DWORD flags,
                                  DDBLTFX* fx) override;
    // The first-version source is accepted here, while the version-4 source form further down
    // always returns E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE Blt(RECT* destRect, IDirectDrawSurface* source, RECT* sourceRect, DWORD flags,
                                  DDBLTFX* fx) override;
    HRESULT STDMETHODCALLTYPE DeleteAttachedSurface(DWORD flags, IDirectDrawSurface7* surface) override;
    // The target surface and flags are ignored: every face and every argument leads to the same
    // FlipSurface call.
    HRESULT STDMETHODCALLTYPE Flip(IDirectDrawSurface7*, DWORD) override { return FlipSurface(); }
    HRESULT STDMETHODCALLTYPE Flip(IDirectDrawSurface4*, DWORD) override { return FlipSurface(); }
    HRESULT STDMETHODCALLTYPE Flip(IDirectDrawSurface*, DWORD) override { return FlipSurface(); }
    HRESULT STDMETHODCALLTYPE GetAttachedSurface(DDSCAPS2* caps, IDirectDrawSurface7** out) override;
    // Served for the version-7 and first-version faces; the version-4 form further down returns
    // E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE GetAttachedSurface(DDSCAPS* caps, IDirectDrawSurface** out) override;
    // IDirectDrawSurface4 and IDirectDrawSurface7 declare this with the same signature, so this
    // one override answers both faces; the same holds for the DDSURFACEDESC2 form of Lock.
    HRESULT STDMETHODCALLTYPE GetSurfaceDesc(DDSURFACEDESC2* desc) override;
    HRESULT STDMETHODCALLTYPE GetSurfaceDesc(DDSURFACEDESC* desc) override;
    HRESULT STDMETHODCALLTYPE Lock(RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) override;
    HRESULT STDMETHODCALLTYPE Lock(RECT* rect, DDSURFACEDESC* desc, DWORD flags, HANDLE event) override;
    // The rectangle is ignored and the call goes straight to the base surface's Unlock.
    HRESULT STDMETHODCALLTYPE Unlock(RECT*) override { return TvnDirect3DSurface::Unlock(); }
    HRESULT STDMETHODCALLTYPE SetClipper(IDirectDrawClipper* clipper) override;

    // Not provided: E_INVALIDARG.
    HRESULT STDMETHODCALLTYPE AddAttachedSurface(IDirectDrawSurface4*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE AddAttachedSurface(IDirectDrawSurface*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE Blt(RECT*, IDirectDrawSurface4*, RECT*, DWORD, DDBLTFX*) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE DeleteAttachedSurface(DWORD, IDirectDrawSurface4*) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE DeleteAttachedSurface(DWORD, IDirectDrawSurface*) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE GetAttachedSurface(DDSCAPS2*, IDirectDrawSurface4**) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE AddOverlayDirtyRect(RECT*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE BltBatch(DDBLTBATCH*, DWORD, DWORD) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE BltFast(DWORD, DWORD, IDirectDrawSurface7*, RECT*, DWORD) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE BltFast(DWORD, DWORD, IDirectDrawSurface4*, RECT*, DWORD) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE BltFast(DWORD, DWORD, IDirectDrawSurface*, RECT*, DWORD) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE EnumAttachedSurfaces(void*, LPDDENUMSURFACESCALLBACK7) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE EnumAttachedSurfaces(void*, LPDDENUMSURFACESCALLBACK2) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE EnumAttachedSurfaces(void*, LPDDENUMSURFACESCALLBACK) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE EnumOverlayZOrders(DWORD, void*, LPDDENUMSURFACESCALLBACK7) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE EnumOverlayZOrders(DWORD, void*, LPDDENUMSURFACESCALLBACK2) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE EnumOverlayZOrders(DWORD, void*, LPDDENUMSURFACESCALLBACK) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE GetBltStatus(DWORD) override { return E_INVALIDARG; }
    // Fails like its neighbours; the description returned by GetSurfaceDesc has its own ddsCaps
    // and ddpfPixelFormat fields.
    HRESULT STDMETHODCALLTYPE GetCaps(DDSCAPS2*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetCaps(DDSCAPS*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetClipper(IDirectDrawClipper**) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetColorKey(DWORD, DDCOLORKEY*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetDC(HDC*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetFlipStatus(DWORD) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetOverlayPosition(LONG*, LONG*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetPalette(IDirectDrawPalette**) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetPixelFormat(DDPIXELFORMAT*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE Initialize(IDirectDraw*, DDSURFACEDESC2*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE Initialize(IDirectDraw*, DDSURFACEDESC*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE IsLost() override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE ReleaseDC(HDC) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE Restore() override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE SetColorKey(DWORD, DDCOLORKEY*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE SetOverlayPosition(LONG, LONG) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE SetPalette(IDirectDrawPalette*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE UpdateOverlay(RECT*, IDirectDrawSurface7*, RECT*, DWORD, DDOVERLAYFX*) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE UpdateOverlay(RECT*, IDirectDrawSurface4*, RECT*, DWORD, DDOVERLAYFX*) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE UpdateOverlay(RECT*, IDirectDrawSurface*, RECT*, DWORD, DDOVERLAYFX*) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE UpdateOverlayDisplay(DWORD) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE UpdateOverlayZOrder(DWORD, IDirectDrawSurface7*) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE UpdateOverlayZOrder(DWORD, IDirectDrawSurface4*) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE UpdateOverlayZOrder(DWORD, IDirectDrawSurface*) override
    {
        return E_INVALIDARG;
    }
    HRESULT STDMETHODCALLTYPE GetDDInterface(void**) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE PageLock(DWORD) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE PageUnlock(DWORD) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE SetSurfaceDesc(DDSURFACEDESC2*, DWORD) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, void*, DWORD, DWORD) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, void*, DWORD*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE FreePrivateData(REFGUID) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetUniquenessValue(DWORD*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE ChangeUniquenessValue() override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE SetPriority(DWORD) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetPriority(DWORD*) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE SetLOD(DWORD) override { return E_INVALIDARG; }
    HRESULT STDMETHODCALLTYPE GetLOD(DWORD*) override { return E_INVALIDARG; }

  private:
    // Private, like the destructor, so instances come only from Create; usage and objectUsage
    // arrive as two separate values.
    TvnDirectDrawSurface7(TvnDirect3DDevice& device, const DDSURFACEDESC2& desc, uint32_t usage,
                          TvnObjectUsage objectUsage);
    // Reached only through the base's reference counting; deleting a surface from outside or
    // placing one on the stack does not compile.
    ~TvnDirectDrawSurface7() override;

    // Shared body of the three Flip faces.
    HRESULT FlipSurface();

    // The creation description in version-7 form; GetDescription hands out a reference to it.
    DDSURFACEDESC2 mDesc;
    TvnDirectDrawClipper* mClipper = nullptr;
    // Attachments are held internally: a surface the device keeps as its target must not keep the device
    // alive through them once the application let them go.
    TvnDirectDrawSurface7* mBackBuffer = nullptr;
    // Typed as the Direct3D base, so the attached depth buffer need not be a DirectDraw surface.
    TvnDirect3DSurface* mDepthSurface = nullptr;
    TvnDirect3DTexture7* mTexture = nullptr;
    // Forward link of the level chain; null ends it.
    TvnDirectDrawSurface7* mNextLevel = nullptr;
    uint32_t mLevelCount = 1;
    // Meaningful only while mCachedKeyValid is true; the flag, not any key value, tells whether a
    // key is cached.
    uint32_t mCachedSourceKey = 0;
    bool mCachedKeyValid = false;
    bool mPrimary = false;
    bool mChainOwner = false;
};
