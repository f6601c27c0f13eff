#pragma once

// The contents of the terrain's vertex and index buffers: the shared 17 x 17 grid and its strip, the constant
// water grid, per-patch height records in a pool of slots allocated by camera distance, LOD blocks with skirts,
// water vertices and the water index heap (kept in main memory so that it can grow).

#include "crBWList.h"

#include <d3dx9math.h>

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace ZEK
{
class Terrain;
}

namespace QV
{

// Per patch: the wet triangles' range in the water heap.
struct LayerInfoRGBA
{
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t unused = 0;
};

struct LodVertex
{
    float x, y, z;
    uint32_t normal;
};
static_assert(sizeof(LodVertex) == 16);

class TerrainVb
{
  public:
    static constexpr int GridVertices = 289;
    static constexpr int LodVertices = 361;
    static constexpr int LodIndices = 1944;
    static constexpr unsigned HeapGrowStep = 10240;

    // Shared contents.
    static std::vector<uint16_t> BuildStripIndices();       // 574
    static std::vector<float> BuildConstVertices();         // 289 x (x, y, u, v)
    static std::vector<float> BuildConstWaterVertices();    // 400 x (x, y, 0, 0)
    static std::vector<uint16_t> BuildWaterIndicesFull();   // 1536
    static std::vector<uint16_t> BuildLodIndices();         // 1944
    // Bytes of count LOD buffers and the shared LOD index buffer.
    static size_t LodBufferBytes(size_t count) { return count * LodVertices * 16 + LodIndices * 2; }
    // Encoded normal of height vertex (X, Y); z only for LOD vertices.
    static void VertexNormal(const ZEK::Terrain& terrain, int X, int Y, int& nx, int& ny, int& nz);

    TerrainVb(int patchesX, int patchesY, int radius);

    int CalcWaterPatchIndex(unsigned x, unsigned y) const;
    int GetSlotCount() const { return int(m_slots.size()); }

    // Per-patch height records.
    static void BuildUniqueVertexBuffer(int x, int y, const ZEK::Terrain& terrain, uint32_t* out);
    void AllocPatches(const D3DXVECTOR3& eye, const ZEK::Terrain& terrain);
    // The patch's 289 records, or null when it has no slot.
    const uint32_t* GetPatchUniqueVB(int x, int y) const;
    void RecreatePatchHeight(int x, int y);
    // Device reset: every slot freed.
    void FreeSlots();

    void RecreatePatchLod(int x, int y, int size, const ZEK::Terrain& terrain, LodVertex* out) const;

    // The patch's 25 water vertices inside the water buffer.
    void RecreatePatchWater(int x, int y, const ZEK::Terrain& terrain);
    const uint32_t* GetWaterVertices(int x, int y) const;
    void RecreatePatchWaterIndices(int x, int y, const ZEK::Terrain& terrain, LayerInfoRGBA* info);
    const std::vector<uint16_t>& GetWaterHeap() const { return m_waterHeapCopy; }
    unsigned GetWaterHeapSize() const { return m_waterHeap.GetTotal(); }

  private:
    struct Slot
    {
        int patch = -1;
        bool valid = false;
        std::vector<uint32_t> vertices = std::vector<uint32_t>(GridVertices);
    };
    float BlockDistanceSq(int patch, const D3DXVECTOR3& eye) const;

    int m_patchesX;
    int m_patchesY;
    int m_radius;
    std::vector<Slot> m_slots;
    std::unordered_map<int, int> m_slotOfPatch;
    std::vector<uint32_t> m_waterVertices;
    BWList m_waterHeap;
    std::vector<uint16_t> m_waterHeapCopy;
};

} // namespace QV
