#pragma once

#include "Events/CVodirEventHandler.h"
#include "Memory/VodirMallocated.h"

#include "NFile.h"
#include "NMutex.h"
#include "NString.h"
#include "NStringEncoding.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

class Vodir3DGUILog;

// The emulation's MSVC-style printf engine as the log's formatter: buffer, its size in bytes, format, arguments,
// output encoding; answers the full output length or -1.
using CVodirLogFormatter = std::function<int64_t(char* buffer, uint64_t size, const char* format, va_list args,
                                                 NStringEncoding encoding)>;

// One system-log handle: the subsystem identifier and a category.
struct KVodirLogObject
{
    std::string subsystem;
    std::string category;
};

// The framework's process-wide logger: which outputs are open (standard output, the log file, the system log,
// the in-game log window), chosen by VODIR_LOG_OUTPUT, with emoji prefixes from VODIR_LOG_EMOJI. It opens and
// closes outputs as its mask changes; nothing writes lines through it yet. Menu command 2101 toggles a switch.
// Any thread: every operation takes the logger's lock.
class CVodirLog : public CVodirEventHandler, public VodirMallocated
{
  public:
    enum : uint32_t
    {
        kLogOutputStandard = 0x1,
        kLogOutputFile = 0x2,
        kLogOutputSystem = 0x4,
        kLogOutputWindow = 0x10,
    };
    static constexpr int32_t kLogCommandToggle = 2101;
    static constexpr const char* kLogFileName = "%@_log.txt";
    // Slots of the system-log table: 65,536 categories for each of six libraries, and one more.
    static constexpr size_t kLogObjectCount = 6 * 65536 + 1;
    static constexpr size_t kLogLibraryCount = 7;

    // Made on first use with the mask 1 (or VODIR_LOG_OUTPUT); never destroyed.
    static CVodirLog* GetDebugLog();

    // VODIR_LOG_OUTPUT, when set, replaces `defaultMask` (read as a decimal number, no digits reading as 0).
    explicit CVodirLog(uint32_t defaultMask = kLogOutputStandard);
    ~CVodirLog() override;

    // Closes the outputs whose bits are cleared, re-reads the emoji setting and opens those newly set.
    void SetLogOutputs(uint32_t mask);
    uint32_t GetLogOutputs() const;

    // Replaces the formatter; answers 0.
    NStatus SetMSVCFormatter(const CVodirLogFormatter& formatter);
    bool HasMSVCFormatter() const;
    // Formats through the installed formatter; -1 without one.
    int64_t FormatMSVC(char* buffer, uint64_t size, NStringEncoding encoding, const char* format, ...) const;

    // The log folder: the home folder's "Library/Logs" unless start-up set another; not created here.
    static NFile GetFileLogDir();
    static void SetFileLogDir(const NFile& folder);
    // The subsystem identifier of the system-log handles.
    static NString GetSystemLogSubsystem();
    static void SetSystemLogSubsystem(const NString& subsystem);
    // A copy of a slot of the system-log table; empty when the slot or the table is.
    static KVodirLogObject GetLogObject(size_t slot);
    static bool HasLogObjects();

    void FileInitialise();
    void EmojiInitialise();
    void SyslogInitialise();
    void SyslogTerminate();

    NStatus DoEventCommandUpdateStatus(CVodirEvent& event) override;
    NStatus DoEventCommandProcess(CVodirEvent& event) override;

    bool GetCommandSwitch() const;
    bool IsLogFileOpen() const;
    Vodir3DGUILog* GetLogWindow() const;
    bool IsEmojiEnabled() const;
    std::vector<std::string> GetEmojiList() const;

  private:
    uint32_t mOutputMask = 0;
    bool mCommandSwitch = false;
    CVodirLogFormatter mFormatter;
    mutable NMutex mLock;
    FILE* mLogFile = nullptr;
    Vodir3DGUILog* mLogWindow = nullptr;
    bool mEmojiEnabled = true;
    std::string mEmojiText;
    std::vector<const char*> mEmojiList; // parts of mEmojiText
};
