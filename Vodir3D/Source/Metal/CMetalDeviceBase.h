#pragma once

#include "Device/Vodir3DDevice.h"
#include "MTLCommandQueue.h"
#include "MTLDevice.h"

#include <cstdint>

// What the Metal backend adds to the device interface: the limits and feature bits the shader translators and
// the resources read, and the operations through which Metal resources reach their device.
class alignas(64) CMetalDeviceBase : public Vodir3DDevice
{
  public:
    CMetalDeviceBase(const CVodirGPU& gpu, const Vodir3DConfig& config);
    ~CMetalDeviceBase() override;

    virtual MTLCommandQueue GetCMTLCommandQueue() = 0;
    virtual uint64_t GetCurrentAllocatedVRAM() = 0;
    virtual uint64_t GetRecommendedWorkingSetSize() = 0;

    // Sleeps 1 ms when the slow graphics rate is on (set by the first device ever made).
    static void DoGraphicsRateControl();
    static bool GetSlowGraphicsRate();

    uint32_t linearRowAlignment = 0;
    uint32_t resourceLimits[4] = {};
    uint32_t threadgroupMemoryLimit = 0;
    uint32_t maxBufferArguments = 0;
    uint32_t linearTextureAlignment = 0;
    uint32_t maxViewports = 0;
    uint64_t metalFeatureBits = 0;
    MTLDevice baseMetalDevice;
    uint8_t sampleCountTable[32] = {};
    uint32_t maxQueuedPresentOperations = 0;
};
