/*
 * Builds and queries the walk-surface grid: InitRealm publishes an empty, all-dirty grid sized
 * from the map, Invalidate marks the patches an edited box overlaps, and Update frees what earlier
 * swaps deferred and then rebuilds each dirty patch through UpdatePatch. A rebuild gathers nearby
 * objects and turns their walk surfaces into world-space triangles with plane coefficients. It
 * merges coplanar neighbours into quadrilaterals, rasterizes each polygon's edges into per-row
 * column spans and files the polygon in every 200-unit cell it touches, marking whether it covers
 * that cell whole. GetHeight then reads only one cell's list, or its flat height, against the
 * terrain height. The shared state is the published grid pointer, its atomic patch slots and the
 * two deferred-deletion lists, which DoneRealm and UpdatePatch fill and Update empties.
 */
#include "zekWalkableSurfaces.h"

#include "crMath.h"
#include "crStatsSender.h"
#include "luaVars.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <memory>

namespace ZEK
{

LuaInt g_nDebugWalkableSurfaces("qv.DebugWalkableSurfaces", 0);

namespace WalkableSurfaces
{

namespace
{

// The bound realm's patch grid. Published whole through s_grid; its table entries are swapped atomically.
struct Grid
{
    Realm* realm = nullptr;
    int width = 0, height = 0, columns = 0, rows = 0;
    // One byte per patch, row-major like table; nonzero means UpdatePatch must rebuild that patch.
    std::vector<uint8_t> dirty;
    // Row-major patch slots; null means no walk polygon there, so queries use the terrain alone.
    std::unique_ptr<std::atomic<TPatch*>[]> table;
};

std::atomic<Grid*> s_grid{nullptr};
// Set whenever a patch is marked dirty, so that Update can skip scanning the dirty bytes
// otherwise.
std::atomic<bool> s_anyDirty{false};
// Replaced patches and retired grids, freed at the start of the next Update: other threads may still read them.
// What is still pending at exit goes with the lists.
template <class T> struct Deferred : std::vector<T*>
{
    // Runs at static destruction only, for whatever Update has not freed yet.
    ~Deferred()
    {
        for (T* p : *this)
            delete p;
    }
};
Deferred<TPatch> s_PatchesToDelete;
Deferred<Grid> s_gridsToDelete;

int64_t Floor200(int64_t v)
{
    // Floor division by the cell size rather than C++ truncation: -1 gives -1, -200 gives -1 and
    // -201 gives -2, so negative coordinates fall into the cell below them.
    return v >= 0 ? v / kCellSize : -((-v + kCellSize - 1) / kCellSize);
}

int ClampInt(int64_t v)
{
    return int(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

int64_t Cross2(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
    return ax * by - ay * bx;
}

// The height of a patch's cell list or flat entry at p, the terrain height t below.
int PatchHeight(const TPatch& patch, const YOK::Point& p, int t, GameObject** owner)
{
    // Cell within the patch, row-major by 16; callers clamp p to the map, so the remainders are
    // not negative.
    const int cell = ((p.y % kPatchSize) / kCellSize) * kCellsPerPatch + (p.x % kPatchSize) / kCellSize;
    // Owner queries read ownerHeights, which never holds a flat height, so they always walk the
    // list and can learn which object won.
    const int16_t entry = owner != nullptr ? patch.ownerHeights[cell] : patch.plainHeights[cell];
    if (entry > 0)
        return entry;
    if (entry == 0)
        return t;
    // A negative entry is -(offset + 1) into cells: cells[at] is the count, and the next count
    // words are polygon numbers, positive for polygons covering the whole cell and negative for
    // ones that need the inside test.
    const size_t at = size_t(-int32_t(entry) - 1);
    int64_t best = t;
    const int32_t n = patch.cells[at];
    for (int32_t k = 1; k <= n; ++k)
    {
        const int32_t candidate = patch.cells[at + size_t(k)];
        const TSurf& poly = patch.polygons[size_t(std::abs(candidate) - 1)];
        if (candidate < 0 && !poly.IsInside(p))
            continue;
        const int64_t h = poly.HeightAt(p.x, p.y);
        // Only a polygon strictly above the terrain and every earlier candidate wins, so on a tie
        // the earlier result and owner stay.
        if (h > best)
        {
            best = h;
            if (owner != nullptr && poly.owner != nullptr && (poly.owner->GetGameFlags() & gofWaitingGC) == 0)
                *owner = poly.owner;
        }
    }
    // Plane heights are 64-bit and may fall outside int, so they saturate.
    return ClampInt(best);
}

int TerrainHeight(const Grid& g, const YOK::Point& p, bool withWater)
{
    const Terrain* t = g.realm != nullptr ? g.realm->GetTerrain() : nullptr;
    if (t == nullptr)
        return 0;
    return withWater ? t->GetSurfaceHeight(p) : t->GetGroundHeight(p);
}

bool Coincide(const YOK::Point& a, const YOK::Point& b)
{
    // A triangle's empty fourth corner never matches anything; otherwise corners within 4 units on
    // each axis count as the same point.
    if (a.z == INT_MAX || b.z == INT_MAX)
        return false;
    return std::llabs(int64_t(a.x) - b.x) <= 4 && std::llabs(int64_t(a.y) - b.y) <= 4 &&
           std::llabs(int64_t(a.z) - b.z) <= 4;
}

// The walk triangles of one object in world space, with their planes, clockwise from above.
void ObjectTriangles(GameObject* obj, const Entity* entity, std::vector<TSurf>& out)
{
    const int state = obj->GetState();
    // At most 64 triangles per object; the state's further surfaces are ignored.
    const int count = std::min(entity->GetNumStateSurfaces(state, kWalkSurfaceKind), kMaxWalkTriangles);
    const Entity::Surface* surfaces = entity->GetSurfaces(state, kWalkSurfaceKind);
    if (surfaces == nullptr)
        return;
    for (int i = 0; i < count; ++i)
    {
        TSurf t;
        for (int k = 0; k < 3; ++k)
            t.corners[k] = obj->GetRelativePoint(surfaces[i].corners[k]);
        t.corners[3] = YOK::Point(0, 0, INT_MAX);
        const YOK::Point& c0 = t.corners[0];
        const int64_t ux = int64_t(t.corners[1].x) - c0.x, uy = int64_t(t.corners[1].y) - c0.y,
                      uz = int64_t(t.corners[1].z) - c0.z;
        const int64_t vx = int64_t(t.corners[2].x) - c0.x, vy = int64_t(t.corners[2].y) - c0.y,
                      vz = int64_t(t.corners[2].z) - c0.z;
        // The face normal in 128 bits, since products of 64-bit edge vectors can overflow 64.
        __int128 n[3] = {__int128(uy) * vz - __int128(uz) * vy, __int128(uz) * vx - __int128(ux) * vz,
                         __int128(ux) * vy - __int128(uy) * vx};
        const unsigned __int128 sq = (unsigned __int128)(n[0] * n[0]) + (unsigned __int128)(n[1] * n[1]) +
                                     (unsigned __int128)(n[2] * n[2]);
        // The squared length saturates at 64 bits before the square root; a degenerate triangle
        // gives 0 and is skipped.
        const int64_t len = YOK::Sqrt64(sq > UINT64_MAX ? UINT64_MAX : uint64_t(sq));
        if (len == 0)
            continue;
        int64_t nx = int64_t(n[0] * 10000 / len), ny = int64_t(n[1] * 10000 / len), nz = int64_t(n[2] * 10000 / len);
        // A positive z means the corners wind the other way from what IsInside expects; swapping
        // two corners fixes the winding and flips the normal, so every kept triangle has nz
        // negative.
        if (nz >= 1)
        {
            std::swap(t.corners[0], t.corners[1]);
            nx = -nx;
            ny = -ny;
            nz = -nz;
        }
        if (std::llabs(nz) <= 100)
            continue; // steeper than about 89.4 degrees
        const YOK::Point& a = t.corners[0];
        // Solving nx x + ny y + nz z = n·a for z gives z = C + (A x + B y) / 10000; for a level
        // triangle nx = ny = 0, so A = B = 0 and C is the corners' common z.
        t.A = -nx * 10000 / nz;
        t.B = -ny * 10000 / nz;
        t.C = (nx * a.x + ny * a.y + nz * a.z) / nz;
        t.owner = obj;
        out.push_back(t);
    }
}

// Consecutive coplanar triangles sharing an edge become convex quadrilaterals.
void MergeTriangles(const std::vector<TSurf>& tris, std::vector<TSurf>& out)
{
    for (size_t i = 0; i < tris.size(); ++i)
    {
        const TSurf& T = tris[i];
        // The last triangle has no successor and is kept as it is.
        if (i + 1 >= tris.size())
        {
            out.push_back(T);
            break;
        }
        const TSurf& U = tris[i + 1];
        // Sums how far U's plane lies from T's at T's three corners; more than 10 units means they
        // are not coplanar.
        int64_t delta = 0;
        for (int k = 0; k < 3; ++k)
            delta += std::llabs(T.HeightAt(T.corners[k].x, T.corners[k].y) - U.HeightAt(T.corners[k].x, T.corners[k].y));
        struct Pair
        {
            int t, u;
        } pairs[9];
        int np = 0;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b)
                if (Coincide(T.corners[a], U.corners[b]))
                    pairs[np++] = {a, b};
        // Exactly two coinciding corner pairs means one shared edge.
        if (delta > 10 || np != 2)
        {
            out.push_back(T);
            continue;
        }
        if (pairs[0].t == pairs[1].t)
        {
            out.push_back(T); // U repeats a corner: dropped
            ++i;
            continue;
        }
        // Two of T's corners land on one of U's; T is kept, and U is tried against the triangle
        // after it.
        if (pairs[0].u == pairs[1].u)
        {
            out.push_back(T);
            continue;
        }
        // Orders the shared corners so that s2 follows s1 around T, which puts U's free corner n
        // on the shared edge between them. Example: shared corners 0 and 2 give s1 = 2, s2 = 0 and
        // free corner fi = 1.
        int s1 = pairs[0].t, s2 = pairs[1].t;
        if ((s1 + 1) % 3 != s2)
            std::swap(s1, s2);
        const int fi = 3 - s1 - s2, ni = 3 - pairs[0].u - pairs[1].u;
        const YOK::Point& f = T.corners[fi];
        const YOK::Point& n = U.corners[ni];
        const int64_t nfx = int64_t(n.x) - f.x, nfy = int64_t(n.y) - f.y;
        const int64_t c1 = Cross2(nfx, nfy, int64_t(T.corners[s1].x) - f.x, int64_t(T.corners[s1].y) - f.y);
        const int64_t c2 = Cross2(nfx, nfy, int64_t(T.corners[s2].x) - f.x, int64_t(T.corners[s2].y) - f.y);
        // The quad is convex only when the diagonal from T's free corner f to n has s1 on one side
        // (or on it) and s2 strictly on the other; otherwise T stays a triangle.
        if (!(c1 >= 0 && c2 < 0))
        {
            out.push_back(T);
            continue;
        }
        // Keeps T's plane and owner; ++i then skips U, so a quad is never merged again.
        TSurf quad = T;
        int w = 0;
        for (int k = 0; k < 3; ++k)
        {
            quad.corners[w++] = T.corners[k];
            if (k == s1)
                quad.corners[w++] = n;
        }
        out.push_back(quad);
        ++i;
    }
}

} // namespace

// ---- polygons ----

bool TSurf::IsTriangle() const
{
    return corners[3].z == INT_MAX;
}

bool TSurf::IsInside(const YOK::Point& p) const
{
    const int n = IsTriangle() ? 3 : 4;
    for (int i = 0; i < n; ++i)
    {
        const YOK::Point& u = corners[i];
        const YOK::Point& v = corners[(i + 1) % n];
        // A point left of any edge (positive cross) is outside; zero means on the edge and counts
        // as inside.
        if (Cross2(int64_t(v.x) - u.x, int64_t(v.y) - u.y, int64_t(p.x) - u.x, int64_t(p.y) - u.y) > 0)
            return false;
    }
    return true;
}

int64_t TSurf::HeightAt(int64_t x, int64_t y) const
{
    // 128-bit products keep A times a world coordinate from overflowing before the division.
    return C + int64_t((__int128(A) * x + __int128(B) * y) / 10000);
}

// ---- the grid ----

void InitRealm(Realm* realm)
{
    DoneRealm();
    // Function-local static: constructed on the first InitRealm only, and it reports through
    // WriteStatistics.
    static struct Sender : YOK::StatsSender
    {
        Sender() : YOK::StatsSender(850) {}
        void OnGetStatistics(float, int, int n, char* buffer, unsigned long size) override
        {
            WriteStatistics(n, buffer, size);
        }
    } sender;
    // A null realm leaves nothing published, so every query takes its no-grid path.
    if (realm == nullptr)
        return;
    auto* g = new Grid;
    g->realm = realm;
    const IMap* map = realm->GetMap();
    const YOK::Point size = map != nullptr ? map->GetSize() : YOK::Point(0, 0);
    g->width = std::max(0, size.x);
    g->height = std::max(0, size.y);
    // Patch counts round up: a map 10000 wide gives 4 columns, the last one reaching past the map.
    g->columns = int((int64_t(g->width) + kPatchSize - 1) / kPatchSize);
    g->rows = int((int64_t(g->height) + kPatchSize - 1) / kPatchSize);
    const size_t count = size_t(g->columns) * size_t(g->rows);
    // Every patch starts dirty, so the next Update builds them all.
    g->dirty.assign(count, 1);
    g->table = std::make_unique<std::atomic<TPatch*>[]>(count);
    for (size_t i = 0; i < count; ++i)
        g->table[i].store(nullptr, std::memory_order_relaxed);
    s_anyDirty = true;
    // Published last with release, so a reader that loads the pointer sees the filled table.
    s_grid.store(g, std::memory_order_release);
}

void DoneRealm()
{
    // Unpublished first, so new readers find no grid while the old one waits in the lists.
    Grid* g = s_grid.exchange(nullptr, std::memory_order_acq_rel);
    if (g == nullptr)
        return;
    // Readers on other threads may still hold the grid: it and its patches go at the next Update.
    const size_t count = size_t(g->columns) * size_t(g->rows);
    // Emptying the slots also sends a reader still on the old grid down the terrain-only path.
    for (size_t i = 0; i < count; ++i)
        if (TPatch* p = g->table[i].exchange(nullptr))
            s_PatchesToDelete.push_back(p);
    s_gridsToDelete.push_back(g);
}

void DoneRealm(const Realm* realm)
{
    const Grid* g = s_grid.load(std::memory_order_acquire);
    if (g != nullptr && g->realm == realm)
        DoneRealm();
}

void Invalidate(const YOK::Box& box)
{
    Grid* g = s_grid.load(std::memory_order_acquire);
    if (g == nullptr || g->columns == 0 || g->rows == 0)
        return;
    // A box wholly off the map touches no patch.
    if (box.max.x < 0 || box.max.y < 0 || box.min.x > g->width || box.min.y > g->height)
        return;
    auto range = [](int lo, int hi, int n, int& a, int& b) {
        // Division truncates toward zero, so lo down to -3199 already gives patch 0 and lower
        // values are set to 0; both ends are clamped to the last patch. A box from x -5000 to 4000
        // marks columns 0 and 1.
        a = lo < -(kPatchSize - 1) ? 0 : std::min(lo / kPatchSize, n - 1);
        b = std::min(hi / kPatchSize, n - 1);
    };
    int r0, r1, c0, c1;
    range(box.min.y, box.max.y, g->rows, r0, r1);
    range(box.min.x, box.max.x, g->columns, c0, c1);
    for (int r = std::max(r0, 0); r <= r1; ++r)
        for (int c = std::max(c0, 0); c <= c1; ++c)
            g->dirty[size_t(r) * size_t(g->columns) + size_t(c)] = 1;
    s_anyDirty = true;
}

void Update()
{
    // What earlier calls deferred is freed here, before this pass defers anything new.
    for (TPatch* p : s_PatchesToDelete)
        delete p;
    s_PatchesToDelete.clear();
    for (Grid* g : s_gridsToDelete)
        delete g;
    s_gridsToDelete.clear();
    Grid* g = s_grid.load(std::memory_order_acquire);
    // Without a game session the pending flag stays set, so a later Update does the rebuild.
    if (g == nullptr || !s_anyDirty || g_pGameSession == nullptr)
        return;
    // Cleared before the loop; each UpdatePatch clears its own patch's byte.
    s_anyDirty = false;
    for (int r = 0; r < g->rows; ++r)
        for (int c = 0; c < g->columns; ++c)
            if (g->dirty[size_t(r) * size_t(g->columns) + size_t(c)] != 0)
                UpdatePatch(c, r);
}

void RasterizeVEdge(YOK::Point a, YOK::Point b, int* first, int* last, int, int)
{
    // A horizontal edge crosses no rows.
    if (a.y == b.y)
        return;
    // Edges running toward larger y write first and the others write last, so a polygon's two
    // sides fill the two ends of each row's span.
    int* rows = b.y > a.y ? first : last;
    const int64_t ddx = int64_t(b.x) - a.x, ddy = int64_t(b.y) - a.y;
    // Walk so that each row ends on the edge's outermost column.
    const bool forward = ddx == 0 || ((ddx > 0) != (ddy > 0));
    const YOK::Point s = forward ? a : b, e = forward ? b : a;
    const int64_t dx = int64_t(e.x) - s.x, dy = int64_t(e.y) - s.y;
    const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    const int sx = dx > 0 ? 1 : (dx < 0 ? -1 : 0), sy = dy > 0 ? 1 : -1;
    // Start and end cells, floored so negative coordinates give negative cells.
    int64_t cx = Floor200(s.x), cy = Floor200(s.y);
    const int64_t ex = Floor200(e.x), ey = Floor200(e.y);
    // Rows outside 0..17 are dropped; columns are kept off INT_MIN and INT_MAX, which mark a row
    // no edge reached.
    auto put = [&](int64_t row, int64_t col) {
        if (row >= 0 && row < 18)
            rows[row] = int(std::clamp<int64_t>(col, INT_MIN + 1, INT_MAX - 1));
    };
    put(cy, cx);
    const bool majorX = adx > ady;
    // Caps the steps at the Manhattan cell distance plus 2, so rounding cannot keep the walk
    // going.
    int64_t guard = std::llabs(ex - cx) + std::llabs(ey - cy) + 2;
    while ((majorX ? cx != ex : cy != ey) && guard-- > 0)
    {
        const int64_t X = sx > 0 ? (cx + 1) * kCellSize : cx * kCellSize;
        const int64_t Y = sy > 0 ? (cy + 1) * kCellSize : cy * kCellSize;
        const __int128 xd = std::llabs(X - s.x), yd = std::llabs(Y - s.y);
        // Steps across whichever boundary is reached first, comparing xd/adx with yd/ady by
        // cross-multiplying in 128 bits. Each put overwrites its row, so a row keeps the last
        // column visited there.
        if (sx != 0 && xd * ady < yd * adx)
            cx += sx;
        else
            cy += sy;
        put(cy, cx);
    }
    // The end cell is recorded even when the guard cut the walk short.
    put(ey, ex);
}

void UpdatePatch(int column, int row)
{
    Grid* g = s_grid.load(std::memory_order_acquire);
    if (g == nullptr || column < 0 || row < 0 || column >= g->columns || row >= g->rows)
        return;
    const size_t slot = size_t(row) * size_t(g->columns) + size_t(column);
    // The patch's square in world units; column 2, row 1 covers x 6400..9600 and y 3200..6400.
    const YOK::Box P(YOK::Point(column * kPatchSize, row * kPatchSize, YOK::kUnsetZ),
                     YOK::Point(column * kPatchSize + kPatchSize, row * kPatchSize + kPatchSize, YOK::kUnsetZ));
    std::vector<GameObject*> objects;
    if (const IMap* map = g->realm->GetMap())
    {
        const YOK::Box realmBox = g->realm->GetBox();
        // Objects are looked up to 4000 units outside the patch, clipped to the realm, then
        // filtered below by each one's own surface radius.
        YOK::Box query(YOK::Point(std::max(P.min.x - 4000, realmBox.min.x), std::max(P.min.y - 4000, realmBox.min.y),
                                  YOK::kUnsetZ),
                       YOK::Point(std::min(P.max.x + 4000, realmBox.max.x), std::min(P.max.y + 4000, realmBox.max.y),
                                  YOK::kUnsetZ));
        if (query.min.x <= query.max.x && query.min.y <= query.max.y)
            map->GetObjects(query, objects, efWalkable | efSurfaces | efVisible, 0xFFFFFFFFu);
    }

    auto patch = std::make_unique<TPatch>();
    std::vector<std::vector<int32_t>> candidates(kCellsPerPatch * kCellsPerPatch);
    std::vector<TSurf> tris, polys;
    for (GameObject* obj : objects)
    {
        const Entity* entity = obj->GetEntity();
        if (entity == nullptr)
            continue;
        bool usable = true;
        // An object counts only if it and every ancestor have efSurfaces and none has efTemplate.
        for (const GameObject* o = obj; o != nullptr && usable; o = o->GetParent())
            usable = (o->GetEnumFlags() & efSurfaces) != 0 && (o->GetEnumFlags() & efTemplate) == 0;
        if (!usable)
            continue;
        const int radius = entity->GetSurfacesRadius(obj->GetState());
        const YOK::Point& pos = obj->GetPos();
        const YOK::Box reach(YOK::Point(ClampInt(int64_t(pos.x) - radius), ClampInt(int64_t(pos.y) - radius), 0),
                             YOK::Point(ClampInt(int64_t(pos.x) + radius), ClampInt(int64_t(pos.y) + radius), 0));
        if (reach.Box2D_Intersect(P) == 0)
            continue;
        tris.clear();
        polys.clear();
        ObjectTriangles(obj, entity, tris);
        MergeTriangles(tris, polys);
        for (const TSurf& poly : polys)
        {
            // Rows 0 and 17 are the cell rows just outside the patch, which the whole-cell test of
            // its edge rows needs.
            int first[18], last[18];
            std::fill(first, first + 18, INT_MAX);
            std::fill(last, last + 18, INT_MIN);
            const int n = poly.IsTriangle() ? 3 : 4;
            for (int k = 0; k < n; ++k)
            {
                YOK::Point a = poly.corners[k], b = poly.corners[(k + 1) % n];
                a.x -= P.min.x;
                b.x -= P.min.x;
                // Shifting y by one cell less puts cell row r at array row r + 1: y = P.min.y +
                // 450 becomes 650, array row 3, cell row 2. x moves only by the patch origin, so
                // columns may fall outside 0..15.
                a.y -= P.min.y - kCellSize;
                b.y -= P.min.y - kCellSize;
                RasterizeVEdge(a, b, first, last, 0, 0);
            }
            // The number the polygon gets if any cell uses it; lists store index + 1, so that the
            // sign can carry the whole-cell mark even for polygon 0.
            const int32_t index = int32_t(patch->polygons.size());
            bool used = false;
            for (int r = 0; r < kCellsPerPatch; ++r)
            {
                if (first[r + 1] == INT_MAX)
                    continue;
                for (int64_t col = std::max(first[r + 1], 0); col <= std::min(last[r + 1], kCellsPerPatch - 1); ++col)
                {
                    // A cell is whole only if, on its own row and both neighbouring rows, the span
                    // reaches strictly past this column on both sides; an untouched neighbour row
                    // makes it partial.
                    bool whole = true;
                    for (int e = r; e <= r + 2; ++e)
                        whole = whole && first[e] < col && col < last[e];
                    std::vector<int32_t>& list = candidates[size_t(r * kCellsPerPatch + col)];
                    // A cell lists at most 8 polygons; later ones are not added to it.
                    if (list.size() >= size_t(kMaxCandidates))
                        continue;
                    list.push_back(whole ? index + 1 : -(index + 1));
                    used = true;
                }
            }
            // Polygons that reach no cell inside the patch are not kept.
            if (used)
                patch->polygons.push_back(poly);
        }
    }

    // Stays null when no polygon was kept, which empties the slot and leaves the cells to the
    // terrain.
    TPatch* made = nullptr;
    if (!patch->polygons.empty())
    {
        for (size_t cell = 0; cell < candidates.size(); ++cell)
        {
            if (candidates[cell].empty())
                continue;
            // At most 256 cells of 9 words: the index fits the 16-bit entry.
            const int16_t entry = int16_t(-int32_t(patch->cells.size()) - 1);
            patch->ownerHeights[cell] = patch->plainHeights[cell] = entry;
            patch->cells.push_back(int32_t(candidates[cell].size()));
            patch->cells.insert(patch->cells.end(), candidates[cell].begin(), candidates[cell].end());
        }
        // Flat cells answer without a polygon test; worked out before the patch is published, so that readers
        // on other threads never see an entry change. A height past the 16-bit entry (or not above 0, which
        // would read as a list or as empty) is not stored.
        for (int r = 0; r < kCellsPerPatch; ++r)
            for (int c = 0; c < kCellsPerPatch; ++c)
            {
                const int cell = r * kCellsPerPatch + c;
                if (patch->plainHeights[cell] >= 0)
                    continue;
                auto at = [&](int ox, int oy) {
                    const YOK::Point p(P.min.x + c * kCellSize + ox, P.min.y + r * kCellSize + oy);
                    const YOK::Point q(std::clamp(p.x, 0, std::max(g->width - 1, 0)),
                                       std::clamp(p.y, 0, std::max(g->height - 1, 0)));
                    return PatchHeight(*patch, q, TerrainHeight(*g, q, false), nullptr);
                };
                const int h = at(0, 0);
                if (h <= 0 || h > 32767)
                    continue;
                // Flat only if the other corners of the cell, 199 units away, are within 3 units
                // of the first; these samples use the ground height without water.
                if (std::abs(at(199, 0) - h) <= 3 && std::abs(at(0, 199) - h) <= 3 && std::abs(at(199, 199) - h) <= 3)
                    patch->plainHeights[cell] = int16_t(h);
            }
        made = patch.release();
    }
    // Swapped in atomically; the old patch may still be read, so it waits for the next Update.
    if (TPatch* old = g->table[slot].exchange(made, std::memory_order_acq_rel))
        s_PatchesToDelete.push_back(old);
    g->dirty[slot] = 0;
}

// ---- queries ----

int GetHeight(YOK::Point p, GameObject** owner, bool withWater)
{
    Grid* g = s_grid.load(std::memory_order_acquire);
    if (g == nullptr)
        return 0;
    // Points off the map read at the nearest point on the map.
    p.x = std::clamp(p.x, 0, std::max(g->width - 1, 0));
    p.y = std::clamp(p.y, 0, std::max(g->height - 1, 0));
    if (owner != nullptr)
        *owner = nullptr;
    const int t = TerrainHeight(*g, p, withWater);
    const int c = p.x / kPatchSize, r = p.y / kPatchSize;
    // Only true for an empty map, where columns or rows are 0.
    if (c >= g->columns || r >= g->rows)
        return t;
    const TPatch* patch = g->table[size_t(r) * size_t(g->columns) + size_t(c)].load(std::memory_order_acquire);
    return patch != nullptr ? PatchHeight(*patch, p, t, owner) : t;
}

bool DoWalkablesExist(const YOK::Box& box)
{
    Grid* g = s_grid.load(std::memory_order_acquire);
    if (g == nullptr)
        return false;
    // Negative minimums truncate toward zero and are clamped to patch 0.
    const int r0 = std::max(0, box.min.y / kPatchSize);
    // The upper patch is rounded up and then clamped, so a box ending at 3201 also checks patch 2
    // when it exists.
    const int r1 = int(std::min<int64_t>((int64_t(box.max.y) + kPatchSize - 1) / kPatchSize, g->rows - 1));
    const int c0 = std::max(0, box.min.x / kPatchSize);
    const int c1 = int(std::min<int64_t>((int64_t(box.max.x) + kPatchSize - 1) / kPatchSize, g->columns - 1));
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
            if (g->table[size_t(r) * size_t(g->columns) + size_t(c)].load(std::memory_order_acquire) != nullptr)
                return true;
    return false;
}

namespace
{
struct TGetHeight
{
    bool withWater;
    float operator()(float x, float y) const
    {
        // Adapts GetHeight to the float callback that GetHeightmapIntersection takes, truncating
        // the coordinates.
        return float(GetHeight(YOK::Point(YOK::TruncToInt(x), YOK::TruncToInt(y)), nullptr, withWater));
    }
};
} // namespace

int GetIntersection(D3DXVECTOR3& hit, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, bool withWater)
{
    Grid* g = s_grid.load(std::memory_order_acquire);
    if (g == nullptr)
        return 0;
    const YOK::Box box = g->realm->GetBox();
    const int w = std::max(0, box.max.x - box.min.x), h = std::max(0, box.max.y - box.min.y);
    // Any result other than YOK::IntersectHit counts as a miss.
    return GetHeightmapIntersection(hit, TGetHeight{withWater}, origin, direction, w, h) == YOK::IntersectHit ? 1 : 0;
}

int WriteStatistics(int n, char* buffer, unsigned long size)
{
    if (n <= 0 || buffer == nullptr || size == 0)
        return 0;
    int patches = 0, surfaces = 0, tiles = 0;
    int64_t bytes = 0;
    if (Grid* g = s_grid.load(std::memory_order_acquire))
        for (size_t i = 0; i < size_t(g->columns) * size_t(g->rows); ++i)
            if (const TPatch* p = g->table[i].load(std::memory_order_acquire))
            {
                ++patches;
                surfaces += int(p->polygons.size());
                tiles += int(p->cells.size());
                // An estimate from the vector capacities plus a fixed 1024 bytes per patch.
                bytes += int64_t(p->polygons.capacity() * sizeof(TSurf) + p->cells.capacity() * sizeof(int32_t)) + 1024;
            }
    const int written = std::snprintf(buffer, size, "Walk surf: %d patches, %d kb, %d surfaces\n   %d tiles\n", patches,
                                      int(bytes / 1024), surfaces, tiles);
    return written < 0 || static_cast<unsigned long>(written) >= size ? int(size) : written;
}

const TPatch* GetPatch(int column, int row)
{
    Grid* g = s_grid.load(std::memory_order_acquire);
    if (g == nullptr || column < 0 || row < 0 || column >= g->columns || row >= g->rows)
        return nullptr;
    return g->table[size_t(row) * size_t(g->columns) + size_t(column)].load(std::memory_order_acquire);
}

int PatchColumns()
{
    Grid* g = s_grid.load(std::memory_order_acquire);
    return g != nullptr ? g->columns : 0;
}

int PatchRows()
{
    Grid* g = s_grid.load(std::memory_order_acquire);
    return g != nullptr ? g->rows : 0;
}

bool IsDirty(int column, int row)
{
    Grid* g = s_grid.load(std::memory_order_acquire);
    if (g == nullptr || column < 0 || row < 0 || column >= g->columns || row >= g->rows)
        return false;
    return g->dirty[size_t(row) * size_t(g->columns) + size_t(column)] != 0;
}

} // namespace WalkableSurfaces
} // namespace ZEK
