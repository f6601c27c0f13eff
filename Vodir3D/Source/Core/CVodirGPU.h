#pragma once

#include "Core/Vodir3DTypes.h"
#include "Forward.h"
#include "NBroadcaster.h"
#include "NString.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

// Broadcast on CVodirGPU::sBroadcaster when a GPU is made current; the parameter is the current GPU.
inline constexpr NBroadcastMsg kVodirGPUMsgCurrentChanged = 0x52334901;

// One graphics processor the process can render with: maker, names, memory, supported APIs and, once
// asked, a capability-only device per API. A process-wide list holds one description per GPU found.
class CVodirGPU
{
  public:
    enum Vendor : uint32_t
    {
        kVendorUnknown = 0,
        kVendorNVIDIA = 1,
        kVendorAMD = 2,
        kVendorIntel = 3,
        kVendorQualcomm = 4,
        kVendorARM = 5,
        kVendorApple = 6,
        kVendorImagination = 7,
    };
    enum Provider : uint32_t
    {
        kProviderUnknown = 0,
        kProviderMesa = 1,
        kProviderProprietary = 2,
        kProviderApple = 3,
        kProviderNVIDIAWeb = 4,
        kProviderAMDVLK = 5,
    };
    enum KernelModule : uint32_t
    {
        kKernelModuleUnknown = 0,
        kKernelModuleApple = 1,
        kKernelModuleNVIDIA = 2,
        kKernelModuleRadeon = 3,
        kKernelModuleAMDGPU = 4,
        kKernelModuleIntel = 5,
    };

    using NumberProperties = std::map<NString, uint64_t>;
    using StringProperties = std::map<NString, NString>;
    using FlagProperties = std::set<NString>;

    CVodirGPU() = default;
    CVodirGPU(const CVodirGPU&) = delete;
    CVodirGPU& operator=(const CVodirGPU&) = delete;
    virtual ~CVodirGPU();

    virtual bool IsDeviceMatches(unsigned vendorId, unsigned deviceId) const;
    virtual bool CanGetUsage() const { return false; }
    virtual double GetUsage() const { return 0.0; }
    virtual void AssignSpecificationProperties(NumberProperties& numbers, StringProperties& strings,
                                               FlagProperties& flags) const;

    // The list, built once (thread-safely) on first use; its descriptions live to the end of the process.
    static const std::vector<const CVodirGPU*>& GetGPUList();
    static const CVodirGPU* GetGPUByIdent(const NString& ident);
    static const CVodirGPU* GetCurrentGPU();
    // Null picks the preferred GPU of the render display. Broadcasts kVodirGPUMsgCurrentChanged.
    static void SetCurrentGPU(const CVodirGPU* gpu);
    static std::vector<const CVodirGPU*> GetPreferredGPUListForDisplay(const CVodirDisplay& display);
    // Stable sort by preference for the display: the preferred API, an external GPU on the display, being
    // on the display, the config flag, then more video memory.
    static void SortByPreference(std::vector<const CVodirGPU*>& list, const CVodirDisplay& display);
    static Vodir3D::API GetDefaultPreferredAPI();
    // The display the game renders to; the framework's display manager answers it once it exists.
    static void SetScreenDeviceProvider(std::function<CVodirDisplay()> provider);

    Vodir3D::API GetBestMatchingAPI(Vodir3D::API requested) const;
    Vodir3DDevice* GetBestMatchingCapsDevice() const;
    // Made on first call through the device factory; null when that fails (the next call tries again).
    Vodir3DDevice* GetMetalCapsDevice() const;
    void SetSupportedAPI(Vodir3D::API api, bool supported);

    bool IsIntelIvyBridge() const;
    bool IsIntelHaswell() const;
    bool IsIntelBroadwell() const;
    void InitGLState() {}

    static const char* VendorEnumToString(Vendor vendor);
    static const char* ProviderEnumToString(Provider provider);
    static const char* KernelModuleEnumToString(KernelModule module);

    static NBroadcaster sBroadcaster;

    Vendor vendor = kVendorUnknown;
    Provider provider = kProviderUnknown;
    int32_t familyCode = 0;
    KernelModule kernelModule = kKernelModuleUnknown;
    NString rendererName;
    NString modelName = "unknown";
    NString deviceName = "unknown";
    NString enclosureName = "unknown";
    NString enclosureVendorName = "unknown";
    uint32_t pciVendorId = 0;
    uint32_t pciDeviceId = 0;
    uint32_t revision = 0;
    uint32_t subsystemId = 0;
    uint32_t vramMegabytes = 0;
    bool configFlag = true;
    bool isExternal = false;
    uint32_t displayMask = 0;
    uint32_t vulkanApiVersion = 0;
    uint32_t vulkanDriverVersion = 0;
    NString displayName = "unknown";
    NString ident = "unknown";
    uint32_t glCoreVersion = 0;
    uint64_t glVendorVersion = 0;
    NString glRenderer;
    NString glVendor;
    NString glVersion;
    Vodir3DDevice* glCapsDevice = nullptr;
    mutable std::atomic<Vodir3DDevice*> metalCapsDevice{nullptr};
    std::atomic<Vodir3DDevice*> vulkanCapsDevice{nullptr};
    std::atomic<Vodir3DDevice*> nvnCapsDevice{nullptr};
    uint32_t supportedAPIs = 0;

  protected:
    // The platform's descriptions (this platform: one CiOSVodirGPU).
    static void InitGPUList(std::vector<const CVodirGPU*>& list);
};
