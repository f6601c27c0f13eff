/*
 * Replays a recorded entry list on a worker thread and routes each event, via the main thread, to
 * the application, the game window or a registered source. Run takes the front entry under mLock,
 * sleeps for its time gap, dispatches it and erases it, while RunOnMain posts each delivery to the
 * main run loop and blocks until it is done or a stop cancels it first. mLock guards the entries,
 * the stop flag and the sync count, and mWake wakes the worker on a stop, on PostSyncPoint and
 * when a main-thread job ends.
 */
#include "Events/CVodirRecorderDispatcher.h"

#include "Application/CVodirApplication.h"
#include "Events/CVodirEventSource.h"
#include "Events/CVodirRecorder.h"
#include "Input/CVodirRawInput.h"
#include "Window/CVodirWindow.h"

#include "NRunLoop.h"
#include "NThread.h"
#include "NTimeUtilities.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

namespace
{
struct SourceList
{
    // Recursive because Deliver holds it while handlers run on the same thread, so a handler that
    // adds or removes a source does not deadlock.
    std::recursive_mutex lock;
    std::vector<CVodirEventSource*> sources;
};

// Made on first use: sources may be built during static initialisation.
SourceList& GetSources()
{
    static SourceList* list = new SourceList;
    return *list;
}
} // namespace

CVodirRecorderDispatcher CVodirRecorderDispatcher::sDispatchThread;

CVodirRecorderDispatcher::~CVodirRecorderDispatcher()
{
    Stop();
}

void CVodirRecorderDispatcher::AssignEventList(const EntryList& entries)
{
    std::lock_guard guard(mLock);
    mEntries = entries;
}

void CVodirRecorderDispatcher::Start()
{
    // Stopping first joins any earlier worker, since assigning to a joinable std::thread calls
    // std::terminate.
    Stop();
    {
        std::lock_guard guard(mLock);
        mStopRequested = false;
        mSyncCount = 0;
    }
    // Set before the thread exists so a WaitUntilDone right after Start does not return true at
    // once.
    mRunning = true;
    mThread = std::thread([this] { Run(); });
}

void CVodirRecorderDispatcher::Stop()
{
    {
        std::lock_guard guard(mLock);
        mStopRequested = true;
    }
    mWake.notify_all();
    // The worker cannot join itself, so a Stop from that thread detaches it instead.
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id())
        mThread.join();
    else if (mThread.joinable())
        mThread.detach();
}

bool CVodirRecorderDispatcher::WaitUntilDone(double seconds)
{
    const double end = NTimeUtilities::GetUpTime() + seconds;
    while (mRunning.load())
    {
        if (NTimeUtilities::GetUpTime() > end)
            return false;
        // The worker blocks in RunOnMain until the main run loop serves its job, so waiting on the
        // main thread without pumping it would only end by timeout.
        if (NThread::IsMain())
            NRunLoop::GetMain()->Run(0.0);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void CVodirRecorderDispatcher::PostSyncPoint()
{
    {
        std::lock_guard guard(mLock);
        // Counted rather than flagged, so posts made before the worker reaches a sync point are
        // kept, each releasing one.
        ++mSyncCount;
    }
    mWake.notify_all();
}

void CVodirRecorderDispatcher::Run()
{
    pthread_setname_np(pthread_self(), "KRecDispatcher");
    double previous = 0.0;
    for (;;)
    {
        std::shared_ptr<SVodirRecorderStructure> entry;
        {
            std::unique_lock hold(mLock);
            if (mStopRequested || mEntries.empty())
                break;
            // Holding the shared_ptr keeps the entry alive outside the lock even if
            // AssignEventList replaces the list.
            entry = mEntries.front();
        }
        const double time = entry->time;
        if (entry->type != kKRecorderStructureSyncPointEvent)
        {
            // The gap is measured from after the previous dispatch returned, so delivery time adds
            // to it: entries at 1.0 and 2.5 give target = now + 1.5.
            const double target = NTimeUtilities::GetUpTime() + (time - previous);
            std::unique_lock hold(mLock);
            // Waits in slices of at most 1 ms, releasing mLock meanwhile, until within 10
            // microseconds of the target or a stop.
            for (double left = target - NTimeUtilities::GetUpTime(); left > 0.00001 && !mStopRequested;
                 left = target - NTimeUtilities::GetUpTime())
                mWake.wait_for(hold, std::chrono::duration<double>(std::min(left, 0.001)));
            if (mStopRequested)
                break;
        }
        // Called without mLock held, since its branches take the non-recursive mLock themselves.
        DispatchEvent(*entry);
        std::lock_guard guard(mLock);
        if (!mEntries.empty())
            mEntries.erase(mEntries.begin());
        previous = time;
    }
    std::lock_guard guard(mLock);
    mEntries.clear();
    mRunning = false;
}

void CVodirRecorderDispatcher::DispatchEvent(SVodirRecorderStructure& entry)
{
    switch (entry.type)
    {
        case kKRecorderStructureSyncPointEvent:
        {
            std::unique_lock hold(mLock);
            // A stop releases the wait without consuming a post, and Run then exits at its next
            // check.
            mWake.wait(hold, [this] { return mSyncCount > 0 || mStopRequested; });
            if (mSyncCount > 0)
                --mSyncCount;
            break;
        }
        case kKRecorderStructureRawInputEvent:
        {
            const CRIData data = static_cast<SVodirRecorderStructureRawInputEvent&>(entry).data;
            RunOnMain([data] { CVodirRawInput::Get()->MainThreadExecuteDataCallback(new CRIData(data), nullptr); });
            break;
        }
        case kKRecorderStructureVodirEvent:
            DispatchVodirEvent(static_cast<SVodirRecorderStructureVodirEvent&>(entry));
            break;
        default:
            break;
    }
}

void CVodirRecorderDispatcher::DispatchVodirEvent(SVodirRecorderStructureVodirEvent& entry)
{
    CVodirWindow* window = mGameWindow.load();
    // Without a game window every Vodir event is dropped, whatever its source kind.
    if (window == nullptr)
        return;
    CVodirEvent& event = entry.event;
    event.SetWindow(window);
    event.SetTime(mStartTime + event.GetTime());
    if (event.GetClass() == kKEventClassMouse && entry.sourceKind == kKRecorderSourceGameWindow)
    {
        const NRectangleT<float> frame = event.GetWindowFrameCurrent();
        int width = 0, height = 0;
        CVodirRecorder::GetScreenWidthAndHeight(width, height);
        // Scales from the recorded window frame to the screen: frame width 800, screen width 1600
        // and x 100 give x 200.
        NPointT<float> location = event.GetMouseLocation();
        // An axis recorded with no size is left as it is.
        if (frame.size.width != 0.0f)
            location.x *= float(width) / frame.size.width;
        if (frame.size.height != 0.0f)
            location.y *= float(height) / frame.size.height;
        event.SetMouseLocation(location);
    }
    CVodirRecorder::sRecorder.ConvertToAbsoluteLocation(event);
    // Capturing entry by reference holds because RunOnMain returns only after the job ran or was
    // cancelled before starting, and Run keeps the entry alive meanwhile.
    RunOnMain([this, &entry] { Deliver(entry); });
}

void CVodirRecorderDispatcher::Deliver(SVodirRecorderStructureVodirEvent& entry)
{
    CVodirEvent& event = entry.event;
    SourceList& list = GetSources();
    const std::lock_guard<std::recursive_mutex> hold(list.lock);
    switch (entry.sourceKind)
    {
        case kKRecorderSourceApplication:
            if (CVodirApplication* application = CVodirApplication::Get())
                application->DispatchEvent(event);
            break;
        case kKRecorderSourceGameWindow:
            if (CVodirWindow* window = mGameWindow.load())
                window->DispatchEvent(event);
            break;
        default:
        {
            const std::vector<CVodirEventSource*> sources = list.sources;
            for (CVodirEventSource* source : sources)
            {
                // A handler may destroy a source: only those still listed are served.
                if (std::find(list.sources.begin(), list.sources.end(), source) == list.sources.end())
                    continue;
                // Every listed source with a matching ID receives the event, and a source added
                // twice receives it twice.
                if (source->GetSourceID() == entry.sourceID)
                    source->DispatchEvent(event);
            }
            break;
        }
    }
}

void CVodirRecorderDispatcher::RunOnMain(const std::function<void()>& function)
{
    // Run inline on the main thread, where waiting for the main run loop would never end.
    if (NThread::IsMain())
    {
        function();
        return;
    }
    struct SJob
    {
        std::mutex lock;
        bool started = false;
        bool cancelled = false;
        bool done = false;
    };
    auto job = std::make_shared<SJob>();
    NRunLoop::AddToMainAsync(
        [this, job, function]
        {
            {
                std::lock_guard guard(job->lock);
                // A cancelled job skips the function, whose captured entry may no longer exist.
                if (job->cancelled)
                    return;
                job->started = true;
            }
            function();
            {
                std::lock_guard guard(job->lock);
                job->done = true;
            }
            // Notifying under mLock means the signal cannot fall between the waiter's check of
            // done and its wait, since the waiter holds mLock across both.
            std::lock_guard guard(mLock);
            mWake.notify_all();
        });
    std::unique_lock hold(mLock);
    for (;;)
    {
        {
            std::lock_guard guard(job->lock);
            if (job->done)
                return;
            // A job already started is waited for even after a stop, so the function never
            // outlives its entry.
            if (mStopRequested && !job->started)
            {
                job->cancelled = true; // never runs: the entry it refers to goes with the thread
                return;
            }
        }
        mWake.wait_for(hold, std::chrono::milliseconds(1));
    }
}

void CVodirRecorderDispatcher::AddEventSource(CVodirEventSource* source)
{
    SourceList& list = GetSources();
    const std::lock_guard<std::recursive_mutex> hold(list.lock);
    list.sources.push_back(source);
}

void CVodirRecorderDispatcher::RemoveEventSource(CVodirEventSource* source)
{
    SourceList& list = GetSources();
    const std::lock_guard<std::recursive_mutex> hold(list.lock);
    list.sources.erase(std::remove(list.sources.begin(), list.sources.end(), source), list.sources.end());
}

std::vector<CVodirEventSource*> CVodirRecorderDispatcher::GetSourceList()
{
    SourceList& list = GetSources();
    const std::lock_guard<std::recursive_mutex> hold(list.lock);
    return list.sources;
}
