// The five debug lists and their script-facing add functions.
#include "reDbgLists.h"

#include "reDebugShapes.h"
#include "reImmediate.h"

#include "crSpline.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace QV
{

namespace
{

// Converts game units to metres.
constexpr float kMetres = 0.01f;
// Atomic, so the ground source can be swapped from any thread while other threads add points.
std::atomic<DbgGroundHeight> s_groundSource{nullptr};

// Uses the override when one is set. Otherwise it walks session, realm and terrain, and returns 0
// when any of them is missing.
int GroundHeight(int x, int y)
{
    if (DbgGroundHeight source = s_groundSource.load())
        return source(x, y);
    ZEK::GameSession* session = ZEK::g_pGameSession;
    ZEK::Realm* realm = session != nullptr ? session->GetRealm() : nullptr;
    ZEK::Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    return terrain != nullptr ? terrain->GetGroundHeight(YOK::Point(x, y)) : 0;
}

YOK::Point OnGround(YOK::Point p)
{
    // A point whose z is already set is returned unchanged.
    if (!p.HasZ())
        p.z = GroundHeight(p.x, p.y);
    return p;
}

D3DXVECTOR3 DbgMetres(const YOK::Point& p)
{
    // A point still without z is drawn at height 0.
    return {float(p.x) * kMetres, float(p.y) * kMetres, float(p.HasZ() ? p.z : 0) * kMetres};
}

// Shape flags of record i of n drawn as one batch.
int BatchFlags(size_t i, size_t n)
{
    // A single record gets 0. Otherwise the first gets 2, the last gets 1 and any in between gets
    // 3: n = 3 gives 2, 3, 1.
    if (n == 1)
        return 0;
    if (i == 0)
        return 2;
    return i + 1 == n ? 1 : 3;
}

// Each instantiation has its own static mutex. The first Get for a type creates the instance and
// registers it with AddDebugRenderable; later calls return the same pointer. Only the quads pass
// front = true.
template <class T> T* Create(T*& ptr, bool front)
{
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    if (ptr == nullptr)
    {
        ptr = new T();
        AddDebugRenderable(ptr, front);
    }
    return ptr;
}

} // namespace

void SetDbgGroundHeight(DbgGroundHeight source)
{
    s_groundSource.store(source);
}

// Each singleton stays null until its first Get.
DbgLinesRenderable* DbgLinesRenderable::s_ptr = nullptr;
DbgQuadsRenderable* DbgQuadsRenderable::s_ptr = nullptr;
DbgVectorsRenderable* DbgVectorsRenderable::s_ptr = nullptr;
DbgSplineVectorsRenderable* DbgSplineVectorsRenderable::s_ptr = nullptr;
DbgTerrainRectRenderable* DbgTerrainRectRenderable::s_ptr = nullptr;
YOK::CCriticalSection DbgTerrainRectRenderable::s_cs("DbgTerrainRectRenderable");

DbgLinesRenderable* DbgLinesRenderable::Get()
{
    return Create(s_ptr, false);
}

void DbgLinesRenderable::Add(const Line& line)
{
    YOK::CCriticalSectionGuard lock(m_cs);
    m_lists[m_build].push_back(line);
}

void DbgLinesRenderable::Clear()
{
    YOK::CCriticalSectionGuard lock(m_cs);
    // The list built so far becomes the displayed one. The previously displayed list is emptied
    // and becomes the build list, so lines added between two Clear calls are drawn until the next
    // Clear.
    std::swap(m_build, m_display);
    m_lists[m_build].clear();
}

std::vector<DbgLinesRenderable::Line> DbgLinesRenderable::GetBuilding()
{
    YOK::CCriticalSectionGuard lock(m_cs);
    // Returns a copy under the lock, so the caller can read it without holding m_cs.
    return m_lists[m_build];
}

void DbgLinesRenderable::Render()
{
    YOK::CCriticalSectionGuard lock(m_cs);
    grClearRenderState();
    grSetZWrite(false);
    // Lines are drawn with depth test and depth write both off, so they show through geometry.
    grSetZEnable(false);
    const auto& list = m_lists[m_display];
    for (size_t i = 0; i < list.size(); ++i)
        RenderVector(DbgMetres(list[i].start), DbgMetres(list[i].v), list[i].colour,
                     BatchFlags(i, list.size()), list[i].width);
}

DbgQuadsRenderable* DbgQuadsRenderable::Get()
{
    return Create(s_ptr, true);
}

void DbgQuadsRenderable::Add(const Quad& quad)
{
    YOK::CCriticalSectionGuard lock(m_cs);
    m_lists[m_build].push_back(quad);
}

void DbgQuadsRenderable::Clear()
{
    YOK::CCriticalSectionGuard lock(m_cs);
    std::swap(m_build, m_display);
    m_lists[m_build].clear();
}

std::vector<DbgQuadsRenderable::Quad> DbgQuadsRenderable::GetBuilding()
{
    YOK::CCriticalSectionGuard lock(m_cs);
    return m_lists[m_build];
}

void DbgQuadsRenderable::Render()
{
    YOK::CCriticalSectionGuard lock(m_cs);
    grClearRenderState();
    grSetZWrite(false);
    grSetZEnable(false);
    grSetStencilRef(0);
    grSetStencilMask(1);
    // Quads draw only where the stencil's lowest bit equals 0, blended with alpha and without
    // depth.
    grSetStencilFunc(D3DCMP_EQUAL);
    grSetAlphaBlend(true);
    const auto& list = m_lists[m_display];
    for (size_t i = 0; i < list.size(); ++i)
    {
        const auto& q = list[i];
        RenderQuad(DbgMetres(q.corners[0]), DbgMetres(q.corners[1]), DbgMetres(q.corners[2]),
                   DbgMetres(q.corners[3]), q.colour, BatchFlags(i, list.size()));
    }
}

DbgVectorsRenderable* DbgVectorsRenderable::Get()
{
    return Create(s_ptr, false);
}

void DbgVectorsRenderable::Add(const Vector& vector)
{
    YOK::CCriticalSectionGuard lock(m_cs);
    m_list.push_back(vector);
}

void DbgVectorsRenderable::Clear()
{
    YOK::CCriticalSectionGuard lock(m_cs);
    // Vectors, splines and terrain rectangles keep a single list, so Clear empties it at once
    // rather than flipping.
    m_list.clear();
}

void DbgVectorsRenderable::Render()
{
    YOK::CCriticalSectionGuard lock(m_cs);
    grSetZWrite(true);
    grSetZEnable(true);
    for (size_t i = 0; i < m_list.size(); ++i)
        RenderVector(DbgMetres(m_list[i].start), DbgMetres(m_list[i].v), m_list[i].colour,
                     BatchFlags(i, m_list.size()), 0);
}

DbgSplineVectorsRenderable* DbgSplineVectorsRenderable::Get()
{
    return Create(s_ptr, false);
}

void DbgSplineVectorsRenderable::Add(const Spline& spline)
{
    YOK::CCriticalSectionGuard lock(m_cs);
    m_list.push_back(spline);
}

void DbgSplineVectorsRenderable::Clear()
{
    YOK::CCriticalSectionGuard lock(m_cs);
    m_list.clear();
}

void DbgSplineVectorsRenderable::Render()
{
    YOK::CCriticalSectionGuard lock(m_cs);
    grSetZWrite(true);
    grSetZEnable(true);
    for (const Spline& s : m_list)
    {
        // A spline of non-positive length is skipped.
        const int length = YOK::BS3_GetSplineLength(s.points, 20);
        if (length <= 0)
            continue;
        // The parameter runs from 0 to 4096. The step is about 4096 × 200 / length, so there is
        // roughly one sample per 200 game units: a length of 400 gives step 2048, and 100000 gives
        // step 8. The clamp keeps at least one sample and at least a step of 1.
        const int step = std::clamp(819200 / length, 1, 4096);
        YOK::Point c[4];
        YOK::BS3_GetSplineCoefs(s.points, c);
        auto at = [&](int t) { return DbgMetres(YOK::BS3_Evaluate(c, t)); };
        grBegin(2, 1, 0);
        grColor(s.colour);
        int last = 0;
        for (int t = 0; t < 4096; t += step)
        {
            const D3DXVECTOR3 p = at(t);
            grVertex(p.x, p.y, p.z);
            last = t;
        }
        grEnd();
        // The final stretch, from the last sample to t = 4096, is drawn as an arrow to the
        // spline's end.
        const D3DXVECTOR3 from = at(last);
        const D3DXVECTOR3 end = at(4096);
        RenderVector(from, end - from, s.colour, 0, 0);
    }
}

DbgTerrainRectRenderable* DbgTerrainRectRenderable::Get()
{
    return Create(s_ptr, false);
}

void DbgTerrainRectRenderable::Add(const Rect& rect)
{
    // This renderable locks the static s_cs rather than a per-instance lock.
    YOK::CCriticalSectionGuard lock(s_cs);
    m_list.push_back(rect);
}

void DbgTerrainRectRenderable::Clear()
{
    YOK::CCriticalSectionGuard lock(s_cs);
    m_list.clear();
}

void DbgTerrainRectRenderable::Render()
{
    YOK::CCriticalSectionGuard lock(s_cs);
    grSetZWrite(true);
    grSetZEnable(true);
    if (m_list.empty())
        return;
    grBegin(1, 1, 0);
    for (const Rect& r : m_list)
    {
        grColor(r.colour);
        // The rectangle is drawn flat at h0 as four edges, each emitted as a vertex pair.
        const float h = float(r.h0) * kMetres;
        const float x0 = float(r.x0) * kMetres, y0 = float(r.y0) * kMetres;
        const float x1 = float(r.x1) * kMetres, y1 = float(r.y1) * kMetres;
        const float corners[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
        for (int k = 0; k < 4; ++k)
        {
            grVertex(corners[k][0], corners[k][1], h);
            grVertex(corners[k + 1][0], corners[k + 1][1], h);
        }
    }
    grEnd();
}

} // namespace QV

void DbgAddLine(YOK::Point start, YOK::Point v, unsigned int colour, unsigned int width)
{
    // Only the start is put on the ground. The vector v is stored as given.
    QV::DbgLinesRenderable::Get()->Add({QV::OnGround(start), v, colour, width});
}

void DbgAddQuad(YOK::Point a, YOK::Point b, YOK::Point c, YOK::Point d, unsigned int colour)
{
    a = QV::OnGround(a);
    // b, c and d take a's z, so the quad lies flat at a's height even if they had their own z.
    b.z = c.z = d.z = a.z;
    QV::DbgQuadsRenderable::Get()->Add({{a, b, c, d}, colour});
}

void DbgAddVector(YOK::Point start, YOK::Point v, unsigned int colour)
{
    QV::DbgVectorsRenderable::Get()->Add({QV::OnGround(start), v, colour});
}

void DbgAddSplineVector(const YOK::Point* points, unsigned int colour)
{
    // Reads exactly four points from the array; a null array is ignored.
    if (points == nullptr)
        return;
    QV::DbgSplineVectorsRenderable::Spline s;
    for (int i = 0; i < 4; ++i)
        s.points[i] = QV::OnGround(points[i]);
    s.colour = colour;
    QV::DbgSplineVectorsRenderable::Get()->Add(s);
}

void DbgAddTerrainRect(YOK::Box box, unsigned int colour)
{
    const int x0 = box.min.x, y0 = box.min.y, x1 = box.max.x, y1 = box.max.y;
    // The outline sits at the highest of the four corner ground heights, stored in both h0 and h1.
    const int h = std::max({QV::GroundHeight(x0, y0), QV::GroundHeight(x1, y0), QV::GroundHeight(x1, y1),
                            QV::GroundHeight(x0, y1)});
    QV::DbgTerrainRectRenderable::Get()->Add({x0, y0, h, x1, y1, h, colour});
}

// Refreshes all five lists. Lines and quads flip their two buffers, and the other three are
// emptied.
void DbgClearVectors()
{
    QV::DbgLinesRenderable::Get()->Clear();
    QV::DbgQuadsRenderable::Get()->Clear();
    QV::DbgVectorsRenderable::Get()->Clear();
    QV::DbgSplineVectorsRenderable::Get()->Clear();
    QV::DbgTerrainRectRenderable::Get()->Clear();
}
