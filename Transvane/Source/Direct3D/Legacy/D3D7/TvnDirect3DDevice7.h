/*
 * Puts the IDirect3DDevice7 COM interface over a shared device core. Create makes the object with
 * one reference, PrepareForSurfaces can give surfaces storage early, and InitializeDevice sets the
 * device up from DirectDraw surfaces and a window. Many interface methods are inline and return a
 * fixed result whatever their arguments. For drawing, an FVF code is turned into a vertex
 * declaration, cached in a map by code, and the current one is kept in mDeclaration. The
 * destructor is private, so the object goes away only through the core that owns it, and the
 * friend template gets that access.
 */
#pragma once

#include <d3d.h>

#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"

#include <map>

class TvnDirect3D7;
class TvnDirectDrawSurface7;

// The IDirect3DDevice7 front end over a device core. Render targets, depth buffers and textures are
// DirectDraw surfaces; the device is set up from them (InitializeDevice) rather than from presentation
// parameters, and draws from vertex buffers. State blocks, clip planes and strided draws are not provided.
class TvnDirect3DDevice7 final : public IDirect3DDevice7
{
  public:
    // One reference; usable once InitializeDevice succeeded. Null when the core cannot be set up.
    static TvnDirect3DDevice7* Create(TvnDirect3D7& direct3d, REFCLSID deviceGuid);
    // The static_cast assumes every IDirect3DDevice7 passed here was made by this class; a null
    // pointer stays null.
    static TvnDirect3DDevice7* FromInterface(IDirect3DDevice7* device)
    {
        return device != nullptr ? static_cast<TvnDirect3DDevice7*>(device) : nullptr;
    }

    // Sets the device up from the primary and render-target DirectDraw surfaces, the window and
    // the full-screen choice; per Create's note, the device is usable only once this succeeds.
    HRESULT InitializeDevice(TvnDirectDrawSurface7* primary, TvnDirectDrawSurface7* target, HWND window,
                             bool fullScreen);
    // Makes the 3D device with a 1 x 1 chain, so that surfaces made before InitializeDevice have storage.
    void PrepareForSurfaces(HWND window, bool fullScreen);
    TvnDirect3DDevice& GetCore() const;
    // Reads mInitialized, which starts false.
    bool IsInitialized() const { return mInitialized; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetCaps(D3DDEVICEDESC7* desc) override;
    HRESULT STDMETHODCALLTYPE EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback,
                                                 void* context) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D7** out) override;
    HRESULT STDMETHODCALLTYPE SetRenderTarget(IDirectDrawSurface7* surface, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(IDirectDrawSurface7** out) override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD count, D3DRECT* rects, DWORD flags, D3DCOLOR color, D3DVALUE z,
                                    DWORD stencil) override;
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    // Transforms can be set but never read back or multiplied: this and MultiplyTransform always
    // fail with invalid parameters.
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE SetViewport(D3DVIEWPORT7* viewport) override;
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT7* viewport) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(D3DMATERIAL7* material) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL7* material) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, D3DLIGHT7* light) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT7* light) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    // No state block is ever made, so each state-block call fails with a fixed code: Begin reports
    // out of memory, Apply and Delete report an invalid block, and End, Capture and Create report
    // invalid parameters.
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override { return E_OUTOFMEMORY; }
    HRESULT STDMETHODCALLTYPE EndStateBlock(DWORD*) override { return DDERR_INVALIDPARAMS; }
    // Succeeds without touching the surface.
    HRESULT STDMETHODCALLTYPE PreLoad(IDirectDrawSurface7*) override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices,
                                            DWORD vertexCount, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices,
                                                   DWORD vertexCount, WORD* indices, DWORD indexCount,
                                                   DWORD flags) override;
    HRESULT STDMETHODCALLTYPE SetClipStatus(D3DCLIPSTATUS*) override { return DDERR_INVALIDPARAMS; }
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS*) override { return DDERR_INVALIDPARAMS; }
    // Strided draws always fail; callers must use the pointer or vertex-buffer draw forms.
    HRESULT STDMETHODCALLTYPE DrawPrimitiveStrided(D3DPRIMITIVETYPE, DWORD, D3DDRAWPRIMITIVESTRIDEDDATA*,
                                                   DWORD, DWORD) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveStrided(D3DPRIMITIVETYPE, DWORD,
                                                          D3DDRAWPRIMITIVESTRIDEDDATA*, DWORD, WORD*, DWORD,
                                                          DWORD) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE DrawPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer,
                                              DWORD startVertex, DWORD vertexCount, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveVB(D3DPRIMITIVETYPE type, IDirect3DVertexBuffer7* buffer,
                                                     DWORD startVertex, DWORD vertexCount, WORD* indices,
                                                     DWORD indexCount, DWORD flags) override;
    HRESULT STDMETHODCALLTYPE ComputeSphereVisibility(D3DVECTOR*, D3DVALUE*, DWORD, DWORD, DWORD*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    // The bound texture cannot be read back: this always fails even though SetTexture is
    // implemented.
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD, IDirectDrawSurface7**) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirectDrawSurface7* surface) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                   DWORD* value) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                   DWORD value) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* passes) override;
    HRESULT STDMETHODCALLTYPE ApplyStateBlock(DWORD) override { return D3DERR_INVALIDSTATEBLOCK; }
    HRESULT STDMETHODCALLTYPE CaptureStateBlock(DWORD) override { return DDERR_INVALIDPARAMS; }
    HRESULT STDMETHODCALLTYPE DeleteStateBlock(DWORD) override { return D3DERR_INVALIDSTATEBLOCK; }
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE, DWORD*) override
    {
        return DDERR_INVALIDPARAMS;
    }
    // Surface-to-surface loads through the device always fail.
    HRESULT STDMETHODCALLTYPE Load(IDirectDrawSurface7*, POINT*, IDirectDrawSurface7*, RECT*, DWORD) override
    {
        return DDERR_INVALIDPARAMS;
    }
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) override;
    // Clip planes and GetInfo always fail with invalid parameters.
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD, D3DVALUE*) override { return DDERR_INVALIDPARAMS; }
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD, D3DVALUE*) override { return DDERR_INVALIDPARAMS; }
    HRESULT STDMETHODCALLTYPE GetInfo(DWORD, void*, DWORD) override { return DDERR_INVALIDPARAMS; }

  private:
    // Every TvnFrontEndCore specialization may use all private members, including the constructor,
    // the destructor and ReleaseKeptObjects.
    class Core;
    template <class> friend class TvnFrontEndCore;

    // Private, so Create is the only way to make a device from outside the class and its friends.
    TvnDirect3DDevice7(TvnDirect3D7& direct3d, REFCLSID deviceGuid);
    // Goes with the core: the device's references are the core's external ones.
    ~TvnDirect3DDevice7();
    // After the last external reference: the Direct3D 7 object forgets the device, which drops the
    // declarations, the index ring and its holds on the surfaces.
    void ReleaseKeptObjects();

    void InitContextCaps();
    // Selects the declaration built from an FVF code (cached per code).
    void SetFVF(DWORD fvf);
    TvnDirect3DTexture* CreateDummyTexture();

    // The core that owns this front end; its external references count as the device's.
    Core* mCore;
    // The Direct3D 7 object the device was made from; ReleaseKeptObjects has it forget the device.
    TvnDirect3D7* mDirect3D;
    // Starts zero-filled until it is filled in.
    D3DDEVICEDESC7 mDesc{};
    // A copy of the device GUID passed to Create.
    GUID mDeviceGuid;
    bool mInitialized = false;
    // One declaration per distinct FVF code, so repeated draws with the same code reuse one entry;
    // ReleaseKeptObjects drops them all.
    std::map<DWORD, TvnDirect3DVertexDeclaration*> mFVFDeclarations;
    // The declaration chosen by the last SetFVF; it is null before the first draw selects one.
    TvnDirect3DVertexDeclaration* mDeclaration = nullptr;
};
