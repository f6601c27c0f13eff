/*
 * Integer 2D geometry on the x and y of Point arrays, mostly for convex polygons. Sign tests widen
 * differences to 64 bits and products to 128 bits, so they hold for any 32-bit coordinates. LineX
 * is the shared line-line solver behind the segment, edge and clipping routines.
 * IntersectPolyWithLine clips a polygon by one line, and OffsetConvexPoly chains it, clipping a
 * grown box by each shifted edge. The circle routines work in double and round away from zero.
 */
#include "crPoly2D.h"

#include "crMath.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace YOK
{

namespace
{

using i128 = __int128;

// Side of p against the directed line a -> b: positive left, negative right (y up). 128 bits, so the sign is
// right for any 32-bit coordinates.
i128 Side(const Point& p, const Point& a, const Point& b)
{
    // Example: a=(0,0), b=(1,0), p=(0,1) gives 1*1 - 0*0 = 1, so p is on the left.
    return i128(int64_t{p.y} - a.y) * (int64_t{b.x} - a.x) - i128(int64_t{p.x} - a.x) * (int64_t{b.y} - a.y);
}

// Intersection of the infinite lines p1-p2 and p3-p4, truncated toward zero; none when they are parallel or
// degenerate.
std::optional<std::pair<int32_t, int32_t>> LineX(const Point& p1, const Point& p2, const Point& p3,
                                                 const Point& p4)
{
    const int64_t x1 = p1.x, y1 = p1.y, x2 = p2.x, y2 = p2.y, x3 = p3.x, y3 = p3.y, x4 = p4.x, y4 = p4.y;
    // det is zero when the lines are parallel or a line has two equal points.
    i128 det = i128(x3 - x4) * (y2 - y1) - i128(y4 - y3) * (x1 - x2);
    if (det == 0)
        return std::nullopt;
    i128 c1 = i128(x2) * y1 - i128(x1) * y2;
    i128 c2 = i128(x4) * y3 - i128(x3) * y4;
    // Cramer's rule. For example (0,0)-(2,2) against (0,2)-(2,0) gives det=-8, c1=0 and c2=4, so x
    // = -8/-8 = 1 and y = 1.
    i128 x = (c2 * (x1 - x2) - (x3 - x4) * c1) / det;
    i128 y = ((y4 - y3) * c1 - c2 * (y2 - y1)) / det;
    return std::pair{static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

bool InRange(int32_t v, int32_t e0, int32_t e1)
{
    return std::min(e0, e1) <= v && v <= std::max(e0, e1);
}

bool InBoxOf(const Point& p, const Point& e0, const Point& e1)
{
    return InRange(p.x, e0.x, e1.x) && InRange(p.y, e0.y, e1.y);
}

// Whether the product of x and y is at most 1, without forming it.
bool ProductAtMostOne(i128 x, i128 y)
{
    // A zero or a sign change gives a product of at most 0. With equal signs, only two values of
    // magnitude 1 give exactly 1; anything larger exceeds it.
    if (x == 0 || y == 0 || (x < 0) != (y < 0))
        return true;
    return (x == 1 || x == -1) && (y == 1 || y == -1);
}

int32_t ClampToInt(uint64_t v)
{
    return v > 2147483647u ? 2147483647 : static_cast<int32_t>(v);
}

uint64_t SquareDist2D(const Point& p, const Point& q)
{
    auto mag = [](int64_t d) { return static_cast<uint64_t>(d < 0 ? -d : d); };
    // Magnitudes below 2^33 square into well under 128 bits; the sum saturates at UINT64_MAX.
    unsigned __int128 s = static_cast<unsigned __int128>(mag(int64_t{p.x} - q.x)) * mag(int64_t{p.x} - q.x) +
                          static_cast<unsigned __int128>(mag(int64_t{p.y} - q.y)) * mag(int64_t{p.y} - q.y);
    return s > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(s);
}

} // namespace

bool IsPointInsidePoly2D(const Point& p, const Point* poly, uint32_t n)
{
    if (!poly || n < 3)
        return false;
    // p counts when every edge sees it on one side. A zero cross product counts as non-negative,
    // so on-edge points pass when the other edges are non-negative too.
    bool allNonNegative = true, allNegative = true;
    const Point* prev = &poly[n - 1];
    for (uint32_t i = 0; i < n; ++i)
    {
        const Point& cur = poly[i];
        i128 c = i128(int64_t{cur.x} - prev->x) * (int64_t{p.y} - prev->y) -
                 i128(int64_t{cur.y} - prev->y) * (int64_t{p.x} - prev->x);
        if (c >= 0)
            allNegative = false;
        else
            allNonNegative = false;
        prev = &cur;
    }
    return allNonNegative || allNegative;
}

void IntersectPolyWithLine(const Point& a, const Point& b, const Point* poly, uint32_t n,
                           std::vector<Point>& out)
{
    out.clear();
    if (!poly || n == 0)
        return;
    auto appendX = [&](const Point& p3, const Point& p4)
    {
        if (auto x = LineX(a, b, p3, p4))
            out.emplace_back(x->first, x->second);
    };
    // The closing edge from the last vertex to the first is tested first, so its crossing comes
    // before vertex 0 in out.
    if (n >= 3 && (Side(poly[n - 1], a, b) < 0) != (Side(poly[0], a, b) < 0))
        appendX(poly[n - 1], poly[0]);

    bool prevInside = false;
    for (uint32_t i = 0; i < n; ++i)
    {
        // Vertices strictly right of a->b (Side < 0) are kept, and each edge whose ends switch
        // sides adds its line crossing, so out traces the clipped polygon in input order.
        bool inside = Side(poly[i], a, b) < 0;
        if (i > 0 && inside != prevInside)
            appendX(poly[i - 1], poly[i]);
        if (inside)
            out.push_back(poly[i]);
        prevInside = inside;
    }
}

bool IntersectLineWithLine2D(Point p1, Point p2, Point p3, Point p4, Point& out)
{
    auto x = LineX(p1, p2, p3, p4);
    if (!x)
        return false;
    out.x = x->first;
    out.y = x->second;
    return true;
}

void OffsetConvexPoly(const Point* poly, uint32_t n, int distance, std::vector<Point>& out)
{
    out.clear();
    if (!poly || n == 0)
        return;
    // The bounding box grown by distance on every side is clipped by each polygon edge shifted
    // along its normal by distance.
    Box box = Poly2DBoundingBox(poly, n);
    const int32_t minx = WrapSub(box.min.x, distance), miny = WrapSub(box.min.y, distance);
    const int32_t maxx = WrapAdd(box.max.x, distance), maxy = WrapAdd(box.max.y, distance);
    // A negative distance that inverts the box, or a WrapSub or WrapAdd that wraps, leaves out
    // empty.
    if (maxx < minx || maxy < miny)
        return;
    out = {{minx, miny}, {minx, maxy}, {maxx, maxy}, {maxx, miny}};

    const uint32_t d2 = static_cast<uint32_t>(distance) * static_cast<uint32_t>(distance);
    std::vector<Point> next;
    const Point* prev = &poly[n - 1];
    for (uint32_t i = 0; i < n; prev = &poly[i], ++i)
    {
        const Point& cur = poly[i];
        // A zero-length edge has no direction to offset along.
        if (prev->SameXY(cur))
            continue;
        // (ey, ex) is the edge turned a quarter turn, a normal to it.
        const int64_t ex = int64_t{cur.x} - prev->x, ey = int64_t{prev->y} - cur.y;
        using u128 = unsigned __int128;
        const u128 L = u128(ex) * u128(ex) + u128(ey) * u128(ey);
        auto offset = [&](int64_t e)
        {
            // Each component is |e|*|distance|/sqrt(L), taken as the root of e^2 d^2 / L rounded
            // to the nearest integer. For example edge (0,0)->(10,0) with distance 3 gives oy =
            // Sqrt((50+900)/100) = Sqrt(9) = 3 and ox = 0.
            u128 q = ((L >> 1) + u128(e) * u128(e) * d2) / L;
            int32_t v = static_cast<int32_t>(Sqrt(q > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(q)));
            // The sign is the sign of e times distance; a zero in either gives a positive result.
            return (e < 0) != (distance < 0) && e != 0 && distance != 0 ? -v : v;
        };
        const int32_t ox = offset(ey), oy = offset(ex);
        const Point p0(WrapAdd(prev->x, ox), WrapAdd(prev->y, oy));
        const Point p1(WrapAdd(cur.x, ox), WrapAdd(cur.y, oy));
        // Only the part of the current shape right of the shifted edge survives. An empty result
        // ends the loop with out empty.
        IntersectPolyWithLine(p0, p1, out.data(), static_cast<uint32_t>(out.size()), next);
        out.swap(next);
        if (out.empty())
            return;
    }
}

Box Poly2DBoundingBox(const Point* pts, uint32_t n)
{
    Box box;
    for (uint32_t i = 0; pts && i < n; ++i)
        box.Extend(Point(pts[i].x, pts[i].y));
    return box;
}

Point Poly2DGetCenter(const Point* pts, uint32_t n)
{
    if (!pts || n == 0)
        return Point(0, 0);
    // The sums are kept in 64 bits so many large coordinates do not wrap; the mean truncates
    // toward zero.
    int64_t sx = 0, sy = 0;
    for (uint32_t i = 0; i < n; ++i)
    {
        sx += pts[i].x;
        sy += pts[i].y;
    }
    return Point(static_cast<int32_t>(sx / n), static_cast<int32_t>(sy / n));
}

// The points are shifted so their mean becomes the origin, and the old mean is returned; z is
// untouched.
Point Poly2DCenter(Point* pts, uint32_t n)
{
    Point c = Poly2DGetCenter(pts, n);
    for (uint32_t i = 0; pts && i < n; ++i)
    {
        pts[i].x = WrapSub(pts[i].x, c.x);
        pts[i].y = WrapSub(pts[i].y, c.y);
    }
    return c;
}

void Poly2DTransform(Point* pts, uint32_t n, float a, float b, float c, float d, int tx, int ty)
{
    for (uint32_t i = 0; pts && i < n; ++i)
    {
        const float x = static_cast<float>(pts[i].x), y = static_cast<float>(pts[i].y);
        // The 2x2 matrix [a b; c d] is applied in float and then translated. Results outside int
        // range saturate through TruncToInt before the wrapping add.
        pts[i].x = WrapAdd(tx, TruncToInt(x * a + y * b));
        pts[i].y = WrapAdd(ty, TruncToInt(x * c + y * d));
    }
}

Point Poly2DBoundingCircle(const Point* pts, uint32_t n)
{
    if (!pts || n == 0)
        return Point(0, 0, 0);
    const Point c = Poly2DGetCenter(pts, n);
    uint64_t best = 0;
    for (uint32_t i = 0; i < n; ++i)
        best = std::max(best, SquareDist2D(pts[i], c));
    // The radius goes in z: the distance from the vertex mean to the farthest vertex. Every vertex
    // is enclosed, though the circle need not be the smallest one that does so.
    return Point(c.x, c.y, ClampToInt(Sqrt64(best)));
}

bool IntersectPolyWithPoly2D(const Point* a, uint32_t na, const Point* b, uint32_t nb)
{
    // First any pair of crossing edges is sought, then containment of one polygon in the other.
    if (nb < 3 || !a || na < 3 || !b)
        return false;
    for (uint32_t i = 0; i < na; ++i)
    {
        const Point& a0 = a[i == 0 ? na - 1 : i - 1];
        const Point& a1 = a[i];
        auto sA = [&](const Point& p)
        {
            // sA is a cross-product sign of p against a's edge a0->a1, and sB is the same against
            // b's edge.
            return i128(int64_t{p.x} - a1.x) * (int64_t{a0.y} - a1.y) +
                   i128(int64_t{p.y} - a1.y) * (int64_t{a1.x} - a0.x);
        };
        for (uint32_t j = 0; j < nb; ++j)
        {
            const Point& b0 = b[j == 0 ? nb - 1 : j - 1];
            const Point& b1 = b[j];
            auto sB = [&](const Point& p)
            {
                return i128(int64_t{p.x} - b0.x) * (int64_t{b1.y} - b0.y) +
                       i128(int64_t{p.y} - b0.y) * (int64_t{b0.x} - b1.x);
            };
            const i128 s1 = sA(b1), s0 = sA(b0);
            // A b-edge counts only when its ends lie strictly on opposite sides of a's edge line;
            // touching at a b-vertex does not.
            const bool opposite = s1 != 0 && s0 != 0 && (s1 < 0) != (s0 < 0);
            if (opposite && ProductAtMostOne(sB(a1), sB(a0)))
                return true;
        }
    }
    // With no crossing edges, a lies inside b if its first vertex does, and b lies inside a if b's
    // vertex mean does.
    if (IsPointInsidePoly2D(a[0], b, nb))
        return true;
    // Mean of B in 64 bits: the sum of many large coordinates must not wrap.
    int64_t sx = 0, sy = 0;
    for (uint32_t j = 0; j < nb; ++j)
    {
        sx += b[j].x;
        sy += b[j].y;
    }
    const Point mean(static_cast<int32_t>(sx / nb), static_cast<int32_t>(sy / nb));
    return IsPointInsidePoly2D(mean, a, na);
}

void ConvexHull2D(const Point* pts, uint32_t n, std::vector<Point>& out)
{
    out.clear();
    if (!pts || n == 0)
        return;
    if (n <= 2)
    {
        out.push_back(pts[0]);
        if (n == 2 && !pts[1].SameXY(pts[0]))
            out.push_back(pts[1]);
        return;
    }
    // Gift wrapping starts from the largest y, with the smallest x breaking ties, and that point
    // is always on the hull.
    uint32_t start = 0;
    for (uint32_t i = 1; i < n; ++i)
        if (pts[i].y > pts[start].y || (pts[i].y == pts[start].y && pts[i].x < pts[start].x))
            start = i;
    out.push_back(pts[start]);
    Point c = pts[start];

    // A hull has at most n corners; the bound keeps a degenerate input from looping.
    for (uint32_t step = 0; step < n; ++step)
    {
        const Point* cand = nullptr;
        for (uint32_t i = 0; i < n; ++i)
        {
            const Point& p = pts[i];
            if (p.SameXY(c))
                continue;
            if (!cand)
            {
                cand = &p;
                continue;
            }
            const int64_t ux = int64_t{cand->x} - c.x, uy = int64_t{cand->y} - c.y;
            const int64_t vx = int64_t{p.x} - c.x, vy = int64_t{p.y} - c.y;
            const i128 cross = i128(ux) * vy - i128(uy) * vx;
            // cross > 0 means p turns counter-clockwise from cand around c (y up). On collinear
            // ties the farther point wins, so points in the middle of hull edges are skipped.
            if (cross > 0 || (cross == 0 && i128(vx) * vx + i128(vy) * vy > i128(ux) * ux + i128(uy) * uy))
                cand = &p;
        }
        // Returning to the start closes the hull; no candidate means every point shares c's x and
        // y.
        if (!cand || cand->SameXY(out.front()))
            return;
        out.push_back(*cand);
        c = *cand;
    }
}

uint64_t DistPtToSegmentSq2DWide(const Point& a, const Point& b, const Point& p, Point* closest)
{
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    // s is the projection of p - a on the segment multiplied by |ab|^2. s <= 0 clamps to a, which
    // also covers a zero-length segment, so there is no division by zero.
    const i128 s = i128(int64_t{p.x} - a.x) * dx + i128(int64_t{p.y} - a.y) * dy;
    Point nearest;
    if (s <= 0)
        nearest = a;
    else
    {
        const i128 L = i128(dx) * dx + i128(dy) * dy;
        // L < s means the projection passes b. Otherwise a + d*s/L truncates toward zero in 128
        // bits.
        if (L < s)
            nearest = b;
        else
            nearest = Point(static_cast<int32_t>(a.x + dx * s / L), static_cast<int32_t>(a.y + dy * s / L));
    }
    if (closest)
        *closest = nearest;
    return SquareDist2D(p, nearest);
}

int DistPtToSegmentSq2D(const Point& a, const Point& b, const Point& p, Point* closest)
{
    return static_cast<int32_t>(static_cast<uint32_t>(DistPtToSegmentSq2DWide(a, b, p, closest)));
}

int DistPtToSegment2D(const Point& a, const Point& b, const Point& p, Point* closest)
{
    return ClampToInt(Sqrt64(DistPtToSegmentSq2DWide(a, b, p, closest)));
}

int DistSegmentToSegment2D(const Point& a, const Point& b, const Point& c, const Point& d)
{
    Point x;
    // Segments that do not cross are nearest at an endpoint of one against the other, so four
    // point-segment distances suffice.
    if (IntersectSegmentWithSegment2D(a, b, c, d, x))
        return 0;
    return std::min({DistPtToSegment2D(a, b, c, nullptr), DistPtToSegment2D(a, b, d, nullptr),
                     DistPtToSegment2D(c, d, a, nullptr), DistPtToSegment2D(c, d, b, nullptr)});
}

bool IntersectSegmentWithSegment2D(Point a, Point b, Point c, Point d, Point& out)
{
    auto x = LineX(a, b, c, d);
    if (!x)
        return false;
    out.x = x->first;
    out.y = x->second;
    // The crossing of the two lines counts only if it lies within both segments' boxes.
    return InBoxOf(out, a, b) && InBoxOf(out, c, d);
}

bool ClosestSegmentBetween2Lines(Point p1, Point p2, Point p3, Point p4, Point& pa, Point& pb, double& mua,
                                 double& mub)
{
    struct V
    {
        double x, y, z;
        double Dot(const V& o) const { return x * o.x + y * o.y + z * o.z; }
    };
    auto sub = [](const Point& p, const Point& q) {
        return V{double(p.x) - q.x, double(p.y) - q.y, double(p.z) - q.z};
    };
    const V p43 = sub(p4, p3), p21 = sub(p2, p1);
    // Zero-length or parallel directions have no unique closest pair.
    if ((p43.x == 0 && p43.y == 0 && p43.z == 0) || (p21.x == 0 && p21.y == 0 && p21.z == 0))
        return false;
    const double d4321 = p43.Dot(p21), d4343 = p43.Dot(p43), d2121 = p21.Dot(p21);
    const double denom = d2121 * d4343 - d4321 * d4321;
    if (denom == 0)
        return false;
    const V p13 = sub(p1, p3);
    const double d1343 = p13.Dot(p43), d1321 = p13.Dot(p21);
    // mua is the parameter along p1->p2 and mub along p3->p4; both are unclamped, so pa and pb can
    // lie beyond the given points.
    mua = (d1343 * d4321 - d1321 * d4343) / denom;
    mub = (d1343 + d4321 * mua) / d4343;
    pa = Point(WrapAdd(p1.x, TruncToInt(mua * p21.x)), WrapAdd(p1.y, TruncToInt(mua * p21.y)),
               WrapAdd(p1.z, TruncToInt(mua * p21.z)));
    pb = Point(WrapAdd(p3.x, TruncToInt(mub * p43.x)), WrapAdd(p3.y, TruncToInt(mub * p43.y)),
               WrapAdd(p3.z, TruncToInt(mub * p43.z)));
    return true;
}

bool IntersectLineWithCircle2D(Point a, Point b, Point centre, int radius, Point& first, Point& second)
{
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    const double r2 = dx * dx + dy * dy;
    // D is the cross product of a and b taken about the centre. disc = r^2 |ab|^2 - D^2 is
    // positive only for two distinct crossings, so a tangent line returns false.
    const double D = static_cast<double>(i128(int64_t{a.x} - centre.x) * (int64_t{b.y} - centre.y) -
                                         i128(int64_t{b.x} - centre.x) * (int64_t{a.y} - centre.y));
    const double disc = r2 * (double(radius) * radius) - D * D;
    if (!(disc > 0))
        return false;
    // A dy of 0 counts as negative here.
    const double sgn = dy > 0 ? 1 : -1;
    const double root = std::sqrt(disc);
    // Offsets are rounded away from zero and then added to the centre coordinate.
    auto place = [](double v, int32_t c)
    { return WrapAdd(c, TruncToInt(v > 0 ? std::ceil(v) : std::floor(v))); };
    first = Point(place((D * dy + sgn * dx * root) / r2, centre.x),
                  place((-D * dx + std::fabs(dy) * root) / r2, centre.y));
    second = Point(place((D * dy - sgn * dx * root) / r2, centre.x),
                   place((-D * dx - std::fabs(dy) * root) / r2, centre.y));
    return true;
}

bool IntersectSegmentWithCircle2D(Point a, Point b, Point centre, int radius, Point& first, Point& second)
{
    Point p, q;
    if (!IntersectLineWithCircle2D(a, b, centre, radius, p, q))
        return false;
    // Only crossings within the segment's box count; if just one does, it is returned in both
    // outputs.
    const bool pIn = InBoxOf(p, a, b), qIn = InBoxOf(q, a, b);
    if (!pIn && !qIn)
        return false;
    first = pIn ? p : q;
    second = qIn ? q : p;
    return true;
}

bool IntersectPolyWithCircle2D(const Point* poly, uint32_t n, Point centre, int radius,
                               std::vector<Point>& out)
{
    out.clear();
    if (!poly || n == 0)
        return false;
    // Only pairs i, i+1 are tested; each crossing inside that pair's box is kept.
    for (uint32_t i = 0; i + 1 < n; ++i)
    {
        Point p, q;
        if (!IntersectLineWithCircle2D(poly[i], poly[i + 1], centre, radius, p, q))
            continue;
        if (InBoxOf(p, poly[i], poly[i + 1]))
            out.push_back(p);
        if (InBoxOf(q, poly[i], poly[i + 1]))
            out.push_back(q);
    }
    return !out.empty();
}

bool IntersectLineWithEdge2D(Point a, Point b, Point e1, Point e2, float& t)
{
    if (a == b)
        return false;
    auto x = LineX(a, b, e1, e2);
    if (!x)
        return false;
    const Point X(x->first, x->second);
    if (!InBoxOf(X, e1, e2))
        return false;
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    // t is measured along the larger of dx and dy, so it never divides by the smaller or a zero
    // component. For example a=(0,0), b=(10,2) and a crossing at (5,1) give t = 5/10 = 0.5.
    if (i128(dx) * dx > i128(dy) * dy)
        t = static_cast<float>(int64_t{X.x} - a.x) / static_cast<float>(dx);
    else
        t = static_cast<float>(int64_t{X.y} - a.y) / static_cast<float>(dy);
    return true;
}

} // namespace YOK
