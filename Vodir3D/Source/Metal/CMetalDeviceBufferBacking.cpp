/*
 * Two ways to back a device buffer's instances. The direct backing owns one Metal buffer that
 * holds every instance and tells the device when that buffer is allocated and freed. It keeps one
 * time point per instance, shared by reads and writes, and on destruction can empty the buffer's
 * contents once the last command buffer using it has completed. The pooled backing takes one pool
 * slice per instance and hands each slice back through FreeAfterCmd. After every resize, both
 * rebuild mBuffers so that GetBuffer(index) matches the instance at that index.
 */
#include "Metal/CMetalDeviceBufferBacking.h"

#include "Metal/CMetalCommandQueue.h"
#include "Metal/CMetalDevice.h"

#include <algorithm>

// Direct backing.

CMetalDeviceBufferDirectBacking::CMetalDeviceBufferDirectBacking(CMetalDevice& device, NSUInteger options,
                                                                 uint64_t stride, const void* data,
                                                                 uint64_t allocatedSize, const NString&)
    : mStride(stride), mDevice(device), mOptions(options), mTimes(1)
{
    MTLAutoreleasePool pool;
    // Private storage cannot be filled from CPU bytes, so for it `data` is ignored and the buffer
    // is made by length only.
    const bool privateStorage = (options & MTLResourceStorageModeMask) == MTLResourceStorageModePrivate;
    MTLDevice mtl = device.GetMTLDevice();
    mBuffer = MTLStrong<MTLBuffer>::Adopt(data != nullptr && !privateStorage
                                              ? mtl.newBufferWithBytes(data, allocatedSize, options)
                                              : mtl.newBufferWithLength(allocatedSize, options));
    // Every index maps to the same buffer; instances differ only by the offset index x stride.
    mBuffers.assign(1, mBuffer.get());
    device.OnMTLBufferAllocated(mBuffer.get(), false);
}

CMetalDeviceBufferDirectBacking::~CMetalDeviceBufferDirectBacking()
{
    // An abandoned backing touches neither the device's queue nor its allocation tracking.
    CMetalCommandQueue* queue = mAbandoned ? nullptr : mDevice.GetCommandQueue();
    if (mBuffer && !mAbandoned)
        mDevice.OnMTLBufferFreed(mBuffer.get(), false, false);
    if (!mBuffer || queue == nullptr || !mDevice.GetConfig().Get<K3DConfig::Mtl::PurgeBuffersBeforeRelease>())
        return; // released by the strong reference; a command buffer using it keeps it alive itself
    // The purge must wait for the highest command buffer id seen on any instance.
    uint64_t last = 0;
    for (const MetalTimePoint& point : mTimes)
        last = std::max(last, point.commandBufferId);
    // The extra retain keeps the buffer alive after the strong reference is cleared; the purge
    // lambda drops it.
    MTLBuffer buffer = mBuffer.get().retain();
    mBuffer = nullptr;
    auto purge = [buffer]
    {
        buffer.setPurgeableState(MTLPurgeableStateEmpty);
        buffer.release();
    };
    // Example: a buffer never used has last = 0, so the completed id is already >= 0 and it is
    // purged at once.
    if (queue->GetCompletedCommandBufferId() >= last)
        purge();
    else
        queue->GetCompletedCallbacks().AddCallback(last, purge);
}

bool CMetalDeviceBufferDirectBacking::AllocateMoreInstances(uint32_t count)
{
    count = std::max(count, 1u);
    // A count of 0 is treated as 1, so a request for the current size never reallocates.
    if (count == mBuffers.size())
        return true;
    MTLAutoreleasePool pool;
    const uint64_t length = uint64_t(count) * mStride; // 64 bits: 65535 instances of a large stride
    MTLStrong<MTLBuffer> buffer =
        MTLStrong<MTLBuffer>::Adopt(mDevice.GetMTLDevice().newBufferWithLength(length, mOptions));
    // On failure the old buffer, time points and mBuffers stay as they were.
    if (!buffer)
        return false;
    // The new buffer is made by length only, so it starts without the old instances' contents, and
    // every instance's time point is reset.
    mDevice.OnMTLBufferFreed(mBuffer.get(), false, false);
    mDevice.OnMTLBufferAllocated(buffer.get(), false);
    mBuffer = buffer;
    mTimes.assign(count, MetalTimePoint());
    mBuffers.assign(count, mBuffer.get());
    return true;
}

// Pooled backing.

CMetalDeviceBufferPooledBacking::CMetalDeviceBufferPooledBacking(CMetalBufferPool& pool, uint64_t instanceSize,
                                                                 const NString&)
    : mInstanceSize(instanceSize), mPool(pool)
{
    // If the pool cannot supply the slice, mInstances stays empty and IsValid reports false.
    Take(1, mInstances);
    for (auto* instance : mInstances)
        mBuffers.push_back(instance->GetBuffer());
}

CMetalDeviceBufferPooledBacking::~CMetalDeviceBufferPooledBacking()
{
    for (auto* instance : mInstances)
        Release(instance);
}

void CMetalDeviceBufferPooledBacking::Release(CMetalBufferPool::CBufferInstance* instance)
{
    // The slice goes back to the pool only after the later of its last reading and last writing
    // command buffers.
    instance->FreeAfterCmd(std::max(instance->lastRead.commandBufferId, instance->lastWrite.commandBufferId));
}

bool CMetalDeviceBufferPooledBacking::Take(uint32_t count, std::vector<CMetalBufferPool::CBufferInstance*>& out)
{
    std::vector<CMetalBufferPool::CBufferInstance*> fresh;
    for (uint32_t i = 0; i < count; ++i)
    {
        CMetalBufferPool::CBufferInstance* instance = mPool.AllocateBufferInstance(mInstanceSize);
        if (instance == nullptr)
        {
            // Slices taken before the failure go back with id 0, so `out` gains nothing.
            for (auto* taken : fresh)
                taken->FreeAfterCmd(0);
            return false;
        }
        fresh.push_back(instance);
    }
    out.insert(out.end(), fresh.begin(), fresh.end());
    return true;
}

bool CMetalDeviceBufferPooledBacking::AllocateMoreInstances(uint32_t count)
{
    count = std::max(count, 1u);
    // Shrinking keeps the first `count` instances and releases the tail.
    if (count < mInstances.size())
    {
        for (size_t i = count; i < mInstances.size(); ++i)
            Release(mInstances[i]); // not lost: back to the pool after their last use
        mInstances.resize(count);
    }
    else if (!Take(count - uint32_t(mInstances.size()), mInstances))
    {
        return false;
    }
    mBuffers.clear();
    for (auto* instance : mInstances)
        mBuffers.push_back(instance->GetBuffer());
    return true;
}

bool CMetalDeviceBufferPooledBacking::AllocateMoreInstancesInPlace(uint32_t count, uint32_t current, uint32_t last)
{
    const uint32_t old = uint32_t(mInstances.size());
    // When there is nothing to add, ring order does not matter and the plain path shrinks or does
    // nothing.
    if (count <= old)
        return AllocateMoreInstances(count);
    std::vector<CMetalBufferPool::CBufferInstance*> fresh;
    if (!Take(count - old, fresh))
        return false;
    // New ring from `current`: the pending run current..last, the fresh slices, then the rest of the old ring.
    std::vector<CMetalBufferPool::CBufferInstance*> ring(count, nullptr);
    uint32_t position = current % count;
    // Example: old = 3, current = 2, last = 0, count = 5 gives run = 2. The ring becomes [fresh2,
    // i1, i2, i0, fresh1], so i2 and i0 stay adjacent from position 2.
    const uint32_t run = (last + old - current) % old + 1;
    for (uint32_t i = 0; i < run; ++i, position = (position + 1) % count)
        ring[position] = mInstances[(current + i) % old];
    for (auto* instance : fresh)
    {
        ring[position] = instance;
        position = (position + 1) % count;
    }
    for (uint32_t i = run; i < old; ++i, position = (position + 1) % count)
        ring[position] = mInstances[(current + i) % old];
    mInstances.swap(ring);
    mBuffers.clear();
    for (auto* instance : mInstances)
        mBuffers.push_back(instance->GetBuffer());
    return true;
}

void CMetalDeviceBufferPooledBacking::SetInstanceLastRead(uint32_t index, MetalTimePoint point)
{
    MetalTimePoint& kept = mInstances[index]->lastRead;
    // The later access position wins; an unset point (id 0) is always replaced.
    if (point.accessPosition > kept.accessPosition || kept.commandBufferId == 0)
        kept = point;
}

void CMetalDeviceBufferPooledBacking::SetInstanceLastWrite(uint32_t index, MetalTimePoint point)
{
    MetalTimePoint& kept = mInstances[index]->lastWrite;
    if (point.accessPosition > kept.accessPosition || kept.commandBufferId == 0)
        kept = point;
}

MetalTimePoint CMetalDeviceBufferPooledBacking::GetInstanceLastAccess(uint32_t index) const
{
    const auto* instance = mInstances[index];
    // When the two positions are equal, the read is returned.
    return instance->lastRead.accessPosition >= instance->lastWrite.accessPosition ? instance->lastRead
                                                                                   : instance->lastWrite;
}
