#pragma once

#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DImGUI.h"
#include "Device/Vodir3DQuery.h"
#include "Device/Vodir3DShader.h"
#include "Device/Vodir3DShaderReflection.h"
#include "Device/Vodir3DStates.h"
#include "Device/Vodir3DTexture.h"
#include "Metal/CMetalDeviceBase.h"
#include "Metal/CMetalPassKeys.h"
#include "MTLRenderPass.h"
#include "NMutex.h"
#include "NSemaphore.h"

#include <map>
#include <memory>
#include <vector>

class CBackgroundWorkQueue;
class CMetalComputePipelineCache;
class CMetalRenderPipelineCache;
class CMetalBufferPool;
class CMetalCommandQueue;
class CMetalDeviceBufferBacking;

// The Metal implementation of the device interface. Made by the factory, it opens the system Metal device,
// computes its capabilities and creates its command queue.
class CMetalDevice : public CMetalDeviceBase
{
  public:
    // Bits of metalFeatureBits that the backend reads.
    enum FeatureBit : unsigned
    {
        kFeatureCompareSamplers = 4,
        kFeatureResolveAndStore = 7,
        kFeatureResolveAndStoreLater = 18,
        kFeatureDepth16 = 33,
        kFeatureDepth24Stencil8 = 34,
        kFeaturePacked16BitColor = 35,
        kFeatureOneComponentVertexFormats = 36,
        kFeatureCaptureScopes = 38,
        kFeatureDebugGroups = 39,
        kFeatureUntrackedResources = 40,
        kFeatureNonUniformThreadgroups = 41,
        kFeatureTimedPresents = 42,
        kFeatureMaxTotalThreadsPerThreadgroup = 46,
        kFeatureConcurrentCompute = 47,
    };

    // Size class of pooled device buffers: allocations of `allocationSize` bytes cut into `elementSize`
    // slices.
    struct CBinDescription
    {
        uint64_t elementSize;
        uint64_t allocationSize;
        uint32_t emptiedAllocationsKept;
    };

    CMetalDevice(const CVodirGPU& gpu, unsigned a, unsigned b, unsigned c, unsigned d,
                 const Vodir3DConfig& config);
    ~CMetalDevice() override;

    // The system default Metal device (+1), whatever the GPU.
    static MTLDevice GetMetalDeviceByGPU(const CVodirGPU& gpu);

    // Opens the Metal device, fills the sample-count table and the capabilities and makes the one-time
    // objects; false without a Metal device.
    bool CreateMTLDevice(unsigned a, unsigned b, unsigned c, unsigned d);
    void FinishInit(CVodirWindow* window) override;

    bool LockContext() override;
    bool UnlockContext() override;

    MTLCommandQueue GetCMTLCommandQueue() override;
    uint64_t GetCurrentAllocatedVRAM() override { return 0; }
    uint64_t GetRecommendedWorkingSetSize() override;

    // Called by the command queue for every buffer opened and completed (completed: on a Metal thread).
    void OnCommandBufferOpened(uint64_t id);
    void OnCommandBufferCompleted(uint64_t id);

    bool HasMetalFeature(FeatureBit bit) const { return (metalFeatureBits >> bit & 1) != 0; }
    MTLDevice GetMTLDevice() const { return mMetalDevice; }
    CMetalCommandQueue* GetCommandQueue() const { return mCommandQueue.get(); }
    const std::vector<CBinDescription>& GetBufferPoolBins() const { return mBufferPoolBins; }
    // A pooled backing when pools are on and `poolAllowed`, else a direct one; null when the memory cannot
    // be had.
    std::unique_ptr<CMetalDeviceBufferBacking> CreateBufferBacking(NSUInteger options, uint64_t stride,
                                                                   const void* data, uint64_t allocatedSize,
                                                                   bool poolAllowed, bool mappable,
                                                                   const NString& name);
    // The pool for these resource options (made on first request); null when pools are off.
    CMetalBufferPool* GetBufferPool(NSUInteger options, bool mappable);
    // Buffer sizes are rounded up to this; copies at other offsets need the compute copy.
    uint64_t GetBufferSizeAlignment() const
    {
        return GetCapLimits()[25] > 0 ? uint64_t(GetCapLimits()[25]) : 1;
    }
    uint64_t GetMaxPooledBufferSize() const { return mMaxPooledBufferSize; }
    uint64_t GetGPUMemorySize() const { return mGPUMemorySize; }
    uint64_t GetVRAMBudget() const { return mVRAMBudget; }
    int GetVSyncInterval() const { return mVSyncInterval; }
    uint32_t GetShaderFeatureWord() const { return mShaderFeatures; }
    uint64_t GetDriverWorkarounds(unsigned set) const { return set < 2 ? mDriverWorkarounds[set] : 0; }

    // The interface's operations that later parts of the backend fill; until then they do nothing.
    const char* GetAPIName() override { return "Metal"; }
    uint32_t GetAPIVersion() const override { return 1; }
    uint32_t GetDriverVersion() const override { return 1; }
    std::unique_ptr<Vodir3DBlendState> CreateBlendState(const Vodir3DBlendDesc& desc) override;
    std::unique_ptr<Vodir3DBuffer> CreateBuffer(const Vodir3DBufferDesc& desc, const void* data,
                                                const NString& name, bool) override;
    // `force`: a device buffer whatever the description (the command queue's own buffers).
    std::unique_ptr<Vodir3DBuffer> CreateBuffer(const Vodir3DBufferDesc& desc, const void* data, bool force,
                                                const NString& name, bool);
    std::unique_ptr<Vodir3DDepthStencilState> CreateDepthStencilState(const Vodir3DDepthStencilDesc& desc) override;
    std::unique_ptr<Vodir3DImGUI> CreateGUI() override { return nullptr; }
    std::unique_ptr<IVodir3DDeviceOverlay> CreateOverlay() override { return nullptr; }
    std::unique_ptr<Vodir3DQuery> CreateQuery(Vodir3D::QueryType) override { return nullptr; }
    std::unique_ptr<Vodir3DRasterizerState> CreateRasterizerState(const Vodir3DRasterizerDesc& desc) override;
    std::unique_ptr<Vodir3DSamplerState> CreateSamplerState(const Vodir3DSamplerDesc& desc) override;
    std::unique_ptr<Vodir3DShaderReflection> CreateShaderReflection(Vodir3D::ShaderType type,
                                                                    Vodir3D::ShaderLanguage) const override;
    // Null unless the reflection is a Metal one.
    std::unique_ptr<Vodir3DShader> CreateShader(std::unique_ptr<Vodir3DShaderReflection> reflection) override;
    // The queue the shader and pipeline futures run on, started on first use.
    CBackgroundWorkQueue* GetBackgroundWorkQueue();
    CMetalRenderPipelineCache* GetRenderPipelineCache() const { return mRenderPipelineCache.get(); }
    CMetalComputePipelineCache* GetComputePipelineCache() const { return mComputePipelineCache.get(); }
    // Null, nothing allocated, for a description beyond the device's limits.
    std::unique_ptr<Vodir3DTexture> CreateTexture(const Vodir3DTextureDesc& desc,
                                                  const std::vector<Vodir3DSubresourceDataDesc>& initialData,
                                                  bool deferCreation, const char* name) override;
    std::unique_ptr<Vodir3DVertexArray> CreateVertexArray(const Vodir3DVertexInputDesc* elements, unsigned elementCount,
                                                          const unsigned* slotDivisors, const bool* slotPatchFlags,
                                                          unsigned slotCount) override;
    Vodir3D::ShaderLanguage GetShaderLanguage(Vodir3D::ShaderType) const override
    {
        return Vodir3D::ShaderLanguage::Metal;
    }
    void Flush(bool wait) override;
    void BlitToDeviceBackbuffer(Vodir3DTexture&, bool, const NRectangleT<float>*,
                                const NRectangleT<float>*) override
    {
    }
    void SetViewports(unsigned, const Vodir3D::Viewport*) override {}
    void SetScissorRects(unsigned, const Vodir3D::Rect*) override {}
    void SetBlendColor(const float (&)[4]) override {}
    void SetSampleMask(bool, unsigned) override {}
    void SetShouldMatchD3DCoordinates(bool) override {}
    int GetCoordinateSystem() const override { return 1; }
    void SetComputePipelineShader(Vodir3DShader*) override {}
    void SetRenderPipelineShaders(Vodir3DShader* const (&)[Vodir3D::kRenderStageCount]) override {}
    void SetRenderPipelineRenderTargets(Vodir3DResourceView* const (&)[Vodir3D::kColorAttachmentCount],
                                        Vodir3DResourceView*) override
    {
    }
    void SetRenderPipelineAttachmentlessParameters(NSizeT<unsigned>, unsigned) override {}
    bool DrawPrimitives(unsigned, unsigned) override { return false; }
    bool DrawInstancedPrimitives(unsigned, unsigned, unsigned, unsigned) override { return false; }
    bool DrawInstancedIndirectPrimitives(Vodir3DBuffer&, unsigned) override { return false; }
    bool DrawIndexedPrimitives(unsigned, Vodir3D::Index, unsigned long, int) override { return false; }
    bool DrawIndexedInstancedPrimitives(unsigned, Vodir3D::Index, unsigned long, unsigned) override
    {
        return false;
    }
    bool DrawIndexedInstancedPrimitives(unsigned, Vodir3D::Index, unsigned long, unsigned, int,
                                        unsigned) override
    {
        return false;
    }
    bool DrawIndexedInstancedIndirectPrimitives(Vodir3DBuffer&, Vodir3D::Index, unsigned) override
    {
        return false;
    }
    bool DrawPrimitivesForOverlay(unsigned, unsigned) override { return false; }
    bool DrawIndexedPrimitivesForOverlay(unsigned, Vodir3D::Index, unsigned long, int) override
    {
        return false;
    }
    bool DispatchCompute(unsigned long, unsigned long, unsigned long) override { return false; }
    bool DispatchComputeIndirect(Vodir3DBuffer&, unsigned) override { return false; }
    void SetPrimitiveType(Vodir3D::Primitive primitive, unsigned controlPoints) override
    {
        StorePrimitiveType(primitive, controlPoints);
    }
    bool GetImageOfContext(const NRectangleT<float>&, CImage&) override { return false; }
    bool GetImageOfContextDrawBuffer(Vodir3D::Attachment, bool&, bool&, CImage&) override { return false; }
    void PrepareForOverlayDraw() override {}
    void Hide3DView() override {}
    void Show3DView() override {}
    bool HasRenderbufferSupport(Vodir3D::Format, unsigned) override { return false; }
    void BreakInDebugger() override {}
    float GetDepthBiasEpsilon(Vodir3D::Format) override { return 0.0f; }
    void PushDebugGroup(const char* name) override;
    void PopDebugGroup() override;
    void InsertEventMarker(const char* name) override;
    double GetGPUFrameTime() const override { return 0.0; }

  protected:
    void SetVSyncIntervalBase(int interval) { mVSyncInterval = interval; }

  private:
    void InitCaps();
    void FillSampleCountTable();
    void InitializeOneTimeObjects();
    void DestroyOneTimeObjects();
    uint64_t ComputeBudget() const;

    MTLDevice mMetalDevice; // retained
    NMutex mContextMutex{3000};
    NMutex mBackgroundQueueMutex{3000};
    std::unique_ptr<CBackgroundWorkQueue> mBackgroundQueue;
    std::unique_ptr<CMetalRenderPipelineCache> mRenderPipelineCache;
    std::unique_ptr<CMetalComputePipelineCache> mComputePipelineCache;

    bool mUseCoalescedClears;
    bool mAsyncPipelineStateCreation;
    bool mAsyncShaderCreation;
    bool mAllResourcesUntracked;
    bool mDisableLazyBufferBinding;
    bool mUsePassBatching;
    uint32_t mCleanupBindingThreshold;
    bool mCleanupBindings;
    bool mUseDeviceBufferPools;
    uint64_t mMaxBufferBlitAsComputeBlitSize;
    bool mUseErrorBasedPresentTiming;

    int32_t mVSyncInterval = 0;
    double mMinimumPresentDuration = 0.0;

    MTLRenderPassDescriptor mClearPassDescriptor;
    MTLRenderPassDescriptor mClearDepthStencilPassDescriptor;
    MTLRenderPassDescriptor mResolvePassDescriptor;
    MTLRenderPassDescriptor mBlitPassDescriptor;
    MTLRenderPassDescriptor mScaledBlitPassDescriptor;
    MTLRenderPassDescriptor mRenderPassDescriptor;
    MTLRenderPassDescriptor mOverlayPassDescriptor;
    bool mOverlayPassOpen = false;
    std::vector<Vodir3D::Viewport> mViewports{Vodir3D::Viewport{0, 0, 0, 0, 0, 0}};
    std::vector<Vodir3D::Rect> mScissorRects{Vodir3D::Rect{}};
    uint64_t mRenderTargetWidth = ~uint64_t(0);
    uint64_t mRenderTargetHeight = ~uint64_t(0);
    uint32_t mPrimitiveTypeMetal = 3;
    uint32_t mDirtyState = ~0u;
    bool mAttachmentlessPass = false;
    bool mDrawableSizeDirty = true;

    std::unique_ptr<CMetalCommandQueue> mCommandQueue;

    uint8_t mPresentFrameStarted = 0;
    NSemaphore mPresentSemaphore{0};

    uint64_t mMaxPooledBufferSize = 0;
    std::vector<CBinDescription> mBufferPoolBins;
    NMutex mBufferPoolMutex{3000};
    std::map<NSUInteger, std::unique_ptr<CMetalBufferPool>> mBufferPools;
    std::map<NSUInteger, std::unique_ptr<CMetalBufferPool>> mMappableBufferPools;

    uint64_t mGPUMemorySize = 0;
    uint64_t mVRAMBudget = 0;
    uint64_t mVRAMBudgetLimit;
    uint64_t mVRAMBudgetReserve;

    double mNextPresentTime = 0.0;
    double mPresentSleep = 0.0;
    double mPresentErrors[3] = {};
    uint32_t mPresentErrorIndex = 0;
    uint64_t mPresentCommandIds[4] = {1, 0, 0, 0};
    uint32_t mPresentCount = 0;
    bool mPresentWithCommandBuffer;
};
