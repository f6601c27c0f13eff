#pragma once

#include "Device/Vodir3DDevice.h"

#include <cstdint>

// The device facts the shader translators read that the device keeps for its backends: the driver-bug
// words and the shader-variant feature word.
class TvnDeviceFacts : private Vodir3DDevice
{
  public:
    // Driver-bug flag n: bit n of the device's two workaround words.
    static bool HasDriverBug(const Vodir3DDevice& device, unsigned bit)
    {
        return bit < 128 && (device.*(&TvnDeviceFacts::mDriverWorkarounds))[bit / 64] >> (bit % 64) & 1;
    }
    static uint32_t GetShaderVariantFeatures(const Vodir3DDevice& device)
    {
        return device.*(&TvnDeviceFacts::mShaderFeatures);
    }
    // The backend settings word; no backend of this build sets it.
    static uint64_t GetBackendSettings(const Vodir3DDevice&) { return 0; }
};
