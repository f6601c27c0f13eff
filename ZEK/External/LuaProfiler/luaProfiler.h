#pragma once

// The script profiler: profiler.start() times every script and host function call of the calling state (and
// of coroutines it creates afterwards); profiler.stop() ends the run and hands the records to the registered
// report, unless it is given exactly one argument that is nil or false.

#include <cstdint>
#include <string>
#include <vector>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// One profiled function. Times are ticks of QueryPerformanceCounter.
struct LuaProfilerRecord
{
    std::string source; // "=[C]" for host functions
    std::string name;
    int line = -1; // where the function starts; -1 for host functions
    uint32_t calls = 0;
    int64_t localTime = 0; // in the function's own code
    int64_t totalTime = 0; // including its callees
    int64_t maxLocalTime = 0;
    int64_t maxTotalTime = 0;
};

// The records of the last stopped run, ordered by source, then line (then name, for host functions).
const std::vector<LuaProfilerRecord>& LuaProfilerRecords();

// Called by profiler.stop() after the records are collected; returns the previous report.
using LuaProfilerReport = void (*)();
LuaProfilerReport SetProfilerReport(LuaProfilerReport report);

// Drops a run of a state that is being closed, without a report.
void LuaProfilerDetach(lua_State* L);

} // namespace ZEK

// Registers the global table "profiler" (start, stop).
int luaopen_profiler(lua_State* L);
