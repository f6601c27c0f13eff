/*
 * Declares the debug-help records that callers fill or read, the option, undecoration and machine
 * constants, the callback types the stack walker and enumerators take, and the functions
 * themselves. Several records begin with a SizeOfStruct field that the caller sets before a call,
 * and a static_assert pins each complete record to its 64-bit byte size so those values match.
 * Records that end in a one-element Name array are headers for a longer buffer: the caller
 * allocates extra room after the struct and states its length in MaxNameLength or MaxNameLen.
 */
#pragma once

// Debug-help records and functions. The emulation has no symbol engine: every function answers a fixed
// value, so callers fall back to their "no symbols" path.

#include "winnt.h"

// Option bits that are ORed into the value given to SymSetOptions and read back by SymGetOptions.
#define SYMOPT_CASE_INSENSITIVE 0x00000001
#define SYMOPT_UNDNAME 0x00000002
#define SYMOPT_DEFERRED_LOADS 0x00000004
#define SYMOPT_LOAD_LINES 0x00000010
#define SYMOPT_FAIL_CRITICAL_ERRORS 0x00000200
// UNDNAME_COMPLETE is zero and so sets no bit, while UNDNAME_NAME_ONLY is a bit ORed into the
// flags of UnDecorateSymbolName.
#define UNDNAME_COMPLETE 0x0000
#define UNDNAME_NAME_ONLY 0x1000
// A name-length bound a caller can use to size the room after Name in SYMBOL_INFO or
// IMAGEHLP_SYMBOL64.
#define MAX_SYM_NAME 2000
#define IMAGE_FILE_MACHINE_AMD64 0x8664
#define IMAGE_FILE_MACHINE_ARM64 0xAA64

namespace Brixwin
{
enum ADDRESS_MODE
{
    AddrMode1616,
    AddrMode1632,
    AddrModeReal,
    AddrModeFlat
};

struct ADDRESS64
{
    DWORD64 Offset;
    WORD Segment;
    ADDRESS_MODE Mode;
};
using LPADDRESS64 = ADDRESS64*;
// Offset takes 8 bytes and Segment 2 at offset 8, then 2 padding bytes put the 4-byte Mode at 12,
// for 16 in all.
static_assert(sizeof(ADDRESS64) == 16);

struct KDHELP64
{
    DWORD64 Thread;
    DWORD ThCallbackStack;
    DWORD ThCallbackBStore;
    DWORD NextCallback;
    DWORD FramePointer;
    DWORD64 KiCallUserMode;
    DWORD64 KeUserCallbackDispatcher;
    DWORD64 SystemRangeStart;
    DWORD64 KiUserExceptionDispatcher;
    DWORD64 StackBase;
    DWORD64 StackLimit;
    DWORD64 Reserved[5];
};
// Thread is 8 bytes, the four DWORDs reach 24, the six DWORD64 fields reach 72 and Reserved adds
// 40, giving 112.
static_assert(sizeof(KDHELP64) == 112);

struct STACKFRAME64
{
    ADDRESS64 AddrPC;
    ADDRESS64 AddrReturn;
    ADDRESS64 AddrFrame;
    ADDRESS64 AddrStack;
    ADDRESS64 AddrBStore;
    PVOID FuncTableEntry;
    DWORD64 Params[4];
    BOOL Far;
    BOOL Virtual;
    DWORD64 Reserved[3];
    KDHELP64 KdHelp;
};
using LPSTACKFRAME64 = STACKFRAME64*;
// Five 16-byte ADDRESS64 fields make 80; FuncTableEntry reaches 88, Params 120, Far and Virtual
// 128, Reserved 152, and KdHelp's 112 bytes end at 264.
static_assert(sizeof(STACKFRAME64) == 264);

enum SYM_TYPE
{
    SymNone = 0,
    SymCoff,
    SymCv,
    SymPdb,
    SymExport,
    SymDeferred,
    SymSym,
    SymDia,
    SymVirtual,
    NumSymTypes
};

struct IMAGEHLP_MODULE64
{
    DWORD SizeOfStruct;
    DWORD64 BaseOfImage;
    DWORD ImageSize;
    DWORD TimeDateStamp;
    DWORD CheckSum;
    DWORD NumSyms;
    SYM_TYPE SymType;
    CHAR ModuleName[32];
    CHAR ImageName[256];
    CHAR LoadedImageName[256];
};
using PIMAGEHLP_MODULE64 = IMAGEHLP_MODULE64*;
// Four padding bytes after SizeOfStruct put BaseOfImage 8-aligned at 8; the names end at 580 and
// the struct rounds up to 584, a multiple of 8.
static_assert(sizeof(IMAGEHLP_MODULE64) == 584);

struct IMAGEHLP_MODULEW64
{
    DWORD SizeOfStruct;
    DWORD64 BaseOfImage;
    DWORD ImageSize;
    DWORD TimeDateStamp;
    DWORD CheckSum;
    DWORD NumSyms;
    SYM_TYPE SymType;
    WCHAR ModuleName[32];
    WCHAR ImageName[256];
    WCHAR LoadedImageName[256];
};
using PIMAGEHLP_MODULEW64 = IMAGEHLP_MODULEW64*;
// The same fields with two-byte names: 36 + 64 + 512 + 512 = 1124, rounded up to 1128.
static_assert(sizeof(IMAGEHLP_MODULEW64) == 1128);

struct IMAGEHLP_SYMBOL64
{
    DWORD SizeOfStruct;
    DWORD64 Address;
    DWORD Size;
    DWORD Flags;
    DWORD MaxNameLength;
    CHAR Name[1];
};
using PIMAGEHLP_SYMBOL64 = IMAGEHLP_SYMBOL64*;
// The declared fields end at 28, Name takes byte 28 and padding rounds to 32, so sizeof already
// counts the first name byte.
static_assert(sizeof(IMAGEHLP_SYMBOL64) == 32);

struct IMAGEHLP_LINE64
{
    DWORD SizeOfStruct;
    PVOID Key;
    DWORD LineNumber;
    PCHAR FileName;
    DWORD64 Address;
};
using PIMAGEHLP_LINE64 = IMAGEHLP_LINE64*;
// Padding after SizeOfStruct and after LineNumber puts Key, FileName and Address at 8, 24 and 32,
// giving 40; the wide record below matches because only FileName's pointee type differs.
static_assert(sizeof(IMAGEHLP_LINE64) == 40);

struct IMAGEHLP_LINEW64
{
    DWORD SizeOfStruct;
    PVOID Key;
    DWORD LineNumber;
    PWSTR FileName;
    DWORD64 Address;
};
using PIMAGEHLP_LINEW64 = IMAGEHLP_LINEW64*;
static_assert(sizeof(IMAGEHLP_LINEW64) == 40);

struct SYMBOL_INFO
{
    ULONG SizeOfStruct;
    ULONG TypeIndex;
    ULONG64 Reserved[2];
    ULONG Index;
    ULONG Size;
    ULONG64 ModBase;
    ULONG Flags;
    ULONG64 Value;
    ULONG64 Address;
    ULONG Register;
    ULONG Scope;
    ULONG Tag;
    ULONG NameLen;
    ULONG MaxNameLen;
    CHAR Name[1];
};
using PSYMBOL_INFO = SYMBOL_INFO*;
// Four padding bytes after Flags put Value at 48; the fields run to 84, Name takes byte 84, and
// rounding to a multiple of 8 gives 88.
static_assert(sizeof(SYMBOL_INFO) == 88);

// Dump-type bits combine with OR, and MiniDumpNormal is zero, so it adds nothing.
enum MINIDUMP_TYPE
{
    MiniDumpNormal = 0x00000000,
    MiniDumpWithDataSegs = 0x00000001,
    MiniDumpWithFullMemory = 0x00000002,
    MiniDumpWithHandleData = 0x00000004,
    MiniDumpWithIndirectlyReferencedMemory = 0x00000040,
    MiniDumpWithThreadInfo = 0x00001000
};

// The dump records are packed to 4 bytes.
#pragma pack(push, 4)
struct MINIDUMP_EXCEPTION_INFORMATION
{
    DWORD ThreadId;
    PEXCEPTION_POINTERS ExceptionPointers;
    BOOL ClientPointers;
};
#pragma pack(pop)
// Under 4-byte packing ExceptionPointers sits at offset 4 instead of 8, so 4 + 8 + 4 = 16, where
// natural alignment would give 24.
static_assert(sizeof(MINIDUMP_EXCEPTION_INFORMATION) == 16);
using PMINIDUMP_EXCEPTION_INFORMATION = MINIDUMP_EXCEPTION_INFORMATION*;
// These types are declared without a body because they appear only behind pointers, which an
// incomplete type allows.
struct MINIDUMP_USER_STREAM_INFORMATION;
using PMINIDUMP_USER_STREAM_INFORMATION = MINIDUMP_USER_STREAM_INFORMATION*;
struct MINIDUMP_CALLBACK_INFORMATION;
using PMINIDUMP_CALLBACK_INFORMATION = MINIDUMP_CALLBACK_INFORMATION*;
struct IMAGE_SECTION_HEADER;
using PIMAGE_SECTION_HEADER = IMAGE_SECTION_HEADER*;

using PREAD_PROCESS_MEMORY_ROUTINE64 = BOOL(WINAPI*)(HANDLE, DWORD64, PVOID, DWORD, LPDWORD);
using PFUNCTION_TABLE_ACCESS_ROUTINE64 = PVOID(WINAPI*)(HANDLE, DWORD64);
using PGET_MODULE_BASE_ROUTINE64 = DWORD64(WINAPI*)(HANDLE, DWORD64);
using PTRANSLATE_ADDRESS_ROUTINE64 = DWORD64(WINAPI*)(HANDLE, HANDLE, LPADDRESS64);
using PENUMLOADED_MODULES_CALLBACK64 = BOOL(WINAPI*)(PCSTR, DWORD64, ULONG, PVOID);
using PSYM_ENUMMODULES_CALLBACK64 = BOOL(WINAPI*)(PCSTR, DWORD64, PVOID);
using PFINDFILEINPATHCALLBACK = BOOL(WINAPI*)(PCSTR, PVOID);
} // namespace Brixwin

using namespace Brixwin;

extern "C" {
BOOL WINAPI SymInitialize(HANDLE hProcess, PCSTR UserSearchPath, BOOL fInvadeProcess);
BOOL WINAPI SymCleanup(HANDLE hProcess);
BOOL WINAPI SymGetSearchPath(HANDLE hProcess, PSTR SearchPath, DWORD SearchPathLength);
BOOL WINAPI SymSetSearchPath(HANDLE hProcess, PCSTR SearchPath);
DWORD WINAPI SymSetOptions(DWORD SymOptions);
DWORD WINAPI SymGetOptions(void);
// MachineType takes the IMAGE_FILE_MACHINE_ values above, and the four routine pointers use the
// callback types declared in the namespace.
BOOL WINAPI StackWalk64(DWORD MachineType, HANDLE hProcess, HANDLE hThread, LPSTACKFRAME64 StackFrame,
                        PVOID ContextRecord, PREAD_PROCESS_MEMORY_ROUTINE64 ReadMemoryRoutine,
                        PFUNCTION_TABLE_ACCESS_ROUTINE64 FunctionTableAccessRoutine,
                        PGET_MODULE_BASE_ROUTINE64 GetModuleBaseRoutine,
                        PTRANSLATE_ADDRESS_ROUTINE64 TranslateAddress);
BOOL WINAPI SymGetModuleInfo64(HANDLE hProcess, DWORD64 qwAddr, PIMAGEHLP_MODULE64 ModuleInfo);
BOOL WINAPI SymGetModuleInfoW64(HANDLE hProcess, DWORD64 qwAddr, PIMAGEHLP_MODULEW64 ModuleInfo);
// The displacement out-parameter is a DWORD64 pointer here, but a DWORD pointer in the line
// lookups below.
BOOL WINAPI SymGetSymFromAddr64(HANDLE hProcess, DWORD64 qwAddr, PDWORD64 pdwDisplacement,
                                PIMAGEHLP_SYMBOL64 Symbol);
BOOL WINAPI SymGetLineFromAddr64(HANDLE hProcess, DWORD64 qwAddr, PDWORD pdwDisplacement,
                                 PIMAGEHLP_LINE64 Line64);
BOOL WINAPI SymGetLineFromAddrW64(HANDLE hProcess, DWORD64 dwAddr, PDWORD pdwDisplacement,
                                  PIMAGEHLP_LINEW64 Line);
BOOL WINAPI SymFromAddr(HANDLE hProcess, DWORD64 Address, PDWORD64 Displacement, PSYMBOL_INFO Symbol);
BOOL WINAPI EnumerateLoadedModules64(HANDLE hProcess, PENUMLOADED_MODULES_CALLBACK64 EnumLoadedModulesCallback,
                                     PVOID UserContext);
BOOL WINAPI SymEnumerateModules64(HANDLE hProcess, PSYM_ENUMMODULES_CALLBACK64 EnumModulesCallback,
                                  PVOID UserContext);
BOOL WINAPI SearchTreeForFile(PCSTR RootPath, PCSTR InputPathName, PSTR OutputPathBuffer);
BOOL WINAPI MiniDumpWriteDump(HANDLE hProcess, DWORD ProcessId, HANDLE hFile, MINIDUMP_TYPE DumpType,
                              PMINIDUMP_EXCEPTION_INFORMATION ExceptionParam,
                              PMINIDUMP_USER_STREAM_INFORMATION UserStreamParam,
                              PMINIDUMP_CALLBACK_INFORMATION CallbackParam);
DWORD WINAPI UnDecorateSymbolName(PCSTR name, PSTR outputString, DWORD maxStringLength, DWORD flags);
DWORD WINAPI UnDecorateSymbolNameW(PCWSTR name, PWSTR outputString, DWORD maxStringLength, DWORD flags);
DWORD64 WINAPI SymLoadModule64(HANDLE hProcess, HANDLE hFile, PCSTR ImageName, PCSTR ModuleName,
                               DWORD64 BaseOfDll, DWORD SizeOfDll);
DWORD64 WINAPI SymGetModuleBase64(HANDLE hProcess, DWORD64 qwAddr);
PVOID WINAPI SymFunctionTableAccess64(HANDLE hProcess, DWORD64 AddrBase);
PVOID WINAPI ImageDirectoryEntryToDataEx(PVOID Base, BOOLEAN MappedAsImage, USHORT DirectoryEntry, PULONG Size,
                                         PIMAGE_SECTION_HEADER* FoundHeader);
PIMAGE_NT_HEADERS WINAPI ImageNtHeader(PVOID Base);
}
