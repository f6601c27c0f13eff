// Recording hook, printers and the stack describer of the backtrace.

#include "luaBacktrace.h"

#include "FileSystems/fsFacade.h"
#include "LuaCTypes.h"
#include "crError.h"
#include "luaDevLog.h"
#include "luaError.h"
#include "luaPoint.h"
#include "zekGameSession.h"

#include <windows.h>

#include <cstring>
#include <unordered_map>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// A null-terminated list of path fragments. Any recorded source that contains one of them anywhere
// is left out of every dump.
const char* const pOmitBacktrace[] = {"network/network.lua", "global/lualib.lua", "global/luathread.lua",
                                      nullptr};

namespace
{

bool Omitted(const std::string& source)
{
    for (const char* const* p = pOmitBacktrace; *p != nullptr; ++p)
        if (source.find(*p) != std::string::npos)
            return true;
    return false;
}

// The host path of an engine file, or the path itself when the file system gives none.
std::string OSPathOf(const char* path)
{
    std::string text;
    // A non-null result means the lookup failed. On failure, or on an empty answer, the engine
    // path is shown as it is.
    if (YOK::FS::GetMetadata(path, YOK::FS::idOSPath, text) != nullptr || text.empty())
        return path;
    return text;
}

void DebuggerPrinter(const char* text, void*)
{
    // Text goes to the attached debugger only while debug prints are enabled; otherwise it is
    // dropped.
    if (!g_bDebugPrintsEnabled)
        return;
    OutputDebugStringA(text);
    OutputDebugStringA("\n");
}

void StringPrinter(const char* text, void* context)
{
    std::string& out = *static_cast<std::string*>(context);
    out += text;
    // Each line ends in CR LF, and Newest trims these two characters again.
    out += "\r\n";
}

void LogPrinter(const char* text, void*)
{
    DevLog("%s", text);
}

void l_BacktraceDebugHook(lua_State* L, lua_Debug* ar)
{
    if (ar->event != LUA_HOOKLINE)
        return;
    // Only line events are recorded; "Sl" fills in the source and the current line.
    if (lua_getinfo(L, "Sl", ar) == 0 || ar->source == nullptr)
        return;
    GetBacktraceLog().Record(ar->source, ar->currentline);
}

int l_SetBacktraceHook(lua_State* L)
{
    // A hook belongs to one Lua thread, so a thread argument installs it there instead of on the
    // calling thread.
    lua_State* target = lua_isthread(L, 1) ? lua_tothread(L, 1) : L;
    lua_sethook(target, l_BacktraceDebugHook, LUA_MASKLINE, 0);
    return 0;
}

int l_LuaBacktrace(lua_State* L)
{
    int n = 0;
    // Exactly one number argument is required. On a count or type error, the message is reported
    // and no values are returned.
    TLuaParams<int> params(L, n);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        return 0;
    }
    GetBacktraceLog().Dump(n, DebuggerPrinter, nullptr);
    return 0;
}

int l_LuaBacktraceDump(lua_State* L)
{
    int n = 0;
    TLuaParams<int> params(L, n);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        return 0;
    }
    std::string out;
    GetBacktraceLog().Dump(n, StringPrinter, &out);
    lua_pushlstring(L, out.data(), out.size());
    return 1;
}

const luaL_Reg s_backtraceFuncs[] = {{"SetBacktraceHook", l_SetBacktraceHook},
                                     {"LuaBacktrace", l_LuaBacktrace},
                                     {"LuaBacktraceDump", l_LuaBacktraceDump},
                                     {nullptr, nullptr}};

} // namespace

std::vector<std::string> SplitScriptLines(const char* data, size_t size)
{
    std::vector<std::string> lines;
    size_t start = 0;
    // Lines end at LF, and one CR just before it is removed; a final LF adds no empty line.
    // Examples: "a\r\nb\n" gives "a" and "b", "a\n\nb" gives "a", "" and "b", and empty data gives
    // no lines.
    while (start < size)
    {
        const void* found = std::memchr(data + start, '\n', size - start);
        const size_t end = found != nullptr ? size_t(static_cast<const char*>(found) - data) : size;
        size_t stop = end;
        if (stop > start && data[stop - 1] == '\r')
            --stop;
        lines.emplace_back(data + start, stop - start);
        start = end + 1;
    }
    return lines;
}

TBacktraceLog& GetBacktraceLog()
{
    // A function-local static, built on first use and shared by the hook, the exports and the dump
    // helpers.
    static TBacktraceLog log;
    return log;
}

int32_t TBacktraceLog::Intern(const char* source)
{
    // Fast path for the same chunk-name pointer as the last call. The text is still compared,
    // because the same address can later hold another name.
    if (source == m_lastPointer && m_lastId >= 0 && m_sources[size_t(m_lastId)] == source)
        return m_lastId;
    // When a new name arrives and the table is full, a compaction runs first and drops the names
    // no ring entry uses.
    if (m_sources.size() >= kMaxSources && m_ids.find(source) == m_ids.end())
        Compact();
    // An existing name keeps its id; only a new name is appended and given the next id.
    auto [it, made] = m_ids.try_emplace(source, int32_t(m_sources.size()));
    if (made)
        m_sources.push_back(source);
    m_lastPointer = source;
    m_lastId = it->second;
    return it->second;
}

void TBacktraceLog::Compact()
{
    // Keeps only the sources the ring still refers to, renumbered.
    std::vector<int32_t> remap(m_sources.size(), -1);
    std::vector<std::string> kept;
    m_ids.clear();
    for (TEntry& e : m_entries)
    {
        if (e.source < 0)
            continue;
        // remap holds -1 until the first entry using an old id is met, so new ids follow the
        // ring's slot order.
        int32_t& id = remap[size_t(e.source)];
        if (id < 0)
        {
            id = int32_t(kept.size());
            kept.push_back(std::move(m_sources[size_t(e.source)]));
            m_ids.emplace(kept.back(), id);
        }
        e.source = id;
    }
    m_sources = std::move(kept);
    // The cached pointer refers to an old id and must be dropped.
    m_lastPointer = nullptr;
    m_lastId = -1;
}

void TBacktraceLog::Record(const char* source, int line)
{
    // Once the ring is full, the slot at m_next holds the oldest entry and is overwritten.
    TEntry& e = m_entries[m_next];
    e.source = Intern(source);
    // The first character is kept beside the id, and Dump skips an entry whose interned name no
    // longer starts with it.
    e.first = source[0];
    e.line = line;
    // Clearing the text makes Dump compose the entry again.
    e.text.clear();
    if (m_count < kEntries)
        ++m_count;
    // m_count stops at kEntries while m_next wraps around.
    m_next = (m_next + 1) % kEntries;
}

void TBacktraceLog::Clear()
{
    for (TEntry& e : m_entries)
        e = TEntry();
    m_next = 0;
    m_count = 0;
}

void TBacktraceLog::Compose(TEntry& e, std::string& readPath, std::vector<std::string>& lines, bool& readOK,
                            bool& print)
{
    const std::string& source = m_sources[size_t(e.source)];
    char buffer[512];
    // In Lua, chunk names that begin with '@' are file names; any other name is shown as inline
    // source.
    if (source.empty() || source[0] != '@')
    {
        e.text = "[Inline source] " + source;
        return;
    }
    const std::string path = source.substr(1);
    // readPath, lines and readOK cache the last file read across the entries of one Dump, so
    // consecutive entries from one file read it only once.
    if (path != readPath)
    {
        readPath = path;
        lines.clear();
        readOK = false;
        const std::string osPath = OSPathOf(path.c_str());
        YOK::RCPtr<YOK::IBlock> block;
        if (YOK::FS::Open(block, path.c_str(), YOK::FS::OpenRead) != nullptr || !block)
        {
            std::snprintf(buffer, sizeof buffer, "%s: [File open error]", osPath.c_str());
            e.text = buffer;
            // The error text stays in the entry but is not printed in this pass. Clearing readPath
            // makes the next entry from the same file try again.
            print = false;
            readPath.clear();
            return;
        }
        std::string data(block->GetSize(), '\0');
        if (!data.empty() && block->Read(0, data.data(), uint32_t(data.size())) != nullptr)
        {
            std::snprintf(buffer, sizeof buffer, "%s(%d): [File read error]", osPath.c_str(), int(e.line));
            e.text = buffer;
            print = false;
            readPath.clear();
            return;
        }
        lines = SplitScriptLines(data.data(), data.size());
        readOK = true;
    }
    // Covers the case where path already equals readPath but no lines were read, such as an empty
    // path on the first entry.
    if (!readOK)
        return;
    const std::string osPath = OSPathOf(path.c_str());
    if (e.line < 1 || size_t(e.line) > lines.size())
    {
        std::snprintf(buffer, sizeof buffer, "%s(%d): [Line number outside of file range]", osPath.c_str(),
                      int(e.line));
        e.text = buffer;
        return;
    }
    e.text = osPath + "(" + std::to_string(e.line) + "): " + lines[size_t(e.line - 1)];
}

void TBacktraceLog::Dump(int n, Printer printer, void* context)
{
    if (m_count == 0)
        return;
    // n is clamped to 1..m_count, so 0 asks for the newest entry and a large n asks for all of
    // them.
    const int k = n < 1 ? 1 : (n > m_count ? m_count : n);
    std::string readPath;
    std::vector<std::string> lines;
    bool readOK = false;
    for (int i = k; i >= 1; --i)
    {
        // The walk runs from the oldest of the k newest entries to the newest, and adding kEntries
        // keeps the slot non-negative. With m_next 3 and k 2, it reads slots 1 then 2.
        TEntry& e = m_entries[(m_next - i + kEntries) % kEntries];
        if (e.source < 0)
            continue;
        const std::string& source = m_sources[size_t(e.source)];
        if (source.empty() ? e.first != 0 : source[0] != e.first)
            continue;
        if (Omitted(source))
            continue;
        bool print = true;
        // Composed text is cached in the entry, so later dumps do not read the file again.
        if (e.text.empty())
            Compose(e, readPath, lines, readOK, print);
        if (print && !e.text.empty())
            printer(e.text.c_str(), context);
    }
}

std::string TBacktraceLog::Newest()
{
    if (m_count == 0)
        return std::string();
    std::string out;
    Dump(1, StringPrinter, &out);
    // This strips the CR LF added by StringPrinter. If the newest entry is skipped, the result is
    // an empty string.
    if (out.size() >= 2)
        out.resize(out.size() - 2);
    return out;
}

void LuaInitBacktrace(lua_State* L)
{
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    // With a null name, the functions are set into the table on top, here the globals, which is
    // then popped.
    luaL_openlib(L, nullptr, s_backtraceFuncs, 0);
    lua_pop(L, 1);
}

void LuaBacktrace(int n)
{
    GetBacktraceLog().Dump(n, DebuggerPrinter, nullptr);
}

std::string CurLuaLine()
{
    return GetBacktraceLog().Newest();
}

void DumpLuaBacktraceToLog()
{
    if (g_pGameSession != nullptr)
        DevLog("\r\nRealm folder:\r\n%s", g_pGameSession->GetRealmPath().c_str());
    else
        DevLog("\r\nRealm folder:\r\n(no game session started?)");
    // Asks for every slot; Dump clamps this to the entries recorded.
    GetBacktraceLog().Dump(TBacktraceLog::kEntries, LogPrinter, nullptr);
}

void LuaDumpStack(lua_State* L)
{
    const int top = lua_gettop(L);
    DevLog("\nLua stack contains %d items:", top);
    for (int i = 1; i <= top; ++i)
        LuaDumpStackItem(L, i, 0, i);
}

void LuaDumpStackItem(lua_State* L, int index, int depth, int number)
{
    // The index is made absolute because table traversal pushes keys and values that would shift a
    // relative index.
    if (index < 0 && index > LUA_REGISTRYINDEX)
        index = lua_gettop(L) + index + 1;
    const std::string tabs(size_t(depth), '\t');
    // Nesting stops at depth 10, which also bounds tables that refer to themselves.
    if (depth >= 10)
    {
        DevLog("%s -- STACK TOO DEEP --", tabs.c_str());
        return;
    }
    char prefixBuffer[128];
    std::snprintf(prefixBuffer, sizeof prefixBuffer, "%s#%d ", tabs.c_str(), number);
    const char* prefix = prefixBuffer;
    switch (lua_type(L, index))
    {
        case LUA_TNIL:
            DevLog("%sNil", prefix);
            break;
        case LUA_TBOOLEAN:
            DevLog("%sBool %s", prefix, lua_toboolean(L, index) ? "true" : "false");
            break;
        case LUA_TNUMBER:
            // Numbers are shown truncated to int.
            DevLog("%sNumber %d", prefix, int(lua_tonumber(L, index)));
            break;
        case LUA_TSTRING:
        {
            size_t len = 0;
            const char* s = lua_tolstring(L, index, &len);
            if (len == 0)
                DevLog("%sString (0) ''", prefix);
            else
                DevLog("%sString (%d) '%s'", prefix, int(len), s);
            break;
        }
        case LUA_TTABLE:
        {
            DevLog("%sTable (%d) :", prefix, int(lua_objlen(L, index)));
            lua_checkstack(L, 4);
            int i = 0;
            lua_pushnil(L);
            while (lua_next(L, index) != 0)
            {
                ++i;
                // The key is at top-1 and the value at top. The value is popped after printing so
                // the key stays in place for lua_next.
                const int key = lua_gettop(L) - 1;
                LuaDumpStackItem(L, key, depth + 1, i);
                bool known = false;
                // Values under these names are not described, only noted as recursive.
                if (lua_type(L, key) == LUA_TSTRING)
                {
                    const char* k = lua_tostring(L, key);
                    known = std::strcmp(k, "desktop") == 0 || std::strcmp(k, "ui") == 0 ||
                            std::strcmp(k, "targets") == 0 || std::strcmp(k, "Trigger") == 0;
                }
                if (known)
                    DevLog("%s\t (a known recursive object)", tabs.c_str());
                else
                    LuaDumpStackItem(L, key + 1, depth + 1, i);
                lua_pop(L, 1);
            }
            break;
        }
        case LUA_TFUNCTION:
            DevLog("%sFunction", prefix);
            break;
        case LUA_TUSERDATA:
            if (const YOK::Point* p = lua_CheckPoint(L, index, false))
            {
                // A z of kUnsetZ marks a point without height, which is printed in the 2D form.
                if (p->z == YOK::kUnsetZ)
                    DevLog("%sPoint2D: (%d, %d)", prefix, p->x, p->y);
                else
                    DevLog("%sPoint3D: (%d, %d, %d)", prefix, p->x, p->y, p->z);
            }
            else
                DevLog("%sUnknown userdata", prefix);
            break;
        default:
            DevLog("%sUnknown (%d)", prefix, lua_type(L, index));
            break;
    }
}

} // namespace ZEK
