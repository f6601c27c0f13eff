#pragma once

// Terrain visibility structures: the quadtree of height bounds over the patches, the water mask pyramid over
// 800-unit cells (bit 1 water, bit 2 land) and the per-patch lists of render objects.

#include "crBox.h"

#include <cstdint>
#include <mutex>
#include <vector>

namespace ZEK
{
class Terrain;
}

namespace QV
{

class IRenderObj;
struct VisPatch;

class TerrainVis
{
  public:
    struct QTNode
    {
        float minHeight = 0.0f;  // metres
        float maxHeight = 0.0f;  // metres, with the visibility margin
        uint8_t lod = 0;
    };

    static constexpr int MaxMaskLevels = 7;
    static constexpr int PatchMaskLevel = 2;
    static constexpr size_t MaxPatchObjects = 65534;

    explicit TerrainVis(ZEK::Terrain* terrain);
    TerrainVis(const TerrainVis&) = delete;
    TerrainVis& operator=(const TerrainVis&) = delete;

    // Bounds only grow: a lowered hill keeps its old maximum.
    void InvalidateHeight(const YOK::Box& box);
    void InvalidateWaterMask(const YOK::Box& box);

    bool TestForWater(const YOK::Box& box, bool land) const;
    bool TestPatchForWater(int x, int y, int sizeLog, bool land) const;
    bool TestPointForWater(const YOK::Point& p, int level) const;

    void AddToSceneGraph(IRenderObj* obj, float x, float y);
    void RemoveFromSceneGraph(IRenderObj* obj);
    void ClearSceneGraph();
    // Copy of a patch's list, taken under the scene lock.
    std::vector<IRenderObj*> GetPatchRenderObjects(int column, int row) const;

    int GetS() const { return m_S; }
    int GetN() const { return m_n; }
    int GetLevels() const { return m_levels; }
    int GetNodeCount() const { return int(m_nodes.size()); }
    const QTNode& GetNode(int i) const { return m_nodes[size_t(i)]; }
    int GetMaskWidth() const { return m_maskW; }
    int GetMaskHeight() const { return m_maskH; }
    int GetMaskLevels() const { return m_maskLevels; }
    uint8_t GetMaskCell(int level, int x, int y) const;

  private:
    void BuildQuadTree(int node, int depth, int x, int y, int side);
    void InvalidateHeight_r(int node, int x, int y, int side, int bx0, int by0, int bx1, int by1);
    void LeafBounds(int x0, int y0, int x1, int y1, int waterX, int waterY, int& lo, int& hi) const;
    int WaterAt(int x, int y) const;

    mutable std::mutex m_sceneLock;
    ZEK::Terrain* m_terrain;
    std::vector<QTNode> m_nodes;
    int m_levels = 0;
    int m_n = 0;
    int m_S = 0;
    int m_patchesX = 0;
    int m_patchesY = 0;
    std::vector<std::vector<IRenderObj*>> m_patchLists;
    int m_maskW = 0;
    int m_maskH = 0;
    int m_maskLevels = 0;
    std::vector<std::vector<uint8_t>> m_mask;
};

} // namespace QV
