/*
 * Emulates the Windows virtual-memory calls on top of mmap. A reservation maps anonymous PROT_NONE
 * memory and records a RangeInfo, with one state byte per page, in a process-wide table. Commit
 * and protect change access with mprotect and update those bytes, decommit and release undo them,
 * and query reads the bytes back. Every call that touches the table holds its NMutex. VirtualLock
 * and VirtualUnlock skip the table and call mlock and munlock directly.
 */
#include "Memory/VodirMallocator.h"

#include <windows.h>
#include <memoryapi.h>

#include <NMutex.h>
#include <NSystemUtilities.h>

#include <algorithm>
#include <mutex>
#include <sys/mman.h>
#include <vector>

namespace
{
// Reservations start on 64 KiB boundaries. When the caller gives no address, the mapping is padded
// by this much so that an aligned start fits inside it.
constexpr uintptr_t kAllocationGranularity = 0x10000;

// Page state byte: bits 0-1 reserved (1) or committed (2); bits 2-4 the POSIX protection recorded.
constexpr uint8_t kPageReserved = 1;
constexpr uint8_t kPageCommitted = 2;
constexpr uint8_t kPageStateMask = 3;
constexpr int kProtectionShift = 2;

// Read once and cached; all the page rounding below uses this size.
uintptr_t PageSize()
{
    static const uintptr_t size = NSystemUtilities::GetPageSize();
    return size;
}

// step must not be zero. With 4096, RoundDown(5000) is 4096, RoundUp(5000) is 8192 and
// RoundUp(8192) stays 8192.
uintptr_t RoundDown(uintptr_t value, uintptr_t step)
{
    return value - value % step;
}

uintptr_t RoundUp(uintptr_t value, uintptr_t step)
{
    return RoundDown(value + step - 1, step);
}

// PAGE_NOACCESS overrides every other bit. The other bits are ORed together, so a combined value
// widens access: PAGE_READONLY|PAGE_EXECUTE gives read and exec. A value with none of these bits
// gives PROT_NONE.
int ToPosix(DWORD protect)
{
    if (protect & PAGE_NOACCESS)
        return PROT_NONE;
    int bits = PROT_NONE;
    if (protect & PAGE_READONLY)
        bits |= PROT_READ;
    if (protect & PAGE_READWRITE)
        bits |= PROT_READ | PROT_WRITE;
    if (protect & PAGE_WRITECOPY)
        bits |= PROT_WRITE;
    if (protect & PAGE_EXECUTE)
        bits |= PROT_EXEC;
    if (protect & PAGE_EXECUTE_READ)
        bits |= PROT_READ | PROT_EXEC;
    if (protect & (PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY))
        bits |= PROT_READ | PROT_WRITE | PROT_EXEC;
    return bits;
}

// Packs read, write and exec as 1, 2 and 4 into bits 2-4 of a state byte. For example,
// PROT_READ|PROT_WRITE gives 3<<2 = 12.
uint8_t ToRecorded(int posix)
{
    uint8_t bits = 0;
    if (posix & PROT_READ)
        bits |= 1;
    if (posix & PROT_WRITE)
        bits |= 2;
    if (posix & PROT_EXEC)
        bits |= 4;
    return uint8_t(bits << kProtectionShift);
}

// The PAGE_* value of recorded bits; `none` is what no access reads as.
DWORD ToWindows(uint8_t state, DWORD none)
{
    // Decodes the same 1/2/4 packing, so 3 means read-write and 5 means read-exec. Write alone (2)
    // reads as PAGE_WRITECOPY.
    switch ((state >> kProtectionShift) & 7)
    {
        case 7:
            return PAGE_EXECUTE_READWRITE;
        case 5:
            return PAGE_EXECUTE_READ;
        case 6:
            return PAGE_EXECUTE_WRITECOPY;
        case 4:
            return PAGE_EXECUTE;
        case 3:
            return PAGE_READWRITE;
        case 1:
            return PAGE_READONLY;
        case 2:
            return PAGE_WRITECOPY;
        default:
            return none;
    }
}

struct RangeInfo
{
    // mappingStart and mappingLength describe the whole mmap that munmap releases. address and
    // length describe the reservation callers see, which can start later inside a padded mapping.
    uintptr_t mappingStart;
    uint64_t mappingLength;
    uintptr_t address;
    uint64_t length;
    DWORD protection;
    // Holds one state byte per page of the reservation, indexed by PageIndex.
    std::vector<uint8_t, VodirMallocator<uint8_t>> pages;

    // Subtracts instead of adding so that an address near the top of the space does not overflow
    // address + length.
    bool Holds(uintptr_t at) const { return at >= address && at - address < length; }
    // True when the whole span [start, end) lies in this range.
    bool Covers(uintptr_t start, uintptr_t end) const { return start >= address && end <= address + length; }
    size_t PageIndex(uintptr_t at) const { return (at - address) / PageSize(); }
};

// What Windows would know about every reserved page: one range per reservation, kept sorted by address.
class VirtualRangeTable
{
  public:
    // Created once and never deleted, so the table stays usable during static destruction.
    static VirtualRangeTable& Get()
    {
        static VirtualRangeTable* const table = new VirtualRangeTable;
        return *table;
    }

    NMutex mLock{3000};

    // Appends at the end and leaves the sorting to Find. The push_back can reallocate, so any
    // RangeInfo pointer taken earlier must be looked up again.
    void Add(RangeInfo&& range)
    {
        mRanges.push_back(std::move(range));
        mSorted = false;
    }

    RangeInfo* Find(uintptr_t at)
    {
        // The sort also moves elements, which is one more reason never to keep a RangeInfo pointer
        // across an Add.
        if (!mSorted)
        {
            std::sort(mRanges.begin(), mRanges.end(),
                      [](const RangeInfo& a, const RangeInfo& b) { return a.address < b.address; });
            mSorted = true;
        }
        // upper_bound finds the first range starting after at, so the one before it is the only
        // candidate. Example: with ranges at 0x10000 (length 0x20000) and 0x40000, at=0x25000
        // picks 0x10000 and Holds is true, while at=0x35000 picks the same range, fails Holds and
        // returns null.
        auto after =
            std::upper_bound(mRanges.begin(), mRanges.end(), at,
                             [](uintptr_t value, const RangeInfo& range) { return value < range.address; });
        if (after == mRanges.begin())
            return nullptr;
        RangeInfo* range = &*(after - 1);
        return range->Holds(at) ? range : nullptr;
    }

    // The range that holds the whole non-empty span, or null.
    RangeInfo* FindCovering(uintptr_t start, uintptr_t end)
    {
        RangeInfo* range = Find(start);
        return range != nullptr && range->Covers(start, end) ? range : nullptr;
    }

    // The index comes from pointer arithmetic on data(), so the pointer must come from this table
    // and still be current. Erasing keeps the rest in order.
    void Remove(RangeInfo* range) { mRanges.erase(mRanges.begin() + (range - mRanges.data())); }

  private:
    std::vector<RangeInfo, VodirMallocator<RangeInfo>> mRanges;
    bool mSorted = true;
};

// Commits [start, end) of a range: the pages become accessible with the protection and are marked committed.
bool CommitSpan(RangeInfo& range, uintptr_t start, uintptr_t end, int posix)
{
    // The WILLNEED hint's result is ignored. If mprotect fails, the state bytes are left
    // untouched.
    madvise(reinterpret_cast<void*>(start), end - start, MADV_WILLNEED);
    if (mprotect(reinterpret_cast<void*>(start), end - start, posix) != 0)
        return false;
    uint8_t bits = ToRecorded(posix);
    for (uintptr_t page = start; page < end; page += PageSize())
    {
        uint8_t& state = range.pages[range.PageIndex(page)];
        state = uint8_t((state & ~kPageStateMask) | kPageCommitted | bits);
    }
    return true;
}
} // namespace

extern "C"
{
    LPVOID WINAPI VirtualAlloc(LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType, DWORD flProtect)
    {
        auto address = reinterpret_cast<uintptr_t>(lpAddress);
        // Rejects a size whose end, after rounding up by a page, would pass the top of the address
        // space.
        if (dwSize > UINTPTR_MAX - address - PageSize())
            return nullptr;
        // Rounds out to whole pages: with 4 KiB pages, address 0x10100 and size 0x100 give start
        // 0x10000 and end 0x11000.
        uintptr_t start = RoundDown(address, PageSize());
        uintptr_t end = RoundUp(address + dwSize, PageSize());
        uintptr_t length = end - start;
        if (length == 0)
            return nullptr;
        VirtualRangeTable& table = VirtualRangeTable::Get();

        // Both reset flags need a span that lies inside one known range, and neither changes the
        // state bytes. MEM_RESET drops the pages' contents with MADV_DONTNEED and returns the
        // page-aligned start.
        if (flAllocationType & (MEM_RESET | MEM_RESET_UNDO))
        {
            std::lock_guard lock(table.mLock);
            if (table.FindCovering(start, end) == nullptr)
            {
                SetLastError(ERROR_INVALID_ADDRESS);
                return nullptr;
            }
            bool reset = (flAllocationType & MEM_RESET_UNDO) == 0;
            if (madvise(reinterpret_cast<void*>(start), length, reset ? MADV_DONTNEED : MADV_WILLNEED) != 0 ||
                !reset)
                return nullptr;
            return reinterpret_cast<void*>(start);
        }
        // Without commit or reserve there is nothing to do, and the call returns null without
        // setting a last error.
        if ((flAllocationType & (MEM_COMMIT | MEM_RESERVE)) == 0)
            return nullptr;

        int posix = ToPosix(flProtect);
        std::lock_guard lock(table.mLock);
        if (address == 0 && (flAllocationType & MEM_COMMIT))
            flAllocationType |= MEM_RESERVE;

        uintptr_t result = start;
        uintptr_t commitStart = start;
        uintptr_t commitEnd = end;
        bool reserved = false;
        if (flAllocationType & MEM_RESERVE)
        {
            // With an address, the mapping starts at its 64 KiB boundary: address 0x12345000 with
            // size 0x1000 maps 0x12340000 up to 0x12346000 and returns 0x12345000. Without an
            // address, 64 KiB extra is mapped, because rounding the kernel's page-aligned start up
            // to 64 KiB skips at most 0xF000 bytes and still leaves length bytes.
            uintptr_t mappingStart = RoundDown(start, kAllocationGranularity);
            uintptr_t mappingEnd = RoundUp(end + (address == 0 ? kAllocationGranularity : 0), PageSize());
            uint64_t mappingLength = mappingEnd - mappingStart;
            // Never MAP_FIXED: a caller's address must not replace a mapping that is already there.
            int flags =
                MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | (address != 0 ? MAP_FIXED_NOREPLACE : 0);
            void* mapped = mmap(address != 0 ? reinterpret_cast<void*>(mappingStart) : nullptr, mappingLength,
                                PROT_NONE, flags, -1, 0);
            if (mapped == MAP_FAILED)
                return nullptr;
            auto mappedStart = reinterpret_cast<uintptr_t>(mapped);
            if (address != 0 && mappedStart != mappingStart)
            {
                // A kernel that does not know the no-replace flag takes the address as a hint only.
                munmap(mapped, mappingLength);
                return nullptr;
            }
            madvise(mapped, mappingLength, MADV_DONTNEED);

            RangeInfo range;
            range.mappingStart = mappedStart;
            range.mappingLength = mappingLength;
            if (address != 0)
            {
                // The reservation starts at the granularity boundary and covers the whole request.
                range.address = mappedStart;
                range.length = end - mappedStart;
            }
            else
            {
                // The reservation begins at the first 64 KiB boundary inside the padded mapping.
                // Since start was 0, the commit span moves to that address as well.
                range.address = RoundUp(mappedStart, kAllocationGranularity);
                range.length = length;
                commitStart = range.address;
                commitEnd = range.address + length;
            }
            range.protection = flProtect;
            // Every page starts as reserved with no protection recorded. The count rounds length
            // up to whole pages.
            range.pages.assign((range.length + PageSize() - 1) / PageSize(), kPageReserved);
            result = range.address;
            // If the table cannot record the range, the mapping is removed again, so no untracked
            // memory stays mapped.
            try
            {
                table.Add(std::move(range));
            }
            catch (...)
            {
                munmap(mapped, mappingLength);
                return nullptr;
            }
            reserved = true;
            // A reserve alone returns here. For a commit, the range just added is looked up again
            // below, because Add may have moved it.
            if ((flAllocationType & MEM_COMMIT) == 0)
                return reinterpret_cast<void*>(result);
        }

        // When committing into an earlier reservation, the whole span must lie inside one range; a
        // span that crosses two reservations fails.
        RangeInfo* range = table.FindCovering(commitStart, commitEnd);
        if (range == nullptr)
        {
            SetLastError(ERROR_INVALID_ADDRESS);
            return nullptr;
        }
        if (!CommitSpan(*range, commitStart, commitEnd, posix))
        {
            // Only a reservation made by this same call is unmapped when its commit fails; an
            // earlier reservation is left as it was.
            if (reserved)
            {
                munmap(reinterpret_cast<void*>(range->mappingStart), range->mappingLength);
                table.Remove(range);
            }
            return nullptr;
        }
        return reinterpret_cast<void*>(result);
    }

    // The process handle is ignored, so each Ex form acts on the calling process.
    LPVOID WINAPI VirtualAllocEx(HANDLE, LPVOID lpAddress, SIZE_T dwSize, DWORD flAllocationType,
                                 DWORD flProtect)
    {
        return VirtualAlloc(lpAddress, dwSize, flAllocationType, flProtect);
    }

    BOOL WINAPI VirtualFree(LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType)
    {
        // MEM_RELEASE and MEM_DECOMMIT must be passed alone; a combination or any other value
        // fails without setting an error.
        if (dwFreeType != MEM_RELEASE && dwFreeType != MEM_DECOMMIT)
            return FALSE;
        auto address = reinterpret_cast<uintptr_t>(lpAddress);
        if (dwSize > UINTPTR_MAX - address - PageSize())
            return FALSE;
        VirtualRangeTable& table = VirtualRangeTable::Get();
        std::lock_guard lock(table.mLock);
        uintptr_t start = RoundDown(address, PageSize());
        uintptr_t end = RoundUp(address + dwSize, PageSize());

        if (dwFreeType == MEM_DECOMMIT)
        {
            // A zero size at a page boundary covers no page, and the call succeeds with nothing
            // done.
            if (end == start)
                return TRUE; // covers no page
            RangeInfo* range = table.FindCovering(start, end);
            if (range == nullptr)
            {
                SetLastError(ERROR_INVALID_ADDRESS);
                return FALSE;
            }
            // Decommitted pages lose their contents and become inaccessible, and their state drops
            // back to reserved.
            madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
            if (mprotect(reinterpret_cast<void*>(start), end - start, PROT_NONE) != 0)
                return FALSE;
            for (uintptr_t page = start; page < end; page += PageSize())
            {
                uint8_t& state = range->pages[range->PageIndex(page)];
                state = uint8_t((state & ~kPageStateMask) | kPageReserved);
            }
            return TRUE;
        }

        // Release uses only the range that holds start and unmaps its whole mapping, padding
        // included, whatever dwSize says. An address inside no range still returns TRUE.
        if (RangeInfo* range = table.Find(start))
        {
            munmap(reinterpret_cast<void*>(range->mappingStart), range->mappingLength);
            table.Remove(range);
        }
        return TRUE;
    }

    BOOL WINAPI VirtualFreeEx(HANDLE, LPVOID lpAddress, SIZE_T dwSize, DWORD dwFreeType)
    {
        return VirtualFree(lpAddress, dwSize, dwFreeType);
    }

    BOOL WINAPI VirtualProtect(LPVOID lpAddress, SIZE_T dwSize, DWORD flNewProtect, PDWORD lpflOldProtect)
    {
        auto address = reinterpret_cast<uintptr_t>(lpAddress);
        if (dwSize > UINTPTR_MAX - address - PageSize())
            return FALSE;
        int posix = ToPosix(flNewProtect);
        VirtualRangeTable& table = VirtualRangeTable::Get();
        std::lock_guard lock(table.mLock);
        uintptr_t start = RoundDown(address, PageSize());
        uintptr_t end = RoundUp(address + dwSize, PageSize());
        // A zero size at a page boundary fails, unlike decommit.
        if (end == start)
            return FALSE;
        RangeInfo* range = table.FindCovering(start, end);
        if (range == nullptr)
            return FALSE;
        // Every page in the span must be committed. One reserved page fails the whole call before
        // mprotect runs, so nothing changes.
        for (uintptr_t page = start; page < end; page += PageSize())
        {
            if ((range->pages[range->PageIndex(page)] & kPageStateMask) != kPageCommitted)
                return FALSE;
        }
        if (mprotect(reinterpret_cast<void*>(start), end - start, posix) != 0)
            return FALSE;
        // Only the first page's old protection is reported, read before the loop overwrites it. If
        // that page has no access recorded, it reads as PAGE_NOACCESS.
        uint8_t first = range->pages[range->PageIndex(start)];
        uint8_t bits = ToRecorded(posix);
        for (uintptr_t page = start; page < end; page += PageSize())
        {
            uint8_t& state = range->pages[range->PageIndex(page)];
            // The reserved or committed state is kept, and only the protection bits are replaced.
            state = uint8_t((state & kPageStateMask) | bits);
        }
        if (lpflOldProtect != nullptr)
            *lpflOldProtect = ToWindows(first, PAGE_NOACCESS);
        return TRUE;
    }

    BOOL WINAPI VirtualProtectEx(HANDLE, LPVOID lpAddress, SIZE_T dwSize, DWORD flNewProtect,
                                 PDWORD lpflOldProtect)
    {
        return VirtualProtect(lpAddress, dwSize, flNewProtect, lpflOldProtect);
    }

    SIZE_T WINAPI VirtualQuery(LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer, SIZE_T dwLength)
    {
        // A record that does not fit the caller's buffer is never written.
        if (lpBuffer == nullptr || dwLength < sizeof(MEMORY_BASIC_INFORMATION))
            return 0;
        VirtualRangeTable& table = VirtualRangeTable::Get();
        std::lock_guard lock(table.mLock);
        uintptr_t at = RoundDown(reinterpret_cast<uintptr_t>(lpAddress), PageSize());
        const RangeInfo* range = table.Find(at);
        // An address outside every reservation returns 0; no free-region record is produced.
        if (range == nullptr)
            return 0;
        // The region starts at the page holding lpAddress and extends while the following pages
        // share both state and protection, stopping at the end of the range. For example, pages
        // committed, committed, reserved from index 0 give a RegionSize of two pages with State
        // MEM_COMMIT.
        size_t index = range->PageIndex(at);
        uint8_t state = range->pages[index];
        // Here a page with no access recorded reads as 0, whereas VirtualProtect reports it as
        // PAGE_NOACCESS.
        DWORD protect = ToWindows(state, 0);
        size_t count = 1;
        while (index + count < range->pages.size())
        {
            uint8_t next = range->pages[index + count];
            if ((next & kPageStateMask) != (state & kPageStateMask) || ToWindows(next, 0) != protect)
                break;
            ++count;
        }
        *lpBuffer = MEMORY_BASIC_INFORMATION{};
        lpBuffer->BaseAddress = reinterpret_cast<void*>(at);
        lpBuffer->AllocationBase = reinterpret_cast<void*>(range->address);
        lpBuffer->AllocationProtect = range->protection;
        lpBuffer->State = (state & kPageStateMask) == kPageCommitted ? MEM_COMMIT : MEM_RESERVE;
        lpBuffer->Protect = protect;
        lpBuffer->Type = MEM_PRIVATE;
        lpBuffer->RegionSize = count * PageSize();
        // Returns the caller's buffer length, which can be larger than the record written.
        return dwLength;
    }

    SIZE_T WINAPI VirtualQueryEx(HANDLE, LPCVOID lpAddress, PMEMORY_BASIC_INFORMATION lpBuffer,
                                 SIZE_T dwLength)
    {
        return VirtualQuery(lpAddress, lpBuffer, dwLength);
    }

    BOOL WINAPI VirtualLock(LPVOID lpAddress, SIZE_T dwSize)
    {
        auto address = reinterpret_cast<uintptr_t>(lpAddress);
        // Rounds out to whole pages and calls mlock without consulting the range table.
        uintptr_t start = RoundDown(address, PageSize());
        uintptr_t end = RoundUp(address + dwSize, PageSize());
        return mlock(reinterpret_cast<void*>(start), end - start) == 0 ? TRUE : FALSE;
    }

    BOOL WINAPI VirtualUnlock(LPVOID lpAddress, SIZE_T dwSize)
    {
        auto address = reinterpret_cast<uintptr_t>(lpAddress);
        uintptr_t start = RoundDown(address, PageSize());
        uintptr_t end = RoundUp(address + dwSize, PageSize());
        return munlock(reinterpret_cast<void*>(start), end - start) == 0 ? TRUE : FALSE;
    }
}
