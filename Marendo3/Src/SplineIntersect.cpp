/*
 * Splits cubic Bezier road splines with de Casteljau's construction, bounds each piece by a circle
 * around its chord's midpoint, and decides whether a piece is straight enough to be treated as its
 * chord. IntersectSplinesRecursive starts Search at depth zero. Search drops any pair whose
 * circles lie farther apart than maxDistance and halves a curved piece. Once both pieces are
 * straight it compares their chords. The first close pair found is returned, with first halves
 * tried before second halves.
 */
#include "SplineIntersect.h"

#include "CoordMath.h"
#include "crMath.h"
#include "crPoly2D.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace ZEK
{

using YOK::kUnsetZ;
using YOK::Point;

namespace
{

// Chords shorter than this count as straight.
constexpr int kStraightChord = 25;
// Halvings per spline before a piece is taken as straight: far beyond what any map needs (2^40 units), it only
// bounds the recursion for degenerate input.
constexpr int kMaxDepth = 40;

// The squares are summed in 128 bits so that no 64-bit component can overflow, and the root is
// then capped at INT32_MAX.
int Dist2D(int64_t dx, int64_t dy)
{
    const unsigned __int128 sq = (unsigned __int128)(dx < 0 ? -dx : dx) * uint64_t(dx < 0 ? -dx : dx) +
                                 (unsigned __int128)(dy < 0 ? -dy : dy) * uint64_t(dy < 0 ? -dy : dy);
    const uint64_t clamped = sq > UINT64_MAX ? UINT64_MAX : uint64_t(sq);
    return int(std::min<uint64_t>(YOK::Sqrt64(clamped), INT32_MAX));
}

int Dist2D(const Point& a, const Point& b)
{
    return Dist2D(int64_t(b.x) - a.x, int64_t(b.y) - a.y);
}

// t is out of 4096 and each product is divided before adding: a.x 0, b.x 100 and t 2048 give 50.
// Height is blended only when both ends have one.
Point Lerp(const Point& a, const Point& b, int t)
{
    const int64_t tb = int64_t(t), ta = int64_t(4096) - t;
    Point r(Clamp32(tb * b.x / 4096 + ta * a.x / 4096), Clamp32(tb * b.y / 4096 + ta * a.y / 4096));
    if (a.z != kUnsetZ && b.z != kUnsetZ)
    {
        const int64_t pb = tb * b.z, pa = ta * a.z;
        if (pb != INT32_MAX && pa != INT32_MAX)
            r.z = Clamp32(pb / 4096 + pa / 4096);
    }
    return r;
}

// The direction of (dx, dy) in whole degrees; long vectors are shortened to fit the arc tangent's ints.
int DirectionDegrees(int64_t dx, int64_t dy)
{
    // Halving both parts keeps their ratio, so the angle barely changes while the values come to
    // fit in int.
    while (dx > INT32_MAX / 2 || dx < INT32_MIN / 2 || dy > INT32_MAX / 2 || dy < INT32_MIN / 2)
    {
        dx /= 2;
        dy /= 2;
    }
    return YOK::Atan2Precise(int(dy), int(dx)) / 60;
}

bool BendsAway(const Point& from, const Point& handle, const Point& to)
{
    const int diff = DirectionDegrees(int64_t(handle.x) - from.x, int64_t(handle.y) - from.y) -
                     DirectionDegrees(int64_t(to.x) - from.x, int64_t(to.y) - from.y);
    // The difference is wrapped the shorter way round: directions 350 and 5 give diff 345 and alt
    // -15, so the bend is 15 degrees.
    const int alt = diff < 0 ? diff + 360 : diff - 360;
    return std::min(std::abs(diff), std::abs(alt)) > 10;
}

SplineIntersection Search(const Spline& a, const SplineData& da, bool sa, int depthA, const Spline& b,
                          const SplineData& db, bool sb, int depthB, int maxDistance)
{
    // This is negative when the circles overlap, and the 64-bit arithmetic keeps the subtraction
    // from overflowing.
    const int64_t apart = int64_t(Dist2D(da.centre, db.centre)) - da.radius - db.radius;
    if (maxDistance < apart)
        return {};
    if (depthA >= kMaxDepth)
        sa = true;
    if (depthB >= kMaxDepth)
        sb = true;
    if (sa && sb)
    {
        SplineIntersection r;
        Point crossing;
        // Only the chords are compared, and point stays (0, 0) when they do not cross but still
        // lie within maxDistance.
        if (YOK::IntersectSegmentWithSegment2D(a[0], a[3], b[0], b[3], crossing))
            r.point = crossing;
        r.distance = YOK::DistSegmentToSegment2D(a[0], a[3], b[0], b[3]);
        if (r.distance >= maxDistance)
            return {};
        r.found = true;
        return r;
    }
    Spline first, second;
    // A curved a is halved before b, so b is only split once a counts as straight.
    if (!sa)
    {
        CutSpline(a, 2048, first, second);
        for (const Spline* half : {&first, &second})
        {
            const SplineData d = ComputeSplineData(*half);
            const SplineIntersection r = Search(*half, d, d.straight, depthA + 1, b, db, sb, depthB, maxDistance);
            if (r.found)
                return r;
        }
        return {};
    }
    CutSpline(b, 2048, first, second);
    for (const Spline* half : {&first, &second})
    {
        const SplineData d = ComputeSplineData(*half);
        const SplineIntersection r = Search(a, da, sa, depthA, *half, d, d.straight, depthB + 1, maxDistance);
        if (r.found)
            return r;
    }
    return {};
}

} // namespace

void CutSpline(const Spline& s, int t, Spline& first, Spline& second)
{
    const Point p01 = Lerp(s[0], s[1], t), p12 = Lerp(s[1], s[2], t), p23 = Lerp(s[2], s[3], t);
    const Point p012 = Lerp(p01, p12, t), p123 = Lerp(p12, p23, t);
    const Point p0123 = Lerp(p012, p123, t);
    first = {s[0], p01, p012, p0123};
    second = {p0123, p123, p23, s[3]};
}

// Every control point lies within radius of the centre, the ends at half the chord, so the circle
// holds the control points' convex hull and therefore the curve.
SplineData ComputeSplineData(const Spline& s)
{
    SplineData d;
    d.centre = Point(Clamp32((int64_t(s[0].x) + s[3].x) / 2), Clamp32((int64_t(s[0].y) + s[3].y) / 2));
    const int chord = Dist2D(s[0], s[3]);
    d.radius = std::max({Dist2D(s[1], d.centre), Dist2D(s[2], d.centre), chord / 2});
    // Short pieces are straight; otherwise a handle longer than kStraightChord that turns more
    // than 10 degrees off the chord makes the piece curved.
    if (chord < kStraightChord)
        d.straight = true;
    else
        d.straight = !((Dist2D(s[0], s[1]) > kStraightChord && BendsAway(s[0], s[1], s[3])) ||
                       (Dist2D(s[3], s[2]) > kStraightChord && BendsAway(s[3], s[2], s[0])));
    return d;
}

SplineIntersection IntersectSplinesRecursive(const Spline& a, const SplineData& da, bool sa, const Spline& b,
                                             const SplineData& db, bool sb, int maxDistance)
{
    return Search(a, da, sa, 0, b, db, sb, 0, maxDistance);
}

} // namespace ZEK
