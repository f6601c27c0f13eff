// An object's entity surfaces in world space, their cache, the grid edits they make, and the picking ray test.

#include "crMath.h"
#include "crRotation.h"
#include "luaVars.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"
#include "zekTerrainTextures.h"
#include "zekWorldInternal.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace ZEK
{

// A nonzero value lets GetRelativeSurfaces read and fill the per-object surface cache.
LuaInt g_nObjSurfaceCache("const.ObjSurfaceCache", 1);
// The margin by which ApplySurfaces grows the gathered box before invalidating passability when
// kind-14 triangles exist.
LuaInt g_nWalkableMaxRadius("const.WalkableMaxRadius", 3000);
// The upper bound above ground height for the kind-13 filter in GatherSurfaces. A negative value
// turns the filter off.
LuaInt g_nIgnoreHeightHackMax("const.IgnoreHeightHackMax", 10);
// The lower bound above ground height that a kind-13 triangle's highest corner must pass in
// GatherSurfaces.
LuaInt g_nIgnoreHeightHackMin("const.IgnoreHeightHackMin", 10);

namespace
{

// With this bit in the class flags, ApplySurfaces drops asHeight from the mask it applies.
constexpr uint32_t cfNoHeightSurfs = 8;

struct IdentityHash
{
    // Keys by address, so an entry stays until DelRelSurf, eviction or ClearSurfaceCache removes
    // it.
    size_t operator()(const GameObject* o) const { return size_t(reinterpret_cast<uintptr_t>(o)); }
};

struct CacheEntry
{
    // Set to g_tick when the entry is created. Later hits and newly cached kinds do not refresh
    // it, so age counts from the first caching.
    uint32_t tick = 0;
    // Maps a surface kind to the world-space triangles cached for it.
    std::unordered_map<int, std::vector<Entity::Surface>> kinds;
};

using SurfaceCache = std::unordered_map<const GameObject*, CacheEntry, IdentityHash>;

SurfaceCache& Cache()
{
    static SurfaceCache* cache = []
    {
        // Created once on first use with 193 initial buckets, and never destroyed.
        auto* c = new SurfaceCache(193);
        c->max_load_factor(1.0f);
        return c;
    }();
    return *cache;
}

// Advanced once per SurfaceCacheTick. While it is 0, GetRelativeSurfaces caches nothing.
uint32_t g_tick = 0;

int AgeBucket(uint32_t age)
{
    // Sixty-one buckets: by 10 below 200, by 100 below 2200, by 1000 below 22200, then one bucket
    // for everything older. Age 35 falls in 3, 450 in 22, 5000 in 42, and 30000 in 60.
    if (age < 200)
        return int(age / 10);
    if (age < 2200)
        return 20 + int((age - 200) / 100);
    if (age < 22200)
        return 40 + int((age - 2200) / 1000);
    return 60;
}

uint32_t BucketLowestAge(int i)
{
    // Inverse of AgeBucket's lower edges: bucket 22 starts at 2200 − 1800 = 400, and bucket 40 at
    // 40000 − 37800 = 2200.
    if (i < 20)
        return uint32_t(10 * i);
    if (i < 40)
        return uint32_t(100 * i - 1800);
    if (i < 60)
        return uint32_t(1000 * i - 37800);
    return 22200;
}

D3DXVECTOR3 ToVec(const YOK::Point& p)
{
    return D3DXVECTOR3(float(p.x), float(p.y), float(p.z));
}

float DistSq(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return x * x + y * y + z * z;
}

D3DXVECTOR3 TransformDir(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    // Applies only the 3×3 part of the matrix and no translation, as directions need.
    return D3DXVECTOR3(v.x * m._11 + v.y * m._21 + v.z * m._31, v.x * m._12 + v.y * m._22 + v.z * m._32,
                       v.x * m._13 + v.y * m._23 + v.z * m._33);
}

D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out;
    // Unlike TransformDir, this includes the translation.
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

YOK::Point Trunc(const D3DXVECTOR3& v)
{
    return YOK::Point(YOK::TruncToInt(v.x), YOK::TruncToInt(v.y), YOK::TruncToInt(v.z));
}

QV::IRoadSystem* RoadSystemOf(const GameObject* o)
{
    Realm* realm = o->GetRealm();
    return realm ? realm->GetRoadSystem() : nullptr;
}

// The surfaces box and kind mask of the object's state (empty box and 0 without one).
void StateSurfacesBox(const GameObject* o, YOK::Box& box, int& kinds)
{
    box = YOK::Box(YOK::Point(0, 0, kGround), YOK::Point(0, 0, kGround));
    kinds = 0;
    if (o->GetVisualClass() == 5)
    {
        // The road system answers for road pieces.
        if (QV::IRoadSystem* roads = RoadSystemOf(o); roads && GetGameObjectLinks().roadSurfacesBox)
            GetGameObjectLinks().roadSurfacesBox(roads, o, box, kinds);
        // Road pieces return here even without a road system or callback, which leaves the empty
        // box and no kinds.
        return;
    }
    if (Entity* e = o->GetEntity())
        e->GetSurfacesBoundBox(o->GetState(), box, kinds);
}

// The shared buffers of ApplySurfaces.
struct ApplyBuffers
{
    // Three corners per triangle for each surface kind, filled by GatherSurfaces.
    std::vector<YOK::Point> points[kSurfaceKinds];
    // One tag per triangle, in the same order as the corners.
    std::vector<unsigned char> tags[kSurfaceKinds];
    // Triangle count per kind, so points[k] holds 3 × counts[k] corners.
    int counts[kSurfaceKinds] = {};
};

} // namespace

void DelRelSurf(const GameObject* obj)
{
    // Drops every kind cached for the object.
    Cache().erase(obj);
}

void SurfaceCacheTick()
{
    SurfaceCache& cache = Cache();
    // Past 999 entries, ages are counted into buckets and the threshold becomes the lowest age of
    // the bucket where the running count first passes 800, so at most 800 entries survive. With
    // 500 entries at age 5, 400 at age 150 and 100 at age 3000, the count reaches 900 at bucket
    // 15, the threshold is 150, and the 500 youngest stay.
    if (cache.size() > 999)
    {
        size_t buckets[61] = {};
        for (const auto& [obj, entry] : cache)
            ++buckets[AgeBucket(g_tick - entry.tick)];
        uint32_t threshold = 22200;
        size_t sum = 0;
        for (int i = 0; i < 61; ++i)
        {
            sum += buckets[i];
            if (sum > 800)
            {
                threshold = BucketLowestAge(i);
                break;
            }
        }
        // If no entry is younger than the threshold (the youngest bucket alone passed 800), the
        // whole cache is cleared.
        bool younger = false;
        for (const auto& [obj, entry] : cache)
            if (g_tick - entry.tick < threshold)
            {
                younger = true;
                break;
            }
        if (younger)
        {
            for (auto it = cache.begin(); it != cache.end();)
                if (g_tick - it->second.tick >= threshold)
                    it = cache.erase(it);
                else
                    ++it;
        }
        else
            cache.clear();
    }
    // Ages are unsigned differences from this counter.
    ++g_tick;
}

size_t GetSurfaceCacheSize()
{
    return Cache().size();
}

void GameObject::ClearSurfaceCache()
{
    Cache().clear();
}

void GameObject::GetRelativeSurfacesNoCache(int kind, std::vector<Entity::Surface>& out) const
{
    // Road pieces replace out with the road system's triangles; the entity path below appends to
    // out.
    if (GetVisualClass() == 5)
    {
        out.clear();
        if (QV::IRoadSystem* roads = RoadSystemOf(this); roads && GetGameObjectLinks().roadSurfaces)
            GetGameObjectLinks().roadSurfaces(roads, this, kind, out);
        return;
    }
    Entity* e = GetEntity();
    // A kind out of range, a missing entity or a state with no triangles leaves out as it was.
    if (!e || kind < 0 || kind >= kSurfaceKinds)
        return;
    const int n = e->GetNumStateSurfaces(m_state, kind);
    const Entity::Surface* src = e->GetSurfaces(m_state, kind);
    if (n == 0 || !src)
        return;
    const int now = GetTime();
    const YOK::Point pos = GetVisualPos(now, false);
    const int angle = GetVisualAngle(now);
    const YOK::Point axis = GetVisualAxis(now);
    float sine = 0, cosine = 1;
    YOK::SinCos(angle, sine, cosine);
    const int s = m_scale;
    const bool mirrored = (m_gameFlags & gofMirrored) != 0;
    const size_t base = out.size();
    out.resize(base + size_t(n));
    for (int i = 0; i < n; ++i)
    {
        Entity::Surface& d = out[base + size_t(i)];
        d.tag = src[i].tag;
        for (int k = 0; k < 3; ++k)
        {
            const YOK::Point& c = src[i].corners[k];
            // Corners scale by m_scale percent: x = 250 at scale 200 becomes 500. Mirroring
            // negates y before rotation.
            const int x = int(int64_t(c.x) * s / 100);
            const int y = int(int64_t(mirrored ? -int64_t(c.y) : c.y) * s / 100);
            int z = 0;
            // kGround marks a corner that follows the ground. It is rotated as 0 and then marked
            // again, so the sentinel never enters the arithmetic.
            if (c.z != kGround)
            {
                const int64_t v = int64_t(c.z) * s / 100;
                z = v == kGround ? kGround : int(v);
            }
            YOK::Point r = YOK::RotateAxis(YOK::Point(x, y, z == kGround ? 0 : z), axis, sine, cosine);
            if (z == kGround)
                r.z = kGround;
            YOK::Point& w = d.corners[k];
            w.x = YOK::WrapAdd(r.x, pos.x);
            w.y = YOK::WrapAdd(r.y, pos.y);
            w.z = pos.z == kGround || r.z == kGround ? kGround : YOK::WrapAdd(r.z, pos.z);
        }
        // Negating y reverses the triangle's winding; swapping two corners restores it.
        if (mirrored)
            std::swap(d.corners[1], d.corners[2]);
    }
}

void GameObject::GetRelativeSurfaces(int kind, std::vector<Entity::Surface>& out) const
{
    SurfaceCache& cache = Cache();
    const bool on = g_nObjSurfaceCache != 0;
    // A hit replaces out with the cached copy. On a miss, the NoCache path appends, and the whole
    // of out is cached, so callers pass an empty vector, as GatherSurfaces does.
    if (on)
    {
        auto it = cache.find(this);
        if (it != cache.end())
        {
            auto k = it->second.kinds.find(kind);
            if (k != it->second.kinds.end())
            {
                out = k->second;
                return;
            }
        }
    }
    GetRelativeSurfacesNoCache(kind, out);
    if (!on || g_tick == 0)
        return;
    // try_emplace keeps the first list cached for a kind, and the tick is set only for a new
    // entry.
    auto [it, made] = cache.try_emplace(this);
    if (made)
        it->second.tick = g_tick;
    it->second.kinds.try_emplace(kind, out);
}

bool GameObject::HasSurfaces() const
{
    // Road pieces always count as having surfaces; otherwise the entity's surfaces box must not be
    // a single point.
    if (GetVisualClass() == 5)
        return true;
    Entity* e = GetEntity();
    if (!e)
        return false;
    YOK::Box box;
    int kinds = 0;
    e->GetEntitySurfacesBox(box, kinds);
    return !(box.min == box.max);
}

void GameObject::InvalidateSurfaces(int kindMask)
{
    // Only objects that are placed and carry efSurfaces affect the grids.
    if (kindMask == 0 || !(m_enumFlags & efSurfaces) || m_pos == ptInvalidPos)
        return;
    YOK::Box sb;
    int kinds = 0;
    StateSurfacesBox(this, sb, kinds);
    int s = 0, c = 0;
    YOK::SinCos(GetAngle(), s, c);
    int64_t mnX = INT64_MAX, mnY = INT64_MAX, mxX = INT64_MIN, mxY = INT64_MIN;
    // Rotating the four corners of the surfaces box and taking their extent gives an axis-aligned
    // box that covers the rotated one.
    for (int i = 0; i < 4; ++i)
    {
        const int64_t x = (i & 1) ? sb.max.x : sb.min.x;
        const int64_t y = (i & 2) ? sb.max.y : sb.min.y;
        const int64_t X = x * c - y * s, Y = x * s + y * c;
        mnX = std::min(mnX, X), mxX = std::max(mxX, X);
        mnY = std::min(mnY, Y), mxY = std::max(mxY, Y);
    }
    // The rotated value is divided by 4096, scaled by m_scale percent, then offset: 8192000 at
    // scale 50 and origin 300 gives 2000, then 1000, then 1300.
    auto place = [this](int64_t v, int origin) { return int(v / 4096 * m_scale / 100 + origin); };
    const YOK::Box box(YOK::Point(place(mnX, m_pos.x), place(mnY, m_pos.y), kGround),
                       YOK::Point(place(mxX, m_pos.x), place(mxY, m_pos.y), kGround));
    if (Realm* r = GetRealm())
        r->RebuildGrids(box, kindMask & kinds);
}

void GameObject::GatherSurfaces(YOK::Box& box, std::vector<YOK::Point>* points, std::vector<unsigned char>* tags,
                                int* counts, int kindMask, unsigned char& attachCounter, bool withAttaches) const
{
    Realm* realm = GetRealm();
    // Adds the triangles of this object and, recursively, its attaches into the per-kind buffers,
    // and grows box by each object's world surfaces box.
    if (kindMask == 0 || !realm || m_pos == ptInvalidPos)
        return;
    Terrain* terrain = realm->GetTerrain();
    const int width = terrain ? terrain->GetSizeX() : 0;
    const int height = terrain ? terrain->GetSizeY() : 0;
    YOK::Box sb;
    int kinds = 0;
    StateSurfacesBox(this, sb, kinds);
    if (GetEntity() && !(sb.min == sb.max) && (kindMask & kinds))
    {
        if (m_gameFlags & gofMirrored)
        {
            // Mirroring flips the y range: -20..50 becomes -50..20.
            const int lo = -sb.max.y, hi = -sb.min.y;
            sb.min.y = lo;
            sb.max.y = hi;
        }
        YOK::Box world;
        GetRelativeBox(sb, world);
        box.Extend(world);
        // When the world box lies inside the terrain, the per-corner bounds check below is
        // skipped.
        const bool inside =
            world.min.x >= 0 && world.min.y >= 0 && world.max.x < width && world.max.y < height;
        std::vector<Entity::Surface> list;
        for (int k = 0; k < kSurfaceKinds; ++k)
        {
            if (!(kindMask & kinds & (1 << k)))
                continue;
            list.clear();
            GetRelativeSurfaces(k, list);
            for (const Entity::Surface& t : list)
            {
                const YOK::Point* c = t.corners;
                // The centre's z is averaged only if no corner and no partial sum equals kGround;
                // otherwise it stays on the ground.
                YOK::Point centre(int((int64_t(c[0].x) + c[1].x + c[2].x) / 3),
                                  int((int64_t(c[0].y) + c[1].y + c[2].y) / 3), kGround);
                const int64_t s2 = int64_t(c[0].z) + c[1].z, s3 = s2 + c[2].z;
                if (c[0].z != kGround && c[1].z != kGround && c[2].z != kGround && s2 != kGround && s3 != kGround)
                    centre.z = int(s3 / 3);
                const int h = WalkableSurfaces::GetHeight(centre, nullptr, false);
                if (!inside)
                {
                    // A triangle with any corner off the terrain is dropped.
                    bool out = false;
                    for (int i = 0; i < 3; ++i)
                        out = out || c[i].x < 0 || c[i].y < 0 || c[i].x >= width || c[i].y >= height;
                    if (out)
                        continue;
                }
                // A kind-13 triangle is kept only if it straddles ground + IgnoreHeightHackMin and
                // its lowest corner is below ground + IgnoreHeightHackMax. With ground 100 and
                // both bounds at 10, corners spanning 50..200 are kept, while 300..400 or 0..50
                // are dropped.
                if (k == 13 && g_nIgnoreHeightHackMax >= 0)
                {
                    const int lo = std::min({c[0].z, c[1].z, c[2].z});
                    const int hi = std::max({c[0].z, c[1].z, c[2].z});
                    if (!(int64_t(lo) < int64_t(h) + g_nIgnoreHeightHackMax &&
                          int64_t(hi) > int64_t(h) + g_nIgnoreHeightHackMin))
                        continue;
                }
                for (int i = 0; i < 3; ++i)
                    points[k].push_back(c[i]);
                unsigned char tag = t.tag;
                // Kinds 13–16 offset the tag by the attach counter, so each attach gets distinct
                // tags. Kind 0 maps its tag to a terrain texture index.
                if (k >= 13 && k <= 16)
                    tag = (unsigned char)(t.tag + attachCounter);
                else if (k == 0)
                    tag = (unsigned char)TerrainTextures::GetTerrainIndexMapped(t.tag);
                tags[k].push_back(tag);
                ++counts[k];
            }
        }
    }
    if (withAttaches && !m_pEx->m_attaches.empty())
    {
        // The attach list is walked under the hierarchy section. The counter grows before each
        // attach, so the first attach uses +1, and nested attaches keep counting from there.
        g_csObjectHierarchy.Enter();
        for (size_t i = 0; i < m_pEx->m_attaches.size(); ++i)
        {
            ++attachCounter;
            m_pEx->m_attaches[i]->GatherSurfaces(box, points, tags, counts, kindMask, attachCounter, true);
        }
        g_csObjectHierarchy.Leave();
    }
}

void GameObject::ApplySurfaces(int kindMask, bool)
{
    // Only a root object that carries efSurfaces applies; attaches reach the grids through their
    // root's gather.
    if (kindMask == 0 || m_pEx->m_pParent || !(m_enumFlags & efSurfaces))
        return;
    // With no attaches, an object whose entity has no surfaces box has nothing to apply; road
    // pieces skip this test.
    if (m_pEx->m_attaches.empty())
    {
        Entity* e = GetEntity();
        if (!e)
            return;
        if (GetVisualClass() != 5)
        {
            YOK::Box box;
            int kinds = 0;
            e->GetEntitySurfacesBox(box, kinds);
            if (box.min == box.max)
                return;
        }
    }
    Realm* realm = GetRealm();
    if (!realm || m_pos == ptInvalidPos)
        return;
    Terrain* terrain = realm->GetTerrain();
    if (m_pClass && (uint32_t(m_pClass->m_nClassFlags) & cfNoHeightSurfs))
        kindMask &= ~asHeight;
    // One static set of buffers is reused by every call and cleared before each gather.
    static ApplyBuffers buffers;
    for (int k = 0; k < kSurfaceKinds; ++k)
    {
        buffers.points[k].clear();
        buffers.tags[k].clear();
        buffers.counts[k] = 0;
    }
    unsigned char counter = 0;
    YOK::Box box(YOK::Point(0, 0, kGround), YOK::Point(0, 0, kGround));
    // Every kind is gathered (mask -1); kindMask is applied per kind below through has.
    GatherSurfaces(box, buffers.points, buffers.tags, buffers.counts, -1, counter, true);
    if (!terrain)
        return;
    auto pts = [](int k) { return buffers.points[k].data(); };
    auto has = [kindMask](int k) { return (kindMask & (1 << k)) != 0 && !buffers.points[k].empty(); };
    // Walkable triangles first clear passability in their box, grown by WalkableMaxRadius, and
    // only then write their own.
    if ((kindMask & asWalk) && buffers.counts[14] >= 1)
    {
        YOK::Box grown = box;
        grown.min.x -= g_nWalkableMaxRadius;
        grown.min.y -= g_nWalkableMaxRadius;
        grown.max.x += g_nWalkableMaxRadius;
        grown.max.y += g_nWalkableMaxRadius;
        terrain->InvalidateBoxPass(grown);
        terrain->SetPassTriangles(pts(14), buffers.counts[14], 0xFE, 4);
    }
    // Each kind goes to its own terrain call with its own pass values. Kind 13 uses a different
    // value for classes with cf3DBlockPass.
    if (has(13))
        terrain->SetPassTriangles(pts(13), buffers.counts[13], 0xFD,
                                  m_pClass && (uint32_t(m_pClass->m_nClassFlags) & cf3DBlockPass) ? 0x11 : 1);
    if (has(15))
        terrain->SetPassTriangles(pts(15), buffers.counts[15], 0xFF, 2);
    if (has(16))
        terrain->SetPassTriangles(pts(16), buffers.counts[16], 0xFF, 4);
    if (has(5))
        terrain->SetPassTriangles(pts(5), buffers.counts[5], 0xFE, 8);
    // Kind 0 writes terrain types from the mapped tags; kind 4 writes visible heights.
    if (has(0))
        terrain->SetTypeTriangles(pts(0), buffers.counts[0], buffers.tags[0], false);
    if (has(4))
        terrain->SetHeightTriangles(pts(4), buffers.counts[4], Terrain::HeightVisible);
}

// ---------------------------------------------------------------------------------------------------------------
// Ray tests

bool ProcessColSurfs(const Entity* e, int state, const D3DXVECTOR3& start, const D3DXVECTOR3& dir, D3DXVECTOR3& hit,
                     int kind, bool mirrored)
{
    // Finds the nearest hit of a ray with a state's triangles of one kind, in entity-local space,
    // by squared distance from start.
    auto test = GetGameObjectLinks().testRayTriangle;
    if (!e || !test)
        return false;
    int n = e->GetNumStateSurfaces(state, kind);
    // A state with no kind-1 triangles is tested with its kind-13 triangles instead.
    if (kind == 1 && n == 0)
    {
        kind = 13;
        n = e->GetNumStateSurfaces(state, kind);
    }
    float best = 1e12f;
    bool found = false;
    for (int i = 0; i < n; ++i)
    {
        Entity::Surface f;
        e->GetSurfaceFace(state, i, f, kind);
        D3DXVECTOR3 c[3];
        for (int k = 0; k < 3; ++k)
        {
            c[k] = ToVec(f.corners[k]);
            // Mirroring negates y and swaps two corners, as in GetRelativeSurfacesNoCache.
            if (mirrored)
                c[k].y = -c[k].y;
        }
        if (mirrored)
            std::swap(c[1], c[2]);
        D3DXVECTOR3 p;
        if (test(start, dir, c[0], c[1], c[2], &p))
        {
            const float d = DistSq(p, start);
            if (d < best)
            {
                best = d;
                hit = p;
                found = true;
            }
        }
    }
    return found;
}

bool ProcessColSpheres(const Entity* e, int state, const D3DXVECTOR3& start, const D3DXVECTOR3& dir,
                       D3DXVECTOR3& hit)
{
    // Solves |o + t·dir|² = r² with o = start − centre. Start (0,0,0), dir (1,0,0) and a sphere at
    // (10,0,0) with radius 2 give a = 1, b = -20, k = 96, disc = 16, roots 12 and 8, so the hit is
    // at (8,0,0).
    const std::vector<EntityPersist::Sphere>* spheres = e ? e->GetCollisionSpheres(state) : nullptr;
    if (!spheres)
        return false;
    float best = 1e12f;
    bool found = false;
    for (const EntityPersist::Sphere& s : *spheres)
    {
        const D3DXVECTOR3 o(start.x - float(s.x), start.y - float(s.y), start.z - float(s.z));
        const float a = dir.x * dir.x + dir.y * dir.y + dir.z * dir.z;
        const float b = 2 * (o.x * dir.x + o.y * dir.y + o.z * dir.z);
        const float k = o.x * o.x + o.y * o.y + o.z * o.z - float(s.radius) * float(s.radius);
        const float disc = b * b - 4 * a * k;
        // A zero direction has no quadratic to solve.
        if (a == 0)
            continue;
        float t;
        if (disc > 0.001f)
        {
            const float r = std::sqrt(disc);
            const float t1 = (r - b) / (2 * a), t2 = (-b - r) / (2 * a);
            // Roots slightly behind the start, down to −0.001, still count, and the nearer
            // accepted root wins.
            const bool ok1 = t1 > -0.001f, ok2 = t2 > -0.001f;
            if (!ok1 && !ok2)
                continue;
            t = ok1 && ok2 ? std::min(t1, t2) : (ok1 ? t1 : t2);
        }
        else if (std::fabs(disc) < 0.001f && b <= 0.001f)
            t = -b / (2 * a);
        else
            continue;
        const D3DXVECTOR3 p(start.x + t * dir.x, start.y + t * dir.y, start.z + t * dir.z);
        const float d = DistSq(p, start);
        if (d < best)
        {
            best = d;
            hit = p;
            found = true;
        }
    }
    return found;
}

bool ProcessColBoxes(const Entity* e, int state, const D3DXVECTOR3& start, const D3DXVECTOR3& dir,
                     D3DXVECTOR3& hit)
{
    // Each oriented box maps to the unit cube around the origin. The ray is brought into cube
    // space through the inverse matrix, and the hit is mapped back through the box matrix.
    const std::vector<EntityPersist::OBB>* boxes = e ? e->GetCollisionBoxes(state) : nullptr;
    auto intersect = GetGameObjectLinks().intersectRayBox;
    if (!boxes || !intersect)
        return false;
    float best = 1e12f;
    bool found = false;
    const D3DXVECTOR3 lo(-0.5f, -0.5f, -0.5f), hi(0.5f, 0.5f, 0.5f);
    for (const EntityPersist::OBB& b : *boxes)
    {
        // The rows are the box's three edge vectors and its centre as translation; a box with a
        // singular matrix is skipped.
        const D3DXMATRIX m(float(b.edges[0].x), float(b.edges[0].y), float(b.edges[0].z), 0, float(b.edges[1].x),
                           float(b.edges[1].y), float(b.edges[1].z), 0, float(b.edges[2].x), float(b.edges[2].y),
                           float(b.edges[2].z), 0, float(b.centre.x), float(b.centre.y), float(b.centre.z), 1);
        D3DXMATRIX inv;
        if (!D3DXMatrixInverse(&inv, nullptr, &m))
            continue;
        D3DXVECTOR3 local;
        if (!intersect(lo, hi, TransformPoint(start, inv), TransformDir(dir, inv), local))
            continue;
        const D3DXVECTOR3 p = TransformPoint(local, m);
        const float d = DistSq(p, start);
        if (d < best)
        {
            best = d;
            hit = p;
            found = true;
        }
    }
    return found;
}

bool GameObject::TestRay(const YOK::Point& start, const YOK::Point& dir, YOK::Point& hit, bool walkMode,
                         D3DXVECTOR3* terrainHit, YOK::EIntersectResult terrainResult) const
{
    const GameObjectLinks& links = GetGameObjectLinks();
    Entity* e = GetEntity();
    D3DXVECTOR3 mn, mx;
    bool renderBounded = false;
    // Local bounds come from the render object's box when one is available. Otherwise they are the
    // state box widened by the surfaces box and mirrored, and then e is known to be non-null for
    // the rest of the function.
    if (QV::IRenderObj* r = GetRenderObj(); r && links.getBBox && links.getBBox(r, mn, mx))
        renderBounded = true;
    else
    {
        if (!e)
            return false;
        YOK::Point a, b;
        e->GetStateBox(m_state, a, b);
        YOK::Box box(a, b);
        YOK::Box sb;
        int kinds = 0;
        StateSurfacesBox(this, sb, kinds);
        if (!sb.IsEmpty())
        {
            // A surfaces box on the ground has no heights of its own: the state box keeps its z range.
            box.min.x = std::min(box.min.x, sb.min.x), box.min.y = std::min(box.min.y, sb.min.y);
            box.max.x = std::max(box.max.x, sb.max.x), box.max.y = std::max(box.max.y, sb.max.y);
            if (sb.HasZ())
                box.min.z = std::min(box.min.z, sb.min.z), box.max.z = std::max(box.max.z, sb.max.z);
        }
        // Mirroring flips the y range, as in GatherSurfaces.
        if (m_gameFlags & gofMirrored)
        {
            const int lo = -box.max.y, hi = -box.min.y;
            box.min.y = lo;
            box.max.y = hi;
        }
        mn = ToVec(box.min);
        mx = ToVec(box.max);
    }
    const YOK::Point ax = GetAxis();
    const D3DXVECTOR3 axis(float(ax.x), float(ax.y), float(ax.z));
    D3DXMATRIX world;
    // The angle is in degrees. Its rotation rows are scaled by m_scale percent, and the visual
    // position is the translation.
    D3DXMatrixRotationAxis(&world, &axis, float(GetAngle()) * 3.14159265358979f / 180.0f);
    const float k = float(m_scale) / 100.0f;
    for (float* row : {&world._11, &world._21, &world._31})
        for (int i = 0; i < 3; ++i)
            row[i] *= k;
    const YOK::Point pos = GetVisualPos(GetTime(), false);
    world._41 = float(pos.x);
    world._42 = float(pos.y);
    world._43 = float(pos.z);
    D3DXMATRIX inv;
    if (!D3DXMatrixInverse(&inv, nullptr, &world))
        return false;

    const D3DXVECTOR3 s = ToVec(start), d = ToVec(dir);
    // The terrain hit is either given by the caller or computed here; without a terrain the result
    // is IntersectNone.
    D3DXVECTOR3 tp(9999999.0f, 9999999.0f, 9999999.0f);
    if (terrainHit)
        tp = *terrainHit;
    else if (Realm* realm = GetRealm(); realm && realm->GetTerrain())
        terrainResult = realm->GetTerrain()->GetIntersection(s, d, tp, 3);
    else
        terrainResult = YOK::IntersectNone;
    const bool terrainHitOk = terrainResult == YOK::IntersectHit;
    // Without a terrain hit, D is tp's squared length, about 3e14 for the default fill, so any
    // object hit counts as nearer.
    const float D = terrainHitOk ? DistSq(s, tp) : tp.x * tp.x + tp.y * tp.y + tp.z * tp.z;

    // A terrain decal is hit where the terrain is, and only if that point lies inside its local
    // bounds.
    if (e && e->IsStateTerrainDecal(m_state))
    {
        const D3DXVECTOR3 local = TransformPoint(tp, inv);
        hit = Trunc(tp);
        return terrainHitOk && local.x >= mn.x && local.x <= mx.x && local.y >= mn.y && local.y <= mx.y &&
               local.z >= mn.z && local.z <= mx.z;
    }
    if (!links.intersectRayBox)
        return false;
    const D3DXVECTOR3 ls = TransformPoint(s, inv), ld = TransformDir(d, inv);
    D3DXVECTOR3 lbox;
    if (!links.intersectRayBox(mn, mx, ls, ld, lbox))
        return false;
    const D3DXVECTOR3 boxHit = TransformPoint(lbox, world);
    const float Db = DistSq(boxHit, s);
    // With render bounds, or when the bounding box lies beyond the terrain, the answer is the box
    // hit if it is not farther than the terrain.
    if (renderBounded || Db > D)
    {
        if (Db <= D)
            hit = Trunc(boxHit);
        return Db <= D;
    }
    const bool mirrored = (m_gameFlags & gofMirrored) != 0;
    D3DXVECTOR3 p;
    // Walk mode tests only kind-14 triangles and takes the surface point when it is nearer than
    // the terrain. Without such a hit it reports the box hit and false.
    if (walkMode)
    {
        if (e->GetNumStateSurfaces(m_state, 14) > 0 && ProcessColSurfs(e, m_state, ls, ld, p, 14, mirrored))
        {
            const D3DXVECTOR3 w = TransformPoint(p, world);
            hit = Trunc(DistSq(w, s) < D ? w : boxHit);
            return true;
        }
        hit = Trunc(boxHit);
        return false;
    }
    const auto* spheres = e->GetCollisionSpheres(m_state);
    const auto* obbs = e->GetCollisionBoxes(m_state);
    // With no collision spheres and no collision boxes, the bounding box hit is the answer.
    if ((!spheres || spheres->empty()) && (!obbs || obbs->empty()))
    {
        hit = Trunc(boxHit);
        return true;
    }
    // The best starts at the box hit with the terrain distance. A sphere hit replaces it outright;
    // box and surface hits must be nearer than the best so far.
    D3DXVECTOR3 best = boxHit;
    float bestD = D;
    bool any = false;
    if (ProcessColSpheres(e, m_state, ls, ld, p))
    {
        best = TransformPoint(p, world);
        bestD = DistSq(best, s);
        any = true;
    }
    if (ProcessColBoxes(e, m_state, ls, ld, p))
    {
        const D3DXVECTOR3 w = TransformPoint(p, world);
        if (DistSq(w, s) < bestD)
        {
            best = w;
            bestD = DistSq(w, s);
        }
        any = true;
    }
    if (ProcessColSurfs(e, m_state, ls, ld, p, 1, mirrored))
    {
        const D3DXVECTOR3 w = TransformPoint(p, world);
        if (DistSq(w, s) < bestD)
            best = w;
        any = true;
    }
    // If no shape was hit, hit holds the box hit and the result is false.
    hit = Trunc(best);
    return any;
}

} // namespace ZEK
