#pragma once

#include "Device/Vodir3DDevice.h"
#include "Device/Vodir3DDeviceInfo.h"

#include <cstdint>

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
