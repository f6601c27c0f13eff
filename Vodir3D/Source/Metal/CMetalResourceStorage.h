#pragma once

#include "Device/Vodir3DStateDesc.h"
#include "Metal/MetalTimePoint.h"

// The Metal half of a texture's or buffer's storage, as the command queue tracks it: the last GPU read and
// write and when they were recorded.
class CMetalResourceStorage
{
  public:
    virtual void OnDeviceAccessChanged(Vodir3D::ShaderResourceAccess, MetalTimePoint) {}

    MetalTimePoint lastRead;
    MetalTimePoint lastWrite;
    double lastAccessTime = 0.0;
    bool explicitlyTracked = false;

  protected:
    ~CMetalResourceStorage() = default;
};
