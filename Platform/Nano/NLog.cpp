/*
 * Sends each message, under one lock, to the installed handler or else to standard error. Messages
 * from different threads therefore never interleave, and replacing the handler never races a
 * write.
 */
#include "NLog.h"

#include <cstdio>
#include <mutex>

namespace
{
std::mutex& LogMutex()
{
    static std::mutex mutex;
    return mutex;
}

NLog::Handler& LogHandler()
{
    static NLog::Handler handler;
    return handler;
}
} // namespace

void NLog::Write(const NString& message)
{
    std::lock_guard<std::mutex> lock(LogMutex());
    if (LogHandler())
        LogHandler()(message);
    else
        std::fprintf(stderr, "%s\n", message.GetUTF8());
}

void NLog::SetHandler(Handler handler)
{
    std::lock_guard<std::mutex> lock(LogMutex());
    LogHandler() = std::move(handler);
}
