// Debugging, symbol, snapshot, device and display-kernel entry points. They exist so that the engine links
// and runs; each answers a fixed value. RtlCaptureStackBackTrace is the one that does real work.

#include "System/CWExceptionHandlerList.h"

#include <windows.h>
#include <d3dkmthk.h>
#include <dbghelp.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstring>
#include <execinfo.h>
#include <vector>

extern "C" {
PVOID WINAPI AddVectoredExceptionHandler(ULONG First, PVECTORED_EXCEPTION_HANDLER Handler)
{
    CWExceptionHandlerList& list = CWExceptionHandlerList::Get();
    return First != 0 ? list.PushFront(Handler) : list.PushBack(Handler);
}

ULONG WINAPI RemoveVectoredExceptionHandler(PVOID Handle)
{
    return CWExceptionHandlerList::Get().Erase(Handle) ? TRUE : FALSE;
}

PVOID WINAPI AddVectoredContinueHandler(ULONG, PVECTORED_EXCEPTION_HANDLER)
{
    return nullptr;
}

// Kept out of line so that its own frame is the one skipped below.
__attribute__((noinline)) WORD WINAPI RtlCaptureStackBackTrace(DWORD FramesToSkip, DWORD FramesToCapture,
                                                               PVOID* BackTrace, PDWORD)
{
    // Frames the platform's backtrace may report ahead of our caller's: our own, and an interposer's
    // (the sanitizers wrap backtrace).
    constexpr uint64_t kLeadingFrames = 4;
    // Bounds the scratch array; no stack is deeper than this, and the count must fit in 16 bits.
    constexpr uint64_t kMaxFrames = 4096;
    // 64-bit sums: a huge skip must not wrap round to the function's own frame.
    const uint64_t capture = FramesToCapture < kMaxFrames ? FramesToCapture : kMaxFrames;
    if (capture == 0 || FramesToSkip > kMaxFrames)
        return 0;
    const uint64_t total = kLeadingFrames + 1 + FramesToSkip + capture;
    std::vector<void*> frames(total, nullptr);
    const int captured = backtrace(frames.data(), int(total));
    if (captured <= 0)
        return 0;

    // Count from the return address into our caller, wherever the platform placed it; without it, skip
    // just our own frame.
    void* const caller = __builtin_return_address(0);
    uint64_t first = 1;
    for (uint64_t i = 0; i <= kLeadingFrames && i < uint64_t(captured); ++i)
    {
        if (frames[i] == caller)
        {
            first = i;
            break;
        }
    }
    const uint64_t start = first + FramesToSkip;
    if (uint64_t(captured) <= start)
        return 0;
    const uint64_t available = uint64_t(captured) - start;
    const uint64_t count = available < capture ? available : capture;
    if (BackTrace != nullptr)
        std::memcpy(BackTrace, frames.data() + start, count * sizeof(void*));
    return WORD(count);
}

PIMAGE_NT_HEADERS WINAPI ImageNtHeader(PVOID Base)
{
    if (Base == nullptr)
        return nullptr;
    uint32_t offset;
    std::memcpy(&offset, static_cast<const uint8_t*>(Base) + 0x3C, sizeof offset);
    return reinterpret_cast<PIMAGE_NT_HEADERS>(static_cast<uint8_t*>(Base) + offset);
}

BOOL WINAPI SymInitialize(HANDLE, PCSTR, BOOL) { return TRUE; }
BOOL WINAPI SymCleanup(HANDLE) { return TRUE; }
BOOL WINAPI SymGetSearchPath(HANDLE, PSTR, DWORD) { return TRUE; }
BOOL WINAPI SymSetSearchPath(HANDLE, PCSTR) { return TRUE; }
BOOL WINAPI ContinueDebugEvent(DWORD, DWORD, DWORD) { return TRUE; }
DWORD WINAPI SymSetOptions(DWORD SymOptions) { return SymOptions; }
DWORD WINAPI SymGetOptions(void) { return 0; }

BOOL WINAPI StackWalk64(DWORD, HANDLE, HANDLE, LPSTACKFRAME64, PVOID, PREAD_PROCESS_MEMORY_ROUTINE64,
                        PFUNCTION_TABLE_ACCESS_ROUTINE64, PGET_MODULE_BASE_ROUTINE64, PTRANSLATE_ADDRESS_ROUTINE64)
{
    return FALSE;
}
BOOL WINAPI SymGetModuleInfo64(HANDLE, DWORD64, PIMAGEHLP_MODULE64) { return FALSE; }
BOOL WINAPI SymGetModuleInfoW64(HANDLE, DWORD64, PIMAGEHLP_MODULEW64) { return FALSE; }
BOOL WINAPI SymGetSymFromAddr64(HANDLE, DWORD64, PDWORD64, PIMAGEHLP_SYMBOL64) { return FALSE; }
BOOL WINAPI SymGetLineFromAddr64(HANDLE, DWORD64, PDWORD, PIMAGEHLP_LINE64) { return FALSE; }
BOOL WINAPI SymGetLineFromAddrW64(HANDLE, DWORD64, PDWORD, PIMAGEHLP_LINEW64) { return FALSE; }
BOOL WINAPI SymFromAddr(HANDLE, DWORD64, PDWORD64, PSYMBOL_INFO) { return FALSE; }
BOOL WINAPI EnumerateLoadedModules64(HANDLE, PENUMLOADED_MODULES_CALLBACK64, PVOID) { return FALSE; }
BOOL WINAPI SymEnumerateModules64(HANDLE, PSYM_ENUMMODULES_CALLBACK64, PVOID) { return FALSE; }
BOOL WINAPI SearchTreeForFile(PCSTR, PCSTR, PSTR) { return FALSE; }
BOOL WINAPI MiniDumpWriteDump(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                              PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION)
{
    return FALSE;
}
BOOL WINAPI WaitForDebugEvent(LPDEBUG_EVENT, DWORD) { return FALSE; }
BOOL WINAPI DebugActiveProcess(DWORD) { return FALSE; }
BOOL WINAPI DebugActiveProcessStop(DWORD) { return FALSE; }
BOOL WINAPI GetProcessIoCounters(HANDLE, PIO_COUNTERS) { return FALSE; }
DWORD WINAPI UnDecorateSymbolName(PCSTR, PSTR, DWORD, DWORD) { return 0; }
DWORD WINAPI UnDecorateSymbolNameW(PCWSTR, PWSTR, DWORD, DWORD) { return 0; }
DWORD64 WINAPI SymLoadModule64(HANDLE, HANDLE, PCSTR, PCSTR, DWORD64, DWORD) { return 0; }
DWORD64 WINAPI SymGetModuleBase64(HANDLE, DWORD64) { return 0; }
PVOID WINAPI SymFunctionTableAccess64(HANDLE, DWORD64) { return nullptr; }
PVOID WINAPI ImageDirectoryEntryToDataEx(PVOID, BOOLEAN, USHORT, PULONG, PIMAGE_SECTION_HEADER*) { return nullptr; }

// Null rather than INVALID_HANDLE_VALUE: every enumeration below then simply answers FALSE.
HANDLE WINAPI CreateToolhelp32Snapshot(DWORD, DWORD) { return nullptr; }
BOOL WINAPI Thread32First(HANDLE, LPTHREADENTRY32) { return FALSE; }
BOOL WINAPI Thread32Next(HANDLE, LPTHREADENTRY32) { return FALSE; }
BOOL WINAPI Module32FirstA(HANDLE, LPMODULEENTRY32) { return FALSE; }
BOOL WINAPI Module32FirstW(HANDLE, LPMODULEENTRY32W) { return FALSE; }
BOOL WINAPI Heap32First(LPHEAPENTRY32, DWORD, ULONG_PTR) { return FALSE; }
BOOL WINAPI Heap32Next(LPHEAPENTRY32) { return FALSE; }
BOOL WINAPI Heap32ListFirst(HANDLE, LPHEAPLIST32) { return FALSE; }
BOOL WINAPI Heap32ListNext(HANDLE, LPHEAPLIST32) { return FALSE; }
BOOL WINAPI Module32NextA(HANDLE, LPMODULEENTRY32)
{
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
}
BOOL WINAPI Module32NextW(HANDLE, LPMODULEENTRY32W)
{
    SetLastError(ERROR_NO_MORE_FILES);
    return FALSE;
}

HDEVNOTIFY WINAPI RegisterDeviceNotificationA(HANDLE, LPVOID, DWORD) { return nullptr; }
HDEVNOTIFY WINAPI RegisterDeviceNotificationW(HANDLE, LPVOID, DWORD) { return nullptr; }
BOOL WINAPI UnregisterDeviceNotification(HDEVNOTIFY) { return FALSE; }
DWORD WINAPI QueryDosDeviceA(LPCSTR, LPSTR, DWORD) { return 0; }
BOOL WINAPI ProcessIdToSessionId(DWORD, DWORD*) { return FALSE; }

NTSTATUS WINAPI D3DKMTEscape(const D3DKMT_ESCAPE*) { return NTSTATUS(0xFFFFFFFF); }

NTSTATUS WINAPI D3DKMTOpenAdapterFromHdc(D3DKMT_OPENADAPTERFROMHDC* pData)
{
    if (pData == nullptr)
        return NTSTATUS(0xC000000D); // STATUS_INVALID_PARAMETER
    pData->hAdapter = 0;
    pData->AdapterLuid = LUID{0, 0};
    pData->VidPnSourceId = 0;
    return STATUS_SUCCESS;
}
}
