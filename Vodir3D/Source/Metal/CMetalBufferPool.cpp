/*
 * Hands out fixed-size slices of shared Metal buffers and takes them back, either at once or after
 * a given command buffer completes. A request goes to the smallest bin whose slice size fits. The
 * bin takes a slice from the fullest allocation that still has room, finding it through lists
 * bucketed by free-slice count, and makes a new Metal buffer only when none has room. Slices
 * waiting on a command id sit in a ring of per-id lists that CommandBufferCompleted drains in id
 * order. The pool mutex guards the ring and is taken before a bin's mutex.
 */
#include "Metal/CMetalBufferPool.h"

#include "Metal/CMetalCommandQueue.h"

#include <algorithm>
#include <bit>

// One Metal buffer cut into instanceCount slices; freeHead chains the free ones through
// CBufferInstance::next, and prev/next link it into the bin list at listIndex, which Push derives
// from freeCount.
class CMetalBufferPool::CAllocation
{
  public:
    CBin* bin = nullptr;
    MTLStrong<MTLBuffer> buffer;
    CBufferInstance* freeHead = nullptr;
    uint32_t instanceCount = 0;
    std::unique_ptr<CBufferInstance[]> instances;
    uint32_t freeCount = 0;
    uint32_t listIndex = 0;
    CAllocation* prev = nullptr;
    CAllocation* next = nullptr;
};

class CMetalBufferPool::CBin
{
  public:
    CBin(CMetalBufferPool& pool, const CBinDescription& description)
        : pool(pool), keep(description.emptiedAllocationsKept), instanceSize(description.elementSize),
          allocationSize(std::max(description.allocationSize, description.elementSize))
    {
        const uint64_t slices = allocationSize / instanceSize;
        // List 0 holds full allocations, list 1 those with one free slice, list k ≥ 2 those with
        // freeCount in (2^(k-2), 2^(k-1)], and the last list takes all larger counts too. With 64
        // slices, bit_floor is 64 and countr_zero is 6, so there are 8 lists, and an empty
        // allocation lands in list 7.
        listCount = uint32_t(std::countr_zero(std::bit_floor(slices))) + 2;
        lists.assign(listCount, nullptr);
    }
    ~CBin()
    {
        for (CAllocation* head : lists)
            while (head != nullptr)
            {
                CAllocation* next = head->next;
                pool.mDevice.OnMTLBufferFreed(head->buffer.get(), head->freeCount == head->instanceCount, true);
                delete head;
                head = next;
            }
    }

    static uint32_t ListFor(uint32_t freeCount)
    {
        if (freeCount <= 1)
            return freeCount;
        // Equals ceil(log2(freeCount)) + 1: freeCount 2 gives 33 - 31 = 2, counts 3 and 4 give 3,
        // and counts 5 to 8 give 4.
        return 33u - uint32_t(std::countl_zero(freeCount - 1));
    }
    void Unlink(CAllocation& allocation)
    {
        if (allocation.prev != nullptr)
            allocation.prev->next = allocation.next;
        else
            lists[allocation.listIndex] = allocation.next;
        if (allocation.next != nullptr)
            allocation.next->prev = allocation.prev;
        allocation.prev = allocation.next = nullptr;
    }
    void Push(CAllocation& allocation)
    {
        // A slice count that is not a power of two can map past the last list: 100 slices make 8
        // lists, but ListFor(100) is 8.
        allocation.listIndex = std::min(ListFor(allocation.freeCount), listCount - 1);
        allocation.prev = nullptr;
        allocation.next = lists[allocation.listIndex];
        if (allocation.next != nullptr)
            allocation.next->prev = &allocation;
        lists[allocation.listIndex] = &allocation;
    }
    void Move(CAllocation& allocation)
    {
        Unlink(allocation);
        Push(allocation);
    }

    CAllocation* NewAllocation()
    {
        MTLAutoreleasePool autorelease;
        MTLDevice device = pool.mDevice.GetMTLDevice();
        MTLStrong<MTLBuffer> buffer =
            MTLStrong<MTLBuffer>::Adopt(device.newBufferWithLength(allocationSize, pool.mResourceOptions));
        if (!buffer)
            return nullptr;
        pool.mDevice.OnMTLBufferAllocated(buffer.get(), true);
        // A new buffer starts as a kept empty allocation, volatile with discardable contents; Take
        // makes it non-volatile and uncounts it when it hands out the first slice.
        buffer->setPurgeableState(MTLPurgeableStateEmpty);
        pool.mDevice.OnMTLBufferVolatile(buffer.get(), true);
        auto* allocation = new CAllocation;
        allocation->bin = this;
        allocation->buffer = buffer;
        allocation->instanceCount = uint32_t(allocationSize / instanceSize);
        allocation->instances.reset(new CBufferInstance[allocation->instanceCount]);
        // Built from the last slice down, so the free list starts at offset 0 and runs in
        // ascending offsets.
        for (uint32_t i = allocation->instanceCount; i-- > 0;)
        {
            CBufferInstance& instance = allocation->instances[i];
            instance.allocation = allocation;
            instance.offset = uint64_t(i) * instanceSize;
            instance.next = allocation->freeHead;
            allocation->freeHead = &instance;
        }
        allocation->freeCount = allocation->instanceCount;
        Push(*allocation);
        allocationCount++;
        withFree++;
        keptEmpty++;
        return allocation;
    }

    CBufferInstance* Take()
    {
        StNMutex lock(mutex);
        CAllocation* allocation = nullptr;
        // Starting at list 1 skips full allocations and takes the lowest non-empty list, the
        // fewest free slices, so emptier allocations can drain and be released.
        if (withFree != 0)
            for (uint32_t list = 1; list < listCount && allocation == nullptr; ++list)
                allocation = lists[list];
        if (allocation == nullptr)
            allocation = NewAllocation();
        if (allocation == nullptr)
            return nullptr;
        handedOut++;
        const bool wasEmpty = allocation->freeCount == allocation->instanceCount;
        CBufferInstance* instance = allocation->freeHead;
        allocation->freeHead = instance->next;
        instance->next = nullptr;
        instance->lastRead = instance->lastWrite = MetalTimePoint();
        allocation->freeCount--;
        Move(*allocation);
        if (wasEmpty)
        {
            // While purgeable-empty the buffer's contents may have been discarded, so slice data
            // does not survive an allocation going empty.
            allocation->buffer->setPurgeableState(MTLPurgeableStateNonVolatile);
            pool.mDevice.OnMTLBufferNonVolatile(allocation->buffer.get(), true);
            keptEmpty--;
        }
        if (allocation->freeHead == nullptr)
            withFree--;
        return instance;
    }

    void Give(CBufferInstance& instance)
    {
        StNMutex lock(mutex);
        CAllocation& allocation = *instance.allocation;
        instance.next = allocation.freeHead;
        allocation.freeHead = &instance;
        const bool wasFull = allocation.freeCount == 0;
        allocation.freeCount++;
        Move(allocation);
        handedOut--;
        if (wasFull)
            withFree++;
        if (allocation.freeCount != allocation.instanceCount)
            return;
        allocation.buffer->setPurgeableState(MTLPurgeableStateEmpty);
        pool.mDevice.OnMTLBufferVolatile(allocation.buffer.get(), true);
        // keep 0 means no limit. With keep 2 and two empty allocations already kept, a third one
        // that empties is released here.
        if (keep == 0 || keptEmpty < keep)
        {
            keptEmpty++;
            return;
        }
        Unlink(allocation);
        allocationCount--;
        withFree--;
        pool.mDevice.OnMTLBufferFreed(allocation.buffer.get(), true, true);
        delete &allocation;
    }

    CMetalBufferPool& pool;
    uint32_t allocationCount = 0;
    uint32_t withFree = 0;
    uint32_t keep;
    uint32_t keptEmpty = 0;
    uint64_t instanceSize;
    uint32_t handedOut = 0;
    uint64_t allocationSize;
    uint32_t listCount = 0;
    std::vector<CAllocation*> lists;
    NMutex mutex{3000};
};

MTLBuffer CMetalBufferPool::CBufferInstance::GetBuffer() const
{
    return allocation->buffer.get();
}

// The unlocked check lets already-completed ids skip the pool mutex; otherwise the slice joins the
// ring list for its id until CommandBufferCompleted drains it.
void CMetalBufferPool::CBufferInstance::FreeAfterCmd(uint64_t commandId)
{
    CMetalBufferPool& pool = allocation->bin->pool;
    if (commandId < pool.mFirstUncompleted.load())
    {
        pool.FreeNow(*this);
        return;
    }
    StNMutex lock(pool.mMutex);
    // Completion may have passed the id since the unlocked look.
    if (commandId < pool.mFirstUncompleted.load())
    {
        pool.FreeNow(*this);
        return;
    }
    // The ring capacity stays a power of two, so the mask picks the slot; CommandBufferOpened
    // grows the ring so that pending ids never share a slot.
    CBufferInstance*& head = pool.mRing[commandId & (pool.mRingCapacity - 1)];
    next = head;
    head = this;
}

CMetalBufferPool::CMetalBufferPool(CMetalDevice& device, NSUInteger resourceOptions, const CBinDescription* bins,
                                   uint32_t binCount)
    : mDevice(device), mResourceOptions(resourceOptions), mRing(32, nullptr)
{
    for (uint32_t i = 0; i < binCount; ++i)
        mBins.push_back(std::make_unique<CBin>(*this, bins[i]));
    std::sort(mBins.begin(), mBins.end(),
              [](const auto& a, const auto& b) { return a->instanceSize < b->instanceSize; });
    mLargestInstanceSize = mBins.empty() ? 0 : mBins.back()->instanceSize;
    // A pool made while command buffers are already numbered starts at the queue's position, so that the ring
    // never holds ids that completed before the pool existed.
    const CMetalCommandQueue* queue = device.GetCommandQueue();
    mLastOpened = queue != nullptr ? queue->GetCurrentCommandBufferId() : 0;
    mFirstUncompleted = queue != nullptr ? queue->GetCompletedCommandBufferId() + 1 : 0;
}

CMetalBufferPool::~CMetalBufferPool()
{
    mRing.clear();
    mBins.clear();
}

CMetalBufferPool::CBufferInstance* CMetalBufferPool::AllocateBufferInstance(uint64_t size)
{
    if (size > mLargestInstanceSize)
        return nullptr;
    // Finds the first bin whose slice size is at least size: with bins of 16, 64 and 256 bytes, a
    // 40-byte request takes a 64-byte slice.
    auto bin = std::lower_bound(mBins.begin(), mBins.end(), size,
                                [](const auto& b, uint64_t value) { return b->instanceSize < value; });
    return (*bin)->Take();
}

void CMetalBufferPool::FreeNow(CBufferInstance& instance)
{
    instance.allocation->bin->Give(instance);
}

void CMetalBufferPool::CommandBufferOpened(uint64_t commandId)
{
    StNMutex lock(mMutex);
    const uint64_t first = mFirstUncompleted.load();
    // Grows when the new id would reach a slot still owned by a pending id. With capacity 32,
    // first uncompleted 10 and new id 42, 42 - 10 = 32, so capacity doubles to 64 and ids 10 to 41
    // move to their new slots.
    if (commandId >= first && commandId - first >= mRingCapacity)
    {
        uint64_t capacity = mRingCapacity;
        while (commandId - first >= capacity)
            capacity *= 2;
        std::vector<CBufferInstance*> ring(capacity, nullptr);
        // Every pending id lies in [first, commandId), fewer than the old capacity: one id per old slot.
        for (uint64_t id = first; id < commandId && id - first < mRingCapacity; ++id)
            ring[id & (capacity - 1)] = mRing[id & (mRingCapacity - 1)];
        mRing.swap(ring);
        mRingCapacity = capacity;
    }
    mLastOpened = commandId;
    // After any growth this slot last served an id below the first uncompleted one, whose list is
    // already drained, so the new id's list starts empty.
    mRing[commandId & (mRingCapacity - 1)] = nullptr;
}

void CMetalBufferPool::CommandBufferCompleted(uint64_t commandId)
{
    StNMutex lock(mMutex);
    for (uint64_t id = mFirstUncompleted.load(); id <= commandId; ++id)
    {
        CBufferInstance*& head = mRing[id & (mRingCapacity - 1)];
        while (head != nullptr)
        {
            CBufferInstance* instance = head;
            head = instance->next;
            instance->next = nullptr;
            FreeNow(*instance);
        }
    }
    // The value never moves backwards. It is stored after the drain and under the mutex, so
    // FreeAfterCmd's locked recheck cannot push onto a list that has already been drained.
    if (commandId + 1 > mFirstUncompleted.load())
        mFirstUncompleted.store(commandId + 1);
}

uint64_t CMetalBufferPool::GetBinInstanceSize(size_t bin) const
{
    return mBins[bin]->instanceSize;
}

uint32_t CMetalBufferPool::GetBinAllocationCount(size_t bin) const
{
    StNMutex lock(mBins[bin]->mutex);
    return mBins[bin]->allocationCount;
}

uint32_t CMetalBufferPool::GetBinHandedOutCount(size_t bin) const
{
    StNMutex lock(mBins[bin]->mutex);
    return mBins[bin]->handedOut;
}

uint32_t CMetalBufferPool::GetBinKeptEmptyCount(size_t bin) const
{
    StNMutex lock(mBins[bin]->mutex);
    return mBins[bin]->keptEmpty;
}
