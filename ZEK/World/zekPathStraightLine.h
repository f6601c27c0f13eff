/*
 * Declares a pathfinder that builds straight-line paths and the path type it returns, each
 * persisted under its own PersistID. The pathfinder keeps a realm pointer and a terrain pointer
 * that SetTerrain sets directly. The path stores its start, destination, step settings and range
 * pair, plus a current point and a step vector that it works out privately.
 */
#pragma once

// Straight routes: StraightLinePF hands out a StraightLinePath from a point straight to another, with no
// search and no passability test; the path steps along the line and finishes on the destination or, with a
// range, inside the band around it.

#include "zekPathfinder.h"

namespace ZEK
{

class StraightLinePF : public IPathfinder
{
  public:
    static constexpr uint32_t PersistID = 0x736c7066; // "slpf"

    // Leaves the realm and terrain null, so GetRealm returns null.
    StraightLinePF() = default;
    explicit StraightLinePF(Realm* realm);
    ~StraightLinePF() override;

    const char* Persist(YOK::IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }
    IPath* GetPath(const YOK::Point& from, const YOK::Point& to, int stepLength, int stepDuration, int radius,
                   int pfClass, int range, int minRange) override;
    IPath* GetPath(const YOK::Point& from, const YOK::Point* first, const YOK::Point* last, int stepLength,
                   int stepDuration, int radius, int pfClass, int range, int minRange) override;
    // Ignores every box, in keeping with the path's own no-op invalidation.
    void Invalidate(const YOK::Box&) override {}
    Realm* GetRealm() const override { return m_realm; }

    // For stand-ins without a realm.
    void SetTerrain(Terrain* terrain) { m_terrain = terrain; }

  private:
    bool Inside(const YOK::Point& p) const;

    Realm* m_realm = nullptr;
    Terrain* m_terrain = nullptr;
};

class StraightLinePath : public IPath
{
  public:
    static constexpr uint32_t PersistID = 0x736c7074; // "slpt"

    StraightLinePath() = default;
    StraightLinePath(const YOK::Point& start, const YOK::Point& dest, int stepLength, int stepDuration, int radius,
                     int pfClass, unsigned range, unsigned minRange);
    ~StraightLinePath() override;

    const char* Persist(YOK::IPersistStream& stream) override;
    uint32_t GetPersistID() override { return PersistID; }
    int GetNextPoint(YOK::Point& point, int& time) override;
    // Returns m_current as stored, z included, whereas CPath clears z.
    void GetCurrentPoint(YOK::Point& point) const override { point = m_current; }
    // Current and final destination are the same stored point, m_dest.
    void GetCurrentDestination(YOK::Point& point) const override { point = m_dest; }
    // Never delayed, never invalidated and never rebuilt: the path stays as built, whatever
    // changes in the terrain.
    bool IsDelayed() const override { return false; }
    void GetDestPoint(YOK::Point& point) const override { point = m_dest; }
    void GetAllDest(const YOK::Point*& first, const YOK::Point*& last) const override;
    int GetStatus() const override;
    void GetPathInfo(int& stepLength, int& stepDuration, int& radius, int& pfClass) const override;
    int GetRange() const override { return 0; }
    int GetMinRange() const override { return 0; }
    bool ShouldInvalidate(const YOK::Box&) const override { return false; }
    void Invalidate() override {}
    bool ShouldRebuild() const override { return false; }
    void Rebuild() override {}
    YOK::Point GetPoint(int i) const override;
    // A fixed count of two, whatever the progress, unlike CPath, which counts the points that
    // remain.
    int GetPointsCount() const override { return 2; }
    void GetPath(std::vector<YOK::Point>& points, bool& delayed) const override;
    void SetPath(const std::vector<YOK::Point>& points, bool delayed) override;

    // Returned by reference; it stays (0, 0) until something writes m_stepVector.
    const YOK::Point& GetStepVector() const { return m_stepVector; }

  private:
    void ComputeStepVector();

    bool m_started = false;
    // Zero defaults: a default-constructed path has all its points at (0, 0) and no step.
    YOK::Point m_start{0, 0};
    YOK::Point m_dest{0, 0};
    int m_stepLength = 0;
    int m_stepDuration = 0;
    int m_radius = 0;
    int m_pfClass = 0;
    uint32_t m_range = 0;
    uint32_t m_minRange = 0;
    YOK::Point m_current{0, 0};
    YOK::Point m_stepVector{0, 0};
};

StraightLinePF* CreateStraightLinePathfinder(Realm* realm);

} // namespace ZEK
