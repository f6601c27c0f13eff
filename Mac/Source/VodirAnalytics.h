#pragma once

// Frame-time analytics: frame durations sorted into ten buckets and sent as an event every five minutes of
// rendering, and the scripts' analytics sessions told of activation and deactivation.

#include <array>
#include <cstdint>
#include <functional>

class CVodirAnalyticsEvent;

namespace ZEK
{
class IMap;
}

namespace VodirAnalytics
{

inline constexpr int kBucketCount = 10;
inline constexpr float kWindowSeconds = 300.0f;

// Declares the engine variables "ResetFrameBuckets" and "CurrentMapName"; once, at start-up.
void DeclareVariables();

// Once per built frame, on the frame-building thread: the render clock's total and the last frame's length,
// in seconds.
void UpdateFrameBuckets(float now, float frameTime);

// Queue the scripts' GameAnalytics:BeginSession / EndSession on the script thread.
void NotifyAppActivate();
void NotifyAppDeactivate();

// The bucket of a frame duration in milliseconds; -1 for an infinite or not-a-number duration.
int BucketOf(float milliseconds);
// Buildings of the map that count for the event: not destroyed, templates, attached, shacks or fields.
int CountBuildings(const ZEK::IMap& map);

// The module state, for tests.
struct FrameBucketsState
{
    float windowStart = 0;
    int32_t frameCount = 0;
    std::array<int32_t, kBucketCount> buckets{};
};
const FrameBucketsState& GetFrameBucketsState();
// Where sent events go; by default they are submitted to the analytics store.
void SetEventSinkForTesting(std::function<void(CVodirAnalyticsEvent&)> sink);

} // namespace VodirAnalytics
