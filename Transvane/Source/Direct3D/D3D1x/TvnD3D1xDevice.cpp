/*
 * Implements the device core shared by the Direct3D 10 and 11 fronts. The constructor builds the
 * Vodir3D device from the creation flags and adds the core to a process-wide list. Initialize then
 * reads the registry options and, under the 3D context lock, makes the default states, the
 * placeholders, the warmer and the optional shader deduplicator. A child's final release comes
 * back through QueueForDestruction. The child is deleted at once when no immediate-context batch
 * is counted; otherwise it waits on a queue that ProcessDestructionQueue drains as batches end.
 * KeepAlive guards both paths against the device dying mid-pass.
 */
#include "Direct3D/D3D1x/TvnD3D1xDevice.h"
#include "Direct3D/D3D1x/TvnD3D1xShaderDeduplicator.h"
#include "Direct3D/D3D1x/TvnD3D1xWarmer.h"

#include "Core/CVodirGPU.h"
#include "Core/K3DConfig.h"
#include "Core/Vodir3DHints.h"
#include "Core/Vodir3DProfilerItem.h"
#include "Core/Vodir3DTextureConversion.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DProfiler.h"
#include "Device/Vodir3DResource.h"
#include "Direct3D/D3D1x/TvnD3D1xBuffer.h"
#include "Direct3D/D3D1x/TvnD3D1xDeviceContext.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"
#include "Direct3D/Shared/TvnD3DFeatureLevel.h"
#include "Registry/CBrixRegistryAccessors.h"

#include <algorithm>
#include <cfloat>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
// Read directly for the BC6 scaling factor, from HKEY_CURRENT_USER; the other options go through
// TvnD3DConfigRegistry.
constexpr const char* kConfigKey = "Software\\Transvane\\Direct3D\\Config";

// Every live device core; made on first use and never freed.
struct DeviceList
{
    NMutex lock{3000};
    std::vector<TvnD3D1xDevice*> devices;
};

// Allocated on the heap and never deleted, so the list outlives static destruction and a device
// torn down at process exit can still remove itself.
DeviceList& GetDeviceList()
{
    static DeviceList* sList = new DeviceList;
    return *sList;
}

D3D1x_BLEND_DESC DefaultBlendDesc()
{
    D3D1x_BLEND_DESC desc;
    // Zeroing first leaves every field not set below FALSE or zero, e.g. blending and
    // alpha-to-coverage off.
    std::memset(&desc, 0, sizeof(desc));
    for (D3D1x_RENDER_TARGET_BLEND_DESC& target : desc.RenderTarget)
    {
        target.SrcBlend = D3D11_BLEND_ONE;
        target.DestBlend = D3D11_BLEND_ZERO;
        target.BlendOp = D3D11_BLEND_OP_ADD;
        target.SrcBlendAlpha = D3D11_BLEND_ONE;
        target.DestBlendAlpha = D3D11_BLEND_ZERO;
        target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        target.LogicOp = D3D11_LOGIC_OP_NOOP;
        target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    }
    return desc;
}

D3D1x_DEPTH_STENCIL_DESC DefaultDepthStencilDesc()
{
    D3D1x_DEPTH_STENCIL_DESC desc;
    // StencilEnable stays FALSE from the zeroing.
    std::memset(&desc, 0, sizeof(desc));
    desc.DepthEnable = TRUE;
    desc.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    desc.DepthFunc = D3D11_COMPARISON_LESS;
    desc.StencilReadMask = 0xFF;
    desc.StencilWriteMask = 0xFF;
    const D3D11_DEPTH_STENCILOP_DESC stencilOp = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                                  D3D11_COMPARISON_ALWAYS};
    desc.FrontFace = stencilOp;
    desc.BackFace = stencilOp;
    return desc;
}

D3D1x_RASTERIZER_DESC DefaultRasterizerDesc()
{
    D3D1x_RASTERIZER_DESC desc;
    // The zeroing leaves depth bias, scissor and multisample off and FrontCounterClockwise FALSE.
    std::memset(&desc, 0, sizeof(desc));
    desc.FillMode = D3D11_FILL_SOLID;
    desc.CullMode = D3D11_CULL_BACK;
    desc.DepthClipEnable = TRUE;
    return desc;
}

D3D1x_SAMPLER_DESC DefaultSamplerDesc()
{
    D3D1x_SAMPLER_DESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    desc.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    desc.MaxAnisotropy = 1;
    desc.ComparisonFunc = D3D11_COMPARISON_NEVER;
    // Border colour is opaque white.
    for (float& channel : desc.BorderColor)
        channel = 1.0f;
    // The LOD range is left unclamped in both directions.
    desc.MinLOD = -FLT_MAX;
    desc.MaxLOD = FLT_MAX;
    return desc;
}
} // namespace

class TvnD3D1xDevice::KeepAlive
{
  public:
    // Once the device is being destroyed it takes no reference, so a pass run during teardown
    // neither adds nor drops references on a device already being deleted.
    explicit KeepAlive(TvnD3D1xDevice& device) : mDevice(device.mDestroying ? nullptr : &device)
    {
        if (mDevice != nullptr)
            mDevice->InternalAddRef();
    }
    ~KeepAlive()
    {
        if (mDevice != nullptr)
            mDevice->InternalRelease();
    }
    KeepAlive(const KeepAlive&) = delete;
    KeepAlive& operator=(const KeepAlive&) = delete;

  private:
    TvnD3D1xDevice* mDevice;
};

TvnD3D1xDevice::TvnD3D1xDevice(unsigned flags, D3D_DRIVER_TYPE driverType, TvnDXGIDevice* dxgiDevice,
                               TvnD3DVersion version)
    : TvnD3DDevice(dxgiDevice, version), mCreationFlags(flags), mDriverType(driverType),
      mBlendStateCache(*this, mDestructionMutex), mDepthStencilStateCache(*this, mDestructionMutex),
      mRasterizerStateCache(*this, mDestructionMutex), mSamplerStateCache(*this, mDestructionMutex)
{
    InitRegistryFlags();
    // Only a device created without the single-threaded flag gets the device lock that
    // AcquireThreadOwnership takes, and deferred contexts start on; Initialize may turn them off
    // from the registry.
    if ((flags & D3D11_CREATE_DEVICE_SINGLETHREADED) == 0)
    {
        mDeviceLock = std::make_unique<NMutex>(3000);
        mDeferredContextsEnabled = true;
    }

    Vodir3DConfig config;
    const CVodirGPU* gpu = nullptr;
    try
    {
        InitVodir3DConfig(config, gpu);
    }
    catch (const std::runtime_error&)
    {
        throw std::runtime_error("Could not create Vodir3D device");
    }
    // True only for D3D_DRIVER_TYPE_UNKNOWN and D3D_DRIVER_TYPE_HARDWARE, the values below
    // REFERENCE.
    config.SetOption<K3DConfig::Core::CreationFlag>(driverType < D3D_DRIVER_TYPE_REFERENCE);
    config.SetRaw(25, 2);
    config.SetPresent(25);
    // With no GPU chosen the device stays null, which ends in the throw below.
    std::unique_ptr<Vodir3DDevice> device =
        gpu != nullptr ? Vodir3DDevice::Create(*gpu, nullptr, 0, 0, 0, 0, config) : nullptr;
    if (!device)
        throw std::runtime_error("Could not create Vodir3D device");
    SetVodir3DDevice(std::move(device));
    // Added last, so a constructor that throws never leaves an entry in the list.
    AddDeviceToDeviceList();
}

TvnD3D1xDevice::~TvnD3D1xDevice()
{
    // Set first so KeepAlive objects made by deletions during teardown take no reference on this
    // device.
    mDestroying = true;
    mShaderDeduplicator.reset();
    if (mWarmerClient != nullptr)
    {
        mWarmerClient->ShutdownWarmerClient();
        mWarmerClient.reset();
    }
    delete mDefaultBlendState;
    delete mDefaultDepthStencilState;
    delete mDefaultRasterizerState;
    delete mDefaultSamplerState;
    mDefaultBlendState = nullptr;
    mDefaultDepthStencilState = nullptr;
    mDefaultRasterizerState = nullptr;
    mDefaultSamplerState = nullptr;
    DestroyPlaceholderObjects();

    DeviceList& list = GetDeviceList();
    std::lock_guard<NMutex> lock(list.lock);
    // Erase-remove drops every entry equal to this; the list lock is held because other devices
    // may be added or removed concurrently.
    list.devices.erase(std::remove(list.devices.begin(), list.devices.end(), this), list.devices.end());
}

void TvnD3D1xDevice::OnFinalRelease()
{
    // Set here as well because the derived destructors run before this core's own destructor and
    // may already queue or delete children.
    mDestroying = true;
    delete this;
}

void TvnD3D1xDevice::AddDeviceToDeviceList()
{
    DeviceList& list = GetDeviceList();
    std::lock_guard<NMutex> lock(list.lock);
    list.devices.push_back(this);
}

void TvnD3D1xDevice::Initialize()
{
    using Registry = TvnD3DConfigRegistry;
    // Each texture-conversion option is applied only when present, leaving the converter's own
    // setting otherwise.
    if (Registry::Has("ConvertBC6HToRGBA"))
        Vodir3DTextureConversion::ConvertBC6HToRGBA(Registry::GetBoolean("ConvertBC6HToRGBA"));
    if (Registry::Has("HalfSizeBC6VolumeTextureHack"))
        Vodir3DTextureConversion::EnableBC6HHalfConversionHack(Registry::GetBoolean("HalfSizeBC6VolumeTextureHack"));
    if (Registry::Has("BC6ScalingFactor"))
        Vodir3DTextureConversion::EnableBC6toDXT5Conversion(
            float(GetBrixRegistryFloat64(kConfigKey, "BC6ScalingFactor", HKEY_CURRENT_USER)));
    // On when absent; only an explicit false turns lazy creation off.
    mLazyShaderCreation = !Registry::Has("LazyShaderCreation") || Registry::GetBoolean("LazyShaderCreation");
    TvnD3D1xBuffer::ReadFromRegistry();
    if (Registry::Has("MaximumHostBufferSize"))
        Vodir3DHints::SetMaximumHostBufferSize(uint32_t(Registry::GetInteger("MaximumHostBufferSize")));
    // Overrides the default the constructor chose from the single-threaded flag.
    if (Registry::Has("EnableD3D11DeferredContexts"))
        mDeferredContextsEnabled = Registry::GetBoolean("EnableD3D11DeferredContexts");

    Vodir3DDevice* device = GetVodir3DDevice();
    // The 3D context stays locked for the whole setup, so defaults, placeholders, the warmer and
    // the deduplicator are all created with it held.
    device->LockContext();
    if (device->GetCapBits().test(46))
        device->SetShouldMatchD3DCoordinates(true);
    // Created before ClearState so the cleared context has default states and placeholders to fall
    // back on.
    CreateDefaultD3DObjects();
    if (mImmediateContext != nullptr)
        mImmediateContext->ClearState();
    InitProfiler();
    mWarmerClient = std::make_unique<TvnD3D1xWarmer>(*this);
    mWarmerClient->FinaliseWarmerClient();
    mShaderDeduplicatorEnabled = Registry::GetBoolean("EnableShaderDeduplicator");
    // The deduplicator exists only while the switch is on.
    if (mShaderDeduplicatorEnabled)
        mShaderDeduplicator = std::make_unique<TvnD3D1xShaderDeduplicator>(true);
    device->UnlockContext();
}

void TvnD3D1xDevice::CreateDefaultD3DObjects()
{
    // Each default is made only if missing, so a repeated call leaves existing defaults untouched.
    if (mDefaultBlendState == nullptr)
        mDefaultBlendState = new TvnD3D1xBlendState(*this, DefaultBlendDesc(), true);
    if (mDefaultDepthStencilState == nullptr)
        mDefaultDepthStencilState = new TvnD3D1xDepthStencilState(*this, DefaultDepthStencilDesc(), true);
    if (mDefaultRasterizerState == nullptr)
        mDefaultRasterizerState = new TvnD3D1xRasterizerState(*this, DefaultRasterizerDesc(), true);
    if (mDefaultSamplerState == nullptr)
        mDefaultSamplerState = new TvnD3D1xSamplerState(*this, DefaultSamplerDesc(), true);
    CreatePlaceholderObjects();
}

void TvnD3D1xDevice::InitProfiler()
{
    if (!TvnD3DConfigRegistry::GetBoolean("PerformanceStatsDraw"))
        return;
    Vodir3DProfiler* profiler = GetProfiler();
    if (profiler == nullptr)
        return;
    static constexpr const char* kNames[kStatCount] = {"Vertices",   "Draw",   "DrawIdx",      "DrawIdxInst",
                                                       "UBOSubData", "UBOMap", "Failed Draws", "Failed Dispatches"};
    // Item i gets kNames[i], so the name table must follow ProfilerItem order; the flag is true
    // for the first six items and false for the failed-draw and failed-dispatch counters.
    for (unsigned i = 0; i < kStatCount; ++i)
        mProfilerItems[i] = profiler->CreateItem<CVodirProfilerItem_Int64>(kNames[i], i < kStatFailedDraws);
}

void TvnD3D1xDevice::SetFeatureLevel(D3D_FEATURE_LEVEL level)
{
    mFeatureLevel = level;
    // For example, D3D_FEATURE_LEVEL_10_0 passes true and D3D_FEATURE_LEVEL_9_3 passes false.
    GetVodir3DDevice()->SetFeatureLevelAbove9_3(level > D3D_FEATURE_LEVEL_9_3);
    if (Vodir3DProfiler* profiler = GetProfiler())
    {
        // For example "D3D11 " followed by the feature-level string.
        const std::string name = std::string(GetVersion() == kVersionD3D11 ? "D3D11 " : "D3D10 ") +
                                 TvnD3D::GetFeatureLevelString(level);
        profiler->Set3DAPI(name.c_str());
    }
}

ULONG TvnD3D1xDevice::DeviceRelease()
{
    // The add-then-release pair leaves the count as it was and yields its current value, e.g. 1
    // when the caller holds the only external reference.
    ExternalAddRef();
    const ULONG count = ExternalRelease();
    // The application's last reference: shaders only the warmer or the deduplicator hold go first, while the
    // device still lives; their internal references on it go with them. The warmer is closed before, so that
    // no pool thread makes another and no warmer object keeps their variants.
    if (count == 1 && mWarmerClient != nullptr)
        mWarmerClient->ReleaseRecreatedShaders();
    if (count == 1 && mShaderDeduplicator != nullptr)
        mShaderDeduplicator.reset();
    return ExternalRelease();
}

void TvnD3D1xDevice::AcquireThreadOwnership()
{
    // A single-threaded device has no device lock, so only the 3D context lock is taken;
    // mLockDepth counts nested acquisitions.
    if (mDeviceLock)
    {
        mDeviceLock->Lock();
        ++mLockDepth;
    }
    mCreatingThread = nullptr;
    GetVodir3DDevice()->LockContext();
}

void TvnD3D1xDevice::ReleaseThreadOwnership()
{
    mCreatingThread = nullptr;
    GetVodir3DDevice()->UnlockContext();
    // Unlocks in reverse order of acquisition; the depth check keeps a release with no matching
    // locked acquire from unlocking the device lock.
    if (mDeviceLock && mLockDepth > 0)
    {
        --mLockDepth;
        mDeviceLock->Unlock();
    }
}

void TvnD3D1xDevice::SetImmediateContextBatch(const CBrixIUnknownMTNoCS* contextCounts,
                                              const std::atomic<uint64_t>* batch)
{
    // Stored as raw pointers and never deleted here; both must stay valid while set.
    mImmediateContextCounts = contextCounts;
    mImmediateContextBatch = batch;
}

uint64_t TvnD3D1xDevice::GetResourceDestructionBatchID() const
{
    // Needs both pointers and a non-zero count word; a context whose count word is 0 makes every
    // child release delete at once.
    if (mImmediateContextCounts == nullptr || mImmediateContextBatch == nullptr ||
        mImmediateContextCounts->GetCountWord() == 0)
        return 0;
    return mImmediateContextBatch->load(std::memory_order_acquire);
}

void TvnD3D1xDevice::QueueForDestruction(TvnD3D1xDeviceChild* child)
{
    // Declared before the lock so the lock is released first: a deletion may drop the device's
    // last reference, and that InternalRelease must come after the mutex is free.
    KeepAlive keepAlive(*this);
    TvnD3D1xDestructionLock lock(*this, mDestructionMutex);
    // The caches take no reference on a child whose final release is under way, so nothing can reach it
    // until it is settled here; the test only guards.
    if (child->GetCountWord() != 0)
        return;
    const uint64_t batch = GetResourceDestructionBatchID();
    child->mBatch = batch;
    // With no batch counted nothing can still be using the child.
    if (batch == 0)
    {
        delete child;
        return;
    }
    // A child still linked from an earlier queuing keeps its place, so its position reflects its
    // first queuing while mBatch takes the new batch.
    if (!child->mLink.IsLinked())
        child->mLink.LinkAfter(mDestructionQueue);
    child->mSettled = true;
}

void TvnD3D1xDevice::ProcessDestructionQueue(std::atomic<uint64_t>* batchCounter)
{
    KeepAlive keepAlive(*this);
    TvnD3D1xDestructionLock lock(*this, mDestructionMutex);
    // An ending of 0, with no counter, makes every queued child eligible.
    const uint64_t ending = batchCounter != nullptr ? batchCounter->load(std::memory_order_acquire) : 0;

    // Oldest first. A destructor may queue or delete other children, so the walk starts over after each
    // deletion; entries it skipped are skipped again.
    TvnD3D1xDeviceChild::Link* entry = mDestructionQueue.prev;
    while (entry != &mDestructionQueue)
    {
        TvnD3D1xDeviceChild* child = entry->child;
        TvnD3D1xDeviceChild::Link* newer = entry->prev;
        const bool referenced = child->GetCountWord() != 0;
        // Eligible when the child's release batch has ended (mBatch <= ending) and the subclass
        // allows it.
        if (ending == 0 || (child->mBatch <= ending && CanDestroyResource(child)))
        {
            // Referenced again through a cache since queuing: it only leaves the queue and stays
            // alive.
            if (referenced)
            {
                entry->Unlink();
            }
            else if (child->mSettled && (ending == 0 || child->mReuseBatch < ending))
            {
                // Deleted only when settled and not revived in the ending batch or later: with
                // ending 7 and mReuseBatch 7 it waits for the pass that ends batch 8.
                entry->Unlink();
                delete child;
                entry = mDestructionQueue.prev;
                continue;
            }
        }
        entry = newer;
    }

    // Advanced after the pass so the next call ends the following batch.
    if (batchCounter != nullptr)
        batchCounter->fetch_add(1, std::memory_order_acq_rel);
}

Vodir3DBuffer* TvnD3D1xDevice::GetDefaultVertexBuffer()
{
    // Index 1 is the zero vertex buffer; the result is null while that placeholder does not exist.
    TvnD3D1xBuffer* buffer = GetPlaceholderBuffer(1);
    return buffer != nullptr ? buffer->GetBufferStorage() : nullptr;
}
