/*
 * Routes console lines. Each line goes to the installed sink if there is one, and otherwise to the
 * debug log. Print and error lines are then also handed to the echo.
 */
#include "luaConsole.h"

#include "crDebug.h"

#include <atomic>

namespace ZEK
{

namespace
{
ConsoleSink s_consoleSink = nullptr;
std::atomic<ConsoleEcho> s_consoleEcho{nullptr};
}

void SetConsoleEcho(ConsoleEcho echo)
{
    s_consoleEcho = echo;
}

static void ToEcho(ConsoleLine kind, const char* text)
{
    // A null text reaches the echo as an empty string.
    if (const ConsoleEcho echo = s_consoleEcho.load())
        echo(kind, text != nullptr ? text : "");
}

ConsoleSink SetConsoleSink(ConsoleSink sink)
{
    ConsoleSink old = s_consoleSink;
    s_consoleSink = sink;
    return old;
}

// The installed console shows and logs the line itself; without one it is only logged here.
static bool ToSink(ConsoleLine kind, const char* text)
{
    if (s_consoleSink == nullptr)
        return false;
    s_consoleSink(kind, text != nullptr ? text : "");
    return true;
}

} // namespace ZEK

void ConsolePrint(const char* text)
{
    if (!ZEK::ToSink(ZEK::ConsoleLine::Print, text))
        DbgCat_Debug.Print("%s", text != nullptr ? text : "");
    ZEK::ToEcho(ZEK::ConsoleLine::Print, text);
}

// There is no log fallback and no echo here: without a sink the line is dropped.
void ConsolePrintNoLog(const char* text)
{
    ZEK::ToSink(ZEK::ConsoleLine::PrintNoLog, text);
}

void ConsoleError(const char* text)
{
    if (!ZEK::ToSink(ZEK::ConsoleLine::Error, text))
        DbgCat_Debug.Error("%s", text != nullptr ? text : "");
    ZEK::ToEcho(ZEK::ConsoleLine::Error, text);
}
