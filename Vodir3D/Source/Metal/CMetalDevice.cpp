/*
 * Sets up the Metal back end of the device. It reads the Metal options from the config and creates
 * the pipeline keys, the command queue, the pass descriptors, the buffer-pool bin table and both
 * pipeline caches, and it tears them down in a fixed order. It also provides factories for
 * buffers, states, vertex arrays, shaders and textures. Async work goes to a background queue made
 * on first use, buffer pools per option set track command-buffer opening and completion, and a
 * VRAM budget is derived from the GPU's memory, a reserve and a limit.
 */
#include "Metal/CMetalDevice.h"

#include "Core/CVodirGPU.h"
#include "Metal/CMetalBuffer.h"
#include "Metal/CMetalBufferPool.h"
#include "Metal/CMetalCaptureManager.h"
#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalComputePipelineKey.h"
#include "Metal/CMetalRenderPipelineKey.h"
#include "NRunLoop.h"
#include "Targets/iOS/Metal/CVodirMetalView.h"
#include "Metal/CMetalDeviceBufferBacking.h"
#include "Metal/CMetalComputePipelineCache.h"
#include "Metal/CMetalReflection.h"
#include "Metal/CMetalRenderPipelineCache.h"
#include "Metal/CMetalShader.h"
#include "Metal/CMetalStates.h"
#include "Metal/CMetalVertexArray.h"
#include "Threads/CBackgroundWorkQueue.h"
#include "Metal/CMetalTexture.h"
#include "NThread.h"

#include <algorithm>
#include <atomic>

namespace
{
// Set once, by the first device ever constructed.
bool sSlowGraphicsRate = false;
std::atomic<bool> sSlowGraphicsRateSet{false};

// Element size, allocation size and kept count of table A; table B allocates one element at a time.
struct BinRow
{
    uint64_t element;
    uint64_t allocation;
    uint32_t keptSingle;
};

// Element sizes rise from 256 bytes to 2097152 bytes, and the last one becomes
// mMaxPooledBufferSize.
constexpr BinRow kBufferPoolBins[] = {
    {256, 262144, 1024},   {512, 262144, 512},    {1024, 262144, 256},   {2048, 262144, 128},
    {4096, 262144, 64},    {6144, 786432, 128},   {8192, 1048576, 128},  {12288, 786432, 64},
    {16384, 1048576, 64},  {24576, 786432, 32},   {32768, 1048576, 32},  {49152, 1572864, 32},
    {65536, 2097152, 32},  {98304, 3145728, 32},  {131072, 4194304, 32}, {196608, 3145728, 16},
    {262144, 4194304, 16}, {393216, 3145728, 8},  {524288, 4194304, 8},  {786432, 3145728, 4},
    {1048576, 4194304, 4}, {2097152, 8388608, 4},
};
static_assert(std::size(kBufferPoolBins) == 22);

constexpr uint64_t kMegabyte = 1ull << 20;
} // namespace

// CMetalDeviceBase

CMetalDeviceBase::CMetalDeviceBase(const CVodirGPU& gpu, const Vodir3DConfig& config)
    : Vodir3DDevice(gpu, config)
{
    mAPI = Vodir3D::API::Metal;
    maxQueuedPresentOperations = config.Get<K3DConfig::Mtl::MetalMaxQueuedPresentOperations>();
    bool expected = false;
    // compare_exchange_strong succeeds for exactly one caller, so only the first device's setting
    // is stored, even when devices are built on several threads.
    if (sSlowGraphicsRateSet.compare_exchange_strong(expected, true))
        sSlowGraphicsRate = config.Get<K3DConfig::Mtl::SlowGraphicsRate>();
}

CMetalDeviceBase::~CMetalDeviceBase() = default;

void CMetalDeviceBase::DoGraphicsRateControl()
{
    // Each call pauses the caller with USleep(1000) only when the first device enabled the slow
    // rate.
    if (sSlowGraphicsRate)
        NThread::USleep(1000);
}

bool CMetalDeviceBase::GetSlowGraphicsRate()
{
    return sSlowGraphicsRate;
}

// CMetalDevice

CMetalDevice::CMetalDevice(const CVodirGPU& gpu, unsigned, unsigned, unsigned, unsigned,
                           const Vodir3DConfig& config)
    : CMetalDeviceBase(gpu, config)
{
    using Mtl = K3DConfig::Mtl;
    mUseCoalescedClears = config.Get<Mtl::UseCoalescedClears>();
    mAsyncPipelineStateCreation = config.Get<Mtl::AsyncPipelineStateCreation>();
    mAsyncShaderCreation = config.Get<Mtl::AsyncShaderCreation>();
    mAllResourcesUntracked = config.Get<Mtl::AllResourcesUntracked>();
    mDisableLazyBufferBinding = config.Get<Mtl::DisableLazyBufferBinding>();
    mUsePassBatching = config.Get<Mtl::UsePassBatching>();
    mCleanupBindingThreshold = config.Get<Mtl::CleanupBindingThreshold>();
    // A threshold of 0 turns binding cleanup off.
    mCleanupBindings = mCleanupBindingThreshold != 0;
    mUseDeviceBufferPools = config.Get<Mtl::UseDeviceBufferPools>();
    mMaxBufferBlitAsComputeBlitSize = config.Get<Mtl::MaxBufferBlitAsComputeBlitSize>();
    mUseErrorBasedPresentTiming = config.Get<Mtl::UseErrorBasedPresentTiming>();
    // The limit and reserve are configured in megabytes and kept in bytes, e.g. 512 becomes 512 <<
    // 20 = 536870912.
    mVRAMBudgetLimit = uint64_t(config.Get<Mtl::VRAMBudgetLimitMegabytes>()) << 20;
    mVRAMBudgetReserve = uint64_t(config.Get<Mtl::VRAMBudgetReserveMegabytes>()) << 20;
    mPresentWithCommandBuffer = config.Get<Mtl::PresentWithCommandBuffer>();

    mBlitPipelineKey = std::make_unique<CMetalRenderPipelineKey>();
    mBlitSubrectPipelineKey = std::make_unique<CMetalRenderPipelineKey>();
    mDepthToColourPipelineKey = std::make_unique<CMetalRenderPipelineKey>();
    mColourToDepthPipelineKey = std::make_unique<CMetalRenderPipelineKey>();
    mComputePipelineKey = std::make_unique<CMetalComputePipelineKey>();
    mRenderPipelineKey = std::make_unique<CMetalRenderPipelineKey>();
    mFillDepthPipelineKey = std::make_unique<CMetalRenderPipelineKey>();
    mFillColorPipelineKey = std::make_unique<CMetalRenderPipelineKey>();
    mOverlayPipelineKey = std::make_unique<CMetalRenderPipelineKey>();
    mCommandQueue = std::make_unique<CMetalCommandQueue>(*this, OnlyCreatedByCMetalDevice());

    // The main pass loads and stores every colour, depth and stencil attachment, so their contents
    // carry over between passes.
    for (MTLRenderPassColorAttachmentDescriptor& color : mRenderPassDescriptor.colorAttachments)
    {
        color.loadAction = MTLLoadActionLoad;
        color.storeAction = MTLStoreActionStore;
    }
    for (MTLRenderPassAttachmentDescriptor* attachment :
         {static_cast<MTLRenderPassAttachmentDescriptor*>(&mRenderPassDescriptor.depthAttachment),
          static_cast<MTLRenderPassAttachmentDescriptor*>(&mRenderPassDescriptor.stencilAttachment)})
    {
        attachment->loadAction = MTLLoadActionLoad;
        attachment->storeAction = MTLStoreActionStore;
    }
    // Only colour attachment 0 of the clear pass is cleared; the depth-stencil clear pass sets
    // only store actions here.
    mClearPassDescriptor.colorAttachments[0].loadAction = MTLLoadActionClear;
    mClearPassDescriptor.colorAttachments[0].storeAction = MTLStoreActionStore;
    mClearDepthStencilPassDescriptor.depthAttachment.storeAction = MTLStoreActionStore;
    mClearDepthStencilPassDescriptor.stencilAttachment.storeAction = MTLStoreActionStore;
    // The blit pass does not load earlier colour or depth contents, while the scaled blit pass
    // loads its colour target.
    mBlitPassDescriptor.colorAttachments[0].loadAction = MTLLoadActionDontCare;
    mBlitPassDescriptor.colorAttachments[0].storeAction = MTLStoreActionStore;
    mBlitPassDescriptor.colorAttachments[0].clearColor = MTLClearColorMake(0, 0, 0, 1);
    mBlitPassDescriptor.depthAttachment.loadAction = MTLLoadActionDontCare;
    mBlitPassDescriptor.depthAttachment.storeAction = MTLStoreActionStore;
    mScaledBlitPassDescriptor.colorAttachments[0].loadAction = MTLLoadActionLoad;
    mScaledBlitPassDescriptor.colorAttachments[0].storeAction = MTLStoreActionStore;
    mScaledBlitPassDescriptor.colorAttachments[0].clearColor = MTLClearColorMake(0, 0, 0, 1);
    mResolvePassDescriptor.colorAttachments[0].loadAction = MTLLoadActionLoad;
    mResolvePassDescriptor.depthAttachment.loadAction = MTLLoadActionLoad;
    mResolvePassDescriptor.stencilAttachment.loadAction = MTLLoadActionLoad;

    if (config.Get<K3DConfig::Mtl::EnableCaptureManager>())
        mCaptureManager = std::make_unique<CMetalCaptureManager>(*this);

    const bool singleBuffer = config.Get<Mtl::SingleBufferPerPoolAllocation>();
    for (const BinRow& row : kBufferPoolBins)
    {
        // With SingleBufferPerPoolAllocation a row becomes {element, element, keptSingle},
        // otherwise {element, allocation, 1}. In every row element × keptSingle equals allocation,
        // e.g. 256 × 1024 = 262144 and 2097152 × 4 = 8388608.
        mBufferPoolBins.push_back(singleBuffer ? CBinDescription{row.element, row.element, row.keptSingle}
                                               : CBinDescription{row.element, row.allocation, 1});
    }
    mMaxPooledBufferSize = mBufferPoolBins.back().elementSize;

    const CVodirGPU* current = CVodirGPU::GetCurrentGPU();
    // With no current GPU the memory size is 0, and so is any budget computed from it.
    mGPUMemorySize = current != nullptr ? uint64_t(current->vramMegabytes) * kMegabyte : 0;
    // The stored budget is set only with the explicit-API front end; GetRecommendedWorkingSetSize
    // computes it afresh on each call.
    if (config.Get<K3DConfig::Core::ExplicitAPIFrontEnd>())
        mVRAMBudget = ComputeBudget();
    // The caches are made last, and each is finalised as a warmer client right after creation.
    mRenderPipelineCache = std::make_unique<CMetalRenderPipelineCache>(*this);
    mRenderPipelineCache->FinaliseWarmerClient();
    mComputePipelineCache = std::make_unique<CMetalComputePipelineCache>(*this);
    mComputePipelineCache->FinaliseWarmerClient();
}

CMetalDevice::~CMetalDevice()
{
    // The warmer's objects destroy their pipelines through the cache, which it must no longer call otherwise.
    if (mComputePipelineCache)
        mComputePipelineCache->ShutdownWarmerClient();
    if (mRenderPipelineCache)
        mRenderPipelineCache->ShutdownWarmerClient();
    // The warmer goes after both caches have left it, but before the caches themselves are
    // destroyed below.
    DestroyWarmer();
    mRetiredArgumentBuffers.clear();
    mIndirectArgumentBuffer.reset();
    DisposeResources();
    DestroyOneTimeObjects();
    // The caches are destroyed after resources and one-time objects, and the command queue after
    // the caches.
    mRenderPipelineCache.reset();
    mComputePipelineCache.reset();
    mCaptureManager.reset();
    mCommandQueue.reset();
    mBackbufferTexture = nullptr;
    mPendingBackbufferTexture = nullptr;
    mMetalLayer = nullptr;
    if (mMetalView)
    {
        // The view belongs to the main thread's view tree.
        std::shared_ptr<CVodirMetalView> view = std::move(mMetalView);
        // The lambda captures `view` by reference, which relies on AddToMainSync running it on the
        // main thread before returning.
        NRunLoop::AddToMainSync([&view] { view->RemoveFromSuperview(); view.reset(); });
    }
    mMetalDevice.release();
    mMetalDevice = MTLDevice();
    baseMetalDevice = MTLDevice();
}

MTLDevice CMetalDevice::GetMetalDeviceByGPU(const CVodirGPU&)
{
    // The GPU argument is ignored, and the system default Metal device is returned.
    return MTLCreateSystemDefaultDevice();
}

bool CMetalDevice::CreateMTLDevice(unsigned, unsigned, unsigned, unsigned)
{
    // Device creation and capability setup run with the context mutex held and inside an
    // autorelease pool.
    LockContext();
    MTLAutoreleasePool pool;
    mMetalDevice = MTLCreateSystemDefaultDevice();
    baseMetalDevice = mMetalDevice;
    // Sample counts, caps and one-time objects are set up only when a device was created; the
    // result reports whether one exists.
    if (mMetalDevice)
    {
        FillSampleCountTable();
        InitCaps();
        InitializeOneTimeObjects();
    }
    UnlockContext();
    return bool(mMetalDevice);
}

void CMetalDevice::FinishInit(CVodirWindow* window)
{
    // A capabilities-only device skips the base FinishInit.
    if (GetConfig().Get<K3DConfig::Core::CapabilitiesOnly>())
        return;
    Vodir3DDevice::FinishInit(window);
}

bool CMetalDevice::LockContext()
{
    // Both lock calls always report success.
    mContextMutex.Lock();
    return true;
}

bool CMetalDevice::UnlockContext()
{
    mContextMutex.Unlock();
    return true;
}

MTLCommandQueue CMetalDevice::GetCMTLCommandQueue()
{
    // Without a command queue, an empty MTLCommandQueue is returned.
    return mCommandQueue ? mCommandQueue->GetMTLCommandQueue() : MTLCommandQueue();
}

uint64_t CMetalDevice::ComputeBudget() const
{
    // Example: 8192 MiB of memory with a 1024 MiB reserve leaves 7168 MiB, which a 4096 MiB limit
    // caps to 4096. Memory below the reserve is left whole, and a zero limit means no cap.
    uint64_t memory = mGPUMemorySize;
    if (memory >= mVRAMBudgetReserve)
        memory -= mVRAMBudgetReserve;
    return mVRAMBudgetLimit != 0 && memory > mVRAMBudgetLimit ? mVRAMBudgetLimit : memory;
}

uint64_t CMetalDevice::GetRecommendedWorkingSetSize()
{
    return ComputeBudget();
}

void CMetalDevice::OnCommandBufferOpened(uint64_t id)
{
    // Both pool maps are walked under mBufferPoolMutex, so each pool sees every command buffer id
    // as it opens and, below, as it completes.
    StNMutex lock(mBufferPoolMutex);
    for (auto* pools : {&mBufferPools, &mMappableBufferPools})
        for (auto& [options, pool] : *pools)
            pool->CommandBufferOpened(id);
}

void CMetalDevice::OnCommandBufferCompleted(uint64_t id)
{
    StNMutex lock(mBufferPoolMutex);
    for (auto* pools : {&mBufferPools, &mMappableBufferPools})
        for (auto& [options, pool] : *pools)
            pool->CommandBufferCompleted(id);
}

std::unique_ptr<Vodir3DBuffer> CMetalDevice::CreateBuffer(const Vodir3DBufferDesc& desc, const void* data,
                                                          const NString& name, bool)
{
    // This overload always passes force as false.
    return CMetalBuffer::Create(*this, desc, data, false, name);
}

std::unique_ptr<Vodir3DBuffer> CMetalDevice::CreateBuffer(const Vodir3DBufferDesc& desc, const void* data, bool force,
                                                          const NString& name, bool)
{
    return CMetalBuffer::Create(*this, desc, data, force, name);
}

std::unique_ptr<Vodir3DShaderReflection> CMetalDevice::CreateShaderReflection(Vodir3D::ShaderType type,
                                                                              Vodir3D::ShaderLanguage) const
{
    // The language argument is ignored; every reflection is a CMetalReflection of the given type.
    return std::make_unique<CMetalReflection>(type);
}

std::unique_ptr<Vodir3DBlendState> CMetalDevice::CreateBlendState(const Vodir3DBlendDesc& desc)
{
    return std::make_unique<CMetalBlendState>(*this, desc);
}

std::unique_ptr<Vodir3DDepthStencilState> CMetalDevice::CreateDepthStencilState(const Vodir3DDepthStencilDesc& desc)
{
    return std::make_unique<CMetalDepthStencilState>(*this, desc);
}

std::unique_ptr<Vodir3DRasterizerState> CMetalDevice::CreateRasterizerState(const Vodir3DRasterizerDesc& desc)
{
    return std::make_unique<CMetalRasterizerState>(*this, desc);
}

std::unique_ptr<Vodir3DSamplerState> CMetalDevice::CreateSamplerState(const Vodir3DSamplerDesc& desc)
{
    return std::make_unique<CMetalSamplerState>(*this, desc);
}

std::unique_ptr<Vodir3DVertexArray> CMetalDevice::CreateVertexArray(const Vodir3DVertexInputDesc* elements,
                                                                   unsigned elementCount, const unsigned* slotDivisors,
                                                                   const bool* slotPatchFlags, unsigned slotCount)
{
    return std::make_unique<CMetalVertexArray>(*this, elements, elementCount, slotDivisors, slotPatchFlags,
                                               slotCount);
}

std::unique_ptr<Vodir3DShader> CMetalDevice::CreateShader(std::unique_ptr<Vodir3DShaderReflection> reflection)
{
    // Only CMetalReflection objects are accepted; any other gives nullptr, and the reflection is
    // released with the argument.
    if (dynamic_cast<CMetalReflection*>(reflection.get()) == nullptr)
        return nullptr;
    return std::make_unique<CMetalShader>(*this, std::move(reflection));
}

CBackgroundWorkQueue* CMetalDevice::GetBackgroundWorkQueue()
{
    // The queue is created on first request under its mutex; until then the counters below report
    // 0 and SetHighRateBackgroundWork does nothing.
    StNMutex lock(mBackgroundQueueMutex);
    if (!mBackgroundQueue)
        mBackgroundQueue = std::make_unique<CBackgroundWorkQueue>();
    return mBackgroundQueue.get();
}

unsigned CMetalDevice::GetNumPendingShaderCompilations() const
{
    StNMutex lock(mBackgroundQueueMutex);
    if (!mBackgroundQueue)
        return 0;
    // Queued plus waiting work is summed in 64 bits and clamped to 0xFFFFFFFF to fit the unsigned
    // return.
    const uint64_t pending = uint64_t(mBackgroundQueue->GetQueuedWorkCount()) + mBackgroundQueue->GetWaitingCount();
    return unsigned(std::min<uint64_t>(pending, 0xFFFFFFFFu));
}

unsigned CMetalDevice::GetNumActiveBackgroundWorkerThreads() const
{
    StNMutex lock(mBackgroundQueueMutex);
    return mBackgroundQueue ? mBackgroundQueue->GetMaxActiveThreads() : 0;
}

void CMetalDevice::SetHighRateBackgroundWork(bool high)
{
    StNMutex lock(mBackgroundQueueMutex);
    // High rate allows 4 active worker threads, otherwise 1.
    if (mBackgroundQueue)
        mBackgroundQueue->SetMaxActiveThreads(high ? 4 : 1);
}

std::unique_ptr<Vodir3DTexture> CMetalDevice::CreateTexture(const Vodir3DTextureDesc& desc,
                                                            const std::vector<Vodir3DSubresourceDataDesc>& initialData,
                                                            bool deferCreation, const char* name)
{
    // A texture is made only when it fits the device and its description passes CheckTextureDesc.
    if (!CMetalTexture::FitsDevice(*this, desc) || !CheckTextureDesc(desc))
        return nullptr;
    return std::make_unique<CMetalTexture>(*this, desc, initialData, deferCreation, name,
                                           OnlyCreatedByCMetalDevice());
}

CMetalBufferPool* CMetalDevice::GetBufferPool(NSUInteger options, bool mappable)
{
    // With device pools disabled there is no pool. Otherwise one pool is made per options value on
    // first request, in separate maps for mappable and other buffers, and every pool shares the
    // bin table.
    if (!mUseDeviceBufferPools)
        return nullptr;
    StNMutex lock(mBufferPoolMutex);
    auto& pools = mappable ? mMappableBufferPools : mBufferPools;
    std::unique_ptr<CMetalBufferPool>& pool = pools[options];
    if (pool == nullptr)
        pool = std::make_unique<CMetalBufferPool>(*this, options, mBufferPoolBins.data(),
                                                  uint32_t(mBufferPoolBins.size()));
    return pool.get();
}

std::unique_ptr<CMetalDeviceBufferBacking> CMetalDevice::CreateBufferBacking(NSUInteger options, uint64_t stride,
                                                                             const void* data, uint64_t allocatedSize,
                                                                             bool poolAllowed, bool mappable,
                                                                             const NString& name)
{
    // The pooled path needs pools enabled and the caller's permission, so GetBufferPool returns a
    // pool here. A backing of either kind that reports itself invalid yields nullptr.
    if (mUseDeviceBufferPools && poolAllowed)
    {
        auto pooled = std::make_unique<CMetalDeviceBufferPooledBacking>(*GetBufferPool(options, mappable), stride,
                                                                        name);
        if (!pooled->IsValid())
            return nullptr;
        return pooled;
    }
    auto direct = std::make_unique<CMetalDeviceBufferDirectBacking>(*this, options, stride, data, allocatedSize, name);
    if (!direct->IsValid())
        return nullptr;
    return direct;
}

void CMetalDevice::Flush(bool wait)
{
    // Flushing and event markers need a Metal queue, while debug groups only need the command
    // queue object.
    if (mCommandQueue && mCommandQueue->GetMTLCommandQueue())
        mCommandQueue->Flush(wait, false, false);
}

void CMetalDevice::PushDebugGroup(const char* name)
{
    if (mCommandQueue)
        mCommandQueue->PushDebugGroup(name);
}

void CMetalDevice::PopDebugGroup()
{
    if (mCommandQueue)
        mCommandQueue->PopDebugGroup();
}

void CMetalDevice::InsertEventMarker(const char* name)
{
    if (mCommandQueue && mCommandQueue->GetMTLCommandQueue())
        mCommandQueue->InsertDebugSignpost(name);
}
