/*
 * Tests the thunk allocator and the heap built on it. The allocator maps spans as shared mappings
 * (the "s" in /proc permissions) backed by files in TMPDIR. Each span is cut into units and
 * tracked by a block table whose rows are reserved, allocated or free. The tests check best-fit
 * placement, coalescing, page protection, spans created for large requests, and the analytics
 * events those spans post through the main thread pool. The KThunk entry points and the zone are
 * checked for every size, for alignment, and for handing foreign pointers back to the C allocator.
 * Threads share the heap, and each ending thread returns its cache.
 */
#include "Analytics/CVodirAnalytics.h"
#include "Memory/CVodirThunkAllocator.h"
#include "Memory/CVodirThunkHeap.h"
#include "Memory/KThunkHeap.h"
#include "Memory/VodirMallocated.h"

#include "NThreadPool.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ThunkAllocatorTests
{
// One unit is 64 KiB: a 256 MiB span holds 4096 units, one reserved and 4095 free.
constexpr uint64_t kUnit = kThunkUnitSize;
constexpr uint64_t kMiB = 1024 * 1024;

using Blocks = std::vector<KThunkBlock>;

KThunkBlock Reserved(uint64_t first, uint64_t count)
{
    return {kKThunkBlockReserved, first, count};
}
KThunkBlock Used(uint64_t first, uint64_t count)
{
    return {kKThunkBlockAllocated, first, count};
}
KThunkBlock Free(uint64_t first, uint64_t count)
{
    return {kKThunkBlockFree, first, count};
}

// Prints a table as {state,first,count} rows in failure messages.
std::string Describe(const Blocks& blocks)
{
    std::ostringstream out;
    for (const KThunkBlock& b : blocks)
        out << "{" << b.state << "," << b.firstUnit << "," << b.unitCount << "} ";
    return out.str();
}

// The protection of the mapping that holds `address`, as /proc shows it ("rw-s", "---s").
std::string Protection(const void* address)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    while (std::getline(maps, line))
    {
        uintptr_t start = 0, end = 0;
        char perms[8] = {};
        // A /proc/self/maps line starts with "start-end perms"; the first mapping whose range
        // holds the address gives its four permission letters, and "" is returned if none does.
        if (sscanf(line.c_str(), "%lx-%lx %7s", &start, &end, perms) == 3 && start <= at && at < end)
            return perms;
    }
    return "";
}

// Waits for the main pool to run what the allocator posted to it.
void DrainMainPool()
{
    // Polls for up to about five seconds, 1 ms at a time, and then returns without failing.
    for (int i = 0; i < 5000; i++)
    {
        if (NThreadPool::GetMain()->GetPending() == 0 && NThreadPool::GetMain()->GetActive() == 0)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::vector<CVodirAnalyticsEvent> SpanEvents()
{
    std::vector<CVodirAnalyticsEvent> found;
    // TakeQueued empties the queue, so each call also discards events that do not match the
    // prefix.
    for (const CVodirAnalyticsEvent& event : CVodirAnalytics::Get()->TakeQueued())
        if (event.GetName().GetStdString().starts_with("Vodir.VodirLib.Thunk_SpanCreate_"))
            found.push_back(event);
    return found;
}

class ThunkAllocator : public ::testing::Test
{
  protected:
    // Each fixture test starts from an allocator that already mapped exactly one span.
    void SetUp() override { ASSERT_EQ(mAllocator.GetSpanCount(), 1u); }

    uint8_t* Unit(uint64_t unit) const
    {
        return reinterpret_cast<uint8_t*>(mAllocator.GetSpan(0).alignedStart + unit * kUnit);
    }
    Blocks Table() const { return mAllocator.GetSpan(0).blocks; }
    // Units from firstUnit to the span's end, the size of the final free row in expected tables.
    uint64_t Rest(uint64_t firstUnit) const { return mAllocator.GetSpan(0).unitCount - firstUnit; }

    CVodirThunkAllocator mAllocator;
};

// Restores TMPDIR when the test ends.
class ScopedTmpDir
{
  public:
    // Remembers whether TMPDIR was set and its old value; passing nullptr unsets it for the scope.
    explicit ScopedTmpDir(const char* value)
    {
        if (const char* old = getenv("TMPDIR"))
            mOld = old, mHadOld = true;
        if (value != nullptr)
            setenv("TMPDIR", value, 1);
        else
            unsetenv("TMPDIR");
    }
    ~ScopedTmpDir()
    {
        if (mHadOld)
            setenv("TMPDIR", mOld.c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

  private:
    std::string mOld;
    bool mHadOld = false;
};

// Shows that new and delete of a VodirMallocated type still run member initializers.
struct Counted : VodirMallocated
{
    int value = 7;
};
} // namespace ThunkAllocatorTests

using namespace ThunkAllocatorTests;

TEST_F(ThunkAllocator, FreshAllocatorReservesItsFirstUnit)
{
    const KThunkSpan span = mAllocator.GetSpan(0);
    EXPECT_EQ(span.alignedStart % kUnit, 0u);
    // The mapping is one unit longer than the 256 MiB the span uses, and alignedStart sits on a
    // unit boundary.
    EXPECT_EQ(span.mapLength, 256 * kMiB + kUnit);
    EXPECT_EQ(span.lastByte, span.alignedStart + 256 * kMiB - 1);
    // Unit 0 is always reserved, so allocation starts at unit 1.
    EXPECT_EQ(Table(), (Blocks{Reserved(0, 1), Free(1, 4095)})) << Describe(Table());

    KThunkAllocatorStatus status;
    mAllocator.GetStatus(status);
    EXPECT_EQ(status.totalMapped, 256 * kMiB + kUnit);
    EXPECT_EQ(status.allocated, 0u);
    // Free space excludes the reserved unit: 256 MiB − 64 KiB.
    EXPECT_EQ(status.free, 256 * kMiB - kUnit);

    EXPECT_EQ(mAllocator.Allocate(kUnit), Unit(1));
    mAllocator.GetStatus(status);
    EXPECT_EQ(status.allocated, kUnit);
    EXPECT_EQ(status.free, 256 * kMiB - 2 * kUnit);
    // A zero-byte request gets no memory.
    EXPECT_EQ(mAllocator.Allocate(0), nullptr);
}

TEST_F(ThunkAllocator, RunsSplitAndFreedRangesCoalesce)
{
    // 100,000 bytes take two units; freeing 131072 bytes returns both.
    void* two = mAllocator.Allocate(100000);
    ASSERT_EQ(two, Unit(1));
    EXPECT_EQ(Table(), (Blocks{Reserved(0, 1), Used(1, 2), Free(3, Rest(3))})) << Describe(Table());
    mAllocator.Deallocate(131072, two);
    EXPECT_EQ(Table(), (Blocks{Reserved(0, 1), Free(1, Rest(1))})) << Describe(Table());

    // The middle of a three-unit run, then the two ends.
    void* three = mAllocator.Allocate(3 * kUnit);
    ASSERT_EQ(three, Unit(1));
    // Deallocate takes the byte length first and the start address second.
    mAllocator.Deallocate(kUnit, Unit(2));
    EXPECT_EQ(Table(), (Blocks{Reserved(0, 1), Used(1, 1), Free(2, 1), Used(3, 1), Free(4, Rest(4))}))
        << Describe(Table());
    mAllocator.Deallocate(kUnit, Unit(1));
    // Freeing unit 1 merges it with the free unit 2 into one free block of two.
    EXPECT_EQ(Table(), (Blocks{Reserved(0, 1), Free(1, 2), Used(3, 1), Free(4, Rest(4))})) << Describe(Table());
    mAllocator.Deallocate(kUnit, Unit(3));
    EXPECT_EQ(Table(), (Blocks{Reserved(0, 1), Free(1, Rest(1))})) << Describe(Table());

    // A range over several runs frees all of them; the reserved unit and addresses outside stay as they are.
    mAllocator.Allocate(kUnit);
    mAllocator.Allocate(2 * kUnit);
    // Five units from unit 0 cover the runs at units 1 and 2–3; the reserved unit 0 keeps its
    // state.
    mAllocator.Deallocate(5 * kUnit, Unit(0));
    // An address outside every span is ignored.
    mAllocator.Deallocate(kUnit, reinterpret_cast<void*>(0x1000));
    EXPECT_EQ(Table(), (Blocks{Reserved(0, 1), Free(1, Rest(1))})) << Describe(Table());
}

TEST_F(ThunkAllocator, BestFitPrefersAnExactThenTheSmallestFreeBlock)
{
    struct Case
    {
        uint64_t holeA, holeB, request;
        uint64_t expectedUnit;
    };
    // Two holes separated by one allocated unit each, then the big rest of the span.
    const Case cases[] = {{3, 5, 3, 1}, {5, 3, 3, 7}, {4, 5, 3, 1}, {5, 4, 3, 7}, {4, 6, 5, 6}, {2, 2, 3, 7}};
    for (const Case& c : cases)
    {
        // Each case uses a fresh allocator, so the units follow the layout exactly.
        CVodirThunkAllocator allocator;
        auto unit = [&](uint64_t u) { return reinterpret_cast<uint8_t*>(allocator.GetSpan(0).alignedStart + u * kUnit); };
        void* a = allocator.Allocate(c.holeA * kUnit);
        allocator.Allocate(kUnit);
        void* b = allocator.Allocate(c.holeB * kUnit);
        allocator.Allocate(kUnit);
        allocator.Deallocate(c.holeA * kUnit, a);
        allocator.Deallocate(c.holeB * kUnit, b);
        EXPECT_EQ(allocator.Allocate(c.request * kUnit), unit(c.expectedUnit))
            << c.holeA << "," << c.holeB << " <- " << c.request;
    }

    // Blocks of 4 and 5 serving 3 leave one free unit behind the 4.
    void* a = mAllocator.Allocate(4 * kUnit);
    mAllocator.Allocate(kUnit);
    void* b = mAllocator.Allocate(5 * kUnit);
    mAllocator.Allocate(kUnit);
    mAllocator.Deallocate(4 * kUnit, a);
    mAllocator.Deallocate(5 * kUnit, b);
    ASSERT_EQ(mAllocator.Allocate(3 * kUnit), Unit(1));
    // Taking three units from the 4-unit hole leaves unit 4 free, while the 5-unit hole at 6 stays
    // whole.
    EXPECT_EQ(Table(), (Blocks{Reserved(0, 1), Used(1, 3), Free(4, 1), Used(5, 1), Free(6, 5), Used(11, 1),
                               Free(12, Rest(12))}))
        << Describe(Table());
}

TEST_F(ThunkAllocator, AllocatedPagesAreWritableAndFreedOnesInaccessibleAndDiscarded)
{
    auto* bytes = static_cast<uint8_t*>(mAllocator.Allocate(2 * kUnit));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(Protection(bytes), "rw-s");
    EXPECT_EQ(Protection(bytes + kUnit), "rw-s");
    memset(bytes, 0xAB, 2 * kUnit);
    // The reserved unit and the unallocated units after the run are mapped with no access.
    EXPECT_EQ(Protection(Unit(0)), "---s");
    EXPECT_EQ(Protection(bytes + 2 * kUnit), "---s");

    mAllocator.Deallocate(2 * kUnit, bytes);
    EXPECT_EQ(Protection(bytes), "---s");
    auto* again = static_cast<uint8_t*>(mAllocator.Allocate(2 * kUnit));
    ASSERT_EQ(again, bytes);
    // Reallocated units read as zero, so the 0xAB written before the free is gone.
    EXPECT_EQ(again[0], 0);
    EXPECT_EQ(again[2 * kUnit - 1], 0);
}

TEST_F(ThunkAllocator, AddressesInsideAnySpanBelongToIt)
{
    const KThunkSpan span = mAllocator.GetSpan(0);
    // IsAddressAllocated is true for any address in a span's range, even the reserved unit.
    EXPECT_TRUE(mAllocator.IsAddressAllocated(reinterpret_cast<void*>(span.alignedStart)));
    EXPECT_TRUE(mAllocator.IsAddressAllocated(reinterpret_cast<void*>(span.lastByte)));
    EXPECT_FALSE(mAllocator.IsAddressAllocated(reinterpret_cast<void*>(span.lastByte + 1)));
    EXPECT_FALSE(mAllocator.IsAddressAllocated(&span));
    EXPECT_FALSE(mAllocator.IsAddressAllocated(nullptr));
}

TEST_F(ThunkAllocator, LargeRequestMakesASpanOfItsSizeAndOnlyTheSecondSpanIsReported)
{
    // Drains and discards events left by earlier tests so only this test's events are counted.
    DrainMainPool();
    (void)SpanEvents();
    {
        CVodirThunkAllocator fresh;
        DrainMainPool();
        // Creating an allocator's first span posts no span event.
        EXPECT_TRUE(SpanEvents().empty());
    }

    // 300 MiB exceeds the 256 MiB span size, so the allocator maps a second span of exactly that
    // size, plus one unit of mapping.
    void* big = mAllocator.Allocate(300 * kMiB);
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(mAllocator.GetSpanCount(), 2u);
    const KThunkSpan span = mAllocator.GetSpan(1);
    EXPECT_EQ(span.mapLength, 300 * kMiB + kUnit);
    EXPECT_EQ(span.unitCount, 300 * kMiB / kUnit);
    EXPECT_EQ(big, reinterpret_cast<void*>(span.alignedStart));
    EXPECT_TRUE(mAllocator.IsAddressAllocated(static_cast<uint8_t*>(big) + 300 * kMiB - 1));

    DrainMainPool();
    const std::vector<CVodirAnalyticsEvent> events = SpanEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetName(), NString("Vodir.VodirLib.Thunk_SpanCreate_Success"));
    // SpanSize reports the mapped length, including the extra unit.
    EXPECT_EQ(events[0].GetValues().GetValueInt64("SpanSize"), int64_t(300 * kMiB + kUnit));

    // A request above 256 MiB that is not a whole number of units still gets its span.
    void* odd = mAllocator.Allocate(257 * kMiB + 1);
    ASSERT_NE(odd, nullptr);
    // 257 MiB + 1 byte rounds up to 257 × 16 + 1 = 4113 units.
    EXPECT_EQ(mAllocator.GetSpan(2).unitCount, 257 * kMiB / kUnit + 1);
    DrainMainPool();
    // Exactly one span event has queued since the last drain.
    EXPECT_EQ(SpanEvents().size(), 1u);
}

TEST(ThunkAllocatorFiles, TemporaryFolderComesFromTMPDIROrDefaultsToTmp)
{
    {
        ScopedTmpDir unset(nullptr);
        CVodirThunkAllocator allocator;
        // With TMPDIR unset, or set without a trailing slash, the first span still maps.
        EXPECT_EQ(allocator.GetSpanCount(), 1u);
    }
    {
        ScopedTmpDir noSlash("/tmp");
        CVodirThunkAllocator allocator;
        EXPECT_EQ(allocator.GetSpanCount(), 1u);
    }
    {
        ScopedTmpDir missing("/nonexistent-folder-for-thunk-spans/");
        CVodirThunkAllocator allocator;
        // A missing temporary folder leaves the allocator without spans, so nothing is mapped and
        // every allocation fails.
        EXPECT_EQ(allocator.GetSpanCount(), 0u);
        KThunkAllocatorStatus status;
        allocator.GetStatus(status);
        EXPECT_EQ(status.totalMapped, 0u);
        EXPECT_EQ(allocator.Allocate(kUnit), nullptr);
    }
    {
        ScopedTmpDir tooLong(std::string(2100, 'x').c_str());
        // A 2100-character folder makes VMAllocateFile fail.
        EXPECT_EQ(CVodirThunkAllocator::VMAllocateFile(kUnit), nullptr);
    }
}

TEST(ThunkHeap, EntryPointsServeEverySizeFromSpans)
{
    // Freeing null does nothing.
    KThunkFree(nullptr);
    CVodirThunkAllocator* spans = CVodirThunkAllocator::GetInstance();
    for (size_t size : {size_t(0), size_t(1), size_t(16), size_t(17), size_t(1000), size_t(1025), size_t(4096),
                        size_t(32768), size_t(32769), size_t(65536), size_t(1000000)})
    {
        auto* p = static_cast<uint8_t*>(KThunkMalloc(size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_TRUE(spans->IsAddressAllocated(p)) << size;
        // Every size, including 0, is served from spans at 16-byte alignment with at least the
        // requested usable size.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << size;
        EXPECT_GE(KThunkUsableSize(p), size);
        memset(p, 0x5A, size);
        KThunkFree(p);
    }

    auto* zeroed = static_cast<uint8_t*>(KThunkCalloc(100, 37));
    ASSERT_NE(zeroed, nullptr);
    for (size_t i = 0; i < 3700; i++)
        ASSERT_EQ(zeroed[i], 0) << i;
    // 100 × 37 bytes are zeroed; a count times size that overflows returns null.
    EXPECT_EQ(KThunkCalloc(SIZE_MAX / 2, 4), nullptr);

    // Growing keeps the contents, from small blocks to large runs.
    memset(zeroed, 0x11, 3700);
    // Realloc keeps the contents when moving from a small block to a large run and back.
    auto* grown = static_cast<uint8_t*>(KThunkRealloc(zeroed, 200000));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown[0], 0x11);
    EXPECT_EQ(grown[3699], 0x11);
    auto* shrunk = static_cast<uint8_t*>(KThunkRealloc(grown, 10));
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(shrunk[9], 0x11);
    KThunkFree(shrunk);

    for (size_t alignment : {size_t(8), size_t(32), size_t(128), size_t(4096), size_t(32768)})
    {
        void* p = KThunkAlignedAlloc(alignment, 100);
        ASSERT_NE(p, nullptr) << alignment;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
        EXPECT_GE(KThunkUsableSize(p), 100u);
        KThunkFree(p);
    }
    // An alignment that is not a power of two (48), or one above 65536 (131072), is refused.
    EXPECT_EQ(KThunkAlignedAlloc(48, 10), nullptr);
    EXPECT_EQ(KThunkAlignedAlloc(65536 * 2, 10), nullptr);

    // Pointers of the system heap go back to it.
    void* foreign = malloc(40);
    EXPECT_FALSE(spans->IsAddressAllocated(foreign));
    EXPECT_GE(KThunkUsableSize(foreign), 40u);
    // A pointer from malloc is sized, resized and freed by the system heap and stays outside the
    // spans.
    foreign = KThunkRealloc(foreign, 80);
    EXPECT_FALSE(spans->IsAddressAllocated(foreign));
    KThunkFree(foreign);

    Counted* counted = new Counted;
    EXPECT_EQ(counted->value, 7);
    delete counted;
}

TEST(ThunkHeap, ZoneServesTheHeapAndHandsForeignPointersToTheCAllocator)
{
    KThunkZone* zone = GetThunkZone();
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(GetThunkZone(), zone);
    // The zone is one shared object, so repeated calls return the same pointer.
    EXPECT_STREQ(zone->zoneName, "CVodirThunkZone");
    EXPECT_EQ(zone->version, 10u);
    CVodirThunkAllocator* spans = CVodirThunkAllocator::GetExistingInstance();
    // GetExistingInstance returns the allocator the heap already made.
    ASSERT_EQ(spans, CVodirThunkAllocator::GetInstance());

    auto* page = static_cast<uint8_t*>(zone->zoneValloc(zone, 5000));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % size_t(sysconf(_SC_PAGESIZE)), 0u);
    // zoneValloc returns page-aligned, zeroed memory.
    EXPECT_EQ(page[4999], 0);
    EXPECT_GE(zone->size(zone, page), 5000u);
    EXPECT_TRUE(zone->claimedAddress(zone, page));
    // Growing to 70,000 bytes keeps the block inside the spans.
    page = static_cast<uint8_t*>(zone->zoneRealloc(zone, page, 70000));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(spans->IsAddressAllocated(page));
    zone->freeDefiniteSize(zone, page, 70000);

    void* blocks[4] = {};
    EXPECT_EQ(zone->batchMalloc(zone, 48, blocks, 4), 4u);
    for (void* block : blocks)
        EXPECT_TRUE(zone->claimedAddress(zone, block));
    // batchFree also clears each array slot to null.
    zone->batchFree(zone, blocks, 4);
    for (void* block : blocks)
        EXPECT_EQ(block, nullptr);

    // A block of the C allocator is sized, resized and freed there.
    void* foreign = malloc(40);
    EXPECT_FALSE(zone->claimedAddress(zone, foreign));
    EXPECT_GE(zone->size(zone, foreign), 40u);
    foreign = zone->zoneRealloc(zone, foreign, 4000);
    ASSERT_NE(foreign, nullptr);
    EXPECT_FALSE(zone->claimedAddress(zone, foreign));
    zone->zoneFree(zone, foreign);
    // Realloc of null behaves like a fresh allocation and goes to the C allocator.
    foreign = zone->zoneRealloc(zone, nullptr, 64); // null is not the heap's either
    ASSERT_NE(foreign, nullptr);
    EXPECT_FALSE(zone->claimedAddress(zone, foreign));
    zone->zoneFree(zone, foreign);
    EXPECT_EQ(zone->size(zone, nullptr), 0u);
    // pressureRelief reports that it released 0 bytes.
    EXPECT_EQ(zone->pressureRelief(zone, 1 << 20), 0u);
    zone->destroy(zone); // does nothing
    // The zone keeps serving after destroy, and honours a 256-byte alignment.
    void* after = zone->zoneMemalign(zone, 256, 100);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(after) % 256, 0u);
    zone->zoneFree(zone, after);
}

// Eight threads run 3000 rounds each: about 70% of sizes are under 256 bytes, 25% under 16384, and
// 5% between 32768 and 232767. Every seventh round uses calloc. Every fifth block goes to a shared
// list so another thread frees it, and every eleventh round frees one block from that list.
TEST(ThunkHeap, EightThreadsAllocateAndFreeMixedSizes)
{
    constexpr int kThreads = 8;
    constexpr int kRounds = 3000;
    std::mutex exchangeLock;
    std::vector<std::pair<uint8_t*, size_t>> exchange; // blocks freed by another thread than their maker
    std::atomic<int> damaged{0};

    auto check = [&](uint8_t* p, size_t size) {
        // The mark is size × 31 truncated to a byte, so a block freed by any thread can be checked
        // by its size alone.
        const uint8_t mark = uint8_t(size * 31);
        // Checking the first, middle and last bytes catches blocks that overlap or were
        // overwritten.
        if (size > 0 && (p[0] != mark || p[size - 1] != mark || p[size / 2] != mark))
            damaged++;
    };
    auto worker = [&](int index) {
        // Seeds are fixed per thread, so each run uses the same size sequence.
        std::mt19937 random(uint32_t(index) * 7919u + 1);
        std::vector<std::pair<uint8_t*, size_t>> kept;
        for (int round = 0; round < kRounds; round++)
        {
            const uint32_t pick = random() % 100;
            size_t size = pick < 70 ? random() % 256 : pick < 95 ? random() % 16384 : 32768 + random() % 200000;
            auto* p = static_cast<uint8_t*>(round % 7 == 0 ? KThunkCalloc(1, size) : KThunkMalloc(size));
            if (p == nullptr)
            {
                // A failed allocation also counts as damage.
                damaged++;
                continue;
            }
            memset(p, uint8_t(size * 31), size);
            if (round % 5 == 0)
            {
                std::lock_guard<std::mutex> lock(exchangeLock);
                exchange.emplace_back(p, size);
            }
            else
            {
                kept.emplace_back(p, size);
            }
            // Keeping at most about 40 blocks per thread means memory is freed and reused
            // throughout.
            if (kept.size() > 40)
            {
                const size_t victim = random() % kept.size();
                check(kept[victim].first, kept[victim].second);
                KThunkFree(kept[victim].first);
                kept.erase(kept.begin() + ptrdiff_t(victim));
            }
            if (round % 11 == 0)
            {
                std::pair<uint8_t*, size_t> other{nullptr, 0};
                {
                    std::lock_guard<std::mutex> lock(exchangeLock);
                    if (!exchange.empty())
                    {
                        other = exchange.back();
                        exchange.pop_back();
                    }
                }
                if (other.first != nullptr)
                {
                    check(other.first, other.second);
                    KThunkFree(other.first);
                }
            }
        }
        for (auto& [p, size] : kept)
        {
            check(p, size);
            KThunkFree(p);
        }
    };

    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; i++)
        threads.emplace_back(worker, i);
    for (std::thread& t : threads)
        t.join();
    // Blocks left in the shared list are checked and freed after all threads join.
    for (auto& [p, size] : exchange)
    {
        check(p, size);
        KThunkFree(p);
    }
    EXPECT_EQ(damaged.load(), 0);
}

TEST(ThunkHeap, EndingThreadHandsItsCacheBack)
{
    // A size class no other test uses.
    constexpr size_t kSize = 20000;
    // GetBlocksOut counts the blocks of this size class taken from the shared heap, including
    // those waiting in a thread's cache.
    const size_t before = CVodirThunkHeap::GetBlocksOut(kSize);
    std::thread worker([&] {
        std::vector<void*> blocks;
        for (int i = 0; i < 30; i++)
            blocks.push_back(KThunkMalloc(kSize));
        EXPECT_GE(CVodirThunkHeap::GetBlocksOut(kSize), before + 30);
        for (void* p : blocks)
            KThunkFree(p);
        // Some stay in this thread's cache until it ends.
        EXPECT_GT(CVodirThunkHeap::GetBlocksOut(kSize), before);
    });
    worker.join();
    // When the worker ends, its cached blocks go back, so the count returns to where it started.
    EXPECT_EQ(CVodirThunkHeap::GetBlocksOut(kSize), before);
}
