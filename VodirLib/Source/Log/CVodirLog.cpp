/*
 * Holds the process's logger and the settings its outputs read: the log folder and system-log
 * subsystem under one settings lock, and a table of system-log handles under its own mutex.
 * SetLogOutputs is the hub. It compares the new mask with the open one, closes the outputs whose
 * bits went away, reloads the emoji prefixes, then opens the newly set outputs through
 * FileInitialise, SyslogInitialise or a new log window. The initialisers and handlers take the
 * logger's lock too, so calls made from SetLogOutputs lock mLock again while it is already held.
 */
#include "Log/CVodirLog.h"

#include "Log/Vodir3DGUILog.h"
#include "Window/CVodirMenuItem.h"

#include "NFileUtilities.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace
{
NMutex& SettingsLock()
{
    static NMutex sLock(3000);
    return sLock;
}

NFile& LogDir()
{
    // Default-constructed, so GetFileLogDir falls back to the home-folder path until SetFileLogDir
    // stores a valid folder.
    static NFile sFolder;
    return sFolder;
}

NString& SystemLogSubsystem()
{
    static NString sSubsystem("com.vodir.framework");
    return sSubsystem;
}

// The process-wide system-log table (gLogObjects): null until the system log is opened.
struct LogObjectTable
{
    std::mutex lock;
    std::unique_ptr<KVodirLogObject*[]> slots;
};

LogObjectTable& gLogObjects()
{
    static LogObjectTable sTable;
    return sTable;
}

// Deleting a null slot does nothing, so the loop can cover unfilled slots. Resetting the pointer
// is what makes HasLogObjects answer false.
void FreeLogObjects(std::unique_ptr<KVodirLogObject*[]>& slots)
{
    if (slots == nullptr)
        return;
    for (size_t i = 0; i < CVodirLog::kLogObjectCount; i++)
        delete slots[i];
    slots.reset();
}

// Indexed by library number. SyslogInitialise makes one handle per entry, and entry 0 gets an
// empty category.
const char* const kLibraryCategories[CVodirLog::kLogLibraryCount] = {
    "", "VodirLib", "GameLib", "GameShell", "Brixwin", "Transvane", "Game",
};
} // namespace

CVodirLog* CVodirLog::GetDebugLog()
{
    // Never deleted, so its destructor, and the closing of outputs it performs, does not run at
    // exit.
    static CVodirLog* sLog = new CVodirLog(kLogOutputStandard);
    return sLog;
}

CVodirLog::CVodirLog(uint32_t defaultMask) : mLock(3000)
{
    StNMutex lock(mLock);
    mOutputMask = 0;
    mCommandSwitch = false;
    if (const char* value = getenv("VODIR_LOG_OUTPUT"))
        defaultMask = uint32_t(strtol(value, nullptr, 10)); // atoi without its overflow
    SetLogOutputs(defaultMask);
}

CVodirLog::~CVodirLog()
{
    StNMutex lock(mLock);
    SetLogOutputs(0);
}

void CVodirLog::SetLogOutputs(uint32_t mask)
{
    StNMutex lock(mLock);
    // Example: with 0x3 open and a new mask of 0x6, closing is 0x1 (standard output is flushed)
    // and opening is 0x4 (the system log starts). The file bit is in both masks and is left alone.
    const uint32_t closing = mOutputMask & ~mask;
    const uint32_t opening = mask & ~mOutputMask;

    if (closing & kLogOutputStandard)
        fflush(stdout);
    if ((closing & kLogOutputFile) && mLogFile != nullptr)
    {
        fclose(mLogFile);
        mLogFile = nullptr;
    }
    if (closing & kLogOutputSystem)
        SyslogTerminate();
    if (closing & kLogOutputWindow)
    {
        delete mLogWindow;
        mLogWindow = nullptr;
    }

    // Runs on every call, even when no bit changes, so any SetLogOutputs picks up a changed
    // VODIR_LOG_EMOJI.
    EmojiInitialise();

    if (opening & kLogOutputFile)
        FileInitialise();
    if (opening & kLogOutputSystem)
        SyslogInitialise();
    if ((opening & kLogOutputWindow) && mLogWindow == nullptr)
        mLogWindow = new Vodir3DGUILog;

    // Stored after the open attempts, so a bit stays recorded even when FileInitialise could not
    // open a file. IsLogFileOpen tells the two cases apart.
    mOutputMask = mask;
}

uint32_t CVodirLog::GetLogOutputs() const
{
    StNMutex lock(mLock);
    return mOutputMask;
}

NStatus CVodirLog::SetMSVCFormatter(const CVodirLogFormatter& formatter)
{
    StNMutex lock(mLock);
    mFormatter = formatter;
    return kNoErr;
}

bool CVodirLog::HasMSVCFormatter() const
{
    StNMutex lock(mLock);
    return bool(mFormatter);
}

int64_t CVodirLog::FormatMSVC(char* buffer, uint64_t size, NStringEncoding encoding, const char* format, ...) const
{
    StNMutex lock(mLock);
    if (!mFormatter)
        return -1;
    va_list args;
    va_start(args, format);
    // The variadic arguments are passed on as one va_list, which is valid only for this call
    // because va_end follows right after.
    const int64_t result = mFormatter(buffer, size, format, args, encoding);
    va_end(args);
    return result;
}

NFile CVodirLog::GetFileLogDir()
{
    // FileInitialise calls this with mLock held, so the lock order there is mLock first, then the
    // settings lock.
    StNMutex lock(SettingsLock());
    if (!LogDir().IsValid())
        return NFileUtilities::GetHomeDirectory().GetChild("Library").GetChild("Logs");
    return LogDir();
}

void CVodirLog::SetFileLogDir(const NFile& folder)
{
    StNMutex lock(SettingsLock());
    LogDir() = folder;
}

NString CVodirLog::GetSystemLogSubsystem()
{
    StNMutex lock(SettingsLock());
    return SystemLogSubsystem();
}

void CVodirLog::SetSystemLogSubsystem(const NString& subsystem)
{
    StNMutex lock(SettingsLock());
    SystemLogSubsystem() = subsystem;
}

KVodirLogObject CVodirLog::GetLogObject(size_t slot)
{
    LogObjectTable& table = gLogObjects();
    std::lock_guard<std::mutex> lock(table.lock);
    // A missing table, an out-of-range slot and an unfilled slot all give a default-constructed
    // handle with empty strings.
    if (table.slots == nullptr || slot >= kLogObjectCount || table.slots[slot] == nullptr)
        return {};
    return *table.slots[slot];
}

bool CVodirLog::HasLogObjects()
{
    LogObjectTable& table = gLogObjects();
    std::lock_guard<std::mutex> lock(table.lock);
    return table.slots != nullptr;
}

void CVodirLog::FileInitialise()
{
    StNMutex lock(mLock);
    const NFile folder = GetFileLogDir();
    // Creates the folder when it is missing. The second check covers both a failed create and a
    // path that exists but is not a folder.
    if (!folder.IsDirectory())
    {
        const NStatus status = NFile(folder).CreateDirectory();
        if (status != kNoErr)
            fprintf(stderr, "CVodirLog::FileInitialise error: %d", int(status));
    }
    if (!folder.IsDirectory())
        return;

    // The name is kLogFileName filled with the program's short name. Any file already open here is
    // closed first, and "wt" truncates, so each open starts an empty file.
    const NFile file = folder.GetChild(NString::Format(kLogFileName, NString(program_invocation_short_name)));
    if (mLogFile != nullptr)
        fclose(mLogFile);
    mLogFile = fopen(file.GetPathUTF8().c_str(), "wt");
}

void CVodirLog::EmojiInitialise()
{
    StNMutex lock(mLock);
    const char* value = getenv("VODIR_LOG_EMOJI");
    // Enabled unless the variable is exactly "0". Unset or empty leaves emoji enabled with no
    // prefixes.
    mEmojiEnabled = value == nullptr || strcmp(value, "0") != 0;
    mEmojiList.clear();
    mEmojiText.clear();
    if (value == nullptr || *value == '\0' || strcmp(value, "0") == 0)
        return;

    // The copy is cut at every comma; the parts point into it.
    mEmojiText = value;
    char* part = mEmojiText.data();
    mEmojiList.push_back(part);
    // Example: "a,,b" becomes the text a, NUL, NUL, b and the list "a", "", "b". A trailing comma
    // adds a final empty entry. The pointers stay valid only while mEmojiText keeps its buffer.
    for (char& c : mEmojiText)
        if (c == ',')
        {
            c = '\0';
            mEmojiList.push_back(&c + 1);
        }
}

void CVodirLog::SyslogInitialise()
{
    StNMutex lock(mLock);
    const std::string subsystem = GetSystemLogSubsystem().GetStdString();
    // make_unique of an array value-initialises it, so every slot starts null. The table is built
    // before the table lock is taken and is then swapped in whole.
    auto slots = std::make_unique<KVodirLogObject*[]>(kLogObjectCount);
    for (size_t library = 0; library < kLogLibraryCount; library++)
        slots[library * 65536] = new KVodirLogObject{subsystem, kLibraryCategories[library]};

    LogObjectTable& table = gLogObjects();
    std::lock_guard<std::mutex> tableLock(table.lock);
    // Frees any table left by an earlier call, so the old handles are deleted before the new table
    // replaces them.
    FreeLogObjects(table.slots);
    table.slots = std::move(slots);
}

void CVodirLog::SyslogTerminate()
{
    StNMutex lock(mLock);
    LogObjectTable& table = gLogObjects();
    std::lock_guard<std::mutex> tableLock(table.lock);
    FreeLogObjects(table.slots);
}

NStatus CVodirLog::DoEventCommandUpdateStatus(CVodirEvent& event)
{
    if (event.GetCommandID() != kLogCommandToggle)
        return kNErrNotHandled;
    StNMutex lock(mLock);
    // Only the toggle command is answered, and its menu item is always enabled.
    if (CVodirMenuItem* item = event.GetCommandMenuItem())
        item->SetEnabled(true);
    return kNoErr;
}

NStatus CVodirLog::DoEventCommandProcess(CVodirEvent& event)
{
    if (event.GetCommandID() != kLogCommandToggle)
        return kNErrNotHandled;
    StNMutex lock(mLock);
    // Flips on each process, and the menu check mark follows the new value.
    mCommandSwitch = !mCommandSwitch;
    if (CVodirMenuItem* item = event.GetCommandMenuItem())
        item->SetChecked(mCommandSwitch);
    return kNoErr;
}

bool CVodirLog::GetCommandSwitch() const
{
    StNMutex lock(mLock);
    return mCommandSwitch;
}

bool CVodirLog::IsLogFileOpen() const
{
    StNMutex lock(mLock);
    return mLogFile != nullptr;
}

Vodir3DGUILog* CVodirLog::GetLogWindow() const
{
    StNMutex lock(mLock);
    return mLogWindow;
}

bool CVodirLog::IsEmojiEnabled() const
{
    StNMutex lock(mLock);
    return mEmojiEnabled;
}

std::vector<std::string> CVodirLog::GetEmojiList() const
{
    StNMutex lock(mLock);
    // Each pointer becomes a string ending at its terminator, so callers get copies independent of
    // mEmojiText.
    return std::vector<std::string>(mEmojiList.begin(), mEmojiList.end());
}
