#pragma once

// Log categories and the log file. Every line goes to one log file per run (buffered in 64 KiB), and by the
// category's flags to the debugger output and the in-game console. A log statement is:
//     if (DbgCat_X.IsEnabled() && !Debug::SetFileLine(__FILE__, __LINE__)) DbgCat_X.Print(...);

#include <cstdint>
#include <string>

namespace YOK
{
namespace Debug
{

class Category
{
  public:
    enum : uint32_t
    {
        FlagLog = 1,     // no effect of its own: every line reaches the log file
        FlagConsole = 2, // echo to the in-game console
        FlagDebugger = 4 // send to the debugger output
    };

    // The name is not copied and must live for the whole run.
    Category(const char* name, uint32_t flags);
    Category(const Category&) = delete;
    Category& operator=(const Category&) = delete;

    void Print(const char* format, ...);
    // "[" + name + " Error] " in front (after "%s(%d): " when the format starts with a source position).
    void Error(const char* format, ...);
    // Writes the text and calls the critical handler with the position of the last SetFileLine.
    void Critical(const char* format, ...);

    const char* GetName() const { return m_name; }
    uint32_t GetFlags() const { return m_flags; }
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    Category* GetNext() const { return m_next; }

  private:
    uint32_t m_flags;
    bool m_enabled = true;
    const char* m_name;
    Category* m_next;
};

// The process-wide category list, newest first.
Category* GetFirstCategory();
// Switches the category of exactly this name; false when there is none.
bool SetCategoryEnabled(const char* name, bool enabled);

using CriticalHandler = void (*)(const char* text, const char* file, int line);
// Installs a handler (null removes it) and returns the previous one.
CriticalHandler SetCriticalHandler(CriticalHandler handler);

// The application shell's console: lines shown without being logged again. Unset until the shell installs them.
using ConsoleHook = void (*)(const char* text);
void SetConsoleHooks(ConsoleHook print, ConsoleHook error);

// Stores the source position for Critical; returns false.
bool SetFileLine(const char* file, unsigned int line);

// Opens the log file (rotating old ones, newest 20 kept) and writes its header.
void Init(const char* logFolder, const char* crashFolder, const char* dumpFile);
// Writes the closing lines, flushes and closes the file.
void Done();
const char* GetLogfile();
void FlushLogfile();
// FlushLogfile for a crash handler: does nothing (and answers false) when another thread holds the log.
bool FlushLogfileAtCrash();
bool IsErrorRaised();
// Calls fn; its exceptions pass through unchanged. The second function is not called.
void Try(void (*fn)(), void (*)());

// The script-error box. Both forms return true only when the user chose "&Debug"; "Ig&nore All" clears show,
// "&Abort" ends the process with a failure code. The file form shows "<last two path parts>(<line>): <message>".
bool OpenLuaErrorBox(const char* caption, const char* file, int line, const char* message, bool& show);
bool OpenLuaErrorBox(const char* caption, const char* text, bool& show);

// Button ids of the error box.
enum ErrorBoxButton : int
{
    ErrorBoxAbort = 3,
    ErrorBoxIgnore = 5,
    ErrorBoxIgnoreAll = 4666,
    ErrorBoxDebug = 4667,
};
inline constexpr uint32_t ErrorBoxTemplateSize = 1152;
// Shows the in-memory dialog template modally with the caption as its title and answers the chosen button.
// The emulation's dialog by default; a test may put its own in place, and null restores the default.
using ErrorBoxPresenter = int (*)(const void* dialogTemplate, const char* caption);
void SetErrorBoxPresenter(ErrorBoxPresenter presenter);
const unsigned char* GetErrorBoxTemplate();

// Bytes waiting in the log buffer (for tests and diagnostics).
uint32_t GetLogBufferFill();

extern bool m_bOutputDebugString;
extern bool m_bAssertMessage;

// The crash folder and dump file given to Init, replaced by the configuration file.
void SetCrashFolder(const char* folder);
void SetDumpFile(const char* file);
const char* GetCrashFolder();
const char* GetDumpFile();
// The map folder and file of the configuration file ("" until read).
const char* GetMapFolder();
const char* GetMapFile();

// Applies the sections "Debug" and "Debug Categories" of the INI file at the engine path; an unreadable file
// changes nothing.
void ReadConfigFile(const char* path);
// The host path of an existing engine path; any other path comes back unchanged.
std::string OSPath(const char* path);
extern bool m_bLuaErrorMessage;
extern bool m_bInAssert;

extern const char* g_pchFile;
extern uint32_t g_uLine;

} // namespace Debug
} // namespace YOK

extern YOK::Debug::Category DbgCat_Assert;
extern YOK::Debug::Category DbgCat_Debug;
