/*
 * Holds terrain visibility data. A complete quadtree gives height bounds over the samples padded
 * to a power-of-two span, with each leaf covering 16 sample spans. A pyramid of water and land
 * masks uses cells 800 game units wide, and per-patch lists hold render objects. Samples are 200
 * game units apart and heights are scaled by 0.01. The constructor builds all three.
 * InvalidateHeight and InvalidateWaterMask refresh regions after edits, the Test methods query the
 * mask, and the scene lists are guarded by m_sceneLock, with each object's place in them packed
 * into the object's own index.
 */
#include "qvTerrainVis.h"

#include "reRenderConfig.h"
#include "reRenderObj.h"
#include "World/zekTerrain.h"

#include <algorithm>
#include <bit>
#include <climits>

namespace QV
{

namespace
{

// Rounds up to a power of two: 100 becomes 128, and anything up to 1 becomes 1. Log2 below rounds
// down: 100 gives 6 and 128 gives 7.
int CeilPow2(int v)
{
    return v <= 1 ? 1 : int(std::bit_ceil(unsigned(v)));
}

int Log2(int v)
{
    return v <= 1 ? 0 : int(std::bit_width(unsigned(v))) - 1;
}

float Margin()
{
    // MaxVisHeight is cut to a whole number and then added above every stored maximum.
    return float(int(RenderConfig::MaxVisHeight));
}

} // namespace

TerrainVis::TerrainVis(ZEK::Terrain* terrain) : m_terrain(terrain)
{
    const int w = terrain->GetWidth(), h = terrain->GetHeight();
    m_patchesX = w / 16;
    m_patchesY = h / 16;
    const int samples = std::max(w, h);
    // For 300 samples: max(299, 16) = 299 rounds up to 512, so m_S = 513, m_n = 32 and m_levels =
    // 6.
    m_S = CeilPow2(std::max(samples - 1, 16)) + 1;
    m_n = (m_S - 1) / 16;
    m_levels = Log2(m_n) + 1;
    int count = 0;
    // The node count is the sum of 4^l over the levels, 1365 for 6 levels. Its 1024 leaves match
    // the 32 x 32 patch lists.
    for (int l = 0, side = 1; l < m_levels; ++l, side *= 2)
        count += side * side;
    m_nodes.resize(size_t(count));
    // The root is at depth 1 and spans m_S - 1 samples. Leaves are reached at depth m_levels with
    // a side of 16.
    BuildQuadTree(0, 1, 0, 0, m_S - 1);
    m_patchLists.resize(size_t(m_n) * m_n);

    const int sizeX = terrain->GetSizeX(), sizeY = terrain->GetSizeY();
    // Mask cells are 800 units wide, rounded up to a power of two. A size of 60000 gives 75 cells,
    // which rounds up to 128.
    m_maskW = sizeX <= 0 ? 0 : CeilPow2((sizeX + 799) / 800);
    m_maskH = sizeY <= 0 ? 0 : CeilPow2((sizeY + 799) / 800);
    m_maskLevels = std::min({Log2(m_maskW), Log2(m_maskH), MaxMaskLevels});
    // There is always at least one mask level. Level l is max(1, W >> l) by max(1, H >> l) cells.
    m_maskLevels = std::max(1, m_maskLevels);
    for (int l = 0; l < m_maskLevels; ++l)
        m_mask.emplace_back(size_t(std::max(1, m_maskW >> l)) * std::max(1, m_maskH >> l), 0);
    // Invalidating the whole world fills the mask for the first time.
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
    // Water can only raise the maximum. If the range holds no samples, lo stays INT_MAX.
    hi = std::max(hi, WaterAt(waterX, waterY));
    for (int y = y0; y <= std::min(y1, h - 1); ++y)
        for (int x = x0; x <= std::min(x1, w - 1); ++x)
        {
            const int v = heights[size_t(y) * w + x];
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
}

// The children of node n sit at 4n+1 to 4n+4, so the tree needs no pointers.
void TerrainVis::BuildQuadTree(int node, int depth, int x, int y, int side)
{
    QTNode& n = m_nodes[size_t(node)];
    if (depth == m_levels)
    {
        n.lod = 1;
        // Leaves beyond the real terrain get 0 and 0, without the margin.
        if (x >= m_terrain->GetWidth() || y >= m_terrain->GetHeight())
        {
            n.minHeight = n.maxHeight = 0.0f;
            return;
        }
        int lo = INT_MAX, hi = 0;
        // The range includes the far edge, so neighbouring leaves share a border row. Water is
        // sampled at the leaf's centre: a leaf at x = 32 samples water at x = 8000.
        LeafBounds(x, y, x + side, y + side, (x + 8) * 200, (y + 8) * 200, lo, hi);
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
    // Game units map to sample indices, rounding the minimum down and the maximum up, so x from
    // 450 to 1000 becomes samples 2 to 5.
    const int bx0 = std::max(0, box.min.x / 200), by0 = std::max(0, box.min.y / 200);
    const int bx1 = std::min((box.max.x + 199) / 200, m_terrain->GetWidth() - 1);
    const int by1 = std::min((box.max.y + 199) / 200, m_terrain->GetHeight() - 1);
    InvalidateHeight_r(0, 0, 0, m_S - 1, bx0, by0, bx1, by1);
}

void TerrainVis::InvalidateHeight_r(int node, int x, int y, int side, int bx0, int by0, int bx1, int by1)
{
    // Skips nodes that do not touch the range (inclusive bounds).
    if (x > bx1 || x + side < bx0 || y > by1 || y + side < by0)
        return;
    QTNode& n = m_nodes[size_t(node)];
    // Side 16 is the leaf level.
    if (side <= 16)
    {
        const int x0 = std::max(x, bx0), y0 = std::max(y, by0);
        const int x1 = std::min(x + side, bx1), y1 = std::min(y + side, by1);
        // The stored bounds are converted back to whole units, with the margin removed, and then
        // widened by the changed samples. So these bounds only grow here, and a lowered height
        // never shrinks them.
        int lo = int(n.minHeight * 100.0f + 0.5f);
        int hi = int((n.maxHeight - Margin()) * 100.0f + 0.5f);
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
    // Parents along the path are recomputed from their four children.
    n.minHeight = m_nodes[size_t(4 * node + 1)].minHeight;
    n.maxHeight = m_nodes[size_t(4 * node + 1)].maxHeight;
    for (int c = 2; c <= 4; ++c)
    {
        n.minHeight = std::min(n.minHeight, m_nodes[size_t(4 * node + c)].minHeight);
        n.maxHeight = std::max(n.maxHeight, m_nodes[size_t(4 * node + c)].maxHeight);
    }
}

uint8_t TerrainVis::GetMaskCell(int level, int x, int y) const
{
    return m_mask[size_t(level)][size_t(y) * std::max(1, m_maskW >> level) + x];
}

void TerrainVis::InvalidateWaterMask(const YOK::Box& box)
{
    if (box.IsEmpty() || m_maskW == 0 || m_maskH == 0)
        return;
    const int w = m_terrain->GetWidth(), h = m_terrain->GetHeight();
    const int sizeX = m_terrain->GetSizeX(), sizeY = m_terrain->GetSizeY();
    const int kx0 = std::max(0, box.min.x / 200), ky0 = std::max(0, box.min.y / 200);
    const int kx1 = std::min(w, (box.max.x + 199) / 200), ky1 = std::min(h, (box.max.y + 199) / 200);
    if (kx0 >= kx1 || ky0 >= ky1)
        return;
    // Sample indices map to cells: sample 10 is at 2000 units, which is cell 2.
    int cx0 = kx0 * 200 / 800, cy0 = ky0 * 200 / 800;
    int cx1 = std::min(m_maskW, (kx1 * 200 + 799) / 800), cy1 = std::min(m_maskH, (ky1 * 200 + 799) / 800);
    std::vector<uint8_t>& level0 = m_mask[0];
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
            // Bit 2 marks ground at or above the water, and bit 1 marks water above the ground.
            const uint8_t bit = water <= heights[size_t(j) * w + k] ? 2 : 1;
            // Each sample marks the cells under its neighbours 200 units away, clipped to the
            // invalidated range, so a cell next to a wet sample is flagged too.
            const int xs[2] = {k > kx0 ? 200 * k - 200 : 200 * k, k < kx1 - 1 ? 200 * k + 200 : 200 * k};
            const int ys[2] = {j > ky0 ? 200 * j - 200 : 200 * j, j < ky1 - 1 ? 200 * j + 200 : 200 * j};
            for (int yy : ys)
                for (int xx : xs)
                    mark(xx, yy, bit);
        }
    for (int l = 1; l < m_maskLevels; ++l)
    {
        cx0 /= 2;
        cy0 /= 2;
        // The far end rounds up when halved, so 5 becomes 3 and an odd border cell is still
        // rebuilt.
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
    // Cells are taken as a half-open range. Minimums below -799 clamp to 0.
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
        // x & -x is the largest aligned power of two at x, capped at the top level and halved
        // until it fits. For cells 3 to 8 this gives blocks of 1 and 4.
        int sy = y == 0 ? 1 << (m_maskLevels - 1) : std::min(1 << (m_maskLevels - 1), y & -y);
        while (y + sy > y1)
            sy /= 2;
        for (int x = x0; x < x1;)
        {
            int sx = x == 0 ? 1 << (m_maskLevels - 1) : std::min(1 << (m_maskLevels - 1), x & -x);
            while (x + sx > x1)
                sx /= 2;
            // Each block is read at the level of its shorter side, so an oblong block checks
            // several cells.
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
    // Patch coordinates map to the mask level PatchMaskLevel + sizeLog. Levels and cells outside
    // the mask return false.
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
    // The point is clamped into the mask, and only the water bit is tested.
    level = std::clamp(level, 0, m_maskLevels - 1);
    const int cx = (p.x < -799 ? 0 : std::clamp(p.x / 800, 0, m_maskW - 1)) >> level;
    const int cy = (p.y < -799 ? 0 : std::clamp(p.y / 800, 0, m_maskH - 1)) >> level;
    return (GetMaskCell(level, cx, cy) & 1) != 0;
}

void TerrainVis::AddToSceneGraph(IRenderObj* obj, float x, float y)
{
    // Camera units are converted to game units and divided by 3200 per patch, then clamped into
    // the grid.
    const int column = std::clamp(int(x * 100.0f / 3200.0f), 0, m_n - 1);
    const int row = std::clamp(int(y * 100.0f / 3200.0f), 0, m_n - 1);
    std::lock_guard lock(m_sceneLock);
    const unsigned index = obj->GetSceneGraphIndex();
    // The index packs the row in bits 0 to 7, the column in bits 8 to 15 and the list position in
    // bits 16 and up. Row 3, column 5, position 2 gives 0x20503, and 0xFFFFFFFF means the object
    // is in no list.
    if (index != 0xFFFFFFFFu)
    {
        // An object already in this patch is left where it is.
        if (int(index & 0xFF) == row && int((index >> 8) & 0xFF) == column)
            return;
        std::vector<IRenderObj*>& old = m_patchLists[size_t(index & 0xFF) * m_n + ((index >> 8) & 0xFF)];
        const size_t at = index >> 16;
        if (at < old.size() && old[at] == obj)
        {
            // Swap-remove: the moved last object inherits the removed object's index, so its
            // stored position stays correct.
            old[at] = old.back();
            old[at]->SetSceneGraphIndex(index);
            old.pop_back();
        }
        obj->SetSceneGraphIndex(0xFFFFFFFFu);
    }
    std::vector<IRenderObj*>& list = m_patchLists[size_t(row) * m_n + column];
    // When the list is full, the object ends up in no list.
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
    const size_t row = index & 0xFF, column = (index >> 8) & 0xFF, at = index >> 16;
    if (row < size_t(m_n) && column < size_t(m_n))
    {
        std::vector<IRenderObj*>& list = m_patchLists[row * m_n + column];
        // The position is trusted only if that entry really holds this object.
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
    // Every listed object's index is reset to "in no list".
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
    // Returns a copy made under the lock. Coordinates outside the grid give an empty list.
    return m_patchLists[size_t(row) * m_n + column];
}

} // namespace QV
