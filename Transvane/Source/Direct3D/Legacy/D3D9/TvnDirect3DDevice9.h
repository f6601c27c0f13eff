/*
 * Declares the object an application holds as its Direct3D 9 device: a front end that checks each
 * call and passes the work to a shared TvnDirect3DDevice core reached through mCore. A device
 * comes only from Create and needs a first Reset before use. The resource factories check their
 * arguments here (format support through CheckFormat and CheckTextureRequest, pools and copy rules
 * through TvnDirect3DDevice9CopyRules), then hand creation to the resource classes and copies to
 * the core or the destination surface. Beside the core, the object keeps its own state: the FVF
 * code and the declarations built for FVF codes, shaders for the warmer behind their own mutex,
 * the software vertex processing flag, a capability record, and the buffers and rings that take
 * user-pointer draw data. ReleaseKeptObjects drops those kept objects once the last external
 * reference is gone.
 */
#pragma once

#include <d3d9.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/Core/TvnUPRingBuffer.h"

// Named ahead because this header uses TvnDirect3D9 only by reference and the state block only by
// pointer.
class TvnDirect3D9;
class TvnDirect3DSurface9;
class TvnDirect3DStateBlock9;

// The IDirect3DDevice9 front end over a device core. Resources made here carry object usage 1; every method
// except the IUnknown ones runs under the core's thread ownership. While a state block records, recordable
// setters go to it instead of the device.
class TvnDirect3DDevice9 final : public IDirect3DDevice9
{
  public:
    // One reference; the first Reset (from TvnDirect3D9::CreateDevice) makes it usable. Null on failure.
    static TvnDirect3DDevice9* Create(TvnDirect3D9& direct3d, UINT adapter, D3DDEVTYPE type, HWND focus, DWORD flags);
    // The front end TvnDirect3D9 makes its devices with.
    static const struct TvnDirect3DDevice9FrontEnd* FrontEnd();
    // Static, so code that holds only an IDirect3DDevice9 pointer can reach the core behind it.
    static TvnDirect3DDevice* CoreOf(IDirect3DDevice9* device);

    // The core mCore points to, where the front end sends its checked work.
    TvnDirect3DDevice& GetCore() const;
    // The variant of a shader made from `function` for `key` (shader type 0 vertex, 4 pixel), for the shader
    // warmer. The shader made here lives as long as the device.
    Vodir3DShader* CreateShaderVariant(const DWORD* function, const TvnShaderVariantKey& key, unsigned shaderType,
                                       const std::string& name);
    // Where the last user-pointer vertex data went in the streaming buffer.
    const TvnUPRingBuffer::Placement& GetLastUPVertexPlacement() const { return mLastUPVertexPlacement; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override;
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
    HRESULT STDMETHODCALLTYPE EvictManagedResources() override;
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9**) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9*) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT, D3DDISPLAYMODE*) override;
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS*) override;
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT, UINT, IDirect3DSurface9*) override;
    void STDMETHODCALLTYPE SetCursorPosition(int, int, DWORD) override;
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL) override;
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS*, IDirect3DSwapChain9**) override;
    HRESULT STDMETHODCALLTYPE GetSwapChain(UINT, IDirect3DSwapChain9**) override;
    UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override;
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS*) override;
    HRESULT STDMETHODCALLTYPE Present(const RECT*, const RECT*, HWND, const RGNDATA*) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT, UINT, D3DBACKBUFFER_TYPE, IDirect3DSurface9**) override;
    HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT, D3DRASTER_STATUS*) override;
    HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL) override;
    void STDMETHODCALLTYPE SetGammaRamp(UINT, DWORD, const D3DGAMMARAMP*) override;
    void STDMETHODCALLTYPE GetGammaRamp(UINT, D3DGAMMARAMP*) override;
    // Makes an application 2D texture after the usage, pool, size, format and level checks; on
    // success *out holds the new texture, and a failed creation, std::bad_alloc included, gives
    // E_OUTOFMEMORY with *out null.
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DTexture9**, HANDLE*) override;
    // Only size and level count are checked before creation; the result is D3DERR_INVALIDCALL or
    // E_OUTOFMEMORY on failure.
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DVolumeTexture9**, HANDLE*) override;
    // Checked as a 2D texture whose width and height are both the edge.
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT, UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DCubeTexture9**, HANDLE*) override;
    // Buffers get no checks in the front end: their Create takes the length and a filled-in
    // description and decides every failure, which is reported as E_OUTOFMEMORY.
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9**, HANDLE*) override;
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT, DWORD, D3DFORMAT, D3DPOOL, IDirect3DIndexBuffer9**, HANDLE*) override;
    // Render targets and depth-stencil surfaces need format support for their role, live in
    // D3DPOOL_DEFAULT and report a failed creation as D3DERR_OUTOFVIDEOMEMORY; only a render
    // target can be lockable.
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9**, HANDLE*) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT, UINT, D3DFORMAT, D3DMULTISAMPLE_TYPE, DWORD, BOOL, IDirect3DSurface9**, HANDLE*) override;
    // Accepts only a system-memory source and a default-pool destination, then leaves the copy and
    // its result to the core.
    HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9*, const RECT*, IDirect3DSurface9*, const POINT*) override;
    // Only 2D, cube and volume textures are accepted; a refused pair or a failed core copy gives
    // D3DERR_INVALIDCALL.
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9*, IDirect3DBaseTexture9*) override;
    HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9*, IDirect3DSurface9*) override;
    HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT, IDirect3DSurface9*) override;
    // The pair is checked by TvnDirect3DDevice9CopyRules::CheckStretchRect before the destination
    // surface copies from the source.
    HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9*, const RECT*, IDirect3DSurface9*, const RECT*, D3DTEXTUREFILTERTYPE) override;
    // Refuses depth-stencil surfaces, and surfaces that are neither render targets nor in
    // D3DPOOL_DEFAULT.
    HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9*, const RECT*, D3DCOLOR) override;
    // Refuses D3DPOOL_MANAGED, and depth or DXT formats outside D3DPOOL_SCRATCH; every surface
    // made is lockable, and a failed creation is E_OUTOFMEMORY.
    HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT, UINT, D3DFORMAT, D3DPOOL, IDirect3DSurface9**, HANDLE*) override;
    HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD, IDirect3DSurface9*) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD, IDirect3DSurface9**) override;
    HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9*) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9**) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD, const D3DRECT*, DWORD, D3DCOLOR, float, DWORD) override;
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override;
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override;
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override;
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9*) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9*) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9*) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9*) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD, const D3DLIGHT9*) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD, D3DLIGHT9*) override;
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD, BOOL) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD, BOOL*) override;
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD, const float*) override;
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD, float*) override;
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE, DWORD) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE, DWORD*) override;
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE, IDirect3DStateBlock9**) override;
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
    HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9**) override;
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9*) override;
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9*) override;
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD, IDirect3DBaseTexture9**) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD, IDirect3DBaseTexture9*) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD*) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD, D3DTEXTURESTAGESTATETYPE, DWORD) override;
    HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD*) override;
    HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD, D3DSAMPLERSTATETYPE, DWORD) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD*) override;
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT, const PALETTEENTRY*) override;
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT, PALETTEENTRY*) override;
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT) override;
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT*) override;
    HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT*) override;
    HRESULT STDMETHODCALLTYPE GetScissorRect(RECT*) override;
    HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL) override;
    BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override;
    HRESULT STDMETHODCALLTYPE SetNPatchMode(float) override;
    float STDMETHODCALLTYPE GetNPatchMode() override;
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE, UINT, UINT) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE, INT, UINT, UINT, UINT, UINT) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE, UINT, const void*, UINT) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE, UINT, UINT, UINT, const void*, D3DFORMAT, const void*, UINT) override;
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer9*, IDirect3DVertexDeclaration9*, DWORD) override;
    HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9*, IDirect3DVertexDeclaration9**) override;
    HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9*) override;
    HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9**) override;
    HRESULT STDMETHODCALLTYPE SetFVF(DWORD) override;
    HRESULT STDMETHODCALLTYPE GetFVF(DWORD*) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD*, IDirect3DVertexShader9**) override;
    HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9*) override;
    HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9**) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT, const float*, UINT) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT, float*, UINT) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT, const int*, UINT) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT, int*, UINT) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT, const BOOL*, UINT) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT, BOOL*, UINT) override;
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT, IDirect3DVertexBuffer9*, UINT, UINT) override;
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT, IDirect3DVertexBuffer9**, UINT*, UINT*) override;
    HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT, UINT) override;
    HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT, UINT*) override;
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9*) override;
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9**) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD*, IDirect3DPixelShader9**) override;
    HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9*) override;
    HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9**) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT, const float*, UINT) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT, float*, UINT) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT, const int*, UINT) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT, int*, UINT) override;
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT, const BOOL*, UINT) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT, BOOL*, UINT) override;
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) override;
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) override;
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE, IDirect3DQuery9**) override;
  private:
    class Core;
    // Gives the front-end core template access to the private constructor, destructor and helpers
    // below.
    template <class> friend class TvnFrontEndCore;

    // Private, so a device can be made only by Create or by that friend.
    TvnDirect3DDevice9();
    // Goes with the core: the device's references are the core's external ones.
    ~TvnDirect3DDevice9();
    // After the last external reference: drops the shaders, declarations and buffers the device keeps.
    void ReleaseKeptObjects();
    // Returns only D3D_OK or D3DERR_INVALIDCALL, whatever code the Direct3D object's own check
    // gave; with no Direct3D object it returns D3DERR_INVALIDCALL.
    HRESULT CheckFormat(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) const;
    // Constrains only requests with render-target or depth-stencil usage or a depth format: the
    // format must be supported for that role, the pool must be D3DPOOL_DEFAULT, and
    // D3DUSAGE_DYNAMIC is refused. Any other request passes.
    HRESULT CheckTextureRequest(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format, D3DPOOL pool) const;
    // The bound declaration and shaders: kept by the core, which forgets each one when it is destroyed.
    IDirect3DVertexDeclaration9* CurrentDeclaration() const;
    IDirect3DVertexShader9* CurrentVertexShader() const;
    IDirect3DPixelShader9* CurrentPixelShader() const;
    // The block recordable setters go to, or null.
    TvnDirect3DStateBlock9* RecordingBlock() const;
    void RecordStateBlockSetters(D3DSTATEBLOCKTYPE type);
    // Copies user-pointer data into the streaming buffers; false when it cannot be placed.
    bool SetupUPVertexBuffer(UINT vertexCount, const void* data, UINT stride, UINT& startVertex);
    bool SetupUPIndexBuffer(UINT indexCount, const void* data, D3DFORMAT format, UINT& startIndex);
    // Creates an application surface for desc and writes it, or null, to *out, which must not be
    // null; a failed creation returns nullResult, so each caller chooses its own out-of-memory
    // code.
    HRESULT MakeSurface(const D3DSURFACE_DESC& desc, HRESULT nullResult, IDirect3DSurface9** out);
    // The capability record GetDeviceCaps answers, refreshed whenever the 3D device is set up.
    void FillDeviceCaps();

    // The core each call is forwarded to and whose thread ownership each method takes; it is
    // dereferenced without a null test.
    TvnDirect3DDevice* mCore;
    DWORD mFVF = 0;
    // Declarations built for FVF codes (object usage 0, one reference each), kept while the device lives.
    std::map<DWORD, IDirect3DVertexDeclaration9*> mFVFDeclarations;
    // Shaders made for the warmer (whose threads may call at once), kept while the device lives.
    std::mutex mWarmerShadersMutex;
    // One list for both shader kinds, held as IUnknown; read or change it only under
    // mWarmerShadersMutex.
    std::vector<IUnknown*> mWarmerShaders;
    bool mSoftwareVertexProcessing = false;
    // Zeroed until FillDeviceCaps first fills it.
    D3DCAPS9 mDeviceCaps{};
    // The vertex and index buffers that user-pointer data is copied into; null until made.
    TvnDirect3DVertexBuffer* mUPVertexBuffer = nullptr;
    TvnDirect3DIndexBuffer* mUPIndexBuffer = nullptr;
    TvnUPRingBuffer mUPVertexRing;
    TvnUPRingBuffer mUPIndexRing;
    TvnUPRingBuffer::Placement mLastUPVertexPlacement;
};
