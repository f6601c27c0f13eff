/*
 * Turns screen points into game points and picks objects under them. Update casts rays each frame
 * through the mouse and the window centre from the frame's eye, and Render draws the cursor hit.
 * The GetObj family rebuilds the ray from the current camera frame and the last frame camera. It
 * gathers the map objects in a box around the ground hit and the eye, and TEnumTerrainCursor keeps
 * the nearest ray hit, after trying the GPU pick first. Points are in game units, 100 per camera
 * unit, and a z of INT_MAX marks an unknown height.
 */
#include "qvTerrainCursor.h"

#include "crPoly2D.h"
#include "crTerminal.h"
#include "qvCameraInternal.h"
#include "qvCameraScript.h"
#include "qvPreciseSelection.h"
#include "qvRtsCam.h"
#include "reCamera.h"
#include "reDebugShapes.h"
#include "reEngine.h"
#include "reFrame.h"
#include "zekEntityManager.h"
#include "zekGameObject.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"
#include "zekWalkableSurfaces.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace QV
{

namespace
{
// These are test hooks; when null, the terminal and the render engine answer instead.
bool (*s_cursorWindowActive)() = nullptr;
bool (*s_engineTerrain)() = nullptr;
// Point lights are never picked in selection mode.
constexpr uint32_t kClassPointLight = 512;
// The starting distance for both searches; a candidate only wins when its squared distance is
// below it.
constexpr int64_t kFarAway = 999999999999999;
ZEK::LuaInt s_xinputCursorRadius("qv.XInputCursorRadius", 0);

int32_t Unit(float v)
{
    return CameraToGame(v * 0.01f); // game units already: (int)(v + 0.1)
}
} // namespace

void TerrainCursor::SetWindowActiveQuery(bool (*query)())
{
    s_cursorWindowActive = query;
}

void TerrainCursor::SetEngineTerrainQuery(bool (*query)())
{
    s_engineTerrain = query;
}

void TerrainCursor::SetRealm(ZEK::Realm* realm)
{
    // A null realm clears the terrain but keeps the previous realm pointer.
    if (realm != nullptr)
    {
        m_pRealm = realm;
        m_pTerrain = realm->GetTerrain();
    }
    else
        m_pTerrain = nullptr;
}

void TerrainCursor::Update(const Frame* frame, const Camera* camera)
{
    if (frame == nullptr || camera == nullptr)
        return;
    const bool active = s_cursorWindowActive != nullptr ? s_cursorWindowActive() : YOK::Terminal::IsActive();
    if (!active)
    {
        // When the window is inactive, every component becomes INT_MAX, and Render tests z for
        // this.
        m_cursor = YOK::Point(INT_MAX, INT_MAX, INT_MAX);
        return;
    }
    const D3DXVECTOR3 eye = frame->GetPos();
    m_rayOrigin = YOK::Point(CameraToGame(eye.x), CameraToGame(eye.y), CameraToGame(eye.z));
    const YOK::Point mouse = YOK::Terminal::GetMousePos();
    // The centre cast below overwrites m_rayDirection, so after Update it holds the centre ray.
    // Passing a null origin keeps m_rayOrigin at the eye even in orthographic views.
    m_cursor = ScreenToGame(mouse.x, mouse.y, frame, camera, m_rayDirection, nullptr);
    m_centre = ScreenToGame(YOK::Terminal::GetWindowWidth() / 2, YOK::Terminal::GetWindowHeight() / 2, frame, camera,
                            m_rayDirection, nullptr);
}

bool TerrainCursor::Render() const
{
    if (m_cursor.z == INT_MAX)
        return false;
    // A white sphere of 1.2 camera units at the cursor point.
    const BSphere sphere{D3DXVECTOR3(float(m_cursor.x) * 0.01f, float(m_cursor.y) * 0.01f, float(m_cursor.z) * 0.01f),
                         1.2f};
    RenderBSphere(sphere, 0xFFFFFFFFu, 0);
    return true;
}

YOK::Point TerrainCursor::ScreenToGame(int x, int y, const Frame* frame, const Camera* camera,
                                       YOK::Point& direction, YOK::Point* origin) const
{
    // The frame's Z axis is the view direction, X is right and Y is up, with the same
    // normalised-coordinate offsets as the touch camera.
    const D3DXVECTOR3 f = UnitOrSame(frame->GetAxisZ());
    const D3DXVECTOR3 r = frame->GetAxisX();
    const D3DXVECTOR3 u = frame->GetAxisY();
    const D3DXVECTOR3 eye = frame->GetPos();
    float nx = 0.0f, ny = 0.0f;
    YOK::Terminal::NormalizeWindowPoint(x + YOK::Terminal::GetWindowLeft(), y + YOK::Terminal::GetWindowTop(), nx, ny);
    D3DXVECTOR3 o, d;
    if (camera->m_bOrthographic)
    {
        // In an orthographic view the start moves across the view plane and every ray runs along
        // the view axis.
        o = eye + r * (camera->m_fOrthoWidth / 2 * nx) - u * (camera->m_fOrthoHeight / 2 * ny);
        d = f;
    }
    else
    {
        o = eye;
        d = (f + r * (std::tan(camera->m_fHorizontalFOV / 2) * nx) - u * (std::tan(camera->m_fVerticalFOV / 2) * ny)) *
            camera->m_fNear;
    }
    // The ray's start in camera units: the eye, or the touched point of the orthographic view.
    const D3DXVECTOR3 start = o;
    // Both vectors become game units from here on, while start stays in camera units for the plane
    // fallback.
    o *= 100.0f;
    d *= 100.0f;
    if (camera->m_bOrthographic && origin != nullptr)
        *origin = YOK::Point(Unit(o.x), Unit(o.y), Unit(o.z));
    // The stored direction is d stretched 500 times, giving the long segment that object ray tests
    // use.
    direction = YOK::Point(Unit(d.x * 500.0f), Unit(d.y * 500.0f), Unit(d.z * 500.0f));

    D3DXVECTOR3 hit;
    // A walkable-surface hit is the answer whenever the ray finds one.
    if (ZEK::WalkableSurfaces::GetIntersection(hit, o, d, true) == 1)
        return YOK::Point(Unit(hit.x), Unit(hit.y), Unit(hit.z));

    // Without terrain the sizes are 0, the edge search is skipped and only the planes remain.
    const float width = m_pTerrain != nullptr ? float(m_pTerrain->GetSizeX()) : 0.0f;
    const float height = m_pTerrain != nullptr ? float(m_pTerrain->GetSizeY()) : 0.0f;
    if (m_pTerrain != nullptr)
    {
        // The ground track against the map's edges: the crossing nearest to the point on screen.
        const D3DXVECTOR3 flat = UnitOrSame(D3DXVECTOR3(d.x, d.y, 0.0f));
        const YOK::Point a(Unit(o.x), Unit(o.y), INT_MAX);
        // The segment runs from the ray's start along the ray's ground direction for twice the map
        // size, so it leaves the map wherever it starts.
        const YOK::Point b(Unit(o.x + 2.0f * flat.x * width), Unit(o.y + 2.0f * flat.y * height), INT_MAX);
        const int w = int(width), h = int(height);
        const YOK::Point corners[5] = {{0, 0, INT_MAX}, {w, 0, INT_MAX}, {w, h, INT_MAX}, {0, h, INT_MAX},
                                       {0, 0, INT_MAX}};
        int64_t best = INT64_MAX;
        YOK::Point result;
        bool found = false;
        for (int e = 0; e < 4; ++e)
        {
            float t = 0.0f;
            // Crossings behind the start are skipped, and each remaining crossing gets its
            // walkable height.
            if (!YOK::IntersectLineWithEdge2D(a, b, corners[e], corners[e + 1], t) || t < 0.0f)
                continue;
            YOK::Point p(Unit(float(a.x) + t * float(b.x - a.x)), Unit(float(a.y) + t * float(b.y - a.y)), INT_MAX);
            p.z = ZEK::WalkableSurfaces::GetHeight(p, nullptr, false);
            YOK::Point screen;
            // Crossings that cannot be projected back to the screen are skipped. The rest compete
            // by squared pixel distance to (x, y), and the first one found wins ties.
            if (!camera->GameToScreen(p, screen))
                continue;
            const int64_t dx = int64_t(screen.x) - x, dy = int64_t(screen.y) - y;
            const int64_t dist = dx * dx + dy * dy;
            if (dist < best)
            {
                best = dist;
                result = p;
                found = true;
            }
        }
        if (found)
            return result;
    }

    // Planes around the map: the height ceiling and the four sides; the nearest in front of the ray's start.
    const float mw = width * 0.01f, mh = height * 0.01f;
    // In camera units, the ceiling is at z = 655.35 (normal down, so −z = −655.35) and the sides
    // are at x = 0, y = 0, x = mw and y = mh.
    const struct
    {
        D3DXVECTOR3 normal;
        float offset; // plane: dot(normal, p) = offset
    } planes[5] = {{{0, 0, -1}, -655.35f}, {{0, 1, 0}, 0.0f}, {{-1, 0, 0}, -mw}, {{0, -1, 0}, -mh}, {{1, 0, 0}, 0.0f}};
    float bestT = INFINITY;
    // If no plane lies ahead, the point stays under the ray's start.
    D3DXVECTOR3 point(start.x, start.y, 0.0f);
    for (const auto& plane : planes)
    {
        // This fallback follows the view axis f, not the touched ray d. For example, with start z
        // 50 and f = (0,0,1), the ceiling gives t = 605.35, so point.z is 655.35; that z is then
        // dropped for the walkable height at that spot.
        const float denom = plane.normal.x * f.x + plane.normal.y * f.y + plane.normal.z * f.z;
        if (denom == 0.0f)
            continue;
        const float t =
            (plane.offset - (plane.normal.x * start.x + plane.normal.y * start.y + plane.normal.z * start.z)) / denom;
        if (t > 0.0f && t < bestT)
        {
            bestT = t;
            point = start + f * t;
        }
    }
    YOK::Point p(CameraToGame(point.x), CameraToGame(point.y), INT_MAX);
    p.z = ZEK::WalkableSurfaces::GetHeight(p, nullptr, false);
    return p;
}

namespace
{
// The first of the object and its attachment parents that may be selected.
ZEK::GameObject* SelectableOf(ZEK::GameObject* object)
{
    // Climbs at most 64 parents and returns null when none is selectable.
    for (int depth = 0; object != nullptr && depth < 64; ++depth, object = object->GetParent())
        if ((object->GetEnumFlags() & ZEK::efSelectable) != 0)
            return object;
    return nullptr;
}

int32_t Clamped(int64_t v)
{
    // Keeps box corners one short of the int32 limits after adding or subtracting the search
    // radius.
    return int32_t(std::clamp<int64_t>(v, INT32_MIN + 1, INT32_MAX - 1));
}

D3DXVECTOR3 ToVector(const YOK::Point& p)
{
    return D3DXVECTOR3(float(p.x), float(p.y), float(p.z));
}
} // namespace

void TEnumTerrainCursor::ProcessObjects(const std::vector<ZEK::GameObject*>& candidates, const YOK::Point& hit,
                                        std::vector<ZEK::GameObject*>* hits, std::vector<YOK::Point>* hitPoints,
                                        bool selectable, bool walkable, bool* preciseSkipped)
{
    if (preciseSkipped != nullptr)
        *preciseSkipped = false;
    // The GPU pick is only consulted when no hit lists are wanted. If it answers, preciseSkipped
    // stays false and the ray search never runs.
    if (hits == nullptr && hitPoints == nullptr)
    {
        // The GPU pick answers first; it knows nothing of lists.
        ZEK::GameObject* picked = PreciseSelection::GetObj();
        if (selectable)
            picked = SelectableOf(picked);
        if (picked != nullptr)
        {
            result = picked;
            // An object carrying the editor-selection flag is also reported as selected.
            if ((picked->GetGameFlags() & ZEK::gofEditorSelection) != 0)
                selected = picked;
            return;
        }
    }
    if (preciseSkipped != nullptr)
        *preciseSkipped = true;

    // The terrain hit, or a far sentinel when nothing is hit, goes to every candidate's TestRay
    // together with the result.
    D3DXVECTOR3 terrainHit(9999999.0f, 9999999.0f, 9999999.0f);
    YOK::EIntersectResult terrainResult = YOK::IntersectNone;
    if (terrain != nullptr)
        terrainResult = terrain->GetIntersection(ToVector(origin), ToVector(direction), terrainHit, 3);
    if (terrainResult != YOK::IntersectHit)
        terrainHit = D3DXVECTOR3(9999999.0f, 9999999.0f, 9999999.0f);
    // When no candidate is hit, the reported point stays the ground hit from ScreenToGame.
    resultPoint = hit;
    int64_t best = kFarAway, bestSelected = kFarAway;
    for (ZEK::GameObject* candidate : candidates)
    {
        if (candidate == nullptr)
            continue;
        ZEK::GameObject* chosen = candidate;
        if (selectable)
        {
            // In selection mode, point lights are skipped and the candidate is replaced by its
            // selectable ancestor. The ray test still runs on the candidate itself.
            const ZEK::CStaticClass* cls = candidate->GetClass();
            if (cls != nullptr && (uint32_t(cls->m_nClassFlags) & kClassPointLight) != 0)
                continue;
            chosen = SelectableOf(candidate);
            if (chosen == nullptr)
                continue;
        }
        YOK::Point at;
        if (!candidate->TestRay(origin, direction, at, walkable, &terrainHit, terrainResult))
            continue;
        // Every hit goes into the lists, not only the nearest one.
        if (hits != nullptr)
            hits->push_back(chosen);
        if (hitPoints != nullptr)
            hitPoints->push_back(at);
        const int64_t dx = int64_t(at.x) - origin.x, dy = int64_t(at.y) - origin.y;
        int64_t d = dx * dx + dy * dy;
        // The squared distance from the ray origin uses x and y, plus z only when both heights are
        // known. Ties keep the earlier candidate.
        if (at.z != INT_MAX && origin.z != INT_MAX)
        {
            const int64_t dz = int64_t(at.z) - origin.z;
            d += dz * dz;
        }
        if (d < best)
        {
            best = d;
            result = chosen;
            resultPoint = at;
        }
        // The nearest hit carrying the editor-selection flag is tracked separately from the
        // nearest overall.
        if (d < bestSelected && (chosen->GetGameFlags() & ZEK::gofEditorSelection) != 0)
        {
            bestSelected = d;
            selected = chosen;
        }
    }
}

ZEK::GameObject* TerrainCursor::GetObj(int x, int y, ZEK::GameObject*& selected, YOK::Point& point,
                                       std::vector<ZEK::GameObject*>* hits, std::vector<YOK::Point>* hitPoints,
                                       bool selectable, bool walkable)
{
    selected = nullptr;
    const bool hasTerrain =
        s_engineTerrain != nullptr ? s_engineTerrain() : g_pRenderEngine != nullptr && g_pRenderEngine->HasTerrain();
    // Without terrain the result is null, selected is null and the point is left as the caller set
    // it.
    if (!hasTerrain)
        return nullptr;
    // The ray is cast as the last frame was seen: through the orthographic camera in architect mode.
    const Frame* frame = CurrentCameraFrame();
    Camera camera;
    if (frame == nullptr || !LastFrameCamera(camera))
        return nullptr;
    // The ray starts at the eye of the frame it is cast from, not at the one of the last update.
    const D3DXVECTOR3 eye = frame->GetPos();
    m_rayOrigin = YOK::Point(CameraToGame(eye.x), CameraToGame(eye.y), CameraToGame(eye.z));
    const YOK::Point hit = ScreenToGame(x, y, frame, &camera, m_rayDirection, &m_rayOrigin);

    // The box spans twice the largest entity radius around the hit, with one extra unit on the
    // high side, and grows to include the eye's x and y. For example, radius 300 and hit x 1000
    // give 400 to 1601.
    const int64_t r = 2 * int64_t(ZEK::EntityManager::GetMaxRadius());
    YOK::Box box(YOK::Point(Clamped(hit.x - r), Clamped(hit.y - r), YOK::kUnsetZ),
                 YOK::Point(Clamped(hit.x + r + 1), Clamped(hit.y + r + 1), YOK::kUnsetZ));
    box.Extend(YOK::Point(m_rayOrigin.x, m_rayOrigin.y, YOK::kUnsetZ));
    // Grass is only unpacked for non-selection picks, so selection never sees grass objects.
    if (!selectable && m_pTerrain != nullptr)
        m_pTerrain->UnpackGrass(box); // baked grass becomes objects that can be picked

    std::vector<ZEK::GameObject*> candidates;
    candidates.reserve(16384);
    // Selection asks only for objects with the visible flag; other picks take every object.
    // Outsider objects are added to the box's objects as well.
    const unsigned required = selectable ? unsigned(ZEK::efVisible) : 0u;
    if (ZEK::IMap* map = m_pRealm != nullptr ? m_pRealm->GetMap() : nullptr)
    {
        map->GetObjects(box, candidates, required, ~0u);
        map->GetOutsiderObjects(candidates, required, ~0u);
    }
    TEnumTerrainCursor pick;
    pick.origin = m_rayOrigin;
    pick.direction = m_rayDirection;
    pick.terrain = m_pTerrain;
    pick.ProcessObjects(candidates, hit, hits, hitPoints, selectable, walkable, &m_preciseSkipped);
    selected = pick.selected;
    point = pick.resultPoint;
    return pick.result;
}

ZEK::GameObject* TerrainCursor::GetObj(ZEK::GameObject*& selected)
{
    const YOK::Point mouse = YOK::Terminal::GetMousePos();
    YOK::Point point(0, 0, YOK::kUnsetZ);
    return GetObj(mouse.x, mouse.y, selected, point, nullptr, nullptr, false, false);
}

ZEK::GameObject* TerrainCursor::GetObj()
{
    ZEK::GameObject* selected = nullptr;
    return GetObj(selected);
}

ZEK::GameObject* TerrainCursor::GetObj(int x, int y)
{
    ZEK::GameObject* selected = nullptr;
    YOK::Point point(0, 0, YOK::kUnsetZ);
    return GetObj(x, y, selected, point, nullptr, nullptr, false, false);
}

ZEK::GameObject* TerrainCursor::GetSelObj()
{
    const YOK::Point mouse = YOK::Terminal::GetMousePos();
    return GetSelObj(mouse.x, mouse.y);
}

ZEK::GameObject* TerrainCursor::GetSelObj(int x, int y)
{
    ZEK::GameObject* selected = nullptr;
    YOK::Point point(0, 0, YOK::kUnsetZ);
    return GetObj(x, y, selected, point, nullptr, nullptr, true, false);
}

// Returns the nearest hit on any object, or the ground point. The initial kUnsetZ point comes back
// only when there is no terrain, frame or frame camera.
YOK::Point TerrainCursor::GetSurfHitPoint()
{
    const YOK::Point mouse = YOK::Terminal::GetMousePos();
    ZEK::GameObject* selected = nullptr;
    YOK::Point point(0, 0, YOK::kUnsetZ);
    GetObj(mouse.x, mouse.y, selected, point, nullptr, nullptr, false, false);
    return point;
}

YOK::Point TerrainCursor::GetWalkSurfHitPoint()
{
    const YOK::Point mouse = YOK::Terminal::GetMousePos();
    ZEK::GameObject* selected = nullptr;
    YOK::Point point(0, 0, YOK::kUnsetZ);
    // The same pick as GetSurfHitPoint, but with walkable set for each candidate's ray test.
    GetObj(mouse.x, mouse.y, selected, point, nullptr, nullptr, false, true);
    return point;
}

bool TerrainCursor::IsPointingOnObject(ZEK::GameObject* object, int x, int y)
{
    if (object == nullptr)
        return false;
    const Frame* frame = CurrentCameraFrame();
    Camera camera;
    if (frame == nullptr || !LastFrameCamera(camera))
        return false;
    const D3DXVECTOR3 eye = frame->GetPos();
    m_rayOrigin = YOK::Point(CameraToGame(eye.x), CameraToGame(eye.y), CameraToGame(eye.z));
    // This also replaces the stored ray origin and direction used by the other queries.
    ScreenToGame(x, y, frame, &camera, m_rayDirection, &m_rayOrigin);
    YOK::Point scratch;
    // Only this object is tested, with no terrain hit passed in, so terrain in front of it does
    // not block the answer.
    return object->TestRay(m_rayOrigin, m_rayDirection, scratch, false, nullptr, YOK::IntersectHit);
}

} // namespace QV
