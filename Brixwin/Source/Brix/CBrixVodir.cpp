// The library's entry points for the game shell: start-up, WinMain and shut-down.

#include "Brix/CBrixVodir.h"

#include "Messages/CEventManager.h"
#include "System/CBrixEnvironment.h"
#include "System/CHStaticVariable.h"
#include "System/CWDeviceNotifier.h"
#include "Text/MSVCStylePrintf.h"
#include "Threads/CHThread.h"

#include <brixwin_stdlib.h>
#include <processenv.h>
#include <windows.h>

#include <Application/CVodirProcess.h>
#include <Log/CVodirLog.h>

#include <atomic>
#include <cstdlib>

extern "C" {
int __argc = 0;
char** __argv = nullptr;
WCHAR** __wargv = nullptr;
}

namespace
{
std::atomic<BrixWinMainEntry> gBrixWinMain{nullptr};
std::atomic<uint8_t> gBrixInWinMain{0};
} // namespace

namespace Brixwin
{
NStatus gFormatterStatus = kNErrNotFound;

void InstallLogFormatter()
{
    gFormatterStatus = CVodirLog::GetDebugLog()->SetMSVCFormatter(
        [](char* buffer, uint64_t size, const char* format, va_list args, NStringEncoding encoding) {
            VAListMSWrapper wrapped(args);
            return MSVCStylePrintfHelperNative(buffer, size, format, wrapped, encoding);
        });
}

namespace
{
// Installed while the library loads, so that everything the log formats, even before start-up, follows the
// Microsoft runtime's rules.
[[maybe_unused]] const bool gFormatterInstalled = (InstallLogFormatter(), true);
} // namespace

HINSTANCE GetBrixMainInstance()
{
    return GetModuleHandleA(nullptr);
}

char* FindBrixWinMainCommandLine(char* commandLine)
{
    bool inQuotes = false;
    char* p = commandLine;
    for (; *p != '\0'; p++)
    {
        if (*p == '"')
            inQuotes = !inQuotes;
        else if (*p == ' ' && !inQuotes)
            return p + 1;
    }
    return p;
}
} // namespace Brixwin

void BrixInitialize()
{
    CBrixEnvironment::InitEnvironment();
    // Made on the main thread, where it joins the application's event handlers.
    CEventManager::Get();
    CWDeviceNotifier::Initialise();
    IStaticVariable::DelayInitializeAll(true);
}

void BrixTerminate()
{
    RegFlushKey(nullptr);
    // A fast exit runs no static destructors: statics and the notifier are left to the process's end.
    if (CVodirProcess::Get()->IsFastTerminate())
        return;
    IStaticVariable::DestroyAll();
    CWDeviceNotifier::Shutdown();
}

void BrixSetWinMain(BrixWinMainEntry entry)
{
    gBrixWinMain = entry;
}

bool IsBrixInWinMain()
{
    return gBrixInWinMain.load() != 0;
}

void BrixInvokeWinMain()
{
    const BrixWinMainEntry entry = gBrixWinMain.load();
    if (entry == nullptr)
        return;
    __argv = CommandLineToArgvA(GetCommandLineA(), &__argc);
    __wargv = CommandLineToArgvW(GetCommandLineW(), &__argc);
    char* copy = brixwin_strdup(GetCommandLineA());
    if (copy == nullptr)
        return;
    char* commandLine = Brixwin::FindBrixWinMainCommandLine(copy);
    gBrixInWinMain = 1;
    CHThread::RunWinMain(entry, Brixwin::GetBrixMainInstance(), nullptr, commandLine, 1);
    gBrixInWinMain = 0;
    std::free(copy);
}
