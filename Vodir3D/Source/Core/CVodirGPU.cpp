/*
 * Describes one GPU and keeps the process-wide set of them. GetGPUList builds the list once, and
 * SortByPreference orders it by preferred API, display attachment, a config flag and VRAM. Given
 * null, SetCurrentGPU takes the head of that order for the display from the registered screen
 * provider, stores it in an atomic and broadcasts the change. GetBestMatchingAPI walks a fixed
 * candidate table against the supportedAPIs bit mask, and GetMetalCapsDevice builds a
 * capabilities-only Metal device on first use and publishes it with a compare-exchange so
 * concurrent callers share one. The provider sits behind a mutex; the current GPU and the caps
 * devices are atomics.
 */
#include "Core/CVodirGPU.h"

#include "Core/K3DConfig.h"
#include "Core/Vodir3DHints.h"
#include "Device/Vodir3DDevice.h"
#include "Events/CVodirDisplay.h"
#include "NMutex.h"

#include <algorithm>
#include <initializer_list>
#include <mutex>

// A single broadcaster for the class; every current-GPU change is sent through it.
NBroadcaster CVodirGPU::sBroadcaster;

namespace
{
// Null until a GPU is first chosen; GetCurrentGPU fills it on demand.
std::atomic<const CVodirGPU*> sCurrentGPU{nullptr};

// Built on first call, so the lock and the provider can be used whatever order static
// initialization runs in.
NMutex& ScreenDeviceLock()
{
    static NMutex sLock(3000);
    return sLock;
}

std::function<CVodirDisplay()>& ScreenDeviceProvider()
{
    static std::function<CVodirDisplay()> sProvider;
    return sProvider;
}

// True if any bit of api is set in supported.
bool Supports(uint32_t supported, uint32_t api)
{
    return (supported & api) != 0;
}

// A vendor number in the low 16 bits, the generation above.
bool FamilyIsOneOf(int32_t familyCode, std::initializer_list<int32_t> codes)
{
    return std::find(codes.begin(), codes.end(), familyCode) != codes.end();
}
} // namespace

// Deletes the caps devices held here, swapping the atomic pointers to null first.
CVodirGPU::~CVodirGPU()
{
    delete glCapsDevice;
    delete metalCapsDevice.exchange(nullptr);
    delete vulkanCapsDevice.exchange(nullptr);
}

// Both the PCI vendor id and the device id must match.
bool CVodirGPU::IsDeviceMatches(unsigned vendorId, unsigned deviceId) const
{
    return vendorId == pciVendorId && deviceId == pciDeviceId;
}

void CVodirGPU::AssignSpecificationProperties(NumberProperties&, StringProperties&, FlagProperties&) const {}

const std::vector<const CVodirGPU*>& CVodirGPU::GetGPUList()
{
    // Filled once, whichever thread comes first; the others wait for it. The list and its GPUs live as long as
    // the process (never destroyed, so no exit-time destructor leaves their objects unreachable).
    static std::vector<const CVodirGPU*>* const sList = new std::vector<const CVodirGPU*>();
    static std::once_flag sFilled;
    std::call_once(sFilled, [] {
        InitGPUList(*sList);
        // When the probe finds nothing, one default-constructed GPU is added, so the list is never
        // empty after this.
        if (sList->empty())
            sList->push_back(new CVodirGPU());
    });
    return *sList;
}

const CVodirGPU* CVodirGPU::GetGPUByIdent(const NString& ident)
{
    for (const CVodirGPU* gpu : GetGPUList())
    {
        if (gpu->ident == ident)
            return gpu;
    }
    return nullptr;
}

const CVodirGPU* CVodirGPU::GetCurrentGPU()
{
    // The first call chooses a GPU through SetCurrentGPU's null path, which also broadcasts.
    if (sCurrentGPU.load() == nullptr)
        SetCurrentGPU(nullptr);
    return sCurrentGPU.load();
}

void CVodirGPU::SetCurrentGPU(const CVodirGPU* gpu)
{
    // Null means choose: the display comes from the provider if one is registered (a default
    // display otherwise), and the first GPU in preference order for it wins.
    if (gpu == nullptr)
    {
        CVodirDisplay display;
        {
            // Only the provider call runs under the lock; sorting happens after the lock is
            // released.
            StNMutex lock(ScreenDeviceLock());
            if (ScreenDeviceProvider())
                display = ScreenDeviceProvider()();
        }
        const std::vector<const CVodirGPU*> preferred = GetPreferredGPUListForDisplay(display);
        gpu = preferred.empty() ? nullptr : preferred.front();
    }
    sCurrentGPU.store(gpu);
    // Broadcasts on every call, even when the GPU has not changed.
    sBroadcaster.BroadcastMessage(kVodirGPUMsgCurrentChanged, gpu);
}

void CVodirGPU::SetScreenDeviceProvider(std::function<CVodirDisplay()> provider)
{
    StNMutex lock(ScreenDeviceLock());
    ScreenDeviceProvider() = std::move(provider);
}

std::vector<const CVodirGPU*> CVodirGPU::GetPreferredGPUListForDisplay(const CVodirDisplay& display)
{
    // Sorts a copy, so the shared list keeps its order.
    std::vector<const CVodirGPU*> list = GetGPUList();
    SortByPreference(list, display);
    return list;
}

void CVodirGPU::SortByPreference(std::vector<const CVodirGPU*>& list, const CVodirDisplay& display)
{
    const uint32_t preferred = uint32_t(Vodir3DHints::GetPreferredAPI());
    const uint32_t mask = display.GetOpenGLDisplayMask();
    // Keys in order: having every bit of the preferred API (only when one is set), being external
    // and on the display, being on the display, configFlag, then more VRAM. Returning aHas puts
    // GPUs with the wanted property first, and stable_sort keeps list order on full ties.
    std::stable_sort(list.begin(), list.end(), [&](const CVodirGPU* a, const CVodirGPU* b) {
        if (preferred != 0)
        {
            const bool aHas = (a->supportedAPIs & preferred) == preferred;
            const bool bHas = (b->supportedAPIs & preferred) == preferred;
            if (aHas != bHas)
                return aHas;
        }
        const bool aOn = (a->displayMask & mask) != 0;
        const bool bOn = (b->displayMask & mask) != 0;
        // An external GPU on the display first (two of them compare on the remaining keys).
        const bool aExternalOn = a->isExternal && aOn;
        const bool bExternalOn = b->isExternal && bOn;
        if (aExternalOn != bExternalOn)
            return aExternalOn;
        if (aOn != bOn)
            return aOn;
        if (a->configFlag != b->configFlag)
            return a->configFlag;
        return a->vramMegabytes > b->vramMegabytes;
    });
}

Vodir3D::API CVodirGPU::GetDefaultPreferredAPI()
{
    return Vodir3D::API::Metal;
}

Vodir3D::API CVodirGPU::GetBestMatchingAPI(Vodir3D::API requested) const
{
    // A None request falls back to the hinted API, then to Metal.
    uint32_t request = uint32_t(requested);
    if (request == 0)
        request = uint32_t(Vodir3DHints::GetPreferredAPI());
    if (request == 0)
        request = uint32_t(Vodir3D::API::Metal);

    // Candidates in the order tried, per request.
    static constexpr uint32_t kOrders[][7] = {
        {4, 4, 16, 32, 8, 1, 2}, {1, 1, 2, 4, 16, 32, 8}, {2, 1, 2, 4, 16, 32, 8},
        {8, 8, 4, 16, 32, 1, 2}, {16, 16, 4, 32, 8, 1, 2}, {32, 32, 4, 16, 8, 1, 2},
    };
    // The row whose first entry equals the request is used, and its other six entries are tried in
    // order; the first one this GPU supports wins. For request 2 the tries are 1, 2, 4, 16, 32, 8,
    // so a GPU supporting 1 and 2 gets 1. A request that matches no row, such as one with two bits
    // set, gives None.
    for (const auto& order : kOrders)
    {
        if (order[0] != request)
            continue;
        for (size_t i = 1; i < std::size(order); ++i)
        {
            if (Supports(supportedAPIs, order[i]))
                return Vodir3D::API(order[i]);
        }
        return Vodir3D::API::None;
    }
    return Vodir3D::API::None;
}

Vodir3DDevice* CVodirGPU::GetBestMatchingCapsDevice() const
{
    // The API comes from this GPU's supported set, while the device is taken from the current GPU;
    // the result is null when there is no current GPU or the API has no case.
    const Vodir3D::API api = GetBestMatchingAPI(Vodir3D::API::None);
    const CVodirGPU* current = GetCurrentGPU();
    if (current == nullptr)
        return nullptr;
    switch (api)
    {
    case Vodir3D::API::OpenGL:
    case Vodir3D::API::OpenGLAlternate: return current->glCapsDevice;
    case Vodir3D::API::Metal: return current->GetMetalCapsDevice();
    case Vodir3D::API::Vulkan: return current->vulkanCapsDevice.load();
    case Vodir3D::API::NVN: return current->nvnCapsDevice.load();
    default: return nullptr;
    }
}

Vodir3DDevice* CVodirGPU::GetMetalCapsDevice() const
{
    // Acquire pairs with the release side of the exchange below, so a published device is seen
    // fully built.
    Vodir3DDevice* published = metalCapsDevice.load(std::memory_order_acquire);
    if (published != nullptr)
        return published;

    Vodir3DConfig config;
    config.SetOption<K3DConfig::Core::API>(Vodir3D::API::Metal);
    config.SetOption<K3DConfig::Core::CapabilitiesOnly>(true);
    config.SetOption<K3DConfig::Core::CreationFlag>(true);
    config.UpdateDefaultValues();
    std::unique_ptr<Vodir3DDevice> device = Vodir3DDevice::Create(*this, nullptr, 0, 0, 0, 0, config);
    // A failed or non-Metal creation is not cached, so the next call tries again.
    if (device == nullptr || device->GetAPI() != Vodir3D::API::Metal)
        return nullptr;
    Vodir3DDevice* expected = nullptr;
    // Publishes only if the pointer is still null; on success metalCapsDevice owns the device and
    // the destructor deletes it.
    if (metalCapsDevice.compare_exchange_strong(expected, device.get(), std::memory_order_acq_rel))
        return device.release();
    // Another thread published first; ours goes.
    return expected;
}

// Sets or clears only the bits of api, leaving the rest.
void CVodirGPU::SetSupportedAPI(Vodir3D::API api, bool supported)
{
    if (supported)
        supportedAPIs |= uint32_t(api);
    else
        supportedAPIs &= ~uint32_t(api);
}

bool CVodirGPU::IsIntelIvyBridge() const
{
    return familyCode == 0x400003;
}

bool CVodirGPU::IsIntelHaswell() const
{
    return FamilyIsOneOf(familyCode, {0x420003, 0x440003, 0x460003, 0x500003, 0x510003, 0x520003});
}

bool CVodirGPU::IsIntelBroadwell() const
{
    return FamilyIsOneOf(familyCode, {0x530003, 0x550003, 0x560003, 0x600003, 0x610003, 0x620003});
}

const char* CVodirGPU::VendorEnumToString(Vendor vendor)
{
    static const char* const kNames[] = {"nvidia", "amd", "intel", "qualcomm", "arm", "apple", "imagination"};
    // Values 1 to 7 index the table from one, so 3 gives "intel"; any other value gives "unknown".
    return vendor >= 1 && vendor <= 7 ? kNames[vendor - 1] : "unknown";
}

const char* CVodirGPU::ProviderEnumToString(Provider provider)
{
    static const char* const kNames[] = {"mesa", "proprietary", "apple", "nvidia_web", "amdvlk"};
    // The same scheme for 1 to 5; 2 gives "proprietary".
    return provider >= 1 && provider <= 5 ? kNames[provider - 1] : "unknown";
}

const char* CVodirGPU::KernelModuleEnumToString(KernelModule module)
{
    static const char* const kNames[] = {"apple", "nvidia", "radeon", "amdgpu", "intel"};
    // Again 1 to 5; 4 gives "amdgpu", and any other value "unknown".
    return module >= 1 && module <= 5 ? kNames[module - 1] : "unknown";
}
