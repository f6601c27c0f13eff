#pragma once

// The program's signals. SIGINT and SIGTERM quit as Alt+F4 does, so the scripts' shutdown runs, and a modal
// box open at the time takes its default answer. A second signal, a script thread that has not let go within
// kQuitGraceSeconds of the signal (blocked, or busy for ever), or a quit that has not ended the program within
// kQuitFinishSeconds ends the process at once with the engine log flushed. A run ended by a signal exits with
// 128 + the signal. A crash flushes the engine log before the earlier handler (the crash catcher's, a
// sanitizer's or the default) takes the signal.

namespace ProgramSignals
{
inline constexpr int kQuitGraceSeconds = 5;
inline constexpr int kQuitFinishSeconds = 60;

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread started after it; call first in main.
void BlockQuitSignals();
// Starts the thread that waits for them.
void StartQuitWaiter();
// The signal that asked the program to quit; 0 when none did.
int GetQuitSignal();
// Installs the crash handlers that flush the engine log; call once the engine log is open or soon before.
void InstallCrashFlush();
} // namespace ProgramSignals
