#include "luaProfiler.h"

#include <winbase.h>

#include <map>
#include <tuple>
#include <unordered_map>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

namespace
{
// Lua functions are told apart by where they start; host functions all start nowhere, so by name.
using RecordKey = std::tuple<std::string, int, std::string>;

struct Frame
{
    LuaProfilerRecord* record;
    int depth;
    int64_t start;
    int64_t children; // total time of the direct callees
};

struct ProfilerState
{
    bool running = false;
    lua_State* owner = nullptr;
    lua_Hook previousHook = nullptr;
    int previousMask = 0;
    int previousCount = 0;
    std::map<RecordKey, LuaProfilerRecord> records;
    std::unordered_map<lua_State*, std::vector<Frame>> frames; // per coroutine
    std::vector<LuaProfilerRecord> stopped;
    LuaProfilerReport report = nullptr;
};

ProfilerState& State()
{
    static ProfilerState state;
    return state;
}

int64_t ProfileNow()
{
    LARGE_INTEGER ticks;
    QueryPerformanceCounter(&ticks);
    return ticks.QuadPart;
}

void Close(std::vector<Frame>& stack, int64_t now)
{
    Frame frame = stack.back();
    stack.pop_back();
    const int64_t total = now - frame.start;
    const int64_t local = total - frame.children;
    LuaProfilerRecord& record = *frame.record;
    record.totalTime += total;
    record.localTime += local;
    if (total > record.maxTotalTime)
        record.maxTotalTime = total;
    if (local > record.maxLocalTime)
        record.maxLocalTime = local;
    if (!stack.empty())
        stack.back().children += total;
}

// Frames at depth or deeper were left by an error (no return event): they end now.
void Unwind(std::vector<Frame>& stack, int depth, int64_t now)
{
    while (!stack.empty() && stack.back().depth >= depth)
        Close(stack, now);
}

LuaProfilerRecord* Find(lua_State* L, lua_Debug* ar)
{
    if (lua_getinfo(L, "Sn", ar) == 0)
        return nullptr;
    const std::string source = ar->source != nullptr ? ar->source : "?";
    const char* name = ar->name;
    if (name == nullptr)
        name = ar->what != nullptr && std::string(ar->what) == "main" ? "main chunk" : "?";
    const bool host = ar->linedefined < 0;
    auto [it, added] = State().records.try_emplace(RecordKey(source, ar->linedefined, host ? name : ""));
    if (added)
    {
        it->second.source = source;
        it->second.line = ar->linedefined;
    }
    // Functions called from host code have no name there; a later named call gives one.
    if (added || (it->second.name == "?" && ar->name != nullptr))
        it->second.name = name;
    return &it->second;
}

void Hook(lua_State* L, lua_Debug* ar)
{
    ProfilerState& state = State();
    const int event = ar->event;
    if (state.previousHook != nullptr &&
        (state.previousMask & (1 << (event == LUA_HOOKTAILRET ? LUA_HOOKRET : event))))
        state.previousHook(L, ar);
    if (!state.running)
    {
        // A coroutine made during an earlier run still carries this hook.
        lua_sethook(L, state.previousHook, state.previousMask, state.previousCount);
        return;
    }
    if (event != LUA_HOOKCALL && event != LUA_HOOKRET)
        return; // tail returns belong to frames a tail call already replaced
    const int64_t now = ProfileNow();
    // The call record index of the activation is its depth on this coroutine's stack.
    const int depth = ar->i_ci;
    std::vector<Frame>& stack = state.frames[L];
    if (event == LUA_HOOKCALL)
    {
        // A frame at the same depth was replaced by a tail call or unwound by an error.
        Unwind(stack, depth, now);
        LuaProfilerRecord* record = Find(L, ar);
        if (record == nullptr)
            return;
        ++record->calls;
        stack.push_back(Frame{record, depth, ProfileNow(), 0});
        return;
    }
    Unwind(stack, depth + 1, now);
    if (!stack.empty() && stack.back().depth == depth)
        Close(stack, now);
}

int Start(lua_State* L)
{
    ProfilerState& state = State();
    if (state.running)
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    state.records.clear();
    state.frames.clear();
    state.running = true;
    state.owner = L;
    // Keep a hook already installed (debugger, instruction limits) running under ours.
    state.previousHook = lua_gethook(L);
    state.previousMask = state.previousHook != nullptr ? lua_gethookmask(L) : 0;
    state.previousCount = lua_gethookcount(L);
    lua_sethook(L, Hook, state.previousMask | LUA_MASKCALL | LUA_MASKRET, state.previousCount);
    lua_pushboolean(L, 1);
    return 1;
}

int Stop(lua_State* L)
{
    ProfilerState& state = State();
    if (!state.running)
    {
        lua_pushboolean(L, 0);
        return 1;
    }
    const bool report = !(lua_gettop(L) == 1 && !lua_toboolean(L, 1));
    const int64_t now = ProfileNow();
    for (auto& [thread, stack] : state.frames)
        while (!stack.empty())
            Close(stack, now);
    state.frames.clear();
    if (lua_gethook(state.owner) == Hook)
        lua_sethook(state.owner, state.previousHook, state.previousMask, state.previousCount);
    if (lua_gethook(L) == Hook)
        lua_sethook(L, state.previousHook, state.previousMask, state.previousCount);
    state.running = false;
    state.owner = nullptr;

    state.stopped.clear();
    state.stopped.reserve(state.records.size());
    for (auto& [key, record] : state.records)
        state.stopped.push_back(record);
    state.records.clear();
    if (report && state.report != nullptr)
        state.report();
    lua_pushboolean(L, 1);
    return 1;
}

const luaL_Reg s_profilerFuncs[] = {{"start", Start}, {"stop", Stop}, {nullptr, nullptr}};
} // namespace

const std::vector<LuaProfilerRecord>& LuaProfilerRecords()
{
    return State().stopped;
}

void LuaProfilerDetach(lua_State* L)
{
    ProfilerState& state = State();
    if (!state.running || state.owner != L)
        return;
    state.running = false;
    state.owner = nullptr;
    state.frames.clear();
    state.records.clear();
}

LuaProfilerReport SetProfilerReport(LuaProfilerReport report)
{
    LuaProfilerReport previous = State().report;
    State().report = report;
    return previous;
}

} // namespace ZEK

int luaopen_profiler(lua_State* L)
{
    luaL_register(L, "profiler", ZEK::s_profilerFuncs);
    return 1;
}
