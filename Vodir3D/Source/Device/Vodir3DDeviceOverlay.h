#pragma once

#include "NGeometry.h"

// Something drawn over the frame inside a device's swap, in one of three priority slots served in order.
class IVodir3DDeviceOverlay
{
  public:
    enum PrioritySlot : unsigned
    {
        kSlot0 = 0,
        kSlot1 = 1,
        kSlot2 = 2,
    };
    static constexpr unsigned kSlotCount = 3;

    virtual ~IVodir3DDeviceOverlay() = default;
    virtual void Present() = 0;
    // The device let go of the overlay (detached, or the device is being disposed).
    virtual void Detached() = 0;
    virtual void SetFrameBufferSize(NSizeT<float> size) = 0;
};
