#pragma once

#include "Core/CVodirGPU.h"

#include <functional>

// The one GPU this platform describes: the device's own GPU, which supports Metal alone, with fixed placeholder
// identity values. It adds the system Metal device's features and limits to the device's property lists.
class CiOSVodirGPU : public CVodirGPU
{
  public:
    // What the system's default Metal device reports.
    struct MetalDeviceFacts
    {
        NString name;
        bool rasterOrderGroupsSupported = false;
        bool sampleCount2 = false;
        bool sampleCount4 = false;
        bool sampleCount8 = false;
        // In the order of kFeatureSetNames.
        std::vector<bool> featureSets;
        bool programmableSamplePositionsSupported = false;
        uint64_t readWriteTextureTier = 0;
        uint64_t maxBufferLength = 0;
        uint64_t maxThreadgroupMemoryLength = 0;
        uint64_t maxThreadsPerThreadgroup[3] = {0, 0, 0};
        uint64_t argumentBuffersTier = 0;
        uint64_t maxArgumentBufferSamplerCount = 0;
    };
    static constexpr const char* kFeatureSetNames[] = {
        "iOS_GPUFamily1_v1", "iOS_GPUFamily2_v1", "iOS_GPUFamily1_v2", "iOS_GPUFamily2_v2", "iOS_GPUFamily3_v2",
        "iOS_GPUFamily1_v4", "iOS_GPUFamily2_v4", "iOS_GPUFamily3_v3", "iOS_GPUFamily4_v1", "iOS_GPUFamily1_v5",
        "iOS_GPUFamily2_v5", "iOS_GPUFamily3_v4", "iOS_GPUFamily4_v2", "iOS_GPUFamily5_v1"};

    // Answers the facts of the system default Metal device, or false when there is none. The Metal
    // backend installs it; without one no Metal properties are added.
    using MetalDeviceQuery = std::function<bool(MetalDeviceFacts& facts)>;
    static void SetMetalDeviceQuery(MetalDeviceQuery query);

    CiOSVodirGPU();
    ~CiOSVodirGPU() override;

    void AssignSpecificationProperties(NumberProperties& numbers, StringProperties& strings,
                                       FlagProperties& flags) const override;
};
