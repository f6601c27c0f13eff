/*
 * Exercises the profiler's value items, its frame-rate statistics, its shader-compilation counters
 * under threads, memory publishing and CSV event logging. The fixture injects a clock that reads
 * now, and Frame advances now before each LogFrameEnd, so the chosen steps fix every rate.
 * NTestFolder supplies a scratch folder for the log files. Logging sessions are also driven alone,
 * with the writer paused so events queue and with a substitute stall clock.
 */
#include "Core/K3DProfilerEventLogging.h"
#include "Core/Vodir3DToolClock.h"
#include "Device/Vodir3DProfiler.h"
#include "Log/CVodirLog.h"
#include "Memory/CVodirThunkAllocator.h"
#include "Memory/KThunkHeap.h"
#include "Testing/NTestFolder.h"
#include "Vodir3DTestDevice.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ProfilerTests
{
// Lines come without their newline characters; a file that cannot be opened yields an empty
// vector.
std::vector<std::string> Lines(const NFile& file)
{
    std::ifstream in(file.GetPathUTF8());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(ProfilerItem, DataSizesPickTheirUnit)
{
    // Byte counts up to 1024 stay in B with one decimal, 0 prints as "0B", and only values above
    // 1024 move to the next unit, so 1048576 is 1024.0KiB rather than 1 MiB.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0B"},
        {1024, "1024.0B"},
        {1025, "1.0KiB"},
        {1536, "1.5KiB"},
        {1048576, "1024.0KiB"},
        {3ull << 30, "3.0GiB"},
        {5ull << 20, "5.0MiB"},
    };
    for (const auto& [value, text] : cases)
    {
        CVodirProfilerItem_DataSize item;
        item.value = value;
        item.Evaluate();
        EXPECT_STREQ(item.valueText, text) << value;
    }
    CVodirProfilerItem_Int64 count;
    count.value = 42;
    count.Evaluate();
    EXPECT_STREQ(count.valueText, "42");
    // Names keep at most 254 characters; null changes nothing.
    count.SetName(std::string(300, 'x').c_str());
    EXPECT_EQ(std::string(count.name).size(), 254u);
    count.SetName(nullptr);
    EXPECT_EQ(std::string(count.name).size(), 254u);
}

class Profiler : public NTestFolder
{
  protected:
    void SetUp() override
    {
        NTestFolder::SetUp();
        // Each clock read returns now, so time moves only through Frame.
        Vodir3DToolClock::SetForTesting([this] { return now; });
        profiler.SetTrackStats(true);
    }
    void TearDown() override
    {
        Vodir3DToolClock::SetForTesting({});
        NTestFolder::TearDown();
    }
    void Frame(double seconds)
    {
        now += seconds;
        profiler.LogFrameEnd();
    }

    double now = 50.0;
    Vodir3DTestDevice::TestDevice device;
    // Declared after device, so the device exists when the profiler takes its address.
    Vodir3DProfiler profiler{&device};
};

TEST_F(Profiler, FramesPerSecondOverTheUpdatePeriod)
{
    profiler.LogFrameEnd(); // the first call only records the time
    EXPECT_EQ(profiler.fpsCount, 0u);
    EXPECT_EQ(profiler.frameCount, 0u); // and stores no frame time
    for (int i = 0; i < 29; ++i)
        Frame(1.25 / 30.0);
    // The last step is the remainder, so the 30 steps sum to 1.25 s despite rounding; 30 / 1.25 =
    // 24.
    Frame(1.25 - 29 * (1.25 / 30.0)); // 30 frames in 1.25 s
    ASSERT_EQ(profiler.fpsCount, 1u);
    EXPECT_NEAR(K3DProfiler::PublishedData::Newest(profiler.fps, profiler.fpsWrite, profiler.fpsCount), 24.0f,
                1e-3);
}

TEST_F(Profiler, ASteadyRateIsBothItsMinimumAndMaximum)
{
    profiler.SetUpdateFrequency(0.5);
    profiler.LogFrameEnd();
    for (int i = 0; i < 240; ++i)
        Frame(1.0 / 60.0); // a steady 60 FPS
    char shown[64];
    // Two decimals absorb rounding in the per-period rates; 240 frames of 1/60 s make 8 periods of
    // 0.5 s.
    std::snprintf(shown, sizeof(shown), "%.2f / %.2f", double(profiler.minFPS), double(profiler.maxFPS));
    EXPECT_STREQ(shown, "60.00 / 60.00");
}

TEST_F(Profiler, TheOnlyMaximumLeavingAFullRingIsRecomputed)
{
    profiler.SetUpdateFrequency(0.5);
    profiler.LogFrameEnd();
    auto period = [&](int frames)
    {
        // The extra nanosecond on the last frame pushes the running time past the 0.5 s boundary,
        // so each period closes on its own last frame; 64 frames give 128 FPS and 32 give 64.
        for (int i = 0; i < frames; ++i)
            Frame(0.5 / frames + (i == frames - 1 ? 1e-9 : 0.0));
    };
    period(64); // 128 FPS once
    for (int i = 0; i < 59; ++i)
        period(32); // then 64 FPS
    EXPECT_NEAR(profiler.maxFPS, 128.0f, 0.01);
    // 60 periods fill the ring, so the 61st pushes out the single 128 sample, and the maximum must
    // be rebuilt from what remains.
    period(32); // the 128 drops out of the full ring
    EXPECT_NEAR(profiler.maxFPS, 64.0f, 0.01);
    EXPECT_NEAR(profiler.minFPS, 64.0f, 0.01);
}

TEST_F(Profiler, CompilationsFromManyThreadsAreAllCounted)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&]
            {
                // Three calls in four pass true, so 4 × 750 = 3000 count as compilations and 4 ×
                // 250 = 1000 as failures; no increment may be lost across threads.
                for (int i = 0; i < 1000; ++i)
                    profiler.LogShaderCompilation(i % 4 != 0);
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(profiler.GetShaderCompilations(), 3000u);
    EXPECT_EQ(profiler.GetFailedShaderCompilations(), 1000u);
}

TEST_F(Profiler, MemoryItemsArePublishedInOrderWhileShown)
{
    profiler.SetShowMemoryStats(true);
    std::vector<std::string> names;
    for (const CVodirProfilerItem_Base* item : profiler.GetPublishedItems())
        names.push_back(item->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Buffers", "VBO", "PBO", "UBO", "TBO", "DXT", "Tex Total",
                                               "Tex Used"}));
    EXPECT_STREQ(profiler.GetMemoryItem(1)->description, "Vertex and index buffers");
    profiler.SetShowMemoryStats(false);
    // Hiding memory stats unpublishes every item, and GetMemoryItem then returns null.
    EXPECT_TRUE(profiler.GetPublishedItems().empty());
    EXPECT_EQ(profiler.GetMemoryItem(0), nullptr);
}

TEST_F(Profiler, MemoryRingsCarryTheThunkAllocatorsFigures)
{
    // One allocation creates the allocator, so GetExistingInstance is non-null below.
    KThunkFree(KThunkMalloc(100000)); // the allocator exists from here on
    KThunkAllocatorStatus status;
    CVodirThunkAllocator::GetExistingInstance()->GetStatus(status);
    ASSERT_GE(status.totalMapped, kThunkSpanMinimumSize);
    profiler.SetShowMemoryStats(true);
    // Advancing 10 s completes a period and takes exactly one memory sample.
    Frame(10.0);
    ASSERT_EQ(profiler.memoryCount, 1u);
    using Data = K3DProfiler::PublishedData;
    EXPECT_EQ(Data::Newest(profiler.thunkMapped, profiler.memoryWrite, profiler.memoryCount), status.totalMapped);
    EXPECT_EQ(Data::Newest(profiler.thunkAllocated, profiler.memoryWrite, profiler.memoryCount) +
                  Data::Newest(profiler.thunkAvailable, profiler.memoryWrite, profiler.memoryCount),
              status.allocated + status.free);
}

TEST_F(Profiler, VersionAndAPILabels)
{
    // The version is static: it applies to profilers built afterwards, which add " {L}", and it
    // stays set for later tests.
    Vodir3DProfiler::SetAppVersion("1.2");
    Vodir3DProfiler later(&device);
    EXPECT_EQ(later.appVersion, "1.2 {L}");
    later.Set3DAPI("D3D9");
    EXPECT_EQ(later.apiLabel, "Test D3D9");
}

TEST_F(Profiler, LoggingWritesFrameTimesIntoFrameTimes)
{
    // The session writes under this folder's FrameTimes directory; the log folder is reset
    // afterwards so later tests do not write here.
    CVodirLog::SetFileLogDir(mFolder);
    profiler.SetLoggingEnabled(true);
    profiler.LogFrameEnd(); // starts the session; no frame time yet
    ASSERT_NE(profiler.GetSession(), nullptr);
    profiler.GetSession()->SetFrameNumber(5);
    Frame(0.0165);
    profiler.SetLoggingEnabled(false);
    // With logging off this frame end closes the session, which writes the queued rows and logs no
    // frame time of its own.
    Frame(0.0165); // ends the session, writing what was queued
    EXPECT_EQ(profiler.GetSession(), nullptr);
    CVodirLog::SetFileLogDir(NFile());

    const std::vector<NFile> files = mFolder.GetChild("FrameTimes").GetChildren();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_NE(files[0].GetPathUTF8().find(".csv"), std::string::npos);
    const std::vector<std::string> lines = Lines(files[0]);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "EventType,Value,FrameNum");
    EXPECT_EQ(lines[1], "frame_time_ms,0.000000,0"); // the first frame has no sample yet
    EXPECT_EQ(lines[2], "frame_time_ms,16.500000,5");
}

TEST_F(Profiler, EndingASessionWritesEverythingQueued)
{
    const NFile file = Child("log.csv");
    {
        K3DProfiler::EventLoggingSession session(K3DProfiler::kEventFilterFrameTimes);
        // With the writer paused every event stays queued until the session is destroyed, which
        // then writes all 100 rows below the header.
        session.SetConsumerPaused(true);
        ASSERT_EQ(session.Initialise(file), 0);
        for (int i = 0; i < 100; ++i)
            session.LogPerFrameEvents(1.0);
    }
    EXPECT_EQ(Lines(file).size(), 101u);
    K3DProfiler::EventLoggingSession invalid(K3DProfiler::kEventFilterFrameTimes);
    // Initialise returns 0 on success and kErrInvalidFile for an empty NFile.
    EXPECT_EQ(invalid.Initialise(NFile()), K3DProfiler::EventLoggingSession::kErrInvalidFile);
}

TEST_F(Profiler, AProducerThatWaitsForSpaceLogsTheStall)
{
    const NFile file = Child("stall.csv");
    {
        // Room for one event: the second push waits until the writer, held until then, takes the first.
        K3DProfiler::EventLoggingSession session(K3DProfiler::kEventFilterFrameTimes, 2);
        session.SetConsumerPaused(true);
        ASSERT_EQ(session.Initialise(file), 0);
        int calls = 0;
        // The first reading starts the stall and releases the writer, and the second ends it; the
        // difference, 13 − 10 = 3, is written as the stall row.
        session.SetStallClock(
            [&]
            {
                if (calls++ == 0)
                {
                    session.SetConsumerPaused(false);
                    return 10.0;
                }
                return 13.0;
            });
        session.SetFrameNumber(8);
        // Each LogPerFrameEvents call moves the frame number on by one, so the second event and
        // the stall both carry 9.
        session.LogPerFrameEvents(2.0);
        session.LogPerFrameEvents(4.0);
    }
    const std::vector<std::string> lines = Lines(file);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "frame_time_ms,2.000000,8");
    EXPECT_EQ(lines[2], "frame_time_ms,4.000000,9");
    EXPECT_EQ(lines[3], "event_log_stall_ms,3.000000,9");
}
} // namespace ProfilerTests
