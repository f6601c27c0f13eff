/*
 * Checks CHThread::RunWinMain, which runs a WinMain-style function on the process's main thread as
 * that thread. gAdopted has the first thread adopted through BrixInitialiseThreads during static
 * initialisation. TestWinMain records into gObserved what it sees: thread name, thread ID, a TLS
 * value, the command line, whether it counts as main, and whether main-sync work and a created
 * thread behave as expected. The test then compares these observations once RunWinMain has
 * returned.
 */
#include "Threads/CHThread.h"

#include <NRunLoop.h>
#include <NThread.h>

#include <gtest/gtest.h>

#include <pthread.h>
#include <string>

namespace
{
// The process's first thread must own the main CHThread, as at start-up.
const bool gAdopted = []
{
    BrixInitialiseThreads();
    return true;
}();

struct Observed
{
    DWORD slot = 0;
    pthread_t mainThread{};
    std::string name;
    DWORD threadID = 0;
    void* slotValue = nullptr;
    bool isMainOrWinMain = false;
    bool syncRanOnMain = false;
    bool createdThreadIsMain = true;
    LPSTR cmdLine = nullptr;
} gObserved;

// Runs on a thread made with CreateThread; it must not count as main or WinMain.
DWORD WINAPI ReportIsMain(LPVOID out)
{
    *static_cast<bool*>(out) = BrixThreadIsMainOrWinMain();
    return 0;
}

int WINAPI TestWinMain(HINSTANCE, HINSTANCE, LPSTR cmdLine, int nCmdShow)
{
    gObserved.name = NThread::GetName().GetUTF8();
    gObserved.threadID = GetCurrentThreadId();
    gObserved.slotValue = TlsGetValue(gObserved.slot);
    gObserved.isMainOrWinMain = BrixThreadIsMainOrWinMain();
    gObserved.cmdLine = cmdLine;
    // The queued work must run on the main thread by the time RunWinMain returns, when the test
    // checks it.
    NRunLoop::AddToMainSync(
        [] { gObserved.syncRanOnMain = pthread_equal(pthread_self(), gObserved.mainThread); });
    HANDLE thread = CreateThread(nullptr, 0, ReportIsMain, &gObserved.createdThreadIsMain, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    TlsSetValue(gObserved.slot, reinterpret_cast<void*>(0x5678));
    // Doubling nCmdShow proves that the argument went in and the result came back: 21 gives 42.
    return nCmdShow * 2;
}
} // namespace

TEST(HostedWinMain, RunsWithTheMainThreadsIdentityAndValues)
{
    ASSERT_TRUE(gAdopted);
    ASSERT_TRUE(NRunLoop::GetMain()->IsCurrent()) << "must run on the process's main thread";
    gObserved.mainThread = pthread_self();
    gObserved.slot = TlsAlloc();
    TlsSetValue(gObserved.slot, reinterpret_cast<void*>(0x1234));
    char cmdLine[] = "-flag";

    const int result = CHThread::RunWinMain(TestWinMain, nullptr, nullptr, cmdLine, 21);

    EXPECT_EQ(result, 42);
    EXPECT_EQ(gObserved.name, "WinMain");
    EXPECT_EQ(gObserved.threadID, GetCurrentThreadId());
    EXPECT_EQ(gObserved.slotValue, reinterpret_cast<void*>(0x1234));
    EXPECT_EQ(TlsGetValue(gObserved.slot), reinterpret_cast<void*>(0x5678)); // copied back
    EXPECT_TRUE(gObserved.isMainOrWinMain);
    EXPECT_TRUE(BrixThreadIsMainOrWinMain());
    EXPECT_FALSE(gObserved.createdThreadIsMain);
    EXPECT_TRUE(gObserved.syncRanOnMain);
    EXPECT_EQ(gObserved.cmdLine, cmdLine);
    TlsFree(gObserved.slot);
}

TEST(HostedWinMain, RefusesToRunOffTheMainThread)
{
    int result = 0;
    // A std::thread is not the main thread, so RunWinMain refuses and returns -1.
    std::thread([&] { result = CHThread::RunWinMain(TestWinMain, nullptr, nullptr, nullptr, 1); }).join();
    EXPECT_EQ(result, -1);
}
