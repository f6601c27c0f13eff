#pragma once

#include "Metal/CMetalDevice.h"
#include "Metal/MetalTimePoint.h"
#include "MTLBuffer.h"
#include "NMutex.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Slices of shared Metal buffers for small device buffers, one pool per resource-options value. Requests are
// sorted into size bins; a bin cuts its Metal buffers (allocations) into equal slices, hands out slices from
// the fullest allocation that has room, and takes a slice back only once the command buffer that last used it
// has completed. Lock order: the device's pool-map mutex, then the pool's, then a bin's.
class CMetalBufferPool
{
  public:
    using CBinDescription = CMetalDevice::CBinDescription;
    class CAllocation;
    class CBin;

    // One slice.
    class CBufferInstance
    {
      public:
        // Back to its bin once command buffer `commandId` has completed (at once when it already has).
        void FreeAfterCmd(uint64_t commandId);
        MTLBuffer GetBuffer() const;
        uint64_t GetOffset() const { return offset; }

        CAllocation* allocation = nullptr;
        uint64_t offset = 0;
        CBufferInstance* next = nullptr;
        MetalTimePoint lastRead;
        MetalTimePoint lastWrite;
    };

    CMetalBufferPool(CMetalDevice& device, NSUInteger resourceOptions, const CBinDescription* bins,
                     uint32_t binCount);
    ~CMetalBufferPool();
    CMetalBufferPool(const CMetalBufferPool&) = delete;
    CMetalBufferPool& operator=(const CMetalBufferPool&) = delete;

    // A slice of at least `size` bytes; null above the largest bin.
    CBufferInstance* AllocateBufferInstance(uint64_t size);
    void CommandBufferOpened(uint64_t commandId);
    void CommandBufferCompleted(uint64_t commandId);

    NSUInteger GetResourceOptions() const { return mResourceOptions; }
    uint64_t GetLargestInstanceSize() const { return mLargestInstanceSize; }
    uint64_t GetRingCapacity() const { return mRingCapacity; }
    // Bin statistics for tests: instance size, allocations, slices handed out, empty allocations kept.
    size_t GetBinCount() const { return mBins.size(); }
    uint64_t GetBinInstanceSize(size_t bin) const;
    uint32_t GetBinAllocationCount(size_t bin) const;
    uint32_t GetBinHandedOutCount(size_t bin) const;
    uint32_t GetBinKeptEmptyCount(size_t bin) const;

  private:
    friend class CBufferInstance;
    void FreeNow(CBufferInstance& instance);

    CMetalDevice& mDevice;
    NSUInteger mResourceOptions;
    std::vector<std::unique_ptr<CBin>> mBins;
    uint64_t mLargestInstanceSize = 0;
    uint64_t mLastOpened;
    std::atomic<uint64_t> mFirstUncompleted;
    uint64_t mRingCapacity = 32;
    std::vector<CBufferInstance*> mRing;
    NMutex mMutex{3000};
};
