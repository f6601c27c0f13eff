/*
 * Answers the Windows memory-status queries with Linux figures. Physical memory comes from the
 * framework and sysconf, the page-file figures come from sysinfo's swap counts, and virtual space
 * is a fixed total less the process's current VM size. The pointer-validity checks return FALSE,
 * meaning not bad, for any input. The remaining calls report failure, zero or a null handle, and
 * RtlCaptureContext does nothing.
 */
#include <windows.h>
#include <memoryapi.h>

#include <NSystemUtilities.h>

#include <cstring>
#include <sys/sysinfo.h>
#include <unistd.h>

namespace
{
// The reported virtual total. ullAvailVirtual is this value less the process's VM size.
constexpr uint64_t kTotalVirtual = 0x2000000000ull; // 128 GiB

// Gives the percentage of physical memory in use, truncated: 16 GiB total with 4 GiB free gives
// 12*100/16 = 75. A zero total returns 0 instead of dividing by zero.
DWORD MemoryLoad(const MEMORYSTATUSEX& status)
{
    if (status.ullTotalPhys == 0)
        return 0;
    return DWORD((status.ullTotalPhys - status.ullAvailPhys) * 100 / status.ullTotalPhys);
}

// Caps a 64-bit figure to fit the 32-bit fields of MEMORYSTATUS, so 8 GiB reads as 0xFFFFFFFF.
SIZE_T Clamp32(uint64_t value)
{
    return SIZE_T(value > 0xFFFFFFFFull ? 0xFFFFFFFFull : value);
}
} // namespace

// Fills only the 64-bit figures; callers set dwLength and dwMemoryLoad themselves. When the VM
// size exceeds the fixed total, ullAvailVirtual is not written, so it stays at the zero both
// callers start from.
void Brixwin::GetMemoryStatus(MEMORYSTATUSEX& status)
{
    status.ullTotalPhys = NSystemUtilities::GetSystemRAM();
    // sysconf returns -1 on failure, and any count that is not positive reads as no free memory.
    long freePages = sysconf(_SC_AVPHYS_PAGES);
    status.ullAvailPhys = freePages > 0 ? uint64_t(freePages) * NSystemUtilities::GetPageSize() : 0;
    struct sysinfo info
    {
    };
    // mem_unit scales sysinfo's counts into bytes. If sysinfo fails, swap reads as zero.
    if (sysinfo(&info) == 0)
    {
        status.ullTotalPageFile = uint64_t(info.totalswap) * info.mem_unit;
        status.ullAvailPageFile = uint64_t(info.freeswap) * info.mem_unit;
    }
    else
    {
        status.ullTotalPageFile = 0;
        status.ullAvailPageFile = 0;
    }
    status.ullTotalVirtual = kTotalVirtual;
    uint64_t used = NSystemUtilities::GetProcessVMSize();
    if (used <= kTotalVirtual)
        status.ullAvailVirtual = kTotalVirtual - used;
}

extern "C"
{
    BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer)
    {
        // Zeroing first leaves the fields GetMemoryStatus does not set, such as
        // ullAvailExtendedVirtual, at zero. The caller's dwLength is overwritten, not checked.
        std::memset(lpBuffer, 0, sizeof(*lpBuffer));
        GetMemoryStatus(*lpBuffer);
        lpBuffer->dwLength = sizeof(MEMORYSTATUSEX);
        lpBuffer->dwMemoryLoad = MemoryLoad(*lpBuffer);
        return TRUE;
    }

    // Reports the same figures as the Ex form, each capped at 32 bits. dwLength is not written.
    void WINAPI GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer)
    {
        MEMORYSTATUSEX status{};
        GetMemoryStatus(status);
        lpBuffer->dwMemoryLoad = MemoryLoad(status);
        lpBuffer->dwTotalPhys = Clamp32(status.ullTotalPhys);
        lpBuffer->dwAvailPhys = Clamp32(status.ullAvailPhys);
        lpBuffer->dwTotalPageFile = Clamp32(status.ullTotalPageFile);
        lpBuffer->dwAvailPageFile = Clamp32(status.ullAvailPageFile);
        lpBuffer->dwTotalVirtual = Clamp32(status.ullTotalVirtual);
        lpBuffer->dwAvailVirtual = Clamp32(status.ullAvailVirtual);
    }

    BOOL WINAPI GetPhysicallyInstalledSystemMemory(ULONGLONG* TotalMemoryInKilobytes)
    {
        if (TotalMemoryInKilobytes == nullptr)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        // The result is the byte count shifted right by 10, so 8589934592 bytes becomes 8388608
        // KiB. A zero figure fails with ERROR_INVALID_DATA.
        uint64_t total = NSystemUtilities::GetSystemRAM();
        if (total == 0)
        {
            SetLastError(ERROR_INVALID_DATA);
            return FALSE;
        }
        *TotalMemoryInKilobytes = total >> 10;
        return TRUE;
    }

    // These checks never inspect the memory and return FALSE, meaning not bad, for any pointer or
    // length.
    BOOL WINAPI IsBadReadPtr(const void*, UINT_PTR)
    {
        return FALSE;
    }

    BOOL WINAPI IsBadWritePtr(LPVOID, UINT_PTR)
    {
        return FALSE;
    }

    BOOL WINAPI IsBadHugeReadPtr(const void*, UINT_PTR)
    {
        return FALSE;
    }

    BOOL WINAPI IsBadHugeWritePtr(LPVOID, UINT_PTR)
    {
        return FALSE;
    }

    BOOL WINAPI IsBadCodePtr(FARPROC)
    {
        return FALSE;
    }

    BOOL WINAPI IsBadStringPtrA(LPCSTR, UINT_PTR)
    {
        return FALSE;
    }

    BOOL WINAPI IsBadStringPtrW(LPCWSTR, UINT_PTR)
    {
        return FALSE;
    }

    BOOL WINAPI GetSystemFileCacheSize(PSIZE_T, PSIZE_T, PDWORD)
    {
        return FALSE;
    }

    BOOL WINAPI WriteProcessMemory(HANDLE, LPVOID, LPCVOID, SIZE_T, SIZE_T*)
    {
        return FALSE;
    }

    SIZE_T WINAPI GetLargePageMinimum(void)
    {
        return 0;
    }

    HANDLE WINAPI OpenFileMappingA(DWORD, BOOL, LPCSTR)
    {
        return nullptr;
    }

    HANDLE WINAPI OpenFileMappingW(DWORD, BOOL, LPCWSTR)
    {
        return nullptr;
    }

    void WINAPI RtlCaptureContext(PCONTEXT) {}
}
