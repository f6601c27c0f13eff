/*
 * Cubic curves from four control points, evaluated at a parameter t from 0 to 4096.
 * BS3_GetSplineCoefs turns the control points into polynomial coefficients, and BS3_Evaluate runs
 * Horner's rule on them. The other routines build a Curve once and sample it. They measure length
 * as a sum of chords, search parameters by sampling and narrowing, and derive directions, offsets
 * and grid points from those samples.
 */
#include "crSpline.h"

#include "crBox.h"
#include "crMath.h"
#include "crRotation.h"

#include <algorithm>

namespace YOK
{

namespace
{

// A curve with its coefficients computed once.
struct Curve
{
    Point c[4];

    explicit Curve(const Point* ctrl) { BS3_GetSplineCoefs(ctrl, c); }
    Point operator()(int t) const { return BS3_Evaluate(c, t); }
};

uint64_t DistSq2D(const Point& a, const Point& b)
{
    auto mag = [](int64_t d) { return static_cast<uint64_t>(d < 0 ? -d : d); };
    unsigned __int128 s = static_cast<unsigned __int128>(mag(int64_t{a.x} - b.x)) * mag(int64_t{a.x} - b.x) +
                          static_cast<unsigned __int128>(mag(int64_t{a.y} - b.y)) * mag(int64_t{a.y} - b.y);
    // The 128-bit sum cannot wrap; sums beyond 64 bits saturate at UINT64_MAX so comparisons still
    // order them.
    return s > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(s);
}

int64_t Horner(int64_t c0, int64_t c1, int64_t c2, int64_t c3, int64_t t)
{
    // 64-bit intermediates: the same truncating steps as 32-bit, without overflow on long curves.
    int64_t v = c2 + c3 * t / 4096;
    v = c1 + v * t / 4096;
    // Example: c1 = 4096 with the others 0, at t = 2048, gives 4096 * 2048 / 4096 = 2048, halfway
    // along a line from 0 to 4096.
    return c0 + v * t / 4096;
}

} // namespace

void BS3_GetSplineCoefs(const Point* ctrl, Point* coefs)
{
    const Point &p0 = ctrl[0], &p1 = ctrl[1], &p2 = ctrl[2], &p3 = ctrl[3];
    coefs[0] = p0;
    // These are the power-basis coefficients of a cubic Bézier curve, so c[0] is the start point;
    // z keeps the values computed here.
    coefs[1] = p1 * 3 - p0 * 3;
    coefs[2] = p2 * 3 - p1 * 6 + p0 * 3;
    coefs[3] = p3 - p2 * 3 + p1 * 3 - p0;
    // x and y in the grouping that keeps the intermediate sums small.
    coefs[2].x = WrapSub(WrapMul(WrapAdd(p0.x, p2.x), 3), WrapMul(p1.x, 6));
    coefs[2].y = WrapSub(WrapMul(WrapAdd(p0.y, p2.y), 3), WrapMul(p1.y, 6));
    coefs[3].x = WrapSub(WrapAdd(WrapMul(WrapSub(p1.x, p2.x), 3), p3.x), p0.x);
    coefs[3].y = WrapSub(WrapAdd(WrapMul(WrapSub(p1.y, p2.y), 3), p3.y), p0.y);
}

Point BS3_Evaluate(const Point* c, int t)
{
    Point r(static_cast<int32_t>(Horner(c[0].x, c[1].x, c[2].x, c[3].x, t)),
            static_cast<int32_t>(Horner(c[0].y, c[1].y, c[2].y, c[3].y, t)));
    // A height needs every coefficient's height: an unset one must not enter the arithmetic.
    if (c[0].HasZ() && c[1].HasZ() && c[2].HasZ() && c[3].HasZ())
        r.z = static_cast<int32_t>(Horner(c[0].z, c[1].z, c[2].z, c[3].z, t));
    return r;
}

int BS3_GetSplineLength(const Point* ctrl, int samples)
{
    if (samples < 2)
        return 0;
    const Curve B(ctrl);
    Point prev = ctrl[0];
    int64_t length = 0;
    for (int k = 1; k < samples; ++k)
    {
        // The samples are evenly spaced in t from 0 to 4096 inclusive; 20 samples give t = 4096 *
        // k / 19.
        const Point cur = B(static_cast<int>(int64_t{4096} * k / (samples - 1)));
        length += Distance(prev, cur);
        prev = cur;
    }
    return static_cast<int>(std::min<int64_t>(length, 2147483647));
}

int BS3_GetSplineCoefForLength(const Point* ctrl, int length, bool fromStart)
{
    if (ctrl[0].SameXY(ctrl[3]))
        return 0;
    const Curve B(ctrl);
    int prevT = fromStart ? 0 : 4096;
    Point prev = B(prevT);
    int64_t accumulated = 0;
    int t = prevT;
    for (unsigned k = 1; k <= 39; ++k)
    {
        // The curve is walked in 39 chords of equal parameter step from the chosen end; from the
        // end, t counts down from 4096.
        const int step = static_cast<int>(4096u * k / 39u);
        t = fromStart ? step : 4096 - step;
        const Point cur = B(t);
        const int64_t d = Distance(prev, cur);
        if (accumulated + d > length)
        {
            if (d == 0)
                return prevT;
            // The target falls in this chord, so t is interpolated linearly. For example, prevT
            // 105, t 210, 100 accumulated, d 50 and length 120 give 105 + 105 * 20 / 50 = 147.
            return static_cast<int>(prevT + int64_t{t - prevT} * (length - accumulated) / d);
        }
        accumulated += d;
        prev = cur;
        prevT = t;
    }
    // A length beyond the whole curve ends at the far end, 4096 or 0.
    return std::clamp(t, 0, 4096);
}

Point BS3_GetSplineClosestPoint(const Point* ctrl, const Point& p, int tMin, int tMax, int* outT,
                                int precision)
{
    const Curve B(ctrl);
    if (ctrl[0].SameXY(ctrl[3]))
    {
        if (outT)
            *outT = 0;
        return ctrl[0];
    }
    if (tMin == tMax)
    {
        if (outT)
            *outT = tMin;
        return B(tMin);
    }
    // A precision below 1 would never end the refinement.
    precision = std::max(precision, 1);
    int64_t lo = tMin, hi = tMax;
    uint64_t bestDist = 999999998000000001ull;
    int64_t bestT = -1;
    Point best(0, 0);
    for (;;)
    {
        const int64_t r = hi - lo;
        // Nine samples are taken across [lo, hi]. Only a strictly closer sample replaces the best,
        // so ties keep the earliest.
        for (int k = 0; k <= 8; ++k)
        {
            const int64_t t = lo + k * r / 8;
            const Point q = B(static_cast<int>(t));
            const uint64_t d = DistSq2D(p, q);
            if (d < bestDist)
            {
                bestDist = d;
                bestT = t;
                best = q;
            }
        }
        if (r < int64_t{precision} * 8)
            break;
        const int64_t step = r / 10;
        // The next window is a tenth of the range on either side of the best t, clamped to [tMin,
        // tMax]; from 0..4096 with the best at 1536 it becomes 1127..1945. A range below 10 gives
        // a zero step, which ends the loop.
        lo = std::max(bestT - step, int64_t{tMin});
        hi = std::min(bestT + step, int64_t{tMax});
    }
    if (outT)
        *outT = static_cast<int>(bestT);
    return best;
}

Point BS3_GetSplineDirection(const Point* ctrl, int t, Point* before, Point* after)
{
    if (ctrl[0].SameXY(ctrl[3]))
        return Point(0, 0);
    const Curve B(ctrl);
    const int L = Distance(ctrl[0], ctrl[3]);
    // The step shrinks as the straight distance between the ends grows: 100 gives 2048, 1000 gives
    // 204, and anything that yields below 2 uses 1.
    int delta = L != 0 ? 204800 / L : 0;
    if (delta < 2)
        delta = 1;
    const Point a = B(static_cast<int>(std::max<int64_t>(int64_t{t} - delta, 0)));
    const Point c = B(static_cast<int>(std::min<int64_t>(int64_t{t} + delta, 4096)));
    if (before)
        *before = a;
    if (after)
        *after = c;
    // The result is a chord across t and is not normalised; near 0 or 4096 the window is clamped,
    // making it one-sided.
    return c - a;
}

Point BS3_GetSplineCurvature(const Point* ctrl, int step)
{
    const int L = BS3_GetSplineLength(ctrl, 20);
    if (L == 0)
        return Point(0, 0);
    // dt is the parameter step for step units of length; for L = 1000 and step 100 it is 409.
    int64_t dt = int64_t{step} * 4096 / L;
    if (dt >= 4096)
        dt = 4096;
    if (dt < 2)
        dt = 1;
    // This keeps f = 5d/2 at most 4096, so the first window stays on the curve; later windows
    // start only while s + f stays within 4096.
    if (5 * dt > 8193)
        return Point(0, 0, 0);
    const Curve B(ctrl);
    const int d = static_cast<int>(dt), h = d / 2, m = 3 * d / 2, f = 5 * d / 2;
    int turning = 0, slope = 0;
    for (int s = 0;; s += d)
    {
        // Two interleaved triples, offset by half a step, give the largest turn between
        // consecutive chords in the x-y plane.
        turning = std::max(turning, std::abs(GetAngle(B(s) - B(s + d), B(s + d) - B(s + 2 * d), true)));
        turning = std::max(turning, std::abs(GetAngle(B(s + h) - B(s + m), B(s + m) - B(s + f), true)));
        const Point v = B(s + f) - B(s + 2 * d);
        slope = std::max(slope, std::abs(GetAngle(v, Point(v.x, v.y, 0), false)));
        if (s + d + f > 4096)
            break;
    }
    return Point(turning, turning, slope);
}

void BS3_TesselateSplineRegular(const Point* ctrl, int count, int tStart, int tEnd, std::vector<Point>& out)
{
    if (count < 1)
        return;
    const Curve B(ctrl);
    for (int i = 0; i < count; ++i)
    {
        // The points are evenly spaced with both ends included; a count of 1 yields only tStart.
        // The points are appended to out.
        const int64_t t = count == 1 ? tStart : tStart + int64_t{i} * (int64_t{tEnd} - tStart) / (count - 1);
        out.push_back(B(static_cast<int>(t)));
    }
}

void BS3_OffsetTesselatedSpline(const std::vector<Point>& in, int distance, std::vector<Point>& out,
                                bool left)
{
    const size_t n = in.size();
    for (size_t j = 0; j < n; ++j)
    {
        const Point& next = in[std::min(j + 1, n - 1)];
        const Point& prev = in[j == 0 ? 0 : j - 1];
        const int64_t dx = int64_t{next.x} - prev.x, dy = int64_t{next.y} - prev.y;
        const int64_t len = Distance(next, prev);
        int64_t ox = distance, oy = 0;
        if (len != 0)
        {
            ox = distance * dy / len;
            // The offset is the neighbour chord's normal times distance / len. Heading +x with
            // distance 5 gives ox 0 and oy 5, so left moves the point to y + 5.
            oy = distance * dx / len;
        }
        const Point& p = in[j];
        if (left)
            out.emplace_back(static_cast<int32_t>(p.x - ox), static_cast<int32_t>(p.y + oy));
        else
            out.emplace_back(static_cast<int32_t>(p.x + ox), static_cast<int32_t>(p.y - oy));
    }
}

void BS3_ComputeInternalGridPoints(const Point* ctrl, int width, int cell, std::vector<BS3_GridPoint_t>& out)
{
    // A grid needs a positive cell size: the index ranges divide by it.
    if (cell <= 0)
        return;
    const int L = BS3_GetSplineLength(ctrl, 20);
    if (L <= 0)
        return;
    const int64_t hw = width / 2;
    const Curve B(ctrl);

    struct Off
    {
        int64_t x, y;
    };
    auto offsetAt = [&](int t)
    {
        const Point dir = BS3_GetSplineDirection(ctrl, t, nullptr, nullptr);
        const int64_t k = Distance(Point(0, 0), Point(dir.x, dir.y));
        if (k == 0)
            return Off{0, hw};
        // This is the left normal of the direction, scaled to half the width; without a direction
        // the offset is half the width along y.
        return Off{-int64_t{dir.y} * hw / k, int64_t{dir.x} * hw / k};
    };

    // Spans cover at most 300 units of length: L = 650 gives 3 spans, ending at t = 1365, 2730 and
    // 4096.
    const int64_t spans = (int64_t{L} + 299) / 300;
    Point prev = B(0);
    Off o0 = offsetAt(0);
    int64_t prevT = 0;
    for (int64_t span = 1; span <= spans; ++span)
    {
        const int64_t t = 4096 * span / spans;
        const Point cur = B(static_cast<int>(t));
        const Off o = offsetAt(static_cast<int>(t));

        // Coordinates are taken relative to the grid node found by truncating prev toward zero,
        // which keeps the box arithmetic small.
        const int64_t gx = int64_t{cell} * (prev.x / cell), gy = int64_t{cell} * (prev.y / cell);
        auto rel = [&](int64_t x, int64_t y)
        { return Point(static_cast<int32_t>(x - gx), static_cast<int32_t>(y - gy)); };
        Box box;
        box.Extend(rel(prev.x - o0.x, prev.y - o0.y));
        box.Extend(rel(prev.x + o0.x, prev.y + o0.y));
        box.Extend(rel(cur.x + o.x, cur.y + o.y));
        box.Extend(rel(cur.x - o.x, cur.y - o.y));
        box.CoverGridTiles(cell);
        const int64_t i0 = box.min.x / cell, i1 = box.max.x / cell;
        const int64_t j0 = box.min.y / cell, j1 = box.max.y / cell;

        // Strip edges of this span: the sides through prev +- o0 and cur +- o.
        const int64_t qx = prev.x + o0.x, qy = prev.y + o0.y;
        const int64_t sx = cur.x + o.x - qx, sy = cur.y + o.y - qy;
        const int64_t rx = cur.x - o.x, ry = cur.y - o.y;
        const int64_t tx = prev.x - o0.x - rx, ty = prev.y - o0.y - ry;
        for (int64_t j = j0; j <= j1; ++j)
        {
            for (int64_t i = i0; i <= i1; ++i)
            {
                const int64_t px = gx + cell * i, py = gy + cell * j;
                const int64_t back = o0.y * (px - prev.x) - o0.x * (py - prev.y);
                const int64_t front = o.y * (cur.x - px) - o.x * (cur.y - py);
                const int64_t leftV = sy * (px - qx) - sx * (py - qy);
                const int64_t rightV = ty * (px - rx) - tx * (py - ry);
                // Each value is a cross product against one side of the span's quadrilateral. A
                // node counts only when none is negative, that is, when it is on the inner side of
                // all four sides.
                if (back < 0 || front < 0 || leftV < 0 || rightV < 0)
                    continue;
                const int64_t sum = back + front;
                // The parameter is blended between prevT and t by the node's distances from the
                // back and front sides; a node on the back side gets prevT.
                int64_t param = sum == 0 ? 0 : front * prevT / sum + back * t / sum;
                param = std::clamp<int64_t>(param, 0, 4096);
                out.push_back(
                    {Point(static_cast<int32_t>(px), static_cast<int32_t>(py)), static_cast<int32_t>(param)});
            }
        }
        prev = cur;
        o0 = o;
        prevT = t;
    }
}

Point BS3_GetSplineEndpointTangent(const Point* ctrl, const Point& p)
{
    auto tangent = [](const Point& end, const Point& inner, const Point& from) {
        const int32_t z = end.HasZ() && inner.HasZ() ? WrapSub(inner.z, end.z) : kUnsetZ;
        return Point(WrapSub(inner.x, from.x), WrapSub(inner.y, from.y), z);
    };
    if (p.SameXY(ctrl[0]))
        return tangent(ctrl[0], ctrl[1], p);
    if (p.SameXY(ctrl[3]))
        return tangent(ctrl[3], ctrl[2], p);
    auto dist2 = [&](const Point& q) {
        const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
        return uint64_t(dx * dx) + uint64_t(dy * dy);
    };
    // Away from both ends, the nearer end is chosen, with ties going to the last point. The
    // tangent then runs from that end toward its inner control point.
    if (dist2(ctrl[0]) < dist2(ctrl[3]))
        return tangent(ctrl[0], ctrl[1], ctrl[0]);
    return tangent(ctrl[3], ctrl[2], ctrl[3]);
}

} // namespace YOK
