#pragma once

// Road splines: cubic Bezier segments of four control points in game units, the curve parameter running from 0
// to 4096. Subdivision, bounding circle and straightness, and the recursive proximity search of two splines.

#include "crPoint.h"

#include <array>

namespace ZEK
{

using Spline = std::array<YOK::Point, 4>;

struct SplineData
{
    YOK::Point centre; // x, y
    int radius = 0;
    bool straight = false;
};

struct SplineIntersection
{
    bool found = false;
    int distance = 0;
    YOK::Point point{0, 0};
};

// The parts before and after t (de Casteljau).
void CutSpline(const Spline& spline, int t, Spline& first, Spline& second);
SplineData ComputeSplineData(const Spline& spline);
// Halves the curved spline until both pieces count as straight or their bounding circles lie farther apart
// than maxDistance; the first pair of straight pieces closer than maxDistance is the result.
SplineIntersection IntersectSplinesRecursive(const Spline& a, const SplineData& da, bool sa, const Spline& b,
                                             const SplineData& db, bool sb, int maxDistance);

} // namespace ZEK
