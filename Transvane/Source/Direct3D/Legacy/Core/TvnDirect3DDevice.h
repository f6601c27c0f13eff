#pragma once

#include <d3d9.h>

#include "COM/CBrixIUnknown.h"
#include "Core/Vodir3DFormat.h"
#include "Core/Vodir3DTypes.h"
#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DStateDesc.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionPixelState.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionShaderSource.h"
#include "Direct3D/Legacy/Core/TvnFixedFunctionVertexState.h"
#include "Direct3D/Legacy/Core/TvnStateObjectCache.h"
#include "Direct3D/Shared/TvnD3DDevice.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

class CVodirCursor;
class CVodirWindow;
class TvnDirect3DIndexBuffer;
class TvnDirect3DSurface;
class TvnDirect3DSwapChain;
class TvnDirect3DTexture;
class TvnDirect3DObject;
class TvnDirect3DShader;
class TvnDirect3DShaderDeduplicator;
class TvnDirect3DStateBlock;
class TvnDirect3DWarmer;
class Vodir3DBuffer;
class Vodir3DShader;
class TvnDirect3DVertexBuffer;
class TvnDirect3DVertexDeclaration;
class TvnDirect3DVertexShader;
class TvnDirect3DPixelShader;
class Vodir3DBlendState;
class Vodir3DDepthStencilState;
class Vodir3DRasterizerState;
class Vodir3DSamplerState;
struct Vodir3DBlendDesc;
class TvnShaderVariantKey;

using TvnViewPort = D3DVIEWPORT9;
using TVNXD3DFORMAT = uint32_t;

// The core's presentation record: the D3DPRESENT_PARAMETERS fields in their order, 4-byte packed.
#pragma pack(push, 4)
struct _TVNXPRESENT_PARAMETERS_
{
    UINT BackBufferWidth;
    UINT BackBufferHeight;
    TVNXD3DFORMAT BackBufferFormat;
    UINT BackBufferCount;
    UINT MultiSampleType;
    DWORD MultiSampleQuality;
    UINT SwapEffect;
    HWND hDeviceWindow;
    BOOL Windowed;
    BOOL EnableAutoDepthStencil;
    TVNXD3DFORMAT AutoDepthStencilFormat;
    DWORD Flags;
    UINT FullScreen_RefreshRateInHz;
    UINT PresentationInterval;
};
#pragma pack(pop)
static_assert(sizeof(_TVNXPRESENT_PARAMETERS_) == 60);
using TvnLight = D3DLIGHT9;
using TvnMaterial = D3DMATERIAL9;
using TvnMatrix = D3DMATRIX;

// Pipeline stages of the sampler descriptions.
enum TvnLegacyPipelineStage : uint32_t
{
    kTvnStageVertex = 0,
    kTvnStagePixel = 1,
    kTvnStageDisplacementMap = 2,
};

// What the draw preparation must send again; one byte each.
struct TvnDirtyFlags
{
    static constexpr unsigned kSamplerCount = 3 * 16;

    uint8_t worldView = 0;
    uint8_t projection = 0;
    uint8_t vertexBlend = 0;
    uint8_t lighting = 0;
    uint8_t material = 0;
    uint8_t clipPlanes = 0;
    uint8_t fog = 0;
    uint8_t viewport = 0;
    uint8_t scissor = 0;
    uint8_t rasterizer = 0;
    uint8_t samplers[kSamplerCount] = {};
    uint8_t blend = 0;
    uint8_t alphaTest = 0;
    uint8_t depthStencilState = 0;
    uint8_t depthBinding = 0;
    uint8_t depthSurfaceChanged = 0;
    uint8_t renderTargets = 0;

    void SetAll(uint8_t value);
    bool AnySet() const;
};

// Shader constants of both stages (0 vertex, 1 pixel) and a change counter per stage.
struct TvnDirect3DConstantState
{
    static constexpr unsigned kFloatRegisters = 256;
    static constexpr unsigned kIntegerRegisters = 16;
    static constexpr unsigned kBooleanRegisters = 16;

    std::vector<std::array<float, 4>> floats[2];
    std::vector<std::array<int32_t, 4>> integers[2];
    std::vector<BOOL> booleans[2];
    uint32_t changes[2] = {0, 0};

    TvnDirect3DConstantState();
};

// The device core: the Direct3D pipeline state as the application set it, the descriptions derived from it
// for the 3D device and the dirty flags of the draw preparation. Setters store and mark; nothing reaches the
// 3D device until a draw. Callers hold the device's thread ownership.
class TvnDirect3DDevice : public TvnD3DDevice, public CBrixIUnknownMTNoCS
{
  public:
    static constexpr unsigned kStateCount = 256;
    static constexpr unsigned kTextureStages = 8;
    static constexpr unsigned kRawSamplerRows = 20;
    static constexpr unsigned kStreamCount = 16;
    static constexpr unsigned kTextureSlots = 21;
    static constexpr unsigned kRenderTargetSlots = 4;
    static constexpr unsigned kSoftwareVertexFloatRegisters = 2048;
    // The zeros that vertex-shader inputs without a declaration element read: four bytes for each of the 16
    // input registers.
    static constexpr unsigned kDefaultAttributeBytes = 64;

    enum Stage : unsigned
    {
        kVertex = 0,
        kPixel = 1,
    };

    explicit TvnDirect3DDevice(TvnD3DVersion version);
    ~TvnDirect3DDevice() override;

    ULONG AddRef() override { return ExternalAddRef(); }
    ULONG Release() override { return ExternalRelease(); }
    void FinishDrawing() override {}

    // Process-wide switches, read once at the first device.
    static void InitConfigFlags();
    static bool GetConfigOverlayLiterals();
    static bool GetConfigUnrollLoops();
    static bool GetConfigUseRenderTargetMirror();

    // Keeps the creation record and the capabilities the Direct3D object reports, and sizes the clip-plane
    // and light stores from them. Takes an internal reference on the object.
    HRESULT InitializeCore(TvnDirect3DObject& direct3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD flags);
    // Creates the 3D device over `window` from the configuration key. D3DERR_NOTAVAILABLE when the 3D API
    // cannot be used or the device cannot be made.
    HRESULT CreateVodir3DDevice(CVodirWindow* window, uint32_t bufferCount = 2, bool flag = true);

    // Render states. States 256 and above are refused and write nothing; states without a derived effect are
    // stored and answered D3DERR_CONFLICTINGRENDERSTATE. The flag is not used.
    HRESULT SetRenderState_Internal(DWORD state, DWORD value, bool fromApi = true);
    HRESULT GetRenderState(DWORD state, DWORD* value) const;
    HRESULT SetTextureStageState(DWORD stage, DWORD state, DWORD value);
    HRESULT GetTextureStageState(DWORD stage, DWORD state, DWORD* value) const;
    // Samplers 0-15 (pixel) and 257-260 (vertex 0-3).
    HRESULT SetSamplerState(DWORD sampler, DWORD state, DWORD value);
    HRESULT GetSamplerState(DWORD sampler, DWORD state, DWORD* value) const;
    static void GetPipelineStageAndUnit(DWORD sampler, TvnLegacyPipelineStage& stage, unsigned& unit);

    HRESULT SetTransform(DWORD transform, const TvnMatrix* matrix);
    HRESULT GetTransform(DWORD transform, TvnMatrix* matrix) const;
    HRESULT SetViewport(const TvnViewPort* viewport);
    HRESULT GetViewport(TvnViewPort* viewport) const;
    HRESULT SetScissorRect(const RECT* rect);
    HRESULT GetScissorRect(RECT* rect) const;
    HRESULT SetClipPlane(DWORD index, const float* plane);
    HRESULT GetClipPlane(DWORD index, float* plane) const;
    HRESULT LightEnable(DWORD index, BOOL enable);
    HRESULT GetLightEnable(DWORD index, BOOL* enable) const;
    HRESULT SetLight(DWORD index, const TvnLight* light);
    HRESULT GetLight(DWORD index, TvnLight* light) const;
    HRESULT SetMaterial(const TvnMaterial* material);
    HRESULT GetMaterial(TvnMaterial* material) const;

    // Streams 0-15: buffer (no reference held), stride and offset in bytes; others are ignored.
    void SetVertexBufferForStream(UINT stream, TvnDirect3DVertexBuffer* buffer, UINT stride, UINT offset);
    TvnDirect3DVertexBuffer* GetVertexBufferFromStream(UINT stream) const;
    UINT GetVertexStrideFromStream(UINT stream) const;
    UINT GetVertexOffsetFromStream(UINT stream) const;
    HRESULT SetStreamSourceFreq(UINT stream, UINT setting);
    HRESULT GetStreamSourceFreq(UINT stream, UINT* setting) const;
    // The index buffer binding (no reference held).
    void SetDeviceIndexBuffer(TvnDirect3DIndexBuffer* buffer) { mIndexBuffer = buffer; }
    TvnDirect3DIndexBuffer* GetDeviceIndexBuffer() const { return mIndexBuffer; }
    // Dying buffers leave every slot that holds them: the maker's own calls, and the call for a buffer another
    // core made, which a draw of this core's on another thread may be reading (under the slot lock).
    void VertexBufferIsBeingDestroyed(const TvnDirect3DVertexBuffer* buffer);
    void ForeignVertexBufferIsBeingDestroyed(const TvnDirect3DVertexBuffer* buffer);
    void IndexBufferIsBeingDestroyed(const TvnDirect3DIndexBuffer* buffer);
    // A dying shader or declaration leaves the draw bindings, so nothing reads it after it is freed.
    void ShaderIsBeingDestroyed(const TvnDirect3DShader* shader);
    void VertexDeclarationIsBeingDestroyed(const TvnDirect3DVertexDeclaration* declaration);

    // Ranges past the register counts are refused with D3DERR_INVALIDCALL and change nothing.
    HRESULT SetShaderConstantF(Stage stage, UINT start, const float* data, UINT count);
    HRESULT SetShaderConstantI(Stage stage, UINT start, const int* data, UINT count);
    HRESULT SetShaderConstantB(Stage stage, UINT start, const BOOL* data, UINT count);
    HRESULT GetShaderConstantF(Stage stage, UINT start, float* data, UINT count) const;
    HRESULT GetShaderConstantI(Stage stage, UINT start, int* data, UINT count) const;
    HRESULT GetShaderConstantB(Stage stage, UINT start, BOOL* data, UINT count) const;
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) { return SetShaderConstantF(kVertex, start, data, count); }
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) { return SetShaderConstantF(kPixel, start, data, count); }
    HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) { return SetShaderConstantI(kVertex, start, data, count); }
    HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count) { return SetShaderConstantI(kPixel, start, data, count); }
    HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) { return SetShaderConstantB(kVertex, start, data, count); }
    HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) { return SetShaderConstantB(kPixel, start, data, count); }

    // Float, integer and boolean high-water marks of a stage: the highest register set so far plus one.
    uint32_t GetFloatHighWater(Stage stage) const { return mFloatHighWater[stage]; }
    uint32_t GetIntegerHighWater(Stage stage) const { return mIntegerHighWater[stage]; }
    uint32_t GetBooleanHighWater(Stage stage) const { return mBooleanHighWater[stage]; }
    const TvnDirect3DConstantState& GetConstants() const { return mConstants; }

    // R, G, B, A from a D3DCOLOR, each 0 to 1.
    static void ConvertTvnARGB(D3DCOLOR color, float (&out)[4]);

    // Lifetime: creation parameters, the 3D device, Reset, attachments, present and teardown.
    void SetCreationParameters(UINT adapter, D3DDEVTYPE type, HWND window, DWORD flags);
    // Creates the 3D device for the implicit swap chain's window, or re-targets the existing one.
    HRESULT CreateK3DDevice(bool flag);
    void InitDevice();
    void CreateObjects();
    HRESULT Reset(const _TVNXPRESENT_PARAMETERS_& parameters);
    HRESULT SetRenderTarget(DWORD index, TvnDirect3DSurface* surface);
    HRESULT SetDepthStencilSurface(TvnDirect3DSurface* surface);
    void SetDeviceBackBufferSurface(TvnDirect3DSurface* surface, unsigned index);
    void SetDeviceDepthStencilSurface(TvnDirect3DSurface* surface);
    TVNXD3DFORMAT GetDeviceDepthStencilSurfaceFormat() const;
    TvnDirect3DSurface* GetRenderTarget(unsigned index) const;
    TvnDirect3DSurface* GetDepthStencilSurface() const { return mDepthStencil; }
    unsigned GetRenderTargetSlotCount() const { return mRenderTargetSlots; }
    HRESULT BeginScene();
    HRESULT EndScene();
    bool IsInScene() const { return mInScene; }
    void Flip(TvnDirect3DSwapChain* swapChain);
    void AcquireThreadOwnership();
    void ReleaseThreadOwnership();
    bool IsMultithreaded() const { return mDeviceLock != nullptr; }
    uint32_t GetThreadOwnershipDepth() const { return mLockDepth; }
    ULONG DeviceRelease();
    HRESULT SetCursorProperties(UINT hotX, UINT hotY, TvnDirect3DSurface* surface);
    std::shared_ptr<CVodirCursor> GetCursor() const { return mCursor.lock(); }
    // True when the cursor was visible before.
    bool ShowHideCursor(bool show);
    // The current GPU's memory in bytes.
    uint64_t GetAvailableTexRAM() const;
    void ReleaseRetainedObjects();
    void FreeDeviceResources();
    void DeleteImplicitSwapChain();
    TvnDirect3DSwapChain* GetImplicitSwapChain() const { return mImplicitSwapChain; }
    TvnDirect3DSwapChain* GetLastPresentedSwapChain() const { return mLastPresentedSwapChain; }
    // Made by CreateObjects, destroyed by FreeDeviceResources.
    Vodir3DBuffer* GetDefaultAttributeBuffer() const { return mDefaultAttributeBuffer.get(); }
    // Clears the render targets and the depth-stencil surface inside the viewport (and scissor rectangle).
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil);
    // Performs the clears the 3D device still holds for the surface at the attachment (0-7 a render-target
    // slot, 8 the depth-stencil surface); nothing when no surface is bound there.
    void FlushDeferredClears(Vodir3D::Attachment attachment);
    // Hands a named specialisation constant (one byte for Bool, four for Float and Int) to the 3D device.
    void SetSpecConstant(const std::string& name, Vodir3D::SpecConstantType type, const void* value);
    // Copies sourceRect (or the whole source) to destPoint (or the origin) without conversion.
    HRESULT UpdateSurface(TvnDirect3DSurface* source, const RECT* sourceRect, TvnDirect3DSurface* destination,
                          const POINT* destPoint);
    // Copies every face and level into a texture of the same shape.
    bool CopyTexture(TvnDirect3DTexture& source, TvnDirect3DTexture& destination);

    // Textures: pixel samplers 0-15, the displacement map 16, vertex samplers 17-20 (no reference held).
    HRESULT SetTexture(DWORD sampler, TvnDirect3DTexture* texture);
    TvnDirect3DTexture* GetTexture(DWORD sampler) const;
    // A dying texture leaves every slot that holds it, as a dying buffer does.
    void TextureIsBeingDestroyed(const TvnDirect3DTexture* texture);
    void ForeignTextureIsBeingDestroyed(const TvnDirect3DTexture* texture);

    // The default device state.
    void InitRenderState();
    void InitTextureState();
    void InitSamplerState();
    void InitLightingState();
    void CreateDummyTextures();
    TvnDirect3DTexture* GetDummyTexture(bool white) const { return white ? mWhiteTexture : mBlackTexture; }
    bool IsSoftwareVertexProcessing() const { return mSoftwareVertexProcessing; }
    bool IsLeftHandedCoordinateSystem() const { return mCoordinateSystemZero; }

    // The 3D layer's format for a Direct3D format through the Direct3D object's table.
    Vodir3D::Format GetK3DFormat(TVNXD3DFORMAT format, bool srgb) const;
    bool IsSRGBTextureFormatSupported(TVNXD3DFORMAT format) const;

    // The front end's public interface, handed out by GetDevice of the resources (not owned).
    void SetD3D9Interface(IDirect3DDevice9* device) { mD3D9Interface = device; }
    IDirect3DDevice9* GetD3D9Interface() const { return mD3D9Interface; }
    HWND GetFocusWindow() const { return mWindow; }
    DWORD GetBehaviorFlags() const { return mBehaviorFlags; }
    UINT GetAdapter() const { return mAdapter; }
    D3DDEVTYPE GetDeviceType() const { return mDeviceType; }
    TvnDirect3DObject* GetDirect3D() const { return mDirect3D; }
    // Made with the 3D device when "EnableShaderDeduplicator" is on; gone with the last external reference.
    TvnDirect3DShaderDeduplicator* GetShaderDeduplicator() const { return mShaderDeduplicator.get(); }

    // Every dirty flag set again (after a present).
    void MarkAllDirty() { mDirty.SetAll(1); }
    TvnDirtyFlags& GetDirtyFlags() { return mDirty; }
    const TvnDirtyFlags& GetDirtyFlags() const { return mDirty; }

    const D3DCAPS9& GetCaps() const { return mCaps; }
    const Vodir3DDepthStencilDesc& GetDepthStencilDesc() const { return mDepthStencilDesc; }
    const Vodir3DRasterizerDesc& GetRasterizerDesc() const { return mRasterizerDesc; }
    const Vodir3DSamplerDesc& GetSamplerDesc(TvnLegacyPipelineStage stage, unsigned unit) const
    {
        return mSamplerDescs[stage][unit & 15];
    }
    float GetDepthBoundsMin() const { return mDepthBounds[0]; }
    float GetDepthBoundsMax() const { return mDepthBounds[1]; }
    const float (&GetTextureFactor() const)[4] { return mTextureFactor; }

    // What the draws read: the vertex declaration and the two shaders (no references held). The vertex stage is
    // programmable with a vertex shader and a declaration without pre-transformed positions.
    void SetDrawBindings(TvnDirect3DVertexDeclaration* declaration, TvnDirect3DVertexShader* vertexShader,
                         TvnDirect3DPixelShader* pixelShader);
    bool IsProgrammablePipeline() const { return mProgrammable; }
    // One 3D-device draw for one Direct3D draw; indexed when indexCount is not 0. A draw whose stages have no
    // shader (no fixed-function shader source, or a variant that cannot be made) is skipped: D3D_OK, nothing
    // encoded.
    HRESULT DrawPrimitivesCore(D3DPRIMITIVETYPE type, unsigned vertexCount, unsigned startVertex, unsigned indexCount,
                               int baseVertex, unsigned startIndex);
    uint32_t GetInstanceCountForTesting() const { return mLastInstanceCount; }
    // Brings what changed since the last draw to the 3D device: coordinate mode, fixed-function matrices and
    // keys, state objects, shader variants, textures and attachments. Sets the skip-draw flag when the draw
    // must be dropped. Runs under the 3D device's context lock.
    void PrepareToDraw();
    // The block the front end hands recordable setters to while it records (not owned; null when none).
    void SetRecordingStateBlock(TvnDirect3DStateBlock* block) { mRecordingStateBlock = block; }
    TvnDirect3DStateBlock* GetRecordingStateBlock() const { return mRecordingStateBlock; }
    // The warmer client variants are compiled through; made with the 3D device, null once that device was
    // replaced.
    TvnDirect3DWarmer* GetWarmerClient() const;
    // The declaration and shaders of the current draw (not owned; null once destroyed).
    TvnDirect3DVertexDeclaration* GetDrawDeclaration() const { return mDeclaration; }
    TvnDirect3DVertexShader* GetDrawVertexShader() const { return mVertexShader; }
    TvnDirect3DPixelShader* GetDrawPixelShader() const { return mPixelShader; }
    // Uploads the float, integer and boolean registers the stage's shader uses, each range limited to the
    // registers its buffer holds, and binds them as slots 0, 1 and 2.
    void FinalizeConstantState(Stage stage, TvnDirect3DShader& shader, Vodir3DShader* variant);
    // The shader's sampler word (3 bits per sampler) refined by the bound textures: 1 2D, 4 depth 2D, 3 cube,
    // 2 volume; a declared sampler of unknown type without a texture becomes 2D.
    uint64_t GetSamplerTextureTypes(Stage stage, TvnDirect3DShader& shader) const;
    // The fog values of the fixed-function pixel constants: density for the exponential modes; start and end
    // only for linear fog on the fixed-function path with a table or vertex fog mode, else 1 and 0.
    void GetCurrentFogParameters(float& start, float& end, float& density) const;
    uint32_t GetPixelFogMode() const { return mPixelFogMode; }
    // Binds the texture views and sampler states of the samplers the stage's shader reads.
    void FinalizeTextureState(Stage stage, TvnDirect3DShader& shader);
    // Binds the sampler state of one unit when its description changed.
    void FinalizeSamplerState(TvnLegacyPipelineStage stage, unsigned unit);

    // What the fixed-function shader source reads. Coordinate mode 1: pre-transformed vertices, 2: transformed.
    void SetFixedFunctionShaderSource(std::unique_ptr<TvnFixedFunctionShaderSource> source)
    {
        mFixedFunctionShaders = std::move(source);
    }
    TvnFixedFunctionShaderSource* GetFixedFunctionShaderSource() const { return mFixedFunctionShaders.get(); }
    unsigned GetCoordinateMode() const { return mCoordinateMode; }
    const TvnFixedFunctionVertexState& GetFixedFunctionVertexState() const { return mFFVertexState; }
    const TvnFixedFunctionPixelState& GetFixedFunctionPixelState() const { return mFFPixelState; }
    unsigned GetActiveTextureStages() const { return mActiveTextureStages; }
    // World x view of blend matrix i (0-3), its normal matrix and the projection the device draws with.
    const TvnMatrix& GetFFWorldView(unsigned index) const { return mFFWorldView[index & 3]; }
    const TvnMatrix& GetFFNormalMatrix(unsigned index) const { return mFFNormalMatrix[index & 3]; }
    const TvnMatrix& GetFFProjection() const { return mFFProjection; }
    // Software vertex processing widens the vertex float registers to 2048 (mixed-processing devices only).
    void SetSoftwareVertexProcessing(bool on) { mSoftwareVertexProcessing = on; }

    // Draw-time state: each step sends what its dirty flag marks. Coordinate mode 1 is pre-transformed vertices.
    void FinalizeDepthStencilState();
    void FinalizeDepthStencilBinding();
    void FinalizeRasterizerState(unsigned coordinateMode);
    void FinalizeBlendState();
    // Binds the attachments, or sets the skip-draw flag when their sample counts do not fit together.
    void FinalizeRenderTargetState();
    bool IsDrawSkipped() const { return mSkipDraw; }
    // The factor a depth bias is scaled by for the attached depth surface's format.
    float GetDepthBiasOffset() const;
    TvnDirect3DSurface* GetAttachedDepthSurface() const { return mAttachedDepth; }

    // The 3D device's state objects for the current descriptions, made once per distinct description.
    Vodir3DDepthStencilState* GetDepthStencilStateObject();
    Vodir3DRasterizerState* GetRasterizerStateObject();
    Vodir3DSamplerState* GetSamplerStateObject(TvnLegacyPipelineStage stage, unsigned unit);
    Vodir3DBlendState* GetBlendStateObject(const Vodir3DBlendDesc& desc);
    size_t GetCachedStateObjectCount() const;
    // Empties the caches (the device's resources are being freed).
    void FreeStateObjects();

    // The variant of the shader made from `function` (shader type 0 vertex, 4 pixel) for `key`, translated and
    // compiled when new; named `name` (UTF-8, empty for none). The shader warmer re-creates recorded variants
    // through it. Null when the front end has no shaders or the variant cannot be made.
    virtual Vodir3DShader* CreateShaderVariant(const DWORD*, const TvnShaderVariantKey&, unsigned,
                                               const std::string&)
    {
        return nullptr;
    }

  protected:
    // Front-end hooks of the set-up and reset.
    virtual TvnDirect3DTexture* CreateDummyTexture() { return nullptr; }
    virtual TvnDirect3DSwapChain* CreateImplicitSwapChain(const _TVNXPRESENT_PARAMETERS_&) { return nullptr; }
    virtual void CreateDeviceSurfaces() {}
    virtual void FinishInitializeDevice() {}
    // The last external reference went (internal ones may keep the object a while): a front end that shares
    // the core's count drops what it keeps here.
    virtual void OnLastExternalRelease() {}

    UINT mAdapter = 0;
    D3DDEVTYPE mDeviceType = D3DDEVTYPE_HAL;
    HWND mWindow = nullptr;
    DWORD mBehaviorFlags = 0;
    D3DCAPS9 mCaps{};
    TvnDirect3DObject* mDirect3D = nullptr;

  private:
    // The locks a draw holds, for the slots' changes that another core's objects see (TvnForeignBindings): a
    // multithreaded core's device lock, then the 3D device's context lock.
    class StSlotLock
    {
      public:
        explicit StSlotLock(TvnDirect3DDevice& core);
        ~StSlotLock();
        StSlotLock(const StSlotLock&) = delete;
        StSlotLock& operator=(const StSlotLock&) = delete;

      private:
        NMutex* mDeviceLock;
        Vodir3DDevice* mContext;
    };

    // Which slots a clear empties: every one, or those that hold what another core made.
    enum class SlotsHolding
    {
        Anything,
        OtherCoresObjects,
    };
    void ClearTextureSlots(SlotsHolding which = SlotsHolding::Anything);
    void ClearStreamSlots(SlotsHolding which = SlotsHolding::Anything);
    void SetRenderTargetSlot(unsigned index, TvnDirect3DSurface* surface);
    void SetDepthStencilSlot(TvnDirect3DSurface* surface);
    void ResetViewportAndScissor(const TvnDirect3DSurface& surface);
    HRESULT ResolveDepthIntoSamplerTexture();
    void ReleaseLastPresentedSwapChain();
    void SetDepthStencilRenderState(DWORD state);
    void SetRasterizerRenderState(DWORD state);
    HRESULT RouteRenderState(DWORD state, DWORD value, DWORD previous);
    // Row of the raw sampler table, or -1.
    static int SamplerRow(DWORD sampler);
    void UpdateSamplerDesc(TvnLegacyPipelineStage stage, unsigned unit, const DWORD* raw, DWORD state, DWORD value);
    void RecomputeAnisotropy(TvnLegacyPipelineStage stage, unsigned unit, const DWORD* raw);
    void MarkSamplerDirty(TvnLegacyPipelineStage stage, unsigned unit) { mDirty.samplers[stage * 16 + (unit & 15)] = 1; }
    void SyncTextureStateToSamplerState(DWORD stage, DWORD state, DWORD value);
    void SyncRawSampler(unsigned unit, DWORD samplerState, DWORD value);

    // Draw preparation steps (TvnDirect3DDevicePrepare.cpp).
    bool FinalizeVertexAttributes(unsigned indexCount, int& baseVertex);
    void FinalizeFFWorldViewMatrix();
    void FinalizeFFProjectionMatrix();
    void FinalizeFFMaterialState();
    void FinalizeFFLightingState();
    void FinalizeFogState();
    // Fills the programmable entries of the pipeline shaders and uploads their constants; false when a
    // programmable stage has no variant.
    bool FinalizeShaderState();
    void NormalizeTextureCombine();
    void FinalizeFFTextureState();
    // The texture a sampler reads: its mirror when it is also a bound render target and the mirror is asked
    // for (else the device gets a texture barrier).
    TvnDirect3DTexture* ResolveRenderTargetFeedback(TvnDirect3DTexture* texture);
    void ResolveDepthFeedback();
    bool SamplerReadsTexture(unsigned slot) const;
    uint32_t GetShaderVariantFeatures() const;

    DWORD mRenderStates[kStateCount] = {};
    float mTextureFactor[4] = {};
    DWORD mTextureStageStates[kTextureStages][kStateCount] = {};
    DWORD mRawSamplerStates[kRawSamplerRows][kStateCount] = {};
    Vodir3DSamplerDesc mSamplerDescs[3][16];

    TvnMatrix mWorld[4];
    TvnMatrix mView;
    TvnMatrix mProjection;
    TvnMatrix mTextureTransforms[8];

    TvnViewPort mViewport{};
    RECT mScissor{};
    Vodir3DDepthStencilDesc mDepthStencilDesc;
    float mDepthBounds[2] = {0.0f, 1.0f};
    Vodir3DRasterizerDesc mRasterizerDesc;

    std::vector<std::array<float, 4>> mClipPlanes;
    std::vector<uint8_t> mLightEnabled;
    std::vector<TvnLight> mLights;
    TvnMaterial mMaterial{};

    TvnDirect3DConstantState mConstants;
    uint32_t mFloatHighWater[2] = {0, 0};
    uint32_t mIntegerHighWater[2] = {0, 0};
    uint32_t mBooleanHighWater[2] = {0, 0};
    struct Stream
    {
        TvnDirect3DVertexBuffer* buffer = nullptr;
        UINT stride = 0;
        UINT offset = 0;
    };
    Stream mStreams[kStreamCount];
    uint32_t mStreamFrequencies[kStreamCount];
    TvnDirect3DIndexBuffer* mIndexBuffer = nullptr;

    TvnDirtyFlags mDirty;

    IDirect3DDevice9* mD3D9Interface = nullptr;
    unsigned mRenderTargetSlots = 1;
    TvnDirect3DSurface* mRenderTargets[kRenderTargetSlots] = {};
    TvnDirect3DSurface* mDepthStencil = nullptr;
    TvnDirect3DSwapChain* mImplicitSwapChain = nullptr;
    TvnDirect3DSwapChain* mLastPresentedSwapChain = nullptr;
    TvnDirect3DTexture* mTextures[kTextureSlots] = {};
    TvnDirect3DTexture* mWhiteTexture = nullptr;
    TvnDirect3DTexture* mBlackTexture = nullptr;
    std::weak_ptr<CVodirCursor> mCursor;
    std::unique_ptr<TvnDirect3DShaderDeduplicator> mShaderDeduplicator;
    TvnDirect3DStateBlock* mRecordingStateBlock = nullptr;
    std::unique_ptr<TvnDirect3DWarmer> mWarmerClient;
    bool mRetainedObjectsReleased = false;
    bool mInScene = false;
    bool mSoftwareVertexProcessing = false;
    bool mCoordinateSystemZero = false;

    TvnDirect3DSurface* mAttachedDepth = nullptr;
    TvnDirect3DVertexDeclaration* mDeclaration = nullptr;
    TvnDirect3DVertexShader* mVertexShader = nullptr;
    TvnDirect3DPixelShader* mPixelShader = nullptr;
    uint32_t mLastInstanceCount = 0;
    // Constant buffers per stage: float, integer, boolean; the vertex floats of software processing apart.
    std::unique_ptr<Vodir3DBuffer> mConstantBuffers[2][3];
    std::unique_ptr<Vodir3DBuffer> mSoftwareFloatBuffer;
    std::unique_ptr<Vodir3DBuffer> mDefaultAttributeBuffer;

    // Draw preparation.
    bool mProgrammable = false;
    unsigned mCoordinateMode = 0;
    uint32_t mPixelFogMode = 0;
    uint32_t mBGRAInputMask = 0;
    unsigned mActiveTextureStages = 0;
    TvnFixedFunctionVertexState mFFVertexState;
    TvnFixedFunctionPixelState mFFPixelState;
    TvnMatrix mFFWorldView[4];
    TvnMatrix mFFNormalMatrix[4];
    TvnMatrix mFFProjection;
    std::unique_ptr<TvnFixedFunctionShaderSource> mFixedFunctionShaders;
    Vodir3DShader* mPipelineShaders[Vodir3D::kRenderStageCount] = {};
    // Per sampler stage: the units whose bound description was looked up with cube addressing.
    uint16_t mCubeSamplers[3] = {};
    bool mSkipDraw = false;
    TvnStateObjectCache<Vodir3DBlendDesc, Vodir3DBlendState> mBlendStates;
    TvnStateObjectCache<Vodir3DDepthStencilDesc, Vodir3DDepthStencilState> mDepthStencilStates;
    TvnStateObjectCache<Vodir3DRasterizerDesc, Vodir3DRasterizerState> mRasterizerStates;
    TvnStateObjectCache<Vodir3DSamplerDesc, Vodir3DSamplerState> mSamplerStates;
};
