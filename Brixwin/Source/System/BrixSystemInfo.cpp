// Processor, memory page and version queries.

#include "System/BrixHostSource.h"

#include <sysinfoapi.h>
#include <windows.h>

#include <cstring>

namespace
{
constexpr DWORD kRecordSize = sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION);

// Mask of the lowest count bits: 4 gives 0xF, and 64 or more gives all ones, which avoids a shift
// by the full width.
ULONG_PTR LowBits(uint32_t count)
{
    return count >= 64 ? ~ULONG_PTR(0) : (ULONG_PTR(1) << count) - 1;
}

// Processor count and page size come from the host; the address range spans everything and
// allocation granularity is fixed at 64 KiB.
SYSTEM_INFO MakeSystemInfo()
{
    IBrixHostSource& host = GetBrixHostSource();
    const uint32_t logical = host.GetProcessorLayout().logical;
    SYSTEM_INFO info{};
    info.u.s.wProcessorArchitecture = PROCESSOR_ARCHITECTURE_ARM;
    info.dwPageSize = DWORD(host.GetPageSize());
    info.lpMinimumApplicationAddress = nullptr;
    info.lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(~uintptr_t(0));
    info.dwActiveProcessorMask = LowBits(logical);
    info.dwNumberOfProcessors = logical;
    info.dwAllocationGranularity = 65536;
    return info;
}
} // namespace

extern "C" {
void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo)
{
    // Built on the first call and kept, so later changes in the host's answers are not seen; a
    // null pointer is ignored.
    static const SYSTEM_INFO sInfo = MakeSystemInfo();
    if (lpSystemInfo != nullptr)
        *lpSystemInfo = sInfo;
}

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo)
{
    GetSystemInfo(lpSystemInfo);
}

BOOL WINAPI IsProcessorFeaturePresent(DWORD ProcessorFeature)
{
    // Only these three features answer TRUE; every other feature reads as absent.
    return ProcessorFeature == PF_XMMI_INSTRUCTIONS_AVAILABLE || ProcessorFeature == PF_XMMI64_INSTRUCTIONS_AVAILABLE ||
           ProcessorFeature == PF_SSE3_INSTRUCTIONS_AVAILABLE;
}

BOOL WINAPI GetLogicalProcessorInformation(PSYSTEM_LOGICAL_PROCESSOR_INFORMATION Buffer, PDWORD ReturnedLength)
{
    if (ReturnedLength == nullptr)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const BrixProcessorLayout layout = GetBrixHostSource().GetProcessorLayout();
    const uint64_t physical = layout.physical;
    const uint64_t logical = layout.logical;
    // Each cache level gives as many records as processors share it, as the machine reports.
    const uint64_t records =
        physical + layout.cacheSharing[1] + layout.cacheSharing[2] + layout.cacheSharing[3] + 1;
    // One record per core, the cache records of levels 1 to 3 and one package record; index 0 of
    // cacheSharing is not used. Example: 4 cores, 8 logical, sharing 4, 4 and 1 give 14 records.
    const uint64_t needed = records * kRecordSize;
    const DWORD given = *ReturnedLength;
    *ReturnedLength = needed > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(needed);
    // The needed size is written first, clamped to a DWORD, so a caller passing null or too small
    // a size learns how much to allocate and calls again.
    if (Buffer == nullptr || given < needed)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // Zeroing leaves every field not set below at 0.
    std::memset(Buffer, 0, size_t(needed));
    SYSTEM_LOGICAL_PROCESSOR_INFORMATION* record = Buffer;
    // Logical processors are split over cores by integer division: with 8 logical on 4 cores each
    // core mask has 2 bits, core 2 getting 0x30; a core whose shift reaches 64 gets an empty mask.
    const uint64_t perCore = physical != 0 ? logical / physical : 0;
    for (uint64_t core = 0; core < physical; core++, record++)
    {
        const uint64_t shift = core * perCore;
        record->ProcessorMask = shift >= 64 ? 0 : LowBits(uint32_t(perCore)) << shift;
        record->Relationship = RelationProcessorCore;
        record->u.ProcessorCore.Flags = 1;
    }
    for (int level = 1; level <= 3; level++)
    {
        for (uint64_t i = 0; i < layout.cacheSharing[level]; i++, record++)
        {
            // Every cache record, whatever its level, covers all logical processors and is
            // reported as unified.
            record->ProcessorMask = LowBits(uint32_t(logical));
            record->Relationship = RelationCache;
            record->u.Cache.Level = BYTE(level);
            record->u.Cache.Size = DWORD(layout.cacheSize[level]);
            record->u.Cache.Type = CacheUnified;
        }
    }
    // The package record takes the last slot the count reserved.
    record->ProcessorMask = LowBits(uint32_t(logical));
    record->Relationship = RelationProcessorPackage;
    return TRUE;
}

BOOL WINAPI GetLogicalProcessorInformationEx(LOGICAL_PROCESSOR_RELATIONSHIP,
                                             PSYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX, PDWORD)
{
    return FALSE;
}

DWORD WINAPI GetVersion(void)
{
    return 0;
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation)
{
    if (lpVersionInformation == nullptr)
        return FALSE;
    std::memset(lpVersionInformation, 0, sizeof(OSVERSIONINFOA));
    lpVersionInformation->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
    lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
    return TRUE;
}

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation)
{
    if (lpVersionInformation == nullptr)
        return FALSE;
    std::memset(lpVersionInformation, 0, sizeof(OSVERSIONINFOW));
    lpVersionInformation->dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    // The wide form clears the structure, sets only its size and reports failure.
    return FALSE;
}

BOOL WINAPI VerifyVersionInfoA(LPOSVERSIONINFOEXA, DWORD, DWORDLONG)
{
    // Any version test passes, and VerSetConditionMask hands the mask back unchanged.
    return TRUE;
}

BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW, DWORD, DWORDLONG)
{
    return TRUE;
}

ULONGLONG WINAPI VerSetConditionMask(ULONGLONG ConditionMask, DWORD, BYTE)
{
    return ConditionMask;
}
}
