/*
 * Script-facing operating-system functions: time and date conversion, environment and locale, file
 * removal and renaming through the engine file system, and launching processes. os.exec is the
 * involved path. ReadExecOptions validates the argument, and ExecHandles owns the temporary stdin
 * file and the output pipes, closing them in every outcome. lua_io_exec then starts the process
 * and, when told to wait, polls it every 10 ms while DrainPipe collects its output. Bad arguments
 * raise through luaL_error before anything is opened; failed system calls return (1, "", message)
 * through ExecFailed.
 */
#include "luaOS.h"

#include "FileSystems/fsFacade.h"

#include <brixwin_locale.h>
#include <brixwin_stdlib.h>
#include <fileapi.h>
#include <namedpipeapi.h>
#include <processenv.h>
#include <stringapiset.h>
#include <sysinfoapi.h>
#include <winbase.h>
#include <winuser.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{
// Reads key from the table on the stack top; a missing field gives the fallback, any other value
// its truthiness.
bool GetBoolField(lua_State* L, const char* key, int fallback)
{
    lua_getfield(L, -1, key);
    const bool value = lua_isnil(L, -1) ? fallback != 0 : lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

// A non-number field gives the fallback, except that a negative fallback marks the field as
// required and raises; e.g. os.time{month=1} raises for "day". A number is truncated to int.
int GetField(lua_State* L, const char* key, int fallback)
{
    lua_getfield(L, -1, key);
    int value = fallback;
    if (lua_isnumber(L, -1))
        value = lua_tonumber(L, -1);
    else if (fallback < 0)
    {
        lua_pop(L, 1);
        return luaL_error(L, "field `%s' missing in date table", key);
    }
    lua_pop(L, 1);
    return value;
}

void SetField(lua_State* L, const char* key, int value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, key);
}

// Reads from the argument table at index 1, not from the stack top; both nil and false read as
// false.
bool GetBoolFieldAt(lua_State* L, const char* key)
{
    lua_getfield(L, 1, key);
    const bool value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

// Checks an optional field of the os.exec table against its type.
void CheckExecField(lua_State* L, const char* key, int type, const char* message)
{
    lua_getfield(L, 1, key);
    const bool bad = !lua_isnil(L, -1) && lua_type(L, -1) != type;
    lua_pop(L, 1);
    if (bad)
        luaL_error(L, "%s", message);
}
} // namespace

int io_clock(lua_State* L)
{
    // Whole seconds of processor time, in milliseconds.
    const std::clock_t ticks = std::clock();
    // Integer division drops the fraction of a second first: 2.7 s of processor time gives 2000.
    const int64_t micros = int64_t(ticks) * 1000000 / CLOCKS_PER_SEC;
    lua_pushnumber(L, lua_Number(micros / 1000000 * 1000));
    return 1;
}

// Formats time t (argument 2, or the current time), with "%c" as the default format; a leading '!'
// selects UTC. "*t" gives a table of the parts, with month, weekday and day of year counted from
// 1. Returns nil when the conversion fails.
int io_date(lua_State* L)
{
    const char* format = luaL_optstring(L, 1, "%c");
    std::time_t t = lua_isnoneornil(L, 2) ? std::time(nullptr) : std::time_t(luaL_checknumber(L, 2));
    if (t == -1)
        t = std::time(nullptr);
    std::tm parts;
    std::tm* ok = nullptr;
    if (*format == '!')
    {
        ++format;
        ok = gmtime_r(&t, &parts);
    }
    else
        ok = localtime_r(&t, &parts);
    if (ok == nullptr)
    {
        lua_pushnil(L);
        return 1;
    }
    if (std::strcmp(format, "*t") == 0)
    {
        lua_createtable(L, 0, 9);
        SetField(L, "sec", parts.tm_sec);
        SetField(L, "min", parts.tm_min);
        SetField(L, "hour", parts.tm_hour);
        SetField(L, "day", parts.tm_mday);
        SetField(L, "month", parts.tm_mon + 1);
        SetField(L, "year", parts.tm_year + 1900);
        SetField(L, "wday", parts.tm_wday + 1);
        SetField(L, "yday", parts.tm_yday + 1);
        lua_pushboolean(L, parts.tm_isdst > 0);
        lua_setfield(L, -2, "isdst");
        return 1;
    }
    char text[256];
    // An empty format gives an empty string; a 0 from strftime for a non-empty format is taken as
    // text too long for 256 bytes.
    const size_t n = *format != 0 ? std::strftime(text, sizeof(text), format, &parts) : 0;
    if (n == 0 && *format != 0)
        return luaL_error(L, "`date' format too long");
    lua_pushlstring(L, text, n);
    return 1;
}

int io_difftime(lua_State* L)
{
    const lua_Number t2 = luaL_checknumber(L, 1);
    const lua_Number t1 = luaL_optnumber(L, 2, 0);
    // Both times are truncated to whole seconds before subtracting; t1 defaults to 0.
    lua_pushnumber(L, lua_Number(int64_t(t2) - int64_t(t1)));
    return 1;
}

int io_execute(lua_State* L)
{
    lua_pushnumber(L, brixwin_system(luaL_checkstring(L, 1)));
    return 1;
}

int lua_sleep(lua_State* L)
{
    // The argument is in milliseconds, as Sleep takes it.
    Sleep(DWORD(luaL_checknumber(L, 1)));
    return 0;
}

namespace
{
// The strings are borrowed from the argument; a string argument sets only command, and all flags
// stay false.
struct ExecOptions
{
    const char* command = nullptr;
    const char* stdinText = nullptr;
    size_t stdinSize = 0;
    const char* title = nullptr;
    bool wait = false;
    bool hidden = false;
    bool minimized = false;
};

// Reads os.exec's argument; raises on a bad one before anything is opened.
ExecOptions ReadExecOptions(lua_State* L)
{
    ExecOptions options;
    if (lua_type(L, 1) == LUA_TSTRING)
    {
        options.command = lua_tostring(L, 1);
        return options;
    }
    // luaL_error does not return, so the code below runs only for a table.
    if (lua_type(L, 1) != LUA_TTABLE)
        luaL_error(L, "table or string expected.");
    lua_getfield(L, 1, "command");
    const bool missing = lua_isnil(L, -1);
    const bool notString = !missing && lua_type(L, -1) != LUA_TSTRING;
    lua_pop(L, 1);
    if (missing)
        luaL_error(L, "no command to execute.");
    if (notString)
        luaL_error(L, "'command' string expected");
    CheckExecField(L, "stdin", LUA_TSTRING, "'stdin' should be a string");
    CheckExecField(L, "title", LUA_TSTRING, "'title' should be a string");
    CheckExecField(L, "wait", LUA_TBOOLEAN, "'wait' should be a boolean");
    CheckExecField(L, "hidden", LUA_TBOOLEAN, "'hidden' should be a boolean");
    CheckExecField(L, "minimized", LUA_TBOOLEAN, "'minimized' should be a boolean");

    // The strings stay alive in the argument table while os.exec runs.
    lua_getfield(L, 1, "command");
    options.command = lua_tostring(L, -1);
    lua_getfield(L, 1, "stdin");
    options.stdinText = lua_tolstring(L, -1, &options.stdinSize);
    lua_getfield(L, 1, "title");
    options.title = lua_tostring(L, -1);
    lua_pop(L, 3);
    options.wait = GetBoolFieldAt(L, "wait");
    options.hidden = GetBoolFieldAt(L, "hidden");
    options.minimized = GetBoolFieldAt(L, "minimized");
    return options;
}

// What one os.exec call has opened, closed in every outcome.
struct ExecHandles
{
    // The stdin file uses INVALID_HANDLE_VALUE as empty, matching CreateFileA's failure value,
    // while the pipe ends use null.
    HANDLE stdinFile = INVALID_HANDLE_VALUE;
    std::string stdinPath;
    HANDLE outRead = nullptr;
    HANDLE outWrite = nullptr;
    HANDLE errRead = nullptr;
    HANDLE errWrite = nullptr;

    void CloseStdin()
    {
        if (stdinFile == INVALID_HANDLE_VALUE)
            return;
        CloseHandle(stdinFile);
        stdinFile = INVALID_HANDLE_VALUE;
        // The emulation ignores FILE_FLAG_DELETE_ON_CLOSE: remove the file ourselves.
        DeleteFileA(stdinPath.c_str());
    }

    static void Close(HANDLE& handle)
    {
        if (handle != nullptr)
            CloseHandle(handle);
        handle = nullptr;
    }

    // Called right after CreateProcessA, when the child already holds its own inherited copies of
    // the write ends.
    void CloseWriteEnds()
    {
        Close(outWrite);
        Close(errWrite);
    }

    ~ExecHandles()
    {
        CloseStdin();
        CloseWriteEnds();
        Close(outRead);
        Close(errRead);
    }
};

// Writes the text into a new temporary file, rewound, that the process inherits as its standard input.
bool OpenStdinFile(ExecHandles& handles, const char* text, size_t size)
{
    // The file name is the temp folder plus a random number; CREATE_ALWAYS replaces any file of
    // that name, and the handle is inheritable so the child can read it.
    char folder[MAX_PATH];
    const DWORD n = GetTempPathA(MAX_PATH, folder);
    if (n == 0 || n >= MAX_PATH)
        return false;
    char name[MAX_PATH + 32];
    std::snprintf(name, sizeof(name), "%s~yok-temp-%d", folder, brixwin_rand());
    handles.stdinPath = name;
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handles.stdinFile =
        CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (handles.stdinFile == INVALID_HANDLE_VALUE)
        return false;
    while (size > 0)
    {
        // WriteFile takes a DWORD count, so the text goes out in chunks of at most 1 GiB; a write
        // of zero bytes is a failure, since the loop would otherwise never end.
        const DWORD chunk = size > 0x40000000 ? 0x40000000 : DWORD(size);
        DWORD written = 0;
        if (!WriteFile(handles.stdinFile, text, chunk, &written, nullptr) || written == 0)
            return false;
        text += written;
        size -= written;
    }
    return SetFilePointer(handles.stdinFile, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

// Moves what waits in the pipe into text once the process has ended, or early when the pipe fills up.
void DrainPipe(HANDLE pipe, bool ended, std::string& text)
{
    DWORD waiting = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0)
        return;
    // While the process runs, queued output is left alone until more than 4095 bytes wait: 100
    // bytes wait for the end, while 5000 are read at once.
    if (!ended && waiting <= 4095)
        return;
    std::string chunk(waiting, '\0');
    DWORD read = 0;
    if (ReadFile(pipe, chunk.data(), waiting, &read, nullptr))
        text.append(chunk.data(), read <= waiting ? read : waiting);
}

// Returns exit code 1, an empty output and the system's message, or "Error N" when the system has
// no text; there is no process id.
int ExecFailed(lua_State* L, DWORD error)
{
    char message[512] = {};
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, message,
                       sizeof(message), nullptr) == 0)
        std::snprintf(message, sizeof(message), "Error %u", unsigned(error));
    lua_pushnumber(L, 1);
    lua_pushstring(L, "");
    lua_pushstring(L, message);
    return 3;
}
} // namespace

// Returns the exit code, the standard output text, the standard error text and the process id.
// Without wait, the code is 0 and both texts are empty while the process keeps running.
int lua_io_exec(lua_State* L)
{
    const ExecOptions options = ReadExecOptions(L);
    ExecHandles handles;

    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESHOWWINDOW;
    // hidden takes precedence over minimized.
    startup.wShowWindow = options.hidden ? SW_HIDE : options.minimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
    std::string title = options.title != nullptr ? options.title : "";
    startup.lpTitle = options.title != nullptr ? title.data() : nullptr;

    if (options.stdinText != nullptr)
    {
        if (!OpenStdinFile(handles, options.stdinText, options.stdinSize))
            return ExecFailed(L, GetLastError());
        startup.hStdInput = handles.stdinFile;
        startup.dwFlags |= STARTF_USESTDHANDLES;
    }
    if (options.wait)
    {
        SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        if (!CreatePipe(&handles.outRead, &handles.outWrite, &inherit, 0) ||
            !CreatePipe(&handles.errRead, &handles.errWrite, &inherit, 0))
            return ExecFailed(L, GetLastError());
        startup.hStdOutput = handles.outWrite;
        startup.hStdError = handles.errWrite;
        startup.dwFlags |= STARTF_USESTDHANDLES;
    }

    // CreateProcessA takes a writable command-line buffer, so a copy is passed.
    std::string commandLine = options.command;
    PROCESS_INFORMATION process = {};
    // Inheritance is on, so the stdin file and the pipe write ends reach the child, which runs in
    // a new console.
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NEW_CONSOLE, nullptr,
                        nullptr, &startup, &process))
        return ExecFailed(L, GetLastError());
    handles.CloseStdin();
    handles.CloseWriteEnds();

    DWORD exitCode = 0;
    std::string out;
    std::string err;
    if (options.wait)
    {
        // A null process handle is a process that has already ended (a relaunch of this program).
        bool ended = process.hProcess == nullptr;
        for (;;)
        {
            if (!ended)
                ended = WaitForSingleObject(process.hProcess, 10) != WAIT_TIMEOUT;
            DrainPipe(handles.outRead, ended, out);
            DrainPipe(handles.errRead, ended, err);
            if (ended)
                break;
        }
        // The exit code stays 0 when it cannot be read.
        if (process.hProcess != nullptr && !GetExitCodeProcess(process.hProcess, &exitCode))
            exitCode = 0;
    }
    ExecHandles::Close(process.hProcess);
    ExecHandles::Close(process.hThread);

    lua_pushnumber(L, lua_Number(exitCode));
    lua_pushlstring(L, out.data(), out.size());
    lua_pushlstring(L, err.data(), err.size());
    lua_pushnumber(L, lua_Number(process.dwProcessId));
    return 4;
}

int io_exit(lua_State* L)
{
    brixwin_exit(int(luaL_optnumber(L, 1, 0)), false);
}

int io_getenv(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    char buffer[4096];
    // A value of 4096 or more characters gives nil, because the call then returns the size it
    // needs; an empty value also gives nil.
    const DWORD n = GetEnvironmentVariableA(name, buffer, sizeof(buffer));
    if (n == 0 || n >= sizeof(buffer))
        lua_pushnil(L);
    else
        lua_pushlstring(L, buffer, n);
    return 1;
}

// A nil or missing locale queries the current setting; the category is chosen by name from names,
// "all" by default, and its index picks from categories.
int io_setloc(lua_State* L)
{
    static const int categories[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
    static const char* const names[] = {"all", "collate", "ctype", "monetary", "numeric", "time", nullptr};
    const char* locale = nullptr;
    if (!lua_isnoneornil(L, 1))
    {
        if (lua_type(L, 1) != LUA_TSTRING)
            return luaL_argerror(L, 1, "string expected");
        locale = lua_tostring(L, 1);
    }
    const int option = luaL_checkoption(L, 2, "all", names);
    lua_pushstring(L, brixwin_setlocale(categories[option], locale));
    return 1;
}

// Without a table, returns the current time. Otherwise sec and min default to 0 and hour to 12,
// while day, month and year are required; returns nil when mktime fails.
int io_time(lua_State* L)
{
    if (lua_isnoneornil(L, 1))
    {
        lua_pushnumber(L, lua_Number(std::time(nullptr)));
        return 1;
    }
    luaL_checktype(L, 1, LUA_TTABLE);
    // Drops extra arguments so the table is on top for the -1 reads of GetField and GetBoolField.
    lua_settop(L, 1);
    std::tm parts = {};
    parts.tm_sec = GetField(L, "sec", 0);
    parts.tm_min = GetField(L, "min", 0);
    parts.tm_hour = GetField(L, "hour", 12);
    parts.tm_mday = GetField(L, "day", -1);
    parts.tm_mon = GetField(L, "month", -1) - 1;
    parts.tm_year = GetField(L, "year", -1) - 1900;
    parts.tm_isdst = GetBoolField(L, "isdst", 0) ? 1 : 0;
    const std::time_t t = std::mktime(&parts);
    if (t == std::time_t(-1))
        lua_pushnil(L);
    else
        lua_pushnumber(L, lua_Number(t));
    return 1;
}

namespace
{
// Returns true on success, or nil and the error text.
int FileResult(lua_State* L, const char* error)
{
    if (error == nullptr)
    {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    lua_pushstring(L, error);
    return 2;
}
} // namespace

int io_remove(lua_State* L)
{
    return FileResult(L, YOK::FS::Delete(luaL_checkstring(L, 1)));
}

int io_rename(lua_State* L)
{
    const char* from = luaL_checkstring(L, 1);
    return FileResult(L, YOK::FS::Rename(from, luaL_checkstring(L, 2)));
}

int io_tmpname(lua_State* L)
{
    // Always raises a script error.
    return luaL_error(L, "`tmpname' not supported");
}

} // namespace ZEK
