#pragma once

// A pathfinder that forwards every request to another and counts the requests by distance: class 0 is
// [0, 10) game units, class i >= 1 is [10 x 2^(i-1), 10 x 2^i). The counts go to the "PFStats" log when it is
// freed. Only saved games make one.

#include "zekPathfinder.h"

#include <vector>

namespace ZEK
{

class StatsPathfinder : public IPathfinder
{
  public:
    static constexpr uint32_t PersistID = 0x70667374; // "pfst"

    StatsPathfinder() = default;
    explicit StatsPathfinder(IPathfinder* inner) : m_inner(inner) {}
    ~StatsPathfinder() override;
    StatsPathfinder(const StatsPathfinder&) = delete;
    StatsPathfinder& operator=(const StatsPathfinder&) = delete;

    const char* Persist(YOK::IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }
    IPath* GetPath(const YOK::Point& from, const YOK::Point& to, int stepLength, int stepDuration, int radius,
                   int pfClass, int range, int minRange) override;
    IPath* GetPath(const YOK::Point& from, const YOK::Point* first, const YOK::Point* last, int stepLength,
                   int stepDuration, int radius, int pfClass, int range, int minRange) override;
    void Invalidate(const YOK::Box& box) override;
    Realm* GetRealm() const override;

    IPathfinder* GetInner() const { return m_inner; }
    const std::vector<uint32_t>& Histogram() const { return m_histogram; }
    // The distance class of a request distance.
    static int DistanceClass(uint32_t distance);

  private:
    void Count(const YOK::Point& from, const YOK::Point& to);

    IPathfinder* m_inner = nullptr;
    std::vector<uint32_t> m_histogram;
};

} // namespace ZEK
