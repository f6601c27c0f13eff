/*
 * Wraps one pthread whose state lives in a Shared block owned jointly by the CPThread and by the
 * thread itself. The thread holds its share through a heap copy of the shared_ptr handed to
 * PThread_Entry, then through the thread_local tSelf, so either side may end first. A thread
 * created suspended waits at a start gate until the first Resume. Later Suspend and Resume calls
 * work through two real-time signals whose handlers are installed once per process. Join waits on
 * the finished flag rather than calling pthread_join.
 */
#include "Threads/CPThread.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sched.h>
#include <unistd.h>

struct CPThread::Shared
{
    std::mutex lock;
    std::condition_variable finishedChanged;
    bool finished = false;
    void* result = nullptr;

    // The start gate: closed from creation until the first Resume when created suspended.
    std::mutex gateLock;
    std::condition_variable gateOpened;
    bool gateClosed = false;

    // Suspension is emulated with signals: the suspend signal parks the thread in its handler until the
    // count is back to 0 and the resume signal arrives.
    std::atomic<int> suspendCount{0};
    std::atomic<bool> parked{false};
    std::mutex suspendLock; // serialises Suspend and Resume on one thread

    ThreadFunction function = nullptr;
    void* userData = nullptr;
};

namespace
{
// Lets the suspend handler find the Shared of the thread it interrupted, and keeps that block
// alive as long as the thread runs.
thread_local std::shared_ptr<CPThread::Shared> tSelf;

int SuspendSignal()
{
    return SIGRTMIN + 4;
}

int ResumeSignal()
{
    return SIGRTMIN + 5;
}

void OnSuspendSignal(int)
{
    // The handler can interrupt any code, so errno is restored on the way out.
    const int savedErrno = errno;
    CPThread::Shared* self = tSelf.get();
    if (self != nullptr)
    {
        sigset_t mask;
        // The resume signal is blocked inside this handler by sa_mask. sigsuspend waits with the
        // current mask minus that signal, so a pending or later resume wakes it. The loop
        // re-checks the count because any other unblocked signal also ends sigsuspend.
        pthread_sigmask(SIG_SETMASK, nullptr, &mask);
        sigdelset(&mask, ResumeSignal());
        self->parked.store(true);
        while (self->suspendCount.load() > 0)
            sigsuspend(&mask);
        self->parked.store(false);
    }
    errno = savedErrno;
}

// A handler is installed because a real-time signal's default action ends the process; doing
// nothing is enough to end sigsuspend.
void OnResumeSignal(int)
{
}

void InstallSignalHandlers()
{
    static std::once_flag sOnce;
    std::call_once(sOnce, [] {
        struct sigaction action = {};
        action.sa_handler = OnResumeSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        sigaction(ResumeSignal(), &action, nullptr);

        action.sa_handler = OnSuspendSignal;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, ResumeSignal()); // a resume that comes early stays pending for sigsuspend
        sigaction(SuspendSignal(), &action, nullptr);
    });
}
} // namespace

size_t CPThread::RoundStackSize(size_t stackSize, size_t pageSize)
{
    // The size becomes at least 0x4000 bytes, rounded to the nearest page multiple. With 4096-byte
    // pages, 20000 becomes (20000 + 2048) / 4096 = 5 pages, or 20480, and 18000 rounds down to
    // 16384.
    if (stackSize < 0x4000)
        stackSize = 0x4000;
    return ((stackSize + pageSize / 2) / pageSize) * pageSize;
}

CPThread::CPThread() : mShared(std::make_shared<Shared>())
{
}

CPThread::CPThread(ThreadFunction function, void* userData, bool createSuspended, unsigned long stackSize,
                   const char* name, int priority)
    : mShared(std::make_shared<Shared>())
{
    (void)name; // threads name themselves from inside on this platform
    mShared->function = function;
    mShared->userData = userData;
    InstallSignalHandlers();

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    if (stackSize != 0)
        pthread_attr_setstacksize(&attributes, RoundStackSize(stackSize, size_t(sysconf(_SC_PAGESIZE))));
    if (priority != 0)
    {
        sched_param parameters = {};
        parameters.sched_priority = priority;
        pthread_attr_setinheritsched(&attributes, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&attributes, SCHED_RR);
        pthread_attr_setschedparam(&attributes, &parameters);
    }
    // Set before pthread_create, so the new thread finds the gate already closed.
    mShared->gateClosed = createSuspended;

    mState = kStateCreated;
    // The new thread takes over this heap copy. It is deleted here only when no thread was
    // created; the state then returns to kStateNone, so later calls refuse.
    auto* argument = new std::shared_ptr<Shared>(mShared);
    int error = pthread_create(&mThread, &attributes, PThread_Entry, argument);
    if (error != 0 && priority != 0)
    {
        // The process may not use the round-robin policy; the thread still starts, with the default one.
        pthread_attr_setinheritsched(&attributes, PTHREAD_INHERIT_SCHED);
        mFellBack = true;
        error = pthread_create(&mThread, &attributes, PThread_Entry, argument);
    }
    pthread_attr_destroy(&attributes);
    if (error != 0)
    {
        delete argument;
        mState = kStateNone;
        mFellBack = false;
    }
}

CPThread::~CPThread()
{
    // Only a thread this object created is cancelled and detached, never an adopted one; the
    // thread keeps its own share of Shared and can outlive this object.
    if (mState == kStateCreated)
    {
        if (!IsFinished() && !IsCurrentThread())
            pthread_cancel(mThread);
        pthread_detach(mThread);
    }
    mState = kStateNone;
    if (mOnDestroyed)
        mOnDestroyed(this);
}

void* CPThread::PThread_Entry(void* argument)
{
    if (argument == nullptr)
        return reinterpret_cast<void*>(intptr_t(-1));
    // Moving out and deleting the heap copy leaves the thread's reference only in shared and
    // tSelf.
    std::shared_ptr<Shared> shared = std::move(*static_cast<std::shared_ptr<Shared>*>(argument));
    delete static_cast<std::shared_ptr<Shared>*>(argument);
    tSelf = shared;

    {
        std::unique_lock gate(shared->gateLock);
        shared->gateOpened.wait(gate, [&] { return !shared->gateClosed; });
    }

    bool alreadyFinished = false;
    void* result = shared->function != nullptr ? shared->function(shared->userData, alreadyFinished) : nullptr;
    // When the function reports alreadyFinished, its result is not stored and finished is not set
    // here.
    if (alreadyFinished)
        return result;

    std::lock_guard lock(shared->lock);
    shared->result = result;
    shared->finished = true;
    shared->finishedChanged.notify_all();
    return result;
}

int CPThread::Suspend()
{
    if (mState == kStateNone)
        return -1;
    std::lock_guard lock(mShared->suspendLock);
    const int count = mShared->suspendCount.fetch_add(1) + 1;
    if (count == 1)
    {
        // Only the first nested Suspend sends the signal, and two calls return 1 and 2. parked is
        // cleared first so the wait below sees the handler's fresh store. A thread suspending
        // itself skips the wait, and a finished thread ends it.
        mShared->parked.store(false);
        if (pthread_kill(mThread, SuspendSignal()) != 0)
        {
            mShared->suspendCount.fetch_sub(1);
            return -1;
        }
        // Like the system call it stands for, return only once the thread has stopped.
        if (!IsCurrentThread())
        {
            while (!mShared->parked.load() && !IsFinished())
                sched_yield();
        }
    }
    return count;
}

int CPThread::Resume()
{
    if (mState == kStateNone)
        return -1;
    {
        std::lock_guard gate(mShared->gateLock);
        // The first Resume of a thread created suspended only opens the gate and returns 0,
        // leaving the suspend count untouched.
        if (mShared->gateClosed)
        {
            mShared->gateClosed = false;
            mShared->gateOpened.notify_all();
            return 0;
        }
    }
    std::lock_guard lock(mShared->suspendLock);
    const int count = mShared->suspendCount.load();
    // Returns the count from before the call, and sends the resume signal only when the count
    // drops from 1 to 0. With a count of 2, the first Resume returns 2 and sends nothing; the
    // second returns 1 and wakes the thread.
    if (count >= 1 && mShared->suspendCount.fetch_sub(1) == 1)
        pthread_kill(mThread, ResumeSignal());
    return count;
}

void* CPThread::Join(double seconds)
{
    std::unique_lock lock(mShared->lock);
    if (mShared->finished)
        return mShared->result;
    if (mState == kStateNone)
        return mShared->result;
    // A negative timeout waits without limit; after a timeout the result as last stored comes
    // back, null if none was stored.
    if (seconds < 0)
    {
        mShared->finishedChanged.wait(lock, [&] { return mShared->finished; });
    }
    else
    {
        const auto deadline = std::chrono::steady_clock::now() +
                              std::chrono::nanoseconds(int64_t(seconds * 1e9));
        mShared->finishedChanged.wait_until(lock, deadline, [&] { return mShared->finished; });
    }
    return mShared->result;
}

void CPThread::Exit(void* result)
{
    if (mState == kStateNone || IsFinished())
        return;
    // On its own thread, Exit stores the result, marks the thread finished and ends it with
    // pthread_exit, so the call does not return.
    if (IsCurrentThread())
    {
        {
            std::lock_guard lock(mShared->lock);
            mShared->result = result;
        }
        DoShutdownTasks();
        pthread_exit(result);
    }
    // Signal 0 only checks that the thread exists; for another thread, Exit then just marks it
    // finished and leaves the result as it was.
    if (pthread_kill(mThread, 0) != 0)
        return;
    DoShutdownTasks();
}

void CPThread::DoShutdownTasks()
{
    std::lock_guard lock(mShared->lock);
    mShared->finished = true;
    mShared->finishedChanged.notify_all();
}

void CPThread::SetToCurrentThread()
{
    if (mState != kStateNone)
        return;
    // Adopts the calling thread only when this object has none yet, and setting tSelf lets Suspend
    // reach it.
    InstallSignalHandlers();
    mThread = pthread_self();
    mState = kStateAdopted;
    tSelf = mShared;
}

bool CPThread::IsFinished() const
{
    std::lock_guard lock(mShared->lock);
    return mShared->finished;
}

bool CPThread::IsCurrentThread() const
{
    return mState != kStateNone && pthread_equal(mThread, pthread_self()) != 0;
}

void CPThread::SetThreadPriority(int priority)
{
    if (mState == kStateNone || IsFinished())
        return;
    // The current policy is read back so that only the priority changes; an equal priority is left
    // alone.
    int policy = 0;
    sched_param parameters = {};
    if (pthread_getschedparam(mThread, &policy, &parameters) != 0)
        return;
    if (parameters.sched_priority == priority)
        return;
    parameters.sched_priority = priority;
    pthread_setschedparam(mThread, policy, &parameters); // refusals are ignored
}

int CPThread::GetThreadPriority() const
{
    if (mState == kStateNone)
        return 0;
    int policy = 0;
    sched_param parameters = {};
    if (pthread_getschedparam(mThread, &policy, &parameters) != 0)
        return 0;
    return parameters.sched_priority;
}

std::pair<int, int> CPThread::GetPriorityMinMax() const
{
    if (mState == kStateNone)
        return {0, 0};
    int policy = 0;
    sched_param parameters = {};
    if (pthread_getschedparam(mThread, &policy, &parameters) != 0)
        return {0, 0};
    // The range belongs to the thread's current policy; any failure gives {0, 0}.
    const int minimum = sched_get_priority_min(policy);
    const int maximum = sched_get_priority_max(policy);
    if (minimum == -1 || maximum == -1)
        return {0, 0};
    return {minimum, maximum};
}

void CPThread::SetOnDestroyedCallback(std::function<void(void*)> callback)
{
    mOnDestroyed = std::move(callback);
}
