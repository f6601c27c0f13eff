/*
 * Draws coloured line strips that follow the ground of the current realm's terrain.
 * RenderTerrainSegment looks up that terrain and opens one immediate-mode batch per segment. It
 * hands the segment to WalkTerrainSegment, which emits sample points about every 200 units.
 * DrawLineVertex turns each point into a vertex through LineVertexPosition. RenderTerrainRect
 * joins four such segments into a closed outline.
 */
#include "qvTerrainBrush.h"

#include "reImmediate.h"
#include "World/zekGameSession.h"
#include "World/zekRealm.h"
#include "World/zekTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace QV
{

namespace
{

const ZEK::Terrain* BrushTerrain()
{
    const ZEK::Realm* realm = ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
    return realm != nullptr ? realm->GetTerrain() : nullptr;
}

// Callers only pass a0 != b0. The result is truncated toward zero: the line through (0, 0) and
// (200, 100) at t = 100 gives (100 * -100 + 0) / -200 = 50.
int LineAt(int64_t t, int64_t a0, int64_t a1, int64_t b0, int64_t b1)
{
    // The other coordinate of the line through (a0, a1) and (b0, b1) at t along the first axis.
    return int((double(t) * double(a1 - b1) + double(b1 * a0 - a1 * b0)) / double(a0 - b0));
}

} // namespace

void LineVertexPosition(const ZEK::Terrain* terrain, const YOK::Point& p, float out[3])
{
    int h = 0;
    // Without a terrain, or with a zero-sized one, the height stays 0. Points off the map are
    // clamped to the edge and read its height.
    if (terrain != nullptr && terrain->GetSizeX() > 0 && terrain->GetSizeY() > 0)
        h = terrain->GetGroundHeight(
            YOK::Point(std::clamp(p.x, 0, terrain->GetSizeX() - 1), std::clamp(p.y, 0, terrain->GetSizeY() - 1)));
    out[0] = float(p.x) * 0.01f;
    out[1] = float(p.y) * 0.01f;
    // One height unit above the ground, and all three coordinates are scaled by 0.01.
    out[2] = float(h + 1) * 0.01f;
}

void DrawLineVertex(const ZEK::Terrain* terrain, const YOK::Point& p)
{
    float v[3];
    LineVertexPosition(terrain, p, v);
    grVertex(v[0], v[1], v[2]);
}

void WalkTerrainSegment(const YOK::Point& a, const YOK::Point& b, const std::function<void(const YOK::Point&)>& emit)
{
    // Endpoints are ordered by x, then y, so a segment and its reverse step through the same
    // points.
    const bool forward = a.x < b.x || (a.x == b.x && a.y <= b.y);
    const YOK::Point A = forward ? a : b, B = forward ? b : a;
    const int64_t dx = int64_t(B.x) - A.x, dy = int64_t(B.y) - A.y;
    const int64_t length = int64_t(std::sqrt(double(dx * dx + dy * dy)));
    // Steps is length / 200 rounded up, at least 1. For (0, 0) to (1000, 0): length 1000, 5 steps,
    // step 200, emitting x = 0, 200, ... 1000.
    const int64_t steps = std::max<int64_t>(1, (length + 199) / 200);
    if (A.x != B.x)
    {
        const int64_t step = std::max<int64_t>(1, dx / steps);
        // The min with B.x makes the last point land exactly on the far end, even when truncation
        // left a short final step.
        for (int64_t x = A.x;; x = std::min<int64_t>(x + step, B.x))
        {
            emit(YOK::Point(int(x), LineAt(x, A.x, A.y, B.x, B.y)));
            if (x == B.x)
                break;
        }
    }
    else if (A.y != B.y)
    {
        const int64_t step = std::max<int64_t>(1, dy / steps);
        for (int64_t y = A.y;; y = std::min<int64_t>(y + step, B.y))
        {
            emit(YOK::Point(LineAt(y, A.y, A.x, B.y, B.x), int(y)));
            if (y == B.y)
                break;
        }
    }
    else
    {
        // A zero-length segment still emits two vertices, so the strip has a line to draw.
        emit(A);
        emit(B);
    }
}

void RenderTerrainSegment(const YOK::Point& a, const YOK::Point& b, unsigned colour)
{
    const ZEK::Terrain* terrain = BrushTerrain();
    grClearRenderState();
    grBegin(2, 1, 0);
    grColor(colour);
    WalkTerrainSegment(a, b, [terrain](const YOK::Point& p) { DrawLineVertex(terrain, p); });
    grEnd();
}

void RenderTerrainRect(const YOK::Point& p0, const YOK::Point& p1, const YOK::Point& p2, const YOK::Point& p3,
                       unsigned colour)
{
    // The last edge is drawn p0 to p3; the walk orders its endpoints, so the direction makes no
    // difference.
    RenderTerrainSegment(p0, p1, colour);
    RenderTerrainSegment(p1, p2, colour);
    RenderTerrainSegment(p2, p3, colour);
    RenderTerrainSegment(p0, p3, colour);
}

} // namespace QV
