/*
 * Answers MTLBuffer queries from its implementation object, and a null handle gives zero, null or
 * default values instead of failing. Whether the CPU can reach the bytes depends on the storage
 * mode. Making a texture from a buffer is handed to the texture creator, with this buffer as the
 * texture's backing store.
 */
#include "MTLInternal.h"

using namespace MetalStandIn;

namespace MetalStandIn
{
TextureImpl* CreateTexture(DeviceImpl& device, const MTLTextureDescriptor& d, BufferImpl* buffer, NSUInteger offset,
                           NSUInteger bytesPerRow);
}

void* MTLBuffer::contents() const
{
    if (!mImpl)
        return nullptr;
    // Only shared and managed storage expose their bytes; private and memoryless buffers answer
    // null.
    MTLStorageMode mode = mImpl->StorageMode();
    return mode == MTLStorageModeShared || mode == MTLStorageModeManaged ? mImpl->mBytes.get() : nullptr;
}

NSUInteger MTLBuffer::length() const
{
    return mImpl ? mImpl->mLength : 0;
}

// Reports the same value as length(): the requested length is kept as given.
NSUInteger MTLBuffer::allocatedSize() const
{
    return mImpl ? mImpl->mLength : 0;
}

MTLResourceOptions MTLBuffer::resourceOptions() const
{
    return mImpl ? MTLResourceOptions(mImpl->mOptions) : MTLResourceOptions(0);
}

MTLStorageMode MTLBuffer::storageMode() const
{
    return mImpl ? mImpl->StorageMode() : MTLStorageModeShared;
}

MTLCPUCacheMode MTLBuffer::cpuCacheMode() const
{
    return mImpl ? MTLCPUCacheMode(mImpl->mOptions & 0xF) : MTLCPUCacheModeDefaultCache;
}

MTLDevice MTLBuffer::device() const
{
    return mImpl ? MTLDevice(mImpl->mDevice.get()) : MTLDevice();
}

MTLPurgeableState MTLBuffer::setPurgeableState(MTLPurgeableState state) const
{
    if (!mImpl)
        return MTLPurgeableState(0);
    MTLPurgeableState old = mImpl->mPurgeable;
    // KeepCurrent only queries: the old state comes back and nothing changes.
    if (state != MTLPurgeableStateKeepCurrent)
        mImpl->mPurgeable = state;
    return old;
}

void MTLBuffer::didModifyRange(NSRange range) const
{
    // Nothing is copied or flushed; the call only reports a range that does not lie inside the
    // buffer.
    if (mImpl && !mImpl->Contains(range.location, range.length))
        mImpl->mDevice->Validation("didModifyRange: range outside the buffer");
}

MTLTexture MTLBuffer::newTextureWithDescriptor(const MTLTextureDescriptor& descriptor, NSUInteger offset,
                                               NSUInteger bytesPerRow) const
{
    return mImpl ? MTLTexture(CreateTexture(*mImpl->mDevice, descriptor, mImpl, offset, bytesPerRow)) : MTLTexture();
}
