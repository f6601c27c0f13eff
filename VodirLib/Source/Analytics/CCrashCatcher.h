#pragma once

#include "NFile.h"
#include "NString.h"

// The process's own crash catcher. Once enabled, a fatal signal (segmentation and bus faults, illegal
// instructions, arithmetic faults, abort, trap) runs a handler on an alternate stack that writes a pending
// crash report, in the platform's crash-log text, with async-signal-safe calls only, and then lets the
// signal take its course (the handler that was there before ours, the default one in a plain run). The
// alternate stack belongs to the thread that calls Enable. The next run reads and purges the report.
class CCrashCatcher
{
  public:
    // The folder that keeps the pending report; the default is "CrashCatcher" in the caches folder. Set
    // before Enable.
    static void SetFolder(const NFile& folder);
    static NFile GetFolder();
    // In a plug-in, signals the host already handles are left to the host. Set before Enable.
    static void SetIsPlugIn(bool plugIn);

    // Prepare, then InstallHandlers.
    static bool Enable();
    // Makes the report folder and everything the handler reads (the report's fixed lines, the paths);
    // later calls refresh them. False when the folder cannot be made or a path is too long.
    static bool Prepare();
    // The alternate stack and the handlers (once), with no allocation: a forked child may call it. False
    // when Prepare has not succeeded or the system refuses.
    static bool InstallHandlers();

    static bool HasPendingReport();
    // The report's text; empty when there is none or it cannot be read.
    static NString LoadPendingReport();
    static bool PurgePendingReport();
    // Whether a pending report was read in this run.
    static bool HasProcessedReport();

    // The name a fatal signal has in a report ("SIGSEGV"); null for a signal that is not caught.
    static const char* GetSignalName(int signal);
};
