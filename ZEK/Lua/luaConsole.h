#pragma once

// The engine console as the script host sees it. The application shell connects its console with
// SetConsoleSink; until then lines go to the log only (error lines always do).

namespace ZEK
{

enum class ConsoleLine
{
    Print,      // shown and logged
    PrintNoLog, // shown only
    Error       // shown and logged as an error
};

using ConsoleSink = void (*)(ConsoleLine kind, const char* text);
// Installs the console (null disconnects it) and returns the previous one.
ConsoleSink SetConsoleSink(ConsoleSink sink);

// The program's echo of the logged console lines (prints and errors), e.g. to its standard output; null: none.
using ConsoleEcho = void (*)(ConsoleLine kind, const char* text);
void SetConsoleEcho(ConsoleEcho echo);

} // namespace ZEK

void ConsolePrint(const char* text);
void ConsolePrintNoLog(const char* text);
void ConsoleError(const char* text);
