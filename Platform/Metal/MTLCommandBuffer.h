#pragma once

// MTLCommandBuffer. Handlers are std::function (the blocks of the platform); `addCompletedHandler:` is
// `addCompletedHandler(fn)`, `presentDrawable:afterMinimumDuration:` is `presentDrawableAfterMinimumDuration`.
//
// A committed buffer runs on the one GPU worker thread, after every buffer committed before it (buffers of one
// queue keep their `enqueue` order): its scheduled handlers run, it becomes Scheduled, its commands run (byte
// work done, draws logged), its drawables are presented, the objects its commands reference are released, its
// completed handlers run and only then it becomes Completed, which ends `waitUntilCompleted`. Until it completes
// the buffer keeps every object its commands reference alive.

#include "Forward.h"
#include "MTLObject.h"
#include "MTLTypes.h"

#include <functional>
#include <string>

class MTLCommandBuffer : public MTLHandle<MTLCommandBuffer, MetalStandIn::CommandBufferImpl>
{
  public:
    using MTLHandle::MTLHandle;
    using Handler = std::function<void(MTLCommandBuffer)>;

    MTLDevice device() const;
    MTLCommandQueue commandQueue() const;
    MTLCommandBufferStatus status() const;

    void enqueue() const;
    void commit() const;
    void addScheduledHandler(Handler handler) const;
    void addCompletedHandler(Handler handler) const;
    void waitUntilScheduled() const;
    void waitUntilCompleted() const;
    void presentDrawable(CAMetalDrawable drawable) const;
    void presentDrawableAfterMinimumDuration(CAMetalDrawable drawable, double seconds) const;
    void pushDebugGroup(const std::string& label) const;
    void popDebugGroup() const;

    // Encoders are autoreleased; at most one is open at a time.
    MTLRenderCommandEncoder renderCommandEncoderWithDescriptor(const MTLRenderPassDescriptor& descriptor) const;
    MTLComputeCommandEncoder computeCommandEncoder() const;
    MTLComputeCommandEncoder computeCommandEncoderWithDispatchType(MTLDispatchType type) const;
    MTLBlitCommandEncoder blitCommandEncoder() const;

    // Position in the GPU's execution order (1 for the first buffer ever run), 0 until it has been submitted.
    uint64_t gpuIndex() const;
};
