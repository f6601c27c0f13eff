/*
 * Writes the cloud sync log, and converts the savestamp to and from text. CloudSyncLog formats its
 * message first and looks up the core's log folder outside the lock. Then, under a recursive
 * mutex, it opens, reopens or reuses one shared FILE before appending a timestamped line. The
 * savestamp pair turns a timestamp into decimal text with a trailing newline and zero byte, and
 * parses leading digits back.
 */
#include "RemoteStorage/CVodirNetCloudSyncLog.h"

#include "Core/CVodirNetCore.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

namespace
{
std::recursive_mutex sLogLock;
std::string sLogFolder; // the folder the open attempt was made for
// Set after the first open attempt, even a failed one. A missing folder is therefore not retried
// until a non-empty, different folder is reported.
bool sTried = false;
FILE* sLog = nullptr;

void WriteLine(const std::string& message)
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::fprintf(sLog, "[%02d/%02d %02d:%02d:%02d] %s\n", local.tm_mday, local.tm_mon + 1, local.tm_hour,
                 local.tm_min, local.tm_sec, message.c_str());
    std::fflush(sLog);
}
} // namespace

void CloudSyncLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    // The first vsnprintf only measures the length, using a copy because the list cannot be used
    // twice. A length of 0 or an error leaves the message empty, but the line is still written.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string message;
    if (length > 0)
    {
        std::vector<char> buffer(size_t(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
        message.assign(buffer.data(), size_t(length));
    }
    va_end(arguments);

    const CVodirNetCore* core = CVodirNetService::Get<CVodirNetCore>();
    const std::string folder = core != nullptr ? core->GetLogFolder().GetPathUTF8() : std::string();

    std::lock_guard hold(sLogLock);
    // An empty folder after the first attempt keeps the current file, or keeps no file.
    if (!sTried || (!folder.empty() && folder != sLogFolder))
    {
        sTried = true;
        sLogFolder = folder;
        if (sLog != nullptr)
        {
            std::fclose(sLog);
            sLog = nullptr;
        }
        if (core != nullptr && core->GetLogFolder().IsDirectory())
        {
            sLog = std::fopen(core->GetLogFolder().GetChild("cloud_sync.log").GetPathUTF8().c_str(), "a");
            if (sLog != nullptr)
                WriteLine("Log initialised");
        }
    }
    if (sLog != nullptr)
        WriteLine(message);
}

namespace CloudSyncSavestamp
{
uint64_t Read(const NData& text, bool* valid)
{
    const std::string bytes = text.GetSize() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(text.GetData()), text.GetSize());
    uint64_t value = 0;
    size_t index = 0;
    // Reads leading digits only: "12345\n" stops at the newline and gives 12345. A value that
    // would pass 2^64−1 resets the index to 0, so the text reads as 0 and invalid.
    for (; index < bytes.size() && bytes[index] >= '0' && bytes[index] <= '9'; ++index)
    {
        const uint64_t digit = uint64_t(bytes[index] - '0');
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
        {
            index = 0;
            value = 0;
            break;
        }
        value = value * 10 + digit;
    }
    if (valid != nullptr)
        *valid = index > 0;
    return index > 0 ? value : 0;
}

NData Write(uint64_t timestamp)
{
    // For 42 this yields "42\n" plus the zero byte, four bytes in all; Read stops at the newline.
    std::string text = std::to_string(timestamp) + "\n";
    text.push_back('\0');
    return NData(text.size(), text.data());
}
} // namespace CloudSyncSavestamp
