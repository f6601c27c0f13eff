/*
 * Hands out page-granular memory from spans. Each span is a shared mapping of an unlinked
 * temporary file, tracked as an ordered list of reserved, free and allocated blocks counted in
 * units of kThunkUnitSize. Allocate picks the best-fitting free block across all spans and creates
 * a new span when none fits; SpanAllocateBlock then splits that block and makes its pages readable
 * and writable. Deallocate frees a unit range, releases its pages and merges neighbouring free
 * blocks. Block lists change only under mLock, while a separate lock-free list of span ranges lets
 * IsAddressAllocated answer without the lock.
 */
#include "Memory/CVodirThunkAllocator.h"

#include "Analytics/CVodirAnalyticsEvent.h"

#include "NThreadPool.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace
{
uint64_t UnitsFor(uint64_t size)
{
    // Rounds up. With units of U bytes, 1 byte and U bytes each take 1 unit, U + 1 bytes take 2,
    // and 0 bytes gives 0.
    return (size + kThunkUnitSize - 1) / kThunkUnitSize;
}

void* UnitAddress(const KThunkSpan& span, uint64_t unit)
{
    return reinterpret_cast<void*>(span.alignedStart + unit * kThunkUnitSize);
}

// Gives the pages' contents back to the system and makes them inaccessible.
void ReleasePages(const KThunkSpan& span, const KThunkBlock& block)
{
    void* address = UnitAddress(span, block.firstUnit);
    const size_t length = block.unitCount * kThunkUnitSize;
    // Shared file pages ignore MADV_FREE; removing them punches a hole in the backing file instead.
    if (madvise(address, length, MADV_REMOVE) != 0)
        madvise(address, length, MADV_DONTNEED);
    // Made inaccessible after release, so any later access to the freed units faults until they
    // are allocated again.
    mprotect(address, length, PROT_NONE);
}

void ReportSpan(bool created, uint64_t mapLength)
{
    // The report runs later on the main thread pool, and only the flag and the length are
    // captured.
    NThreadPool::GetMain()->Add([created, mapLength] {
        CVodirAnalyticsEvent event(created ? "Vodir.VodirLib.Thunk_SpanCreate_Success"
                                           : "Vodir.VodirLib.Thunk_SpanCreate_Failure");
        event.SetValue("SpanSize", int64_t(mapLength));
        event.Submit();
    });
}
} // namespace

CVodirThunkAllocator::CVodirThunkAllocator() : mLock(3000)
{
    StNMutex lock(mLock);
    // Unit 0 of the first span is reserved and never handed out, so no allocation starts at that
    // span's aligned start.
    if (SpanCreate(kThunkSpanMinimumSize))
    {
        KThunkSpan& span = mSpans.front();
        span.blocks = {{kKThunkBlockReserved, 0, 1}, {kKThunkBlockFree, 1, span.unitCount - 1}};
    }
}

CVodirThunkAllocator::~CVodirThunkAllocator()
{
    StNMutex lock(mLock);
    DestroySpans();
}

namespace
{
std::atomic<CVodirThunkAllocator*> sInstancePtr{nullptr};
} // namespace

CVodirThunkAllocator* CVodirThunkAllocator::GetInstance()
{
    // The function-local static creates the allocator once, even with concurrent first calls. The
    // pointer is then published for GetExistingInstance.
    static CVodirThunkAllocator* sInstance = []
    {
        auto* made = new CVodirThunkAllocator;
        sInstancePtr.store(made, std::memory_order_release);
        return made;
    }();
    return sInstance;
}

CVodirThunkAllocator* CVodirThunkAllocator::GetExistingInstance()
{
    // Answers null until GetInstance has run, and never creates the allocator itself.
    return sInstancePtr.load(std::memory_order_acquire);
}

void* CVodirThunkAllocator::VMAllocateFile(unsigned long length)
{
    const char* folder = getenv("TMPDIR");
    // Uses TMPDIR when it is set and non-empty, else /tmp, and adds a trailing slash if one is
    // missing.
    std::string path = (folder != nullptr && *folder != '\0') ? folder : "/tmp";
    if (path.back() != '/')
        path += '/';
    path += "tmp.XXXXXX";
    // The longest path accepted is 2048 bytes, counting the terminator.
    if (path.size() + 1 > 2048)
        return nullptr;

    const int fd = mkstemp(path.data());
    if (fd < 0)
        return nullptr;
    // Unlinked at once, so the file has no name and its storage lives only as long as the mapping.
    unlink(path.c_str());
    void* address = nullptr;
    if (ftruncate(fd, off_t(length)) == 0)
    {
        // Mapped with no access; pages become usable only when SpanAllocateBlock changes their
        // protection. Closing the descriptor below leaves the mapping in place.
        void* mapped = mmap(nullptr, length, PROT_NONE, MAP_SHARED, fd, 0);
        if (mapped != MAP_FAILED)
            address = mapped;
    }
    close(fd);
    return address;
}

bool CVodirThunkAllocator::SpanCreate(unsigned long size, unsigned long)
{
    // One extra unit is mapped so the start can be rounded up to a unit boundary and still leave
    // size bytes inside the mapping. With size 4U, 5U are mapped; a mapping that starts 100 bytes
    // past a boundary is moved up by U − 100 bytes and still holds 4U after that.
    const uint64_t mapLength = UnitsFor(size) * kThunkUnitSize + kThunkUnitSize;
    void* mapped = size == 0 ? nullptr : VMAllocateFile(mapLength);
    if (mapped != nullptr)
    {
        KThunkSpan span;
        span.mapAddress = reinterpret_cast<uint64_t>(mapped);
        span.mapLength = mapLength;
        // The mask assumes kThunkUnitSize is a power of two.
        span.alignedStart = (span.mapAddress + kThunkUnitSize - 1) & ~(kThunkUnitSize - 1);
        span.lastByte = span.alignedStart + size - 1;
        // Counts whole units only, so a size that is not a multiple of the unit leaves its tail
        // outside every block.
        span.unitCount = size / kThunkUnitSize;
        span.blocks.push_back({kKThunkBlockFree, 0, span.unitCount});
        mSpans.push_back(std::move(span));

        // The node is complete before it is published.
        auto* node = new KThunkSpanSlim{mSpans.back().alignedStart, mSpans.back().lastByte,
                                        mRanges.load(std::memory_order_relaxed)};
        // New nodes go at the head and none is removed before DestroySpans, so a reader walking
        // from any head it loaded sees only complete nodes.
        mRanges.store(node, std::memory_order_release);
    }
    // Reports only once two or more spans exist. The constructor's first span goes unreported, and
    // so does a failure while that span is the only one.
    if (mSpans.size() >= 2)
        ReportSpan(mapped != nullptr, mapLength);
    return mapped != nullptr;
}

void CVodirThunkAllocator::SpanDestroy(KThunkSpan& span)
{
    if (span.mapAddress != 0)
    {
        void* address = reinterpret_cast<void*>(span.mapAddress);
        munmap(address, span.mapLength);
    }
    // Resetting the struct drops the blocks and zeroes the addresses, so a second call unmaps
    // nothing.
    span = KThunkSpan();
}

void CVodirThunkAllocator::DestroySpans()
{
    for (KThunkSpan& span : mSpans)
        SpanDestroy(span);
    mSpans.clear();
    // Taking the whole list in one exchange leaves later IsAddressAllocated calls an empty list.
    KThunkSpanSlim* node = mRanges.exchange(nullptr);
    while (node != nullptr)
    {
        KThunkSpanSlim* next = node->next;
        delete node;
        node = next;
    }
}

void* CVodirThunkAllocator::Allocate(unsigned long size)
{
    StNMutex lock(mLock);
    const uint64_t wanted = UnitsFor(size);
    if (wanted == 0)
        return nullptr;

    // An exact fit ends the search at once. Otherwise the smallest free block that is large enough
    // wins, with the first one found winning ties.
    auto bestFit = [&](KThunkSpan*& bestSpan) -> KThunkBlock* {
        KThunkBlock* best = nullptr;
        for (KThunkSpan& span : mSpans)
            for (KThunkBlock& block : span.blocks)
            {
                if (block.state != kKThunkBlockFree || block.unitCount < wanted)
                    continue;
                if (block.unitCount == wanted)
                {
                    bestSpan = &span;
                    return &block;
                }
                if (best == nullptr || block.unitCount < best->unitCount)
                {
                    best = &block;
                    bestSpan = &span;
                }
            }
        return best;
    };

    KThunkSpan* span = nullptr;
    KThunkBlock* block = bestFit(span);
    if (block == nullptr)
    {
        // Sizes above the minimum get a span of exactly the units needed. Smaller sizes get a
        // minimum-size span that later requests can share.
        const uint64_t spanSize = size > kThunkSpanMinimumSize ? wanted * kThunkUnitSize : kThunkSpanMinimumSize;
        if (!SpanCreate(spanSize))
            return nullptr;
        // bestFit runs again so the span and block pointers are taken from mSpans after it has
        // grown.
        block = bestFit(span);
        if (block == nullptr)
            return nullptr;
    }
    return SpanAllocateBlock(*span, size, block);
}

void* CVodirThunkAllocator::SpanAllocateBlock(KThunkSpan& span, unsigned long size, KThunkBlock* block)
{
    const uint64_t wanted = UnitsFor(size);
    // The index is taken before the insert below, which may move the vector's elements and leave
    // `block` dangling.
    size_t index = size_t(block - span.blocks.data());
    if (span.blocks[index].unitCount > wanted)
    {
        // Example: asking for 3 units from a free block of 10 starting at unit 1 leaves units 1 to
        // 3 allocated and a free block of 7 units starting at unit 4.
        const KThunkBlock rest{kKThunkBlockFree, span.blocks[index].firstUnit + wanted,
                               span.blocks[index].unitCount - wanted};
        span.blocks[index].unitCount = wanted;
        span.blocks.insert(span.blocks.begin() + ptrdiff_t(index) + 1, rest);
    }
    KThunkBlock& taken = span.blocks[index];
    taken.state = kKThunkBlockAllocated;
    void* address = UnitAddress(span, taken.firstUnit);
    const size_t length = taken.unitCount * kThunkUnitSize;
    // Only the taken block's pages become readable and writable; the rest of the span keeps its
    // protection.
    madvise(address, length, MADV_WILLNEED);
    mprotect(address, length, PROT_READ | PROT_WRITE);
    return address;
}

void CVodirThunkAllocator::Deallocate(unsigned long size, void* address)
{
    StNMutex lock(mLock);
    const uint64_t at = reinterpret_cast<uint64_t>(address);
    // An address outside every span is ignored.
    for (KThunkSpan& span : mSpans)
        if (span.alignedStart <= at && at <= span.lastByte)
        {
            SpanDeallocateBlock(span, size, at);
            return;
        }
}

void CVodirThunkAllocator::SpanDeallocateBlock(KThunkSpan& span, unsigned long size, unsigned long address)
{
    // Covers size / kThunkUnitSize whole units from the unit holding the address, clipped to the
    // span's unit count.
    const uint64_t first = (address - span.alignedStart) / kThunkUnitSize;
    const uint64_t end = std::min<uint64_t>(first + size / kThunkUnitSize, span.unitCount);
    if (end <= first)
        return;

    std::vector<KThunkBlock>& blocks = span.blocks;
    for (size_t i = 0; i < blocks.size(); i++)
    {
        KThunkBlock& block = blocks[i];
        const uint64_t blockEnd = block.firstUnit + block.unitCount;
        if (blockEnd <= first)
            continue;
        if (block.firstUnit >= end)
            break;
        // Reserved blocks and blocks that are already free inside the range are left as they are.
        if (block.state != kKThunkBlockAllocated)
            continue;
        // Example: freeing units 4 and 5 from an allocated block covering units 2 to 9 leaves
        // units 2 and 3 allocated in front, 4 and 5 free, and 6 to 9 allocated behind.
        if (block.firstUnit < first)
        {
            // The part in front of the range stays allocated.
            const KThunkBlock front{kKThunkBlockAllocated, block.firstUnit, first - block.firstUnit};
            blocks[i].firstUnit = first;
            blocks[i].unitCount = blockEnd - first;
            blocks.insert(blocks.begin() + ptrdiff_t(i), front);
            // Inserting the front part shifts the current block up by one, so the increment keeps
            // i on the block being freed.
            i++;
        }
        if (blockEnd > end)
        {
            // So does the part behind it.
            const KThunkBlock back{kKThunkBlockAllocated, end, blockEnd - end};
            blocks[i].unitCount = end - blocks[i].firstUnit;
            blocks.insert(blocks.begin() + ptrdiff_t(i) + 1, back);
        }
        blocks[i].state = kKThunkBlockFree;
        ReleasePages(span, blocks[i]);
    }

    // No two free blocks stay neighbours.
    size_t out = 0;
    for (size_t i = 0; i < blocks.size(); i++)
    {
        // Compacts in place by folding each free block into a free block just written. Example:
        // free 2 units, free 3 units, then allocated 4 units becomes free 5 units, then allocated
        // 4 units.
        if (out > 0 && blocks[i].state == kKThunkBlockFree && blocks[out - 1].state == kKThunkBlockFree)
            blocks[out - 1].unitCount += blocks[i].unitCount;
        else
            blocks[out++] = blocks[i];
    }
    blocks.resize(out);
}

// Answers true for any address inside a span, whether allocated or not, by walking the published
// ranges without taking mLock.
bool CVodirThunkAllocator::IsAddressAllocated(const void* address) const
{
    const uint64_t at = reinterpret_cast<uint64_t>(address);
    for (const KThunkSpanSlim* node = mRanges.load(std::memory_order_acquire); node != nullptr; node = node->next)
        if (node->alignedStart <= at && at <= node->lastByte)
            return true;
    return false;
}

void CVodirThunkAllocator::GetStatus(KThunkAllocatorStatus& status) const
{
    StNMutex lock(mLock);
    status = KThunkAllocatorStatus();
    for (const KThunkSpan& span : mSpans)
    {
        // Counts each span's whole mapping, including its extra alignment unit. Reserved blocks
        // count as neither allocated nor free.
        status.totalMapped += span.mapLength;
        for (const KThunkBlock& block : span.blocks)
        {
            if (block.state == kKThunkBlockAllocated)
                status.allocated += block.unitCount * kThunkUnitSize;
            else if (block.state == kKThunkBlockFree)
                status.free += block.unitCount * kThunkUnitSize;
        }
    }
}

size_t CVodirThunkAllocator::GetSpanCount() const
{
    StNMutex lock(mLock);
    return mSpans.size();
}

KThunkSpan CVodirThunkAllocator::GetSpan(size_t index) const
{
    StNMutex lock(mLock);
    // Returns a copy, so it stays valid after the lock is released; an index out of range gives a
    // default span.
    return index < mSpans.size() ? mSpans[index] : KThunkSpan();
}
