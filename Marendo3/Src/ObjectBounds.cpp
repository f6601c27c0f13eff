/*
 * Builds flat footprints of world objects and tests them against each other for placement. A class
 * footprint is generated once from its entity's idle-state surfaces and stored in g_ObjectBounds.
 * For each placed object that entry is copied, then scaled, mirrored, rotated and translated into
 * world coordinates. The bounding octagon comes from the transformed build, walk and terrain
 * polygons, and the z range from build and walk only. IsIntersect uses both as cheap rejection
 * before its polygon overlap tests. Units skip the cache and get a fixed octagonal build polygon
 * from their radius.
 */
#include "ObjectBounds.h"

#include "BlockPassHull.h"
#include "ConstructionFlags.h"
#include "CoordMath.h"
#include "crMath.h"
#include "crPoly2D.h"
#include "crRotation.h"
#include "zekClassManager.h"
#include "zekEntity.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"
#include "zekRealm.h"
#include "zekStaticClass.h"

#include <algorithm>
#include <climits>

namespace ZEK
{

using YOK::kUnsetZ;
using YOK::Point;

// operator[] inserts a default entry whose octagon is empty, and an empty octagon is what makes a
// lookup call Gen, so an entry is rebuilt until it holds a non-empty octagon.
std::map<YOK::StrID, ObjectBounds> g_ObjectBounds;

namespace
{

// Subtracts one from the maxima of a box filled by Box::Extend, making them inclusive.
void MakeInclusive(YOK::Box& b)
{
    b.max.x = YOK::WrapSub(b.max.x, 1);
    b.max.y = YOK::WrapSub(b.max.y, 1);
    // An unset max z is left alone so it keeps the unset marker rather than becoming one less.
    if (b.max.z != kUnsetZ)
        b.max.z = YOK::WrapSub(b.max.z, 1);
}

void AppendBoundPoints(const Poly& poly, YOK::Box& box, YOK::Box& diag)
{
    for (const Point& p : poly)
    {
        box.Extend(p);
        // The diagonal box gets each point's (x + y, x - y) image, so (3, 1) adds (4, 2); z is
        // carried over unchanged.
        diag.Extend(Point(YOK::WrapAdd(p.x, p.y), YOK::WrapSub(p.x, p.y), p.z));
    }
}

std::vector<Point> Hull(const std::vector<Point>& pts)
{
    std::vector<Point> out;
    YOK::ConvexHull2D(pts.data(), uint32_t(pts.size()), out);
    return out;
}

// Lowers min z or raises max z by each point; a bound still unset is first taken from the first point. Unset z
// values take part as the largest int.
void ExtendZRange(const Poly& poly, int& minZ, int& maxZ)
{
    // An empty polygon leaves both bounds as they were, so an object with no points keeps kUnsetZ.
    if (poly.empty())
        return;
    if (minZ == kUnsetZ)
        minZ = poly[0].z;
    if (maxZ == kUnsetZ)
        maxZ = poly[0].z;
    for (const Point& p : poly)
    {
        // The else is enough: both bounds start at a point of the range, so a point below the
        // minimum can't also be above the maximum.
        if (p.z < minZ)
            minZ = p.z;
        else if (p.z > maxZ)
            maxZ = p.z;
    }
}

bool PolysIntersect(const Poly& a, const Poly& b)
{
    // Empty polygons never intersect, and are kept from reaching the library call.
    return !a.empty() && !b.empty() &&
           YOK::IntersectPolyWithPoly2D(a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size()));
}

// Order matters: scale and mirror act in the object frame, rotation turns about the object origin,
// and translation comes last so it is not rotated.
void TransformPoly(Poly& poly, const Point& pos, int angle, const Point& axis, int scale, bool mirrored, bool norm)
{
    if (poly.empty())
        return;
    for (Point& p : poly)
    {
        if (scale != 100)
        {
            // scale is a percentage: at 150, x = 10 becomes 15; the 64-bit product can't overflow
            // and Clamp32 saturates the result.
            p.x = Clamp32(int64_t(p.x) * scale / 100);
            p.y = Clamp32(int64_t(p.y) * scale / 100);
            if (p.z != kUnsetZ && int64_t(p.z) * scale != INT32_MAX)
                p.z = Clamp32(int64_t(p.z) * scale / 100);
        }
        if (mirrored)
        {
            // Mirroring negates both x and y, in the object frame before rotation.
            p.x = YOK::WrapSub(0, p.x);
            p.y = YOK::WrapSub(0, p.y);
        }
    }
    poly.Rotate(angle, axis);
    for (Point& p : poly)
    {
        p.x = YOK::WrapAdd(p.x, pos.x);
        p.y = YOK::WrapAdd(p.y, pos.y);
        // z is shifted only when both the point and the position carry a height; otherwise the
        // point keeps its own z.
        if (p.z != kUnsetZ && pos.z != kUnsetZ)
            p.z = YOK::WrapAdd(p.z, pos.z);
    }
    // Callers pass false for stateBox, so its four box corners are never normalized.
    if (norm)
        NormPoly(poly);
}

const YOK::StrID& UnitClass()
{
    // The StrID is built once, on the first call.
    static const YOK::StrID id("Unit");
    return id;
}

const YOK::StrID& ShapeshifterClass()
{
    static const YOK::StrID id("ShapeshifterClass");
    return id;
}

} // namespace

// Octagon

Octagon Octagon::UnitAt(const Point& p)
{
    // An unset z stays unset; otherwise the upper z bound is one above p.z.
    const int32_t z1 = p.z == kUnsetZ ? kUnsetZ : YOK::WrapAdd(p.z, 1);
    Octagon o;
    o.box = YOK::Box(p, Point(YOK::WrapAdd(p.x, 1), YOK::WrapAdd(p.y, 1), z1));
    // Diagonal coordinates of p: p = (3, 1) gives u = 4, v = 2 and a diagonal box (4, 2)-(5, 3).
    const int32_t u = YOK::WrapAdd(p.x, p.y), v = YOK::WrapSub(p.x, p.y);
    o.diag = YOK::Box(Point(u, v, p.z), Point(YOK::WrapAdd(u, 1), YOK::WrapAdd(v, 1), z1));
    return o;
}

void Octagon::Tighten()
{
    // Bounds are widened to 64 bits so sums and differences of 32-bit values can't overflow.
    const int64_t minX = box.min.x, minY = box.min.y, maxX = box.max.x, maxY = box.max.y;
    // Each diagonal bound is first clipped to the range the axis box allows, e.g. u can't exceed
    // maxX + maxY.
    int64_t minU = std::max<int64_t>(diag.min.x, minX + minY);
    int64_t maxU = std::min<int64_t>(diag.max.x, maxX + maxY);
    int64_t minV = std::max<int64_t>(diag.min.y, minX - maxY);
    int64_t maxV = std::min<int64_t>(diag.max.y, maxX - minY);
    diag.min.x = Clamp32(minU);
    diag.max.x = Clamp32(maxU);
    diag.min.y = Clamp32(minV);
    diag.max.y = Clamp32(maxV);
    // The clipped diagonals are read back so that the axis bounds below are pulled in by them.
    // Example: x and y in 0..10, u in 0..5, v in -10..10: maxU + maxV = 15 < 20, so max x becomes
    // 7, and max y becomes 7 likewise.
    minU = diag.min.x, maxU = diag.max.x, minV = diag.min.y, maxV = diag.max.y;
    if (2 * minX < minU + minV)
        box.min.x = Clamp32((minU + minV + 1) / 2);
    if (maxU + maxV < 2 * maxX)
        box.max.x = Clamp32((maxU + maxV) / 2);
    if (2 * minY < minU - maxV)
        box.min.y = Clamp32((minU - maxV + 1) / 2);
    if (maxU - minV < 2 * maxY)
        box.max.y = Clamp32((maxU - minV) / 2);
}

void Octagon::Grow(const Point& d)
{
    // Tightening first makes the growth start from bounds that agree with each other.
    Tighten();
    box.min.x = Clamp32(int64_t(box.min.x) - d.x);
    box.min.y = Clamp32(int64_t(box.min.y) - d.y);
    box.max.x = Clamp32(int64_t(box.max.x) + d.x);
    box.max.y = Clamp32(int64_t(box.max.y) + d.y);
    // z grows only when d and both z bounds are set.
    if (d.z != kUnsetZ && box.min.z != kUnsetZ && box.max.z != kUnsetZ)
    {
        box.min.z = Clamp32(int64_t(box.min.z) - d.z);
        box.max.z = Clamp32(int64_t(box.max.z) + d.z);
    }
    // Example: d = (10, 10) gives g = 20 * 114 / 100 = 22 on each diagonal side.
    const int64_t g = (int64_t(d.x) + d.y) * 114 / 100;
    diag.min.x = Clamp32(diag.min.x - g);
    diag.min.y = Clamp32(diag.min.y - g);
    diag.max.x = Clamp32(diag.max.x + g);
    diag.max.y = Clamp32(diag.max.y + g);
    Tighten();
}

void Octagon::Widen(int64_t border)
{
    // Unlike Grow, there is no tightening beforehand and z is never changed.
    box.min.x = Clamp32(box.min.x - border);
    box.min.y = Clamp32(box.min.y - border);
    box.max.x = Clamp32(box.max.x + border);
    box.max.y = Clamp32(box.max.y + border);
    // Integer division truncates toward zero: border = -5 gives -570 / 100 = -5, so the diagonals
    // shrink by 5.
    const int64_t g = border * 114 / 100;
    diag.min.x = Clamp32(diag.min.x - g);
    diag.min.y = Clamp32(diag.min.y - g);
    diag.max.x = Clamp32(diag.max.x + g);
    diag.max.y = Clamp32(diag.max.y + g);
    Tighten();
}

bool Octagon::IsValid() const
{
    // Fails when either axis range is reversed, or when z is set and reversed.
    if (box.max.x < box.min.x || box.max.y < box.min.y)
        return false;
    if (box.min.z != kUnsetZ && box.max.z < box.min.z)
        return false;
    const int64_t minX = box.min.x, minY = box.min.y, maxX = box.max.x, maxY = box.max.y;
    const int64_t minU = diag.min.x, minV = diag.min.y, maxU = diag.max.x, maxV = diag.max.y;
    auto flat = [](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        return YOK::Box(Point(Clamp32(x0), Clamp32(y0)), Point(Clamp32(x1), Clamp32(y1)));
    };
    const YOK::Box diagFlat(Point(diag.min.x, diag.min.y), Point(diag.max.x, diag.max.y));
    // The axis box is mapped into u, v coordinates, and that image must intersect the diagonal
    // box, with the intersect test reporting 1.
    if (flat(minX + minY, minX - maxY, maxX + maxY, maxX - minY).Box2D_Intersect(diagFlat) != 1)
        return false;
    // Mapping back uses 2x = u + v and 2y = u - v, so the axis box is doubled instead of the
    // diagonals being halved, which avoids rounding.
    return flat(minU + minV, minU - maxV, maxU + maxV, maxU - minV)
               .Box2D_Intersect(flat(2 * minX, 2 * minY, 2 * maxX, 2 * maxY)) == 1;
}

std::vector<Point> Octagon::ToPoly() const
{
    const int64_t xmin = box.min.x, xmax = box.max.x, ymin = box.min.y, ymax = box.max.y;
    const int64_t umin = diag.min.x, umax = diag.max.x, vmin = diag.min.y, vmax = diag.max.y;
    auto pt = [](int64_t x, int64_t y) { return Point(Clamp32(x), Clamp32(y)); };
    // The corners run around the octagon, each where an axis edge meets a diagonal edge. On the
    // bottom edge y = ymin, u = umin is met at x = umin - ymin and v = vmax at x = ymin + vmax.
    // Corners coincide where a diagonal doesn't cut the box.
    return {pt(umin - ymin, ymin), pt(ymin + vmax, ymin), pt(xmax, xmax - vmax), pt(xmax, umax - xmax),
            pt(umax - ymax, ymax), pt(ymax + vmin, ymax), pt(xmin, xmin - vmin), pt(xmin, umin - xmin)};
}

// Poly

Poly::Poly(const YOK::Box& b)
{
    // An empty box becomes the same thin triangle around its min corner that NormPoly makes from a
    // single point.
    if (b.IsEmpty())
    {
        const int32_t x = b.min.x, y = b.min.y, z = b.min.z;
        *this = Poly({Point(YOK::WrapSub(x, 1), YOK::WrapSub(y, 1), z), Point(YOK::WrapAdd(x, 1), YOK::WrapSub(y, 1), z),
                      Point(YOK::WrapAdd(x, 1), YOK::WrapAdd(y, 1), z)});
        return;
    }
    *this = Poly({b.min, Point(b.min.x, b.max.y), Point(b.max.x, b.max.y), Point(b.max.x, b.min.y)});
}

Octagon Poly::GetBoundOct() const
{
    Octagon o;
    // An empty polygon returns the default all-zero octagon, which IsEmpty reports as empty.
    if (empty())
        return o;
    AppendBoundPoints(*this, o.box, o.diag);
    MakeInclusive(o.box);
    MakeInclusive(o.diag);
    return o;
}

void Poly::Rotate(int angle, const Point& axis)
{
    // s and c are fixed point with 4096 as one, matching the divisions below.
    int s = 0, c = 4096;
    YOK::SinCos(angle, s, c);
    // An axis pointing straight up in z, or a point without height, turns in the plane: with c = 0
    // and s = 4096, (10, 0) becomes (0, 10). Any other axis uses RotateAxis.
    const bool planar = axis.x == 0 && axis.y == 0 && axis.z != kUnsetZ && axis.z > 0;
    for (Point& p : *this)
    {
        if (planar || p.z == kUnsetZ)
        {
            const int64_t x = p.x, y = p.y;
            p.x = Clamp32((c * x - s * y) / 4096);
            p.y = Clamp32((c * y + s * x) / 4096);
        }
        else
        {
            p = YOK::RotateAxis(p, axis, angle);
        }
    }
}

void NormPoly(std::vector<Point>& pts)
{
    size_t kept = 0;
    // Only consecutive repeats are dropped, as is a last point equal to the first. Repeats
    // elsewhere stay.
    for (size_t i = 0; i < pts.size(); ++i)
        if (kept == 0 || !(pts[i] == pts[kept - 1]))
            pts[kept++] = pts[i];
    pts.resize(kept);
    if (pts.size() > 1 && pts.back() == pts.front())
        pts.pop_back();

    // A segment becomes a thin triangle. Both ends move one unit across the segment, and the
    // midpoint moves one unit the other way.
    if (pts.size() == 2)
    {
        Point& a = pts[0];
        Point& b = pts[1];
        Point mid(int32_t((int64_t(a.x) + b.x) / 2), int32_t((int64_t(a.y) + b.y) / 2));
        if (a.z != kUnsetZ && b.z != kUnsetZ && int64_t(a.z) + b.z != INT32_MAX)
            mid.z = int32_t((int64_t(a.z) + b.z) / 2);
        const int64_t dx = int64_t(b.x) - a.x, dy = int64_t(b.y) - a.y;
        // True when |dx| > |dy|; ties take the x shift. Example: (0, 0), (10, 2) becomes (0, 1),
        // (10, 3), (5, 0).
        const bool alongX = (dy < dx && dx + dy > 0) || (dx < dy && dx + dy < 0);
        if (alongX)
        {
            a.y = YOK::WrapAdd(a.y, 1);
            b.y = YOK::WrapAdd(b.y, 1);
            mid.y = YOK::WrapSub(mid.y, 1);
        }
        else
        {
            a.x = YOK::WrapAdd(a.x, 1);
            b.x = YOK::WrapAdd(b.x, 1);
            mid.x = YOK::WrapSub(mid.x, 1);
        }
        pts.push_back(mid);
    }
    else if (pts.size() == 1)
    {
        // The point is copied because pts is reassigned on the next line. The result is (x-1,
        // y-1), (x+1, y-1), (x+1, y+1).
        const Point p = pts[0];
        pts = {Point(YOK::WrapSub(p.x, 1), YOK::WrapSub(p.y, 1), p.z), Point(YOK::WrapAdd(p.x, 1), YOK::WrapSub(p.y, 1), p.z),
               Point(YOK::WrapAdd(p.x, 1), YOK::WrapAdd(p.y, 1), p.z)};
    }
}

// ConstructionInfo

ConstructionInfo::ConstructionInfo(const GameObject* obj) : object(obj)
{
    // A null object leaves every member at its default.
    if (obj == nullptr)
        return;
    if (const CStaticClass* cls = obj->GetClass())
        className = cls->m_ClassName;
    // A shapeshifter that has a current_class member takes the footprint of that class instead of
    // its own.
    if (ClassManager::IsKindOf(className, ShapeshifterClass()))
        if (const char* current = obj->GetMemberStr(YOK::StrID("current_class")))
            className = YOK::StrID(current);
    position = obj->GetVisualPos(obj->GetTime(), false);
    // % can yield a negative value: -90 gives -90, and adding 360 gives 270.
    angle = obj->GetAngle() % 360;
    if (angle < 0)
        angle += 360;
    axis = obj->GetAxis();
    scale = obj->GetScale();
    mirrored = (obj->GetGameFlags() & gofMirrored) != 0;
}

// ObjectBounds

Poly ObjectBounds::UnitBuildPoly(int radius)
{
    // The clamp to ±1000000 keeps r + 1 and r * 114 within int range.
    const int r = int(std::clamp<int64_t>(int64_t(constUnitsPlaceBorder) + std::min(radius, 1), -1000000, 1000000));
    const int d = r * 114 / 100;
    Octagon o;
    // The axis box spans -r..r + 1 and the diagonal box -d..d + 1, e.g. r = 10 gives d = 11.
    // Tighten must run before ToPoly so the corners are consistent.
    o.box = YOK::Box(Point(-r, -r), Point(r + 1, r + 1));
    o.diag = YOK::Box(Point(-d, -d), Point(d + 1, d + 1));
    o.Tighten();
    return Poly(o.ToPoly());
}

ObjectBounds::ObjectBounds(const ConstructionInfo& info)
{
    const CStaticClass* cls = ClassManager::GetStaticClass(info.className);
    if (cls != nullptr && cls->m_pEntity != nullptr)
    {
        if (ClassManager::IsKindOf(info.className, UnitClass()))
        {
            build = UnitBuildPoly(cls->m_nRadius);
            TransformPolies(info.position, info.angle, info.axis, info.scale, info.mirrored);
        }
        else
        {
            // The cache entry is generated on first use and then copied into this object, which is
            // transformed while the cached copy stays in the class frame.
            ObjectBounds& entry = g_ObjectBounds[info.className];
            if (entry.octagon.IsEmpty())
                entry.Gen(cls);
            *this = entry;
            const Point* hullBegin = nullptr;
            const Point* hullEnd = nullptr;
            // The const is dropped because the object is passed on to GetRealm and
            // GetBlockPassHull.
            GameObject* obj = const_cast<GameObject*>(info.object);
            Realm* realm = obj ? obj->GetRealm() : nullptr;
            Terrain* ground = realm ? realm->GetTerrain() : nullptr;
            if ((uint32_t(cls->m_nClassFlags) & cf3DBlockPass) && ground &&
                GetBlockPassHull(ground, obj, hullBegin, hullEnd))
            {
                // build is taken from the hull as is; unlike walk, terrain and stateBox, it is not
                // transformed.
                build.assign(hullBegin, hullEnd);
                // Pads to three points by repeating from the start, so a hull of a, b becomes a,
                // b, a.
                for (size_t i = 0; build.size() < 3; ++i)
                    build.push_back(build[i]);
                TransformPoly(walk, info.position, info.angle, info.axis, info.scale, info.mirrored, true);
                TransformPoly(terrain, info.position, info.angle, info.axis, info.scale, info.mirrored, true);
                TransformPoly(stateBox, info.position, info.angle, info.axis, info.scale, info.mirrored, false);
            }
            else
            {
                TransformPolies(info.position, info.angle, info.axis, info.scale, info.mirrored);
            }
        }
    }
    // The octagon and z range are recomputed from the world-space polygons, replacing the values
    // copied from the cache.
    octagon = GetBoundOct(true, true, true);
    ComputeZRange();
    if (octagon.IsEmpty())
    {
        // When nothing gives bounds, a one-unit octagon at the position is used, with both z
        // bounds at its height.
        octagon = Octagon::UnitAt(info.position);
        minZ = maxZ = info.position.z;
    }
}

ObjectBounds::ObjectBounds(const CStaticClass* cls)
{
    // A null class, or one without an entity, leaves a default footprint and touches no cache
    // entry.
    if (cls == nullptr || cls->m_pEntity == nullptr)
        return;
    ObjectBounds& entry = g_ObjectBounds[cls->m_ClassName];
    if (entry.octagon.IsEmpty())
        entry.Gen(cls);
    *this = entry;
}

void ObjectBounds::Gen(const CStaticClass* cls)
{
    *this = ObjectBounds();
    const Entity* entity = cls ? cls->m_pEntity : nullptr;
    if (entity == nullptr)
        return;
    octagon.box = octagon.diag = YOK::Box(Point(0, 0), Point(1, 1));

    const int idle = EntityManager::GetIdleState();
    std::vector<Point> terrainPts, buildPts, blockPts, walkPts;
    // Surfaces of kind 0 feed terrain, 2 build, 13 block and 14 walk points.
    const std::pair<int, std::vector<Point>*> kinds[] = {{0, &terrainPts}, {2, &buildPts}, {13, &blockPts},
                                                         {14, &walkPts}};
    for (const auto& [kind, list] : kinds)
    {
        const int n = entity->GetNumStateSurfaces(idle, kind);
        for (int i = 0; i < n; ++i)
        {
            Entity::Surface face;
            entity->GetSurfaceFace(idle, i, face, kind);
            list->insert(list->end(), std::begin(face.corners), std::end(face.corners));
        }
    }

    // Build surfaces win; block surfaces are used only when the class has none.
    build = Hull(buildPts.empty() ? blockPts : buildPts);
    const int border = constPlaceBorder;
    // The offset is applied only when |border| > 1, and by half the border: 10 offsets by 5.
    if ((border < -1 || border > 1) && !build.empty())
    {
        std::vector<Point> grown;
        YOK::OffsetConvexPoly(build.data(), uint32_t(build.size()), border / 2, grown);
        build = Poly(std::move(grown));
    }
    NormPoly(build);
    walk = Hull(walkPts);
    NormPoly(walk);
    // Falls back to the walk polygon after both are normalized.
    if (build.empty())
        build = walk;
    terrain = Hull(terrainPts);
    NormPoly(terrain);

    // stateBox covers every valid state's box and its surfaces' bound box, and stays empty when no
    // state adds anything.
    YOK::Box states;
    std::vector<int> valid;
    entity->EnumValidStates(valid);
    for (int s : valid)
    {
        Point mn, mx;
        entity->GetStateBox(s, mn, mx);
        states.Extend(YOK::Box(mn, mx));
        YOK::Box surfaces;
        int surfaceKinds = 0;
        entity->GetSurfacesBoundBox(s, surfaces, surfaceKinds);
        states.Extend(surfaces);
    }
    if (!states.IsEmpty())
        stateBox = Poly(states);

    octagon = GetBoundOct(true, true, true);
    // Falls back to a unit square, so that a cached entry is not left with an empty octagon.
    if (octagon.IsEmpty())
    {
        build = Poly(YOK::Box(Point(0, 0), Point(1, 1)));
        octagon = GetBoundOct(true, true, true);
    }
}

void ObjectBounds::TransformPolies(const Point& pos, int angle, const Point& axis, int scale, bool mirrored)
{
    TransformPoly(build, pos, angle, axis, scale, mirrored, true);
    TransformPoly(walk, pos, angle, axis, scale, mirrored, true);
    TransformPoly(terrain, pos, angle, axis, scale, mirrored, true);
    TransformPoly(stateBox, pos, angle, axis, scale, mirrored, false);
}

// Only the chosen, non-empty polygons count; stateBox never does. With none, the default empty
// octagon is returned.
Octagon ObjectBounds::GetBoundOct(bool withBuild, bool withWalk, bool withTerrain) const
{
    Octagon o;
    bool any = false;
    const std::pair<bool, const Poly*> chosen[] = {{withBuild, &build}, {withWalk, &walk}, {withTerrain, &terrain}};
    for (const auto& [use, poly] : chosen)
    {
        if (!use || poly->empty())
            continue;
        AppendBoundPoints(*poly, o.box, o.diag);
        any = true;
    }
    if (any)
    {
        MakeInclusive(o.box);
        MakeInclusive(o.diag);
    }
    return o;
}

void ObjectBounds::ComputeZRange()
{
    // Only build and walk set the range; terrain and stateBox don't.
    minZ = maxZ = kUnsetZ;
    ExtendZRange(build, minZ, maxZ);
    ExtendZRange(walk, minZ, maxZ);
}

bool ObjectBounds::IsIntersect(const ObjectBounds& other, bool checkZ, bool extended) const
{
    if (checkZ)
    {
        // Heights are compared with a 10-unit margin: min 100 against the other's max 110 gives
        // 110 ≥ 110, so there is no intersection. Unset bounds skip the test.
        if (minZ != kUnsetZ && other.maxZ != kUnsetZ && int64_t(minZ) + 10 >= other.maxZ)
            return false;
        if (other.minZ != kUnsetZ && maxZ != kUnsetZ && int64_t(other.minZ) + 10 >= maxZ)
            return false;
    }
    // A result of 0 from either box pair means the octagons can't overlap, so the polygon tests
    // are skipped.
    if (octagon.box.Box2D_Intersect(other.octagon.box) == 0 || octagon.diag.Box2D_Intersect(other.octagon.diag) == 0)
        return false;
    if (PolysIntersect(build, other.build))
        return true;
    if (!extended)
        return false;
    // The extended pairs are: stateBox with stateBox, terrain with terrain, this build with the
    // other's stateBox and terrain, and this stateBox with the other's terrain.
    return PolysIntersect(stateBox, other.stateBox) || PolysIntersect(build, other.stateBox) ||
           PolysIntersect(terrain, other.terrain) || PolysIntersect(build, other.terrain) ||
           PolysIntersect(stateBox, other.terrain);
}

void ObjectBounds::GetIntersections(const std::vector<GameObject*>& in, std::vector<GameObject*>& out, bool checkZ,
                                    bool extended) const
{
    // out is cleared first, so it holds only this call's hits.
    out.clear();
    for (GameObject* obj : in)
    {
        if (obj == nullptr || obj->GetScale() == 0)
            continue;
        // Each candidate's world footprint is rebuilt on every call, which may generate its class
        // entry in the cache.
        if (IsIntersect(ObjectBounds(ConstructionInfo(obj)), checkZ, extended))
            out.push_back(obj);
    }
}

} // namespace ZEK
