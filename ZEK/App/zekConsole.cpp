/*
 * Console lines from the engine's console sink and YOK's console hooks all pass through Put. Under
 * the script-and-game-state lock, Put either hands a line to the scripts' UI table at once or
 * queues it with its kind in s_buffer until a game exists and the scripts have set LuaConsole.
 * DumpConsoleBuffer drains the queue front first, so queued lines appear in the order they
 * arrived. Only Print and Error lines are logged when shown, after FormatConsoleLogLine rewrites
 * their script reference. InstallConsole must run before any line arrives.
 */
#include "zekConsole.h"

#include "crDebug.h"
#include "crUtil.h"
#include "luaBase.h"
#include "luaCall.h"
#include "luaConsole.h"
#include "luaVars.h"
#include "zekGame.h"

#include <deque>
#include <utility>

YOK::Debug::Category DbgCat_Console("Console", 5);
YOK::Debug::Category DbgCat_ConsoleInput("ConsoleInput", 5);

namespace ZEK
{

LuaBool g_bConsoleInited("LuaConsole", false);

namespace
{
// Only TypePrint and TypeError are logged when shown; the NoLog kinds are shown without logging.
enum ConsolePrintType
{
    TypePrint = 0,
    TypeError = 1,
    TypePrintNoLog = 2,
    TypeErrorNoLog = 3
};

std::deque<std::pair<ConsolePrintType, std::string>> s_buffer;

// Nothing reaches the UI table until both hold: a game exists and the scripts have flagged their
// console.
bool IsReady()
{
    return g_pGame != nullptr && Console::IsInited();
}

void LogShown(const char* text, bool error)
{
    const std::string line = FormatConsoleLogLine(text);
    if (error)
        DbgCat_Console.Error("%s", line.c_str());
    else
        DbgCat_Console.Print("%s", line.c_str());
}

void Show(ConsolePrintType type, const char* text)
{
    Console::AddLogText(text, true);
    if (type == TypePrint || type == TypeError)
        LogShown(text, type == TypeError);
}

// With flush set, older queued lines are shown first so this one cannot overtake them; a null text
// becomes an empty line.
void Put(ConsolePrintType type, const char* text, bool flush)
{
    text = text != nullptr ? text : "";
    YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
    if (flush)
        DumpConsoleBuffer();
    if (IsReady())
    {
        Show(type, text);
        return;
    }
    s_buffer.emplace_back(type, text);
    // Logged now: the console may never come to show it.
    if (type == TypePrint)
        DbgCat_Console.Print("%s", text);
    else if (type == TypeError)
        DbgCat_Console.Error("%s", text);
}

// Any ConsoleLine kind other than these three is dropped.
void Sink(ConsoleLine kind, const char* text)
{
    switch (kind)
    {
    case ConsoleLine::Print:
        Put(TypePrint, text, true);
        break;
    case ConsoleLine::Error:
        Put(TypeError, text, true);
        break;
    case ConsoleLine::PrintNoLog:
        Put(TypePrintNoLog, text, true);
        break;
    }
}

// YOK's log lines echoed to the console are logged already.
void HookPrint(const char* text)
{
    Put(TypePrintNoLog, text, true);
}
// Error lines pass flush false, so the queue is not drained before this line is shown or queued.
void HookError(const char* text)
{
    Put(TypeErrorNoLog, text, false);
}

// Calls UI.<name>(text, flag), or UI.<name>(flag) when text is null, and discards whatever the
// script returns; does nothing before the script state exists.
void CallUI(const char* name, const char* text, bool flag)
{
    if (g_pLua == nullptr)
        return;
    YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
    LuaIgnore result;
    if (text != nullptr)
        LuaCallFunction(g_pLua, result, "UI", name, text, flag);
    else
        LuaCallFunction(g_pLua, result, "UI", name, flag);
}
} // namespace

void Console::Done()
{
    if (g_pLua == nullptr)
        return;
    YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
    LuaIgnore result;
    LuaCallFunction(g_pLua, result, "UI", "DestroyConsole");
}

bool Console::IsInited()
{
    return g_bConsoleInited.m_Value;
}

void Console::SetLogVisible(bool visible)
{
    CallUI("ShowConsoleLog", nullptr, visible);
}

void Console::AddLogText(const char* text, bool flag)
{
    CallUI("AddConsoleLog", text, flag);
}

// Stops as soon as the console is no longer ready, leaving the rest queued.
void DumpConsoleBuffer()
{
    YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
    while (IsReady() && !s_buffer.empty())
    {
        std::pair<ConsolePrintType, std::string> entry = std::move(s_buffer.front());
        s_buffer.pop_front();
        Show(entry.first, entry.second.c_str());
    }
}

// A script reference found by YOK::ScanFileName becomes the host path, then "(line)", then the
// text around the reference; text without a reference comes back unchanged.
std::string FormatConsoleLogLine(const char* text)
{
    text = text != nullptr ? text : "";
    // Sized to the whole text so any file name cut from it fits, then trimmed to its terminator
    // after the scan.
    std::string file(std::strlen(text) + 1, '\0');
    int line = 0;
    char* rest = nullptr;
    const char* start = YOK::ScanFileName(text, "lua", file.data(), line, &rest);
    if (start == nullptr)
        return text;
    file.resize(std::strlen(file.c_str()));
    std::string message = std::string(text, start) + (rest != nullptr ? rest : "");
    if (message.size() > 4000)
        message.resize(4000);
    char number[16];
    // Sixteen bytes hold the longest int, "(-2147483648)", and its terminator.
    std::snprintf(number, sizeof number, "(%d)", line);
    return YOK::Debug::OSPath(file.c_str()) + number + message;
}

void InstallConsole()
{
    SetConsoleSink(Sink);
    YOK::Debug::SetConsoleHooks(HookPrint, HookError);
}

// Both sources are disconnected before the queue is emptied, so no line can be queued after the
// clear.
void UninstallConsole()
{
    SetConsoleSink(nullptr);
    YOK::Debug::SetConsoleHooks(nullptr, nullptr);
    YOK::CCriticalSectionGuard lock(s_LuaAndGameStateCS);
    s_buffer.clear();
}

} // namespace ZEK

// Goes straight to Put: the line is shown or queued without logging, and the queue is not drained
// first.
void ConsoleErrorNoLog(const char* text)
{
    ZEK::Put(ZEK::TypeErrorNoLog, text, false);
}
