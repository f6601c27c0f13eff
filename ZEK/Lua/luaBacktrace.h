#pragma once

// The backtrace: a line hook records the last 1000 script lines run, which scripts and a native debugger
// print with the text of each line, and a describer of the script stack for the log.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

class TBacktraceLog
{
  public:
    static constexpr int kEntries = 1000;
    // Interned sources beyond this are dropped once no entry refers to them.
    static constexpr size_t kMaxSources = 4096;

    struct TEntry
    {
        int32_t source = -1; // interned source name; the VM's own string may be freed meanwhile
        char first = 0;
        int32_t line = 0;
        std::string text; // composed when first printed, then kept
    };

    using Printer = void (*)(const char* text, void* context);

    void Record(const char* source, int line);
    // Prints the last n entries (at least 1, at most all), oldest first.
    void Dump(int n, Printer printer, void* context);
    // The newest entry's text, or an empty string.
    std::string Newest();
    int GetCount() const { return m_count; }
    void Clear();

  private:
    int32_t Intern(const char* source);
    void Compact();
    void Compose(TEntry& e, std::string& readPath, std::vector<std::string>& lines, bool& readOK,
                 bool& print);

    TEntry m_entries[kEntries];
    int32_t m_next = 0;
    int32_t m_count = 0;
    std::vector<std::string> m_sources;
    std::unordered_map<std::string, int32_t> m_ids;
    const char* m_lastPointer = nullptr;
    int32_t m_lastId = -1;
};

TBacktraceLog& GetBacktraceLog();

// A script file's lines, split at each line feed with a carriage return before it dropped.
std::vector<std::string> SplitScriptLines(const char* data, size_t size);

// Source-name fragments whose entries are never printed; null-terminated.
extern const char* const pOmitBacktrace[];

// Registers SetBacktraceHook, LuaBacktrace and LuaBacktraceDump.
void LuaInitBacktrace(lua_State* L);

// Entry points for a native debugger.
void LuaBacktrace(int n);
std::string CurLuaLine();
void DumpLuaBacktraceToLog();
void LuaDumpStack(lua_State* L);
void LuaDumpStackItem(lua_State* L, int index, int depth, int number);

} // namespace ZEK
