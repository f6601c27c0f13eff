#pragma once

// MTLCommandQueue. `commandBuffer` returns an autoreleased buffer; with a maximum command buffer count (from
// `newCommandQueueWithMaxCommandBufferCount:`), it waits while that many buffers of the queue are not yet complete.

#include "Forward.h"
#include "MTLObject.h"
#include "MTLTypes.h"

class MTLCommandQueue : public MTLHandle<MTLCommandQueue, MetalStandIn::CommandQueueImpl>
{
  public:
    using MTLHandle::MTLHandle;

    MTLDevice device() const;
    MTLCommandBuffer commandBuffer() const;
    void insertDebugCaptureBoundary() const;
    // Times `insertDebugCaptureBoundary` was called (test inspection).
    uint64_t debugCaptureBoundaryCount() const;
};
