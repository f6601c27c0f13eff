/*
 * Formats lines for named log categories and sends each one to a buffered log file, the debugger
 * output and the console hooks, as the category's flags choose. Each Category links itself into
 * one process-wide list when it is constructed, and SetCategoryEnabled walks that list by name.
 * Init must run first to name and open the file. Until then, and when no log folder is given,
 * AppendToLog drops every line, while debugger and console output still work. One lock guards the
 * buffer and the file; Error flushes at once, and Done flushes and closes.
 */
#include "crDebug.h"

#include "crError.h"
#include "crHostFiles.h"
#include "crProcessorInfo.h"
#include "crSync.h"
#include "crSystem.h"
#include "crTime.h"

#include <brixwin_stdio.h>
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace YOK
{
namespace Debug
{

// Switches debugger output for every category; ToDebugger also requires g_bDebugPrintsEnabled.
bool m_bOutputDebugString = true;
bool m_bAssertMessage = true;
bool m_bLuaErrorMessage = true;
bool m_bInAssert = false;
// The source position set by SetFileLine and handed to the critical handler; it stays "DEBUG" and
// 0 until the first call.
const char* g_pchFile = "DEBUG";
uint32_t g_uLine = 0;

namespace
{

// A line goes to the file only once it would push the fill past this size.
constexpr uint32_t kLogBufferSize = 65536;
// Print cuts its formatted text to kPrintSize - 2 characters before the line feed is added.
constexpr size_t kPrintSize = 16280;
constexpr size_t kErrorSize = 2048;
// The number of newest log files that RotateLogs leaves in the folder.
constexpr size_t kKeptLogs = 20;

// Head of the category list; each new Category goes in front, so the list runs newest first.
Category* s_head = nullptr;
CriticalHandler s_criticalHandler = nullptr;
ConsoleHook s_consolePrint = nullptr;
ConsoleHook s_consoleError = nullptr;
bool s_errorRaised = false;

char s_logFolder[1024];
char s_crashFolder[1024];
char s_dumpFile[1024];
char s_logFile[1024];
HostFiles::File* s_file = nullptr;
char s_buffer[kLogBufferSize];
// Bytes of s_buffer in use; the terminator after them is not counted, and the next append
// overwrites it.
uint32_t s_fill = 0;
// Taken at static initialisation; the header shows it and Done prints the time elapsed since.
const uint32_t s_startTime = YOK::GetTickCount();

// Guards the log buffer and the file: appends come from every engine thread.
CCriticalSection& LogLock()
{
    static CCriticalSection lock("log");
    return lock;
}

// The caller holds the lock.
void WriteBuffered()
{
    if (s_file != nullptr && s_fill != 0)
        HostFiles::Write(s_file, s_buffer, s_fill); // a failed write is ignored; the buffer empties anyway
    s_fill = 0;
}

void AppendToLog(const char* text)
{
    CCriticalSectionGuard guard(LogLock());
    if (s_file == nullptr)
        return;
    const size_t length = std::strlen(text);
    // The terminator is counted here, so a line of exactly 65,535 characters still goes through
    // the buffer.
    if (length + 1 > kLogBufferSize)
    {
        // Larger than the whole buffer: out with what is there, then the line on its own.
        WriteBuffered();
        HostFiles::Write(s_file, text, uint32_t(length));
        return;
    }
    // Example: with 65,530 bytes filled, a 10-character line needs 11 more and exceeds 65,536, so
    // the buffer is written first and the line starts at offset 0.
    if (s_fill + length + 1 > kLogBufferSize)
        WriteBuffered();
    // Copies the terminator too, so the buffer always holds a terminated string, yet s_fill
    // advances by the length only.
    std::memcpy(s_buffer + s_fill, text, length + 1);
    s_fill += uint32_t(length);
}

void ToDebugger(const char* text)
{
    // Both switches must be on; the callers check the category's FlagDebugger.
    if (m_bOutputDebugString && g_bDebugPrintsEnabled)
        OutputDebugStringA(text);
}

// Formats into buffer (cut at size - 1 characters, terminated); with a line feed appended when asked.
void FormatLine(char* buffer, size_t size, const char* format, va_list args, bool lineFeed)
{
    // Giving the formatter size - 1 keeps the text to at most size - 2 characters, so the line
    // feed and its terminator still fit within size.
    if (brixwin_vsnprintf(buffer, size - 1, format, args) < 0)
        buffer[size - 1] = 0;
    buffer[size - 1] = 0;
    if (!lineFeed)
        return;
    const size_t n = std::strlen(buffer);
    // An empty text becomes a lone line feed.
    if (n == 0 || buffer[n - 1] != '\n')
    {
        buffer[n] = '\n';
        buffer[n + 1] = 0;
    }
}

} // namespace

// The list holds only pointers, and nothing here ever unlinks a Category.
Category::Category(const char* name, uint32_t flags) : m_flags(flags), m_name(name), m_next(s_head)
{
    s_head = this;
}

void Category::Print(const char* format, ...)
{
    // A null or empty format prints nothing, not even a line feed.
    if (format == nullptr || *format == 0)
        return;
    // Room for the cut text, the line feed and the terminator.
    std::vector<char> text(kPrintSize + 2);
    va_list args;
    va_start(args, format);
    FormatLine(text.data(), kPrintSize, format, args, true);
    va_end(args);
    // The log file always gets the line; the debugger only with FlagDebugger; the console only
    // with FlagConsole and an installed hook.
    if (m_flags & FlagDebugger)
        ToDebugger(text.data());
    AppendToLog(text.data());
    if ((m_flags & FlagConsole) && s_consolePrint != nullptr)
        s_consolePrint(text.data());
}

void Category::Error(const char* format, ...)
{
    const char* body = format != nullptr ? format : "";
    std::string full;
    const std::string tag = std::string("[") + m_name + " Error] ";
    // Example: category "Debug" with "%s(%d)bad value" gives the format "%s(%d): [Debug Error] bad
    // value\n", so the file and line arguments still fill the first two conversions.
    if (std::strncmp(body, "%s(%d)", 6) == 0)
        full = "%s(%d): " + tag + (body + 6);
    else
        full = tag + body;
    // full is never empty, because the tag is always part of it.
    if (full.back() != '\n')
        full += '\n';
    char text[kErrorSize];
    va_list args;
    va_start(args, format);
    // No line feed is requested because full already ends with one; a result over 2,046 characters
    // is cut and then loses it.
    FormatLine(text, sizeof(text), full.c_str(), args, false);
    va_end(args);
    if (m_flags & FlagDebugger)
        ToDebugger(text);
    AppendToLog(text);
    // Stays set for the rest of the run; IsErrorRaised reports it.
    s_errorRaised = true;
    // An error may be the last line before the process ends: it reaches the disk at once.
    FlushLogfile();
    if ((m_flags & FlagConsole) && s_consoleError != nullptr)
        s_consoleError(text);
}

// Ignores the category's flags: it goes to the debugger (subject to the global switches) and the
// log, adds no line feed, and never reaches the console.
void Category::Critical(const char* format, ...)
{
    char text[kErrorSize];
    va_list args;
    va_start(args, format);
    FormatLine(text, sizeof(text), format != nullptr ? format : "", args, false);
    va_end(args);
    ToDebugger(text);
    AppendToLog(text);
    if (s_criticalHandler != nullptr)
        s_criticalHandler(text, g_pchFile, int(g_uLine));
}

Category* GetFirstCategory()
{
    return s_head;
}

bool SetCategoryEnabled(const char* name, bool enabled)
{
    bool found = false;
    // Every category with that name is switched, so duplicates all change; a null name matches
    // none.
    for (Category* c = s_head; c != nullptr; c = c->GetNext())
        if (name != nullptr && std::strcmp(c->GetName(), name) == 0)
        {
            c->SetEnabled(enabled);
            found = true;
        }
    return found;
}

CriticalHandler SetCriticalHandler(CriticalHandler handler)
{
    CriticalHandler previous = s_criticalHandler;
    s_criticalHandler = handler;
    return previous;
}

void SetConsoleHooks(ConsoleHook print, ConsoleHook error)
{
    s_consolePrint = print;
    s_consoleError = error;
}

bool SetFileLine(const char* file, unsigned int line)
{
    g_pchFile = file;
    g_uLine = line;
    // Answers false so the call can sit behind "&& !" in a log statement's condition without
    // changing its outcome.
    return false;
}

void BuildErrorBoxTemplate(); // crErrorBox.cpp

namespace
{

void CopyText(char (&out)[1024], const char* text)
{
    // A null text becomes empty; a longer one is cut at 1,023 characters.
    brixwin_snprintf(out, sizeof(out), "%s", text != nullptr ? text : "");
    out[sizeof(out) - 1] = 0;
}

// Creates the folder and each missing folder above it; true when it exists afterwards.
bool CreateFolderPath(const char* path)
{
    const std::string full(path);
    bool exists = false;
    // The search starts at index 1 so a leading separator gives no empty prefix. Example: "a\b\c\"
    // creates "a", "a\b" and "a\b\c", then the full path; the results of the intermediate calls
    // are ignored.
    for (size_t at = full.find_first_of("/\\", 1); at != std::string::npos; at = full.find_first_of("/\\", at + 1))
        HostFiles::CreateFolder(full.substr(0, at).c_str(), exists);
    return HostFiles::CreateFolder(full.c_str(), exists) || exists;
}

// Deletes the oldest log files of the folder until the newest kKeptLogs remain.
void RotateLogs(const char* folder)
{
    // Lists only the files the listing matches with ".log", so other files in the folder are never
    // deleted.
    std::vector<HostFiles::FoundFile> logs = HostFiles::ListFiles(folder, ".log");
    if (logs.size() <= kKeptLogs)
        return;
    // Oldest first; names (which carry the start time) settle equal times.
    std::sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) {
        return a.creationTime != b.creationTime ? a.creationTime < b.creationTime : a.name < b.name;
    });
    // Example: with 25 logs, indices 0 to 4 (the five oldest) are deleted; each name is appended
    // to the folder as given.
    for (size_t i = 0; i + kKeptLogs < logs.size(); ++i)
        HostFiles::DeleteFile((std::string(folder) + logs[i].name).c_str());
}

// A name not taken yet: <folder><date>-<stamp>.log, else with "-1", "-2", ... before the extension.
void ChooseLogName(uint32_t stamp)
{
    const time_t now = time(nullptr);
    struct tm local = {};
    localtime_r(&now, &local);
    // The log folder, then local <yyyymmdd>-<hh.mm.ss>, then the stamp as eight hex digits.
    brixwin_snprintf(s_logFile, sizeof(s_logFile), "%s%d%02d%02d-%02d.%02d.%02d-%08x.log", s_logFolder,
                     local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec, stamp);
    s_logFile[sizeof(s_logFile) - 1] = 0;
    if (!HostFiles::FileExists(s_logFile))
        return;
    std::string stem(s_logFile);
    // Drops ".log" so the counter goes before the extension; counters rise from 1 until a free
    // name turns up.
    stem.resize(stem.size() - 4);
    for (unsigned counter = 1;; ++counter)
    {
        brixwin_snprintf(s_logFile, sizeof(s_logFile), "%s-%u%s", stem.c_str(), counter, ".log");
        s_logFile[sizeof(s_logFile) - 1] = 0;
        if (!HostFiles::FileExists(s_logFile))
            return;
    }
}

void WriteHeader(const char* exePath, int32_t stamp)
{
    // Every header line goes through DbgCat_Debug, so the header reaches the log only while that
    // category is enabled.
    auto line = [](const char* format, auto... args) {
        if (DbgCat_Debug.IsEnabled())
            DbgCat_Debug.Print(format, args...);
    };
    line("*** executable info\r\n");
    line("Name:          \t%s\r\n", exePath);
    line("Timestamp:     \t%x\r\n", unsigned(stamp));
    // A null answer gives an empty date; the trailing line feed is removed below because the
    // format adds "\r\n".
    std::string date = _ctime32(&stamp) != nullptr ? _ctime32(&stamp) : "";
    if (!date.empty() && date.back() == '\n')
        date.pop_back();
    line("Date:          \t%s\r\n", date.c_str());
    line("\r\n");
    line("\r\n");

    line("*** hardware info\r\n");
    line("CPU           \t%s\r\n", CProcessorInfo().GetProcessorDescription().c_str());
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    line("CPU count     \t%d\r\n", int(system.dwNumberOfProcessors));
    MEMORYSTATUS memory = {};
    memory.dwLength = sizeof(memory);
    GlobalMemoryStatus(&memory);
    // Rounded up to whole MiB: 0xFFFFF is added before the shift, so 1.5 MiB shows as 2.
    line("Phys. Memory   \t%d MBytes\r\n", int((uint64_t(memory.dwTotalPhys) + 0xFFFFF) >> 20));
    line("Memory In Use  \t%d%%\r\n", int(memory.dwMemoryLoad));
    line("Disk Free      \t%d MBytes\r\n", int(HostFiles::GetFreeDiskBytes("c:\\") >> 20));
    line("\r\n");
    line("\r\n");

    line("*** OS info\r\n");
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExA(&version);
    // Platform 2 is the NT family and 1 the Windows 95 family; every NT of major version 6 or
    // above is reported as Vista.
    if (version.dwPlatformId == 2)
    {
        if (version.dwMajorVersion >= 6)
            line("Windows Vista\r\n");
        else if (version.dwMajorVersion == 5)
            line(version.dwMinorVersion != 0 ? "Windows XP\r\n" : "Windows 2000\r\n");
        else
            line("OS             \tWindows NT\r\n");
    }
    else if (version.dwPlatformId == 1)
    {
        // Any 4.x with a nonzero minor number, or a major above 4, is named Windows 98.
        if (version.dwMajorVersion > 4 || (version.dwMajorVersion == 4 && version.dwMinorVersion != 0))
            line("OS             \tWindows 98\r\n");
        else
            line("OS             \tWindows 95\r\n");
    }
    else
        line("OS             \tWindows 3x\r\n");
    line("Version        \t%d.%d.%d %s\r\n", int(version.dwMajorVersion), int(version.dwMinorVersion),
         int(version.dwBuildNumber), version.szCSDVersion);
    line("MyDocs folder: \t%s\r\n", GetDocumentsFolder().c_str());
    line("AppData folder:\t%s\r\n", GetAppDataFolder().c_str());
    line("\r\n");
    line("\r\n");

    line("*** Debug::Init()\r\n");
    line("Time           \t%u milliseconds\r\n", s_startTime);
    line("\r\n");
    line("\r\n");
}

} // namespace

void Init(const char* logFolder, const char* crashFolder, const char* dumpFile)
{
    {
        // The copies and the emptied buffer happen under the lock because other threads may
        // already be appending.
        CCriticalSectionGuard guard(LogLock());
        CopyText(s_logFolder, logFolder);
        CopyText(s_crashFolder, crashFolder);
        CopyText(s_dumpFile, dumpFile);
        s_logFile[0] = 0;
        s_fill = 0;
    }
    BuildErrorBoxTemplate();

    // No folder of its own: never rotate the *.log files of the temporary or current folder.
    if (s_logFolder[0] == 0)
        return;
    // The folders above the log folder may not exist yet on a first run.
    if (!CreateFolderPath(s_logFolder))
    {
        std::string temp;
        if (!HostFiles::GetTempFolder(temp))
            return;
        // The retry puts the temporary folder's path in front of the given log folder.
        CopyText(s_logFolder, (temp + s_logFolder).c_str());
        if (!CreateFolderPath(s_logFolder))
            return;
    }
    // Old logs are pruned before this run's file exists, so the newest 20 earlier ones remain
    // beside it.
    RotateLogs(s_logFolder);

    char exePath[1024] = {};
    const DWORD n = GetModuleFileNameA(nullptr, exePath, sizeof(exePath));
    // GetModuleFileNameA answers the full buffer size when it cuts the path, and the terminator
    // then goes in the last byte.
    exePath[n < sizeof(exePath) ? n : sizeof(exePath) - 1] = 0;
    // The executable's link time stamp; this platform has none, so a constant stands for it.
    const int32_t stamp = 5;
    ChooseLogName(uint32_t(stamp));
    {
        CCriticalSectionGuard guard(LogLock());
        // Set under the lock because AppendToLog tests s_file.
        s_file = HostFiles::CreateForWriting(s_logFile);
    }
    // Written after the file is open so its lines reach it.
    WriteHeader(exePath, stamp);
}

void Done()
{
    // These lines are printed before the guard below is taken, since Print takes the lock itself.
    if (DbgCat_Debug.IsEnabled())
    {
        DbgCat_Debug.Print("\r\n");
        DbgCat_Debug.Print("\r\n");
        DbgCat_Debug.Print("*** Debug::Done()\r\n");
        DbgCat_Debug.Print("Time (ms)\t%u\r\n", YOK::GetTickCount() - s_startTime);
        DbgCat_Debug.Print("\r\n");
        DbgCat_Debug.Print("\r\n");
    }
    CCriticalSectionGuard guard(LogLock());
    if (s_file == nullptr)
        return;
    WriteBuffered();
    HostFiles::Close(s_file);
    s_file = nullptr;
}

const char* GetLogfile()
{
    return s_logFile;
}

void FlushLogfile()
{
    CCriticalSectionGuard guard(LogLock());
    if (s_file == nullptr)
        return;
    WriteBuffered();
    HostFiles::Flush(s_file);
}

bool FlushLogfileAtCrash()
{
    // The crashed thread may hold the lock: then the buffered lines stay where they are.
    if (!LogLock().TryEnter())
        return false;
    if (s_file != nullptr)
    {
        WriteBuffered();
        HostFiles::Flush(s_file);
    }
    // Pairs with the successful TryEnter above; no guard object is used on this path.
    LogLock().Leave();
    return true;
}

bool IsErrorRaised()
{
    return s_errorRaised;
}

void Try(void (*fn)(), void (*)())
{
    fn();
}

void SetCrashFolder(const char* folder)
{
    CopyText(s_crashFolder, folder);
}

void SetDumpFile(const char* file)
{
    CopyText(s_dumpFile, file);
}

const char* GetCrashFolder()
{
    return s_crashFolder;
}

const char* GetDumpFile()
{
    return s_dumpFile;
}

uint32_t GetLogBufferFill()
{
    CCriticalSectionGuard guard(LogLock());
    return s_fill;
}

} // namespace Debug
} // namespace YOK

// Flags 5 are FlagLog | FlagDebugger: log file and debugger, not the console.
YOK::Debug::Category DbgCat_Assert("Assert", 5);
YOK::Debug::Category DbgCat_Debug("Debug", 5);
// Switched by the configuration file only: nothing in this system writes to them.
YOK::Debug::Category DbgCat_System("System", 5);
YOK::Debug::Category DbgCat_memDbgAlloc("memDbgAlloc", 5);
YOK::Debug::Category DbgCat_AllocStats("AllocStats", 5);
