#include "NThreadUtilities.h"

#include "NRunLoop.h"
#include "NSemaphore.h"
#include "NThread.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>

namespace
{
std::atomic<uint64_t> gNextThreadNumber{1};

bool IsTimeShared(int policy)
{
    return policy == SCHED_OTHER || policy == SCHED_BATCH || policy == SCHED_IDLE;
}

// Niceness range of time-shared threads.
constexpr int kNiceLowest = 19;
constexpr int kNiceHighest = -20;

// A thread that serves its run loop until StopWorker.
class WorkerThread : public NThread
{
  public:
    WorkerThread(const NString& name) : mName(name) {}
    ~WorkerThread() override { Stop(true); }

    NSemaphore mStarted;

  protected:
    void Run() override
    {
        if (!mName.IsEmpty())
            NThread::SetName(mName);
        mStarted.Signal();
        while (!ShouldStop())
            GetRunLoop()->Run(kNTimeForever);
    }

  private:
    NString mName;
};

std::mutex gWorkersGuard;
std::unordered_map<NRunLoop*, std::unique_ptr<WorkerThread>> gWorkers;
} // namespace

uint64_t NThreadUtilities::GetThreadNumber()
{
    thread_local const uint64_t tNumber = gNextThreadNumber.fetch_add(1, std::memory_order_relaxed);
    return tNumber;
}

std::pair<int, int> NThreadUtilities::GetPriorityMinMax()
{
    int policy = sched_getscheduler(0);
    if (policy < 0 || IsTimeShared(policy))
        return {-kNiceLowest, -kNiceHighest};
    return {sched_get_priority_min(policy), sched_get_priority_max(policy)};
}

int NThreadUtilities::GetPriority()
{
    int policy = 0;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0)
        return 0;
    if (!IsTimeShared(policy))
        return parameters.sched_priority;
    // On Linux the niceness is per thread: PRIO_PROCESS with a thread id addresses that thread alone.
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    return errno != 0 ? 0 : -nice;
}

NStatus NThreadUtilities::SetPriority(int priority)
{
    auto [lowest, highest] = GetPriorityMinMax();
    if (priority < lowest || priority > highest)
        return kNErrParam;

    int policy = 0;
    sched_param parameters{};
    if (pthread_getschedparam(pthread_self(), &policy, &parameters) != 0)
        return kNErrParam;
    int error = 0;
    if (IsTimeShared(policy))
        error = setpriority(PRIO_PROCESS, id_t(gettid()), -priority) == 0 ? 0 : errno;
    else
    {
        parameters.sched_priority = priority;
        error = pthread_setschedparam(pthread_self(), policy, &parameters);
    }
    if (error == 0)
        return kNoErr;
    return error == EPERM || error == EACCES ? kNErrPermission : kNErrParam;
}

NRunLoop* NThreadUtilities::StartWorker(const NString& name, size_t stackSize)
{
    auto worker = std::make_unique<WorkerThread>(name);
    if (worker->Start(stackSize) != kNoErr)
        return nullptr;
    worker->mStarted.Wait();
    NRunLoop* loop = worker->GetRunLoop();
    std::lock_guard guard(gWorkersGuard);
    gWorkers.emplace(loop, std::move(worker));
    return loop;
}

void NThreadUtilities::StopWorker(NRunLoop*& runLoop)
{
    if (runLoop == nullptr)
        return;
    std::unique_ptr<WorkerThread> worker;
    {
        std::lock_guard guard(gWorkersGuard);
        auto found = gWorkers.find(runLoop);
        if (found == gWorkers.end())
            return; // not a worker of ours; leave the pointer alone
        worker = std::move(found->second);
        gWorkers.erase(found);
    }

    // Queued behind everything already posted, so that work runs first.
    WorkerThread* thread = worker.get();
    runLoop->AddFunction(
        [thread]
        {
            thread->Stop(false);
            thread->GetRunLoop()->Stop();
        });
    runLoop = nullptr;
    if (NThread::GetCurrent() == thread)
    {
        // Called from the worker itself: it cannot wait for its own end, and the object must outlive the
        // Run it is inside, so it is left to the process.
        worker.release();
        return;
    }
    worker->Join();
}
