/*
 * Provides the platform's Metal device factory and the function that reads the system default
 * Metal device's features into the GPU list's facts, and Vodir3DRegisterMetalBackend installs
 * both. The factory refuses a system below the minimum version and a GPU without a Metal device
 * before anything is constructed, then opens the device and returns null if that fails. The facts
 * query fills every field in one pass and reports false when the system has no default device.
 */
#include "Targets/iOS/Metal/CiOSMetalDevice.h"

#include "Targets/iOS/Core/CiOSVodirGPU.h"

namespace
{
constexpr uint32_t kMinimumOSVersion = 0x30080000; // iOS 8.0

bool QueryMetalDeviceFacts(CiOSVodirGPU::MetalDeviceFacts& facts)
{
    // Scopes objects autoreleased by the device calls below to this one query.
    MTLAutoreleasePool pool;
    MTLStrong<MTLDevice> device = MTLStrong<MTLDevice>::Adopt(MTLCreateSystemDefaultDevice());
    if (!device)
        return false;
    facts.name = NString(device->name().c_str());
    facts.rasterOrderGroupsSupported = device->areRasterOrderGroupsSupported();
    facts.sampleCount2 = device->supportsTextureSampleCount(2);
    facts.sampleCount4 = device->supportsTextureSampleCount(4);
    facts.sampleCount8 = device->supportsTextureSampleCount(8);
    // In the order of the GPU list's names; family 3 v1, 1 v3 and 2 v3 are not asked.
    static constexpr MTLFeatureSet kSets[] = {
        MTLFeatureSet_iOS_GPUFamily1_v1, MTLFeatureSet_iOS_GPUFamily2_v1, MTLFeatureSet_iOS_GPUFamily1_v2,
        MTLFeatureSet_iOS_GPUFamily2_v2, MTLFeatureSet_iOS_GPUFamily3_v2, MTLFeatureSet_iOS_GPUFamily1_v4,
        MTLFeatureSet_iOS_GPUFamily2_v4, MTLFeatureSet_iOS_GPUFamily3_v3, MTLFeatureSet_iOS_GPUFamily4_v1,
        MTLFeatureSet_iOS_GPUFamily1_v5, MTLFeatureSet_iOS_GPUFamily2_v5, MTLFeatureSet_iOS_GPUFamily3_v4,
        MTLFeatureSet_iOS_GPUFamily4_v2, MTLFeatureSet_iOS_GPUFamily5_v1};
    // Keeps indexes in step with kFeatureSetNames: adding a set to one table and not the other
    // fails to compile.
    static_assert(std::size(kSets) == std::size(CiOSVodirGPU::kFeatureSetNames));
    // Cleared first, so a reused facts object gets neither stale nor doubled entries from
    // push_back.
    facts.featureSets.clear();
    for (MTLFeatureSet set : kSets)
        facts.featureSets.push_back(device->supportsFeatureSet(set));
    facts.programmableSamplePositionsSupported = device->areProgrammableSamplePositionsSupported();
    facts.readWriteTextureTier = device->readWriteTextureSupport();
    facts.maxBufferLength = device->maxBufferLength();
    facts.maxThreadgroupMemoryLength = device->maxThreadgroupMemoryLength();
    // Width, height and depth land in indexes 0, 1 and 2, the order the GPU list's _width, _height
    // and _depth properties read.
    const MTLSize threads = device->maxThreadsPerThreadgroup();
    facts.maxThreadsPerThreadgroup[0] = threads.width;
    facts.maxThreadsPerThreadgroup[1] = threads.height;
    facts.maxThreadsPerThreadgroup[2] = threads.depth;
    facts.argumentBuffersTier = device->argumentBuffersSupport();
    facts.maxArgumentBufferSamplerCount = device->maxArgumentBufferSamplerCount();
    return true;
}
} // namespace

CiOSMetalDevice::CiOSMetalDevice(const CVodirGPU& gpu, unsigned a, unsigned b, unsigned c, unsigned d,
                                 const Vodir3DConfig& config)
    : CMetalDevice(gpu, a, b, c, d, config)
{
}

CiOSMetalDevice::~CiOSMetalDevice() = default;

std::unique_ptr<Vodir3DDevice> CiOSMetalDevice::Create(const CVodirGPU& gpu, unsigned a, unsigned b,
                                                       unsigned c, unsigned d, const Vodir3DConfig& config)
{
    // Checked before any Metal call is made.
    if (MTLSystemOSVersion() < kMinimumOSVersion)
        return nullptr;
    MTLAutoreleasePool pool;
    {
        // The probe only tests availability and is released at once, inside its own block, so
        // nothing from it is held past the check.
        MTLDevice probe = GetMetalDeviceByGPU(gpu);
        const bool available = bool(probe);
        probe.release();
        if (!available)
            return nullptr;
    }
    // Aligned to 64 bytes by the class; throws std::bad_alloc on failure.
    auto device = std::make_unique<CiOSMetalDevice>(gpu, a, b, c, d, config);
    // A device without its Metal device would answer nothing right: none rather than a broken one.
    if (!device->CreateMTLDevice(a, b, c, d))
        return nullptr;
    return device;
}

void Vodir3DRegisterMetalBackend()
{
    // Both registrations go together: the factory makes devices, and the query gives the GPU list
    // its Metal properties.
    Vodir3DSetMetalDeviceFactory(&CiOSMetalDevice::Create);
    CiOSVodirGPU::SetMetalDeviceQuery(&QueryMetalDeviceFacts);
}
