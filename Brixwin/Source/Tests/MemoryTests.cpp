/*
 * Tests the emulated Win32 memory APIs: HeapCreate heaps with size limits, names, locks and an
 * executable zone; the C runtime's aligned and _recalloc functions; Global and Local blocks;
 * VirtualAlloc reservations, commits and protections; and memory status figures. MemoryTestsLocal
 * supplies a slack heap for BrixRecalloc. That heap keeps the room of each block in a static map
 * and fills new room with 0xEE, so any byte left unzeroed shows up. The other helpers give the
 * page size and a VirtualQuery that must fill the whole record.
 */
#include "Memory/CHHeap.h"
#include "Memory/KThunkHeap.h"
#include "Memory/msvc_malloc.h"

#include <brixwin_malloc.h>
#include <windows.h>

#include <NSystemUtilities.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>

namespace MemoryTestsLocal
{
// A heap that hands out blocks with wide slack full of 0xEE, and copies all of a block's room on a move, as
// a real allocator may.
std::map<void*, size_t>& SlackyBlocks()
{
    // A function-local static, so the map exists on first use. It records each live block from
    // SlackyReallocate with the room it was given, which SlackyUsableSize reports.
    static std::map<void*, size_t> blocks;
    return blocks;
}

void* SlackyReallocate(void* block, size_t bytes)
{
    // The room is the request rounded up to 64, plus 64 more. For 10 bytes: (10 + 63) / 64 × 64 =
    // 64, then 128, the figure the plain-block check expects. For 0 bytes it is 64.
    const size_t room = (bytes + 63) / 64 * 64 + 64;
    auto* moved = static_cast<uint8_t*>(std::malloc(room));
    std::memset(moved, 0xEE, room);
    if (block != nullptr)
    {
        // This always moves and copies the whole old room, slack included, capped at the new room,
        // so stale bytes travel with the block. The old room is read from the map before the
        // erase.
        std::memcpy(moved, block, std::min(room, SlackyBlocks()[block]));
        SlackyBlocks().erase(block);
        std::free(block);
    }
    SlackyBlocks()[moved] = room;
    return moved;
}

size_t SlackyUsableSize(void* block)
{
    // at() throws for a pointer this heap did not hand out.
    return SlackyBlocks().at(block);
}

size_t Page()
{
    return NSystemUtilities::GetPageSize();
}

MEMORY_BASIC_INFORMATION Query(const void* address)
{
    MEMORY_BASIC_INFORMATION info{};
    // VirtualQuery returns the bytes written, so anything short of the full record fails the test.
    EXPECT_EQ(VirtualQuery(address, &info, sizeof(info)), sizeof(info));
    return info;
}
} // namespace MemoryTestsLocal

TEST(Heaps, MaximumSizeGrantsAndRefuses)
{
    // A maximum of 100 lets 60 + 40 fit exactly, so even 1 more byte is refused, whether as a new
    // block or as growing the 60-byte block to 61.
    HANDLE heap = HeapCreate(0, 0, 100);
    void* sixty = HeapAlloc(heap, 0, 60);
    void* forty = HeapAlloc(heap, 0, 40);
    ASSERT_NE(sixty, nullptr);
    ASSERT_NE(forty, nullptr);
    EXPECT_EQ(HeapAlloc(heap, 0, 1), nullptr);
    EXPECT_EQ(HeapReAlloc(heap, 0, sixty, 61), nullptr); // refused; the block stays
    EXPECT_EQ(HeapSize(heap, 0, sixty), 60u);
    // Freeing the 40 bytes makes room for another 40.
    EXPECT_TRUE(HeapFree(heap, 0, forty));
    EXPECT_NE(HeapAlloc(heap, HEAP_NO_SERIALIZE, 40), nullptr);
    EXPECT_TRUE(HeapDestroy(heap)); // frees the blocks still live
}

TEST(Heaps, ZeroSizesAndReallocationKeepContents)
{
    HANDLE heap = GetProcessHeap();
    EXPECT_EQ(GetProcessHeap(), heap);
    // A zero-byte request still returns a non-null block, and its size reads 0.
    void* empty = HeapAlloc(heap, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(HeapSize(heap, 0, empty), 0u);

    auto* block = static_cast<uint8_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 16));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(block[i], 0);
    std::memset(block, 0xAB, 16);
    // HEAP_ZERO_MEMORY on a reallocation zeroes only the added bytes 16..31. The first 16 keep
    // 0xAB.
    block = static_cast<uint8_t*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 32));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(HeapSize(heap, 0, block), 32u);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(block[i], i < 16 ? 0xAB : 0) << i;

    // Shrinking to 0 returns a live block of size 0, which is still freed below.
    void* shrunk = HeapReAlloc(heap, 0, block, 0);
    ASSERT_NE(shrunk, nullptr);
    EXPECT_EQ(HeapSize(heap, 0, shrunk), 0u);
    HeapFree(heap, 0, shrunk);
    HeapFree(heap, 0, empty);
}

TEST(Heaps, ExecutableZoneOptionServesBlocksFromTheThunkZone)
{
    // kExecutableZoneOption makes the heap take its blocks from the zone GetThunkZone returns.
    // claimedAddress tells whether that zone owns an address.
    HANDLE heap = HeapCreate(CHHeap::kExecutableZoneOption, 0, 0);
    KThunkZone* zone = static_cast<CHHeap*>(heap)->GetZone();
    ASSERT_EQ(zone, GetThunkZone());
    EXPECT_STREQ(zone->zoneName, "CVodirThunkZone");
    EXPECT_EQ(zone->version, 10u);

    auto* block = static_cast<uint8_t*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 100));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(zone->claimedAddress(zone, block));
    EXPECT_EQ(block[99], 0);
    std::memset(block, 0x5A, 100);
    // Growing from 100 to 100000 bytes keeps the block in the zone, keeps byte 99 and zeroes the
    // new tail up to byte 99999.
    block = static_cast<uint8_t*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 100000));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(zone->claimedAddress(zone, block));
    EXPECT_EQ(block[99], 0x5A);
    EXPECT_EQ(block[99999], 0);
    EXPECT_EQ(HeapSize(heap, 0, block), 100000u);
    // Zero-byte and small blocks come from the zone too. They stay live for HeapDestroy to return.
    void* empty = HeapAlloc(heap, 0, 0);
    EXPECT_TRUE(zone->claimedAddress(zone, empty));
    EXPECT_NE(HeapAlloc(heap, 0, 64), nullptr);
    EXPECT_TRUE(HeapFree(heap, 0, block));
    EXPECT_TRUE(HeapDestroy(heap)); // the remaining blocks go back to the zone

    // A heap without the option keeps to the C allocator.
    HANDLE plain = HeapCreate(0, 0, 0);
    EXPECT_EQ(static_cast<CHHeap*>(plain)->GetZone(), nullptr);
    void* own = HeapAlloc(plain, 0, 64);
    EXPECT_FALSE(zone->claimedAddress(zone, own));
    HeapDestroy(plain);
}

TEST(Heaps, NamesAndLocks)
{
    HANDLE heap = HeapCreate(0, 4096, 0);
    char name[] = "Render";
    // The name is passed with its terminator, since sizeof counts it. The heap then reports
    // "CHHeap <name>_<pointer>", built the same way as the snprintf below.
    EXPECT_TRUE(HeapSetInformation(heap, HeapBrixName, name, sizeof(name)));
    char expected[100];
    std::snprintf(expected, sizeof(expected), "CHHeap Render_%p", heap);
    EXPECT_EQ(static_cast<CHHeap*>(heap)->GetName(), expected);
    // Class 3 is refused, while HeapCompatibilityInformation is accepted even with no buffer.
    EXPECT_FALSE(HeapSetInformation(heap, HEAP_INFORMATION_CLASS(3), nullptr, 0));
    EXPECT_TRUE(HeapSetInformation(heap, HeapCompatibilityInformation, nullptr, 0));

    // Between HeapLock and HeapUnlock the owner can still allocate. After the unlock, another
    // thread's allocation must not block.
    EXPECT_TRUE(HeapLock(heap));
    void* mine = HeapAlloc(heap, 0, 8); // the lock is recursive
    EXPECT_TRUE(HeapUnlock(heap));
    void* theirs = nullptr;
    std::thread other([&] { theirs = HeapAlloc(heap, 0, 8); });
    other.join();
    EXPECT_NE(theirs, nullptr);
    EXPECT_NE(mine, nullptr);
    HeapDestroy(heap);
}

TEST(Heaps, RuntimeAlignedAndResizedBlocks)
{
    // Even a 4-byte alignment request yields an 8-byte-aligned block.
    void* block = _aligned_malloc(10, 4);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    std::memcpy(block, "abcdefghij", 10);
    // The block moves to 64-byte alignment and keeps its first 10 bytes. _aligned_msize may report
    // more than the 100 asked for.
    block = _aligned_realloc(block, 100, 64);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
    EXPECT_EQ(std::memcmp(block, "abcdefghij", 10), 0);
    EXPECT_GE(_aligned_msize(block, 64, 0), 100u);
    EXPECT_EQ(_aligned_realloc(block, 0, 16), nullptr);

    // _recalloc resizes and zeroes what it adds.
    auto* grown = static_cast<uint8_t*>(_recalloc(nullptr, 4, 1));
    ASSERT_NE(grown, nullptr);
    std::memset(grown, 0x5A, 4);
    // This asks for 64 × 4 = 256 bytes. The 4 bytes already written keep 0x5A, and bytes 4..255
    // must be zero.
    grown = static_cast<uint8_t*>(_recalloc(grown, 64, 4));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(_msize(grown), 256u);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(grown[i], i < 4 ? 0x5A : 0) << i;
    EXPECT_EQ(_recalloc(grown, SIZE_MAX / 2, 4), nullptr); // overflow: the block stays
    std::free(grown);
    // The runtime heap check after these calls must still pass, and the runtime's heap handle is
    // the process heap.
    EXPECT_EQ(_heapchk(), _HEAPOK);
    EXPECT_EQ(_get_heap_handle(), GetProcessHeap());
}

TEST(Heaps, RecallocZeroesFromTheSizeLastAskedFor)
{
    using namespace MemoryTestsLocal;
    // BrixRecalloc takes its heap as a pair of reallocate and usable-size functions.
    // BrixRequestedSize reports the count × size last asked for (10 here), not the 128-byte room.
    const Brixwin::BrixMallocHeap slacky{&SlackyReallocate, &SlackyUsableSize};
    auto* block = static_cast<uint8_t*>(Brixwin::BrixRecalloc(nullptr, 1, 10, slacky));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Brixwin::BrixRequestedSize(block, slacky), 10u);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(block[i], 0) << i;
    std::memset(block, 0xAB, 10);
    block = static_cast<uint8_t*>(Brixwin::BrixRecalloc(block, 1, 20, slacky));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(Brixwin::BrixRequestedSize(block, slacky), 20u);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(block[i], i < 10 ? 0xAB : 0) << i;

    // Shrunk, then grown again: what lay past the smaller size is zero too. A move keeps the rule.
    std::memset(block, 0xAB, 20);
    // The shrink to 4 × 1 and the growth to 50 × 4 = 200 both move and copy the whole room, so
    // bytes 4..19 still hold 0xAB in the copy. They must read zero anyway, because zeroing starts
    // at the last requested size of 4, not at the old 20.
    block = static_cast<uint8_t*>(Brixwin::BrixRecalloc(block, 4, 1, slacky));
    block = static_cast<uint8_t*>(Brixwin::BrixRecalloc(block, 50, 4, slacky));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(block[i], i < 4 ? 0xAB : 0) << i;

    // A block of plain malloc counts as large as the heap made it.
    void* plain = SlackyReallocate(nullptr, 10);
    // BrixRecalloc never saw this block, so it has no recorded request and its size is the heap's
    // usable size: 128 for 10 bytes.
    EXPECT_EQ(Brixwin::BrixRequestedSize(plain, slacky), 128u);
    // Blocks from SlackyReallocate are released by hand: first removed from the map, then freed
    // with std::free.
    SlackyBlocks().erase(plain);
    std::free(plain);
    SlackyBlocks().erase(block);
    std::free(block);

    // The runtime's own: _msize answers the size asked for.
    auto* runtime = static_cast<uint8_t*>(_recalloc(nullptr, 1, 10));
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(_msize(runtime), 10u);
    std::memset(runtime, 0xAB, 10);
    runtime = static_cast<uint8_t*>(_recalloc(runtime, 1, 20));
    ASSERT_NE(runtime, nullptr);
    EXPECT_EQ(_msize(runtime), 20u);
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(runtime[i], i < 10 ? 0xAB : 0) << i;
    std::free(runtime);
}

TEST(GlobalMemory, MovableAndFixedBlocks)
{
    // A movable block is reached through a handle distinct from its memory. GlobalLock returns
    // that memory zeroed and 8-byte aligned, and GlobalHandle maps it back to the handle.
    HGLOBAL movable = GlobalAlloc(GMEM_MOVEABLE, 10);
    ASSERT_NE(movable, nullptr);
    auto* memory = static_cast<uint8_t*>(GlobalLock(movable));
    ASSERT_NE(memory, nullptr);
    EXPECT_NE(static_cast<void*>(memory), movable);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % 8, 0u);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(memory[i], 0);
    EXPECT_EQ(GlobalHandle(memory), movable);
    EXPECT_EQ(GlobalSize(movable), 10u);
    // GlobalFlags reads 1 while the block is locked once and 0 after the unlock.
    EXPECT_EQ(GlobalFlags(movable), 1u);
    EXPECT_TRUE(GlobalUnlock(movable));
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_EQ(GlobalFlags(movable), 0u);
    // A second unlock fails with ERROR_NOT_LOCKED. GlobalFree returns null on success.
    EXPECT_FALSE(GlobalUnlock(movable));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));
    EXPECT_EQ(GlobalFree(movable), nullptr);

    HGLOBAL fixed = LocalAlloc(LMEM_FIXED, 10);
    ASSERT_NE(fixed, nullptr);
    // A fixed block is its own handle, so LocalLock returns it unchanged.
    EXPECT_EQ(LocalLock(fixed), fixed);
    std::memcpy(fixed, "0123456789", 10);
    EXPECT_TRUE(LocalUnlock(fixed));
    // Global and Local blocks are interchangeable here. Growing from 10 to 5000 bytes keeps the
    // content and zeroes bytes 10..4999, even with flags 0.
    HGLOBAL bigger = GlobalReAlloc(fixed, 5000, 0);
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(std::memcmp(bigger, "0123456789", 10), 0);
    auto* tail = static_cast<uint8_t*>(bigger);
    for (int i = 10; i < 5000; ++i)
        ASSERT_EQ(tail[i], 0) << i;
    EXPECT_EQ(GlobalSize(bigger), 5000u);
    EXPECT_EQ(GlobalLock(nullptr), nullptr);
    EXPECT_EQ(LocalFree(bigger), nullptr);
}

TEST(VirtualMemory, CommitReadsBackPageByPage)
{
    using namespace MemoryTestsLocal;
    // Even a 1-byte commit gives a whole page, and the base is aligned to 0x10000.
    void* single = VirtualAlloc(nullptr, 1, MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(single) % 0x10000, 0u);
    static_cast<char*>(single)[0] = 1;
    MEMORY_BASIC_INFORMATION info = Query(single);
    EXPECT_EQ(info.State, DWORD(MEM_COMMIT));
    EXPECT_EQ(info.Protect, DWORD(PAGE_READWRITE));
    EXPECT_EQ(info.RegionSize, Page());
    EXPECT_EQ(info.AllocationBase, single);
    EXPECT_EQ(info.Type, DWORD(MEM_PRIVATE));
    EXPECT_TRUE(VirtualFree(single, 0, MEM_RELEASE));

    // Reserve 4 pages, then commit the first 2. VirtualQuery splits the reservation into regions
    // of one state: base reports 2 committed pages, and base + 2 pages reports 2 reserved pages
    // with protection 0. Both share one AllocationBase.
    auto* base = static_cast<char*>(VirtualAlloc(nullptr, 4 * Page(), MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(Query(base).State, DWORD(MEM_RESERVE));
    ASSERT_EQ(VirtualAlloc(base, 2 * Page(), MEM_COMMIT, PAGE_READWRITE), base);
    info = Query(base);
    EXPECT_EQ(info.State, DWORD(MEM_COMMIT));
    EXPECT_EQ(info.RegionSize, 2 * Page());
    info = Query(base + 2 * Page());
    EXPECT_EQ(info.State, DWORD(MEM_RESERVE));
    EXPECT_EQ(info.Protect, 0u);
    EXPECT_EQ(info.RegionSize, 2 * Page());
    EXPECT_EQ(info.AllocationBase, base);

    DWORD old = 0;
    // Changing protection on reserved-only pages fails. On committed pages it succeeds and returns
    // the old protection.
    EXPECT_FALSE(VirtualProtect(base + 2 * Page(), 1, PAGE_READONLY, &old)); // reserved only
    EXPECT_TRUE(VirtualProtect(base, 2 * Page(), PAGE_READONLY, &old));
    EXPECT_EQ(old, DWORD(PAGE_READWRITE));
    EXPECT_EQ(Query(base).Protect, DWORD(PAGE_READONLY));

    // Decommitting the second page splits the committed region, so base now covers 1 page.
    EXPECT_TRUE(VirtualFree(base + Page(), Page(), MEM_DECOMMIT));
    EXPECT_EQ(Query(base).RegionSize, Page());
    EXPECT_EQ(Query(base + Page()).State, DWORD(MEM_RESERVE));

    // A free with no type flag fails, and MEM_RELEASE drops the whole reservation.
    EXPECT_FALSE(VirtualFree(base, 0, 0));
    EXPECT_TRUE(VirtualFree(base, 123, MEM_RELEASE)); // the size is not used
    MEMORY_BASIC_INFORMATION none{};
    // Once released, the address belongs to no region, so VirtualQuery returns 0.
    EXPECT_EQ(VirtualQuery(base, &none, sizeof(none)), 0u);
    EXPECT_EQ(VirtualQuery(base, &none, 8), 0u); // a short buffer is never written
}

TEST(VirtualMemory, SpansOutsideReservationsAreRefused)
{
    using namespace MemoryTestsLocal;
    // Memory that exists but that no reservation holds must not be touched.
    auto* foreign = static_cast<char*>(std::aligned_alloc(Page(), 2 * Page()));
    ASSERT_NE(foreign, nullptr);
    std::memset(foreign, 7, 2 * Page());
    SetLastError(0);
    // Commit, decommit and reset on memory outside any reservation all fail with
    // ERROR_INVALID_ADDRESS and leave it mapped as it was.
    EXPECT_EQ(VirtualAlloc(foreign, Page(), MEM_COMMIT, PAGE_NOACCESS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
    SetLastError(0);
    EXPECT_FALSE(VirtualFree(foreign, Page(), MEM_DECOMMIT));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
    SetLastError(0);
    EXPECT_EQ(VirtualAlloc(foreign, Page(), MEM_RESET, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
    EXPECT_EQ(foreign[0], 7); // still mapped, readable and unchanged
    // The second page is still writable as well.
    foreign[Page()] = 8;
    std::free(foreign);

    // A commit that runs past the end of its reservation is refused as a whole.
    auto* base = static_cast<char*>(VirtualAlloc(nullptr, 2 * Page(), MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    SetLastError(0);
    // A 2-page commit from base + 1 page would run 1 page past the 2-page reservation. Nothing is
    // committed, not even the page that lies inside it.
    EXPECT_EQ(VirtualAlloc(base + Page(), 2 * Page(), MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_ADDRESS));
    EXPECT_EQ(Query(base + Page()).State, DWORD(MEM_RESERVE));
    // MEM_RESET on a reserved-only page inside the reservation succeeds and returns the address.
    EXPECT_EQ(VirtualAlloc(base, Page(), MEM_RESET, PAGE_READWRITE), base);

    // Reserving at an address already mapped never replaces the mapping.
    ASSERT_EQ(VirtualAlloc(base, Page(), MEM_COMMIT, PAGE_READWRITE), base);
    base[0] = 42;
    EXPECT_EQ(VirtualAlloc(base, Page(), MEM_RESERVE, PAGE_READWRITE), nullptr);
    EXPECT_EQ(base[0], 42);
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));

    // An explicit free address is reserved there.
    void* again = VirtualAlloc(base, Page(), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (again != nullptr) // the address may have been taken meanwhile by another mapping
    {
        EXPECT_EQ(again, base);
        EXPECT_EQ(Query(base).State, DWORD(MEM_COMMIT));
        EXPECT_TRUE(VirtualFree(again, 0, MEM_RELEASE));
    }
}

TEST(MemoryStatus, FiguresAndLimits)
{
    MEMORYSTATUSEX status;
    // The 0xFF fill means dwLength is garbage on entry. The call succeeds anyway and writes 64
    // itself.
    std::memset(&status, 0xFF, sizeof(status));
    EXPECT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(status.dwLength, 64u);
    EXPECT_EQ(status.ullTotalVirtual, 0x2000000000ull);
    EXPECT_EQ(status.ullTotalPhys, NSystemUtilities::GetSystemRAM());
    EXPECT_LE(status.dwMemoryLoad, 100u);
    EXPECT_EQ(status.ullAvailExtendedVirtual, 0u);

    MEMORYSTATUS narrow{};
    GlobalMemoryStatus(&narrow);
    // GlobalMemoryStatus leaves dwLength at 0 and clamps 64-bit figures to 32 bits. Physical
    // memory is capped at 0xFFFFFFFF, and total virtual memory, 0x2000000000 in the extended
    // record, reads 0xFFFFFFFF.
    EXPECT_EQ(narrow.dwLength, 0u);
    EXPECT_EQ(narrow.dwTotalPhys, std::min<uint64_t>(status.ullTotalPhys, 0xFFFFFFFFull));
    EXPECT_EQ(narrow.dwTotalVirtual, 0xFFFFFFFFull);

    ULONGLONG kilobytes = 0;
    EXPECT_TRUE(GetPhysicallyInstalledSystemMemory(&kilobytes));
    // Installed memory is reported in kilobytes, the byte total shifted right by 10.
    EXPECT_EQ(kilobytes, status.ullTotalPhys >> 10);
    EXPECT_FALSE(GetPhysicallyInstalledSystemMemory(nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}
