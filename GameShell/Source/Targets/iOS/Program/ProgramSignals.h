#pragma once

// The program's signals. SIGINT and SIGTERM quit as Alt+F4 does, so the scripts' shutdown runs; a second one
// ends the process at once. A crash flushes the engine log before the earlier handler (the crash catcher's, a
// sanitizer's or the default) takes the signal.

namespace ProgramSignals
{
// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread started after it; call first in main.
void BlockQuitSignals();
// Starts the thread that waits for them.
void StartQuitWaiter();
// Installs the crash handlers that flush the engine log; call once the engine log is open or soon before.
void InstallCrashFlush();
} // namespace ProgramSignals
