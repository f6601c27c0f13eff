#pragma once

#include "Metal/CMetalDevice.h"

// The Metal device this platform makes. The vertical-sync interval stays 0 on iOS.
class CiOSMetalDevice final : public CMetalDevice
{
  public:
    CiOSMetalDevice(const CVodirGPU& gpu, unsigned a, unsigned b, unsigned c, unsigned d,
                    const Vodir3DConfig& config);
    ~CiOSMetalDevice() override;

    void SetVSyncInterval(int) override {}

    // The factory: null below iOS 8.0, without a system Metal device, or when the device cannot be opened.
    static std::unique_ptr<Vodir3DDevice> Create(const CVodirGPU& gpu, unsigned a, unsigned b, unsigned c,
                                                 unsigned d, const Vodir3DConfig& config);
};

// Start-up's registration of the Metal backend: the device factory and the GPU list's Metal device facts.
void Vodir3DRegisterMetalBackend();
