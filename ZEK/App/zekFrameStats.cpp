/*
 * Adds up the nanoseconds that Timer objects measure for each stage, counts scene frames, and
 * turns both into the benchmark report. CountSceneFrame sets the measuring window: its first call
 * zeroes the stage totals and takes the first outside-stage readings, and every call moves the
 * window's end. Timers add their time only once the first frame has been counted. Report divides
 * every total by the number of intervals between the first and last counted frames. An outside
 * stage added after the first frame keeps a first reading of zero, so its time is counted from its
 * reader's zero.
 */
#include "zekFrameStats.h"

#include <atomic>
#include <chrono>
#include <cstdio>

namespace ZEK
{
namespace FrameStats
{

namespace
{
// Per-stage totals indexed by Stage, summed from every thread with relaxed adds and zeroed at the
// first scene frame.
std::atomic<long long> s_stageNs[StageCount];
std::atomic<unsigned long long> s_frames{0};
// Steady-clock times of the first and latest counted scene frames; their difference is the span
// that Report divides.
std::atomic<long long> s_firstFrameNs{0};
std::atomic<long long> s_lastFrameNs{0};

// Outside stages: their names and readers (set at start-up), their totals at the first and the last scene frame.
struct OutsideStage
{
    std::atomic<const char*> name{nullptr};
    std::atomic<unsigned long long (*)()> total{nullptr};
    std::atomic<unsigned long long> first{0}, last{0};
};
// Slots are filled in order; s_outsideCount is the number filled so far, and both CountSceneFrame
// and Report read only that many.
OutsideStage s_outside[kOutsideStages];
std::atomic<int> s_outsideCount{0};

const char* const kNames[StageCount] = {"scripts (OnRender)", "game turn", "build frame", "wait for built frame",
                                         "build interface", "render and present", "particles", "skinning"};

// Only differences of these values are used, because the steady clock's epoch is unspecified.
long long NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

Timer::Timer(Stage stage) : m_stage(stage), m_start(NowNs()) {}

Timer::~Timer()
{
    // Before the first scene frame nothing is added, so time spent loading stays out of the
    // totals.
    if (s_frames.load(std::memory_order_relaxed) != 0)
        s_stageNs[m_stage].fetch_add(NowNs() - m_start, std::memory_order_relaxed);
}

void AddOutsideStage(const char* name, unsigned long long (*total)())
{
    const int index = s_outsideCount.load();
    // A registration past kOutsideStages, or one with a null name or reader, is dropped without
    // notice.
    if (index >= kOutsideStages || name == nullptr || total == nullptr)
        return;
    s_outside[index].name = name;
    s_outside[index].total = total;
    s_outsideCount = index + 1;
}

void CountSceneFrame()
{
    const long long now = NowNs();
    const int outside = s_outsideCount.load();
    // fetch_add returns the previous count, so only the call that finds zero takes the first
    // readings and starts the window.
    const bool first = s_frames.fetch_add(1) == 0;
    for (int i = 0; i < outside; ++i)
    {
        // Each outside reader is called once per counted scene frame on the thread that counts the
        // frame.
        const unsigned long long total = s_outside[i].total.load()();
        if (first)
            s_outside[i].first = total;
        s_outside[i].last = total;
    }
    if (first)
    {
        // Counting starts here: what ran before the first scene frame was loading.
        for (auto& stage : s_stageNs)
            stage = 0;
        s_firstFrameNs = now;
    }
    s_lastFrameNs = now;
}

unsigned long long SceneFrames()
{
    return s_frames.load();
}

std::string Report()
{
    const unsigned long long frames = s_frames.load();
    const long long span = s_lastFrameNs.load() - s_firstFrameNs.load();
    // With fewer than two frames there is no interval to divide by, so the report is empty.
    if (frames < 2 || span <= 0)
        return std::string();
    const double intervals = double(frames - 1);
    // Example: 61 frames over 1.0 s give 60 intervals, so frameMs = 1e9 / 1e6 / 60 ≈ 16.67 and the
    // line shows 60.0 frames per second.
    const double frameMs = double(span) / 1e6 / intervals;
    char line[160];
    std::snprintf(line, sizeof line, "benchmark: %llu scene frames in %.2f s: %.1f frames per second, %.2f ms per frame\n",
                  frames, double(span) / 1e9, 1000.0 / frameMs, frameMs);
    std::string text = line;
    for (int i = 0; i < StageCount; ++i)
    {
        // Example: 5e8 ns of game turn over 60 intervals is 8.33 ms per frame, 50.0% of a 16.67 ms
        // frame.
        const double ms = double(s_stageNs[i].load()) / 1e6 / intervals;
        std::snprintf(line, sizeof line, "benchmark:   %-22s %7.3f ms per frame %6.1f%%\n", kNames[i], ms,
                      100.0 * ms / frameMs);
        text += line;
    }
    for (int i = 0; i < s_outsideCount.load(); ++i)
    {
        // An outside stage reports its reader's growth between the first and the latest counted
        // frame.
        const double ms = double(s_outside[i].last.load() - s_outside[i].first.load()) / 1e6 / intervals;
        std::snprintf(line, sizeof line, "benchmark:   %-22s %7.3f ms per frame %6.1f%%\n", s_outside[i].name.load(), ms,
                      100.0 * ms / frameMs);
        text += line;
    }
    return text;
}

} // namespace FrameStats
} // namespace ZEK
