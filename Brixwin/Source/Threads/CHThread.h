#pragma once

#include "Threads/CHSyncObject.h"
#include "Threads/CVodirUniqueID.h"

#include <windows.h>

#include <atomic>
#include <vector>

class CHEvent;
class CPThread;
class NSemaphore;

// The emulated Windows thread: the handle object behind thread handles and thread ids, built on a framework
// thread. Threads the emulation did not create are adopted on first need, so every thread that calls into
// the emulation has one.
class CHThread : public CHSyncObject, public CVodirUniqueID<CHThread, unsigned>
{
  public:
    using APCRoutine = void (*)(ULONG_PTR);
    using WinMainEntry = int(WINAPI*)(HINSTANCE, HINSTANCE, LPSTR, int);

    explicit CHThread(const NString& name);
    ~CHThread() override;

    // Starts the thread; returnsResult: the routine is a Windows thread routine whose result is the exit
    // code.
    void Create(void* routine, bool returnsResult, bool createSuspended, void* parameter, size_t stackSize);
    static CHThread* Create3rdPartyThread(const NString& name);

    static CHThread* GetMainThread();
    static CHThread* CurrentCHThread();
    unsigned GetThreadID() const;
    static unsigned GetCurrentThreadID();
    static unsigned GetWinMainThreadID();
    static CHThread* GetCHThreadForThreadId(unsigned id);
    static bool IsMainThread(CHThread* thread);

    DWORD Suspend();
    DWORD Resume();
    DWORD GetThreadResult() const;
    DWORD ExitThread(DWORD code);
    void SetPriority(int priority);
    int GetPriority() const;
    void SetThreadName(const char* name);
    bool Wait(double seconds) override;

    BOOL AddAPC(APCRoutine routine, ULONG_PTR data);
    bool DispatchAPCs();
    CHEvent* GetAPCEvent() const { return mAPCEvent; }

    static DWORD NextTLSIndex();
    static void* GetTLSValue(DWORD index);
    static int SetTLSValue(DWORD index, void* value);
    static BOOL FreeSlot(DWORD index);

    // Runs WinMain on a thread of its own that takes on the main thread's identity and thread-local values,
    // while the calling (main) thread runs its run loop; returns WinMain's result once that thread ended.
    static int RunWinMain(WinMainEntry entry, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR cmdLine,
                          int nCmdShow);
    static void* WinMainThreadEntry(void* params);
    static void WinMainExitCleanup(void* params);

    static void AddTLSDirectory(IMAGE_TLS_DIRECTORY64* directory, HMODULE module);
    static int RunPEEntryPoint(BOOL (*entry)(HMODULE, DWORD, void*), HMODULE module, DWORD reason,
                               void* reserved);

    static std::atomic<CHThread*> mMainThread;
    static std::atomic<int> mThirdPartyCount;

  private:
    struct APC
    {
        APCRoutine routine;
        ULONG_PTR data;
    };

    static void* StaticRunThread(void* object, bool& didShutdown);
    void AttachFrameworkThread(CPThread* thread);

    CHEvent* mAPCEvent;
    std::vector<APC*> mAPCQueue;
    std::atomic<CPThread*> mThread{nullptr};
    bool mReturnsResult = false;
    void* mStartRoutine = nullptr;
    void* mStartParameter = nullptr;
    int mPriority = 0;
    std::atomic<DWORD> mExitCode{0};
};

namespace Brixwin
{
// Waits for work handed to another thread without blocking that thread: on the main thread it keeps the
// main run loop turning, elsewhere it serves the messages other threads send to this one. It sleeps in
// growing slices rather than spinning.
class EventCallWait
{
  public:
    explicit EventCallWait(NSemaphore* semaphore) : mSemaphore(semaphore) {}
    void Wait();

  private:
    NSemaphore* mSemaphore;
};
} // namespace Brixwin

// Start-up of the thread layer: adopts the calling thread (the main thread) as "CHThread_Main" and installs
// the main run loop's wait hook. Static libraries drop unreferenced initialisers, so start-up calls this
// explicitly.
void BrixInitialiseThreads();

// True on the main thread and on the WinMain thread, which share the main CHThread.
bool BrixThreadIsMainOrWinMain();
