/*
 * Builds and tears down the engine's script states and runs script code in them. The first
 * environment created allocates a shared statistics record, which the allocator updates whenever
 * it exists, and the last deletion frees it. Creation installs the panic handler and the host I/O
 * hooks: console writers that gather whole lines, an environment lookup, and file streams through
 * the brixwin layer. It then opens the libraries and preloads "socket.core". LuaDoFile and
 * LuaDoString load a chunk and pass it to RunLoaded, which can set the chunk's environment from a
 * global table before calling it. LuaRegConst stores integers in a global "const" table that it
 * creates on first use.
 */
#include "luaBase.h"

#include "luaConsole.h"
#include "luaError.h"
#include "luaLib.h"
#include "luaProfiler.h"

#include "FileSystems/fsFacade.h"
#include "crDebug.h"
#include "stlString.h"

#include <brixwin_stdio.h>
#include <sysinfoapi.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C"
{
#include "lauxlib.h"
#include "lualib.h"
}

#ifdef ZEK_WITH_LFS
extern "C" int luaopen_lfs(lua_State* L);
#endif
#ifdef ZEK_WITH_LUASOCKET
extern "C" int luaopen_socket_core(lua_State* L);
#endif

YOK::CCriticalSection g_csTerrain("Terrain");
YOK::CCriticalSection g_csParticlesUpdate("ParticlesUpdate");

namespace ZEK
{

lua_State* g_pLua = nullptr;
YOK::CCriticalSection s_LuaAndGameStateCS("Lua and GameState");

namespace
{
CLuaStatsSender* s_pStats = nullptr;
int32_t s_nEnvironments = 0;

// Shown as the memory total of the statistics line (192 MiB).
constexpr int kMemoryTotalK = 192 * 1024;

// The VM writes a line in pieces (print: each value, the tabs, the line feed): the console gets whole lines.
void WriteLines(std::string& pending, const char* text, void (*line)(const char*))
{
    // A null text counts as empty. Each piece up to a line feed is added to pending and sent as
    // one line. A tail with no line feed waits in pending for the next call. Example: the writes
    // "a", "\tb" and "\n" produce a single line "a\tb" on the third call.
    for (const char* at = text != nullptr ? text : ""; *at != 0;)
    {
        const char* end = std::strchr(at, '\n');
        if (end == nullptr)
        {
            pending += at;
            return;
        }
        pending.append(at, end);
        line(pending.c_str());
        pending.clear();
        at = end + 1;
    }
}

void HostWriteOut(const char* text)
{
    // Each thread keeps its own partial line, and output and errors keep separate ones, so pieces
    // from different writers never join into one line.
    thread_local std::string pending;
    WriteLines(pending, text, ConsolePrint);
}

void HostWriteErr(const char* text)
{
    thread_local std::string pending;
    WriteLines(pending, text, ConsoleError);
}

const char* HostGetenv(const char* name)
{
    // The hook hands out a pointer: one slot per thread is enough, the VM copies the value at once.
    thread_local std::string value;
    char buffer[4096];
    const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
    // The call returns 0 for an unset or empty variable, and the needed size (at least the buffer
    // size) when the value does not fit; both cases give null to the VM.
    if (n == 0 || n >= sizeof(buffer))
        return nullptr;
    value.assign(buffer, n);
    return value.c_str();
}

// The VM's files go through the emulation's streams, which map game paths and read packed files.
void* FileOpen(const char* path, const char* mode)
{
    return brixwin_fopen(path, mode);
}
void* FileStdin()
{
    return brixwin_stdin;
}
int FileGetByte(void* f)
{
    return brixwin_fgetc(static_cast<FILE*>(f));
}
int FileUngetByte(int c, void* f)
{
    return brixwin_ungetc(c, static_cast<FILE*>(f));
}
size_t FileReadBlock(void* buffer, size_t size, void* f)
{
    return brixwin_fread(buffer, 1, size, static_cast<FILE*>(f));
}
int FileAtEnd(void* f)
{
    return brixwin_feof(static_cast<FILE*>(f));
}
int FileFailed(void* f)
{
    return brixwin_ferror(static_cast<FILE*>(f));
}
int FileClose(void* f)
{
    return brixwin_fclose(static_cast<FILE*>(f));
}

// Aggregate initialisation is positional, so this order must follow the field order of
// luaL_HostFiles.
const luaL_HostFiles kHostFiles = {FileOpen,      FileStdin, FileGetByte, FileUngetByte,
                                   FileReadBlock, FileAtEnd, FileFailed,  FileClose};

// The opener runs through lua_call as a Lua function with no arguments, and any values it returns
// are dropped.
void OpenLib(lua_State* L, lua_CFunction opener)
{
    lua_pushcfunction(L, opener);
    lua_call(L, 0, 0);
}
} // namespace

CLuaStatsSender* GetLuaStatsSender()
{
    return s_pStats;
}

void CLuaStatsSender::OnGetStatistics(float seconds, int, int lines, char* buffer, unsigned long size)
{
    FormatStatistics(seconds, lines, buffer, size);
}

int CLuaStatsSender::FormatStatistics(float seconds, int lines, char* buffer, size_t size)
{
    // When no lines are wanted, the method returns before the allocation count is reset, so those
    // allocations are carried into the next report.
    if (lines <= 0)
        return 0;
    // The count is taken and cleared in one step, so each report covers only the time since the
    // last one. Example: 600 growing calls over 2.0 seconds print "300.00 allocations per second",
    // and 3,145,728 bytes in use print "3072K".
    const int32_t count = m_nAllocations;
    m_nAllocations = 0;
    const int n = brixwin_snprintf(buffer, size, "Lua memory: %dK of %dK (%dK peak), %0.2f allocations per second\n",
                                   m_nCurrent / 1024, kMemoryTotalK, m_nPeak / 1024, double(float(count) / seconds));
    return n < 0 ? int(size) : n;
}

void* LuaAllocator(void*, void* ptr, size_t oldSize, size_t newSize)
{
    if (s_pStats != nullptr)
    {
        // Only calls that ask for more bytes than before count as allocations; frees and shrinks
        // do not.
        if (int32_t(newSize) > int32_t(oldSize))
            ++s_pStats->m_nAllocations;
        // The sum is done in unsigned arithmetic so it wraps instead of overflowing a signed
        // value. Example: growing a block from 100 to 300 bytes adds 200, and freeing it (new size
        // 0) subtracts 300.
        s_pStats->m_nCurrent = int32_t(uint32_t(s_pStats->m_nCurrent) + uint32_t(newSize) - uint32_t(oldSize));
        if (s_pStats->m_nCurrent > s_pStats->m_nPeak)
            s_pStats->m_nPeak = s_pStats->m_nCurrent;
    }
    if (newSize == 0)
    {
        std::free(ptr);
        return nullptr;
    }
    // Blocks never shrink: the VM's old size of a shrunk block stays within the real one.
    if (ptr != nullptr && oldSize >= newSize)
        return ptr;
    // A null pointer with a nonzero size is a new block. Any other growth goes through realloc.
    if (ptr == nullptr)
        return std::malloc(newSize);
    return std::realloc(ptr, newSize);
}

int ZEKLuaPanic(lua_State* L)
{
    // The error object may not be a string, so a fixed text stands in when lua_tostring gives
    // null.
    const char* message = lua_tostring(L, -1);
    DbgCat_Debug.Error("Executing script code failed: %s", message != nullptr ? message : "(no message)");
    DumpLuaStackForErrMsg(L, 1);
    return 0;
}

void LuaInstallHostIO()
{
    // Zero-initialised, so any hook not set here stays null.
    luaL_HostIO io = {};
    io.writeout = HostWriteOut;
    io.writeerr = HostWriteErr;
    io.getenv = HostGetenv;
    io.files = &kHostFiles; // the searchers' file probe opens through them too
    luaL_sethostio(&io);
}

lua_State* LuaCreateEnvironment(bool hostModules)
{
    // The statistics record exists before lua_newstate runs, so the allocations the state makes
    // while it is being built are already counted.
    if (s_nEnvironments == 0)
        s_pStats = new CLuaStatsSender();
    ++s_nEnvironments;

    lua_State* L = lua_newstate(LuaAllocator, nullptr);
    if (L == nullptr)
        return nullptr;
    lua_atpanic(L, ZEKLuaPanic);
    LuaInstallHostIO();

    // No math library: numbers are integers.
    OpenLib(L, luaopen_base);
    OpenLib(L, luaopen_table);
    OpenLib(L, luaopen_package);
    OpenLib(L, luaopen_string);
    OpenLib(L, luaopen_profiler);
    OpenLib(L, luaopen_io);
    OpenLib(L, luaopen_tableEx);
    OpenLib(L, luaopen_debug);
#ifdef ZEK_WITH_LFS
    // The :: prefix picks the global luaopen_lfs. The unqualified name resolves within ZEK, the
    // variant the header describes as opening an empty table.
    OpenLib(L, hostModules ? ::luaopen_lfs : luaopen_lfs);
#else
    OpenLib(L, luaopen_lfs);
#endif
    OpenLib(L, LuaReplaceAuxLib);

    // The socket library loads only when a script requires it.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
#ifdef ZEK_WITH_LUASOCKET
    lua_pushcfunction(L, hostModules ? ::luaopen_socket_core : luaopen_socket_core);
#else
    (void)hostModules;
    lua_pushcfunction(L, luaopen_socket_core);
#endif
    lua_setfield(L, -2, "socket.core");
    lua_pop(L, 2);

    // A pause of 100 makes the collector start a new cycle as soon as the previous one ends,
    // instead of waiting for memory to grow.
    lua_gc(L, LUA_GCSETPAUSE, 100);
    InitProfiler();
    return L;
}

void LuaDeleteEnvironment(lua_State*& L)
{
    // The profiler is deleted even when L is already null. The caller's pointer is cleared through
    // the reference.
    DeleteProfiler();
    if (L != nullptr)
    {
        LuaProfilerDetach(L);
        lua_close(L);
    }
    L = nullptr;
    // The counter is clamped at zero, so extra deletions never make it negative. The statistics
    // record is freed only when the count reaches zero.
    if (--s_nEnvironments <= 0)
    {
        s_nEnvironments = 0;
        delete s_pStats;
        s_pStats = nullptr;
    }
}

namespace
{
// Runs the compiled chunk (or reports the load error) on top of the stack.
bool RunLoaded(lua_State* L, int status, const char* envTable, bool popError, int results)
{
    if (status == 0)
    {
        // lua_setfenv pops the global's value and makes it the environment of the loaded function
        // on the stack.
        if (envTable != nullptr)
        {
            lua_getglobal(L, envTable);
            lua_setfenv(L, -2);
        }
        // LuaDoFile asks for all results (LUA_MULTRET) and LuaDoString for none.
        status = lua_pcall(L, 0, results, 0);
    }
    if (status == 0)
        return true;
    // A load error and a run error both leave the error object on top. popError decides whether
    // the caller finds it there.
    const char* message = lua_tostring(L, -1);
    ConsoleError(message != nullptr ? message : "(error object is not a string)");
    if (popError)
        lua_pop(L, 1);
    return false;
}
} // namespace

bool LuaDoFile(lua_State* L, const char* path, const char* envTable, bool popError)
{
    int status = 0;
    {
        // The block and the byte copy live only in this scope, so they are released before the
        // chunk runs.
        YOK::RCPtr<YOK::IBlock> block;
        const std::string lower = YOK::stlToLower(path);
        // FS::Open returns non-null on failure. The path is lower-cased for the lookup, but the
        // chunk keeps the name as passed.
        if (YOK::FS::Open(block, lower.c_str(), YOK::FS::OpenRead | YOK::FS::OpenShareRead) != nullptr || !block)
            return false;
        std::vector<char> bytes(block->GetSize());
        // An empty file skips the read and loads a zero-length chunk. A non-null result from Read
        // is a failure.
        if (!bytes.empty() && block->Read(0, bytes.data(), uint32_t(bytes.size())) != nullptr)
            return false;
        status = luaL_loadbuffer(L, bytes.data(), bytes.size(), path);
    }
    return RunLoaded(L, status, envTable, popError, LUA_MULTRET);
}

bool LuaDoString(lua_State* L, const char* text, const char* envTable, bool popError)
{
    // The script text itself serves as the chunk name in error messages.
    return RunLoaded(L, luaL_loadbuffer(L, text, std::strlen(text), text), envTable, popError, 0);
}

void LuaRegConst(lua_State* L, const char* name, int value)
{
    // Raw access skips any metamethods on the globals table. The "const" table is created and
    // stored once, and later calls reuse it. After the name and value are pushed, the table sits
    // at -3. Example: ("MAX", 5) sets const.MAX = 5.
    lua_pushstring(L, "const");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_isnil(L, -1))
    {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushstring(L, "const");
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_GLOBALSINDEX);
    }
    lua_pushstring(L, name);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
    lua_pop(L, 1);
}

} // namespace ZEK
