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
class LuaInt;
}

namespace QV
{

class IRenderObj;
class TSceneDescr;
struct AABB;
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

    // "qv.SortVis", "qv.ShadowUnderwaterHeight", and the debug patch "qv.TPatchX" / "qv.TPatchY".
    static ZEK::LuaInt SortVis;
    static ZEK::LuaInt ShadowUnderwaterHeight;
    static ZEK::LuaInt TPatchX;
    static ZEK::LuaInt TPatchY;

    static constexpr int MaxMaskLevels = 7;
    static constexpr int PatchMaskLevel = 2;
    static constexpr size_t MaxPatchObjects = 65534;

    explicit TerrainVis(ZEK::Terrain* terrain);
    TerrainVis(const TerrainVis&) = delete;
    TerrainVis& operator=(const TerrainVis&) = delete;

    // Fills the scene's visible-patch list: full-detail patches with their neighbours, or LOD blocks.
    void CalcVis(TSceneDescr* descr);
    // Whether the box (metres) can show in the water reflection seen from the scene's eye.
    bool IsReflected(const AABB& box) const;
    // The reflection's water level (metres) and the horizon water level (world units).
    void SetMostVisibleWaterLevel(float metres) { m_mostVisibleWater = metres; }
    void SetHorizonWaterLevel(int units) { m_horizonWater = units; }
    int GetPatchIndex(int column, int row) const { return m_patchIndex[size_t(row) * m_n + column]; }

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
    void CalcVis_r(int node, AABB box, int planeMask, int x, int y, int side, bool inherited);
    void ReportVisiblePatch(int px, int py, int size, int planeMask, float minH, float maxH);
    float DistanceSq(int column, int row, int size) const;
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
    std::vector<int> m_patchIndex;
    TSceneDescr* m_scene = nullptr;
    int m_cameraX = 0;
    int m_cameraY = 0;
    int m_shadowRangeSq = 0;
    float m_clipHeight = 0.0f;
    float m_mostVisibleWater = 0.0f;
    int m_horizonWater = 0;
    int m_worldSize = 0;
    int m_maskW = 0;
    int m_maskH = 0;
    int m_maskLevels = 0;
    std::vector<std::vector<uint8_t>> m_mask;
};

} // namespace QV
