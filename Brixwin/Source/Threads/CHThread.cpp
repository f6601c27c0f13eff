/*
 * Implements the emulated Windows thread on framework threads and pthreads. Each OS thread that
 * touches the layer gets a CHThread, recorded in thread-local tThreadInfo. The object comes from
 * Create, whose StaticRunThread sets it up and tears it down, or from Create3rdPartyThread, which
 * adopts the thread; the first thread adopted, normally at library load, becomes the main thread.
 * Thread-state calls forward to the CPThread attached in mThread, which reads null once that
 * framework thread is destroyed. RunWinMain moves WinMain to a helper pthread that borrows the
 * main thread's object and TLS values, while the real main thread turns the run loop until the
 * helper signals done.
 */
#include "Threads/CHThread.h"

#include "Messages/BrixServingWait.h"
#include "Messages/CEventManager.h"
#include "Messages/CMessageQueue.h"
#include "System/CProcessUtilities.h"
#include "Threads/CHEvent.h"
#include "Threads/CPThread.h"
#include "Threads/CSendMessageWaitForMainThreadFunction.h"
#include "Threads/ThreadLocalStorage.h"

#include <NRunLoop.h>
#include <NSemaphore.h>
#include <NThread.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>

// Set once under MainThreadLock and read without the lock afterwards.
std::atomic<CHThread*> CHThread::mMainThread{nullptr};
// Numbers adopted threads, so the first one is named CHThread_3rdParty_1.
std::atomic<int> CHThread::mThirdPartyCount{0};

namespace
{
// Per-thread cache: current is this thread's object, and id is its unique id, which stays zero
// until known.
struct CHThreadInfo
{
    unsigned id = 0;
    CHThread* current = nullptr;
};

// Holds an adopted thread's object for as long as its thread lives.
struct CThirdPartyThreadWrapper
{
    CHThread* object = nullptr;

    // Runs when the adopting OS thread exits and drops the reference the adoption created. The
    // main thread's object is never released here, so mMainThread stays valid.
    ~CThirdPartyThreadWrapper()
    {
        if (object != nullptr && object != CHThread::mMainThread.load())
            object->Release();
    }
};

thread_local CHThreadInfo tThreadInfo;
thread_local CThirdPartyThreadWrapper tThirdPartyWrapper;

std::mutex& MainThreadLock()
{
    // Allocated and never freed, so the lock still exists for threads that reach GetMainThread
    // while static objects are being destroyed.
    static std::mutex* sLock = new std::mutex;
    return *sLock;
}
} // namespace

void BrixInitialiseThreads()
{
    // Adopting first makes the calling thread the main thread; call_once then installs the hook
    // only once, however often start-up runs.
    CHThread::GetMainThread();
    static std::once_flag sHookInstalled;
    std::call_once(sHookInstalled,
                   [] { NRunLoop::SetWaitMain(CSendMessageWaitForMainThreadFunction::OnIdle); });
}

namespace
{
// The library's load step runs on the loading thread, the main thread: it becomes "CHThread_Main" before
// any other thread can be adopted in its place, and threads waiting for it serve their sends from then on.
[[maybe_unused]] const bool gThreadsLoaded = (BrixInitialiseThreads(), true);
} // namespace

CHThread::CHThread(const NString& name)
    : CHSyncObject(kHandleTypeThread, name), mAPCEvent(new CHEvent(NString(), false, false))
{
}

CHThread::~CHThread()
{
    // Taking the pointer out first makes later loads see no thread. The destroyed-callback is
    // cleared before deletion so it cannot write into this object while it is being torn down.
    if (CPThread* thread = mThread.exchange(nullptr))
    {
        thread->SetOnDestroyedCallback({});
        delete thread;
    }
    mAPCEvent->Release();
    for (APC* apc : mAPCQueue)
        delete apc;
}

void CHThread::AttachFrameworkThread(CPThread* thread)
{
    CPThread* expected = nullptr;
    // Only the first framework thread attached sticks; a later call changes nothing.
    if (!mThread.compare_exchange_strong(expected, thread))
        return;
    thread->SetOnDestroyedCallback(
        [this](void* dying)
        {
            CPThread* current = static_cast<CPThread*>(dying);
            // Clears mThread only if it still holds this dying thread, so a newer attachment is
            // kept.
            mThread.compare_exchange_strong(current, nullptr);
        });
}

void CHThread::Create(void* routine, bool returnsResult, bool createSuspended, void* parameter,
                      size_t stackSize)
{
    GetMainThread();
    mReturnsResult = returnsResult;
    mStartRoutine = routine;
    mStartParameter = parameter;
    mExitCode = 0;
    // A given size gets 0x48000 added, e.g. 0x10000 becomes 0x58000; a size of zero selects
    // 0x148000.
    const size_t frameworkStack = stackSize != 0 ? stackSize + 0x48000 : 0x148000;
    auto* thread = new CPThread(StaticRunThread, this, true, frameworkStack, nullptr, 0);
    if (thread->GetState() == CPThread::kStateNone)
    {
        // Creation failed: the thread never runs, so its reference on this object is given back here.
        delete thread;
        Release();
        return;
    }
    // Attached before resuming so the thread's own code already finds mThread set.
    AttachFrameworkThread(thread);
    if (!createSuspended)
        thread->Resume();
}

void* CHThread::StaticRunThread(void* object, bool& didShutdown)
{
    auto* self = static_cast<CHThread*>(object);
    // Set before the routine runs, so CurrentCHThread on this thread returns this object instead
    // of adopting a new one.
    tThreadInfo.current = self;
    tThreadInfo.id = self->GetUniqueID();

    // The end of the thread runs also when the routine leaves through ExitThread (a forced unwind).
    struct Finish
    {
        CHThread* self;
        bool& didShutdown;
        ~Finish()
        {
            // Shutdown tasks run only while the framework thread is still attached; didShutdown
            // reports back whether they ran.
            if (CPThread* thread = self->mThread.load())
            {
                thread->DoShutdownTasks();
                didShutdown = true;
            }
            // Waiters on the thread handle are woken before Release, which comes last because it
            // may destroy self.
            self->TriggerAlarm();
            tThreadInfo.current = nullptr;
            self->Release(); // the running thread's reference, taken by CreateThread
        }
    } finish{self, didShutdown};

    if (self->mReturnsResult)
    {
        // The routine pointer is reinterpreted according to returnsResult: a Windows routine
        // returning DWORD, or one returning nothing. A null routine just lets the thread end.
        auto routine = reinterpret_cast<DWORD (*)(void*)>(self->mStartRoutine);
        if (routine != nullptr)
        {
            const DWORD result = routine(self->mStartParameter);
            // A thread ended from outside (TerminateThread) keeps the code it was given then.
            CPThread* thread = self->mThread.load();
            if (thread == nullptr || !thread->IsFinished())
                self->mExitCode = result;
        }
    }
    else
    {
        auto routine = reinterpret_cast<void (*)(void*)>(self->mStartRoutine);
        if (routine != nullptr)
            routine(self->mStartParameter);
    }
    return nullptr;
}

CHThread* CHThread::Create3rdPartyThread(const NString& name)
{
    // A thread already known (created here, adopted, or the WinMain thread) keeps its object.
    if (tThreadInfo.current != nullptr)
        return tThreadInfo.current;
    auto* object = new CHThread(name);
    // The framework thread wraps the calling OS thread instead of starting a new one.
    auto* thread = new CPThread();
    thread->SetToCurrentThread();
    object->AttachFrameworkThread(thread);
    tThreadInfo.current = object;
    tThreadInfo.id = object->GetUniqueID();
    // The wrapper's destructor releases the object when this OS thread ends.
    tThirdPartyWrapper.object = object;
    return object;
}

CHThread* CHThread::GetMainThread()
{
    CHThread* main = mMainThread.load();
    if (main != nullptr)
        return main;
    // Double-checked locking: the second load under the lock keeps two racing first callers from
    // both adopting themselves as main.
    std::lock_guard lock(MainThreadLock());
    main = mMainThread.load();
    if (main == nullptr)
    {
        main = Create3rdPartyThread(NString("CHThread_Main"));
        mMainThread.store(main);
    }
    return main;
}

CHThread* CHThread::CurrentCHThread()
{
    // Ensures the main thread exists first, so the first thread adopted is never named as a third
    // party.
    GetMainThread();
    if (tThreadInfo.current != nullptr)
        return tThreadInfo.current;
    char name[50];
    // fetch_add returns the old value, so names count from 1.
    std::snprintf(name, sizeof name, "CHThread_3rdParty_%d", mThirdPartyCount.fetch_add(1) + 1);
    return Create3rdPartyThread(NString(name));
}

unsigned CHThread::GetThreadID() const
{
    // Zero when no framework thread is attached, including after it was destroyed.
    return mThread.load() != nullptr ? GetUniqueID() : 0;
}

unsigned CHThread::GetCurrentThreadID()
{
    // Zero means not yet cached, and CurrentCHThread adopts the thread if needed. On a thread
    // whose framework thread is gone this stays zero, so the id is looked up again on the next
    // call.
    if (tThreadInfo.id == 0)
        tThreadInfo.id = CurrentCHThread()->GetThreadID();
    return tThreadInfo.id;
}

unsigned CHThread::GetWinMainThreadID()
{
    // Computed on the first call only and kept for every later call.
    static const unsigned sID = GetMainThread()->GetThreadID();
    return sID;
}

CHThread* CHThread::GetCHThreadForThreadId(unsigned id)
{
    return GetObjectByID(id);
}

bool CHThread::IsMainThread(CHThread* thread)
{
    // Null asks about the calling thread, adopting it if needed.
    if (thread == nullptr)
        thread = CurrentCHThread();
    return thread == mMainThread.load();
}

DWORD CHThread::Suspend()
{
    CPThread* thread = mThread.load();
    // 0xFFFFFFFF is the failure value, also returned when no thread is attached.
    if (thread == nullptr)
        return 0xFFFFFFFF;
    // E.g. a first suspend reports 1 and returns 0, and a second reports 2 and returns 1; a count
    // below 1 means failure.
    const int count = thread->Suspend();
    // The framework reports the count after suspending; Windows callers expect the one before.
    return count < 1 ? 0xFFFFFFFF : DWORD(count - 1);
}

DWORD CHThread::Resume()
{
    CPThread* thread = mThread.load();
    if (thread == nullptr)
        return 0xFFFFFFFF;
    // The framework's count is passed on unchanged.
    return DWORD(thread->Resume());
}

DWORD CHThread::GetThreadResult() const
{
    CPThread* thread = mThread.load();
    if (thread == nullptr)
        return 0;
    // A running thread reports STILL_ACTIVE; a finished one reports its exit code, or 0 if its
    // routine had no result.
    if (!thread->IsFinished())
        return STILL_ACTIVE;
    return mReturnsResult ? mExitCode.load() : 0;
}

DWORD CHThread::ExitThread(DWORD code)
{
    CPThread* thread = mThread.load();
    if (thread == nullptr)
        return 0;
    // other means the call ends a thread other than the caller. Ending the calling thread itself
    // unwinds through StaticRunThread's Finish.
    const bool other = !thread->IsCurrentThread();
    if (other && thread->IsFinished())
        return 0; // an ended thread keeps its exit code
    mExitCode = code;
    thread->Exit(nullptr); // does not return on the thread itself
    if (other)
    {
        mExitCode = code; // the routine may have returned meanwhile; ending it from outside wins
        TriggerAlarm();   // waits on the ended thread must see it
    }
    return 0;
}

void CHThread::SetPriority(int priority)
{
    mPriority = priority;
    CPThread* thread = mThread.load();
    if (thread == nullptr)
        return;
    // Windows levels are spread over the policy's range. With minimum 1 and maximum 99, mid is 50
    // and step 16, so LOWEST maps to 18, BELOW_NORMAL to 34, ABOVE_NORMAL to 66 and HIGHEST to 82.
    // When minimum equals maximum the thread is left untouched, and only mPriority records the
    // request.
    const auto [minimum, maximum] = thread->GetPriorityMinMax();
    if (maximum == minimum)
        return;
    const int mid = (maximum + minimum) / 2;
    const int step = (maximum - minimum) / 6;
    int target;
    switch (priority)
    {
        case THREAD_PRIORITY_IDLE:
            target = minimum;
            break;
        case THREAD_PRIORITY_LOWEST:
            target = mid - 2 * step;
            break;
        case THREAD_PRIORITY_BELOW_NORMAL:
            target = mid - step;
            break;
        case THREAD_PRIORITY_NORMAL:
            target = mid;
            break;
        case THREAD_PRIORITY_ABOVE_NORMAL:
            target = mid + step;
            break;
        case THREAD_PRIORITY_HIGHEST:
            target = mid + 2 * step;
            break;
        case THREAD_PRIORITY_TIME_CRITICAL:
            target = maximum;
            break;
        default:
            // Levels not listed set priority 0.
            target = 0;
            break;
    }
    thread->SetThreadPriority(target);
}

int CHThread::GetPriority() const
{
    CPThread* thread = mThread.load();
    if (thread == nullptr)
        return mPriority;
    const int current = thread->GetThreadPriority();
    const auto [minimum, maximum] = thread->GetPriorityMinMax();
    // A policy without a range (the time-shared one here) cannot express priorities: answer what was set
    // rather than reading every thread as idle.
    if (minimum == maximum)
        return mPriority;
    const int mid = (maximum + minimum) / 2;
    // The reading must exactly match minimum, maximum, mid, mid ± d or mid ± 2d. With a range of 1
    // to 99, d is 3, so 47 reads as BELOW_NORMAL and 44 as LOWEST; a value matching none reads as
    // NORMAL.
    const int d = (maximum + minimum) / 30;
    if (current == minimum)
        return THREAD_PRIORITY_IDLE;
    if (current == mid - 2 * d)
        return THREAD_PRIORITY_LOWEST;
    if (current == mid - d)
        return THREAD_PRIORITY_BELOW_NORMAL;
    if (current == mid)
        return THREAD_PRIORITY_NORMAL;
    if (current == mid + d)
        return THREAD_PRIORITY_ABOVE_NORMAL;
    if (current == mid + 2 * d)
        return THREAD_PRIORITY_HIGHEST;
    if (current == maximum)
        return THREAD_PRIORITY_TIME_CRITICAL;
    return THREAD_PRIORITY_NORMAL;
}

void CHThread::SetThreadName(const char* name)
{
    if (CPThread* thread = mThread.load())
        thread->SetThreadName(name);
}

bool CHThread::Wait(double seconds)
{
    CPThread* thread = mThread.load();
    // A missing framework thread counts as ended, so the wait succeeds.
    if (thread == nullptr)
        return true;
    // The outcome comes from IsFinished after the join, so a join that times out yields false.
    thread->Join(seconds);
    return thread->IsFinished();
}

BOOL CHThread::AddAPC(APCRoutine routine, ULONG_PTR data)
{
    auto* apc = new APC{routine, data};
    // Queued and signalled under the self lock, which DispatchAPCs also holds, so its reset cannot
    // swallow the signal for a call it has not run.
    LockSelf(-1);
    mAPCQueue.push_back(apc);
    // Setting the APC event wakes whatever waits on it for this thread.
    mAPCEvent->Set();
    UnlockSelf();
    return TRUE;
}

bool CHThread::DispatchAPCs()
{
    // Returns false when nothing is queued, and true once the queue has been run empty in order,
    // oldest first.
    LockSelf(-1);
    if (mAPCQueue.empty())
    {
        UnlockSelf();
        return false;
    }
    // Looked up afresh each time: a routine may queue more calls to this same thread.
    while (!mAPCQueue.empty())
    {
        APC* apc = mAPCQueue.front();
        // Entries with a null routine are dropped without a call.
        if (apc->routine != nullptr)
            apc->routine(apc->data);
        delete apc;
        mAPCQueue.erase(mAPCQueue.begin());
    }
    // Reset only after the queue drained and still under the lock, so the event stays set exactly
    // while calls are waiting.
    mAPCEvent->Reset();
    UnlockSelf();
    return true;
}

DWORD CHThread::NextTLSIndex()
{
    return ThreadLocalStorage::Allocate();
}

void* CHThread::GetTLSValue(DWORD index)
{
    return ThreadLocalStorage::GetValue(index);
}

int CHThread::SetTLSValue(DWORD index, void* value)
{
    // Success maps to 0 and failure to -13.
    return ThreadLocalStorage::SetValue(index, value) ? 0 : -13;
}

BOOL CHThread::FreeSlot(DWORD index)
{
    return ThreadLocalStorage::Free(index);
}

void CHThread::AddTLSDirectory(IMAGE_TLS_DIRECTORY64* directory, HMODULE)
{
    // Claims a slot for the module's TLS and aborts when the index exceeds 63, which includes
    // TLS_OUT_OF_INDEXES when no slot was free. The index is then written to the address in
    // AddressOfIndex; the module handle is not used.
    const DWORD index = ThreadLocalStorage::Allocate();
    if (index > 63)
        std::abort();
    if (directory != nullptr && directory->AddressOfIndex != 0)
        *reinterpret_cast<DWORD*>(uintptr_t(directory->AddressOfIndex)) = index;
}

int CHThread::RunPEEntryPoint(BOOL (*entry)(HMODULE, DWORD, void*), HMODULE module, DWORD reason,
                              void* reserved)
{
    // Both run before the entry, so the main thread stays the first adopted and the entry's thread
    // already has an object.
    GetMainThread();
    CurrentCHThread();
    return entry(module, reason, reserved);
}

namespace
{
// Shared by RunWinMain and the WinMain thread: the thread's cleanup sets done, and the main thread
// answers with acknowledged. result is read only after the join.
struct WinMainThreadParams
{
    CHThread::WinMainEntry entry;
    HINSTANCE hInstance;
    HINSTANCE hPrevInstance;
    LPSTR cmdLine;
    int32_t nCmdShow;
    int32_t result;
    std::atomic<uint8_t> done;
    std::atomic<uint8_t> acknowledged;
};

using TLSValues = std::array<void*, ThreadLocalStorage::kSlotCount>;

// The values of the slots in use on the calling thread (null for free slots).
TLSValues ReadTLSValues()
{
    TLSValues values{};
    // GetValue sets the last error, so the caller's value is saved and restored around the loop.
    const DWORD error = GetLastError();
    // Only slots below the allocated count that are in use are copied; free slots stay null.
    for (DWORD i = 0; i < ThreadLocalStorage::GetAllocated(); ++i)
        if (!ThreadLocalStorage::IsIndexFree(i))
            values[i] = ThreadLocalStorage::GetValue(i);
    SetLastError(error);
    return values;
}

void WriteTLSValues(const TLSValues& values)
{
    for (DWORD i = 0; i < ThreadLocalStorage::GetAllocated(); ++i)
        if (!ThreadLocalStorage::IsIndexFree(i))
            ThreadLocalStorage::SetValue(i, values[i]);
}
} // namespace

int CHThread::RunWinMain(WinMainEntry entry, HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR cmdLine,
                         int nCmdShow)
{
    CEventManager::Get();
    BrixInitialiseThreads();
    NRunLoop* main = NRunLoop::GetMain();
    if (entry == nullptr || !main->IsCurrent())
        return -1; // only the main run loop's own thread can host WinMain

    WinMainThreadParams params{entry, hInstance, hPrevInstance, cmdLine, int32_t(nCmdShow), 0, {0}, {0}};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The WinMain thread gets a 4 MiB stack.
    pthread_attr_setstacksize(&attributes, 0x400000);
    pthread_t thread;
    const int created = pthread_create(&thread, &attributes, WinMainThreadEntry, &params);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        return -1;

    // The main run loop runs until WinMain's cleanup sets done; the cleanup keeps stopping the
    // loop so Run(-1) returns to check the flag.
    while (params.done.load() == 0)
        main->Run(-1);
    // Acknowledging ends the cleanup's wait loop, which lets the thread finish so the join
    // returns.
    params.acknowledged.store(1);
    pthread_join(thread, nullptr);
    return params.result;
}

void* CHThread::WinMainThreadEntry(void* raw)
{
    auto* params = static_cast<WinMainThreadParams*>(raw);
    NThread::SetName("WinMain");
    // The cleanup runs on a normal return (pop with 1) and also when the thread is ended early, so
    // done is set on either path.
    pthread_cleanup_push(WinMainExitCleanup, raw);

    // From here on this thread answers as the main thread: same object, same id.
    CHThread* main = GetObjectByID(GetMainThread()->GetUniqueID());
    tThreadInfo.current = main;
    tThreadInfo.id = main->GetUniqueID();

    TLSValues values;
    // The main thread's TLS values are read on the main thread through a synchronous run-loop
    // call, then written into this thread's slots.
    NRunLoop::AddToMainSync([&values] { values = ReadTLSValues(); });
    WriteTLSValues(values);

    // Zeroed first, so a WinMain that ends the thread early leaves 0 as the result.
    params->result = 0;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    params->result =
        params->entry(params->hInstance, params->hPrevInstance, params->cmdLine, params->nCmdShow);
    std::atomic_thread_fence(std::memory_order_seq_cst);

    pthread_cleanup_pop(1);
    return nullptr;
}

void CHThread::WinMainExitCleanup(void* raw)
{
    auto* params = static_cast<WinMainThreadParams*>(raw);
    // Values this thread changed are copied back into the main thread's slots before done is set,
    // so the main thread sees them once RunWinMain returns.
    const TLSValues values = ReadTLSValues();
    NRunLoop::AddToMainSync([&values] { WriteTLSValues(values); });
    params->done.store(1);
    CMessageQueue* queue = nullptr;
    // Every 10 ms until acknowledged, the main run loop is stopped so it notices done, and the
    // sends pending on this thread's queue are cleared.
    while (params->acknowledged.load() == 0)
    {
        NRunLoop::GetMain()->Stop();
        // No sender may stay blocked on a thread that is ending.
        if (CEventManager::Get().GetQueue(queue, 0) && queue != nullptr)
            queue->ClearSends();
        Sleep(10);
    }
}

namespace Brixwin
{
void EventCallWait::Wait()
{
    // Without a semaphore there is nothing to wait for.
    if (mSemaphore == nullptr)
        return;
    NRunLoop* main = NRunLoop::GetMain();
    if (main != nullptr && main->IsCurrent())
    {
        // Another thread must answer: a pause must not hold that thread while the main thread waits. The
        // main loop's work runs between slices of the wait.
        CProcessUtilities::ApplicationPauseSuppressor suppressor;
        ServingWaitClock clock(-1.0);
        // Each pass polls the semaphore, runs one pass of the main loop, then waits for one slice
        // from the clock; success at either point ends the wait.
        while (!mSemaphore->Wait(0))
        {
            main->Run(0);
            if (mSemaphore->Wait(clock.NextSlice(false)))
                return;
        }
        return;
    }
    // Off the main thread the wait has no limit and serves incoming sends between tries.
    WaitServingSends(-1.0, [this](double seconds) { return mSemaphore->Wait(seconds); });
}
} // namespace Brixwin
