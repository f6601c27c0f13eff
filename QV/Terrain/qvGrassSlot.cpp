/*
 * Fills grass slots. Each AppendMesh call takes one baked grass object and transforms its mesh by
 * the object's rotation, scale and position and then by the quantising matrix. It packs the result
 * into 24-byte vertices in the shared scratch arrays at the slot's current counts, rebases the
 * indices and grows the slot's box and sphere. Per-vertex up flags and a bad-index marker are
 * worked out once per mesh and cached by the mesh's address. AllocScratch sets the scratch arrays
 * and the sizes, and a slot reads its capacities from those sizes when it is built, so a slot made
 * before AllocScratch has zero capacity and never gets buffers. SetROList then gives the finished
 * bounds to the patch's render objects and places them in a scene graph.
 */
#include "qvGrassSlot.h"

#include "qvGrass.h"
#include "qvGrassRenderObj.h"
#include "qvStaticMesh.h"
#include "qvTerrain.h"
#include "reEngine.h"
#include "reDelayedOps.h"
#include "reEngineLink.h"
#include "reMaterial.h"
#include "reMathUtil.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reShader.h"
#include "reShaderEnv.h"
#include "World/zekBakedGrass.h"
#include "World/zekTerrain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV
{

// Matches GrassVertex field by field: offsets 0, 8, 12, 16 and 20 are pos, color0, color1, tex0
// and uv, which together fill its 24 bytes.
const D3DVERTEXELEMENT9 s_GrassDecl[6] = {
    {0, 0, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 8, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
    {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1},
    {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 20, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END()};

// The constructor argument is only the initial bucket count; entries are added by UpNormals and
// never removed here.
std::unordered_map<const MeshRawData*, std::vector<uint8_t>> s_GrassUpNormalsCache(193);

uint8_t* GrassSlot::s_pVertices = nullptr;
uint8_t* GrassSlot::s_pIndices = nullptr;
int GrassSlot::s_vertexBufferKB = 0;
int GrassSlot::s_indexBufferKB = 0;
ZEK::Terrain* GrassSlot::s_pTerrain = nullptr;
// Slots stamp lastUsedFrame with this value, which is the render device's frame number cut to int.
int (*GrassSlot::s_frameClock)() = [] { return int(RenderDevice::GetNumFrame()); };

namespace
{

// Marks a mesh whose indices leave its vertices: it is never baked.
constexpr uint8_t kBadMesh = 2;

// Clamps to the int32 range, truncates toward zero and keeps the low 16 bits, so values wrap
// instead of saturating. For example 450.7 gives 450, and 40000 gives 40000 - 65536 = -25536.
int16_t Low16(double v)
{
    return int16_t(uint16_t(uint32_t(int64_t(std::clamp(v, -2147483648.0, 2147483647.0)))));
}

// The per-vertex up flags of a mesh; its last entry tells a mesh with an index out of range.
const std::vector<uint8_t>& UpNormals(const MeshRawData& raw)
{
    // Flags are computed once per mesh address; every later call returns the cached vector.
    auto it = s_GrassUpNormalsCache.find(&raw);
    if (it != s_GrassUpNormalsCache.end())
        return it->second;
    // The extra entry past the vertices holds the bad-mesh marker, so even a mesh with no vertices
    // has a back() to test.
    std::vector<uint8_t> flags(size_t(raw.numVertices) + 1, 0);
    // Only kind 0 meshes read normals. Other kinds keep all flags at 0, and kind 1 carries a
    // tangent frame instead.
    if (raw.kind == 0)
        for (uint32_t i = 0; i < raw.numVertices; ++i)
        {
            const float* n = raw.vertices[i].normal;
            // A normal counts as up when x and y are below 0.001 and z is above 0.999. For example
            // (0, 0, 1) gives 1 and (0.002, 0, 0.999998) gives 0.
            flags[i] = n[0] < 0.001f && n[1] < 0.001f && n[2] > 0.999f ? 1 : 0;
        }
    // A single index at or past numVertices marks the whole mesh, and AppendMesh then skips it
    // instead of writing indices outside its own vertices.
    for (uint32_t i = 0; i < raw.numIndices; ++i)
        if (raw.indices[i] >= raw.numVertices)
        {
            flags.back() = kBadMesh;
            break;
        }
    // emplace returns the inserted element. The returned reference survives later inserts because
    // unordered_map does not move its nodes on rehash.
    return s_GrassUpNormalsCache.emplace(&raw, std::move(flags)).first->second;
}

// Works out the shade of a terrain-shaded object from the terrain normal under the object and the
// direction toward the sun, mapped by Grass::TerrainShade. It returns 300 when there is no game
// terrain, no shader environment or no sun vector. The object's terrain position is its
// patch-relative position plus the patch's column and row times kPatch.
uint16_t ObjectShade(const ZEK::BakedGrass::TData& t, int column, int row)
{
    ShaderEnv* env = Shader::GetShaderEnvironment();
    if (GrassSlot::s_pTerrain == nullptr || env == nullptr)
        return 300;
    const D3DXVECTOR4* sun = env->GetVector(SVP_SunDirWorld);
    if (sun == nullptr)
        return 300;
    D3DXVECTOR3 n = GrassSlot::s_pTerrain->GetTerrainNormal(
        YOK::Point(t.position.x + column * ZEK::BakedGrass::kPatch, t.position.y + row * ZEK::BakedGrass::kPatch));
    // The sun vector points along the light, so its negation points toward the sun.
    D3DXVECTOR3 l(-sun->x, -sun->y, -sun->z);
    D3DXVec3Normalize(&n, &n);
    D3DXVec3Normalize(&l, &l);
    return Grass::TerrainShade(n, l);
}

} // namespace

uint8_t GrassPack(float c)
{
    return uint8_t(std::clamp(int((c + 1.0f) * 127.5f), 0, 255));
}

// From high byte to low the result is top, x, y, z, so in D3DCOLOR terms x lands in red and z in
// blue.
uint32_t GrassPackVector(const D3DXVECTOR3& v, uint32_t top)
{
    return uint32_t(GrassPack(v.x)) << 16 | uint32_t(GrassPack(v.y)) << 8 | GrassPack(v.z) | top << 24;
}

// 24 is sizeof(GrassVertex) and 512 is the number of 2-byte indices per KiB. For example 64 KiB
// gives 65536 / 24 = 2730 vertices and 16 KiB gives 8192 indices. A negative size counts as 0.
GrassSlot::GrassSlot()
    : vertexCapacity(uint32_t(std::max(0, s_vertexBufferKB)) * 1024u / 24u),
      indexCapacity(uint32_t(std::max(0, s_indexBufferKB)) * 512u), lastUsedFrame(CurrentFrame())
{
}

GrassSlot::~GrassSlot() { FreeBuffers(); }

// Slots made before this call keep the capacities of the old sizes. The vertex array is rounded
// down to whole vertices. The extra byte keeps each allocation non-empty when a size is 0.
void GrassSlot::AllocScratch(int vertexKB, int indexKB)
{
    FreeScratch();
    s_vertexBufferKB = std::max(0, vertexKB);
    s_indexBufferKB = std::max(0, indexKB);
    s_pVertices = new uint8_t[size_t(s_vertexBufferKB) * 1024 / 24 * 24 + 1];
    s_pIndices = new uint8_t[size_t(s_indexBufferKB) * 1024 + 1];
}

void GrassSlot::FreeScratch()
{
    delete[] s_pVertices;
    delete[] s_pIndices;
    s_pVertices = s_pIndices = nullptr;
}

bool GrassSlot::CreateBuffers()
{
    // Calling it again after success does nothing.
    if (buffersCreated)
        return true;
    // Both or neither: a slot without its buffers is never filled or drawn.
    EngineLink& link = GetEngineLink();
    if (vertexCapacity == 0 || indexCapacity == 0 ||
        !link.CreateVertexBuffer(vertexBuffer, int(vertexCapacity), int(sizeof(GrassVertex)), D3DUSAGE_WRITEONLY,
                                 D3DPOOL_MANAGED, __FILE__, __LINE__) ||
        !link.CreateIndexBuffer(indexBuffer, indexCapacity, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __FILE__, __LINE__))
    {
        vertexBuffer.Free();
        indexBuffer.Free();
        return false;
    }
    vertexBuffer.SetDebugName("GrassSlot");
    buffersCreated = true;
    return true;
}

void GrassSlot::FreeBuffers()
{
    if (!buffersCreated)
        return;
    DelayForgetLocks(&vertexBuffer);
    DelayForgetLocks(&indexBuffer);
    vertexBuffer.Free();
    indexBuffer.Free();
    buffersCreated = false;
}

// Keeps the buffers, capacities, column, row, lastUsedFrame and scene. Only the contents and the
// visibility state are cleared.
void GrassSlot::Reset()
{
    free = true;
    hidden = false;
    boundsValid = false;
    sphereCentre = boxMin = boxMax = D3DXVECTOR3(0, 0, 0);
    sphereRadius = 0.0f;
    vertexCount = indexCount = 0;
    renderObjects.clear();
}

// Copies the bounds only; counts, buffers and render objects stay as they are.
void GrassSlot::CopyBounds(const GrassSlot& from)
{
    boundsValid = from.boundsValid;
    boxMin = from.boxMin;
    boxMax = from.boxMax;
    sphereCentre = from.sphereCentre;
    sphereRadius = from.sphereRadius;
}

bool GrassSlot::AppendMesh(GrassRenderData& data, ZEK::BakedGrass::TData& t, Material* material,
                           const D3DXMATRIX& m)
{
    MeshRawData* raw = data.raw;
    // Nothing is written and true is returned, so a missing mesh or a missing scratch array is not
    // reported as a full slot.
    if (raw == nullptr || raw->vertices == nullptr || raw->indices == nullptr || s_pVertices == nullptr)
        return true;
    const std::vector<uint8_t>& up = UpNormals(*raw);
    if (up.back() == kBadMesh)
        return true;
    // The sums are widened to 64 bits so they cannot wrap. For example, with a vertex capacity of
    // 2730, a count of 2700 and a 30-vertex mesh, 2730 >= 2730 and the call returns false.
    if (uint64_t(vertexCount) + raw->numVertices >= vertexCapacity ||
        uint64_t(indexCount) + raw->numIndices >= indexCapacity)
        return false;

    D3DXMATRIX r;
    // The axis is fixed point at 4096 per unit, the angle is in degrees and is turned into
    // radians, the scale is in percent (150 gives f = 1.5) and the position is in hundredths.
    const D3DXVECTOR3 axis(float(t.axis.x) / 4096.0f, float(t.axis.y) / 4096.0f, float(t.axis.z) / 4096.0f);
    D3DXMatrixRotationAxis(&r, &axis, float(double(t.angle) * 0.017453292519943278));
    const float f = float(t.scale) / 100.0f;
    const D3DXVECTOR3 p(float(t.position.x) * 0.01f, float(t.position.y) * 0.01f, float(t.position.z) * 0.01f);
    // Terrain-shaded materials store ObjectShade in pos[3]; all other materials store 1.
    const int16_t shade = material != nullptr && (material->renderFlags & MTL_TERRAIN_SHADED) != 0
                              ? int16_t(ObjectShade(t, column, row))
                              : int16_t(1);
    const Grass::Tint tint =
        Grass::ObjectTint(p, uint32_t(int(Grass::ColorPercentMin)), uint32_t(int(Grass::ColorPercentMax)));

    // Writing starts at the slot's vertex count, so successive objects of one slot follow each
    // other in the scratch array. The device buffers are not touched here.
    auto* out = reinterpret_cast<GrassVertex*>(s_pVertices) + vertexCount;
    for (uint32_t i = 0; i < raw->numVertices; ++i)
    {
        const MeshRawData::Vertex& src = raw->vertices[i];
        const D3DXVECTOR3 v(src.pos[0], src.pos[1], src.pos[2]);
        uint8_t wx = 128, wy = 128;
        Grass::WindBytes(p, v, wx, wy);
        // The order matters: each vertex is rotated, scaled by f, moved to the object's position
        // and only then transformed by m.
        const D3DXVECTOR3 q = TransformPoint(p + f * TransformNormal(v, r), m);
        GrassVertex& o = out[i];
        // The position is stored at 300 steps per unit and wraps through Low16 when it leaves the
        // int16 range.
        o.pos[0] = Low16(double(q.x) * 300.0);
        o.pos[1] = Low16(double(q.y) * 300.0);
        o.pos[2] = Low16(double(q.z) * 300.0);
        o.pos[3] = shade;
        if (raw->kind == 1)
        {
            const D3DXVECTOR3 tangent(src.tangent[0], src.tangent[1], src.tangent[2]);
            const D3DXVECTOR3 binormal(src.binormal[0], src.binormal[1], src.binormal[2]);
            // The fourth tangent component goes into color0's top byte. The binormal's top byte is
            // cleared because it takes the tint's blue below.
            o.color0 = GrassPackVector(TransformNormal(tangent, r), GrassPack(src.tangent[3]));
            o.color1 = GrassPackVector(TransformNormal(binormal, r), 0) & 0x00FFFFFFu;
        }
        else
        {
            // Vertices flagged as up use exactly (0, 0, 1) before rotation, in place of their
            // stored normal.
            const D3DXVECTOR3 n = up[i] != 0 ? D3DXVECTOR3(0, 0, 1)
                                             : D3DXVECTOR3(src.normal[0], src.normal[1], src.normal[2]);
            o.color0 = GrassPackVector(TransformNormal(n, r), 0);
            o.color1 = 0;
        }
        o.color1 |= uint32_t(tint.blue) << 24;
        // From low byte to high, tex0 holds tint red, wind y, wind x and tint green.
        o.tex0 = uint32_t(tint.red) | uint32_t(wy) << 8 | uint32_t(wx) << 16 | uint32_t(tint.green) << 24;
        // The uv is stored at 5000 steps per unit, so 0.5 becomes 2500, and values beyond about
        // 6.55 wrap.
        o.uv[0] = Low16(double(src.uv0[0]) * 5000.0);
        o.uv[1] = Low16(double(src.uv0[1]) * 5000.0);
    }
    auto* indices = reinterpret_cast<uint16_t*>(s_pIndices) + indexCount;
    for (uint32_t i = 0; i < raw->numIndices; ++i)
        indices[i] = uint16_t(raw->indices[i] + vertexCount);
    vertexCount += raw->numVertices;
    indexCount += raw->numIndices;

    // The bounds centre is the transformed object position plus the mesh centre, unrotated. The
    // radius is scaled by f and by m._11 only.
    const D3DXVECTOR3 c = TransformPoint(p, m) + D3DXVECTOR3(raw->center[0], raw->center[1], raw->center[2]);
    const float radius = f * m._11 * raw->radius;
    const D3DXVECTOR3 lo = c - D3DXVECTOR3(radius, radius, radius), hi = c + D3DXVECTOR3(radius, radius, radius);
    if (!boundsValid)
    {
        boxMin = lo;
        boxMax = hi;
        boundsValid = true;
    }
    else
    {
        boxMin = D3DXVECTOR3(std::min(boxMin.x, lo.x), std::min(boxMin.y, lo.y), std::min(boxMin.z, lo.z));
        boxMax = D3DXVECTOR3(std::max(boxMax.x, hi.x), std::max(boxMax.y, hi.y), std::max(boxMax.z, hi.z));
    }
    // The sphere encloses the box: its centre is the box centre and its radius is half the
    // diagonal. For example a box from 0 to 2 on each axis gives centre 1 and radius sqrt(3) ≈
    // 1.73.
    sphereCentre = (boxMin + boxMax) * 0.5f;
    const D3DXVECTOR3 d = boxMax - sphereCentre;
    sphereRadius = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return true;
}

void GrassSlot::SetROList(std::vector<GrassRenderObj*>& list)
{
    // When the caller passes the slot's own list, it is used in place without copying.
    if (&list != &renderObjects)
        renderObjects = list;
    // The scene-graph position is the patch origin plus 1600 terrain units on each axis, scaled by
    // 0.01.
    const float x = float((column * ZEK::BakedGrass::kPatch + 1600) * 0.01);
    const float y = float((row * ZEK::BakedGrass::kPatch + 1600) * 0.01);
    // The slot's own scene takes precedence over GrassRenderObj::SceneTerrain().
    Terrain* scene = this->scene != nullptr ? this->scene : GrassRenderObj::SceneTerrain();
    for (GrassRenderObj* obj : renderObjects)
    {
        obj->SetSlotBounds(boxMin, boxMax, sphereCentre, sphereRadius);
        if (scene != nullptr)
            scene->AddToSceneGraph(obj, x, y);
    }
}

} // namespace QV
