/*
 * Base of the Direct3D devices that sit on a Vodir3D device. It keeps a process-wide list of live
 * devices, binds to an optional DXGI device, and builds a Vodir3D configuration from the current
 * GPU and the registry. SetVodir3DDevice takes ownership of a Vodir3D device and sets up its
 * profiler and GUI from the registry. Swap runs the process-wide present callback before
 * presenting.
 */
#include "Direct3D/Shared/TvnD3DDevice.h"

#include "Core/CVodirGPU.h"
#include "Core/K3DConfig.h"
#include "Core/K3DConfigRegistry.h"
#include "Core/Vodir3DHints.h"
#include "Device/Vodir3DBuffer.h"
#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DImGUI.h"
#include "Device/Vodir3DProfiler.h"
#include "Direct3D/DXGI/TvnDXGIDevice.h"
#include "Direct3D/Shared/TvnD3DConfigRegistry.h"
#include "Display/CVodirDisplayManager.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace
{
// One callback for the whole process, shared by every device; it is atomic so it can be set while
// another thread presents.
std::atomic<TvnD3DDevice::PresentCallback> sPresentCallback{nullptr};

// The live devices; created on first use and never freed, so devices dying at exit still find it.
struct LiveDeviceList
{
    std::mutex mutex;
    std::vector<TvnD3DDevice*> devices;
};

LiveDeviceList& GetLiveDeviceList()
{
    static LiveDeviceList* sLiveDeviceList = new LiveDeviceList;
    return *sLiveDeviceList;
}
} // namespace

// Every constructor ends up here, so each device stays in the live list from construction until
// its destructor runs.
TvnD3DDevice::TvnD3DDevice(TvnD3DVersion version) : mCreatingThread(GetCurrentThread()), mVersion(version)
{
    LiveDeviceList& list = GetLiveDeviceList();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.devices.push_back(this);
}

// Takes a reference on the DXGI device and points it back at this device; a null DXGI device is
// allowed.
TvnD3DDevice::TvnD3DDevice(TvnDXGIDevice* dxgiDevice, TvnD3DVersion version) : TvnD3DDevice(version)
{
    mDXGIDevice = dxgiDevice;
    if (mDXGIDevice != nullptr)
    {
        mDXGIDevice->AddRef();
        mDXGIDevice->SetD3DDevice(this);
    }
}

TvnD3DDevice::~TvnD3DDevice()
{
    // The device leaves the broadcasters first, before any member is torn down.
    RemoveFromBroadcasters();
    {
        LiveDeviceList& list = GetLiveDeviceList();
        std::lock_guard<std::mutex> lock(list.mutex);
        list.devices.erase(std::remove(list.devices.begin(), list.devices.end(), this), list.devices.end());
    }
    if (mDeviceLock)
    {
        // Releases every level of the device lock still held, mLockDepth times, before the lock
        // itself is freed.
        for (; mLockDepth > 0; --mLockDepth)
            mDeviceLock->Unlock();
        mDeviceLock.reset();
    }
    // The Vodir3D device is freed before the DXGI back pointer is cleared and the reference is
    // dropped.
    mVodir3DDevice.reset();
    if (mDXGIDevice != nullptr)
    {
        mDXGIDevice->SetD3DDevice(nullptr);
        mDXGIDevice->Release();
        mDXGIDevice = nullptr;
    }
}

std::vector<TvnD3DDevice*> TvnD3DDevice::GetLiveDevices()
{
    LiveDeviceList& list = GetLiveDeviceList();
    std::lock_guard<std::mutex> lock(list.mutex);
    // Returns a copy taken under the lock; the devices in it may be destroyed once the lock is
    // released.
    return list.devices;
}

void TvnD3DDevice::DoMessage(NBroadcastMsg message, const void*)
{
    // Only a display resolution change is handled, and only while a Vodir3D device is attached.
    if (message == kMsgDisplayResolutionChanged && mVodir3DDevice)
        mVodir3DDevice->Update();
}

void TvnD3DDevice::SetPresentCallback(PresentCallback callback)
{
    sPresentCallback.store(callback);
}

TvnD3DDevice::PresentCallback TvnD3DDevice::GetPresentCallback()
{
    return sPresentCallback.load();
}

// Each value is applied only when present, so absent values keep the current settings.
void TvnD3DDevice::InitRegistryFlags()
{
    if (TvnD3DConfigRegistry::Has("VBOMinMemToMap"))
        Vodir3DBuffer::smMinToMap = int64_t(TvnD3DConfigRegistry::GetInteger("VBOMinMemToMap"));
    if (TvnD3DConfigRegistry::Has("UsePresentGammaCorrection"))
        Vodir3DDevice::SetUsePresentGamma(TvnD3DConfigRegistry::GetBoolean("UsePresentGammaCorrection"));
}

void TvnD3DDevice::InitVodir3DConfig(Vodir3DConfig& config, const CVodirGPU*& gpu)
{
    // Throws std::runtime_error when no GPU is current.
    gpu = CVodirGPU::GetCurrentGPU();
    if (gpu == nullptr)
        throw std::runtime_error("Could not create Vodir3D Device with unsupported API");
    // When no API has been chosen, the GPU's best match is used.
    if (!config.IsPresent<K3DConfig::Core::API>())
        config.SetOption<K3DConfig::Core::API>(gpu->GetBestMatchingAPI(Vodir3D::API::None));
    const uint32_t api = uint32_t(config.Get<K3DConfig::Core::API>());
    // Rejects API 0, any blacklisted bit, and any bit the GPU does not support.
    if (api == 0 || (api & Vodir3DHints::GetAPIBlacklist()) != 0 || (api & ~gpu->supportedAPIs) != 0)
        throw std::runtime_error("Could not create Vodir3D Device with unsupported API");

    // Defaults are filled before the registry visitor runs, so registry values override them.
    config.UpdateDefaultValues();
    TvnD3DConfigRegistry registry;
    SetK3DConfigFromRegistryVisitor visitor(&config, registry);
    config.VisitOptions(visitor);

    // These options are forced after the registry pass, so the registry cannot change them.
    config.SetOption<K3DConfig::Core::EnableProfiler>(true);
    config.SetRaw(49, config.GetRaw(49) | 1);
    config.SetPresent(49);
    config.SetOption<K3DConfig::Core::FrontEndFlag>(true);
    config.SetOption<K3DConfig::Core::AllowOfflineRenderers>(Vodir3DHints::GetAllowOfflineRenderers());

    // EnableK3DWarmer turns on the warmer and also writes EnableShaderDeduplicator as true into
    // the registry itself.
    if (TvnD3DConfigRegistry::GetBoolean("EnableK3DWarmer"))
    {
        // The warmer works on deduplicated shaders.
        TvnD3DConfigRegistry::SetBoolean("EnableShaderDeduplicator", true);
        config.SetOption<K3DConfig::Core::EnableWarmer>(true);
        if (TvnD3DConfigRegistry::Has("UseInMemoryWarmerDB"))
            config.SetOption<K3DConfig::Core::UseInMemoryWarmerDB>(TvnD3DConfigRegistry::GetBoolean("UseInMemoryWarmerDB"));
    }

    // MaxFramesPerSecond takes precedence over the per-API caps; with only GLES at 30 and Vulkan
    // at 60 set, the cap is 60.
    if (TvnD3DConfigRegistry::Has("MaxFramesPerSecond"))
    {
        config.SetOption<K3DConfig::Core::MaxFramesPerSecond>(uint32_t(TvnD3DConfigRegistry::GetInteger("MaxFramesPerSecond")));
    }
    else
    {
        // The last of the three per-API caps that is present wins.
        for (const char* name : {"GLESMaxFramesPerSecond", "MetalMaxFramesPerSecond", "VulkanMaxFramesPerSecond"})
        {
            if (TvnD3DConfigRegistry::Has(name))
                config.SetOption<K3DConfig::Core::MaxFramesPerSecond>(uint32_t(TvnD3DConfigRegistry::GetInteger(name)));
        }
    }
    // Defaults are refreshed again once every option above is set.
    config.UpdateDefaultValues();
}

void TvnD3DDevice::SetVodir3DDevice(std::unique_ptr<Vodir3DDevice> device)
{
    // A different device replaces the owned one, which is deleted; a null argument clears it and
    // returns at the next check.
    if (device.get() != mVodir3DDevice.get())
        mVodir3DDevice = std::move(device);
    if (!mVodir3DDevice)
        return;
    // Back pointer from the Vodir3D device to this device.
    mVodir3DDevice->SetOwner(this);

    const bool showGUI = TvnD3DConfigRegistry::GetBoolean("ShowVodirGUI");
    const bool memoryStats = TvnD3DConfigRegistry::GetBoolean("PerformanceStatsMemory");
    // CompactVodirGUI is on unless the registry sets it to false.
    const bool compact = !TvnD3DConfigRegistry::Has("CompactVodirGUI") || TvnD3DConfigRegistry::GetBoolean("CompactVodirGUI");

    if (Vodir3DProfiler* profiler = mVodir3DDevice->GetProfiler())
    {
        // Statistics are tracked while the GUI shows them; the profiler stays for the other reports.
        profiler->SetTrackStats(showGUI);
        profiler->SetShowMemoryStats(memoryStats);
        profiler->SetCompactDisplay(compact);
        profiler->SetUpdateFrequency(double(0.1f));
    }
    if (Vodir3DImGUI* gui = mVodir3DDevice->GetGUI())
        gui->SetVisible(showGUI);
    // Runs on every call with a non-null device, after the profiler and GUI are set up.
    mVodir3DDevice->InitializeDebugMenu();
}

Vodir3DProfiler* TvnD3DDevice::GetProfiler() const
{
    return mVodir3DDevice ? mVodir3DDevice->GetProfiler() : nullptr;
}

void TvnD3DDevice::Swap()
{
    // The callback runs before every present, even when no Vodir3D device is attached, in which
    // case it is passed null.
    if (PresentCallback callback = sPresentCallback.load())
        callback(mVodir3DDevice.get());
    if (mVodir3DDevice)
        mVodir3DDevice->Swap();
}
