/*
 * Describes the platform's single GPU for the engine's GPU list and, when asked for specification
 * properties, fills the number, string and flag lists from a Metal device query installed by
 * another part of the program. The query lives in a function-local static guarded by a
 * function-local mutex, so installing it and using it may happen on different threads and in
 * either order. Before a query is installed, or when it reports no device, no properties are added
 * at all.
 */
#include "Targets/iOS/Core/CiOSVodirGPU.h"

#include "NMutex.h"

namespace
{
// Built on first use, so the lock exists whichever file's static initialisation runs first.
NMutex& QueryLock()
{
    static NMutex sLock(3000);
    return sLock;
}

// Empty until SetMetalDeviceQuery runs, so callers test it before calling it; read and written
// only while QueryLock is held.
CiOSVodirGPU::MetalDeviceQuery& Query()
{
    static CiOSVodirGPU::MetalDeviceQuery sQuery;
    return sQuery;
}
} // namespace

void CVodirGPU::InitGPUList(std::vector<const CVodirGPU*>& list)
{
    // Each call appends exactly one entry, so this platform's list always has one GPU.
    list.push_back(new CiOSVodirGPU());
}

void CiOSVodirGPU::SetMetalDeviceQuery(MetalDeviceQuery query)
{
    StNMutex lock(QueryLock());
    // Assigned under the lock, so a concurrent AssignSpecificationProperties sees either the old
    // query or the new one, never one half replaced.
    Query() = std::move(query);
}

CiOSVodirGPU::CiOSVodirGPU()
{
    vendor = kVendorApple;
    provider = kProviderApple;
    kernelModule = kKernelModuleApple;
    modelName = "iOS_TODO";
    deviceName = "iOS_TODO";
    pciVendorId = 1234;
    pciDeviceId = 1234;
    revision = 1234;
    subsystemId = 1234;
    vramMegabytes = 768;
    supportedAPIs = uint32_t(Vodir3D::API::Metal);
}

CiOSVodirGPU::~CiOSVodirGPU() = default;

void CiOSVodirGPU::AssignSpecificationProperties(NumberProperties& numbers, StringProperties& strings,
                                                 FlagProperties& flags) const
{
    MetalDeviceFacts facts;
    {
        StNMutex lock(QueryLock());
        // The query runs while the lock is held, so it cannot be replaced mid-call; when it
        // returns false the output lists are left untouched.
        if (!Query() || !Query()(facts))
            return;
    }
    const NString prefix = "Metal_device_";
    strings[prefix + "name"] = facts.name;
    // Adds a name only for a set feature; an unset feature leaves no entry rather than a false
    // one.
    auto flag = [&](bool set, const NString& name) {
        if (set)
            flags.insert(prefix + name);
    };
    flag(facts.rasterOrderGroupsSupported, "rasterOrderGroupsSupported");
    flag(facts.sampleCount2, "supportsTextureSampleCount_2");
    flag(facts.sampleCount4, "supportsTextureSampleCount_4");
    flag(facts.sampleCount8, "supportsTextureSampleCount_8");
    // Bounded by both lengths, so a query reporting fewer flags than names sets only those; for
    // example 10 flags cover just the first 10 names.
    for (size_t i = 0; i < std::size(kFeatureSetNames) && i < facts.featureSets.size(); ++i)
        flag(facts.featureSets[i], NString("MTLFeatureSet_") + kFeatureSetNames[i]);
    flag(facts.programmableSamplePositionsSupported, "programmableSamplePositionsSupported");
    numbers[prefix + "readWriteTextureSupport"] = facts.readWriteTextureTier;
    numbers[prefix + "maxBufferLength"] = facts.maxBufferLength;
    numbers[prefix + "maxThreadgroupMemoryLength"] = facts.maxThreadgroupMemoryLength;
    numbers[prefix + "maxThreadsPerThreadgroup_width"] = facts.maxThreadsPerThreadgroup[0];
    numbers[prefix + "maxThreadsPerThreadgroup_height"] = facts.maxThreadsPerThreadgroup[1];
    numbers[prefix + "maxThreadsPerThreadgroup_depth"] = facts.maxThreadsPerThreadgroup[2];
    numbers[prefix + "argumentBuffersSupport"] = facts.argumentBuffersTier;
    numbers[prefix + "maxArgumentBufferSamplerCount"] = facts.maxArgumentBufferSamplerCount;
}
