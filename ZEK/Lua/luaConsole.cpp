#include "luaConsole.h"

#include "crDebug.h"

namespace ZEK
{

namespace
{
ConsoleSink s_consoleSink = nullptr;
}

ConsoleSink SetConsoleSink(ConsoleSink sink)
{
    ConsoleSink old = s_consoleSink;
    s_consoleSink = sink;
    return old;
}

static void ToSink(ConsoleLine kind, const char* text)
{
    if (s_consoleSink != nullptr)
        s_consoleSink(kind, text != nullptr ? text : "");
}

} // namespace ZEK

void ConsolePrint(const char* text)
{
    ZEK::ToSink(ZEK::ConsoleLine::Print, text);
    DbgCat_Debug.Print("%s", text != nullptr ? text : "");
}

void ConsolePrintNoLog(const char* text)
{
    ZEK::ToSink(ZEK::ConsoleLine::PrintNoLog, text);
}

void ConsoleError(const char* text)
{
    ZEK::ToSink(ZEK::ConsoleLine::Error, text);
    DbgCat_Debug.Error("%s", text != nullptr ? text : "");
}
