/*
 * Holds the API-independent part of a device. It keeps a process-wide list of live devices, a
 * single pending screenshot request, process-wide gamma and GPU-capture switches, and the factory
 * through which Create builds the Metal backend. Create settles the configuration, builds the
 * device and calls FinishInit, which binds the window and creates the GUI, the profiler and a
 * zeroed dummy constant buffer. Each binding setter checks stage and slot, passes the call to its
 * backend Impl hook, then caches the binding so getters answer without the backend. Swap draws the
 * GUI and overlays; FinishSwap schedules a pending screenshot on the main run loop.
 */
#include "Device/Vodir3DDevice.h"

#include "Core/CVodirGPU.h"
#include "Core/Vodir3DPixelFormat.h"
#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DImGUI.h"
#include "Device/Vodir3DWindowDeviceLink.h"
#include "Device/Vodir3DProfiler.h"
#include "Device/Vodir3DQuery.h"
#include "Device/Vodir3DShader.h"
#include "Device/Vodir3DStates.h"
#include "Device/Vodir3DTexture.h"
#include "Events/CVodirDisplay.h"
#include "Events/CVodirWindow.h"
#include "Images/CImage.h"
#include "NRunLoop.h"
#include "Warmer/Vodir3DWarmer.h"
#include "Warmer/Vodir3DWarmerUtilities.h"

#include <atomic>
#include <cstring>
#include <exception>

namespace
{
// Registered devices, guarded by the mutex, so window lookups and Register or Unregister can run
// on different threads.
struct Vodir3DDeviceList
{
    NMutex mutex{3000};
    std::list<Vodir3DDevice*> devices;
};

Vodir3DDeviceList& DeviceList()
{
    static Vodir3DDeviceList sList;
    return sList;
}

// The one pending screenshot request of the process.
struct Vodir3DScreenshot
{
    NMutex mutex{3000};
    std::atomic<bool> pending{false};
    Vodir3DDevice::ScreenshotCallback callback;
    CImage image; // 0 by 0 until a read-back fills it
};

Vodir3DScreenshot& Screenshot()
{
    static Vodir3DScreenshot sScreenshot;
    return sScreenshot;
}

// Process-wide, not per device. Gamma uses release and acquire ordering; the capture count uses
// relaxed ordering.
std::atomic<bool> sUsePresentGamma{false};
std::atomic<unsigned> sCaptureGPUFrames{0};

NMutex& MetalFactoryLock()
{
    static NMutex sLock(3000);
    return sLock;
}

Vodir3DMetalDeviceFactory& MetalFactory()
{
    static Vodir3DMetalDeviceFactory sFactory;
    return sFactory;
}

unsigned StageIndex(Vodir3D::ShaderType type)
{
    return unsigned(type);
}
} // namespace

void Vodir3DSetMetalDeviceFactory(Vodir3DMetalDeviceFactory factory)
{
    StNMutex lock(MetalFactoryLock());
    MetalFactory() = std::move(factory);
}

std::unique_ptr<Vodir3DDevice> Vodir3DCreateMetalDevice(const CVodirGPU& gpu, unsigned a, unsigned b, unsigned c,
                                                        unsigned d, const Vodir3DConfig& config)
{
    // The factory is copied under the lock and called outside it, so a slow or re-entrant factory
    // does not hold the lock.
    Vodir3DMetalDeviceFactory factory;
    {
        StNMutex lock(MetalFactoryLock());
        factory = MetalFactory();
    }
    // Without a registered factory no device is built, and Create returns null.
    return factory ? factory(gpu, a, b, c, d, config) : nullptr;
}

// mSelf points at this device with a deleter that does nothing, so resetting it never deletes the
// device. Registering in the constructor makes the device findable before FinishInit runs.
Vodir3DDevice::Vodir3DDevice(const CVodirGPU& gpu, const Vodir3DConfig& config)
    : mConfig(config), mBufferCount(uint32_t(config.Get<K3DConfig::Core::BufferCount>())), mGPU(&gpu),
      mSelf(this, [](Vodir3DDevice*) {}), mWarmer(std::make_unique<Vodir3DWarmer>(this))
{
    mSpecConstants.max_load_factor(1.0f);
    Register();
}

// Teardown order matters. The window listener goes first so no message reaches a half-destroyed
// device. Then the warmer, the list entry, the dummy buffer, the GUI and the profiler go.
Vodir3DDevice::~Vodir3DDevice()
{
    // Stop window messages before anything of ours goes.
    RemoveFromBroadcasters();
    DestroyWarmer();
    Unregister();
    mDummyConstantBuffer.reset();
    mGUI.reset();
    mProfiler.reset();
    mSelf.reset(); // from here on every resource sees the device as gone
}

std::unique_ptr<Vodir3DDevice> Vodir3DDevice::Create(const CVodirGPU& gpu, CVodirWindow* window, unsigned a,
                                                     unsigned b, unsigned c, unsigned d, const Vodir3DConfig& config)
{
    Vodir3DConfig copy = config;
    const Vodir3D::API requested = copy.Get<K3DConfig::Core::API>();
    // The requested API may be swapped for the one the GPU matches best. After
    // UpdateDefaultValues, only Metal goes on, and any other API returns null.
    const Vodir3D::API api = gpu.GetBestMatchingAPI(requested);
    if (api != requested)
        copy.SetOption<K3DConfig::Core::API>(api);
    copy.SetOption<K3DConfig::Core::GPUConfigFlag>(gpu.configFlag);
    copy.UpdateDefaultValues();
    if (copy.Get<K3DConfig::Core::API>() != Vodir3D::API::Metal)
        return nullptr;
    std::unique_ptr<Vodir3DDevice> device = Vodir3DCreateMetalDevice(gpu, a, b, c, d, copy);
    if (device != nullptr)
    {
        // FinishInit needs the backend built by the factory, so it runs only on a non-null device.
        device->FinishInit(window);
        Vodir3DRegisterWindowDeviceLookup();
    }
    return device;
}

// A linear search under the list lock. A window no device is bound to gives null.
Vodir3DDevice* Vodir3DDevice::GetDeviceForWindow(const CVodirWindow* window)
{
    Vodir3DDeviceList& list = DeviceList();
    StNMutex lock(list.mutex);
    for (Vodir3DDevice* device : list.devices)
    {
        if (device->mWindow == window)
            return device;
    }
    return nullptr;
}

Vodir3DDevice::LockedDeviceList Vodir3DDevice::GetLockedDeviceList()
{
    Vodir3DDeviceList& list = DeviceList();
    return LockedDeviceList(list.mutex, list.devices);
}

void Vodir3DDevice::Register()
{
    Vodir3DDeviceList& list = DeviceList();
    StNMutex lock(list.mutex);
    list.devices.push_back(this);
}

void Vodir3DDevice::Unregister()
{
    Vodir3DDeviceList& list = DeviceList();
    StNMutex lock(list.mutex);
    list.devices.remove(this);
}

// Only one request can be pending at a time. Later calls return false and drop their callback
// until RunScreenshotTask clears the flag.
bool Vodir3DDevice::RequestScreenshot(ScreenshotCallback callback)
{
    Vodir3DScreenshot& shot = Screenshot();
    StNMutex lock(shot.mutex);
    if (shot.pending.load())
        return false;
    shot.callback = std::move(callback);
    shot.pending.store(true);
    return true;
}

void Vodir3DDevice::SetUsePresentGamma(bool use)
{
    sUsePresentGamma.store(use, std::memory_order_release);
}

bool Vodir3DDevice::GetUsePresentGamma()
{
    return sUsePresentGamma.load(std::memory_order_acquire);
}

void Vodir3DDevice::SignalCaptureGPUFrames(unsigned count)
{
    sCaptureGPUFrames.store(count, std::memory_order_relaxed);
}

unsigned Vodir3DDevice::GetCaptureGPUFrames()
{
    return sCaptureGPUFrames.load(std::memory_order_relaxed);
}

// When the window announces it is going away, the device unbinds itself so it no longer holds the
// window.
void Vodir3DDevice::DoMessage(NBroadcastMsg message, const void*)
{
    if (message == kVodirWindowMsgGoingAway)
        SetWindow(nullptr);
}

std::unique_ptr<Vodir3DTexture> Vodir3DDevice::CreateBackbufferTexture(const Vodir3DTextureDesc& desc, const char* name)
{
    return CreateTexture(desc, {}, false, name);
}

// The base device makes no placed buffers; the null result tells callers placement is unsupported.
std::unique_ptr<Vodir3DBuffer> Vodir3DDevice::CreatePlacedBuffer(Vodir3DBuffer&, unsigned, const Vodir3DBufferDesc&,
                                                                 const NString&)
{
    return nullptr;
}

// The source texture is ignored here. The new texture is created with the aliased flag set to
// true, while CreateBackbufferTexture passes false.
std::unique_ptr<Vodir3DTexture> Vodir3DDevice::CreateAliasedTexture(Vodir3DTexture&, const Vodir3DTextureDesc& desc,
                                                                    const char* name)
{
    return CreateTexture(desc, {}, true, name);
}

void Vodir3DDevice::ClearShaderStageResources(Vodir3D::ShaderType type)
{
    if (StageIndex(type) < Vodir3D::kStageCount)
        std::fill(std::begin(mResourceViews[StageIndex(type)]), std::end(mResourceViews[StageIndex(type)]), nullptr);
}

void Vodir3DDevice::ClearShaderStageConstantBuffers(Vodir3D::ShaderType type)
{
    if (StageIndex(type) >= Vodir3D::kStageCount)
        return;
    for (ConstantBufferBinding& binding : mConstantBuffers[StageIndex(type)])
        binding = ConstantBufferBinding{nullptr, 0, 0xFFFFFFFF};
}

void Vodir3DDevice::ClearShaderStageIcbBuffer(Vodir3D::ShaderType type)
{
    if (StageIndex(type) < Vodir3D::kStageCount)
        mIcbBuffers[StageIndex(type)] = nullptr;
}

void Vodir3DDevice::AttachVodirNetOverlay(void*) {}
void Vodir3DDevice::DetachVodirNetOverlay() {}
void Vodir3DDevice::AttachView(void*) {}
void Vodir3DDevice::DetachView(void*) {}

void Vodir3DDevice::AttachK3DOverlay(IVodir3DDeviceOverlay* overlay, IVodir3DDeviceOverlay::PrioritySlot slot)
{
    // Under the context lock, a slot is taken only if it is in range and empty and the overlay is
    // non-null. A second attach to a taken slot changes nothing, and mOverlayCount counts only
    // accepted attaches.
    LockContext();
    if (unsigned(slot) < IVodir3DDeviceOverlay::kSlotCount && mOverlays[slot] == nullptr && overlay != nullptr)
    {
        mOverlays[slot] = overlay;
        ++mOverlayCount;
    }
    UnlockContext();
}

void Vodir3DDevice::DetachK3DOverlay(IVodir3DDeviceOverlay* overlay, IVodir3DDeviceOverlay::PrioritySlot slot)
{
    LockContext();
    if (unsigned(slot) < IVodir3DDeviceOverlay::kSlotCount && overlay != nullptr && mOverlays[slot] == overlay)
    {
        mOverlays[slot] = nullptr;
        --mOverlayCount;
        // The slot and count are already cleared before Detached runs. If Detached throws, the
        // context is unlocked and the exception passes on, with the overlay removed.
        try
        {
            overlay->Detached();
        }
        catch (...)
        {
            UnlockContext();
            throw;
        }
    }
    UnlockContext();
}

void Vodir3DDevice::Swap()
{
    // The GUI is initialised lazily on first use after each window change, since SetWindow clears
    // mGUIInitialised. The frame is started before the profiler logs the frame end, and the GUI is
    // drawn after it.
    bool drawGUI = false;
    if (mGUI != nullptr && mGUI->IsUsed())
    {
        if (!mGUIInitialised)
        {
            mGUI->Init();
            mGUIInitialised = true;
        }
        mGUI->NewFrame();
        drawGUI = true;
    }
    if (mProfiler != nullptr)
        mProfiler->LogFrameEnd();
    if (drawGUI)
        mGUI->Draw();
    // Overlays present in slot order. The count check skips the loop when none are attached.
    if (mOverlayCount != 0)
    {
        for (IVodir3DDeviceOverlay* overlay : mOverlays)
        {
            if (overlay != nullptr)
                overlay->Present();
        }
    }
}

void Vodir3DDevice::FinishSwap()
{
    // A fast path only; the task decides again under the lock.
    if (Screenshot().pending.load())
        NRunLoop::AddToMainSync([this] { RunScreenshotTask(*this); });
}

void Vodir3DDevice::RunScreenshotTask(Vodir3DDevice& device)
{
    Vodir3DScreenshot& shot = Screenshot();
    StNMutex lock(shot.mutex);
    if (!shot.pending.load())
        return;
    // The frame buffer is read back under both the screenshot mutex and the context lock.
    device.LockContext();
    const NSizeT<float> size = device.GetFrameBufferSize();
    const bool produced = device.GetImageOfContext(NRectangleT<float>(0.0f, 0.0f, size.width, size.height), shot.image);
    device.UnlockContext();
    // Without a new image the callback learns that there is none, not a stale one.
    if (shot.callback)
        shot.callback(produced ? &shot.image : nullptr);
    // pending is cleared only after the callback, so a request made while this task runs is
    // refused rather than overwritten.
    shot.pending.store(false);
}

void Vodir3DDevice::SetWindow(CVodirWindow* window)
{
    // The listener moves with the window, so going-away messages come only from the bound window.
    if (mWindow != nullptr)
        mWindow->RemoveListener(this);
    if (window == nullptr)
    {
        mWindow = nullptr;
        mGUIInitialised = false;
        SetDrawable();
        return;
    }
    window->AddListener(this);
    mWindow = window;
    mGUIInitialised = false;
    SetDrawable();
    // The warmer is opened only once, on the first window bound while the configuration enables
    // it, and only while it is not already open.
    if (mWarmer != nullptr && !mWarmer->IsOpen() && mConfig.Get<K3DConfig::Core::EnableWarmer>())
        mWarmer->Open(Vodir3DWarmerUtilities::GetVodirCache(), mConfig.Get<K3DConfig::Core::UseInMemoryWarmerDB>());
}

// The base device reports only SDR; any HDR mode is unsupported unless a backend says otherwise.
bool Vodir3DDevice::SupportsHDRMode(Vodir3D::HDRMode mode, const CVodirDisplay&) const
{
    return mode == Vodir3D::HDRMode::SDR;
}

void Vodir3DDevice::FinishInit(CVodirWindow* window)
{
    // The window is bound before the GUI exists, so its lazy init later runs against a window.
    SetMaxFramesPerSecond(unsigned(mConfig.Get<K3DConfig::Core::MaxFramesPerSecond>()));
    SetWindow(window);
    mGUI = CreateGUI();
    if (mConfig.Get<K3DConfig::Core::EnableProfiler>())
        mProfiler = std::make_unique<Vodir3DProfiler>(this);

    // The dummy buffer is filled with zeros and created under the context lock, like the other
    // backend calls here.
    const std::vector<uint8_t> zeros(kDummyConstantBufferSize, 0);
    Vodir3DBufferDesc desc;
    desc.type = Vodir3D::ResourceType::Buffer;
    desc.binding = Vodir3D::kBindConstantBuffer;
    desc.usage = 6;
    desc.bufferBinding = 5;
    desc.size = kDummyConstantBufferSize;
    LockContext();
    mDummyConstantBuffer = CreateBuffer(desc, zeros.data(), "DummyConstantBuffer", false);
    UnlockContext();
}

bool Vodir3DDevice::CheckTextureDesc(const Vodir3DTextureDesc& desc) const
{
    const Vodir3DTextureLimits limits = GetTextureLimits();
    const bool is3D = desc.type == Vodir3D::ResourceType::Texture3D;
    const uint32_t maxSide = is3D ? limits.max3DDimension : limits.maxDimension;
    if (desc.width == 0 || desc.height == 0 || desc.width > maxSide || desc.height > maxSide)
        return false;
    // 2D textures must have a depth of at most 1; only 3D textures may go deeper, up to the 3D
    // limit.
    if (is3D ? desc.depth > limits.max3DDimension : desc.depth > 1)
        return false;
    if (desc.arraySize > limits.maxArraySize || uint32_t(desc.format) >= Vodir3D::kFormatCount)
        return false;
    // Every mip of every slice, in 64 bits.
    const uint32_t mips = std::max(desc.mipCount, 1u);
    // Caps the mip count at 32, so the shifts below stay under the bit width of a uint32.
    if (mips > 32)
        return false;
    uint64_t total = 0;
    for (uint32_t mip = 0; mip < mips; ++mip)
    {
        const uint32_t width = std::max(desc.width >> mip, 1u);
        const uint32_t height = std::max(desc.height >> mip, 1u);
        const uint32_t depth = std::max(desc.depth >> mip, 1u);
        const uint64_t level = Vodir3DPixelFormat::CalculateStorageForFormat(desc.GetFormat(), width, height, depth);
        if (level > limits.maxBytes)
            return false;
        total += level;
    }
    // Array size and sample count each count as at least 1, so the divisor is never zero. Dividing
    // maxBytes avoids overflow in total * slices. For example, maxBytes 1000 and 4 slices allow a
    // total of up to 250.
    const uint64_t slices = uint64_t(std::max(desc.arraySize, 1u)) * std::max(desc.sampleCount, 1u);
    return total <= limits.maxBytes / slices;
}

void Vodir3DDevice::SetCaps(const std::bitset<64>& bits, const std::array<int, kCapabilityLimits>& limits,
                            const std::array<float, 2>& floats)
{
    mCapBits = bits;
    mCapLimits = limits;
    mCapFloats = floats;
    mCapsSet = true;
}

void Vodir3DDevice::SetSpecConstant(const std::string& name, Vodir3D::SpecConstantType type, const void* value)
{
    // The backend sees the change while the table still holds the old value.
    SetSpecConstantImpl(name, type, value);
    SpecConstant& entry = mSpecConstants[name];
    entry.type = type;
    if (value == nullptr)
        return;
    switch (type)
    {
    // A Bool stores one byte; Float and Int store four raw bytes.
    case Vodir3D::SpecConstantType::Bool: entry.value = *static_cast<const uint8_t*>(value); break;
    case Vodir3D::SpecConstantType::Float:
    case Vodir3D::SpecConstantType::Int: std::memcpy(&entry.value, value, 4); break;
    default: break;
    }
}

const Vodir3DDevice::SpecConstant* Vodir3DDevice::GetSpecConstant(const std::string& name,
                                                                  Vodir3D::SpecConstantType type) const
{
    auto entry = mSpecConstants.find(name);
    // A name stored under a different type reads as absent.
    if (entry == mSpecConstants.end() || entry->second.type != type)
        return nullptr;
    return &entry->second;
}

void Vodir3DDevice::SetFrameBufferSizeBase(NSizeT<float> size)
{
    mFrameBufferSize = size;
    // The new size is stored even with no overlays; overlays are told only when attached.
    if (mOverlayCount == 0)
        return;
    for (IVodir3DDeviceOverlay* overlay : mOverlays)
    {
        if (overlay != nullptr)
            overlay->SetFrameBufferSize(size);
    }
}

bool Vodir3DDevice::IsNVidiaCard() const
{
    return mGPU->vendor == CVodirGPU::kVendorNVIDIA;
}

bool Vodir3DDevice::IsAMDCard() const
{
    return mGPU->vendor == CVodirGPU::kVendorAMD;
}

bool Vodir3DDevice::IsIntelCard() const
{
    return mGPU->vendor == CVodirGPU::kVendorIntel;
}

void Vodir3DDevice::DisposeResources()
{
    // Tears down under the context lock. Each attached overlay is detached and its slot cleared,
    // and the count is reset, so Swap presents nothing afterwards.
    LockContext();
    mDummyConstantBuffer.reset();
    mProfiler.reset();
    mGUI.reset();
    if (mWarmer != nullptr && mWarmer->IsOpen())
        mWarmer->Close();
    if (mOverlayCount != 0)
    {
        for (IVodir3DDeviceOverlay*& overlay : mOverlays)
        {
            if (overlay != nullptr)
                overlay->Detached();
            overlay = nullptr;
        }
        mOverlayCount = 0;
    }
    UnlockContext();
}

void Vodir3DDevice::DestroyWarmer()
{
    mWarmer.reset();
}

void Vodir3DDevice::SetShowStatistics(bool show)
{
    // Showing stats creates the profiler if needed. Hiding it destroys the profiler, even one made
    // by FinishInit from the configuration.
    if (show && !mProfiler)
        mProfiler = std::make_unique<Vodir3DProfiler>(this);
    if (show)
        mProfiler->SetTrackStats(true);
    else
        mProfiler.reset();
}

void Vodir3DDevice::SetShaderStageResource(Vodir3D::ShaderType type, unsigned slot, Vodir3DResourceView* view)
{
    // Out-of-range stages or slots are ignored. In range, the backend is told first and the cache
    // is updated after, so the getters report what was passed to the backend.
    if (StageIndex(type) >= Vodir3D::kStageCount || slot >= kResourceViewSlots)
        return;
    SetShaderStageResourceImpl(type, slot, view);
    mResourceViews[StageIndex(type)][slot] = view;
}

void Vodir3DDevice::SetShaderStageSampler(Vodir3D::ShaderType type, unsigned slot, Vodir3DSamplerState* sampler)
{
    if (StageIndex(type) >= Vodir3D::kStageCount || slot >= kSamplerSlots)
        return;
    SetShaderStageSamplerImpl(type, slot, sampler);
    mSamplers[StageIndex(type)][slot] = sampler;
}

void Vodir3DDevice::SetShaderStageConstantBuffer(Vodir3D::ShaderType type, unsigned slot, Vodir3DBuffer* buffer,
                                                 unsigned offset, unsigned size)
{
    if (StageIndex(type) >= Vodir3D::kStageCount || slot >= kConstantBufferSlots)
        return;
    SetShaderStageConstantBufferImpl(type, slot, buffer, offset, size);
    mConstantBuffers[StageIndex(type)][slot] = ConstantBufferBinding{buffer, offset, size};
}

void Vodir3DDevice::SetShaderStageIcbBuffer(Vodir3D::ShaderType type, Vodir3DBuffer* buffer)
{
    if (StageIndex(type) >= Vodir3D::kStageCount)
        return;
    SetShaderStageIcbBufferImpl(type, buffer);
    mIcbBuffers[StageIndex(type)] = buffer;
}

void Vodir3DDevice::SetPipelineUnorderedAccessView(Vodir3D::PipelineType pipeline, unsigned slot,
                                                   Vodir3DResourceView* view, Vodir3DResourceView* counterView)
{
    const unsigned index = unsigned(pipeline);
    if (index >= Vodir3D::kPipelineTypeCount || slot >= kUnorderedAccessSlots)
        return;
    SetPipelineUnorderedAccessViewImpl(pipeline, slot, view, counterView);
    mUnorderedAccessViews[index][slot] = view;
    mCounterViews[index][slot] = counterView;
}

void Vodir3DDevice::SetBlendState(Vodir3DBlendState* state)
{
    SetBlendStateImpl(state);
    // Unchecked setters pass any pointer, null included, to the backend and then cache it.
    mBlendState = state;
}

void Vodir3DDevice::SetDepthStencilState(Vodir3DDepthStencilState* state, unsigned stencilReference,
                                         float depthBoundsMin, float depthBoundsMax)
{
    SetDepthStencilStateImpl(state, stencilReference, depthBoundsMin, depthBoundsMax);
    mDepthStencilState = state;
    mStencilReference = stencilReference;
    mDepthBoundsMin = depthBoundsMin;
    mDepthBoundsMax = depthBoundsMax;
}

void Vodir3DDevice::SetRasterizerState(Vodir3DRasterizerState* state)
{
    SetRasterizerStateImpl(state);
    mRasterizerState = state;
}

void Vodir3DDevice::SetVertexArray(Vodir3DVertexArray* array)
{
    SetVertexArrayImpl(array);
    mVertexArray = array;
}

Vodir3DResourceView* Vodir3DDevice::GetShaderStageResource(Vodir3D::ShaderType type, unsigned slot) const
{
    // Out-of-range stages or slots read as null, or as a default binding for constant buffers,
    // rather than failing.
    return StageIndex(type) < Vodir3D::kStageCount && slot < kResourceViewSlots ? mResourceViews[StageIndex(type)][slot]
                                                                                : nullptr;
}

Vodir3DSamplerState* Vodir3DDevice::GetShaderStageSampler(Vodir3D::ShaderType type, unsigned slot) const
{
    return StageIndex(type) < Vodir3D::kStageCount && slot < kSamplerSlots ? mSamplers[StageIndex(type)][slot] : nullptr;
}

Vodir3DDevice::ConstantBufferBinding Vodir3DDevice::GetShaderStageConstantBuffer(Vodir3D::ShaderType type,
                                                                                 unsigned slot) const
{
    if (StageIndex(type) >= Vodir3D::kStageCount || slot >= kConstantBufferSlots)
        return ConstantBufferBinding();
    return mConstantBuffers[StageIndex(type)][slot];
}

Vodir3DBuffer* Vodir3DDevice::GetShaderStageIcbBuffer(Vodir3D::ShaderType type) const
{
    return StageIndex(type) < Vodir3D::kStageCount ? mIcbBuffers[StageIndex(type)] : nullptr;
}

Vodir3DResourceView* Vodir3DDevice::GetPipelineUnorderedAccessView(Vodir3D::PipelineType pipeline, unsigned slot) const
{
    const unsigned index = unsigned(pipeline);
    return index < Vodir3D::kPipelineTypeCount && slot < kUnorderedAccessSlots ? mUnorderedAccessViews[index][slot]
                                                                               : nullptr;
}

Vodir3DResourceView* Vodir3DDevice::GetPipelineCounterView(Vodir3D::PipelineType pipeline, unsigned slot) const
{
    const unsigned index = unsigned(pipeline);
    return index < Vodir3D::kPipelineTypeCount && slot < kUnorderedAccessSlots ? mCounterViews[index][slot] : nullptr;
}
