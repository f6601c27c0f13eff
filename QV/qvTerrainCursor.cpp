/*
 * Turns window points into game-world points. Update, once a frame, casts the mouse point and the
 * window centre through ScreenToGame and records the eye as the ray origin. ScreenToGame builds a
 * view ray from the frame's axes and the camera's projection, then tries three things in order:
 * the walkable surfaces; the map edges, picking the crossing that lands nearest on screen; and the
 * planes that box the map. An inactive window sets the cursor's Z to INT_MAX, which Render reads
 * as no point. SetRealm supplies the terrain that the edge and plane fallbacks measure.
 */
#include "qvTerrainCursor.h"

#include "crPoly2D.h"
#include "crTerminal.h"
#include "qvRtsCam.h"
#include "reCamera.h"
#include "reDebugShapes.h"
#include "reFrame.h"
#include "zekRealm.h"
#include "zekTerrain.h"
#include "zekWalkableSurfaces.h"

#include <climits>
#include <cmath>
#include <cstdint>

namespace QV
{

namespace
{
bool (*s_windowActive)() = nullptr;
ZEK::LuaInt s_xinputCursorRadius("qv.XInputCursorRadius", 0);

// A zero vector is returned unchanged instead of dividing by zero.
D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0.0f ? v / len : v;
}
int32_t Unit(float v)
{
    return CameraToGame(v * 0.01f); // game units already: (int)(v + 0.1)
}
} // namespace

void TerrainCursor::SetWindowActiveQuery(bool (*query)())
{
    s_windowActive = query;
}

void TerrainCursor::SetRealm(ZEK::Realm* realm)
{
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
    // An installed query replaces the terminal's own check.
    const bool active = s_windowActive != nullptr ? s_windowActive() : YOK::Terminal::IsActive();
    if (!active)
    {
        // Only the cursor is reset. The centre and the ray keep their last values.
        m_cursor = YOK::Point(INT_MAX, INT_MAX, INT_MAX);
        return;
    }
    const D3DXVECTOR3 eye = frame->GetPos();
    m_rayOrigin = YOK::Point(CameraToGame(eye.x), CameraToGame(eye.y), CameraToGame(eye.z));
    const YOK::Point mouse = YOK::Terminal::GetMousePos();
    // Both calls write m_rayDirection, so after Update it holds the ray through the window centre,
    // not through the mouse.
    m_cursor = ScreenToGame(mouse.x, mouse.y, frame, camera, m_rayDirection, nullptr);
    m_centre = ScreenToGame(YOK::Terminal::GetWindowWidth() / 2, YOK::Terminal::GetWindowHeight() / 2, frame, camera,
                            m_rayDirection, nullptr);
}

bool TerrainCursor::Render() const
{
    // INT_MAX in Z is the marker for no cursor point.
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
    const D3DXVECTOR3 f = Normalized(frame->GetAxisZ());
    const D3DXVECTOR3 r = frame->GetAxisX();
    const D3DXVECTOR3 u = frame->GetAxisY();
    const D3DXVECTOR3 eye = frame->GetPos();
    float nx = 0.0f, ny = 0.0f;
    // The point is window-relative, so the window's screen offset is added before normalising.
    YOK::Terminal::NormalizeWindowPoint(x + YOK::Terminal::GetWindowLeft(), y + YOK::Terminal::GetWindowTop(), nx, ny);
    D3DXVECTOR3 o, d;
    if (camera->m_bOrthographic)
    {
        // An orthographic ray starts on the view plane, shifted by half the view size times the
        // normalised point. It runs straight forward, and +ny moves down.
        o = eye + r * (camera->m_fOrthoWidth / 2 * nx) - u * (camera->m_fOrthoHeight / 2 * ny);
        d = f;
    }
    else
    {
        o = eye;
        // A perspective ray starts at the eye and passes through the pixel. With nx = 1 and a 90°
        // horizontal field of view, tan(45°) = 1, so the direction is f + r before the near scale.
        d = (f + r * (std::tan(camera->m_fHorizontalFOV / 2) * nx) - u * (std::tan(camera->m_fVerticalFOV / 2) * ny)) *
            camera->m_fNear;
    }
    o *= 100.0f;
    d *= 100.0f;
    if (camera->m_bOrthographic && origin != nullptr)
        *origin = YOK::Point(Unit(o.x), Unit(o.y), Unit(o.z));
    direction = YOK::Point(Unit(d.x * 500.0f), Unit(d.y * 500.0f), Unit(d.z * 500.0f));

    D3DXVECTOR3 hit;
    // Only a result of 1 counts as a hit.
    if (ZEK::WalkableSurfaces::GetIntersection(hit, o, d, true) == 1)
        return YOK::Point(Unit(hit.x), Unit(hit.y), Unit(hit.z));

    const float width = m_pTerrain != nullptr ? float(m_pTerrain->GetSizeX()) : 0.0f;
    const float height = m_pTerrain != nullptr ? float(m_pTerrain->GetSizeY()) : 0.0f;
    if (m_pTerrain != nullptr)
    {
        // The ground track against the map's edges: the crossing nearest to the point on screen.
        const D3DXVECTOR3 flat = Normalized(D3DXVECTOR3(d.x, d.y, 0.0f));
        // A flat segment from the ray's start along its ground direction, twice the map size long,
        // so that it crosses the map border. INT_MAX marks the Z as unused.
        const YOK::Point a(Unit(o.x), Unit(o.y), INT_MAX);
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
            // Crossings behind the start (t < 0) are skipped.
            if (!YOK::IntersectLineWithEdge2D(a, b, corners[e], corners[e + 1], t) || t < 0.0f)
                continue;
            YOK::Point p(Unit(float(a.x) + t * float(b.x - a.x)), Unit(float(a.y) + t * float(b.y - a.y)), INT_MAX);
            p.z = ZEK::WalkableSurfaces::GetHeight(p, nullptr, false);
            YOK::Point screen;
            if (!camera->GameToScreen(p, screen))
                continue;
            // The squared screen distance to the requested point is computed in 64 bits so that it
            // cannot overflow.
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

    // Planes around the map: the height ceiling and the four sides; the nearest in front of the camera.
    const float mw = width * 0.01f, mh = height * 0.01f;
    const struct
    {
        D3DXVECTOR3 normal;
        float offset; // plane: dot(normal, p) = offset
    } planes[5] = {{{0, 0, -1}, -655.35f}, {{0, 1, 0}, 0.0f}, {{-1, 0, 0}, -mw}, {{0, -1, 0}, -mh}, {{1, 0, 0}, 0.0f}};
    float bestT = INFINITY;
    D3DXVECTOR3 point(eye.x, eye.y, 0.0f);
    for (const auto& plane : planes)
    {
        const float denom = plane.normal.x * f.x + plane.normal.y * f.y + plane.normal.z * f.z;
        if (denom == 0.0f)
            continue;
        const float t = (plane.offset - (plane.normal.x * eye.x + plane.normal.y * eye.y + plane.normal.z * eye.z)) / denom;
        if (t > 0.0f && t < bestT)
        {
            bestT = t;
            point = eye + f * t;
        }
    }
    YOK::Point p(CameraToGame(point.x), CameraToGame(point.y), INT_MAX);
    // The fallback point is dropped onto the walkable height.
    p.z = ZEK::WalkableSurfaces::GetHeight(p, nullptr, false);
    return p;
}

} // namespace QV
