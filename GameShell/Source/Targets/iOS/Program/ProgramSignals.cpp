#include "ProgramSignals.h"

#include "crDebug.h"
#include "crTerminal.h"

#include <NThread.h>

#include <csignal>
#include <cstring>
#include <pthread.h>
#include <unistd.h>

namespace
{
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

void* WaitForQuit(void*)
{
    NThread::SetName("Signals");
    const sigset_t set = QuitSignals();
    for (int count = 0;; ++count)
    {
        int signal = 0;
        if (sigwait(&set, &signal) != 0)
            continue;
        if (count == 0)
        {
            Say(signal == SIGINT ? "vodir: SIGINT: quitting (a second signal ends the program at once)\n"
                                 : "vodir: SIGTERM: quitting (a second signal ends the program at once)\n");
            // What Alt+F4 does: the render loop's next message pump posts the quit message.
            YOK::Terminal::Shutdown();
            continue;
        }
        Say("vodir: ended at once by a second signal\n");
        YOK::Debug::FlushLogfile();
        ::_exit(128 + signal);
    }
    return nullptr;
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
