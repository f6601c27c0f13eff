#pragma once

#include "NFile.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace K3DProfiler
{
enum EventFilter : uint32_t
{
    kEventFilterNone = 0,
    kEventFilterFrameTimes = 0x2,
};

struct Event
{
    std::string name;
    uint64_t frameNumber = 0;
    double value = 0.0;
};

// Writes profiler events to a CSV file from a thread of its own. The render thread is the only producer and
// the session's thread the only consumer of a preallocated ring; the producer waits while the ring is full.
// Ending the session writes what is still queued before the file closes.
class EventLoggingSession
{
  public:
    static constexpr uint64_t kRingSize = 174762;
    static constexpr int kErrInvalidFile = -13;

    explicit EventLoggingSession(EventFilter filter, uint64_t ringSize = kRingSize);
    ~EventLoggingSession();
    EventLoggingSession(const EventLoggingSession&) = delete;
    EventLoggingSession& operator=(const EventLoggingSession&) = delete;

    // Opens (creates or truncates) the file, writes the header line and starts the writer: 0, kErrInvalidFile
    // for an invalid file, or -1 when the file cannot be opened.
    int Initialise(const NFile& file);
    // Pushes "frame_time_ms" with the newest frame time when the filter asks for frame times, then counts
    // the frame.
    void LogPerFrameEvents(double frameTimeMs);
    // Waits while the ring is full; with `reportStall`, a wait is logged as "event_log_stall_ms".
    void Push(Event event, bool reportStall);

    EventFilter GetFilter() const { return mFilter; }
    uint64_t GetFrameNumber() const { return mFrameNumber; }
    void SetFrameNumber(uint64_t number) { mFrameNumber = number; }
    // The time a push spent waiting for space is measured with this clock (milliseconds); tests set one.
    void SetStallClock(std::function<double()> clock) { mStallClock = std::move(clock); }
    // Holds the writer before its next event while paused (tests fill the ring with it).
    void SetConsumerPaused(bool paused);

  private:
    void Consume();
    void Stop();

    EventFilter mFilter;
    uint64_t mFrameNumber = 0;
    const uint64_t mRingSize;
    std::atomic<uint64_t> mReadIndex{0};
    std::atomic<uint64_t> mWriteIndex{0};
    std::unique_ptr<Event[]> mEvents;
    FILE* mFile = nullptr;
    std::atomic<bool> mStop{false};
    std::mutex mMutex;
    std::condition_variable mNotFull;
    std::condition_variable mNotEmpty;
    std::thread mConsumer;
    std::function<double()> mStallClock;
    bool mPaused = false;
};
} // namespace K3DProfiler
