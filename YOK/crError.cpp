/*
 * Keeps one error text per thread in a fixed table of slots. GetThreadErrorInfo claims a free slot
 * on a thread's first error, ErrorRaise writes "error -> details" into it, and the thread-local
 * ThreadErrorSlot gives the slot back when the thread ends. ErrorReport formats the last text with
 * the source root and position into g_error_buf for the debugger. ErrorInit clears every text and
 * sets the source root from the executable's path. Claiming and releasing slots happens only under
 * g_ErrorInfoLock.
 */
#include "crError.h"

#include <brixwin_stdio.h>
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>

const char* const ErrInvalidFormat = "Invalid Format";

bool g_bDebugPrintsEnabled = true;
const char* g_error_pchFile = nullptr;
uint32_t g_error_uLine = 0;
char g_error_buf[5120];
char g_error_SRCPath[1024] = "..\\";

namespace
{

// Slot i is in use while g_ErrorInfoTaken[i] is set; g_ErrorInfoTop counts such slots.
ErrorInfo g_ErrorInfo[ErrorInfoSlots];
bool g_ErrorInfoTaken[ErrorInfoSlots];
uint32_t g_ErrorInfoTop = 0; // slots in use
std::mutex g_ErrorInfoLock;

// Gives the slot back when its thread ends, so 32 slots serve any number of threads over a run.
struct ThreadErrorSlot
{
    ErrorInfo* info = nullptr;
    bool tried = false;

    ~ThreadErrorSlot()
    {
        if (info == nullptr)
            return;
        std::lock_guard<std::mutex> lock(g_ErrorInfoLock);
        // The slot's index comes from the pointer's offset within the table.
        const size_t index = size_t(info - g_ErrorInfo);
        info->thread = 0;
        info->text[0] = 0;
        g_ErrorInfoTaken[index] = false;
        --g_ErrorInfoTop;
    }
};

thread_local ThreadErrorSlot t_ErrorSlot;

} // namespace

void ErrorInit()
{
    std::lock_guard<std::mutex> lock(g_ErrorInfoLock);
    for (uint32_t i = 0; i < ErrorInfoSlots; ++i)
    {
        // Slots held by live threads stay theirs; only the texts are cleared.
        if (!g_ErrorInfoTaken[i])
            g_ErrorInfo[i].thread = 0;
        g_ErrorInfo[i].text[0] = 0;
    }
    char path[1024] = {};
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof(path));
    path[n < sizeof(path) ? n : sizeof(path) - 1] = 0;
    YOK::ErrorSourceRootFromPath(path, g_error_SRCPath, sizeof(g_error_SRCPath));
}

ErrorInfo* GetThreadErrorInfo()
{
    ThreadErrorSlot& slot = t_ErrorSlot;
    // No lock on this path: once claimed, the pointer belongs to this thread alone.
    if (slot.info != nullptr)
        return slot.info;
    std::lock_guard<std::mutex> lock(g_ErrorInfoLock);
    for (uint32_t i = 0; i < ErrorInfoSlots; ++i)
    {
        if (g_ErrorInfoTaken[i])
            continue;
        g_ErrorInfoTaken[i] = true;
        ++g_ErrorInfoTop;
        g_ErrorInfo[i].thread = GetCurrentThreadId();
        g_ErrorInfo[i].text[0] = 0;
        slot.info = &g_ErrorInfo[i];
        return slot.info;
    }
    // With every slot taken the thread gets none; ErrorRaise then stores no text, and ErrorGetLast
    // answers null.
    return nullptr;
}

const char* ErrorGetLast()
{
    const ErrorInfo* info = t_ErrorSlot.info;
    return info != nullptr ? info->text : nullptr;
}

const char* ErrorRaise(const char* error, const char* detailsFormat, ...)
{
    ErrorInfo* info = GetThreadErrorInfo();
    if (info == nullptr)
        return error;
    const size_t size = sizeof(info->text);
    size_t used = 0;
    for (const char* p : {error, " -> "})
    {
        const size_t n = std::min(std::strlen(p), size - 1 - used);
        std::memcpy(info->text + used, p, n);
        used += n;
    }
    info->text[used] = 0;
    // Details are added only when a byte beyond the terminator is left for them.
    if (detailsFormat != nullptr && used < size - 1)
    {
        va_list args;
        va_start(args, detailsFormat);
        brixwin_vsnprintf(info->text + used, size - used, detailsFormat, args);
        va_end(args);
        // The formatter stores no terminator when the details fill the room exactly or are cut.
        info->text[size - 1] = 0;
    }
    // Returns the error itself so a caller can return ErrorRaise(...) directly.
    return error;
}

void ErrorReport(const char* file, unsigned int line)
{
    // The position is stored even while debug prints are off.
    g_error_pchFile = file;
    g_error_uLine = line;
    if (!g_bDebugPrintsEnabled)
        return;
    const char* last = ErrorGetLast();
    // The first two characters of the file name are skipped; a name shorter than two gives an
    // empty site.
    const char* site = file != nullptr && std::strlen(file) >= 2 ? file + 2 : "";
    brixwin_snprintf(g_error_buf, sizeof(g_error_buf) - 1, "%s%s(%d) :[ERROR] %s\n", g_error_SRCPath, site,
                     int(line), last != nullptr ? last : "(null)");
    g_error_buf[sizeof(g_error_buf) - 1] = 0; // a cut text has no terminator of its own
    OutputDebugStringA(g_error_buf);
}

namespace YOK
{

uint32_t ErrorSlotsInUse()
{
    std::lock_guard<std::mutex> lock(g_ErrorInfoLock);
    return g_ErrorInfoTop;
}

void ErrorSourceRootFromPath(const char* exePath, char* root, uint32_t rootSize)
{
    const char* fallback = "..\\";
    // The root is the executable path up to the last backslash before the first "\Bin\". Example:
    // "C:\Game\Src\Bin\x.exe" gives "C:\Game"; with no "\Bin\", or no backslash before it, the
    // root is "..\".
    const char* bin = exePath != nullptr ? std::strstr(exePath, "\\Bin\\") : nullptr;
    const char* cut = nullptr;
    if (bin != nullptr)
        for (const char* p = exePath; p < bin; ++p)
            if (*p == '\\')
                cut = p;
    if (cut == nullptr)
    {
        brixwin_snprintf(root, rootSize, "%s", fallback);
        return;
    }
    // Clipped to rootSize - 1 bytes so the terminator still fits.
    const size_t n = std::min<size_t>(size_t(cut - exePath), rootSize - 1);
    std::memcpy(root, exePath, n);
    root[n] = 0;
}

} // namespace YOK
