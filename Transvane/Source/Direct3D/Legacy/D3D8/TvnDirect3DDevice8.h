/*
 * Implements the Direct3D 8 device interface on top of a shared legacy device core, which keeps
 * the reference count and thread ownership. Many rarely used calls are answered inline: they
 * either fail with D3DERR_INVALIDCALL without writing their out parameters, or succeed and do
 * nothing. The rest are defined out of line, using state this object keeps for Direct3D 8 alone.
 * That state is the vertex shader table, the per-FVF declaration cache, texture palettes, recorded
 * state blocks, and the buffers and ring buffers behind user-pointer draws. The user-pointer
 * helpers return the start vertex or start index they pick through an out parameter, and Draw
 * takes both a vertex range and an index range.
 */
#pragma once

#include <d3d8.h>

#include "Direct3D/Legacy/Core/TvnDirect3DDevice.h"
#include "Direct3D/Legacy/Core/TvnUPRingBuffer.h"

#include <array>
#include <map>
#include <memory>
#include <vector>

class TvnDirect3D8;
// TvnDirect3DStateBlock8 must be a complete type wherever the destructor is defined, because
// mStateBlocks and mRecording hold it through std::unique_ptr.
class TvnDirect3DStateBlock8;
class TvnDirect3DVertexBuffer;
class TvnDirect3DIndexBuffer;

// The IDirect3DDevice8 front end over a device core. Vertex shaders are odd handles (3, 5, 7, ...) into a
// table of declaration and shader pairs, even handles are FVF codes; state blocks are handles from 1.
// Every method except the IUnknown ones runs under the core's thread ownership.
class TvnDirect3DDevice8 final : public IDirect3DDevice8
{
  public:
    // One reference; the first Reset makes it usable. Null when the core cannot be set up.
    static TvnDirect3DDevice8* Create(TvnDirect3D8& direct3d, UINT adapter, D3DDEVTYPE type, HWND focus,
                                      DWORD flags);
    // The Direct3D 8 interface of a core made by this front end, or null.
    static IDirect3DDevice8* InterfaceOf(TvnDirect3DDevice& core);

    TvnDirect3DDevice& GetCore() const;
    // Counts the entries in the shader table. The FVF declarations cached in mFVFDeclarations are
    // not included.
    size_t GetVertexShaderCountForTesting() const { return mVertexShaders.size(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // Never reports a lost device, so a caller's lost-device handling is never triggered from
    // here.
    HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return D3D_OK; }
    UINT STDMETHODCALLTYPE GetAvailableTextureMem() override;
    // The byte count is ignored and nothing is evicted.
    HRESULT STDMETHODCALLTYPE ResourceManagerDiscardBytes(DWORD) override { return D3D_OK; }
    HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D8** out) override;
    HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS8* caps) override;
    HRESULT STDMETHODCALLTYPE GetDisplayMode(D3DDISPLAYMODE* mode) override;
    HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* out) override;
    HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT x, UINT y, IDirect3DSurface8* surface) override;
    void STDMETHODCALLTYPE SetCursorPosition(int, int, DWORD) override {}
    BOOL STDMETHODCALLTYPE ShowCursor(BOOL show) override;
    HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS8* parameters,
                                                        IDirect3DSwapChain8** out) override;
    HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS8* parameters) override;
    HRESULT STDMETHODCALLTYPE Present(const RECT* source, const RECT* dest, HWND window,
                                      const RGNDATA* dirty) override;
    HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type,
                                            IDirect3DSurface8** out) override;
    // Always fails, so callers cannot poll the vertical blank or scan line through this device.
    HRESULT STDMETHODCALLTYPE GetRasterStatus(D3DRASTER_STATUS*) override { return D3DERR_INVALIDCALL; }
    void STDMETHODCALLTYPE SetGammaRamp(DWORD flags, const D3DGAMMARAMP* ramp) override;
    void STDMETHODCALLTYPE GetGammaRamp(D3DGAMMARAMP* ramp) override;
    HRESULT STDMETHODCALLTYPE CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                            D3DFORMAT format, D3DPOOL pool, IDirect3DTexture8** out) override;
    // Volume textures are not supported; the out pointer is left unwritten, so the caller's
    // variable keeps its previous value.
    HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT, UINT, UINT, UINT, DWORD, D3DFORMAT, D3DPOOL,
                                                  IDirect3DVolumeTexture8**) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format,
                                                D3DPOOL pool, IDirect3DCubeTexture8** out) override;
    HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                                 IDirect3DVertexBuffer8** out) override;
    HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DIndexBuffer8** out) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT width, UINT height, D3DFORMAT format,
                                                 D3DMULTISAMPLE_TYPE multisample, BOOL lockable,
                                                 IDirect3DSurface8** out) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                                        D3DMULTISAMPLE_TYPE multisample,
                                                        IDirect3DSurface8** out) override;
    HRESULT STDMETHODCALLTYPE CreateImageSurface(UINT width, UINT height, D3DFORMAT format,
                                                 IDirect3DSurface8** out) override;
    HRESULT STDMETHODCALLTYPE CopyRects(IDirect3DSurface8* source, const RECT* rects, UINT count,
                                        IDirect3DSurface8* destination, const POINT* points) override;
    HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture8* source,
                                            IDirect3DBaseTexture8* destination) override;
    HRESULT STDMETHODCALLTYPE GetFrontBuffer(IDirect3DSurface8* destination) override;
    HRESULT STDMETHODCALLTYPE SetRenderTarget(IDirect3DSurface8* target, IDirect3DSurface8* depth) override;
    HRESULT STDMETHODCALLTYPE GetRenderTarget(IDirect3DSurface8** out) override;
    HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface8** out) override;
    HRESULT STDMETHODCALLTYPE BeginScene() override;
    HRESULT STDMETHODCALLTYPE EndScene() override;
    HRESULT STDMETHODCALLTYPE Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                    DWORD stencil) override;
    HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    // Transforms passed to SetTransform cannot be read back; the matrix argument is left
    // untouched.
    HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE, D3DMATRIX*) override
    {
        return D3DERR_INVALIDCALL;
    }
    // Always fails, so a caller wanting a product must multiply the matrices itself and then call
    // SetTransform.
    HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE, const D3DMATRIX*) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT8* viewport) override;
    HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT8* viewport) override;
    HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL8* material) override;
    HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL8* material) override;
    HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT8* light) override;
    HRESULT STDMETHODCALLTYPE GetLight(DWORD index, D3DLIGHT8* light) override;
    HRESULT STDMETHODCALLTYPE LightEnable(DWORD index, BOOL enable) override;
    HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD index, BOOL* enable) override;
    // User clip planes are neither stored nor reported back.
    HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD, const float*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD, float*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT STDMETHODCALLTYPE BeginStateBlock() override;
    HRESULT STDMETHODCALLTYPE EndStateBlock(DWORD* handle) override;
    HRESULT STDMETHODCALLTYPE ApplyStateBlock(DWORD handle) override;
    HRESULT STDMETHODCALLTYPE CaptureStateBlock(DWORD handle) override;
    HRESULT STDMETHODCALLTYPE DeleteStateBlock(DWORD handle) override;
    // Only BeginStateBlock followed by EndStateBlock can yield a state block handle; predefined
    // block types are refused.
    HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE, DWORD*) override
    {
        return D3DERR_INVALIDCALL;
    }
    // Clip status is neither stored nor reported back.
    HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS8*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS8*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE GetTexture(DWORD stage, IDirect3DBaseTexture8** out) override;
    HRESULT STDMETHODCALLTYPE SetTexture(DWORD stage, IDirect3DBaseTexture8* texture) override;
    HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                   DWORD* value) override;
    HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                                   DWORD value) override;
    HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* passes) override;
    HRESULT STDMETHODCALLTYPE GetInfo(DWORD, void*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT number, const PALETTEENTRY* entries) override;
    // Palettes are write-only through this interface; SetPaletteEntries stores them, but reading
    // them back fails.
    HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT, PALETTEENTRY*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT number) override;
    // Fails even after SetCurrentTexturePalette, so the number kept in mCurrentPalette is never
    // reported back.
    HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex,
                                            UINT primitiveCount) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                                   UINT startIndex, UINT primitiveCount) override;
    HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                                              UINT stride) override;
    HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT vertexCount,
                                                     UINT primitiveCount, const void* indices,
                                                     D3DFORMAT indexFormat, const void* vertices,
                                                     UINT stride) override;
    // Software vertex processing into a destination buffer is refused for every input.
    HRESULT STDMETHODCALLTYPE ProcessVertices(UINT, UINT, UINT, IDirect3DVertexBuffer8*, DWORD) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* declaration, const DWORD* function,
                                                 DWORD* handle, DWORD usage) override;
    HRESULT STDMETHODCALLTYPE SetVertexShader(DWORD handle) override;
    HRESULT STDMETHODCALLTYPE GetVertexShader(DWORD* handle) override;
    HRESULT STDMETHODCALLTYPE DeleteVertexShader(DWORD handle) override;
    HRESULT STDMETHODCALLTYPE SetVertexShaderConstant(DWORD start, const void* data, DWORD count) override;
    HRESULT STDMETHODCALLTYPE GetVertexShaderConstant(DWORD start, void* data, DWORD count) override;
    // Fails for every handle, including FVF codes and handles returned by CreateVertexShader.
    HRESULT STDMETHODCALLTYPE GetVertexShaderDeclaration(DWORD, void*, DWORD*) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetVertexShaderFunction(DWORD, void*, DWORD*) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE SetStreamSource(UINT stream, IDirect3DVertexBuffer8* buffer,
                                              UINT stride) override;
    HRESULT STDMETHODCALLTYPE GetStreamSource(UINT stream, IDirect3DVertexBuffer8** out,
                                              UINT* stride) override;
    HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer8* buffer, UINT baseVertex) override;
    HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer8** out, UINT* baseVertex) override;
    // Always fails, so this device never issues a pixel shader handle of its own; SetPixelShader
    // and GetPixelShader are still defined out of line.
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD*, DWORD*) override { return D3DERR_INVALIDCALL; }
    HRESULT STDMETHODCALLTYPE SetPixelShader(DWORD handle) override;
    HRESULT STDMETHODCALLTYPE GetPixelShader(DWORD* handle) override;
    HRESULT STDMETHODCALLTYPE DeletePixelShader(DWORD) override { return D3DERR_INVALIDCALL; }
    // Setting pixel shader constants always fails, while GetPixelShaderConstant is defined out of
    // line.
    HRESULT STDMETHODCALLTYPE SetPixelShaderConstant(DWORD, const void*, DWORD) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE GetPixelShaderConstant(DWORD start, void* data, DWORD count) override;
    HRESULT STDMETHODCALLTYPE GetPixelShaderFunction(DWORD, void*, DWORD*) override
    {
        return D3DERR_INVALIDCALL;
    }
    // Neither rectangle nor triangle patches are drawn, and DeletePatch refuses every handle.
    HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT, const float*, const D3DRECTPATCH_INFO*) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT, const float*, const D3DTRIPATCH_INFO*) override
    {
        return D3DERR_INVALIDCALL;
    }
    HRESULT STDMETHODCALLTYPE DeletePatch(UINT) override { return D3DERR_INVALIDCALL; }

  private:
    class Core;
    // Lets every TvnFrontEndCore specialization reach the private constructor, the destructor and
    // the helpers below.
    template <class> friend class TvnFrontEndCore;
    // One entry of mVertexShaders. Either pointer may stay null, because both default to nullptr.
    // ReleaseRecord takes the record by reference.
    struct VertexShaderRecord
    {
        TvnDirect3DVertexDeclaration* declaration = nullptr;
        TvnDirect3DVertexShader* shader = nullptr;
    };

    // Private, so callers outside the class and its friends get instances only through Create.
    explicit TvnDirect3DDevice8(TvnDirect3D8& direct3d);
    // Goes with the core: the device's references are the core's external ones.
    ~TvnDirect3DDevice8();
    // After the last external reference: drops the shaders, declarations, state blocks and buffers the
    // device keeps.
    void ReleaseKeptObjects();

    void FinishInitializeDevice();
    // Selects the declaration built from an FVF code (cached per code) and no vertex shader.
    void SetFVF(DWORD fvf);
    void ReleaseRecord(VertexShaderRecord& record);
    HRESULT CheckFormat(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT adapterFormat, D3DFORMAT format) const;
    // Takes the same inputs as CheckFormat plus the memory pool the texture is requested in.
    HRESULT CheckTextureRequest(DWORD usage, D3DRESOURCETYPE type, D3DFORMAT adapterFormat, D3DFORMAT format,
                                D3DPOOL pool) const;
    HRESULT MakeSurface(const D3DSURFACE_DESC8& desc, bool imageSurface, IDirect3DSurface8** out);
    // Returns false on failure. On success, startVertex receives the vertex at which the copied
    // data begins in the kept buffer.
    bool SetupUPVertexBuffer(UINT vertexCount, const void* data, UINT stride, UINT& startVertex);
    // Like SetupUPVertexBuffer, but takes the index format and a base vertex and reports the start
    // index.
    bool SetupUPIndexBuffer(UINT indexCount, const void* data, D3DFORMAT format, UINT baseVertex,
                            UINT& startIndex);
    // Counts and starts are unsigned here, unlike the UINT primitive counts the public draw
    // methods receive.
    HRESULT Draw(D3DPRIMITIVETYPE type, unsigned vertexCount, unsigned startVertex, unsigned indexCount,
                 unsigned startIndex);

    // Raw pointer: per the destructor's comment, this object goes away together with its core.
    Core* mCore;
    TvnDirect3D8* mDirect3D;
    // Value-initialized, so every capability field reads as zero until it is filled in.
    D3DCAPS8 mCaps{};
    // Keyed by a uint32_t drawn from mVertexShaderKey. That key is distinct from the odd DWORD
    // handles given to callers.
    std::map<uint32_t, VertexShaderRecord> mVertexShaders;
    // Zero until a handle is set.
    DWORD mCurrentVertexShader = 0;
    // Starts at 0; it supplies the keys for mVertexShaders.
    uint32_t mVertexShaderKey = 0;
    // At most one declaration per FVF code, so switching back to an FVF used before reuses its
    // declaration.
    std::map<DWORD, TvnDirect3DVertexDeclaration*> mFVFDeclarations;
    // The declaration and shader currently selected; both stay null until a selection is made.
    TvnDirect3DVertexDeclaration* mDeclaration = nullptr;
    TvnDirect3DVertexShader* mVertexShader = nullptr;

    // Indexed by palette number. Each entry owns a heap array of 256 four-byte entries (256 × 4 =
    // 1024 bytes), so an array keeps its address when the vector grows.
    std::vector<std::unique_ptr<std::array<PALETTEENTRY, 256>>> mPalettes;
    // Holds one stamp per palette, beside mPalettes.
    std::vector<uint32_t> mPaletteStamps;
    // Starts at 1, one above the zero that newly value-initialized vector elements receive.
    uint32_t mPaletteStamp = 1;
    // Starts at the largest UINT rather than 0, so palette 0 is not the current palette by
    // default.
    UINT mCurrentPalette = 0xFFFFFFFF;

    // The std::map lets deleted handles leave gaps without shifting the others. Because the
    // counter starts at 0 and handles start at 1, 0 is never a live handle.
    std::map<uint32_t, std::unique_ptr<TvnDirect3DStateBlock8>> mStateBlocks;
    // Held apart from mStateBlocks, so a block that is still being recorded has no handle under
    // which it can be applied or deleted.
    std::unique_ptr<TvnDirect3DStateBlock8> mRecording;
    uint32_t mStateBlockCounter = 0;

    // Raw pointers; ReleaseKeptObjects drops them after the last external reference.
    TvnDirect3DVertexBuffer* mUPVertexBuffer = nullptr;
    TvnDirect3DIndexBuffer* mUPIndexBuffer = nullptr;
    // The vertex and index sides have separate rings, so user-pointer vertex and index data
    // advance independently.
    TvnUPRingBuffer mUPVertexRing;
    TvnUPRingBuffer mUPIndexRing;
};
