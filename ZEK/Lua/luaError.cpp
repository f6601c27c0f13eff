/*
 * Reports script errors and failed asserts. It builds a "src(line): function 'F' - message" text
 * from the Lua debug stack and sends it to the console, or to the framework log when the game's
 * editable-data switch is on. It then dumps the calling frames and, for developers, opens an error
 * box that can start the script debugger. The protected-call helpers place
 * luaZK_pcall_errorhandler right below the called function, so every error raised in an
 * engine-called script function passes through LuaError. The file-level flags s_bErrorBoxOpen,
 * s_bDumping and in_assert keep a box, a dump or an assert from re-entering itself while it is
 * already running.
 */
#include "luaError.h"

#include "luaBase.h"
#include "luaCall.h"
#include "luaConsole.h"
#include "luaGameLinks.h"

#include "crDebug.h"
#include "stlString.h"

#include <NLog.h>
#include <brixwin_stdio.h>

#include <cstdio>
#include <cstring>

extern "C"
{
#include "lauxlib.h"
}

// Starts false, so no error or assert box opens and no debugger starts until the flag is set.
bool g_bDeveloper = false;

namespace ZEK
{

namespace
{
// Set while an error or assert box is open (or the debugger is starting from one).
bool s_bErrorBoxOpen = false;
// Set while a stack dump runs: an error inside it does not start another.
bool s_bDumping = false;
// Depth of l_Assert calls in progress; while it is above zero, any further assert returns at once,
// for example one raised by the "getline" script that the assert box runs.
int32_t in_assert = 0;

// Adds the "[Lua error] " prefix and a trailing newline so the whole text goes out as one log
// record.
void LogEditable(const std::string& text)
{
    NLog::Write(NString(("[Lua error] " + text + "\n").c_str()));
}

// C frames report short_src as "[C]", which is replaced by a readable label before OSPath turns
// the source into a platform path.
std::string FrameSource(const lua_Debug& ar)
{
    return YOK::Debug::OSPath(std::strcmp(ar.short_src, "[C]") == 0 ? "C function caller" : ar.short_src);
}

// An empty prefix never matches, so a frame with an empty short_src cannot suppress the position
// prefix of a message.
bool StartsWith(const char* text, const char* prefix)
{
    return prefix[0] != 0 && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// When the error comes from a coroutine rather than the main state, the main state runs
// "startdebugger" with the erring thread as its argument so the debugger can inspect that thread;
// otherwise it is run on L itself with no argument.
void StartDebugger(lua_State* L)
{
    LuaIgnore ignored;
    if (L == g_pLua || g_pLua == nullptr)
    {
        LuaCallFunction(L, ignored, nullptr, "startdebugger");
        return;
    }
    lua_State* thread = L;
    LuaCallFunction(g_pLua, ignored, nullptr, "startdebugger", thread);
}
} // namespace

// Stays false while the game shell has not installed the link function.
bool LuaUseEditableData()
{
    const LuaGameLinks& links = GetLuaGameLinks();
    return links.getUseEditableData != nullptr && links.getUseEditableData();
}

std::string LuaAddFileLine(lua_State* L, const char* message, int level)
{
    std::string result;
    if (message == nullptr)
        message = "";
    lua_Debug ar;
    ar.name = nullptr;
    // A negative level, or one past the bottom of the stack, yields neither a position nor a
    // function name from this frame.
    const bool haveLevel = level >= 0 && lua_getstack(L, level, &ar) != 0;
    if (haveLevel)
    {
        lua_getinfo(L, "Snl", &ar);
        // Messages of the VM already begin with their source position.
        if (ar.currentline > 0 && !StartsWith(message, ar.short_src))
            result += YOK::stlPrintf("%s(%d): ", ar.short_src, ar.currentline);
    }
    lua_Debug callee;
    // The callee frame exists only from level 1 up, because level - 1 must itself be a valid stack
    // level.
    if (level >= 1 && lua_getstack(L, level - 1, &callee))
    {
        lua_getinfo(L, "n", &callee);
        if (callee.name != nullptr && std::strcmp(callee.name, "printerror") != 0)
            result += std::string("function '") + callee.name + "' - ";
        else if (haveLevel && ar.name != nullptr && std::strcmp(ar.name, "?") != 0)
            result += std::string("function '") + ar.name + "' - ";
    }
    result += message;
    return result;
}

// Returns one "src(line)" line per frame, from `level` down to the bottom of the stack, instead of
// printing them.
std::string GetStack(lua_State* L, int level)
{
    std::string text;
    lua_Debug ar;
    for (int i = level; lua_getstack(L, i, &ar); ++i)
    {
        lua_getinfo(L, "Sl", &ar);
        text += YOK::stlPrintf("%s(%d)", FrameSource(ar).c_str(), ar.currentline) + "\n";
    }
    return text;
}

// Each frame goes to the console without logging, and also either to the framework log (editable
// data) or to the debug category, so a line never reaches both.
void DumpLuaStack(lua_State* L, int level)
{
    const bool editable = LuaUseEditableData();
    lua_Debug ar;
    for (int i = level; lua_getstack(L, i, &ar); ++i)
    {
        lua_getinfo(L, "Sl", &ar);
        const std::string line = YOK::stlPrintf("%s(%d)", FrameSource(ar).c_str(), ar.currentline);
        ConsolePrintNoLog(line.c_str());
        if (editable)
            NLog::Write(NString(("[Lua error] " + line).c_str()));
        else
            DbgCat_Debug.Print("%s", line.c_str());
    }
}

void DumpLuaStackForErrMsg(lua_State* L, int level)
{
    // An error raised while the stack dump is running would otherwise start a nested dump.
    if (s_bDumping)
        return;
    s_bDumping = true;
    if (LuaUseEditableData())
    {
        NLog::Write(NString("[Lua error] --- Called from : ---"));
        DumpLuaStack(L, level);
        NLog::Write(NString("[Lua error] --- End of stack dump ---\n"));
    }
    else
    {
        ConsoleError("--- Called from : ---");
        DumpLuaStack(L, level);
        ConsoleError("--- End of stack dump ---");
        ConsoleError("\n");
    }
    s_bDumping = false;
}

} // namespace ZEK

// Steps run in a fixed order: the message is built, then printed, then the stack is dumped, and
// only after that is the box shown. bLuaErrors is static, so its value persists across every call
// made to the box. s_bErrorBoxOpen keeps a second box from opening while one is already up, for
// example on an error raised while the debugger starts.
void LuaError(lua_State* L, const char* message, int level)
{
    static bool bLuaErrors = true;
    const std::string text = ZEK::LuaAddFileLine(L, message, level);
    if (ZEK::LuaUseEditableData())
        ZEK::LogEditable(text);
    else
        ConsoleError(text.c_str());
    ZEK::DumpLuaStackForErrMsg(L, level);
    if (!ZEK::s_bErrorBoxOpen && g_bDeveloper)
    {
        ZEK::s_bErrorBoxOpen = true;
        if (YOK::Debug::OpenLuaErrorBox("Lua error", text.c_str(), bLuaErrors))
            ZEK::StartDebugger(L);
        ZEK::s_bErrorBoxOpen = false;
    }
}

namespace ZEK
{

int luaZK_pcall_errorhandler(lua_State* L)
{
    // An error value that is not a string or number, such as a table, is reported with an empty
    // message.
    const char* message = lua_tostring(L, 1);
    // Level 1 is the frame directly below this C handler, where the error was raised.
    LuaError(L, message != nullptr ? message : "", 1);
    return 1;
}

// Pushes the handler before the function so that it sits right below it, as luaZK_pcall_error
// expects. With a table, the table is fetched first and stays below the handler, so the caller has
// one more value to pop afterwards.
void luaZK_pushfunc_error(lua_State* L, const char* table, const char* name)
{
    if (table != nullptr)
    {
        lua_getglobal(L, table);
        lua_pushcfunction(L, luaZK_pcall_errorhandler);
        // Anything but a table gives nil, and calling nil is reported like any script error.
        if (lua_istable(L, -2))
            lua_getfield(L, -2, name);
        else
            lua_pushnil(L);
        return;
    }
    lua_pushcfunction(L, luaZK_pcall_errorhandler);
    lua_getglobal(L, name);
}

int luaZK_pcall_named(lua_State* L, const char* name, int nargs, int nresults, int errfunc)
{
    if (name == nullptr || *name == 0)
        return lua_pcall(L, nargs, nresults, errfunc);
    // Absolute index of the function, which sits just below its nargs arguments.
    const int function = lua_gettop(L) - nargs;
    // Relative handler positions move as the stack changes below.
    const int handler = errfunc < 0 && errfunc > LUA_REGISTRYINDEX ? lua_gettop(L) + 1 + errfunc : errfunc;
    bool callable = lua_isfunction(L, function) != 0;
    // A value whose metatable has __call also counts as callable; luaL_getmetafield pushes that
    // field, so it is popped again.
    if (!callable && luaL_getmetafield(L, function, "__call") != 0)
    {
        callable = true;
        lua_pop(L, 1);
    }
    if (!callable)
    {
        const std::string message = YOK::stlPrintf(
            "attempt to call a %s value: the engine calls the script function '%s', which is not defined",
            luaL_typename(L, function), name);
        // Drops the function and its arguments but keeps the handler, leaving the stack as a
        // failed lua_pcall would.
        lua_settop(L, function - 1);
        if (handler != 0)
        {
            lua_pushvalue(L, handler);
            lua_pushstring(L, message.c_str());
            // The handler runs in a protected call of its own, so the error is reported through
            // LuaError like any other. If the handler fails or returns nil, the plain message
            // replaces its result.
            if (lua_pcall(L, 1, 1, 0) != 0 || lua_isnil(L, -1))
            {
                lua_pop(L, 1);
                lua_pushstring(L, message.c_str());
            }
        }
        else
            lua_pushstring(L, message.c_str());
        // Returns with exactly one error value on top, as lua_pcall does for a runtime error.
        return LUA_ERRRUN;
    }
    const int code = lua_pcall(L, nargs, nresults, errfunc);
    // The name is appended only when the message does not already contain it. Example: "attempt to
    // index a nil value" becomes "attempt to index a nil value (in the script function 'Foo' the
    // engine called)".
    if (code != 0 && lua_isstring(L, -1) && std::strstr(lua_tostring(L, -1), name) == nullptr)
    {
        const std::string message = YOK::stlPrintf("%s (in the script function '%s' the engine called)",
                                                   lua_tostring(L, -1), name);
        lua_pop(L, 1);
        lua_pushstring(L, message.c_str());
    }
    return code;
}

int luaZK_pcall_error(lua_State* L, const char* name, int nargs, int nresults)
{
    // After nargs arguments, the function is at -(nargs + 1) and the handler just below it at
    // -(nargs + 2); with no arguments that is -2.
    const int code = luaZK_pcall_named(L, name, nargs, nresults, -(nargs + 2));
    if (code != 0)
    {
        const char* message = lua_tostring(L, -1);
        char buffer[1024];
        // The message is cut to fit the 1024-byte buffer; on an encoding failure, the last byte is
        // forced to a terminator.
        if (brixwin_snprintf(buffer, sizeof(buffer), "%s error: %s", name, message != nullptr ? message : "unknown") < 0)
            buffer[sizeof(buffer) - 1] = 0;
        ConsoleError(buffer);
    }
    return code;
}

int luaZK_pcall_error(lua_State* L, const char* table, const char* name, int nargs, int nresults)
{
    if (table == nullptr)
        return luaZK_pcall_error(L, name, nargs, nresults);
    // The dotted name is used only for the error texts and for the name search in
    // luaZK_pcall_named; the function must already have been pushed, for example by
    // luaZK_pushfunc_error.
    const std::string called = std::string(table) + "." + name;
    return luaZK_pcall_error(L, called.c_str(), nargs, nresults);
}

// Always goes to the console without logging and to the debug category; it goes to the framework
// log only when editable data is on.
void PrintAssert(const char* text)
{
    if (LuaUseEditableData())
        LogEditable(text);
    ConsolePrintNoLog(text);
    DbgCat_Debug.Print("%s", text);
}

// A true first argument returns nothing. Otherwise the message and the stack from level 1 are
// printed, frame 0 being this function, and the first frame is marked as the failing line.
int l_Assert(lua_State* L)
{
    static bool bLuaAsserts = true;
    if (in_assert > 0)
        return 0;
    struct Enter
    {
        Enter() { ++in_assert; }
        ~Enter() { --in_assert; }
    };
    // Raises before the counter is taken, so an error here leaves it balanced.
    luaL_checkany(L, 1);
    Enter enter;
    if (lua_toboolean(L, 1))
        return 0;
    const char* message = lua_tostring(L, 2);
    brixwin_fputs("\n", brixwin_stdout);
    PrintAssert("Assert failed");
    PrintAssert(message != nullptr ? message : "");
    PrintAssert("......... Dumping stack .........");
    lua_Debug ar;
    for (int i = 1; lua_getstack(L, i, &ar); ++i)
    {
        lua_getinfo(L, "Sl", &ar);
        const std::string source = YOK::Debug::OSPath(ar.short_src);
        const std::string line = i == 1 ? YOK::stlPrintf("%s(%d)   <--- Assertion failed here", source.c_str(),
                                                         ar.currentline)
                                        : YOK::stlPrintf("%s(%d)", source.c_str(), ar.currentline);
        ConsolePrintNoLog(line.c_str());
        DbgCat_Debug.Print("%s", line.c_str());
        if (LuaUseEditableData())
            LogEditable(line);
    }
    PrintAssert("........ End of stack dump .......");
    // Without the developer flag, the report ends after the dump and no box is shown.
    if (!g_bDeveloper)
        return 0;
    // While another box is open, all arguments are returned unchanged, as Lua's own assert does
    // when it succeeds.
    if (s_bErrorBoxOpen)
        return lua_gettop(L);
    // With no script frame above this function there is no source line to show, so no box opens.
    if (!lua_getstack(L, 1, &ar))
        return 0;
    lua_getinfo(L, "Sl", &ar);
    s_bErrorBoxOpen = true;
    char shortSource[LUA_IDSIZE];
    std::memcpy(shortSource, ar.short_src, sizeof(shortSource));
    int line = ar.currentline;
    const std::string source = ar.source != nullptr ? ar.source : "";
    const char* code = "";
    std::string codeText;
    // The "getline" script is asked for the text of the failing source line; when that call fails,
    // the box shows an empty code text.
    if (LuaCallFunction(L, code, nullptr, "getline", shortSource, line) && code != nullptr)
        codeText = code;
    if (YOK::Debug::OpenLuaErrorBox("Lua assert failed", source.c_str(), ar.currentline, codeText.c_str(), bLuaAsserts))
    {
        LuaIgnore ignored;
        LuaCallFunction(L, ignored, nullptr, "startdebugger");
    }
    s_bErrorBoxOpen = false;
    return 0;
}

// An optional thread as the first argument makes the report use that coroutine's stack; the
// message and level then move one argument to the right.
int l_PrintError(lua_State* L)
{
    lua_State* target = L;
    int arg = 1;
    if (lua_isthread(L, 1))
    {
        target = lua_tothread(L, 1);
        arg = 2;
    }
    const char* message = lua_isstring(L, arg) ? lua_tostring(L, arg) : "-- no error message given --";
    // A level that is not a number defaults to 1, the script frame that called printerror; a
    // fractional level is truncated toward zero.
    const int level = lua_type(L, arg + 1) == LUA_TNUMBER ? lua_tonumber(L, arg + 1) : 1;
    LuaError(target, message, level);
    return 0;
}

} // namespace ZEK
