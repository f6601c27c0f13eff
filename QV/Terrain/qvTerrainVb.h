#pragma once

// The contents of the terrain's vertex and index buffers: the shared 17 x 17 grid and its strip, the constant
// water grid, per-patch height records in a pool of slots allocated by camera distance, LOD blocks with skirts,
// water vertices and the water index heap (kept in main memory so that it can grow).

#include "crBWList.h"
#include "reIndexBuffer.h"
#include "reVertexBuffer.h"

#include <d3d9.h>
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
    ~TerrainVb();
    TerrainVb(const TerrainVb&) = delete;
    TerrainVb& operator=(const TerrainVb&) = delete;

    // Device side. The shared buffers and declarations live from the first InitSharedResources to the last
    // ReleaseSharedResources; false when a declaration cannot be made.
    static bool InitSharedResources(IDirect3DDevice9* device);
    static void ReleaseSharedResources();
    static size_t GetSharedBytes() { return 14484; }
    // The per-terrain buffers (height slots, water vertices, water heap); the slots are default-pool buffers
    // freed by the device cleaner and made again, free, by the restorer.
    void InitNonSharedResources();
    void ReleaseNonSharedResources();
    // count LOD vertex buffers and the LOD index buffer; the bytes they take.
    size_t CreateLodBuffers(unsigned long count);
    void DeleteLodBuffers();
    int GetNumLods() const { return int(m_lodVBs.size()); }
    bool IsValid(int index) const { return index >= 0 && index < int(m_lodVBs.size()); }
    VertexBuffer& GetLodVB(int index) { return m_lodVBs[size_t(index)]; }
    void ActivateLodBuffers(int index) const;
    void RecreatePatchLod(int index, int x, int y, int size, const ZEK::Terrain& terrain);
    // The device buffer of the patch's height slot, or null.
    VertexBuffer* GetPatchDeviceVB(int x, int y);
    VertexBuffer& GetWaterVB() { return m_waterVB; }
    // Vertices of the water buffer (4 bytes each): the patch grid rounded up to whole blocks of 4 x 4.
    size_t GetWaterVertexCount() const { return m_waterVertices.size(); }
    IndexBuffer& GetWaterIB() { return m_waterIB; }
    // Empty: nothing is written or read.
    static void SaveBuffers(const char*) {}
    static void LoadBuffers(const char*) {}

    static VertexBuffer s_ConstVB;
    static VertexBuffer s_SimpleConstVB;
    static VertexBuffer s_ConstWaterVB;
    static IndexBuffer s_IB;
    static IndexBuffer s_WaterIBFull;
    static IDirect3DVertexDeclaration9* s_pVD;
    static IDirect3DVertexDeclaration9* s_pVD1;
    static IDirect3DVertexDeclaration9* s_pVDLOD;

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
        VertexBuffer vb{"VBSlot's vb (terrain)"};
    };
    float BlockDistanceSq(int patch, const D3DXVECTOR3& eye) const;
    void UploadSlot(int slot);
    void UploadWater(int x, int y);
    void UploadWaterIndices(unsigned first, unsigned count, bool grown);
    static void DestroyVertexBuffers();
    static bool CreateVertexBuffers();

    int m_patchesX;
    int m_patchesY;
    int m_radius;
    std::vector<Slot> m_slots;
    std::unordered_map<int, int> m_slotOfPatch;
    std::vector<uint32_t> m_waterVertices;
    BWList m_waterHeap;
    std::vector<uint16_t> m_waterHeapCopy;
    bool m_device = false;
    VertexBuffer m_waterVB{"TerrainVb::m_WaterVB"};
    IndexBuffer m_waterIB;
    std::vector<VertexBuffer> m_lodVBs;
    IndexBuffer m_lodIB;
    static TerrainVb* s_current;
    static int s_useCount;
};

} // namespace QV
