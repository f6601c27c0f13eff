#pragma once

// The in-game console the scripts draw. Lines printed before it exists wait in a buffer and are shown in
// order once it does; shown lines are logged, a script reference in them as "<host path>(<line>)<message>".

#include <string>

namespace ZEK
{

class Console
{
  public:
    static void Init() {}
    // Tells the scripts to destroy their console.
    static void Done();
    // The engine variable "LuaConsole", set by the scripts once their console exists.
    static bool IsInited();
    static void SetLogVisible(bool visible);
    static void AddLogText(const char* text, bool flag);
};

// Connects the engine's console functions and YOK's console hooks to this console.
void InstallConsole();
// Disconnects them again and drops lines never shown.
void UninstallConsole();
// Shows the buffered lines when the console is ready.
void DumpConsoleBuffer();
// The log line of a shown console line.
std::string FormatConsoleLogLine(const char* text);

} // namespace ZEK

void ConsoleErrorNoLog(const char* text);
