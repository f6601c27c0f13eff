/*
 * Declares the abstract graphics device of the 3D layer, plus the listener and factory hooks
 * around it. Callers change pipeline state through non-virtual setters, so a backend can't bypass
 * the cached copies and can only react in the protected Impl hooks. The backend reads the
 * fixed-size binding tables back through the getters when it draws or dispatches. Static members
 * hold state shared by every device: the live device list (reached through a LockedDeviceList that
 * keeps the mutex held), the screenshot request, the present-gamma flag and the GPU capture count.
 * The emulated-stage draws and most queries have base versions that return false, null, zero or
 * true, so a backend overrides only what it supports.
 */
#pragma once

#include "Core/K3DConfig.h"
#include "Core/Vodir3DFormat.h"
#include "Core/Vodir3DTypes.h"
#include "Device/Vodir3DDeviceOverlay.h"
#include "Device/Vodir3DResourceDesc.h"
#include "Forward.h"
#include "NGeometry.h"
#include "NListener.h"
#include "NMutex.h"
#include "NString.h"

#include <array>
#include <bitset>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// Told of every shader compilation by a backend whose compiler reports them: the shader, whether its function
// was made, its name, the checksum and the source text.
class Vodir3DShaderCompilationListener
{
  public:
    // Virtual, so a listener deleted through this interface runs its derived destructor.
    virtual ~Vodir3DShaderCompilationListener() = default;
    // Every argument arrives by reference, so none is null. Nothing here promises they outlive the
    // call, so a listener that keeps the name, checksum or source should copy them.
    virtual void ShaderCompiled(Vodir3DShader& shader, bool made, const NString& name, const std::string& checksum,
                                const std::string& source) = 0;
};

// The one graphics-device interface of the 3D layer, one device per window. The base keeps what every
// backend shares (configuration, window link, binding caches, spec constants, on-screen tools, the live
// device list and the screenshot request); a backend does the GPU work.
//
// State setters call the backend's hook (the same name ending in Impl) first and then cache the value,
// unconditionally. Slots outside a cache's range are ignored.
class Vodir3DDevice : public NListener
{
  public:
    // Each slot count sizes the second dimension of a binding table below. For example, slot 128
    // falls outside mResourceViews, whose rows hold kResourceViewSlots entries, so that bind is
    // not cached and reads back as null.
    static constexpr unsigned kResourceViewSlots = 128;
    static constexpr unsigned kUnorderedAccessSlots = 64;
    static constexpr unsigned kConstantBufferSlots = 16;
    static constexpr unsigned kSamplerSlots = 16;
    // Fixes the length of mCapLimits and of the integer array that SetCaps takes and GetCapLimits
    // returns.
    static constexpr unsigned kCapabilityLimits = 27;
    // 65536 bytes is 64 × 1024, that is 64 KiB.
    static constexpr uint32_t kDummyConstantBufferSize = 65536;

    // One cached constant-buffer slot. GetShaderStageConstantBuffer hands it out by value. A
    // default-constructed binding has a null buffer and a zero offset and size.
    struct ConstantBufferBinding
    {
        Vodir3DBuffer* buffer = nullptr;
        uint32_t offset = 0;
        uint32_t size = 0; // all ones once the slot is cleared
    };

    // Holds the type it was set with next to the value. GetSpecConstant also takes a type, so a
    // lookup names both the key and the type.
    struct SpecConstant
    {
        Vodir3D::SpecConstantType type = Vodir3D::SpecConstantType::Bool;
        uint32_t value = 0; // one byte for Bool, the 32 bits of the float or integer otherwise
    };

    // The live device list, locked for as long as the handle lives.
    class LockedDeviceList
    {
      public:
        // mLock is declared before mList, so the mutex is taken before the list reference is bound
        // and is released only when the handle is destroyed. The list itself must outlive the
        // handle.
        explicit LockedDeviceList(NMutex& mutex, const std::list<Vodir3DDevice*>& list) : mLock(mutex), mList(list) {}
        // The reference stays valid after the handle dies, but the list is no longer guarded then,
        // so finish iterating while the handle is in scope.
        const std::list<Vodir3DDevice*>& Get() const { return mList; }

      private:
        StNMutex mLock;
        const std::list<Vodir3DDevice*>& mList;
    };

    using ScreenshotCallback = std::function<void(CImage*)>;

    Vodir3DDevice(const CVodirGPU& gpu, const Vodir3DConfig& config);
    ~Vodir3DDevice() override;
    // Deleted: the live device list stores devices by pointer and mSelf wraps this exact object,
    // so a duplicate would be tracked by neither.
    Vodir3DDevice(const Vodir3DDevice&) = delete;
    Vodir3DDevice& operator=(const Vodir3DDevice&) = delete;

    // The factory: resolves the API for the GPU, completes a copy of the configuration and opens a Metal
    // device; null when the API is not Metal or the backend fails. The four numbers go to the backend.
    static std::unique_ptr<Vodir3DDevice> Create(const CVodirGPU& gpu, CVodirWindow* window, unsigned a, unsigned b,
                                                 unsigned c, unsigned d, const Vodir3DConfig& config);

    // Hands back a raw pointer with no lock kept after return. GetLockedDeviceList is the form
    // that keeps the list stable while it is used.
    static Vodir3DDevice* GetDeviceForWindow(const CVodirWindow* window);
    // Returned by value. The lock lives as long as the caller's handle, so keep its scope short.
    static LockedDeviceList GetLockedDeviceList();
    // False (and the callback dropped) while a request is pending.
    static bool RequestScreenshot(ScreenshotCallback callback);
    // This flag and the capture count below are static, so they apply to every device at once
    // rather than to one.
    static void SetUsePresentGamma(bool use);
    static bool GetUsePresentGamma();
    static void SignalCaptureGPUFrames(unsigned count);
    static unsigned GetCaptureGPUFrames();

    // Window messages; the window going away drops the link.
    void DoMessage(NBroadcastMsg message, const void* data) override;

    // Non-const, unlike the two version getters. The backend decides the lifetime of the returned
    // string.
    virtual const char* GetAPIName() = 0;
    virtual uint32_t GetAPIVersion() const = 0;
    virtual uint32_t GetDriverVersion() const = 0;

    // Factories.
    virtual std::unique_ptr<Vodir3DTexture> CreateBackbufferTexture(const Vodir3DTextureDesc& desc, const char* name);
    // Every factory returns an owning unique_ptr. The pure ones must be supplied by each backend;
    // the backbuffer, placed-buffer and aliased-texture factories have base versions.
    virtual std::unique_ptr<Vodir3DBlendState> CreateBlendState(const Vodir3DBlendDesc& desc) = 0;
    // flag is forwarded to the backend unchanged.
    virtual std::unique_ptr<Vodir3DBuffer> CreateBuffer(const Vodir3DBufferDesc& desc, const void* initialData,
                                                        const NString& name, bool flag) = 0;
    // heap is a reference, so a heap buffer must exist. offset places the new buffer inside it.
    virtual std::unique_ptr<Vodir3DBuffer> CreatePlacedBuffer(Vodir3DBuffer& heap, unsigned offset,
                                                              const Vodir3DBufferDesc& desc, const NString& name);
    virtual std::unique_ptr<Vodir3DDepthStencilState> CreateDepthStencilState(const Vodir3DDepthStencilDesc& desc) = 0;
    virtual std::unique_ptr<Vodir3DImGUI> CreateGUI() = 0;
    virtual std::unique_ptr<Vodir3DOverlay> CreateOverlay() = 0;
    virtual std::unique_ptr<Vodir3DQuery> CreateQuery(Vodir3D::QueryType type) = 0;
    virtual std::unique_ptr<Vodir3DRasterizerState> CreateRasterizerState(const Vodir3DRasterizerDesc& desc) = 0;
    virtual std::unique_ptr<Vodir3DSamplerState> CreateSamplerState(const Vodir3DSamplerDesc& desc) = 0;
    virtual std::unique_ptr<Vodir3DShaderReflection> CreateShaderReflection(Vodir3D::ShaderType type,
                                                                            Vodir3D::ShaderLanguage language) const = 0;
    // The reflection is moved in, so the caller gives it up. CreateShaderReflection is the const
    // factory that makes one for a given stage and language.
    virtual std::unique_ptr<Vodir3DShader> CreateShader(std::unique_ptr<Vodir3DShaderReflection> reflection) = 0;
    // initialData holds one description per subresource. deferCreation and name reach the backend
    // unchanged.
    virtual std::unique_ptr<Vodir3DTexture> CreateTexture(const Vodir3DTextureDesc& desc,
                                                          const std::vector<Vodir3DSubresourceDataDesc>& initialData,
                                                          bool deferCreation, const char* name) = 0;
    // source is a reference and therefore never null.
    virtual std::unique_ptr<Vodir3DTexture> CreateAliasedTexture(Vodir3DTexture& source, const Vodir3DTextureDesc& desc,
                                                                 const char* name);
    // elements pairs with elementCount, and the two per-slot arrays pair with slotCount. The
    // counts come separately because the arrays carry no terminator.
    virtual std::unique_ptr<Vodir3DVertexArray> CreateVertexArray(const Vodir3DVertexInputDesc* elements,
                                                                  unsigned elementCount, const unsigned* slotDivisors,
                                                                  const bool* slotPatchFlags, unsigned slotCount) = 0;
    virtual Vodir3D::ShaderLanguage GetShaderLanguage(Vodir3D::ShaderType type) const = 0;

    virtual void Flush(bool wait) = 0;
    // source and destination are pointers, so either may be null. What a null rectangle means is
    // up to the backend.
    virtual void BlitToDeviceBackbuffer(Vodir3DTexture& texture, bool flag, const NRectangleT<float>* source,
                                        const NRectangleT<float>* destination) = 0;
    // The base caches neither viewports nor scissor rectangles; the backend alone tracks them.
    virtual void SetViewports(unsigned count, const Vodir3D::Viewport* viewports) = 0;
    virtual void SetScissorRects(unsigned count, const Vodir3D::Rect* rects) = 0;
    // An array reference, so exactly four floats must be passed.
    virtual void SetBlendColor(const float (&color)[4]) = 0;
    virtual void SetSampleMask(bool enable, unsigned mask) = 0;
    virtual void SetShouldMatchD3DCoordinates(bool match) = 0;
    // Returns a plain int rather than an enumeration.
    virtual int GetCoordinateSystem() const = 0;
    virtual void SetComputePipelineShader(Vodir3DShader* shader) = 0;
    // Whether the set can draw: it has a vertex-producing stage, and geometry only where the device has it.
    virtual bool SetRenderPipelineShaders(Vodir3DShader* const (&shaders)[Vodir3D::kRenderStageCount]) = 0;
    // Takes exactly kColorAttachmentCount colour views plus a separate depth-stencil view. The
    // base caches none of these.
    virtual void SetRenderPipelineRenderTargets(Vodir3DResourceView* const (&targets)[Vodir3D::kColorAttachmentCount],
                                                Vodir3DResourceView* depthStencil) = 0;
    // Used for passes with no attachments, where size and sample count can't be taken from a
    // target.
    virtual void SetRenderPipelineAttachmentlessParameters(NSizeT<unsigned> size, unsigned sampleCount) = 0;
    // These three have base versions, unlike the other pipeline setters here. Each pairs with the
    // matching SetShaderStage setter for one stage.
    virtual void ClearShaderStageResources(Vodir3D::ShaderType type);
    virtual void ClearShaderStageConstantBuffers(Vodir3D::ShaderType type);
    virtual void ClearShaderStageIcbBuffer(Vodir3D::ShaderType type);
    virtual void AttachVodirNetOverlay(void* overlay);
    virtual void DetachVodirNetOverlay();
    virtual void AttachView(void* view);
    virtual void DetachView(void* view);
    // slot picks one of the kSlotCount entries of mOverlays. GetOverlay and GetOverlayCount read
    // the outcome back.
    virtual void AttachK3DOverlay(IVodir3DDeviceOverlay* overlay, IVodir3DDeviceOverlay::PrioritySlot slot);
    virtual void DetachK3DOverlay(IVodir3DDeviceOverlay* overlay, IVodir3DDeviceOverlay::PrioritySlot slot);

    // Draws and dispatches.
    virtual bool DrawPrimitives(unsigned firstVertex, unsigned vertexCount) = 0;
    virtual bool DrawInstancedPrimitives(unsigned firstVertex, unsigned vertexCount, unsigned instanceCount,
                                         unsigned firstInstance) = 0;
    virtual bool DrawInstancedIndirectPrimitives(Vodir3DBuffer& arguments, unsigned offset) = 0;
    // baseVertex is signed so it can shift indices down as well as up. indexOffset is an unsigned
    // long rather than an unsigned.
    virtual bool DrawIndexedPrimitives(unsigned indexCount, Vodir3D::Index index, unsigned long indexOffset,
                                       int baseVertex) = 0;
    // The shorter overload, without baseVertex or firstInstance.
    virtual bool DrawIndexedInstancedPrimitives(unsigned indexCount, Vodir3D::Index index, unsigned long indexOffset,
                                                unsigned instanceCount) = 0;
    virtual bool DrawIndexedInstancedPrimitives(unsigned indexCount, Vodir3D::Index index, unsigned long indexOffset,
                                                unsigned instanceCount, int baseVertex, unsigned firstInstance) = 0;
    virtual bool DrawIndexedInstancedIndirectPrimitives(Vodir3DBuffer& arguments, Vodir3D::Index index,
                                                        unsigned offset) = 0;
    virtual bool DrawPrimitivesForOverlay(unsigned firstVertex, unsigned vertexCount) = 0;
    virtual bool DrawIndexedPrimitivesForOverlay(unsigned indexCount, Vodir3D::Index index, unsigned long indexOffset,
                                                 int baseVertex) = 0;
    // Group counts are unsigned long in each dimension.
    virtual bool DispatchCompute(unsigned long x, unsigned long y, unsigned long z) = 0;
    virtual bool DispatchComputeIndirect(Vodir3DBuffer& arguments, unsigned offset) = 0;
    // Emulated stages (vertex, hull and geometry work run as compute): none in the base. Outputs and
    // patch-constant and counter buffers may be null.
    virtual bool DispatchPrimitives(unsigned, unsigned, Vodir3DBuffer*, unsigned) { return false; }
    virtual bool DispatchInstancedPrimitives(unsigned, unsigned, unsigned, unsigned, Vodir3DBuffer*, unsigned)
    {
        return false;
    }
    // The parameterless variants take their inputs from state set elsewhere. Like the rest of this
    // group they return false unless overridden.
    virtual bool DispatchInstancedIndirectPrimitives() { return false; }
    virtual bool DispatchIndexedInstancedPrimitives(unsigned, Vodir3D::Index, unsigned long, unsigned, int, unsigned,
                                                    Vodir3DBuffer*, unsigned)
    {
        return false;
    }
    virtual bool DispatchIndexedInstancedIndirectPrimitives(Vodir3DBuffer&, unsigned, Vodir3D::Index, unsigned long,
                                                            Vodir3DBuffer*, unsigned, unsigned)
    {
        return false;
    }
    virtual bool DispatchPatchPrimitives() { return false; }
    virtual bool DispatchPatchInstancedPrimitives(unsigned, unsigned, unsigned, unsigned, Vodir3DBuffer&, unsigned,
                                                  Vodir3DBuffer*, unsigned, Vodir3DBuffer*, unsigned)
    {
        return false;
    }
    virtual bool DispatchPatchInstancedIndirectPrimitives() { return false; }
    virtual bool DispatchPatchIndexedInstancedPrimitives(unsigned, Vodir3D::Index, unsigned long, unsigned, int,
                                                         unsigned, Vodir3DBuffer&, unsigned, Vodir3DBuffer*, unsigned,
                                                         Vodir3DBuffer*, unsigned)
    {
        return false;
    }
    virtual bool DispatchPatchIndexedInstancedIndirectPrimitives() { return false; }
    virtual bool DrawPatchPrimitives() { return false; }
    virtual bool DrawPatchInstancedPrimitives(unsigned, unsigned, unsigned, unsigned, unsigned, Vodir3DBuffer&,
                                              unsigned)
    {
        return false;
    }
    virtual bool DrawPatchInstancedIndirectPrimitives() { return false; }
    virtual bool DrawPatchIndexedInstancedPrimitives(unsigned, Vodir3D::Index, unsigned long, unsigned, int, unsigned,
                                                     unsigned, Vodir3DBuffer&, unsigned)
    {
        return false;
    }
    virtual bool DrawPatchIndexedInstancedIndirectPrimitives() { return false; }
    // The input (vertex output) buffer is null when the vertex program writes nothing.
    virtual bool DispatchGSInstanced(Vodir3D::Index, unsigned, unsigned, unsigned, unsigned long, int,
                                     Vodir3DBuffer*, unsigned, Vodir3DBuffer*, unsigned, Vodir3DBuffer*,
                                     unsigned)
    {
        return false;
    }
    virtual bool DispatchGSInstancedIndirect(Vodir3D::Index, unsigned long, Vodir3DBuffer&, unsigned, Vodir3DBuffer&,
                                             unsigned, Vodir3DBuffer*, unsigned, Vodir3DBuffer*, unsigned, unsigned)
    {
        return false;
    }
    // Also false in the base, together with the non-indirect form below.
    virtual bool DrawPostGSInstancedIndirect(Vodir3D::Primitive, Vodir3DBuffer&, unsigned) { return false; }
    virtual bool DrawPostGSInstanced(Vodir3D::Primitive, unsigned, unsigned, unsigned, unsigned) { return false; }
    // A no-op in the base.
    virtual void LayeredRenderTargetWorkaroundPostGSBlit() {}
    // Pure. mPrimitive and mControlPoints are private, so StorePrimitiveType is the only way an
    // override can update what GetPrimitiveType and GetControlPoints report.
    virtual void SetPrimitiveType(Vodir3D::Primitive primitive, unsigned controlPoints) = 0;
    virtual void TextureBarrier() {}

    // The base locks nothing; backends with a device thread lock here.
    virtual bool LockContext() { return true; }
    // Both return true in the base, so a caller that checks the result sees success on devices
    // that lock nothing.
    virtual bool UnlockContext() { return true; }
    // False unless a backend overrides it.
    virtual bool HasDrawable() const { return false; }
    virtual void Update() {}
    // Serves the debug GUI, the profiler and the overlays; backends call it from their presentation.
    virtual void Swap();
    // Serves a pending screenshot request.
    virtual void FinishSwap();
    // Whether an image was produced.
    virtual bool GetImageOfContext(const NRectangleT<float>& rect, CImage& image) = 0;
    // flagA and flagB are passed by reference and written by the backend.
    virtual bool GetImageOfContextDrawBuffer(Vodir3D::Attachment attachment, bool& flagA, bool& flagB,
                                             CImage& image) = 0;
    virtual void PrepareForOverlayDraw() = 0;
    virtual void SetVSyncInterval(int) {}
    virtual void SetWindow(CVodirWindow* window);
    virtual CVodirWindow* GetWindow() const { return mWindow; }
    virtual void SetHDRMode(Vodir3D::HDRMode) {}
    virtual void SetHDRMetadata(const Vodir3D::HDRMetadata*) {}
    virtual bool SupportsHDRMode(Vodir3D::HDRMode mode, const CVodirDisplay& display) const;
    // True in the base, so callers see success on devices without drawables.
    virtual bool SetDrawable() { return true; }
    virtual void Hide3DView() = 0;
    virtual void Show3DView() = 0;
    // Null unless a backend shares a group.
    virtual void* GetShareGroup() const { return nullptr; }
    virtual bool HasRenderbufferSupport(Vodir3D::Format format, unsigned sampleCount) = 0;
    virtual void BreakInDebugger() = 0;
    // Returns mFrameBufferSize, which keeps its default-constructed value until
    // SetFrameBufferSizeBase stores one.
    virtual NSizeT<float> GetFrameBufferSize() const { return mFrameBufferSize; }
    // Backends store through SetFrameBufferSizeBase.
    virtual bool SetFrameBufferSize(const NSizeT<float>&) { return false; }
    // A virtual call, so a backend that overrides GetFrameBufferSize changes this default too.
    virtual NSizeT<float> GetBackBufferSize() const { return GetFrameBufferSize(); }
    virtual void SetFullscreenState(bool) {}
    virtual void SetMaxFramesPerSecond(unsigned) {}
    // Claims every capability for every format unless a backend overrides it.
    virtual bool HasFormatCap(Vodir3D::Format, uint32_t) const { return true; }
    virtual float GetDepthBiasEpsilon(Vodir3D::Format format) = 0;
    virtual void PushDebugGroup(const char* name) = 0;
    virtual void PopDebugGroup() = 0;
    virtual void InsertEventMarker(const char* name) = 0;
    virtual double GetGPUFrameTime() const = 0;
    virtual void InitializeDebugMenu() {}
    // Both counts are zero in the base, where nothing runs in the background.
    virtual unsigned GetNumPendingShaderCompilations() const { return 0; }
    virtual unsigned GetNumActiveBackgroundWorkerThreads() const { return 0; }
    virtual void SetHighRateBackgroundWork(bool) {}
    // Null in the base, so callers must handle a missing dummy shader.
    virtual Vodir3DShader* GetDummyFragmentShader() { return nullptr; }
    virtual void BeginCaptureScope() {}
    virtual void EndCaptureScope() {}
    // Stores the offset directly, with no backend hook, unlike the state setters below.
    virtual void SetBackBufferOffsetY(float offset) { mBackBufferOffsetY = offset; }
    // The three allocators do nothing in the base and leave the out-pointers untouched, so callers
    // should initialise them before the call.
    virtual void AllocateDrawInstancedIndirectArgumentBuffer(unsigned, unsigned, unsigned, unsigned, Vodir3DBuffer**,
                                                             unsigned*)
    {
    }
    virtual void AllocateDrawIndirectArgumentBuffer(Vodir3DBuffer&, unsigned, Vodir3DBuffer**, unsigned*) {}
    virtual void AllocateDispatchThreadgroupsArgumentBuffer(Vodir3DBuffer&, unsigned, Vodir3DBuffer**, unsigned*) {}
    // Called by every resource's constructor, and by its destructor while the device lives.
    virtual void InsertResource(Vodir3DResource&) {}
    virtual void RemoveResource(Vodir3DResource&) {}
    // Both post hooks are no-ops in the base.
    virtual void PostDraw() {}
    virtual void PostDispatch() {}
    // Sets the window, the debug GUI, the profiler and the dummy constant buffer.
    virtual void FinishInit(CVodirWindow* window);
    // The sizes textures may have; CreateTexture refuses descriptions beyond them (CheckTextureDesc).
    virtual Vodir3DTextureLimits GetTextureLimits() const { return Vodir3DTextureLimits(); }

    // Whether a texture description is within the device's limits (sizes computed in 64 bits).
    bool CheckTextureDesc(const Vodir3DTextureDesc& desc) const;

    // HasCaps reports mCapsSet, which starts false. Before capabilities are set, the bits read as
    // zero and the limits and floats as zeros.
    void SetCaps(const std::bitset<64>& bits, const std::array<int, kCapabilityLimits>& limits,
                 const std::array<float, 2>& floats);
    bool HasCaps() const { return mCapsSet; }
    const std::array<float, 2>& GetCapFloats() const { return mCapFloats; }
    // The front-end device that owns this one (not owned here).
    void SetOwner(void* owner) { mOwner = owner; }
    void* GetOwner() const { return mOwner; }
    const std::bitset<64>& GetCapBits() const { return mCapBits; }
    const std::array<int, kCapabilityLimits>& GetCapLimits() const { return mCapLimits; }

    // value is untyped, so the number of bytes read from it depends on type. Entries are keyed by
    // name in mSpecConstants.
    void SetSpecConstant(const std::string& name, Vodir3D::SpecConstantType type, const void* value);
    // Points into mSpecConstants. An unordered_map keeps element addresses across rehashing but
    // not across erasure, so don't hold the pointer over anything that could remove the entry.
    const SpecConstant* GetSpecConstant(const std::string& name, Vodir3D::SpecConstantType type) const;

    // Writes mFrameBufferSize, the value GetFrameBufferSize returns.
    void SetFrameBufferSizeBase(NSizeT<float> size);
    bool IsNVidiaCard() const;
    bool IsAMDCard() const;
    bool IsIntelCard() const;
    void DisposeResources();
    void DestroyWarmer();

    // State setters.
    void SetShaderStageResource(Vodir3D::ShaderType type, unsigned slot, Vodir3DResourceView* view);
    // slot must be below kSamplerSlots to be cached.
    void SetShaderStageSampler(Vodir3D::ShaderType type, unsigned slot, Vodir3DSamplerState* sampler);
    // A size of all ones matches the cleared-slot marker noted on ConstantBufferBinding::size.
    void SetShaderStageConstantBuffer(Vodir3D::ShaderType type, unsigned slot, Vodir3DBuffer* buffer, unsigned offset,
                                      unsigned size);
    void SetShaderStageIcbBuffer(Vodir3D::ShaderType type, Vodir3DBuffer* buffer);
    // counterView is cached in its own table, mCounterViews, and read back through
    // GetPipelineCounterView.
    void SetPipelineUnorderedAccessView(Vodir3D::PipelineType pipeline, unsigned slot, Vodir3DResourceView* view,
                                        Vodir3DResourceView* counterView);
    void SetBlendState(Vodir3DBlendState* state);
    // The stencil reference and depth bounds are cached alongside the state. Before the first call
    // the bounds read as 0 and 1.
    void SetDepthStencilState(Vodir3DDepthStencilState* state, unsigned stencilReference, float depthBoundsMin,
                              float depthBoundsMax);
    void SetRasterizerState(Vodir3DRasterizerState* state);
    void SetVertexArray(Vodir3DVertexArray* array);

    // Cached bindings, read by the backend (null or zero outside the ranges).
    Vodir3DResourceView* GetShaderStageResource(Vodir3D::ShaderType type, unsigned slot) const;
    Vodir3DSamplerState* GetShaderStageSampler(Vodir3D::ShaderType type, unsigned slot) const;
    // Returns a copy, so a later bind doesn't change a binding already read.
    ConstantBufferBinding GetShaderStageConstantBuffer(Vodir3D::ShaderType type, unsigned slot) const;
    Vodir3DBuffer* GetShaderStageIcbBuffer(Vodir3D::ShaderType type) const;
    Vodir3DResourceView* GetPipelineUnorderedAccessView(Vodir3D::PipelineType pipeline, unsigned slot) const;
    Vodir3DResourceView* GetPipelineCounterView(Vodir3D::PipelineType pipeline, unsigned slot) const;
    // These getters return the cached pointers without ownership. They are null until the matching
    // setter runs.
    Vodir3DBlendState* GetBlendState() const { return mBlendState; }
    Vodir3DDepthStencilState* GetDepthStencilState() const { return mDepthStencilState; }
    unsigned GetStencilReference() const { return mStencilReference; }
    float GetDepthBoundsMin() const { return mDepthBoundsMin; }
    float GetDepthBoundsMax() const { return mDepthBoundsMax; }
    Vodir3DRasterizerState* GetRasterizerState() const { return mRasterizerState; }
    Vodir3DVertexArray* GetVertexArray() const { return mVertexArray; }

    const Vodir3DConfig& GetConfig() const { return mConfig; }
    uint32_t GetBufferCount() const { return mBufferCount; }
    Vodir3D::API GetAPI() const { return mAPI; }
    // Dereferences mGPU without a check, so mGPU must point at a GPU that outlives the device.
    const CVodirGPU& GetGPU() const { return *mGPU; }
    float GetBackBufferOffsetY() const { return mBackBufferOffsetY; }
    // Zero until StorePrimitiveType runs, matching the None primitive.
    unsigned GetControlPoints() const { return mControlPoints; }
    Vodir3D::Primitive GetPrimitiveType() const { return mPrimitive; }
    // Returns a weak_ptr copy of mSelf. Its lock() yields null once no shared_ptr owns the device
    // any longer.
    std::weak_ptr<Vodir3DDevice> GetWeakHandle() const { return mSelf; }
    // Non-owning. Null while mDummyConstantBuffer is empty.
    Vodir3DBuffer* GetDummyConstantBuffer() const { return mDummyConstantBuffer.get(); }
    Vodir3DImGUI* GetGUI() const { return mGUI.get(); }
    // Null for slot 3 and above.
    IVodir3DDeviceOverlay* GetOverlay(unsigned slot) const { return slot < 3 ? mOverlays[slot] : nullptr; }
    unsigned GetOverlayCount() const { return mOverlayCount; }

    // Non-owning. The pointer dangles once mWarmer releases the warmer.
    Vodir3DWarmer* GetWarmer() const { return mWarmer.get(); }
    // Set by a Direct3D 10/11 front whose feature level is above 9.3.
    void SetFeatureLevelAbove9_3(bool above) { mFeatureLevelAbove9_3 = above; }
    bool IsFeatureLevelAbove9_3() const { return mFeatureLevelAbove9_3; }
    // Null unless statistics are shown.
    Vodir3DProfiler* GetProfiler() const { return mProfiler.get(); }
    void SetShowStatistics(bool show);
    // Null unless a listener was registered; the 3D layer registers none of its own.
    Vodir3DShaderCompilationListener* GetShaderCompilationListener() const { return mShaderCompilationListener; }
    // Stores the raw pointer only. The listener isn't owned, so reset it to null before the
    // listener is destroyed.
    void SetShaderCompilationListener(Vodir3DShaderCompilationListener* listener)
    {
        mShaderCompilationListener = listener;
    }

  protected:
    // Every hook is empty in the base, so a backend overrides only those whose state it must apply
    // to the GPU.
    virtual void SetSpecConstantImpl(const std::string&, Vodir3D::SpecConstantType, const void*) {}
    virtual void SetShaderStageConstantBufferImpl(Vodir3D::ShaderType, unsigned, Vodir3DBuffer*, unsigned, unsigned) {}
    virtual void SetShaderStageIcbBufferImpl(Vodir3D::ShaderType, Vodir3DBuffer*) {}
    virtual void SetShaderStageResourceImpl(Vodir3D::ShaderType, unsigned, Vodir3DResourceView*) {}
    virtual void SetShaderStageSamplerImpl(Vodir3D::ShaderType, unsigned, Vodir3DSamplerState*) {}
    virtual void SetPipelineUnorderedAccessViewImpl(Vodir3D::PipelineType, unsigned, Vodir3DResourceView*,
                                                    Vodir3DResourceView*)
    {
    }
    virtual void SetBlendStateImpl(Vodir3DBlendState*) {}
    virtual void SetDepthStencilStateImpl(Vodir3DDepthStencilState*, unsigned, float, float) {}
    virtual void SetRasterizerStateImpl(Vodir3DRasterizerState*) {}
    virtual void SetVertexArrayImpl(Vodir3DVertexArray*) {}

    // For the backend's SetPrimitiveType.
    void StorePrimitiveType(Vodir3D::Primitive primitive, unsigned controlPoints)
    {
        mPrimitive = primitive;
        mControlPoints = controlPoints;
    }

    // Starts as None. Protected so that a backend can set it.
    Vodir3D::API mAPI = Vodir3D::API::None;
    // Two zeroed 64-bit words, 128 bits in all, that backends may set.
    uint64_t mDriverWorkarounds[2] = {0, 0};
    // Zero until a backend sets it.
    uint32_t mShaderFeatures = 0;
    Vodir3DShaderCompilationListener* mShaderCompilationListener = nullptr;
    bool mFeatureLevelAbove9_3 = false;

  private:
    // State objects unbind themselves from the device when they die while current.
    friend class Vodir3DBlendState;
    friend class Vodir3DDepthStencilState;
    friend class Vodir3DRasterizerState;
    friend class Vodir3DVertexArray;

    void Register();
    void Unregister();
    static void RunScreenshotTask(Vodir3DDevice& device);

    // Held by value, so later changes to the caller's configuration don't reach the device.
    Vodir3DConfig mConfig;
    uint32_t mBufferCount = 0;
    // Raw and not owned. GetWindow returns it as is.
    CVodirWindow* mWindow = nullptr;
    const CVodirGPU* mGPU;
    float mBackBufferOffsetY = 0.0f;
    unsigned mControlPoints = 0;

    std::bitset<64> mCapBits;
    std::array<int, kCapabilityLimits> mCapLimits{};
    std::array<float, 2> mCapFloats{};
    bool mCapsSet = false;
    void* mOwner = nullptr;

    // Indexed by stage, then slot. Value-initialised to null, so unbound slots read back as null.
    Vodir3DResourceView* mResourceViews[Vodir3D::kStageCount][kResourceViewSlots] = {};
    Vodir3DResourceView* mUnorderedAccessViews[Vodir3D::kPipelineTypeCount][kUnorderedAccessSlots] = {};
    // Parallel to mUnorderedAccessViews: the same pipeline and slot indices, one counter view per
    // UAV slot.
    Vodir3DResourceView* mCounterViews[Vodir3D::kPipelineTypeCount][kUnorderedAccessSlots] = {};
    // Zero-initialised: each slot starts with a null buffer and a zero offset and size.
    ConstantBufferBinding mConstantBuffers[Vodir3D::kStageCount][kConstantBufferSlots] = {};
    // A single buffer per stage, with no slot index.
    Vodir3DBuffer* mIcbBuffers[Vodir3D::kStageCount] = {};
    Vodir3DSamplerState* mSamplers[Vodir3D::kStageCount][kSamplerSlots] = {};

    NSizeT<float> mFrameBufferSize;
    Vodir3D::Primitive mPrimitive = Vodir3D::Primitive::None;
    Vodir3DBlendState* mBlendState = nullptr;
    Vodir3DDepthStencilState* mDepthStencilState = nullptr;
    unsigned mStencilReference = 0;
    float mDepthBoundsMin = 0.0f;
    float mDepthBoundsMax = 1.0f;
    Vodir3DRasterizerState* mRasterizerState = nullptr;
    Vodir3DVertexArray* mVertexArray = nullptr;

    // Keyed by the name passed to SetSpecConstant. A repeated name reuses the one entry, since map
    // keys are unique.
    std::unordered_map<std::string, SpecConstant> mSpecConstants;
    // Owns the device with an empty deleter; resources hold weak references to learn whether it lives.
    std::shared_ptr<Vodir3DDevice> mSelf;

    // These unique_ptrs own their objects, so the getters above hand out borrowed pointers that
    // die with them.
    std::unique_ptr<Vodir3DProfiler> mProfiler;
    std::unique_ptr<Vodir3DImGUI> mGUI;
    // Tracked apart from mGUI, so a GUI object can exist before it is set up.
    bool mGUIInitialised = false;
    std::unique_ptr<Vodir3DWarmer> mWarmer;
    std::unique_ptr<Vodir3DBuffer> mDummyConstantBuffer;

    // Not owned. Attach and detach change these entries, and mOverlayCount counts them.
    IVodir3DDeviceOverlay* mOverlays[IVodir3DDeviceOverlay::kSlotCount] = {};
    unsigned mOverlayCount = 0;
};

// The Metal backend's factory. Start-up registers it (an explicit call: static registrations are dropped
// from static libraries); until then Vodir3DCreateMetalDevice makes no device.
using Vodir3DMetalDeviceFactory = std::function<std::unique_ptr<Vodir3DDevice>(
    const CVodirGPU& gpu, unsigned a, unsigned b, unsigned c, unsigned d, const Vodir3DConfig& config)>;
// The factory is stored as a std::function. Its signature has no window, unlike Create.
void Vodir3DSetMetalDeviceFactory(Vodir3DMetalDeviceFactory factory);
// Takes the same four numbers and configuration as the factory type, and no window.
std::unique_ptr<Vodir3DDevice> Vodir3DCreateMetalDevice(const CVodirGPU& gpu, unsigned a, unsigned b, unsigned c,
                                                        unsigned d, const Vodir3DConfig& config);
