/*
 * Renders distant billboard-class objects as atlas quads, using a set of layout helpers and one
 * shared renderer state. Init reads the atlas index once, creates the vertex declaration, loads
 * the atlas textures and sizes the patch grid. Invalidate rebuilds the quads of the billboard
 * patches under the map's invalid box into a CPU mirror, in ranges handed out by a BWList, and
 * queues upload and table operations. Update sizes the index and vertex buffers, copies the queued
 * ranges and applies the table operations. Draw sets the shader parameters and, for each pass,
 * DrawPatches draws one range for each visible billboard patch, so table changes reach Draw only
 * through Update.
 */
#include "qvBillboardObjectRenderer.h"

#include <cmath>

namespace QV
{

// Each terrain patch is 16 samples across, and the result is rounded up: 1024 samples with 4 per
// patch give 64 → 16, while 1040 samples give 65 → 17.
int BillboardPatchCount(int samples, int patchesPerBbPatch)
{
    if (patchesPerBbPatch <= 0 || samples <= 0)
        return 0;
    const int across = samples / 16;
    return (across + patchesPerBbPatch - 1) / patchesPerBbPatch;
}

// The angle between the view direction and the vertical axis has sine s; a level view (dz = 0)
// gives s = 1, b = 1 and returns 100, and a view straight down gives s = 0, b = 11 and returns
// 12100. A zero vector is treated as level.
float BillboardDistanceModifier(float dx, float dy, float dz)
{
    const float len2 = dx * dx + dy * dy + dz * dz;
    const float s = len2 > 0.0f ? std::sqrt(std::fmax(0.0f, 1.0f - dz * dz / len2)) : 1.0f;
    const float b = 1.1f / (s + 0.1f);
    return 100.0f * b * b;
}

uint8_t BillboardHeadingByte(int angleDegrees)
{
    // Angle 0 gives (23062 / 45) − 112 = 512 − 112 = 400, which wraps to 144; angle 45 gives 544 −
    // 112 = 432, which wraps to 176, 32 steps further on.
    return uint8_t(((angleDegrees * 32 + 23062) / 45 - 112) & 0xFF);
}

int BillboardFadeStart(uint16_t fadeWord)
{
    // Word 6400 gives 100 − 0 = 100, word 6410 gives 100 − 10 = 90 and word 1000 gives 15 − 40 =
    // −25, which has no quad.
    return fadeWord / 64 - fadeWord % 64;
}

bool BillboardHasQuad(uint16_t fadeWord)
{
    // A zero word has fade start 0, but it is still excluded.
    return fadeWord != 0 && BillboardFadeStart(fadeWord) >= 0;
}

void FillBillboardQuadIndices(uint16_t* out, int quads)
{
    // Two triangles per quad share the 1–2 diagonal.
    static const uint16_t pattern[6] = {0, 1, 2, 1, 3, 2};
    for (int k = 0; k < quads; ++k)
        for (int i = 0; i < 6; ++i)
            out[k * 6 + i] = uint16_t(4 * k + pattern[i]);
}

void BillboardQuadUV(int slot, int16_t uv[4][2])
{
    // In units of 1/8192 of the atlas, 2048 is one class strip of eight 64-pixel cells and 256 is
    // one cell, so slot 5 has U = 2048 and V = 256. The quad spans one cell, with its top edge set
    // 4 units (one pixel) in, and even slot 127 stays within 8192.
    const int u = (slot % 4) * 2048, v = (slot / 4) * 256;
    const int corners[4][2] = {{u, v + 256}, {u + 256, v + 256}, {u, v + 4}, {u + 256, v + 4}};
    for (int k = 0; k < 4; ++k)
    {
        uv[k][0] = int16_t(corners[k][0]);
        uv[k][1] = int16_t(corners[k][1]);
    }
}

} // namespace QV

// The renderer.

#include "Direct3D/Legacy/D3D9/TvnSystem.h"
#include "crBWList.h"
#include "qvBillboardGenerator.h"
#include "reEngine.h"
#include "reEngineLink.h"
#include "reIndexBuffer.h"
#include "reLogCategories.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "reTextureInternal.h"
#include "reTextureManager.h"
#include "reVertexBuffer.h"
#include "zekClassManager.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <d3dx9effect.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace QV
{

// Script-tunable settings with their defaults: 4 terrain patches per billboard patch, single-pass
// drawing, and quality 1.
ZEK::LuaInt BillboardObjectRenderer::TerrainPatchesPerBbPatch("qv.TerrainPatchesPerBbPatch", 4);
ZEK::LuaInt BillboardObjectRenderer::Enable2PassBillboards("qv.Enable2PassBillboards", 0);
ZEK::LuaInt BillboardObjectRenderer::BillboardQuality("qv.BillboardQuality", 1);

namespace
{

// 16-bit indices reach 65536 vertices: a patch draws at most this many quads.
constexpr int kMaxQuadsPerDraw = 16384;
// The smallest step, in vertices, by which the range list grows when an allocation fails.
constexpr unsigned kGrowVertices = 10240;

// Holds the effect parameter handles used by Draw and DrawPatches. Because DeleteOnShaderRelease
// returns true, the shader deletes this data when it is released.
class BillboardShaderData : public IShaderData
{
  public:
    void OnShaderLoad(Shader* shader) override
    {
        ID3DXEffect* e = shader != nullptr ? shader->GetEffect() : nullptr;
        // A null shader or effect leaves every handle null, and every use of a handle checks for
        // null first.
        auto find = [e](const char* name) { return e != nullptr ? e->GetParameterByName(nullptr, name) : nullptr; };
        diffuse = find("DiffuseMap");
        normal = find("NormalMap");
        distance = find("DistanceModifier");
        offset = find("PatchOffset");
    }
    bool DeleteOnShaderRelease() override { return true; }
    D3DXHANDLE diffuse = nullptr, normal = nullptr, distance = nullptr, offset = nullptr;
};

// What Invalidate built for a patch: its range in the range list (kept until the patch is rebuilt).
struct Built
{
    // The first vertex of the patch's range; count is the number of quads built, not the number of
    // vertices allocated.
    uint32_t start = 0;
    uint32_t count = 0;
    // Set only while a range is held, so InvalidateBox knows whether to free it before rebuilding.
    bool allocated = false;
};

// The state shared by every static method. The table is what DrawPatches reads, and it changes
// only in Update; built is what InvalidateBox owns. cpu mirrors the vertex buffer at the range
// list's total size, drawn removes duplicates within one pass, and largest (objects in the biggest
// patch) sizes the index buffer.
struct ObjRendererState
{
    bool indexRead = false;
    IDirect3DVertexDeclaration9* decl = nullptr;
    uint32_t diffuse = 0xFFFFFFFFu;
    uint32_t normal = 0xFFFFFFFFu;
    int patchesAcross = 0;
    int columns = 0;
    int rows = 0;
    bool hasTable = false;
    std::vector<BillboardObjectRenderer::PatchEntry> table;
    std::vector<Built> built;
    std::vector<bool> drawn;
    std::unique_ptr<BWList> ranges;
    std::vector<BillboardVertex> cpu;
    int largest = 0;
    VertexBuffer vb{"renderBBO, static"};
    IndexBuffer ib;
    std::vector<BillboardObjectRenderer::TUpdateOp> pendingRanges;
    std::vector<BillboardObjectRenderer::TUpdateOp> pendingTable;
    YOK::RCPtr<Shader> shader;
};

// A function-local static, constructed on first use.
ObjRendererState& S()
{
    static ObjRendererState s;
    return s;
}

int PatchesPer()
{
    // Keeps the divisor at 1 or more when the setting is 0 or negative.
    return std::max(1, int(BillboardObjectRenderer::TerrainPatchesPerBbPatch));
}

ZEK::Realm* SessionRealm()
{
    return ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
}

int16_t Clamp16(int64_t v)
{
    // Saturates rather than wraps, so 40000 becomes 32767.
    return int16_t(std::clamp<int64_t>(v, -32768, 32767));
}

} // namespace

bool BuildBillboardQuad(const ZEK::GameObject& game, int originX, int originY, BillboardVertex out[4])
{
    // Thinned-out vegetation shows no billboard either.
    if (game.m_render == 0)
        return false;
    const ZEK::Entity* entity = game.GetEntity();
    if (entity == nullptr || entity->GetBillboardIndex() < 0)
        return false;
    const uint16_t fade = game.GetFadeWord();
    if (!BillboardHasQuad(fade))
        return false;
    const int index = entity->GetBillboardIndex();
    // Unpacks BillboardIndexValue: 65541 is slot 5 in state 1.
    const int slot = index & 0xFFFF, state = index >> 16;
    YOK::Point mn, mx;
    entity->GetStateBox(state, mn, mx);
    const int scale = game.GetWorldScale();
    const bool heights = mn.HasZ() && mx.HasZ();
    // Half the box height scaled by a percentage, 0 when the box has no z: a height of 400 at
    // scale 150 gives 200 × 150 / 100 = 300.
    const int h = heights ? int(int64_t((mx.z - mn.z) / 2) * scale / 100) : 0;
    // The larger of the x and y extents, halved, sets the quad's half width.
    const int halfWidth = int(int64_t(scale) * (std::max(mx.x - mn.x, mx.y - mn.y) / 2) / 100);

    const int time = game.GetTime();
    const YOK::Point axisPoint = game.GetVisualAxis(time);
    // The axis is stored in units of 1/4096, and a zero axis falls back to +z so the rotation
    // stays defined.
    D3DXVECTOR3 axis(float(axisPoint.x) / 4096.0f, float(axisPoint.y) / 4096.0f,
                     axisPoint.HasZ() ? float(axisPoint.z) / 4096.0f : 0.0f);
    if (axis.x == 0.0f && axis.y == 0.0f && axis.z == 0.0f)
        axis.z = 1.0f;
    const int angle = game.GetVisualAngle(time);
    D3DXMATRIX rotation;
    D3DXMatrixRotationAxis(&rotation, &axis, float(angle) * 3.1415927f / 180.0f);
    auto rotate = [&rotation](float x, float y, float z) {
        D3DXVECTOR3 r;
        const D3DXVECTOR3 v(x, y, z);
        D3DXVec3TransformCoord(&r, &v, &rotation); // no translation in it
        return r;
    };

    const YOK::Point pos = game.GetVisualPos(time, false);
    const float k = float(scale) / 100.0f;
    // The box midpoint is summed in 64 bits so large coordinates cannot overflow, then scaled and
    // rotated like the object.
    const D3DXVECTOR3 boxCentre = rotate(float((int64_t(mn.x) + mx.x) / 2) * k, float((int64_t(mn.y) + mx.y) / 2) * k,
                                         heights ? float((int64_t(mn.z) + mx.z) / 2) * k : 0.0f);
    const int64_t cx = int64_t(pos.x) + int64_t(boxCentre.x) - originX;
    const int64_t cy = int64_t(pos.y) + int64_t(boxCentre.y) - originY;
    // −1 stands in for a position without z.
    const int64_t cz = pos.HasZ() ? int64_t(pos.z) + int64_t(boxCentre.z) : -1;
    const int fadeStart = BillboardFadeStart(fade);
    // The fade start is squared and divided by 100, then saturated: a start of 1000 gives 10000,
    // and 2000 gives 40000, clamped to 32767.
    const int16_t w = Clamp16(int64_t(fadeStart) * fadeStart / 100);

    const D3DXVECTOR3 bottom = rotate(0.0f, 0.0f, float(-h));
    const D3DXVECTOR3 top = rotate(0.0f, 0.0f, float(h * 31 / 32));
    int16_t uv[4][2];
    BillboardQuadUV(slot, uv);
    const unsigned colour = game.GetColorModifier(time);
    const uint8_t heading = BillboardHeadingByte(angle);
    // Vertex order is bottom +w, bottom −w, top −w, top +w, matching BillboardQuadUV's corner
    // order and the 0,1,2 / 1,3,2 index pattern.
    const D3DXVECTOR3* ends[4] = {&bottom, &bottom, &top, &top};
    const int sides[4] = {halfWidth, -halfWidth, -halfWidth, halfWidth};
    for (int v = 0; v < 4; ++v)
    {
        BillboardVertex& o = out[v];
        o.pos[0] = Clamp16(cx);
        o.pos[1] = Clamp16(cy);
        o.pos[2] = Clamp16(cz);
        o.pos[3] = w;
        o.half[0] = Clamp16(int64_t(ends[v]->x));
        o.half[1] = Clamp16(int64_t(ends[v]->y));
        o.half[2] = Clamp16(int64_t(ends[v]->z));
        o.half[3] = Clamp16(sides[v]);
        o.uv[0] = uv[v][0];
        o.uv[1] = uv[v][1];
        // Bits 16–23, 8–15 and 0–7 of the colour become R, G and B; its top byte is dropped and
        // the heading takes that place.
        o.extra[0] = uint8_t(colour >> 16);
        o.extra[1] = uint8_t(colour >> 8);
        o.extra[2] = uint8_t(colour);
        o.extra[3] = heading;
    }
    return true;
}

// Until the index loads, Init returns at once and leaves the declaration, textures and grid unset,
// so Invalidate and Draw do nothing. A grid left from an earlier call is torn down first; that
// also releases the declaration and shader, so both are created again. indexRead survives
// Shutdown, so the index is read only once unless ResetIndexRead is called.
void BillboardObjectRenderer::Init()
{
    ObjRendererState& s = S();
    if (!s.indexRead)
    {
        CIndexIniter initer;
        if (!initer.IsLoaded())
            return;
        ZEK::ClassManager::EnumAllClasses(&initer);
        s.indexRead = true;
    }
    if (s.hasTable)
        Shutdown();
    if (s.decl == nullptr)
        if (IDirect3DDevice9* d3d = RenderDevice::GetInterface())
        {
            // The element offsets 0, 8, 16 and 20 match BillboardVertex's pos, half, uv and extra
            // fields.
            const D3DVERTEXELEMENT9 elements[] = {
                {0, 0, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                {0, 8, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                {0, 16, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
                {0, 20, D3DDECLTYPE_UBYTE4N, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
                D3DDECL_END()};
            // A failed call leaves decl null, and Invalidate then does nothing.
            if (d3d->CreateVertexDeclaration(elements, &s.decl) < 0)
                s.decl = nullptr;
        }
    if (g_pTextureManager != nullptr)
    {
        s.diffuse = g_pTextureManager->GetTextureID("textures/billboards.tga", TextureManager::ModeLoad);
        s.normal = g_pTextureManager->GetTextureID("textures/billboards.norm.tga", TextureManager::ModeLoad);
    }
    ZEK::Realm* realm = SessionRealm();
    // The grid needs both the render engine's terrain and the session realm's terrain.
    if (g_pRenderEngine == nullptr || g_pRenderEngine->GetTerrain() == nullptr || realm == nullptr ||
        realm->GetTerrain() == nullptr)
        return;
    SetupPatches(realm->GetTerrain()->GetWidth(), realm->GetTerrain()->GetHeight());
}

// For example, 1024 × 512 samples with P = 4 give 64 patches across, 16 columns and 8 rows. Every
// per-patch vector is resized and zeroed, the range list starts empty and both GPU buffers are
// freed, so nothing draws until Invalidate and Update refill them.
void BillboardObjectRenderer::SetupPatches(int samplesX, int samplesY)
{
    ObjRendererState& s = S();
    const int p = PatchesPer();
    s.patchesAcross = std::max(0, samplesX / 16);
    s.columns = (s.patchesAcross + p - 1) / p;
    s.rows = (std::max(0, samplesY / 16) + p - 1) / p;
    const size_t n = size_t(s.columns) * size_t(s.rows);
    s.table.assign(n, PatchEntry{0, 0});
    s.built.assign(n, Built{});
    s.drawn.assign(n, false);
    s.ranges = std::make_unique<BWList>();
    s.cpu.clear();
    s.pendingRanges.clear();
    s.pendingTable.clear();
    s.vb.Free();
    s.ib.Free();
    s.hasTable = true;
}

// Frees every buffer and the grid, but leaves indexRead and largest unchanged.
void BillboardObjectRenderer::Shutdown()
{
    ObjRendererState& s = S();
    if (s.decl != nullptr)
    {
        s.decl->Release();
        s.decl = nullptr;
    }
    s.shader = YOK::RCPtr<Shader>();
    s.cpu.clear();
    s.cpu.shrink_to_fit();
    s.table.clear();
    s.built.clear();
    s.drawn.clear();
    s.ranges.reset();
    s.vb.Free();
    s.ib.Free();
    s.pendingRanges.clear();
    s.pendingTable.clear();
    s.columns = s.rows = s.patchesAcross = 0;
    s.hasTable = false;
}

// The patch side in game units is P × (realm width / terrain patches across): a width of 65536
// with 64 patches and P = 4 gives 4096.
void BillboardObjectRenderer::Invalidate()
{
    ObjRendererState& s = S();
    if (int(RenderConfig::ObjectBillboards) == 0 || s.decl == nullptr || s.patchesAcross == 0)
        return;
    ZEK::Realm* realm = SessionRealm();
    ZEK::IMap* map = realm != nullptr ? realm->GetMap() : nullptr;
    YOK::Box box;
    // A false result means there is nothing to rebuild this frame.
    if (map == nullptr || !map->GetBBInvalidBox(&box))
        return;
    InvalidateBox(*map, box, PatchesPer() * (realm->GetBox().max.x / s.patchesAcross));
}

void BillboardObjectRenderer::InvalidateBox(ZEK::IMap& map, const YOK::Box& box, int patchSize)
{
    ObjRendererState& s = S();
    if (patchSize <= 0 || s.columns == 0 || s.rows == 0 || !s.ranges)
        return;
    // Boxes reaching past the grid touch only the patches that exist.
    const int c0 = std::max(0, box.min.x / patchSize), c1 = std::min(s.columns - 1, (box.max.x - 1) / patchSize);
    const int r0 = std::max(0, box.min.y / patchSize), r1 = std::min(s.rows - 1, (box.max.y - 1) / patchSize);
    std::vector<ZEK::GameObject*> objects;
    for (int g = r0; g <= r1; ++g)
        for (int t = c0; t <= c1; ++t)
        {
            objects.clear();
            const YOK::Box area(YOK::Point(t * patchSize, g * patchSize, YOK::kUnsetZ),
                                YOK::Point((t + 1) * patchSize, (g + 1) * patchSize, YOK::kUnsetZ));
            map.GetObjects(area, objects, 0x8008u, 0xFFFFFFFFu);
            Built& b = s.built[size_t(g) * size_t(s.columns) + size_t(t)];
            const bool had = b.count != 0;
            // The old range is freed before the new allocation, so the patch can reuse its own
            // space.
            if (b.allocated)
                s.ranges->Free(b.start);
            b = Built{};
            if (objects.empty())
            {
                // A patch that was already empty needs no table change; one that just became empty
                // is cleared.
                if (had)
                    s.pendingTable.push_back({t, g, 0, 0});
                continue;
            }
            // Four vertices are reserved per object even though some objects build no quad; the
            // unused tail is never written or drawn.
            const unsigned need = unsigned(objects.size()) * 4u;
            unsigned start = 0;
            if (!s.ranges->Allocate(need, start))
            {
                // The list grows by at least kGrowVertices, and cpu follows the new total so every
                // range indexes valid memory. The changed total also makes Update recreate the
                // whole vertex buffer.
                s.ranges->Grow(std::max(need, kGrowVertices), false);
                s.cpu.resize(s.ranges->GetTotal());
                if (!s.ranges->Allocate(need, start))
                {
                    // If allocation still fails, the patch's entry is zeroed and the patch draws
                    // nothing.
                    s.pendingTable.push_back({t, g, 0, 0});
                    continue;
                }
            }
            // largest counts objects, not quads built, so the index buffer covers the worst case.
            s.largest = std::max(s.largest, int(objects.size()));
            uint32_t quads = 0;
            for (ZEK::GameObject* o : objects)
                if (o != nullptr && BuildBillboardQuad(*o, t * patchSize, g * patchSize, &s.cpu[start + quads * 4]))
                    ++quads;
            b = Built{start, quads, true};
            s.pendingRanges.push_back({t, g, start, quads});
            s.pendingTable.push_back({t, g, start, quads});
        }
}

// Must run after Invalidate and before Draw for queued changes to reach the GPU.
void BillboardObjectRenderer::Update()
{
    ObjRendererState& s = S();
    if (!s.ranges || s.ranges->GetTotal() == 0)
    {
        s.pendingRanges.clear();
        s.pendingTable.clear();
        return;
    }
    // The index buffer is rebuilt only when it is too small, so it only grows: largest 300 needs
    // 1800 indices.
    const unsigned indices = unsigned(std::min(s.largest, kMaxQuadsPerDraw)) * 6u;
    if (s.ib.GetCount() < indices)
    {
        s.ib.Free();
        if (GetEngineLink().CreateIndexBuffer(s.ib, indices, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED, __FILE__,
                                              __LINE__))
        {
            if (auto* p = static_cast<uint16_t*>(s.ib.Lock(0, indices, LockNoOverwrite)))
            {
                FillBillboardQuadIndices(p, int(indices / 6));
                s.ib.Unlock();
            }
            else
                s.ib.Free();
        }
    }
    const uint32_t capacity = s.ranges->GetTotal();
    const size_t stride = sizeof(BillboardVertex);
    // A changed capacity (after Grow or SetupPatches) recreates the buffer and copies the whole
    // mirror, which already holds every queued range, so the queue is dropped.
    if (s.vb.GetCount() != capacity)
    {
        s.vb.Free();
        TvnSystem::SetEngineHints(8, true);
        if (GetEngineLink().CreateVertexBuffer(s.vb, int(capacity), int(stride), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                               D3DPOOL_MANAGED, __FILE__, __LINE__))
        {
            s.vb.SetDebugName("renderBBO, static");
            if (void* p = s.vb.Lock(0, capacity, LockNoOverwrite))
            {
                std::memcpy(p, s.cpu.data(), size_t(capacity) * stride);
                s.vb.Unlock();
                s.pendingRanges.clear();
            }
            else
                s.vb.Free(); // the whole copy is made again next frame
        }
    }
    else if (!s.pendingRanges.empty())
    {
        // A failed lock keeps the ranges for the next frame.
        if (auto* p = static_cast<uint8_t*>(s.vb.Lock(0, capacity, LockNoOverwrite)))
        {
            for (const TUpdateOp& op : s.pendingRanges)
                if (uint64_t(op.start) + uint64_t(op.count) * 4 <= capacity)
                    std::memcpy(p + size_t(op.start) * stride, &s.cpu[op.start], size_t(op.count) * 4 * stride);
            s.vb.Unlock();
            s.pendingRanges.clear();
        }
    }
    // Entries outside the grid are dropped; the rest become what DrawPatches reads.
    for (const TUpdateOp& op : s.pendingTable)
        if (op.column >= 0 && op.column < s.columns && op.row >= 0 && op.row < s.rows)
            s.table[size_t(op.row) * size_t(s.columns) + size_t(op.column)] = PatchEntry{op.start, op.count};
    s.pendingTable.clear();
}

// Draws nothing until Update has created both buffers.
void BillboardObjectRenderer::Draw(TSceneDescr& scene)
{
    ObjRendererState& s = S();
    if (int(RenderConfig::ObjectBillboards) == 0 || s.ib.GetBuffer() == nullptr || s.vb.GetBuffer() == nullptr)
        return;
    // The shader is loaded on first use, and OnShaderLoad is called directly so the handles are
    // filled before this frame's parameters are set.
    if (!s.shader)
    {
        if (IShaderCache* cache = GetEngineShaderCache())
            s.shader = cache->GetShader(YOK::StrID("shaders/QV/bbobject.fx"));
        if (!s.shader)
            return;
        auto* data = new BillboardShaderData();
        s.shader->SetShaderData(data);
        data->OnShaderLoad(s.shader.Get());
    }
    Shader* shader = s.shader.Get();
    auto* data = static_cast<BillboardShaderData*>(shader->GetShaderData());
    ID3DXEffect* effect = shader->GetEffect();
    s.ib.Activate();
    if (IDirect3DDevice9* d3d = RenderDevice::GetInterface())
        d3d->SetVertexDeclaration(s.decl);
    if (!shader->BeginShader())
        return;
    if (effect != nullptr && data != nullptr)
    {
        if (data->diffuse != nullptr)
            effect->SetTexture(data->diffuse, TexturePtr(s.diffuse));
        // Shadow passes skip the normal map, and reflections bind disabled texture 2 instead.
        if (!scene.isShadow && data->normal != nullptr)
            effect->SetTexture(data->normal, TexturePtr(scene.isReflection ? Shader::GetDisabledTexture(
                                                                                 Shader::EDisabledTexture(2))
                                                                           : s.normal));
        const D3DXVECTOR3& d = scene.camera.m_Frame.GetAxisZ();
        if (data->distance != nullptr)
            effect->SetFloat(data->distance, BillboardDistanceModifier(d.x, d.y, d.z));
    }
    if (scene.isReflection && scene.shaderEnv != nullptr)
    {
        // Reflections set the light view and projection matrices to identity.
        const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        scene.shaderEnv->SetTransform(STP_LightView, identity);
        scene.shaderEnv->SetTransform(STP_LightProjection, identity);
    }
    // World stays identity because each patch's origin is supplied through PatchOffset instead.
    const D3DXMATRIX world(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    shader->SetupSceneParams();
    shader->SetupParams(world, 1.0f, nullptr, nullptr, 0, 0, RenderMode(scene.renderMode));
    ZEK::Realm* realm = SessionRealm();
    // The same patch-side formula Invalidate uses, or 0 without a realm.
    const int patchSize =
        s.patchesAcross > 0 && realm != nullptr ? PatchesPer() * (realm->GetBox().max.x / s.patchesAcross) : 0;
    auto pass = [&](int n) {
        shader->BeginPass(n);
        DrawPatches(scene, patchSize);
        shader->EndPass();
    };
    // Shadows use pass 3; two-pass mode runs pass 2, then pass 1; otherwise quality 0 selects pass
    // 4 and any other quality selects pass 0.
    if (scene.isShadow)
        pass(3);
    else if (int(Enable2PassBillboards) != 0)
    {
        pass(2);
        pass(1);
    }
    else
        pass(int(BillboardQuality) == 0 ? 4 : 0);
    shader->EndShader();
    s.vb.Deactivate(0);
    s.ib.Deactivate();
}

// drawn is cleared on each call, so each pass draws a billboard patch once even when several
// visible terrain cells map to it: with P = 4, cells 6..9 map to columns 1, 1, 2 and 2.
int BillboardObjectRenderer::DrawPatches(const TSceneDescr& scene, int patchSize)
{
    ObjRendererState& s = S();
    const int p = PatchesPer();
    std::fill(s.drawn.begin(), s.drawn.end(), false);
    Shader* shader = s.shader.Get();
    auto* data = shader != nullptr ? static_cast<BillboardShaderData*>(shader->GetShaderData()) : nullptr;
    int draws = 0;
    for (const VisPatch& v : scene.visPatches)
    {
        // Only entries with bit 0 set in flag are drawn.
        if ((v.flag & 1) == 0)
            continue;
        for (int j = 0; j < v.size; ++j)
            for (int i = 0; i < v.size; ++i)
            {
                const int bc = (v.cellX + i) / p, br = (v.cellY + j) / p;
                if (bc < 0 || br < 0 || bc >= s.columns || br >= s.rows)
                    continue;
                const size_t at = size_t(br) * size_t(s.columns) + size_t(bc);
                if (s.drawn[at])
                    continue;
                s.drawn[at] = true;
                const PatchEntry e = s.table[at];
                if (e.count == 0)
                    continue;
                // Clamped to what the index buffer holds; quads past kMaxQuadsPerDraw are not
                // drawn.
                const unsigned quads = unsigned(std::min<uint32_t>(e.count, kMaxQuadsPerDraw));
                // Binding the stream at e.start lets the shared indices, which start at 0, address
                // this patch's vertices.
                s.vb.Activate(0, e.start, true, 0);
                if (shader != nullptr)
                {
                    if (ID3DXEffect* effect = shader->GetEffect(); effect != nullptr && data != nullptr &&
                                                                    data->offset != nullptr)
                    {
                        // Adds back the patch origin that BuildBillboardQuad subtracted, in game
                        // units.
                        const D3DXVECTOR4 offset(float(patchSize * bc), float(patchSize * br), 0.0f, 0.0f);
                        effect->SetVector(data->offset, &offset);
                    }
                    shader->CommitChanges();
                }
                // Four vertices and two triangles per quad.
                RenderDevice::DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, quads * 4, 0, quads * 2, 1);
                ++draws;
            }
    }
    return draws;
}

bool BillboardObjectRenderer::IsIndexRead() { return S().indexRead; }
void BillboardObjectRenderer::ResetIndexRead() { S().indexRead = false; }
int BillboardObjectRenderer::GetColumns() { return S().columns; }
int BillboardObjectRenderer::GetRows() { return S().rows; }

BillboardObjectRenderer::PatchEntry BillboardObjectRenderer::GetPatch(int column, int row)
{
    const ObjRendererState& s = S();
    if (column < 0 || row < 0 || column >= s.columns || row >= s.rows)
        return PatchEntry{0, 0};
    return s.table[size_t(row) * size_t(s.columns) + size_t(column)];
}

uint32_t BillboardObjectRenderer::GetCapacity() { return S().ranges ? S().ranges->GetTotal() : 0; }
int BillboardObjectRenderer::GetLargestPatch() { return S().largest; }
const BillboardVertex* BillboardObjectRenderer::GetCpuVertices() { return S().cpu.data(); }
VertexBuffer* BillboardObjectRenderer::GetVertexBuffer() { return &S().vb; }
IndexBuffer* BillboardObjectRenderer::GetIndexBuffer() { return &S().ib; }
size_t BillboardObjectRenderer::GetPendingRanges() { return S().pendingRanges.size(); }

} // namespace QV
