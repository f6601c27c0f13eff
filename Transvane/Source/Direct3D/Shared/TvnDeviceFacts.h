#pragma once

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DDeviceInfo.h"

#include <cstdint>

// Device capability, driver-bug and shader-variant feature indexes read by more than one file.
constexpr unsigned kCapCubeArrays = 12;
constexpr unsigned kCapTypedBuffers = 14;
constexpr unsigned kCapIndirectGeometry = 25;
constexpr unsigned kCapGPUShader5 = 34;
constexpr unsigned kCapCompute = 37;
constexpr unsigned kCapImageLoadStore = 42;
constexpr unsigned kCapSampleShading = 48;
constexpr unsigned kCapLayerInFragment = 59;
constexpr unsigned kCapHalfFloats = 63;
constexpr unsigned kDriverBugBaseFromUniforms = 31;
constexpr unsigned kDriverBugComputeConstantSamplers = 32;
constexpr unsigned kDriverBugFlatSharedMemory = 42;
constexpr unsigned kMetalFeatureBitFunctions = 28;
constexpr unsigned kMetalFeatureInvariantPosition = 30;
constexpr unsigned kMetalFeatureExactGrids = 41;
constexpr unsigned kMetalFeatureCompareSamplerArguments = 44;
constexpr unsigned kFeatureBGRASwizzle = 7;
constexpr unsigned kFeatureLODBiasEmulation = 13;
constexpr unsigned kFeatureBGRxEmulation = 14;

// The device facts the shader translators read that the device keeps for its backends: the driver-bug
// words and the shader-variant feature word.
class TvnDeviceFacts : private Vodir3DDevice
{
  public:
    // Driver-bug flag n: bit n of the device's two workaround words, or of the process-wide override.
    static bool HasDriverBug(const Vodir3DDevice& device, unsigned bit)
    {
        return Vodir3DDeviceInfo::HasDriverBug(device.*(&TvnDeviceFacts::mDriverWorkarounds), bit);
    }
    static uint32_t GetShaderVariantFeatures(const Vodir3DDevice& device)
    {
        return device.*(&TvnDeviceFacts::mShaderFeatures);
    }
    // The backend settings word; no backend of this build sets it.
    static uint64_t GetBackendSettings(const Vodir3DDevice&) { return 0; }
};
