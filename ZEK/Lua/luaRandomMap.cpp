// Random-map generation in native code: prefabs, prefab objects, cliffs and ramps.

#include "luaRandomMap.h"

#include "LuaCTypes.h"
#include "crMath.h"
#include "crRotation.h"
#include "crTimeScope.h"
#include "dtBase64.h"
#include "dtBitGrid.h"
#include "luaGrid.h"
#include "luaPoint.h"
#include "zekClassManager.h"
#include "zekEntity.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekSessionHelpers.h"
#include "zekGrid.h"
#include "zekRandom.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// Spot-type names looked up in CliffWalk::Fit: the first Top spot sets where the cliff stands, and
// the Outline spots are pushed until none hangs above the ground.
const YOK::StrID idTop("Top");
const YOK::StrID idOutline("Outline");

namespace
{

using YOK::Point;

// Metatable name shared by InitRandomMap, which registers it, l_PrefabCreate, which attaches it,
// and CheckPrefab, which tests for it.
constexpr const char* kPrefabType = "ZEK.prefab";
// A prefab larger than this is refused: the type maps are far smaller.
constexpr int64_t kMaxPrefabBytes = 64 * 1024 * 1024;

// Timed sites; each scope starts after the argument checks, whose errors leave the function.
YOK::time_scope_hook_t s_timeRasterize("RasterizePrefabGrid");
YOK::time_scope_hook_t s_timePrefabApply("PrefabApply");
YOK::time_scope_hook_t s_timePrefabEntry("PrefabApply - Lua Travesty");
YOK::time_scope_hook_t s_timePlaceObject("PrefabApply - PlaceObject");
YOK::time_scope_hook_t s_timeGenerateRamp("GenerateRamp");

// CliffWalk::Place indexes this with AsyncRandom(9), so the repeated names make Cliffs_01 and
// Cliffs_05 likelier than the others.
const char* const kCliffClasses[9] = {"Cliffs_01", "Cliffs_01", "Cliffs_01", "Cliffs_01", "Cliffs_02",
                                      "Cliffs_03", "Cliffs_04", "Cliffs_05", "Cliffs_05"};

// The visible ground height at p, clamped into the map.
int HeightAt(const Terrain* t, int x, int y)
{
    // The upper bound is max(0, size - 1) so a terrain of size 0 still gives std::clamp a valid
    // range of [0, 0].
    x = std::clamp(x, 0, std::max(0, t->GetSizeX() - 1));
    y = std::clamp(y, 0, std::max(0, t->GetSizeY() - 1));
    return t->GetGroundHeight(Point(x, y, YOK::kUnsetZ));
}

// Degrees reduced to (-180, 180].
int Reduce(int degrees)
{
    // C++ % keeps the dividend's sign, so the two corrections cover both sides: 270 gives -90,
    // -400 gives -40, and -180 becomes 180.
    degrees %= 360;
    if (degrees > 180)
        degrees -= 360;
    if (degrees <= -180)
        degrees += 360;
    return degrees;
}

// A loop rather than one % step because fmod is not used; a NaN fails both tests and comes back
// unchanged.
float ReduceF(float degrees)
{
    while (degrees > 180.0f)
        degrees -= 360.0f;
    while (degrees <= -180.0f)
        degrees += 360.0f;
    return degrees;
}

// luaL_argerror raises a Lua error and does not return, so a caller only ever gets a prefab whose
// data buffer exists; after __gc the buffer is null and every use is refused.
Prefab* CheckPrefab(lua_State* L, int index)
{
    auto* prefab = static_cast<Prefab*>(LuaCheckUserdata(L, index, kPrefabType));
    if (prefab == nullptr)
        luaL_argerror(L, index, "'prefab' expected");
    if (prefab->data == nullptr)
        luaL_argerror(L, index, "'prefab' data is empty");
    return prefab;
}

// Arguments: a base64 text and a size point; pushes one prefab userdata holding width × height
// bytes, one per type-map cell.
int l_PrefabCreate(lua_State* L)
{
    size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    const Point* size = lua_CheckPoint(L, 2, true);
    // The product is taken in 64 bits before the check, so a size such as 100000 × 100000 is
    // refused instead of overflowing; 512 × 512 gives 262144 bytes.
    const int64_t bytes = int64_t(size->x) * size->y;
    if (size->x <= 0 || size->y <= 0 || bytes > kMaxPrefabBytes)
        luaL_argerror(L, 2, "prefab size out of range");
    auto* prefab = static_cast<Prefab*>(lua_newuserdata(L, sizeof(Prefab)));
    *prefab = Prefab{};
    luaL_getmetatable(L, kPrefabType);
    lua_setmetatable(L, -2);
    // Bytes the text does not cover stay 0.
    prefab->data = new unsigned char[size_t(bytes)]();
    prefab->width = size->x;
    prefab->height = size->y;
    // Decode is limited to the buffer's length, so a long text cannot write past it.
    YOK::Base64::Decode(text, prefab->data, uint32_t(bytes));
    return 1;
}

// Marks the type of the whole map, from (0, 0) to the last cell on each side, as changed;
// ApplyPrefabTerrain does not do this itself.
int l_InvalidateTerrain(lua_State*)
{
    if (Terrain* t = CurrentTerrain())
        t->InvalidateBoxType(YOK::Box(Point(0, 0, YOK::kUnsetZ), Point(t->GetSizeX() - 1, t->GetSizeY() - 1,
                                                                         YOK::kUnsetZ)));
    return 0;
}

// Arguments: a list of entries {position, axis, angle, scale, class}, a box in prefab-local
// coordinates, an origin, a rotation angle, a grid and a grid value; wrong argument types return
// quietly instead of raising errors.
int l_PrefabApply(lua_State* L)
{
    if (!lua_istable(L, 1) || !lua_isuserdata(L, 2) || !lua_isuserdata(L, 3) || !lua_isnumber(L, 4) ||
        !lua_isuserdata(L, 5) || !lua_isnumber(L, 6))
        return 0;
    const YOK::Box* area = lua_CheckBox(L, 2, false);
    const Point* originPtr = lua_CheckPoint(L, 3, false);
    const Grid* grid = lua_ToGrid(L, 5);
    Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    const Terrain* terrain = realm ? realm->GetTerrain() : nullptr;
    if (area == nullptr || originPtr == nullptr || grid == nullptr || terrain == nullptr)
        return 0;
    const Point origin = *originPtr;
    const int angle = int(lua_tointeger(L, 4));
    const float value = float(lua_tonumber(L, 6));
    int sine = 0, cosine = 0;
    // Sine and cosine come back scaled by 4096, which the divisions below remove.
    YOK::SinCos(angle, sine, cosine);
    const int side = grid->side;
    const int time = g_pGameSession->GetTime().gameTime;
    YOK::time_scope_t timed(s_timePrefabApply);

    bool prev = false;
    // Pass edits stay suspended for the whole loop; every break and continue still reaches
    // ResumePassEdits, which gets back the flag saved here.
    realm->SuspendPassEdits(&prev);
    const int count = int(lua_objlen(L, 1));
    const int top = lua_gettop(L);
    for (int k = 1; k <= count; ++k)
    {
        // Resetting the stack each round drops the five fields pushed for the previous entry, so
        // the stack does not grow with the list.
        lua_settop(L, top);
        lua_rawgeti(L, 1, k);
        const int e = lua_gettop(L);
        // A malformed entry ends the whole pass, not just that entry; later entries are not
        // placed.
        if (!lua_istable(L, e))
            break;
        lua_rawgeti(L, e, 1);
        const Point* pos = lua_CheckPoint(L, -1, false);
        if (pos == nullptr)
            break;
        const Point p = *pos;
        // The area is half-open: min is inside, max is not.
        if (p.x < area->min.x || p.x >= area->max.x || p.y < area->min.y || p.y >= area->max.y)
            continue;
        // Rotation about the origin in fixed point: with sine 4096 and cosine 0, a local point
        // (100, 0) lands at origin + (0, 100).
        const int64_t x = origin.x + (int64_t(cosine) * p.x - int64_t(sine) * p.y) / 4096;
        const int64_t y = origin.y + (int64_t(cosine) * p.y + int64_t(sine) * p.x) / 4096;
        // A height is set only when both the entry and the origin carry one; the sum is done in 64
        // bits and cut back to 32.
        const int z = p.HasZ() && origin.HasZ() ? int(int32_t(int64_t(origin.z) + p.z)) : YOK::kUnsetZ;
        if (x < 0 || y < 0 || x >= terrain->GetSizeX() || y >= terrain->GetSizeY())
            continue;
        // World units to grid cells, 200 units per cell; the grid may cover less of the map than
        // the terrain does.
        const int c = int(x / 200), r = int(y / 200);
        if (c >= side || r >= side)
            continue;
        // The partner column and row within each even/odd pair: 4 pairs with 5 and 5 with 4; with
        // an odd side the last even index wraps to 0.
        const int c2 = ((c % 2 == 0 ? c + 1 : c - 1) % side + side) % side;
        const int r2 = ((r % 2 == 0 ? r + 1 : r - 1) % side + side) % side;
        auto matches = [&](int cx, int cy) { return float(int(grid->At(cx, cy))) == value; };
        // The own cell weighs 50 and each partner 25; a score of 100 always places, 0 never does,
        // and 50 or 75 places unless AsyncRandom(0, 100) exceeds the score.
        const int score = (matches(c, r) ? 50 : 0) + (matches(c2, r) ? 25 : 0) + (matches(c, r2) ? 25 : 0);
        if (score == 0 || (score < 100 && AsyncRandom(0, 100) > score))
            continue;
        Point axis;
        int ownAngle = 0, scale = 0;
        const char* className = nullptr;
        {
            // This scope times only the reading of the entry's Lua fields.
            YOK::time_scope_t entry(s_timePrefabEntry);
            lua_rawgeti(L, e, 2);
            const Point* axisPtr = lua_CheckPoint(L, -1, false);
            // This break leaves the entry loop, not just the block, like the ones above.
            if (axisPtr == nullptr)
                break;
            axis = *axisPtr;
            lua_rawgeti(L, e, 3);
            ownAngle = int(lua_tointeger(L, -1));
            lua_rawgeti(L, e, 4);
            scale = int(lua_tointeger(L, -1));
            lua_rawgeti(L, e, 5);
            className = lua_tostring(L, -1);
        }
        if (className == nullptr)
            continue;
        int finalAngle = 0;
        Point finalAxis;
        // The entry's own rotation about its axis is combined with the prefab's rotation about the
        // vertical axis (0, 0, 4096).
        YOK::ComposeRotation(&finalAngle, &finalAxis, ownAngle, axis, angle, Point(0, 0, 4096));
        YOK::time_scope_t place(s_timePlaceObject);
        // The object is made at ptInvalidPos and moved to its place only after axis, angle, scale
        // and flags are set.
        GameObject* object = CreateGameObject(YOK::StrID(className), ptInvalidPos);
        if (object == nullptr)
            continue; // no such class
        object->SetAxis(finalAxis, time, 0);
        object->SetAngle(finalAngle, time, 0);
        object->SetScale(scale);
        object->SetGameFlags(gofPermanent);
        object->SetPos(Point(int(x), int(y), z), time, 0);
    }
    // The stack returns to its height from before the loop on every exit path, before pass edits
    // resume.
    lua_settop(L, top);
    realm->ResumePassEdits(&prev);
    return 0;
}

// One cliff fitted at corners A, B, C; returns the heading.
struct CliffWalk
{
    // Values 1 mark cells a cliff may span; values 2 are counted around a candidate B to choose
    // among them.
    const Grid* marks;
    // Angle in degrees for each cell; work starts as a copy, so cells holding -1 are never walked.
    const Grid* angles;
    // Receives 1 at corner C of each cliff placed.
    Grid* placed;
    const Terrain* terrain;
    // Side length shared by marks, angles, placed and work.
    int n;
    // Copy of angles in which each walked cell is set to -1; -1 thus means both "no cliff here"
    // and "already walked".
    std::vector<float> work;
    // Steps walked since the last cliff was placed, compared with spacing in Run.
    int stepsSince = 0;
    // Minimum steps between cliffs, set by Fit from the last scale (scale 165 gives 13) and reset
    // to 0 at the start of each chain.
    int spacing = 0;
    int lastHeading = 0;

    // Cells outside the grid read as walked (-1) or unmarked (0), so neighbour scans need no
    // bounds checks.
    float Work(int x, int y) const { return x < 0 || y < 0 || x >= n || y >= n ? -1.0f : work[size_t(y) * n + x]; }
    float Mark(int x, int y) const { return x < 0 || y < 0 || x >= n || y >= n ? 0.0f : marks->At(x, y); }

    // Places one cliff spanning grid corners A, B and C; corners are cell indices, turned into
    // world units at 200 per cell.
    void Place(const Point& A, const Point& B, const Point& C, int heading)
    {
        placed->At(C.x, C.y) = 1.0f;
        const int ax = 200 * A.x, ay = 200 * A.y, bx = 200 * B.x, by = 200 * B.y, cx = 200 * C.x, cy = 200 * C.y;
        const int hA = HeightAt(terrain, ax, ay), hB = HeightAt(terrain, bx, by), hC = HeightAt(terrain, cx, cy);
        // The edges B→A and B→C are taken in hundredths, and their cross product is the plane
        // normal through the three ground points.
        const float u[3] = {(ax - bx) * 0.01f, (ay - by) * 0.01f, (hA - hB) * 0.01f};
        const float v[3] = {(cx - bx) * 0.01f, (cy - by) * 0.01f, (hC - hB) * 0.01f};
        const float cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        int64_t nrm[3];
        for (int i = 0; i < 3; ++i)
            nrm[i] = int64_t(cross[i] * 1000.0f * 100.0f + 0.1f);
        if (nrm[2] < 0)
            for (int64_t& c : nrm)
                c = -c;
        // Normalised to length 4096; a degenerate triangle with length 0 keeps the straight-up
        // normal.
        const int64_t len = YOK::Sqrt64(uint64_t(nrm[0] * nrm[0] + nrm[1] * nrm[1] + nrm[2] * nrm[2]));
        Point normal(0, 0, 4096);
        if (len > 0)
            normal = Point(int(nrm[0] * 4096 / len), int(nrm[1] * 4096 / len), int(nrm[2] * 4096 / len));

        // The cliff starts midway between A and B, at their mean ground height.
        const Point at((ax + bx) / 2, (ay + by) / 2, (hA + hB) / 2);
        GameObject* object = CreateGameObject(YOK::StrID(kCliffClasses[AsyncRandom(9)]), at);
        if (object != nullptr)
        {
            object->SetOrientation(&normal, heading, 0);
            Fit(*object, at, heading);
        }
        // Both counters restart at every placement, so spacing is measured from this cliff.
        stepsSince = 0;
        lastHeading = heading;
    }

    // Puts the object against the terrain: the Top spot fixes its position, and the Outline spots
    // set its scale and push it until none hangs in the air.
    void Fit(GameObject& object, const Point& at, int heading)
    {
        const Entity* entity = object.GetEntity();
        if (entity == nullptr)
            return;
        const int state = object.GetState();
        int topFirst = 0, topEnd = 0, outFirst = 0, outEnd = 0;
        entity->GetStateTypeAttachIndices(state, EntityManager::GetSpotTypeByName(idTop), topFirst, topEnd);
        entity->GetStateTypeAttachIndices(state, EntityManager::GetSpotTypeByName(idOutline), outFirst, outEnd);
        if (topFirst < topEnd)
        {
            // The new position is the mirror of the Top spot through the ground point G: G =
            // (1000, 1000, 50) and T = (1010, 990, 300) give (990, 1010, -200).
            const Point G(at.x, at.y, HeightAt(terrain, at.x, at.y));
            const Point T = object.GetSpotPos(topFirst);
            const int z = G.HasZ() && T.HasZ() ? int(int32_t(2 * int64_t(G.z) - T.z)) : YOK::kUnsetZ;
            object.SetPos(Point(int(int32_t(2 * int64_t(G.x) - T.x)), int(int32_t(2 * int64_t(G.y) - T.y)), z));
        }
        // Without Outline spots the scale stays as created and spacing keeps its last value.
        if (outFirst >= outEnd)
            return;
        // Ranges over the Outline spots: Z is the spots' own height, H the ground beneath them.
        int64_t minZ = INT64_MAX, maxZ = INT64_MIN, minH = INT64_MAX, maxH = INT64_MIN;
        for (int i = outFirst; i < outEnd; ++i)
        {
            const Point s = object.GetSpotPos(i);
            const int h = HeightAt(terrain, s.x, s.y);
            minZ = std::min<int64_t>(minZ, s.z);
            maxZ = std::max<int64_t>(maxZ, s.z);
            minH = std::min<int64_t>(minH, h);
            maxH = std::max<int64_t>(maxH, h);
        }
        // Ground spread per spot spread, in percent: spots spanning 200 over ground spanning 300
        // give 150; spots all at one height give 0.
        const int64_t ratio = maxZ == minZ ? 0 : (maxH - minH) * 100 / (maxZ - minZ);
        // The random draw plus ratio plus 5 is clamped to 100–255; ratio 150 with a draw of 10
        // gives 165.
        const int scale = int(std::clamp<int64_t>(AsyncRandom(35) + ratio + 5, 100, 255));
        object.SetScale(scale);
        spacing = scale * 8 / 100;

        Point P = object.GetVisualPos(object.GetTime(), false);
        const int k = AsyncRandom(3);
        int sine = 0, cosine = 0;
        // Sideways moves go opposite the heading, k + 1 world units per move.
        YOK::SinCos(heading + 180, sine, cosine);
        const int stepX = cosine * (k + 1) / 4096, stepY = sine * (k + 1) / 4096;
        int moves = 0;
        // Each pass either moves the object or finds every spot on the ground; the cap guards odd entities.
        for (int pass = 0; pass < 1000; ++pass)
        {
            bool changed = false;
            for (int i = outFirst; i < outEnd; ++i)
            {
                const Point s = object.GetSpotPos(i);
                const int t = HeightAt(terrain, s.x, s.y);
                // Only a spot above the ground needs a move; a spot without a height never does.
                if (!s.HasZ() || t >= s.z)
                    continue;
                // Up to five sideways moves come first; the sixth pass lowers the object by the
                // gap, then the count starts again.
                if (moves < 5)
                {
                    P.x += stepX;
                    P.y += stepY;
                    ++moves;
                }
                else
                {
                    // t - s.z is negative here: a spot at 320 over ground at 300 lowers the object
                    // by 20.
                    if (P.HasZ())
                        P.z += t - s.z;
                    moves = 0;
                }
                object.SetPos(P);
                changed = true;
            }
            if (!changed)
                break;
        }
    }

    // Each chain starts at the first unwalked cell, in row order, at least two cells from every
    // edge; the walk ends when no such cell is left.
    void Run()
    {
        for (;;)
        {
            Point A;
            bool found = false;
            for (int y = 2; y <= n - 3 && !found; ++y)
                for (int x = 2; x <= n - 3 && !found; ++x)
                    if (Work(x, y) != -1.0f)
                    {
                        A = Point(x, y, 0);
                        found = true;
                    }
            if (!found)
                return;
            spacing = 0;
            for (;;)
            {
                // The current cell is closed before its neighbours are scanned, so the walk never
                // comes back to it.
                work[size_t(A.y) * n + A.x] = -1.0f;
                bool hasNext = false, hasBest = false;
                Point next, B, C;
                int best = 0;
                // next becomes the last unwalked neighbour in scan order; other open neighbours
                // stay open and start later chains.
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                    {
                        if (dx == 0 && dy == 0)
                            continue;
                        const Point N(A.x + dx, A.y + dy, 0);
                        if (Work(N.x, N.y) != -1.0f)
                        {
                            next = N;
                            hasNext = true;
                        }
                        if (Mark(N.x, N.y) != 1.0f)
                            continue;
                        // Counts the 2-marks around N; N wins only with a strictly higher count,
                        // so ties keep the first and a count of 0 is never chosen.
                        int count = 0;
                        for (int j = -1; j <= 1; ++j)
                            for (int i = -1; i <= 1; ++i)
                                count += Mark(N.x + i, N.y + j) == 2.0f ? 1 : 0;
                        if (count <= best)
                            continue;
                        Point first, second;
                        // C is taken from the two cells beside the step A→N: for A = (5, 5), N =
                        // (6, 6) they are (5, 6) and (6, 5).
                        if (N.y == A.y)
                        {
                            first = Point(std::min(A.x, N.x), A.y - 1, 0);
                            second = Point(std::max(A.x, N.x), A.y + 1, 0);
                        }
                        else if (N.x == A.x)
                        {
                            first = Point(A.x - 1, std::min(A.y, N.y), 0);
                            second = Point(A.x + 1, std::max(A.y, N.y), 0);
                        }
                        else
                        {
                            first = Point(A.x, N.y, 0);
                            second = Point(N.x, A.y, 0);
                        }
                        // The first of the two is preferred, and a B candidate with neither marked
                        // 1 is dropped.
                        if (Mark(first.x, first.y) == 1.0f)
                            C = first;
                        else if (Mark(second.x, second.y) == 1.0f)
                            C = second;
                        else
                            continue;
                        best = count;
                        B = N;
                        hasBest = true;
                    }
                // A C in column 0 places nothing.
                if (hasBest && C.x >= 1)
                {
                    const int base = int(angles->At(A.x, A.y));
                    // The angle A→C comes in arc-minutes; 21600 is a full turn, and adding 30
                    // before dividing by 60 rounds to whole degrees, so 5430 gives 91.
                    int minutes = YOK::Atan2Precise(C.y - A.y, C.x - A.x);
                    if (minutes < 0)
                        minutes += 21600;
                    const int direction = (minutes + 30) / 60;
                    const int d = Reduce(direction - (base + 90));
                    // The heading is the side of base ± 90 more than 90° away from A→C: base 0
                    // with A→C at 80 gives d = -10 and heading 270.
                    const int heading = std::abs(d) < 90 ? base + 270 : base + 90;
                    // A cliff is skipped only while fewer than spacing steps have passed and the
                    // heading has turned less than 20°; a sharper turn places one at once.
                    if (stepsSince < spacing && std::abs(Reduce(heading - lastHeading)) < 20)
                        ++stepsSince;
                    else
                        Place(A, B, C, heading);
                }
                // A dead end closes this chain, and the outer loop looks for a new start.
                if (!hasNext)
                    break;
                A = next;
            }
        }
    }
};

// Arguments: the marks grid, then angles and placed grids of its side; results go into placed and
// into new cliff objects, and nothing is returned.
int l_PlaceCliffs(lua_State* L)
{
    const Grid* marks = *lua_CheckGrid(L, 1);
    const int n = marks->side;
    const Grid* angles = lua_CheckGridSide(L, 2, n);
    Grid* placed = lua_CheckGridSide(L, 3, n);
    const Terrain* terrain = CurrentTerrain();
    // Below side 5 no cell lies two cells from every edge, so there is nothing to walk.
    if (n < 5 || terrain == nullptr)
        return 0;
    // work starts as a copy of every angle cell; the counters keep their defaults.
    CliffWalk walk{marks, angles, placed, terrain, n, std::vector<float>(angles->cells, angles->cells + size_t(n) * n)};
    walk.Run();
    return 0;
}

// Arguments: an angle grid and a height grid of the same side; pushes a grid scoring each cell by
// how high the ground climbs across its angle, scaled to 0–1.
int l_CalculateRamps(lua_State* L)
{
    const Grid* angles = *lua_CheckGrid(L, 1);
    const int side = angles->side;
    const Grid* heights = lua_CheckGridSide(L, 2, side, "the size of second grid must be the same as the first");
    Grid* result = PushNewGrid(L, side);
    if (result == nullptr)
        return 1;
    auto inside = [side](int v) { return v >= 0 && v < side; };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
        {
            const float a = angles->At(x, y);
            // Negative and NaN angles mark cells with nothing to score; they keep the new grid's
            // starting value.
            if (!(a >= 0.0f))
                continue;
            const int b = int(a + 90.0f);
            const int cs = YOK::Cos(b), sn = YOK::Sin(b);
            const int m = std::max(std::abs(cs), std::abs(sn));
            if (m == 0)
                continue;
            // The larger component becomes ±1024, one whole cell per step; for b = 30, dy ≈ 591,
            // so each step moves one column and about 0.58 of a row.
            const int dx = cs * 1024 / m, dy = sn * 1024 / m;
            const bool alongX = std::abs(cs) > std::abs(sn);
            auto walk = [&](int sign) {
                // Each side's score is the last height of an unbroken climb starting from 0; a
                // first cell below 0 gives 0.
                float prev = 0.0f;
                const int major = alongX ? (dx > 0 ? 1 : -1) : (dy > 0 ? 1 : -1);
                const int minor = (alongX ? dy : dx) * sign;
                int pos = (alongX ? x : y) + major * sign;
                int acc = minor;
                for (;;)
                {
                    // Division truncates toward zero, so the minor offset moves only once a whole
                    // cell has been added up.
                    const int other = (alongX ? y : x) + acc / 1024;
                    if (!inside(pos) || !inside(other))
                        break;
                    const float v = alongX ? heights->At(pos, other) : heights->At(other, pos);
                    if (v < prev)
                        break;
                    prev = v;
                    pos += major * sign;
                    acc += minor;
                }
                return prev;
            };
            // The better of the two opposite directions is kept.
            result->At(x, y) = std::max(walk(1), walk(-1));
        }
    float lo = 0.0f, hi = 0.0f;
    Grid::MinMax(result, lo, hi);
    const size_t count = size_t(side) * side;
    if (hi > lo)
    {
        // Scales to (v - lo) / (hi - lo): with lo 2 and hi 6, a score of 5 becomes 0.75.
        const float k = 1.0f / (hi - lo);
        for (size_t i = 0; i < count; ++i)
            result->cells[i] = result->cells[i] * k - lo * k;
    }
    else // all scores equal: nothing stands out
        std::fill(result->cells, result->cells + count, 0.0f);
    return 1;
}

// The eight neighbour offsets, used by the floods in CutRampLines and GenerateRamp.
constexpr int kNeighbours[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};

// Arguments: scores, angles of the same side, a percent share and an angle tolerance in degrees;
// pushes a grid with 1 on each chosen ramp line, grown from the best seeds.
int l_CutRampLines(lua_State* L)
{
    const Grid* scores = *lua_CheckGrid(L, 1);
    const int side = scores->side;
    const Grid* angles = lua_CheckGridSide(L, 2, side);
    const int share = int(luaL_checknumber(L, 3));
    const float tolerance = float(luaL_checknumber(L, 4));
    Grid* R = PushNewGrid(L, side);
    if (R == nullptr)
        return 1;
    const size_t count = size_t(side) * side;
    std::vector<float> work(scores->cells, scores->cells + count);
    int64_t positive = 0;
    for (float v : work)
        positive += v > 0.0f ? 1 : 0;
    // Share is a percent of the cells scoring above 0: share 10 over 500 such cells allows 50
    // added cells.
    int64_t budget = int64_t(share) * positive / 100;
    while (positive > 0 && budget >= 1)
    {
        // Cell 0 is the seed search's starting bar and is never chosen, so a grid of fewer than
        // two cells has nothing to pick.
        if (count < 2)
            break;
        // A seed must be unclaimed and beat cell 0's value strictly; when none does, seed stays 0
        // and cutting stops.
        float bar = work[0];
        size_t seed = 0;
        for (size_t i = 1; i < count; ++i)
            if (R->cells[i] == 0.0f && work[i] > bar)
            {
                bar = work[i];
                seed = i;
            }
        if (seed == 0)
            break;
        R->cells[seed] = 1.0f;
        // Neighbours are compared with the seed's angle, not their parent's, so a line cannot
        // slowly bend away from it.
        const float seedAngle = angles->cells[seed];
        std::deque<size_t> queue{seed};
        std::vector<size_t> line;
        while (!queue.empty())
        {
            const size_t cell = queue.front();
            queue.pop_front();
            line.push_back(cell);
            const int x = int(cell % size_t(side)), y = int(cell / size_t(side));
            for (const auto& s : kNeighbours)
            {
                const int nx = x + s[0], ny = y + s[1];
                if (nx < 0 || ny < 0 || nx >= side || ny >= side)
                    continue;
                const size_t ni = size_t(ny) * side + nx;
                const float a = angles->cells[ni];
                // A neighbour joins only with an angle of 0 or more, not yet claimed, and strictly
                // within tolerance of the seed's angle after reduction.
                if (!(a >= 0.0f) || R->cells[ni] != 0.0f || !(std::fabs(ReduceF(a - seedAngle)) < tolerance))
                    continue;
                R->cells[ni] = 1.0f;
                queue.push_back(ni);
                // The budget counts only cells the flood adds, not the seed, and is checked only
                // between lines, so the last line may run past it.
                --budget;
            }
        }
        // Clear a disc of radius c + 100 around every cell of the line, row by row through span counts.
        const int64_t radius = int64_t(line.size()) + 100;
        // halfWidth[d] is the half chord of the disc at row offset d: a 20-cell line gives radius
        // 120, and d = 72 gives 96.
        std::vector<int> halfWidth(size_t(radius) + 1);
        for (int64_t d = 0; d <= radius; ++d)
            halfWidth[size_t(d)] = int(YOK::Sqrt64(uint64_t(radius * radius - d * d)));
        // Per-row difference arrays, created only for rows a disc touches: +1 at a span's left end
        // and -1 past its right end, so overlapping spans simply add.
        std::vector<std::vector<int>> diff(static_cast<size_t>(side));
        for (size_t cell : line)
        {
            const int cx = int(cell % size_t(side)), cy = int(cell / size_t(side));
            const int y0 = int(std::max<int64_t>(0, cy - radius)), y1 = int(std::min<int64_t>(side - 1, cy + radius));
            for (int y = y0; y <= y1; ++y)
            {
                const int w = halfWidth[size_t(std::abs(y - cy))];
                const int l = std::max(0, cx - w), r = std::min(side - 1, cx + w);
                if (l > r)
                    continue;
                std::vector<int>& row = diff[size_t(y)];
                if (row.empty())
                    row.assign(size_t(side) + 1, 0);
                ++row[size_t(l)];
                --row[size_t(r) + 1];
            }
        }
        // A running sum above 0 means the cell lies in some disc; it drops to -1 so it no longer
        // wins the seed search, while R keeps its line marks.
        for (int y = 0; y < side; ++y)
        {
            if (diff[size_t(y)].empty())
                continue;
            int run = 0;
            for (int x = 0; x < side; ++x)
            {
                run += diff[size_t(y)][size_t(x)];
                if (run > 0)
                    work[size_t(y) * side + x] = -1.0f;
            }
        }
    }
    return 1;
}

// Arguments: heights, seed and mask grids of one side, then range, low, high and divisor; pushes a
// copy of heights in which masked cells spreading out from the seeds are cut down to a limited
// rise above their visited neighbours.
int l_GenerateRamp(lua_State* L)
{
    const Grid* heights = *lua_CheckGrid(L, 1);
    const int side = heights->side;
    const Grid* seeds = lua_CheckGridSide(L, 2, side);
    const Grid* mask = lua_CheckGridSide(L, 3, side);
    const float range = float(luaL_checknumber(L, 4));
    const float low = float(luaL_checknumber(L, 5));
    const float high = float(luaL_checknumber(L, 6));
    const float divisor = float(luaL_checknumber(L, 7));
    Grid* R = PushNewGrid(L, side);
    if (R == nullptr)
        return 1;
    Grid::CopyData(R, heights);
    YOK::time_scope_t timed(s_timeGenerateRamp);
    // A divisor of 0 gives no rise limits to work with: the heights stay as they are.
    if (divisor == 0.0f)
        return 1;
    const float f = 1.0f / divisor;
    // Range, low and high are all divided by the divisor before use.
    const CRampSmoother smoother{f * range, f * low, f * high};
    YOK::BitGrid visited(Point(side, side, 0), true);
    std::deque<std::pair<int, int>> queue;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            if (seeds->At(x, y) > 0.0f)
            {
                visited.Set(x, y, true);
                queue.emplace_back(x, y);
            }
    // A cell is marked visited when first reached and never reconsidered; it joins the queue only
    // if it was lowered, so a cell already low enough passes nothing on.
    while (!queue.empty())
    {
        const auto [x, y] = queue.front();
        queue.pop_front();
        for (const auto& s : kNeighbours)
        {
            const int nx = x + s[0], ny = y + s[1];
            if (visited.Get(nx, ny) || mask->At(nx, ny) == 0.0f)
                continue;
            const float d = R->At(nx, ny);
            float sum = 0.0f;
            int n = 0;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                {
                    const int bx = nx + i, by = ny + j;
                    if (bx < 0 || by < 0 || bx >= side || by >= side || !visited.Get(bx, by))
                        continue;
                    // mean is the average height of the visited neighbours relative to this cell,
                    // positive when they stand higher.
                    sum += R->At(bx, by) - d;
                    ++n;
                }
            visited.Set(nx, ny, true);
            const float mean = n > 0 ? sum / float(n) : 0.0f;
            // e is how far the cell stands above its neighbours, capped at excessRange, and 0 when
            // they are higher; h then runs from stepLow up to stepHigh.
            const float e = mean > 0.0f ? 0.0f : std::min(smoother.excessRange, -mean);
            const float h =
                smoother.stepLow + e * (smoother.stepHigh - smoother.stepLow) / smoother.excessRange;
            if (!(h >= 0.0f) || h == -mean)
                continue;
            // With stepLow 1, stepHigh 3, excessRange 10, d = 20 and neighbours at 10 and 12: mean
            // -9, h 2.8, target 13.8, so the cell drops to 13.8 and is queued.
            const float target = d + mean + h;
            if (R->At(nx, ny) > target)
            {
                R->At(nx, ny) = target;
                queue.emplace_back(nx, ny);
            }
        }
    }
    return 1;
}

// Methods of a prefab userdata; InitRandomMap makes the metatable its own __index so scripts can
// call prefab:ApplyPrefabTerrain(...).
const luaL_Reg prefab_m[] = {
    {"__gc", l_PrefabGc},
    {"ApplyPrefabTerrain", l_ApplyPrefabTerrain},
    {nullptr, nullptr},
};

} // namespace

// The buffer is freed and the pointer nulled, so CheckPrefab refuses the prefab from then on.
int l_PrefabGc(lua_State* L)
{
    Prefab* prefab = CheckPrefab(L, 1);
    delete[] prefab->data;
    prefab->data = nullptr;
    return 0;
}

// Arguments: prefab, grid, value, world position, size, angle in degrees; writes the prefab's
// bytes into both type maps, centred on the position, in cells whose grid value is within 0.01 of
// value.
int l_ApplyPrefabTerrain(lua_State* L)
{
    const Prefab* prefab = CheckPrefab(L, 1);
    const Grid* grid = *lua_CheckGrid(L, 2);
    const float value = float(luaL_checknumber(L, 3));
    const Point position = *lua_CheckPoint(L, 4, true);
    const Point size = *lua_CheckPoint(L, 5, true);
    const double angle = luaL_checknumber(L, 6);
    if (size.x != prefab->width || size.y != prefab->height)
        luaL_argerror(L, 5, "not the size the prefab was made with");
    Terrain* terrain = CurrentTerrain();
    if (terrain == nullptr)
        return 0;
    const int columns = terrain->GetCellsX(), rows = terrain->GetCellsY();
    if (grid->side != columns || grid->side != rows)
        luaL_argerror(L, 2, "a grid of the type map's size expected");
    YOK::time_scope_t timed(s_timeRasterize);
    // Degrees to radians.
    const float sn = float(std::sin(angle * 0.017453292519943278));
    const float cs = float(std::cos(angle * 0.017453292519943278));
    const int w = size.x, h = size.y;
    const float hw = float(w) * 0.5f, hh = float(h) * 0.5f;
    const int cx = position.x / 200, cy = position.y / 200;
    // The rotated half-extents; their largest size on each axis bounds the cells scanned, so a 10
    // × 10 prefab at 45° reaches about 7.07 cells, and cx - 8 up to cx + 8 is scanned.
    const float xs[2] = {hw * cs + hh * sn, hw * cs - hh * sn};
    const float ys[2] = {hh * cs - hw * sn, hw * sn + hh * cs};
    const float xr = std::max(std::fabs(xs[0]), std::fabs(xs[1]));
    const float yr = std::max(std::fabs(ys[0]), std::fabs(ys[1]));
    // Bounds are clamped to the map, with the upper ones exclusive.
    const int64_t j0 = std::max<int64_t>(0, cx + int64_t(std::floor(-xr)));
    const int64_t j1 = std::min<int64_t>(columns, cx + int64_t(std::ceil(xr)));
    const int64_t i0 = std::max<int64_t>(0, cy + int64_t(std::floor(-yr)));
    const int64_t i1 = std::min<int64_t>(rows, cy + int64_t(std::ceil(yr)));
    unsigned char* types = terrain->GetTypeMap();
    unsigned char* visible = terrain->GetVisibleTypeMap();
    for (int64_t i = i0; i < i1; ++i)
        for (int64_t j = j0; j < j1; ++j)
        {
            if (!(std::fabs(grid->At(int(j), int(i)) - value) < 0.01f))
                continue;
            const float P = float(j - cx), O = float(i - cy);
            // The inverse rotation carries the cell offset (P, O) back into prefab coordinates
            // measured from its corner.
            const float fu = hw + O * sn + P * cs, fv = hh + O * cs - P * sn;
            if (!(fu > -1.0f && fu < float(w) && fv > -1.0f && fv < float(h)))
                continue;
            // int() truncates toward zero, so fu in (-1, 0) lands on column 0; the check below
            // removes anything left outside.
            const int u = int(fu), v = int(fv);
            if (u < 0 || u >= w || v < 0 || v >= h)
                continue;
            const size_t at = size_t(i) * size_t(columns) + size_t(j);
            // Both maps get the same byte; neither is invalidated here.
            types[at] = visible[at] = prefab->data[size_t(u) + size_t(w) * size_t(v)];
        }
    return 0;
}

// The prefab metatable is built and popped before the global functions are registered, so the
// stack ends as it began.
void InitRandomMap(lua_State* L)
{
    luaL_newmetatable(L, kPrefabType);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    luaL_register(L, nullptr, prefab_m);
    lua_pop(L, 1);
    lua_register(L, "PrefabCreate", l_PrefabCreate);
    lua_register(L, "PlaceCliffs", l_PlaceCliffs);
    lua_register(L, "InvalidateTerrain", l_InvalidateTerrain);
    lua_register(L, "PrefabApply", l_PrefabApply);
    lua_register(L, "CalculateRamps", l_CalculateRamps);
    lua_register(L, "GenerateRamp", l_GenerateRamp);
    lua_register(L, "CutRampLines", l_CutRampLines);
}

} // namespace ZEK
