/*
 * Catches fatal signals and writes a crash report in a crash-log text layout, which a later run
 * reads back as the pending report. Prepare builds, while allocation is still allowed, everything
 * the handler needs: the two report paths, the fixed header and system lines, and a table of
 * loaded modules. InstallHandlers then registers HandleSignal on an alternate stack and keeps the
 * earlier actions in gPrevious. When a signal arrives, HandleSignal writes the report once through
 * WriteReport, which uses only write-based helpers and no allocation, then restores the earlier
 * action so that it takes the signal. The remaining static methods find, read and delete the
 * pending file.
 */
#include "Analytics/CCrashCatcher.h"

#include "Files/CVodirBundle.h"
#include "System/CSystemUtilities.h"

#include "NFileUtilities.h"
#include "NUUID.h"

#include <libunwind.h>

#include <fcntl.h>
#include <link.h>
#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// The caught signals; gPrevious is indexed in this order, and GetSignalIndex maps a signal back to
// its slot.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t kSignalCount = sizeof(kSignals) / sizeof(kSignals[0]);
constexpr int kMaxFrames = 128;
constexpr size_t kAlternateStackSize = 256 * 1024;
constexpr const char* kPendingName = "Pending.crash";
// The report is written under this name first and renamed to the pending name when complete, so a
// half-written report never appears as pending.
constexpr const char* kWritingName = "Pending.crash.part";

std::mutex gSetupLock;
NFile gFolder; // guarded by gSetupLock
bool gPlugIn = false;
bool gInstalled = false;
// True only after a Prepare whose paths fit; InstallHandlers refuses to run before that.
bool gPrepared = false;
// Set by LoadPendingReport after a successful read; atomic because any thread may ask.
std::atomic<bool> gProcessed{false};

// Read by the handler: filled before the handlers are installed, never freed.
char gPendingPath[PATH_MAX];
char gWritingPath[PATH_MAX];
const std::string* gHeader = nullptr;      // the fixed lines before "Date/Time:"
const std::string* gSystemLines = nullptr; // "OS Version:" and after, up to the exception
// Every text the handler was ever given: a handler running on another thread may still read an old one.
std::deque<std::string> gTexts; // guarded by gSetupLock
struct sigaction gPrevious[kSignalCount];
alignas(16) char gAlternateStack[kAlternateStackSize];
// Set by the first signal handled and never cleared, so at most one report is written per process,
// even if the handler faults or another thread crashes at the same time.
volatile sig_atomic_t gHandling = 0;

// Async-signal-safe output.
void WriteText(int fd, const char* text, size_t size)
{
    // Loops because write may take only part of the buffer; it retries on EINTR and gives up on
    // any other error or a zero-byte write, leaving the report cut short.
    while (size > 0)
    {
        const ssize_t written = ::write(fd, text, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        size -= size_t(written);
    }
}

void WriteText(int fd, const char* text)
{
    WriteText(fd, text, std::strlen(text));
}

void WriteNumber(int fd, uint64_t value, unsigned base = 10, int minDigits = 1)
{
    char digits[32];
    int count = 0;
    // Fills digits from the buffer's end backwards, least significant first, and pads with zeros
    // until minDigits are written. Example: value 7, base 10, minDigits 3 gives "007"; value 0
    // with minDigits 1 gives "0".
    while (value != 0 || count < minDigits)
    {
        const unsigned digit = unsigned(value % base);
        digits[sizeof(digits) - 1 - count] = char(digit < 10 ? '0' + digit : 'a' + digit - 10);
        value /= base;
        ++count;
    }
    WriteText(fd, digits + sizeof(digits) - count, size_t(count));
}

void WriteAddress(int fd, uint64_t value)
{
    WriteText(fd, "0x");
    // Always 16 lower-case hex digits: 0x1000 is written as "0x0000000000001000".
    WriteNumber(fd, value, 16, 16);
}

// "2026-12-14 15:20:54.123 +0000" from the real-time clock, by arithmetic only.
void WriteDate(int fd)
{
    struct timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int64_t seconds = now.tv_sec;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Floor division for times before 1970: -1 second gives days -1 and rest 86399, that is
    // 23:59:59 of the previous day.
    if (rest < 0)
    {
        rest += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01.
    days += 719468;
    // Years are counted from 1 March so the leap day ends the year, and an era is a 146097-day
    // cycle of 400 years. Example: seconds 0 gives days 719468, era 4, dayOfEra 135080, yearOfEra
    // 369, dayOfYear 306 and monthIndex 10, so day 1, month 1 and year 369 + 1600 + 1 = 1970.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // Month indices 0 to 9 are March to December; 10 and 11 are January and February, which belong
    // to the next calendar year (the +1 below).
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    WriteNumber(fd, uint64_t(year), 10, 4);
    WriteText(fd, "-");
    WriteNumber(fd, uint64_t(month), 10, 2);
    WriteText(fd, "-");
    WriteNumber(fd, uint64_t(day), 10, 2);
    WriteText(fd, " ");
    WriteNumber(fd, uint64_t(rest / 3600), 10, 2);
    WriteText(fd, ":");
    WriteNumber(fd, uint64_t(rest / 60 % 60), 10, 2);
    WriteText(fd, ":");
    WriteNumber(fd, uint64_t(rest % 60), 10, 2);
    WriteText(fd, ".");
    // Milliseconds are truncated to three digits; the offset is fixed at +0000 because the
    // real-time clock is read as UTC seconds.
    WriteNumber(fd, uint64_t(now.tv_nsec / 1000000), 10, 3);
    WriteText(fd, " +0000\n");
}

// The loaded modules, listed while allocating is allowed.
struct Module
{
    uint64_t start;
    uint64_t end;
    char path[256];
    // AddModule leaves this null. It is pointed into path only after the module is copied into
    // gModules, because a pointer into the vector's copy would dangle.
    const char* shortName; // into path
};
constexpr size_t kMaxModules = 512;
Module gModules[kMaxModules];
size_t gModuleCount = 0;

const Module* FindModule(uint64_t address)
{
    // Linear search over half-open ranges [start, end); it returns the first match, or null for an
    // address outside every listed module.
    for (size_t i = 0; i < gModuleCount; ++i)
        if (address >= gModules[i].start && address < gModules[i].end)
            return &gModules[i];
    return nullptr;
}

int AddModule(struct dl_phdr_info* info, size_t, void* data)
{
    auto* modules = static_cast<std::vector<Module>*>(data);
    uint64_t start = UINT64_MAX;
    uint64_t end = 0;
    // A module's range runs from the lowest to the highest loadable segment, offset by the load
    // address; a module with no PT_LOAD segment is skipped.
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD)
            continue;
        start = std::min<uint64_t>(start, info->dlpi_addr + header.p_vaddr);
        end = std::max<uint64_t>(end, info->dlpi_addr + header.p_vaddr + header.p_memsz);
    }
    if (start >= end)
        return 0;
    Module module{start, end, {}, nullptr};
    std::string path = (info->dlpi_name != nullptr && info->dlpi_name[0] != 0) ? info->dlpi_name : "";
    if (path.empty())
    {
        char self[PATH_MAX] = {};
        const ssize_t size = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
        path = size > 0 ? std::string(self, size_t(size)) : std::string("???");
    }
    // Paths longer than 255 bytes are cut; the zero-initialised array keeps its last byte as the
    // terminator.
    std::strncpy(module.path, path.c_str(), sizeof(module.path) - 1);
    modules->push_back(module);
    // Returning 0 lets dl_iterate_phdr go on to the next module.
    return 0;
}

void ListModules()
{
    std::vector<Module> modules;
    ::dl_iterate_phdr(&AddModule, &modules);
    sigset_t all;
    sigset_t previousMask;
    sigfillset(&all);
    // Signals are blocked on this thread while the table is overwritten, so a handler running here
    // never sees a half-copied table. At most 512 modules are kept, and later ones are dropped.
    pthread_sigmask(SIG_BLOCK, &all, &previousMask);
    gModuleCount = std::min(modules.size(), kMaxModules);
    for (size_t i = 0; i < gModuleCount; ++i)
    {
        gModules[i] = modules[i];
        const char* slash = std::strrchr(gModules[i].path, '/');
        gModules[i].shortName = slash != nullptr ? slash + 1 : gModules[i].path;
    }
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
}

void WriteBacktrace(int fd, void* signalContext)
{
    unw_context_t context;
    unw_cursor_t cursor;
    bool ready = false;
    // Starts at the frame that faulted rather than inside this handler (the context is the system's
    // ucontext_t on this platform).
    static_assert(sizeof(unw_context_t) == sizeof(ucontext_t));
    // With a signal context, the unwind starts at the interrupted frame; without one, or when that
    // setup fails, it starts from this function's own context.
    if (signalContext != nullptr)
    {
        std::memcpy(&context, signalContext, sizeof(context));
        ready = unw_init_local2(&cursor, &context, UNW_INIT_SIGNAL_FRAME) == 0;
    }
    if (!ready)
    {
        if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0)
        {
            // When no context at all can be had, one placeholder frame is written so the section
            // is never empty.
            WriteText(fd, "0   ???                           0x0000000000000000\n");
            return;
        }
    }

    // At most 128 frames are written; the loop also ends when unw_step reports no further frame or
    // an error.
    for (int frame = 0; frame < kMaxFrames; ++frame)
    {
        unw_word_t ip = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &ip);
        // "0   module   0x00007f...   0x00007f... + 1234": address, module start and offset, named later
        // from the binary images below (looking symbols up here could allocate).
        const Module* module = FindModule(uint64_t(ip));
        WriteNumber(fd, uint64_t(frame));
        // Pads the frame number to four columns for numbers below 1000; the offset from the
        // module's start below is written in decimal.
        WriteText(fd, frame < 10 ? "   " : frame < 100 ? "  " : " ");
        WriteText(fd, module != nullptr ? module->shortName : "???");
        WriteText(fd, "   ");
        WriteAddress(fd, uint64_t(ip));
        if (module != nullptr)
        {
            WriteText(fd, " ");
            WriteAddress(fd, module->start);
            WriteText(fd, " + ");
            WriteNumber(fd, uint64_t(ip) - module->start);
        }
        WriteText(fd, "\n");
        if (unw_step(&cursor) <= 0)
            break;
    }
}

void WriteReport(int signal, siginfo_t* info, void* signalContext)
{
    // The part file is truncated on open, so a leftover from an earlier failed write is replaced;
    // if it cannot be opened, no report is written.
    const int fd = ::open(gWritingPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // gHeader and gSystemLines are non-null here because handlers are installed only after a
    // successful Prepare.
    WriteText(fd, gHeader->data(), gHeader->size());
    WriteText(fd, "Process ID:          ");
    WriteNumber(fd, uint64_t(::getpid()));
    WriteText(fd, "\nDate/Time:           ");
    WriteDate(fd);
    WriteText(fd, gSystemLines->data(), gSystemLines->size());
    WriteText(fd, "Exception Type:  ");
    const char* name = CCrashCatcher::GetSignalName(signal);
    WriteText(fd, name != nullptr ? name : "SIGNAL");
    WriteText(fd, "\nException Codes: ");
    const int code = info != nullptr ? info->si_code : 0;
    // si_code may be negative for signals sent by a process. The sign is written separately
    // because WriteNumber takes an unsigned value, so -6 is written as "-6".
    if (code < 0)
        WriteText(fd, "-");
    WriteNumber(fd, uint64_t(code < 0 ? -int64_t(code) : int64_t(code)));
    WriteText(fd, " at ");
    WriteAddress(fd, info != nullptr ? uint64_t(reinterpret_cast<uintptr_t>(info->si_addr)) : 0);
    WriteText(fd, "\nCrashed Thread:  0\n\nThread 0 Crashed:\n");
    WriteBacktrace(fd, signalContext);
    WriteText(fd, "\nBinary Images:\n");
    for (size_t i = 0; i < gModuleCount; ++i)
    {
        WriteAddress(fd, gModules[i].start);
        WriteText(fd, " - ");
        WriteAddress(fd, gModules[i].end);
        WriteText(fd, " ");
        WriteText(fd, gModules[i].shortName);
        WriteText(fd, " ");
        WriteText(fd, gModules[i].path);
        WriteText(fd, "\n");
    }
    ::fsync(fd);
    ::close(fd);
    ::rename(gWritingPath, gPendingPath);
}

size_t GetSignalIndex(int signal)
{
    for (size_t i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signal)
            return i;
    // kSignalCount means "not one of ours", and HandleSignal then falls back to the default
    // action.
    return kSignalCount;
}

void HandleSignal(int signal, siginfo_t* info, void* signalContext)
{
    // errno is restored on exit because write, open and the other calls may change it under the
    // interrupted code.
    const int savedErrno = errno;
    if (gHandling == 0)
    {
        gHandling = 1;
        // Unwinding may wait on a lock that the crashed thread held: the process ends regardless.
        ::alarm(10);
        WriteReport(signal, info, signalContext);
    }
    // The earlier handler (the default one, or a host's or a tool's) takes the signal from here: it is
    // raised again once this handler returns, or the faulting instruction runs again.
    const size_t index = GetSignalIndex(signal);
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, index < kSignalCount ? &gPrevious[index] : &fallback, nullptr);
    if (info == nullptr || info->si_code <= 0) // sent by a process (abort, kill): send it again
        ::raise(signal);
    errno = savedErrno;
}

NFile GetDefaultFolder()
{
    return NFileUtilities::GetDirectory(kNLocationCachedData).GetChild("CrashCatcher");
}

NFile GetPendingFile()
{
    std::lock_guard hold(gSetupLock);
    return (gFolder.IsValid() ? gFolder : GetDefaultFolder()).GetChild(kPendingName);
}

bool CopyPath(char* target, const std::string& path)
{
    // Needs room for the terminating zero: a path of PATH_MAX bytes or more is refused, and the
    // target is left unchanged.
    if (path.size() + 1 > PATH_MAX)
        return false;
    std::memcpy(target, path.c_str(), path.size() + 1);
    return true;
}

std::string Pad(const char* label)
{
    std::string text(label);
    // Pads the label with spaces to 21 columns, or cuts a longer one: "Process:" (8 characters)
    // gets 13 spaces.
    text.resize(21, ' ');
    return text;
}
} // namespace

void CCrashCatcher::SetFolder(const NFile& folder)
{
    std::lock_guard hold(gSetupLock);
    gFolder = folder;
}

NFile CCrashCatcher::GetFolder()
{
    std::lock_guard hold(gSetupLock);
    return gFolder.IsValid() ? gFolder : GetDefaultFolder();
}

void CCrashCatcher::SetIsPlugIn(bool plugIn)
{
    std::lock_guard hold(gSetupLock);
    gPlugIn = plugIn;
}

const char* CCrashCatcher::GetSignalName(int signal)
{
    switch (signal)
    {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGILL:
            return "SIGILL";
        case SIGFPE:
            return "SIGFPE";
        case SIGABRT:
            return "SIGABRT";
        case SIGTRAP:
            return "SIGTRAP";
        default:
            return nullptr;
    }
}

bool CCrashCatcher::Enable()
{
    // InstallHandlers runs only when Prepare succeeded.
    return Prepare() && InstallHandlers();
}

bool CCrashCatcher::Prepare()
{
    const NFile folder = GetFolder();
    // CreateDirectory's result is ignored and the IsDirectory check decides, so an existing folder
    // is accepted.
    NFile(folder).CreateDirectory();
    if (!folder.IsDirectory())
        return false;

    // Everything the handler reads is made here, while allocating is still allowed.
    CVodirBundle bundle{NFile()};
    const NString executable = bundle.GetInfoString("CFBundleExecutable");
    // Built before taking the lock, because the bundle and system queries allocate; the process
    // name falls back to "Vodir" when the bundle has no executable name.
    std::string header = Pad("Incident Identifier:") + NUUID().GetString().GetStdString() + "\n";
    header += Pad("Hardware Model:") + CSystemUtilities::GetModelName().GetStdString() + "\n";
    header += Pad("Process:") + (executable.IsEmpty() ? std::string("Vodir") : executable.GetStdString()) + "\n";
    header += Pad("Identifier:") + bundle.GetInfoString("CFBundleIdentifier").GetStdString() + "\n";
    header += Pad("Version:") + bundle.GetInfoString("CFBundleVersion").GetStdString() + "\n";
    header += Pad("Short version:") + bundle.GetInfoString("CFBundleShortVersionString").GetStdString() + "\n";
    header += Pad("Code Type:") + "X86-64\n";
    std::string system = Pad("OS Version:") + "iPhone OS " + std::to_string(CSystemUtilities::GetSystemVersionMajor()) +
                         "." + std::to_string(CSystemUtilities::GetSystemVersionMinor()) + "." +
                         std::to_string(CSystemUtilities::GetSystemVersionPatch()) + "\n";
    system += Pad("Report Version:") + "104\n\n";

    std::lock_guard hold(gSetupLock);
    const std::string folderPath = folder.GetPathUTF8() + "/";
    // The handler may run at any moment once installed: the texts are replaced only while none runs, and
    // the old ones are kept (a few hundred bytes per call).
    sigset_t all;
    sigset_t previousMask;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previousMask);
    // Both paths must fit. When one does not, the texts and module table are still replaced, but
    // gPrepared becomes false, so handlers cannot be installed.
    const bool pathsFit = CopyPath(gPendingPath, folderPath + kPendingName) &&
                          CopyPath(gWritingPath, folderPath + kWritingName);
    ListModules();
    // emplace_back on a deque leaves earlier elements where they are, so pointers to older texts
    // stay valid while new ones are added.
    gHeader = &gTexts.emplace_back(std::move(header));
    gSystemLines = &gTexts.emplace_back(std::move(system));
    pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);
    gPrepared = pathsFit;
    return pathsFit;
}

bool CCrashCatcher::InstallHandlers()
{
    if (!gPrepared)
        return false;
    // Later calls return true without changes, so the alternate stack is set only for the first
    // caller's thread.
    if (gInstalled)
        return true;

    stack_t stack{};
    stack.ss_sp = gAlternateStack;
    stack.ss_size = kAlternateStackSize;
    stack.ss_flags = 0;
    // The alternate stack lets the handler run even when the faulting thread has used up its own
    // stack, as after deep recursion.
    if (::sigaltstack(&stack, nullptr) != 0)
        return false;

    struct sigaction action{};
    action.sa_sigaction = &HandleSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i)
    {
        // The earlier action is saved in gPrevious first, so HandleSignal can hand the signal back
        // to it.
        if (::sigaction(kSignals[i], &action, &gPrevious[i]) != 0)
            return false;
        // In a plug-in, a signal the host already handles stays the host's.
        const bool hostHandles = (gPrevious[i].sa_flags & SA_SIGINFO) != 0 ||
                                 (gPrevious[i].sa_handler != SIG_DFL && gPrevious[i].sa_handler != SIG_IGN);
        if (gPlugIn && hostHandles)
            ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
    gInstalled = true;
    return true;
}

bool CCrashCatcher::HasPendingReport()
{
    // Checks only the pending name; a part file left by an interrupted write is not a pending
    // report.
    return GetPendingFile().IsFile();
}

NString CCrashCatcher::LoadPendingReport()
{
    const NFile file = GetPendingFile();
    if (!file.IsFile())
        return NString();
    NStatus status = kNoErr;
    const NData bytes = file.GetData(&status);
    if (status != kNoErr)
        return NString();
    // Marked as processed only once the bytes are read; a missing or unreadable file leaves the
    // flag unchanged.
    gProcessed.store(true);
    return NString(bytes, NStringEncoding::UTF8);
}

bool CCrashCatcher::PurgePendingReport()
{
    NFile file = GetPendingFile();
    // True when there was nothing to delete or the delete succeeded.
    return !file.Exists() || file.Delete() == kNoErr;
}

bool CCrashCatcher::HasProcessedReport()
{
    return gProcessed.load();
}
