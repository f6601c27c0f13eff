/*
 * Decides which terrain patches a scene sees and at what LOD, and answers water queries for
 * culling. A quadtree in heap layout (children of node n at 4n + 1..4n + 4) keeps each node's min
 * and max height; the constructor builds it and InvalidateHeight widens it after edits. CalcVis
 * walks the tree against the scene's frustum, picks LOD blocks by camera distance with a tolerance
 * band, and appends patches to the scene's visPatches; m_scene is set only during that walk. A
 * pyramid of water and land bits, rebuilt per region by InvalidateWaterMask, answers TestForWater
 * and its variants. Per-patch lists hold render objects under m_sceneLock.
 */
#include "qvTerrainVis.h"

#include "qvTerrain.h"
#include "reDebugRenderables.h"
#include "reRenderConfig.h"
#include "reRenderObj.h"
#include "reSceneDescr.h"
#include "World/zekTerrain.h"

#include <algorithm>
#include <bit>
#include <climits>

namespace QV
{

namespace
{

int CeilPow2(int v)
{
    // Smallest power of two not below v, and 1 for v <= 1: CeilPow2(17) = 32.
    return v <= 1 ? 1 : int(std::bit_ceil(unsigned(v)));
}

int Log2(int v)
{
    // Floor of log2, 0 for v <= 1: Log2(16) = Log2(17) = 4.
    return v <= 1 ? 0 : int(std::bit_width(unsigned(v))) - 1;
}

float Margin()
{
    // Extra height added to every stored maximum; InvalidateHeight_r takes it off again before
    // merging new samples.
    return float(int(RenderConfig::MaxVisHeight));
}

} // namespace

// Named settings: SortVis nonzero sorts the visible list by distance, ShadowUnderwaterHeight (in
// hundredths) lowers the clip height, and TPatchX / TPatchY, when both are nonzero, limit
// single-patch reports to that patch.
ZEK::LuaInt TerrainVis::SortVis("qv.SortVis", 1);
ZEK::LuaInt TerrainVis::ShadowUnderwaterHeight("qv.ShadowUnderwaterHeight", 1600);
ZEK::LuaInt TerrainVis::TPatchX("qv.TPatchX", 0);
ZEK::LuaInt TerrainVis::TPatchY("qv.TPatchY", 0);

TerrainVis::TerrainVis(ZEK::Terrain* terrain) : m_terrain(terrain)
{
    const int w = terrain->GetWidth(), h = terrain->GetHeight();
    // Patches are 16 samples wide; a partial patch at the far edge is not counted.
    m_patchesX = w / 16;
    m_patchesY = h / 16;
    const int samples = std::max(w, h);
    // The tree covers a square of m_S - 1 samples, a power of two of at least 16: a 1025 x 1025
    // map gives m_S = 1025, m_n = 64 patches per side and 7 levels, whose node counts 1 + 4 + ...
    // + 4096 sum to 5461.
    m_S = CeilPow2(std::max(samples - 1, 16)) + 1;
    m_n = (m_S - 1) / 16;
    m_levels = Log2(m_n) + 1;
    int count = 0;
    for (int l = 0, side = 1; l < m_levels; ++l, side *= 2)
        count += side * side;
    m_nodes.resize(size_t(count));
    BuildQuadTree(0, 1, 0, 0, m_S - 1);
    m_patchLists.resize(size_t(m_n) * m_n);
    m_patchIndex.assign(size_t(m_n) * m_n, -1);
    // World size rounded up to hundreds, then to a power of two of those: 204800 units stay
    // 204800, and 150000 become 204800.
    m_worldSize = CeilPow2(std::max((terrain->GetSizeX() + 99) / 100, (terrain->GetSizeY() + 99) / 100)) * 100;

    const int sizeX = terrain->GetSizeX(), sizeY = terrain->GetSizeY();
    // Mask cells are 800 world units (4 samples) wide, the count rounded up to a power of two;
    // each level halves both sides, up to MaxMaskLevels, with at least one level.
    m_maskW = sizeX <= 0 ? 0 : CeilPow2((sizeX + 799) / 800);
    m_maskH = sizeY <= 0 ? 0 : CeilPow2((sizeY + 799) / 800);
    m_maskLevels = std::min({Log2(m_maskW), Log2(m_maskH), MaxMaskLevels});
    m_maskLevels = std::max(1, m_maskLevels);
    for (int l = 0; l < m_maskLevels; ++l)
        m_mask.emplace_back(size_t(std::max(1, m_maskW >> l)) * std::max(1, m_maskH >> l), 0);
    // The whole map is scanned once so the mask starts complete.
    InvalidateWaterMask(YOK::Box(YOK::Point(0, 0, INT_MAX), YOK::Point(sizeX, sizeY, INT_MAX)));
}

int TerrainVis::WaterAt(int x, int y) const
{
    return m_terrain->GetWaterHeight(YOK::Point(x, y));
}

// Min and max of the heights over samples [x0, x1] x [y0, y1] (inclusive, clipped to the terrain), with the
// water at the given point raising the maximum.
void TerrainVis::LeafBounds(int x0, int y0, int x1, int y1, int waterX, int waterY, int& lo, int& hi) const
{
    const int w = m_terrain->GetWidth(), h = m_terrain->GetHeight();
    const unsigned short* heights = m_terrain->GetVisibleHeightMap();
    // lo and hi are widened, not reset, so callers seed them; the water level can only raise hi.
    hi = std::max(hi, WaterAt(waterX, waterY));
    for (int y = y0; y <= std::min(y1, h - 1); ++y)
        for (int x = x0; x <= std::min(x1, w - 1); ++x)
        {
            const int v = heights[size_t(y) * w + x];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
}

void TerrainVis::BuildQuadTree(int node, int depth, int x, int y, int side)
{
    QTNode& n = m_nodes[size_t(node)];
    if (depth == m_levels)
    {
        // Leaves start with lod set and inner nodes clear; CalcVis_r later sets it on nodes it
        // reports as blocks.
        n.lod = 1;
        // Leaves past the map edge, padding up to the power of two, get zero bounds.
        if (x >= m_terrain->GetWidth() || y >= m_terrain->GetHeight())
        {
            n.minHeight = n.maxHeight = 0.0f;
            return;
        }
        int lo = INT_MAX, hi = 0;
        // A leaf reads 17 x 17 samples, sharing its edges with neighbours, and the water at its
        // centre, 8 samples in at 200 world units per sample; heights in hundredths are stored
        // scaled by 0.01.
        LeafBounds(x, y, x + side, y + side, (x + 8) * 200, (y + 8) * 200, lo, hi);
        // Reached only when no sample fell inside the map.
        if (lo == INT_MAX)
            lo = 0;
        n.minHeight = float(lo) * 0.01f;
        n.maxHeight = float(hi) * 0.01f + Margin();
        return;
    }
    const int half = side / 2;
    BuildQuadTree(4 * node + 1, depth + 1, x, y, half);
    BuildQuadTree(4 * node + 2, depth + 1, x + half, y, half);
    BuildQuadTree(4 * node + 3, depth + 1, x, y + half, half);
    BuildQuadTree(4 * node + 4, depth + 1, x + half, y + half, half);
    n.minHeight = m_nodes[size_t(4 * node + 1)].minHeight;
    n.maxHeight = m_nodes[size_t(4 * node + 1)].maxHeight;
    for (int c = 2; c <= 4; ++c)
    {
        n.minHeight = std::min(n.minHeight, m_nodes[size_t(4 * node + c)].minHeight);
        n.maxHeight = std::max(n.maxHeight, m_nodes[size_t(4 * node + c)].maxHeight);
    }
    n.lod = 0;
}

void TerrainVis::InvalidateHeight(const YOK::Box& box)
{
    if (box.IsEmpty())
        return;
    // World box to sample range at 200 world units per sample, rounded outward and clipped to the
    // map.
    const int bx0 = std::max(0, box.min.x / 200), by0 = std::max(0, box.min.y / 200);
    const int bx1 = std::min((box.max.x + 199) / 200, m_terrain->GetWidth() - 1);
    const int by1 = std::min((box.max.y + 199) / 200, m_terrain->GetHeight() - 1);
    InvalidateHeight_r(0, 0, 0, m_S - 1, bx0, by0, bx1, by1);
}

void TerrainVis::InvalidateHeight_r(int node, int x, int y, int side, int bx0, int by0, int bx1, int by1)
{
    // Nodes whose inclusive sample range misses the box keep their bounds.
    if (x > bx1 || x + side < bx0 || y > by1 || y + side < by0)
        return;
    QTNode& n = m_nodes[size_t(node)];
    if (side <= 16)
    {
        const int x0 = std::max(x, bx0), y0 = std::max(y, by0);
        const int x1 = std::min(x + side, bx1), y1 = std::min(y + side, by1);
        // Stored bounds go back to integer hundredths, without the margin, and seed LeafBounds, so
        // an edit can widen a leaf's range but never narrow it.
        int lo = int(n.minHeight * 100.0f + 0.5f);
        int hi = int((n.maxHeight - Margin()) * 100.0f + 0.5f);
        // Only the overlap is read, with the water sampled at its centre.
        LeafBounds(x0, y0, x1, y1, (x0 + x1) / 2 * 200, (y0 + y1) / 2 * 200, lo, hi);
        n.minHeight = float(lo) * 0.01f;
        n.maxHeight = float(hi) * 0.01f + Margin();
        return;
    }
    const int half = side / 2;
    InvalidateHeight_r(4 * node + 1, x, y, half, bx0, by0, bx1, by1);
    InvalidateHeight_r(4 * node + 2, x + half, y, half, bx0, by0, bx1, by1);
    InvalidateHeight_r(4 * node + 3, x, y + half, half, bx0, by0, bx1, by1);
    InvalidateHeight_r(4 * node + 4, x + half, y + half, half, bx0, by0, bx1, by1);
    // Each parent is recomputed from all four children on the way back up.
    n.minHeight = m_nodes[size_t(4 * node + 1)].minHeight;
    n.maxHeight = m_nodes[size_t(4 * node + 1)].maxHeight;
    for (int c = 2; c <= 4; ++c)
    {
        n.minHeight = std::min(n.minHeight, m_nodes[size_t(4 * node + c)].minHeight);
        n.maxHeight = std::max(n.maxHeight, m_nodes[size_t(4 * node + c)].maxHeight);
    }
}

void TerrainVis::CalcVis(TSceneDescr* descr)
{
    // -1 means not yet listed; ReportVisiblePatch fills in list positions.
    std::fill(m_patchIndex.begin(), m_patchIndex.end(), -1);
    m_cameraX = int(descr->viewPos.x);
    m_cameraY = int(descr->viewPos.y);
    const float range = float(RenderConfig::ShadowRange);
    m_shadowRangeSq = int(range * range);
    // Horizon water is in hundredths; when it is above ShadowUnderwaterHeight it is lowered by
    // that much: 5000 and 1600 give a clip height of 34.
    m_clipHeight = float(m_horizonWater) * 0.01f;
    if (m_clipHeight > float(int(ShadowUnderwaterHeight)) * 0.01f)
        m_clipHeight -= float(int(ShadowUnderwaterHeight)) * 0.01f;
    descr->visPatches.clear();
    m_scene = descr;
    const float world = float(m_worldSize) * 0.01f;
    // The root box spans the world square in x and y; each node fills in its own z.
    CalcVis_r(0, AABB{D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(world, world, 0)}, 0x0FFFFFFF, 0, 0, m_S - 1, false);
    m_scene = nullptr;
    // Occlusion culling visits the patches nearest first too.
    if (int(SortVis) != 0 || Terrain::EnableOC.m_Value != 0)
        std::sort(descr->visPatches.begin(), descr->visPatches.end(),
                  [](const VisPatch& a, const VisPatch& b) { return a.distanceSq < b.distanceSq; });
}

void TerrainVis::CalcVis_r(int node, AABB box, int planeMask, int x, int y, int side, bool inherited)
{
    QTNode& n = m_nodes[size_t(node)];
    box.min.z = n.minHeight;
    box.max.z = n.maxHeight;
    // A box reaching above the clip height loses its part below it before the frustum test.
    if (box.max.z > m_clipHeight)
        box.min.z = std::max(box.min.z, m_clipHeight);
    const int r = m_scene->cullFrustum.TestAABB(box, planeMask);
    // The whole subtree is outside the frustum.
    if (r == Frustum::kOutside)
        return;
    // Reflection passes also drop boxes whose reflection cannot land on water.
    if (m_scene->isReflection && !IsReflected(box))
        return;
    const int w = m_terrain->GetWidth(), h = m_terrain->GetHeight();
    // L is the node's side in patches; blocks are 2, 4, 8 or 16 patches wide, and k = Log2(L) - 1
    // picks their distance and debug colour.
    const int L = side / 16;
    const int minLod = RenderConfig::MinTerrainLOD, maxLod = RenderConfig::MaxTerrainLOD;
    if ((L == 2 || L == 4 || L == 8 || L == 16) && int(RenderConfig::BuildTerrainLOD) != 0 &&
        int(RenderConfig::UseTerrainLOD) != 0 && minLod <= L && L <= maxLod)
    {
        const int k = Log2(L) - 1;
        // Distance threshold for this size, scaled by DistanceModifier as a percentage capped at
        // 100.
        const float D = float(RenderConfig::LODDistance[k]) * std::min(float(RenderConfig::DistanceModifier), 100.0f) / 100.0f;
        const float T = RenderConfig::LODToleranceTerrain;
        auto axis = [](int c, float lo, float hi) {
            const float v = float(c);
            return v < float(int(lo)) ? float(int(lo)) - v : v > float(int(hi)) ? v - float(int(hi)) : 0.0f;
        };
        const float dx = axis(m_cameraX, box.min.x, box.max.x), dy = axis(m_cameraY, box.min.y, box.max.y);
        // Squared xy distance from the camera to the box, zero inside, with the box edges
        // truncated to whole units.
        const float d2 = dx * dx + dy * dy;
        if (L == minLod || D * D < d2)
        {
            if (int(RenderConfig::TerrainAABB) != 0 && !m_scene->isReflection)
            {
                static const unsigned colours[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF000000u};
                RenderDelayedAABB(&box, colours[k], true, false);
            }
            // Blocks must lie wholly inside the map. Between D and D + T the previous choice
            // holds: with D = 100 and T = 20, a camera 110 away keeps a block that was one last
            // time and no ancestor covered, while at 125 the block is taken anyway; at L == minLod
            // it is taken at any distance.
            if (x + side < w && y + side < h &&
                (L == minLod || (D + T) * (D + T) < d2 || (n.lod != 0 && !inherited)))
            {
                n.lod = 1;
                ReportVisiblePatch(x / 16, y / 16, L, r, n.minHeight, n.maxHeight);
                return;
            }
        }
    }
    // A single patch not covered by a block is reported at size 1 unless the TPatch filter
    // excludes it or it lies on the last row or column.
    if (side < 32)
    {
        if (int(TPatchX) != 0 && int(TPatchY) != 0 && (x / 16 != int(TPatchX) || y / 16 != int(TPatchY)))
            return;
        if (int(RenderConfig::TerrainAABB) != 0 && (m_scene->isReflection || m_scene->isShadow))
            RenderDelayedAABB(&box, 0xFFFFFFFFu, true, false);
        if (x < w - 1 && y < h - 1)
            ReportVisiblePatch(x / 16, y / 16, 1, r, n.minHeight, n.maxHeight);
        return;
    }
    // inherited tells the children that this node or an ancestor was a block last time, which
    // turns off their hysteresis; this node's flag is cleared because it is being split.
    inherited = inherited || n.lod != 0;
    n.lod = 0;
    const int half = side / 2;
    const float mx = (box.min.x + box.max.x) * 0.5f, my = (box.min.y + box.max.y) * 0.5f;
    auto quarter = [&](float x0, float y0, float x1, float y1) {
        return AABB{D3DXVECTOR3(x0, y0, 0), D3DXVECTOR3(x1, y1, 0)};
    };
    // Children take this node's test result as their plane mask; the visit order 1, 2, 4, 3 goes
    // round the four quarters.
    CalcVis_r(4 * node + 1, quarter(box.min.x, box.min.y, mx, my), r, x, y, half, inherited);
    CalcVis_r(4 * node + 2, quarter(mx, box.min.y, box.max.x, my), r, x + half, y, half, inherited);
    CalcVis_r(4 * node + 4, quarter(mx, my, box.max.x, box.max.y), r, x + half, y + half, half, inherited);
    CalcVis_r(4 * node + 3, quarter(box.min.x, my, mx, box.max.y), r, x, y + half, half, inherited);
}

float TerrainVis::DistanceSq(int column, int row, int size) const
{
    // 32 units per patch; squared xy distance from the view position to the square of size
    // patches, zero inside.
    auto axis = [](float c, float lo, float hi) { return c < lo ? lo - c : c > hi ? c - hi : 0.0f; };
    const float dx = axis(m_scene->viewPos.x, 32.0f * float(column), 32.0f * float(column + size));
    const float dy = axis(m_scene->viewPos.y, 32.0f * float(row), 32.0f * float(row + size));
    return dx * dx + dy * dy;
}

void TerrainVis::ReportVisiblePatch(int px, int py, int size, int planeMask, float minH, float maxH)
{
    std::vector<VisPatch>& list = m_scene->visPatches;
    int c0 = px, c1 = px, r0 = py, r1 = py;
    // A single patch in a normal pass lists itself and up to eight neighbours, clipped to the map.
    if (size == 1 && !m_scene->isReflection)
    {
        c0 = std::max(0, px - 1);
        c1 = std::min(m_patchesX - 1, px + 1);
        r0 = std::max(0, py - 1);
        r1 = std::min(m_patchesY - 1, py + 1);
    }
    else
    {
        // A block claims the other patches it covers with the marker m_n * m_n so they are not
        // listed again; only its corner patch gets an entry.
        for (int r = py; r < std::min(m_n, py + size); ++r)
            for (int c = px; c < std::min(m_n, px + size); ++c)
                if (c != px || r != py)
                    m_patchIndex[size_t(r) * m_n + c] = m_n * m_n;
    }
    for (int c = c0; c <= c1; ++c)
        for (int r = r0; r <= r1; ++r)
        {
            int& index = m_patchIndex[size_t(r) * m_n + c];
            // Cells already listed or claimed by a block are skipped; a patch first added as a
            // neighbour keeps its list position.
            if (index != -1)
                continue;
            index = int(list.size());
            VisPatch patch;
            patch.cellX = c;
            patch.cellY = r;
            patch.minHeight = minH;
            patch.maxHeight = maxH;
            patch.distanceSq = DistanceSq(c, r, 1);
            patch.planeMask = 0x0FFFFFFF;
            patch.size = 1;
            patch.flag = 0;
            list.push_back(patch);
        }
    const int index = m_patchIndex[size_t(py) * m_n + px];
    // Only an index inside the list is updated; the block marker is not.
    if (index < 0 || index >= int(list.size()))
        return;
    VisPatch& patch = list[size_t(index)];
    // Bit 1 marks a reported patch; entries added only as neighbours keep flag 0.
    patch.flag |= 1;
    patch.planeMask = uint32_t(planeMask);
    patch.size = size;
    patch.minHeight = minH;
    patch.maxHeight = maxH;
    patch.distanceSq = DistanceSq(px, py, size);
    auto gap = [](int d) { return d > 0 ? d : 0; };
    // Per-axis gap from the camera to the block's square, from its centre minus half its width:
    // patch 0 of size 1 with the camera at x = 50 gives 50 - 16 - 16 = 18.
    const int dx = gap(std::abs(32 * px + 16 * size - m_cameraX) - 16 * size);
    const int dy = gap(std::abs(32 * py + 16 * size - m_cameraY) - 16 * size);
    // Bit 2 is set when the block lies within the shadow range.
    if (dx * dx + dy * dy < m_shadowRangeSq)
        patch.flag |= 2;
    else
        patch.flag &= ~2u;
}

bool TerrainVis::IsReflected(const AABB& box) const
{
    if (int(RenderConfig::CullReflection) == 0)
        return true;
    const float W = m_mostVisibleWater;
    const D3DXVECTOR3 e = m_scene != nullptr ? m_scene->eyePos : D3DXVECTOR3(0, 0, 0);
    // With the eye below the water, or the box wholly below it, there is no reflection to see.
    if (e.z < W || box.max.z < W)
        return false;
    const float bottom = std::max(box.min.z, W);
    // For a box height z, t = (z - W) / ((e.z - W) + (z - W)) is where the line from the mirrored
    // point to the eye crosses the water plane, as a fraction toward the eye: with W = 0, e.z = 10
    // and z = 10, t = 0.5.
    const float d1 = e.z + bottom - 2 * W, d2 = e.z + box.max.z - 2 * W;
    const float t1 = d1 != 0 ? (bottom - W) / d1 : 0.0f, t2 = d2 != 0 ? (box.max.z - W) / d2 : 0.0f;
    float lo[2] = {1e6f, 1e6f}, hi[2] = {0.0f, 0.0f};
    for (float t : {t1, t2})
        for (int a = 0; a < 2; ++a)
        {
            const float eye = a == 0 ? e.x : e.y;
            for (float v : {a == 0 ? box.min.x : box.min.y, a == 0 ? box.max.x : box.max.y})
            {
                // The crossing's x or y for each box corner, at both the bottom and the top,
                // gathered into a rectangle.
                const float p = v + (eye - v) * t;
                lo[a] = std::min(lo[a], p);
                hi[a] = std::max(hi[a], p);
            }
        }
    // Render units back to world units (times 100), clamped so the int conversion cannot overflow.
    auto units = [](float m) { return int(std::clamp(m * 100.0f + 0.1f, -2e9f, 2e9f)); };
    // The rectangle is tested for water cells only.
    return TestForWater(YOK::Box(YOK::Point(units(lo[0]), units(lo[1]), INT_MAX),
                                 YOK::Point(units(hi[0]), units(hi[1]), INT_MAX)),
                        false);
}

uint8_t TerrainVis::GetMaskCell(int level, int x, int y) const
{
    // Row width at a level is the base width shifted down, never below one.
    return m_mask[size_t(level)][size_t(y) * std::max(1, m_maskW >> level) + x];
}

void TerrainVis::InvalidateWaterMask(const YOK::Box& box)
{
    if (box.IsEmpty() || m_maskW == 0 || m_maskH == 0)
        return;
    const int w = m_terrain->GetWidth(), h = m_terrain->GetHeight();
    const int sizeX = m_terrain->GetSizeX(), sizeY = m_terrain->GetSizeY();
    // Sample range of the box at 200 units per sample, clipped to the map; mask cells are 4
    // samples wide.
    const int kx0 = std::max(0, box.min.x / 200), ky0 = std::max(0, box.min.y / 200);
    const int kx1 = std::min(w, (box.max.x + 199) / 200), ky1 = std::min(h, (box.max.y + 199) / 200);
    if (kx0 >= kx1 || ky0 >= ky1)
        return;
    int cx0 = kx0 * 200 / 800, cy0 = ky0 * 200 / 800;
    int cx1 = std::min(m_maskW, (kx1 * 200 + 799) / 800), cy1 = std::min(m_maskH, (ky1 * 200 + 799) / 800);
    std::vector<uint8_t>& level0 = m_mask[0];
    // The covered cells of level 0 are cleared before marking, so bits from old heights vanish.
    for (int y = cy0; y < cy1; ++y)
        std::fill_n(&level0[size_t(y) * m_maskW + cx0], std::max(0, cx1 - cx0), uint8_t(0));
    const unsigned short* heights = m_terrain->GetVisibleHeightMap();
    auto mark = [&](int px, int py, uint8_t bit) {
        const int cx = px / 800, cy = py / 800;
        if (px >= 0 && py >= 0 && cx < m_maskW && cy < m_maskH)
            level0[size_t(cy) * m_maskW + cx] |= bit;
    };
    for (int j = ky0; j < ky1; ++j)
        for (int k = kx0; k < kx1; ++k)
        {
            const int water =
                m_terrain->GetWaterHeight(YOK::Point(std::min(200 * k, sizeX - 1), std::min(200 * j, sizeY - 1)));
            // Bit 1 flags water above the ground at this sample, bit 2 ground at or above the
            // water.
            const uint8_t bit = water <= heights[size_t(j) * w + k] ? 2 : 1;
            // Each sample marks the cells holding the points one sample away diagonally, staying
            // inside the updated range, so a cell also learns of water just past its border.
            const int xs[2] = {k > kx0 ? 200 * k - 200 : 200 * k, k < kx1 - 1 ? 200 * k + 200 : 200 * k};
            const int ys[2] = {j > ky0 ? 200 * j - 200 : 200 * j, j < ky1 - 1 ? 200 * j + 200 : 200 * j};
            for (int yy : ys)
                for (int xx : xs)
                    mark(xx, yy, bit);
        }
    for (int l = 1; l < m_maskLevels; ++l)
    {
        // Each level halves the range, rounding outward, and rebuilds its cells as the OR of their
        // 2 x 2 children.
        cx0 /= 2;
        cy0 /= 2;
        cx1 = (cx1 + 1) / 2;
        cy1 = (cy1 + 1) / 2;
        const int pw = m_maskW >> (l - 1), cw = m_maskW >> l;
        const std::vector<uint8_t>& parent = m_mask[size_t(l - 1)];
        std::vector<uint8_t>& child = m_mask[size_t(l)];
        for (int y = cy0; y < cy1; ++y)
            for (int x = cx0; x < cx1; ++x)
                child[size_t(y) * cw + x] = uint8_t(parent[size_t(2 * y) * pw + 2 * x] | parent[size_t(2 * y) * pw + 2 * x + 1] |
                                                    parent[size_t(2 * y + 1) * pw + 2 * x] |
                                                    parent[size_t(2 * y + 1) * pw + 2 * x + 1]);
    }
}

bool TerrainVis::TestForWater(const YOK::Box& box, bool land) const
{
    // Box to cell range at 800 units per cell; coordinates below -799 map to cell 0, and the end
    // uses 64-bit maths so adding 799 cannot overflow.
    const int x0 = box.min.x < -799 ? 0 : std::max(0, box.min.x / 800);
    const int y0 = box.min.y < -799 ? 0 : std::max(0, box.min.y / 800);
    const int x1 = std::min(int((int64_t(box.max.x) + 799) / 800), m_maskW);
    const int y1 = std::min(int((int64_t(box.max.y) + 799) / 800), m_maskH);
    if (x0 >= x1 || y0 >= y1)
        return false;
    const uint8_t bit = land ? 2 : 1;
    // Aligned power-of-two blocks read from the level where one cell covers the block.
    for (int y = y0; y < y1;)
    {
        // Block size: the largest power of two dividing the start, capped at the top level, then
        // halved until it fits. For x from 4 to 11 with a cap of 8 this gives blocks [4, 8), [8,
        // 10), [10, 11).
        int sy = y == 0 ? 1 << (m_maskLevels - 1) : std::min(1 << (m_maskLevels - 1), y & -y);
        while (y + sy > y1)
            sy /= 2;
        for (int x = x0; x < x1;)
        {
            int sx = x == 0 ? 1 << (m_maskLevels - 1) : std::min(1 << (m_maskLevels - 1), x & -x);
            while (x + sx > x1)
                sx /= 2;
            // The smaller side sets the level, and the other side is covered in steps of that
            // level's cells.
            const int level = std::min(Log2(sx), Log2(sy));
            const int side = 1 << level;
            for (int yy = y; yy < y + sy; yy += side)
                for (int xx = x; xx < x + sx; xx += side)
                    if (GetMaskCell(level, xx >> level, yy >> level) & bit)
                        return true;
            x += sx;
        }
        y += sy;
    }
    return false;
}

bool TerrainVis::TestPatchForWater(int x, int y, int sizeLog, bool land) const
{
    // x >> sizeLog indexes level PatchMaskLevel + sizeLog, so x counts cells of level
    // PatchMaskLevel; a level beyond the pyramid or a coordinate outside it answers false.
    const int level = PatchMaskLevel + sizeLog;
    if (level >= m_maskLevels || x < 0 || y < 0)
        return false;
    const int cx = x >> sizeLog, cy = y >> sizeLog;
    if (cx >= (m_maskW >> level) || cy >= (m_maskH >> level))
        return false;
    return (GetMaskCell(level, cx, cy) & (land ? 2 : 1)) != 0;
}

bool TerrainVis::TestPointForWater(const YOK::Point& p, int level) const
{
    if (m_maskW == 0 || m_maskH == 0)
        return false;
    level = std::clamp(level, 0, m_maskLevels - 1);
    // The point is clamped into the mask and scaled to the level; only the water bit is tested.
    const int cx = (p.x < -799 ? 0 : std::clamp(p.x / 800, 0, m_maskW - 1)) >> level;
    const int cy = (p.y < -799 ? 0 : std::clamp(p.y / 800, 0, m_maskH - 1)) >> level;
    return (GetMaskCell(level, cx, cy) & 1) != 0;
}

void TerrainVis::AddToSceneGraph(IRenderObj* obj, float x, float y)
{
    // Render units to world units (times 100), 3200 world units per patch, clamped to the grid.
    const int column = std::clamp(int(x * 100.0f / 3200.0f), 0, m_n - 1);
    const int row = std::clamp(int(y * 100.0f / 3200.0f), 0, m_n - 1);
    std::lock_guard lock(m_sceneLock);
    const unsigned index = obj->GetSceneGraphIndex();
    // The scene index packs row in bits 0..7, column in 8..15 and the position in that cell's list
    // from bit 16; all ones means not in the graph.
    if (index != 0xFFFFFFFFu)
    {
        // Already in this cell: nothing to do.
        if (int(index & 0xFF) == row && int((index >> 8) & 0xFF) == column)
            return;
        const size_t oldRow = index & 0xFF, oldColumn = (index >> 8) & 0xFF, at = index >> 16;
        if (oldRow < size_t(m_n) && oldColumn < size_t(m_n))
        {
            std::vector<IRenderObj*>& old = m_patchLists[oldRow * m_n + oldColumn];
            if (at < old.size() && old[at] == obj)
            {
                // Swap-remove: the last object takes the freed place and inherits the old index,
                // with its row, column and position.
                old[at] = old.back();
                old[at]->SetSceneGraphIndex(index);
                old.pop_back();
            }
        }
        obj->SetSceneGraphIndex(0xFFFFFFFFu);
    }
    std::vector<IRenderObj*>& list = m_patchLists[size_t(row) * m_n + column];
    // A full cell leaves the object outside the graph with its index cleared.
    if (list.size() >= MaxPatchObjects)
        return;
    obj->SetSceneGraphIndex(unsigned(row) | unsigned(column) << 8 | unsigned(list.size()) << 16);
    list.push_back(obj);
}

void TerrainVis::RemoveFromSceneGraph(IRenderObj* obj)
{
    std::lock_guard lock(m_sceneLock);
    const unsigned index = obj->GetSceneGraphIndex();
    if (index == 0xFFFFFFFFu)
        return;
    // Same swap-remove as AddToSceneGraph; the list entry is checked against obj, so a stale index
    // cannot remove another object.
    const size_t row = index & 0xFF, column = (index >> 8) & 0xFF, at = index >> 16;
    if (row < size_t(m_n) && column < size_t(m_n))
    {
        std::vector<IRenderObj*>& list = m_patchLists[row * m_n + column];
        if (at < list.size() && list[at] == obj)
        {
            list[at] = list.back();
            list[at]->SetSceneGraphIndex(index);
            list.pop_back();
        }
    }
    obj->SetSceneGraphIndex(0xFFFFFFFFu);
}

void TerrainVis::ClearSceneGraph()
{
    // Each listed object's index is reset before its list is emptied.
    for (std::vector<IRenderObj*>& list : m_patchLists)
    {
        for (IRenderObj* obj : list)
            obj->SetSceneGraphIndex(0xFFFFFFFFu);
        list.clear();
    }
}

std::vector<IRenderObj*> TerrainVis::GetPatchRenderObjects(int column, int row) const
{
    std::lock_guard lock(m_sceneLock);
    if (column < 0 || row < 0 || column >= m_n || row >= m_n)
        return {};
    // Returns a copy taken under the lock.
    return m_patchLists[size_t(row) * m_n + column];
}

} // namespace QV
