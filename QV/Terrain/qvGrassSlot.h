#pragma once

// One grass slot: a vertex and an index buffer of fixed capacity holding the baked grass of one terrain patch,
// filled through the shared scratch arrays, and the 24-byte grass vertex with its declaration.

#include "reBounds.h"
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
namespace BakedGrass
{
struct TData;
}
}

namespace QV
{

class GrassRenderObj;
class Material;
class Terrain;
struct MeshRawData;

// One grass class: its material (index into the renderer's material list) and its CPU mesh (owned by the
// renderer; null when the class has no usable mesh).
struct GrassRenderData
{
    uint8_t material = 0;
    MeshRawData* raw = nullptr;
};

// The baked vertex: quantised position and shade, packed normal or tangent frame, tint and wind, uv.
struct GrassVertex
{
    int16_t pos[4];
    uint32_t color0;
    uint32_t color1;
    uint32_t tex0;
    int16_t uv[2];
};
static_assert(sizeof(GrassVertex) == 24);

extern const D3DVERTEXELEMENT9 s_GrassDecl[6];
// Per mesh, one byte per vertex: 1 where the normal points straight up. Emptied by each new renderer.
extern std::unordered_map<const MeshRawData*, std::vector<uint8_t>> s_GrassUpNormalsCache;

// A packed component byte of c in -1 ... 1, and a colour of three of them with a fourth byte on top.
uint8_t GrassPack(float c);
uint32_t GrassPackVector(const D3DXVECTOR3& v, uint32_t top);

class GrassSlot
{
  public:
    // Capacities from the cached buffer sizes; the creator makes the buffers.
    GrassSlot();
    ~GrassSlot();
    GrassSlot(const GrassSlot&) = delete;
    GrassSlot& operator=(const GrassSlot&) = delete;

    // Appends one object to the scratch arrays at the slot's counts; false when it does not fit (a slot is never
    // filled to its last element). An object of a class without a mesh adds nothing.
    bool AppendMesh(GrassRenderData& data, ZEK::BakedGrass::TData& t, Material* material, const D3DXMATRIX& quantise);
    // Takes the patch's render objects, gives them the slot's bounds and puts them into the scene graph.
    void SetROList(std::vector<GrassRenderObj*>& list);
    // Device buffers; created only when both buffers could be made.
    bool CreateBuffers();
    void FreeBuffers();
    // Back to free: no patch, no bounds, no counts, no render objects.
    void Reset();
    void CopyBounds(const GrassSlot& from);

    bool free = true;
    int column = 0;
    int row = 0;
    bool hidden = false;
    IndexBuffer indexBuffer;
    VertexBuffer vertexBuffer{"GrassSlot"};
    D3DXVECTOR3 sphereCentre{0, 0, 0};
    float sphereRadius = 0.0f;
    D3DXVECTOR3 boxMin{0, 0, 0};
    D3DXVECTOR3 boxMax{0, 0, 0};
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t vertexCapacity = 0;
    uint32_t indexCapacity = 0;
    bool boundsValid = false;
    bool buffersCreated = false;
    std::vector<GrassRenderObj*> renderObjects;
    int lastUsedFrame = 0;
    // The terrain whose scene graph takes the render objects (null: the render engine's).
    Terrain* scene = nullptr;

    // Module state: the scratch arrays and the sizes (KiB) they and every slot were made with; the game terrain
    // the shade reads its normals from.
    static uint8_t* s_pVertices;
    static uint8_t* s_pIndices;
    static int s_vertexBufferKB;
    static int s_indexBufferKB;
    static ZEK::Terrain* s_pTerrain;
    static void AllocScratch(int vertexKB, int indexKB);
    static void FreeScratch();
    // The engine's frame count; tests may replace it.
    static int (*s_frameClock)();
    static int CurrentFrame() { return s_frameClock(); }
};

} // namespace QV
