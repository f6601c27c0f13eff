#include "ProgramSignals.h"

#include "Dialogs/BrixDialogAnswer.h"
#include "LuaThreadTasks.h"
#include "crDebug.h"
#include "crTerminal.h"

#include <NThread.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <unistd.h>

namespace
{
std::atomic<int> gQuitSignal{0};

sigset_t QuitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void Say(const char* text)
{
    const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

// Flushes the engine log, unless some thread holds it for longer than a second.
void FlushLogSoon()
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (YOK::Debug::FlushLogfileAtCrash())
            return;
        ::usleep(10000);
    }
}

[[noreturn]] void EndNow(int signal)
{
    FlushLogSoon();
    ::_exit(128 + signal);
}

void* WaitForQuit(void*)
{
    NThread::SetName("Signals");
    const sigset_t set = QuitSignals();
    int signal = 0;
    while (sigwait(&set, &signal) != 0)
    {
    }
    gQuitSignal.store(signal);
    Say(signal == SIGINT ? "vodir: SIGINT: quitting (a second signal ends the program at once)\n"
                         : "vodir: SIGTERM: quitting (a second signal ends the program at once)\n");
    // Nobody is left to answer a box: one open now takes its default answer, so the scripts can quit.
    Brixwin::SetUnattended(true);
    // What Alt+F4 does: the render loop's next message pump posts the quit message.
    YOK::Terminal::Shutdown();
    // The quit must end the program even when the script thread never comes back: it has a few seconds to let
    // go, and the rest of the shutdown (which waits for it) a minute.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point signalled = Clock::now();
    int limit = ProgramSignals::kQuitGraceSeconds;
    for (;;)
    {
        if (limit == ProgramSignals::kQuitGraceSeconds && !Marendo3Hacks::IsLuaThreadRunning())
            limit = ProgramSignals::kQuitFinishSeconds;
        if (Clock::now() - signalled >= std::chrono::seconds(limit))
            break;
        const timespec slice = {0, 100 * 1000 * 1000};
        const int second = sigtimedwait(&set, nullptr, &slice);
        if (second > 0)
        {
            Say("vodir: ended at once by a second signal\n");
            EndNow(second);
        }
    }
    char text[128];
    std::snprintf(text, sizeof(text), "vodir: the quit did not end the program within %d seconds: ending it now\n",
                  limit);
    Say(text);
    EndNow(signal);
}

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kCrashSignalCount = int(sizeof(kCrashSignals) / sizeof(kCrashSignals[0]));
struct sigaction gPrevious[kCrashSignalCount];
volatile sig_atomic_t gFlushed = 0;

void FlushOnCrash(int signal, siginfo_t* info, void* context)
{
    if (gFlushed == 0)
    {
        gFlushed = 1;
        YOK::Debug::FlushLogfileAtCrash();
    }
    for (int i = 0; i < kCrashSignalCount; ++i)
    {
        if (kCrashSignals[i] != signal)
            continue;
        const struct sigaction& previous = gPrevious[i];
        if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr)
        {
            previous.sa_sigaction(signal, info, context);
            return;
        }
        if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN && previous.sa_handler != nullptr)
        {
            previous.sa_handler(signal);
            return;
        }
        // The default action: put it back and let the signal come again.
        ::sigaction(signal, &previous, nullptr);
        if (info == nullptr || info->si_code <= 0)
            ::raise(signal);
        return;
    }
}
} // namespace

namespace ProgramSignals
{

void BlockQuitSignals()
{
    const sigset_t set = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

int GetQuitSignal()
{
    return gQuitSignal.load();
}

void StartQuitWaiter()
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, WaitForQuit, nullptr) == 0)
        pthread_detach(thread);
}

void InstallCrashFlush()
{
    struct sigaction action = {};
    action.sa_sigaction = FlushOnCrash;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < kCrashSignalCount; ++i)
        ::sigaction(kCrashSignals[i], &action, &gPrevious[i]);
}

} // namespace ProgramSignals
