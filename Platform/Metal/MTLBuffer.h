#pragma once

// MTLBuffer: a linear block of host memory standing for GPU memory. `[buffer contents]` is `contents()` (null for
// private and memoryless storage, which the CPU cannot reach); `newTextureWithDescriptor:offset:bytesPerRow:`
// makes a texture whose texels are this buffer's bytes. Purgeable state and the sizes are kept as given.

#include "Forward.h"
#include "MTLObject.h"
#include "MTLTypes.h"

class MTLBuffer : public MTLHandle<MTLBuffer, MetalStandIn::BufferImpl>
{
  public:
    using MTLHandle::MTLHandle;

    void* contents() const;
    NSUInteger length() const;
    NSUInteger allocatedSize() const;
    MTLResourceOptions resourceOptions() const;
    MTLStorageMode storageMode() const;
    MTLCPUCacheMode cpuCacheMode() const;
    MTLDevice device() const;
    MTLPurgeableState setPurgeableState(MTLPurgeableState state) const;
    void didModifyRange(NSRange range) const;
    MTLTexture newTextureWithDescriptor(const MTLTextureDescriptor& descriptor, NSUInteger offset,
                                        NSUInteger bytesPerRow) const;
};
