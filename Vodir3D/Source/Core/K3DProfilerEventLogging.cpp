/*
 * Implements the session declared in the header as a single-producer, single-consumer ring. Push
 * stores an event in the slot at the write index and then advances that index under the mutex. The
 * thread started by Initialise waits on mNotEmpty, moves the event out, advances the read index
 * and appends a CSV line. One slot always stays unused, so equal indices mean an empty ring. Stop
 * sets the stop flag under the mutex, wakes both sides and joins. The consumer drains what is
 * queued before it returns, and the destructor stops before it closes the file, so no write
 * reaches a closed file.
 */
#include "Core/K3DProfilerEventLogging.h"

#include <chrono>

namespace K3DProfiler
{
namespace
{
double SteadyMilliseconds()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

// A ring of N slots holds N-1 events. With a single slot, next would always equal the read index
// and the producer would wait for ever, so sizes below 2 are raised to 2.
EventLoggingSession::EventLoggingSession(EventFilter filter, uint64_t ringSize)
    : mFilter(filter), mRingSize(ringSize < 2 ? 2 : ringSize), mEvents(std::make_unique<Event[]>(mRingSize)),
      mStallClock(&SteadyMilliseconds)
{
}

EventLoggingSession::~EventLoggingSession()
{
    // Joining first lets the writer finish draining into the file before fclose.
    Stop();
    if (mFile != nullptr)
        std::fclose(mFile);
}

int EventLoggingSession::Initialise(const NFile& file)
{
    if (!file.IsValid())
        return kErrInvalidFile;
    mFile = std::fopen(file.GetPathUTF8().c_str(), "wb");
    if (mFile == nullptr)
        return -1;
    static const char kHeader[] = "EventType,Value,FrameNum\n";
    // sizeof counts the terminating NUL, which is not written.
    if (std::fwrite(kHeader, 1, sizeof(kHeader) - 1, mFile) != sizeof(kHeader) - 1)
    {
        std::fclose(mFile);
        mFile = nullptr;
        return -1;
    }
    // The writer starts only after the header is on disk, so every event line follows it.
    mConsumer = std::thread([this] { Consume(); });
    return 0;
}

void EventLoggingSession::LogPerFrameEvents(double frameTimeMs)
{
    if ((mFilter & kEventFilterFrameTimes) != 0)
        Push(Event{"frame_time_ms", mFrameNumber, frameTimeMs}, true);
    // The counter advances on every call, even when the filter drops frame times.
    ++mFrameNumber;
}

void EventLoggingSession::Push(Event event, bool reportStall)
{
    // A relaxed load is enough because only this producer stores mWriteIndex.
    const uint64_t write = mWriteIndex.load(std::memory_order_relaxed);
    const uint64_t next = (write + 1) % mRingSize;
    bool waited = false;
    double waitStart = 0.0;
    // The ring is full when advancing would reach the read index. For example, with size 4, write
    // 0 and read 1, next is 1 and the push waits.
    if (next == mReadIndex.load(std::memory_order_acquire))
    {
        waited = true;
        waitStart = mStallClock();
        std::unique_lock<std::mutex> lock(mMutex);
        mNotFull.wait(lock,
                      [&] { return next != mReadIndex.load(std::memory_order_acquire) || mStop.load(); });
    }
    const double waitedMs = waited ? mStallClock() - waitStart : 0.0;
    // After Stop the event is dropped instead of stored.
    if (mStop.load())
        return;
    const uint64_t frame = event.frameNumber;
    // The slot is filled before the release store below publishes it, so the consumer's acquire
    // load sees the complete event.
    mEvents[write] = std::move(event);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Storing under the mutex means a consumer cannot check its predicate, miss this store and
        // then sleep through the notify.
        mWriteIndex.store(next, std::memory_order_release);
    }
    // Always woken: a check of "was empty" outside the lock could miss a consumer about to sleep.
    mNotEmpty.notify_one();
    if (waited && reportStall)
        Push(Event{"event_log_stall_ms", frame, waitedMs}, false);
}

void EventLoggingSession::Consume()
{
    for (;;)
    {
        // Only this thread stores mReadIndex, so a relaxed load suffices.
        uint64_t read = mReadIndex.load(std::memory_order_relaxed);
        {
            std::unique_lock<std::mutex> lock(mMutex);
            mNotEmpty.wait(lock,
                           [&] {
                               return (read != mWriteIndex.load(std::memory_order_acquire) && !mPaused) ||
                                      mStop.load();
                           });
            // Stopping drains what is queued first.
            if (read == mWriteIndex.load(std::memory_order_acquire))
                return;
        }
        // The event is moved out before its slot is handed back to the producer.
        const Event event = std::move(mEvents[read]);
        const uint64_t next = (read + 1) % mRingSize;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mReadIndex.store(next, std::memory_order_release);
        }
        mNotFull.notify_one();
        // The file is written after the slot is released, so the producer never waits on file I/O.
        std::fprintf(mFile, "%s,%f,%llu\n", event.name.c_str(), event.value,
                     static_cast<unsigned long long>(event.frameNumber));
    }
}

void EventLoggingSession::SetConsumerPaused(bool paused)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPaused = paused;
    }
    // Waking the consumer makes it re-evaluate its predicate after the pause changes.
    mNotEmpty.notify_all();
}

void EventLoggingSession::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Setting the flag under the mutex keeps a waiter from checking the predicate and then
        // sleeping past the notify.
        mStop.store(true);
    }
    mNotEmpty.notify_all();
    mNotFull.notify_all();
    // The writer is not joinable when Initialise never started it or returned early.
    if (mConsumer.joinable())
        mConsumer.join();
}
} // namespace K3DProfiler
