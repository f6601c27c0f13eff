/*
 * Runs an NThread's Run on a pthread. The entry function, Entry, makes the object the thread's
 * current NThread and makes its run loop the current run loop. Start, Stop and Join coordinate
 * through mLifeGuard and two atomic flags. mRunning is set before pthread_create and is cleared by
 * Entry as its last access to the object. mStopRequested is the flag that ShouldStop and Sleep
 * watch. Names are kept whole in thread-local storage, while the system receives a shortened copy.
 */
#include "NThread.h"

#include "NRunLoop.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <string>
#include <unistd.h>

namespace
{
thread_local NThread* tCurrentThread = nullptr;
thread_local std::string tThreadName;

// Linux keeps 15 bytes of a thread name plus the terminator.
constexpr size_t kSystemNameBytes = 15;
} // namespace

NThread::NThread() : mRunLoop(std::make_unique<NRunLoop>()) {}

NThread::~NThread()
{
    // A thread cannot join itself, so it is detached instead and ends on its own once Run returns.
    if (mJoinable && pthread_equal(mThread, pthread_self()))
    {
        // Destroyed by its own thread: nobody can join it.
        mStopRequested.store(true, std::memory_order_release);
        pthread_detach(mThread);
        mJoinable = false;
        return;
    }
    Stop(true);
}

NStatus NThread::Start(size_t stackSize)
{
    std::lock_guard guard(mLifeGuard);
    if (mRunning.load(std::memory_order_acquire))
        return kNErrBusy;
    // A previous run that has returned must still be joined before mThread is reused for a new
    // thread.
    if (mJoinable)
    {
        pthread_join(mThread, nullptr); // Run has returned already
        mJoinable = false;
    }

    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return kNErrMemory;
    if (stackSize != 0)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        // The size is raised to PTHREAD_STACK_MIN and then rounded up to whole pages. For example,
        // 200000 bytes with 4096-byte pages becomes 200704 (49 pages).
        size_t size = stackSize < size_t(PTHREAD_STACK_MIN) ? size_t(PTHREAD_STACK_MIN) : stackSize;
        size = (size + page - 1) / page * page;
        pthread_attr_setstacksize(&attributes, size);
    }

    // Both flags are set before the thread exists. That way IsRunning is true at once, and a stop
    // request left from an earlier run does not end the new run immediately.
    mStopRequested.store(false, std::memory_order_release);
    mRunning.store(true, std::memory_order_release);
    int error = pthread_create(&mThread, &attributes, &NThread::Entry, this);
    pthread_attr_destroy(&attributes);
    if (error != 0)
    {
        mRunning.store(false, std::memory_order_release);
        // EAGAIN means the system lacked resources for another thread. Every other error is
        // reported as a parameter error.
        return error == EAGAIN ? kNErrMemory : kNErrParam;
    }
    mJoinable = true;
    return kNoErr;
}

void* NThread::Entry(void* object)
{
    auto* thread = static_cast<NThread*>(object);
    tCurrentThread = thread;
    NRunLoop::SetCurrent(thread->mRunLoop.get());
    thread->Run();
    NRunLoop::SetCurrent(nullptr);
    tCurrentThread = nullptr;
    // Last touch of the object: Stop joins before anyone may destroy it.
    thread->mRunning.store(false, std::memory_order_release);
    return nullptr;
}

void NThread::Stop(bool wait)
{
    mStopRequested.store(true, std::memory_order_release);
    // Wakes the run loop so that a Sleep blocked in it sees the stop request.
    mRunLoop->Wake();
    if (wait)
        Join();
}

void NThread::Join()
{
    // Joining from the thread itself would wait forever.
    if (GetCurrent() == this)
        return;
    std::lock_guard guard(mLifeGuard);
    if (mJoinable)
    {
        pthread_join(mThread, nullptr);
        mJoinable = false;
    }
}

NRunLoop* NThread::GetRunLoop() const
{
    return mRunLoop.get();
}

void NThread::Sleep(NInterval seconds)
{
    NThread* thread = GetCurrent();
    NRunLoop* loop = NRunLoop::GetCurrent();
    // Threads that are not NThreads have no stop flag, so their Sleep runs for the full time.
    const std::atomic<bool>* quit = thread != nullptr ? &thread->mStopRequested : nullptr;
    loop->RunUntil(seconds > 0.0 ? seconds : 0.0, false, quit); // NaN fails the test: one pass
}

void NThread::USleep(uint64_t microseconds)
{
    timespec request{time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
    // nanosleep writes the time still remaining back into request, so a sleep interrupted by a
    // signal resumes for only what is left.
    while (nanosleep(&request, &request) != 0 && errno == EINTR)
    {
    }
}

void NThread::SetName(const NString& name)
{
    tThreadName = name.GetStdString();

    // Cut before a UTF-8 continuation byte, never inside a character.
    size_t length = tThreadName.size();
    if (length > kSystemNameBytes)
    {
        length = kSystemNameBytes;
        // A byte of the form 10xxxxxx continues a character that began earlier, so the cut moves
        // back to that character's lead byte and excludes it. Example: 14 ASCII bytes followed by
        // "é" (C3 A9) puts A9 at index 15, so length becomes 14.
        while (length > 0 && (static_cast<unsigned char>(tThreadName[length]) & 0xC0) == 0x80)
            --length;
    }
    pthread_setname_np(pthread_self(), tThreadName.substr(0, length).c_str());
}

NString NThread::GetName()
{
    // A thread named elsewhere than SetName has no stored name, so its name is read back from the
    // system.
    if (!tThreadName.empty())
        return NString(tThreadName);
    char buffer[kSystemNameBytes + 1] = {};
    if (pthread_getname_np(pthread_self(), buffer, sizeof(buffer)) != 0)
        return NString();
    return NString(static_cast<const char*>(buffer));
}

NThreadID NThread::GetID()
{
    return pthread_self();
}

bool NThread::AreEqual(NThreadID a, NThreadID b)
{
    return pthread_equal(a, b) != 0;
}

bool NThread::IsMain()
{
    return NRunLoop::GetMain()->IsCurrent();
}

NThread* NThread::GetCurrent()
{
    return tCurrentThread;
}
