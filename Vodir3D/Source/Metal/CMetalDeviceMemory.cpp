// Memory accounting of the Metal device: every Metal buffer and texture reports here.
#include "Metal/CMetalDevice.h"

namespace
{
// Picks one of four tallies from the two flags; for example pooled and volatile together select
// volatilePooledBufferMemory.
MetalMemoryTally& BufferTally(MetalMemoryTallies& t, bool pooled, bool isVolatile)
{
    if (isVolatile)
        return pooled ? t.volatilePooledBufferMemory : t.volatileBufferMemory;
    return pooled ? t.pooledBufferMemory : t.bufferMemory;
}

// Textures whose usage includes the render-target bit go to the render-target tallies, all others
// to the texture tallies.
MetalMemoryTally& TextureTally(MetalMemoryTallies& t, MTLTexture texture, bool isVolatile)
{
    const bool target = (texture.usage() & MTLTextureUsageRenderTarget) != 0;
    if (isVolatile)
        return target ? t.volatileRenderTargetMemory : t.volatileTextureMemory;
    return target ? t.renderTargetMemory : t.textureMemory;
}
} // namespace

void CMetalDevice::OnMTLBufferAllocated(MTLBuffer buffer, bool pooled)
{
    // Buffers whose storage mode Counted rejects are skipped here and in every other hook, so an
    // allocation that was never added is also never removed.
    if (!buffer || !MetalMemoryTally::Counted(buffer.storageMode()))
        return;
    BufferTally(mMemory, pooled, false).Add(buffer.storageMode(), int64_t(buffer.allocatedSize()));
    CMetalDeviceBase::DoGraphicsRateControl();
}

// wasVolatile must match the tally the buffer was last moved into, or the size comes off the wrong
// tally.
void CMetalDevice::OnMTLBufferFreed(MTLBuffer buffer, bool wasVolatile, bool pooled)
{
    if (buffer && MetalMemoryTally::Counted(buffer.storageMode()))
        BufferTally(mMemory, pooled, wasVolatile).Remove(buffer.storageMode(), int64_t(buffer.allocatedSize()));
}

// Moves the full allocated size from the non-volatile tally to the volatile tally of the same
// pooling kind, so the sum of the pair stays the same.
void CMetalDevice::OnMTLBufferVolatile(MTLBuffer buffer, bool pooled)
{
    if (!buffer || !MetalMemoryTally::Counted(buffer.storageMode()))
        return;
    const int64_t size = int64_t(buffer.allocatedSize());
    BufferTally(mMemory, pooled, false).Remove(buffer.storageMode(), size);
    BufferTally(mMemory, pooled, true).Add(buffer.storageMode(), size);
}

// Reverse of OnMTLBufferVolatile: the size moves back into the non-volatile tally.
void CMetalDevice::OnMTLBufferNonVolatile(MTLBuffer buffer, bool pooled)
{
    if (!buffer || !MetalMemoryTally::Counted(buffer.storageMode()))
        return;
    const int64_t size = int64_t(buffer.allocatedSize());
    BufferTally(mMemory, pooled, true).Remove(buffer.storageMode(), size);
    BufferTally(mMemory, pooled, false).Add(buffer.storageMode(), size);
}

void CMetalDevice::OnMTLTextureAllocated(MTLTexture texture)
{
    if (!texture || !MetalMemoryTally::Counted(texture.storageMode()))
        return;
    TextureTally(mMemory, texture, false).Add(texture.storageMode(), int64_t(texture.allocatedSize()));
    CMetalDeviceBase::DoGraphicsRateControl();
}

void CMetalDevice::OnMTLTextureFreed(MTLTexture texture, bool wasVolatile)
{
    if (texture && MetalMemoryTally::Counted(texture.storageMode()))
        TextureTally(mMemory, texture, wasVolatile).Remove(texture.storageMode(), int64_t(texture.allocatedSize()));
}

// Only the four non-volatile tallies count, and only slots 1 and 2 of each bytes array.
uint64_t CMetalDevice::GetCurrentAllocatedVRAM()
{
    int64_t total = 0;
    for (const MetalMemoryTally* tally :
         {&mMemory.pooledBufferMemory, &mMemory.bufferMemory, &mMemory.textureMemory, &mMemory.renderTargetMemory})
        total += tally->bytes[1].load() + tally->bytes[2].load();
    // Tallies are signed, so an unbalanced Remove can push the sum below zero; it is then reported
    // as 0.
    return uint64_t(std::max<int64_t>(total, 0));
}
