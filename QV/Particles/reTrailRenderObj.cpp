/*
 * Owns the process-wide trail rendering resources: a vertex buffer sized for every trail, a
 * declaration with a float3 position and a short2 texcoord, the trail shader, one index buffer for
 * each ring size 2..7, and a byte per trail slot. Init builds them once, with s_maxTrails starting
 * at −1 to mean "not yet initialised". Done frees them and sets the count to 0, so any later Init
 * returns at once. The static getters give these resources to the drawing code; GetRingIndexBuffer
 * returns null for a size outside 2..7 or whose buffer was not created.
 */
#include "reTrailRenderObj.h"

#include "reEngineLink.h"
#include "reLockFlags.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reShaderCache.h"

#include <algorithm>
#include <cstring>

namespace QV
{

namespace
{
int s_maxTrails = -1;
int s_trailLength = 2;
std::vector<uint8_t> s_trailSlots;
VertexBuffer s_vertexBuffer{"reTrail, s_vertexBuffer"};
IDirect3DVertexDeclaration9* s_trailDecl = nullptr;
YOK::RCPtr<Shader> s_trailShader;
IndexBuffer s_ringIndices[9];
bool s_ringCreated[9] = {};
} // namespace

// Each trail sample is a ring of i vertices numbered i × sample + k. Between samples a and b, each
// of the i − 1 side strips gets two triangles; the strip is not closed from k = i − 1 back to 0. j
// walks the samples forward, wraps from the last sample to 0, then walks the first length − 1
// pairs again, giving 2 × length − 2 pairs and (length − 1)(i − 1) × 12 indices. Example: i = 3,
// length = 2 gives 24 indices.
std::vector<uint16_t> TrailRenderObj::RingIndices(int i, int length)
{
    std::vector<uint16_t> out;
    if (i < 2 || length < 2)
        return out;
    out.reserve(size_t(length - 1) * size_t(i - 1) * 12);
    for (int j = 0; j < 2 * length - 2; ++j)
    {
        const int a = j % length;
        const int b = (j + 1) % length;
        for (int k = 0; k <= i - 2; ++k)
        {
            out.push_back(uint16_t(i * a + k));
            out.push_back(uint16_t(i * a + k + 1));
            out.push_back(uint16_t(i * b + k + 1));
            out.push_back(uint16_t(i * a + k));
            out.push_back(uint16_t(i * b + k + 1));
            out.push_back(uint16_t(i * b + k));
        }
    }
    return out;
}

void TrailRenderObj::Init()
{
    if (s_maxTrails >= 0)
        return;
    // A negative configured count counts as 0; zero trails marks the system initialised but builds
    // nothing.
    s_maxTrails = std::max(int(RenderConfig::MaxTrails), 0);
    if (s_maxTrails == 0)
        return;
    s_trailLength = std::max(int(RenderConfig::MaxTrailLength), 2);
    // Ring vertex numbers are 16-bit: keep the length within what one trail's rings can address.
    s_trailLength = std::min(s_trailLength, 65536 / 8);
    s_trailSlots.assign(size_t(s_maxTrails), 0);
    // Eight vertices are reserved per sample per trail: 100 trails of length 32 need 25600
    // vertices. A total above the int range skips creating the buffer.
    const int64_t vertices = int64_t(s_maxTrails) * s_trailLength * 8;
    if (vertices <= INT32_MAX)
        GetEngineLink().CreateVertexBuffer(s_vertexBuffer, int(vertices), sizeof(TrailVertex), D3DUSAGE_WRITEONLY,
                                           D3DPOOL_MANAGED, __FILE__, __LINE__);
    // The declaration is made only when a device exists and no declaration is held yet.
    if (IDirect3DDevice9* device = RenderDevice::GetInterface(); device != nullptr && s_trailDecl == nullptr)
    {
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        // A negative HRESULT means failure, and the pointer is left null.
        if (device->CreateVertexDeclaration(elements, &s_trailDecl) < 0)
            s_trailDecl = nullptr;
    }
    if (IShaderCache* cache = GetEngineShaderCache())
        s_trailShader = cache->GetShader(YOK::StrID("shaders/QV/trail.fx"), TShaderDef(), true);
    for (int i = 2; i <= 7; ++i)
    {
        if (s_ringCreated[i])
            continue;
        const std::vector<uint16_t> indices = RingIndices(i, s_trailLength);
        if (!GetEngineLink().CreateIndexBuffer(s_ringIndices[i], unsigned(indices.size()), D3DUSAGE_WRITEONLY,
                                               D3DPOOL_MANAGED, __FILE__, __LINE__))
            continue;
        s_ringCreated[i] = true;
        if (void* data = s_ringIndices[i].Lock(0, unsigned(indices.size()), LockDiscard))
        {
            std::memcpy(data, indices.data(), indices.size() * sizeof(uint16_t));
            s_ringIndices[i].Unlock();
        }
    }
}

void TrailRenderObj::Done()
{
    s_trailShader.Reset();
    s_vertexBuffer.Free();
    // Every ring flag is cleared so that ring sizes report no buffer after shutdown.
    for (int i = 0; i < 8; ++i)
    {
        s_ringIndices[i].Free();
        s_ringCreated[i] = false;
    }
    if (s_trailDecl != nullptr)
    {
        s_trailDecl->Release();
        s_trailDecl = nullptr;
    }
    // Swapping with an empty vector releases the capacity, not only the contents.
    std::vector<uint8_t>().swap(s_trailSlots);
    // Set to 0 rather than −1, so Init after Done returns without rebuilding.
    s_maxTrails = 0;
}

int TrailRenderObj::GetMaxTrails()
{
    return s_maxTrails;
}

int TrailRenderObj::GetTrailLength()
{
    return s_trailLength;
}

const std::vector<uint8_t>& TrailRenderObj::GetSlots()
{
    return s_trailSlots;
}

IndexBuffer* TrailRenderObj::GetRingIndexBuffer(int ringSize)
{
    return ringSize >= 2 && ringSize <= 7 && s_ringCreated[ringSize] ? &s_ringIndices[ringSize] : nullptr;
}

VertexBuffer& TrailRenderObj::GetVertexBuffer()
{
    return s_vertexBuffer;
}

IDirect3DVertexDeclaration9* TrailRenderObj::GetDeclaration()
{
    return s_trailDecl;
}

Shader* TrailRenderObj::GetShader()
{
    return s_trailShader.Get();
}

const YOK::StrID& TrailRenderObj::idEndpoint()
{
    // Function-local static, built on first use and shared by every later call.
    static const YOK::StrID id("endpoint");
    return id;
}

const YOK::StrID& TrailRenderObj::idHasHistory()
{
    static const YOK::StrID id("has_history");
    return id;
}

const YOK::StrID& TrailRenderObj::idHistoryPoints()
{
    static const YOK::StrID id("history_points");
    return id;
}

const YOK::StrID& TrailRenderObj::idTrailLength()
{
    static const YOK::StrID id("trail_length");
    return id;
}

} // namespace QV
