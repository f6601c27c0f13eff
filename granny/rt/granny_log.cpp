/*
 * Keeps the runtime's log sinks, a host callback and a file name, plus per-origin mute flags. Each
 * message is formatted as "file(line): text" in a 1024-byte buffer. Ignored messages, muted
 * origins and calls with no sink return before formatting. The file gets the full line; the
 * callback gets only the text after the prefix.
 */
#include "granny_log.h"

#include <stdarg.h>

#include "granny_file_writer.h"
#include "granny_string.h"
#include "granny_string_formatting.h"

namespace granny
{

log_callback LogCallback = {nullptr, nullptr};

namespace
{
bool s_Muted[OnePastLastMessageOrigin];
char s_LogFileName[512];
// Set while appending, so a message logged during the file write is not written to the file again.
bool s_WritingLogFile;
} // namespace

void SetLogCallback(const log_callback& callback)
{
    LogCallback = callback;
}

void GetLogCallback(log_callback* callback)
{
    if (callback)
        *callback = LogCallback;
}

void SetLogFileName(const char* fileName)
{
    s_LogFileName[0] = 0;
    // A name too long for the buffer leaves file logging off rather than being truncated.
    if (fileName && StringLength(fileName) < (int32)sizeof(s_LogFileName))
        CopyString(fileName, s_LogFileName);
}

void SetLogMuted(int32 origin, bool muted)
{
    if (origin >= 0 && origin < OnePastLastMessageOrigin)
        s_Muted[origin] = muted;
}

void _Log(log_message_type type, int32 origin, const char* sourceFile, int32 sourceLine, const char* format, ...)
{
    if (type == IgnoredLogMessage)
        return;
    if (origin >= 0 && origin < OnePastLastMessageOrigin && s_Muted[origin])
        return;
    if (!LogCallback.Function && !s_LogFileName[0])
        return;

    char buffer[1024];
    uint32 prefix = ConvertToStringVar(sizeof(buffer), buffer, "%s(%d): ", sourceFile, sourceLine);
    va_list args;
    va_start(args, format);
    ConvertToStringList(sizeof(buffer) - prefix, buffer + prefix, format, args);
    va_end(args);

    if (s_LogFileName[0] && !s_WritingLogFile)
    {
        s_WritingLogFile = true;
        AppendStringToFile(s_LogFileName, buffer);
        s_WritingLogFile = false;
    }
    if (LogCallback.Function)
        LogCallback.Function(type, origin, sourceFile, sourceLine, buffer + prefix, LogCallback.UserData);
}

void LogParameterCheckFailed(int32 origin, const char* sourceFile, int32 sourceLine)
{
    _Log(ErrorLogMessage, origin, sourceFile, sourceLine, "Parameter check failed. (Verbose logging disabled)");
}

} // namespace granny
