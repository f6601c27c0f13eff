/*
 * Mesh and animation requests try the binary pack first and fall back to name-keyed caches. The
 * caches' LoadObject overrides open the named file as a block and build a GrannyMesh or GrannyAnim
 * from it. Init must run before any cache-backed request: it records the buffer lists that mesh
 * loading reads back through GetVertexBufferList and GetIndexBufferList, and it rebuilds the
 * caches. Done deletes the caches and shuts the pack down, after which cache-backed requests
 * return empty. Every cache access holds one recursive lock, so a thread already holding it may
 * take it again.
 */
#include "qvGrannyFactory.h"

#include <cstring>
#include <mutex>

#include "FileSystems/fsFacade.h"
#include "crStatsSender.h"
#include "qvGrannyBinaryPack.h"
#include "qvGrannyRenderObj.h"
#include "qvGrannyVF.h"
#include "qvStaticMesh.h"
#include "reRenderConfig.h"

namespace QV
{

namespace
{

std::recursive_mutex g_GrannyLock; // serialises the factory's requests
VertexBufferList* g_VertexList = nullptr;
IndexBufferList* g_IndexList = nullptr;
VertexBufferList* g_InstanceList = nullptr;
GrannyMeshCache* g_GrannyMeshCache = nullptr;
GrannyAnimCache* g_GrannyAnimCache = nullptr;

// Returns an empty pointer for a null name, a file that does not exist, or an Open that reports an
// error (a non-null return); in that last case the partly opened block is reset.
YOK::RCPtr<YOK::IBlock> OpenFile(const char* name)
{
    YOK::RCPtr<YOK::IBlock> block;
    if (name == nullptr || !YOK::FS::Exists(name))
        return block;
    if (YOK::FS::Open(block, name, 17) != nullptr)
        block.Reset();
    return block;
}

// Reports nothing; it holds the factory's place among the statistics senders.
class GrannyStatsSender : public YOK::StatsSender
{
  public:
    GrannyStatsSender() : StatsSender(950) {}
    void OnGetStatistics(float, int, int, char* buffer, unsigned long size) override
    {
        if (buffer != nullptr && size > 0)
            buffer[0] = 0;
    }
};
GrannyStatsSender* g_Stats = nullptr;

class GrannyGetMesh : public IMesh::IGetMesh
{
  public:
    // Routes mesh-property resolution back through GetMesh with one instance. The returned
    // temporary is released at the end of the statement, so the mesh must stay alive through the
    // pack or the cache.
    IMesh* Get(const char* meshName) override { return GrannyFactory::GetMesh(meshName, 1).Get(); }
};

} // namespace

bool GrannyMeshCache::LoadObject(const char*& name, YOK::RCPtr<IMesh>& out, bool, void* context)
{
    out.Reset();
    // Without a context the Request defaults apply: every flag bit set and one instance.
    Request request;
    if (context != nullptr)
        request = *static_cast<const Request*>(context);
    YOK::RCPtr<YOK::IBlock> block = OpenFile(name);
    if (!block)
        return false;
    YOK::RCPtr<GrannyMesh> mesh = new GrannyMesh();
    // A failed load leaves out empty, and the new mesh is released together with the local
    // pointer.
    if (!mesh->Load(block, name, request.flags, request.instances))
        return false;
    out = mesh.Get();
    return true;
}

bool GrannyMeshCache::GetRAWMesh(const char* name, MeshRawData* raw)
{
    if (raw == nullptr)
        return false;
    YOK::RCPtr<YOK::IBlock> block = OpenFile(name);
    if (!block)
        return false;
    YOK::RCPtr<GrannyMesh> mesh = new GrannyMesh();
    // Loads a fresh, uncached copy with RAM copies only, so no GPU buffers are made; models with
    // more than one sub-mesh are refused.
    if (!mesh->Load(block, name, GrannyMesh::LoadRAMCopies, 1) || mesh->GetNumSubMeshes() != 1)
        return false;
    const GrannyMesh::SubMesh& sub = mesh->GetSubMesh(0);
    const char* format = GrannyVF_GetVertexFormatID(sub.vertexFormat);
    // Only three formats are accepted. TSUVS carries a tangent and a binormal and sets kind 1; NUV
    // and NUVS set kind 0.
    const bool tangents = std::strcmp(format, "TSUVS") == 0;
    if (!tangents && std::strcmp(format, "NUV") != 0 && std::strcmp(format, "NUVS") != 0)
        return false;
    const size_t stride = size_t(GrannyVF_GetGrannyVertexSize(sub.vertexFormat));
    raw->vertices = new MeshRawData::Vertex[size_t(sub.numVertices)]();
    for (size_t v = 0; v < size_t(sub.numVertices); ++v)
    {
        float in[14];
        std::memcpy(in, sub.ramVertices.data() + v * stride, stride);
        MeshRawData::Vertex& o = raw->vertices[v];
        // Every accepted layout starts with a 3-float position and a 3-float normal; without
        // tangents the UV is floats 6 and 7.
        std::memcpy(o.pos, in, 12);
        if (!tangents)
        {
            std::memcpy(o.normal, in + 3, 12);
            std::memcpy(o.uv0, in + 6, 8);
            continue;
        }
        // position, normal, tangent, binormal, uv
        const float* n = in + 3;
        const float* t = in + 6;
        const float* b = in + 9;
        std::memcpy(o.normal, n, 12);
        std::memcpy(o.tangent, t, 12);
        // The cross product of tangent and binormal, dotted with the normal, gives the handedness
        // stored in tangent[3]: 1 when the dot is above -0.00001, otherwise -1. For example,
        // t=(1,0,0) and b=(0,1,0) give c=(0,0,1); with n=(0,0,1) the dot is 1, so w is 1.
        const float cx = t[1] * b[2] - t[2] * b[1], cy = t[2] * b[0] - t[0] * b[2], cz = t[0] * b[1] - t[1] * b[0];
        o.tangent[3] = cx * n[0] + cy * n[1] + cz * n[2] > -0.00001f ? 1.0f : -1.0f;
        std::memcpy(o.binormal, b, 12);
        std::memcpy(o.uv0, in + 12, 8);
    }
    raw->indices = new uint16_t[size_t(sub.numIndices)];
    // Indices are 16-bit, hence two bytes each.
    std::memcpy(raw->indices, sub.ramIndices.data(), size_t(sub.numIndices) * 2);
    raw->numVertices = uint32_t(sub.numVertices);
    raw->numIndices = uint32_t(sub.numIndices);
    raw->kind = tangents ? 1 : 0;
    // The sphere comes from the loaded mesh's box, with its centre copied as three floats.
    std::memcpy(raw->center, &mesh->GetBSphere().center, 12);
    raw->radius = mesh->GetBSphere().radius;
    return true;
}

bool GrannyAnimCache::LoadObject(const char*& name, YOK::RCPtr<IRenderAnim>& out, bool, void*)
{
    out.Reset();
    YOK::RCPtr<YOK::IBlock> block = OpenFile(name);
    if (!block)
        return false;
    YOK::RCPtr<GrannyAnim> anim = new GrannyAnim();
    if (!anim->Load(block, name))
        return false;
    out = anim.Get();
    return true;
}

void GrannyFactory::Init(IDirect3DDevice9* device, VertexBufferList* vertexList, IndexBufferList* indexList,
                         VertexBufferList* instanceList)
{
    std::lock_guard<std::recursive_mutex> lock(g_GrannyLock);
    g_VertexList = vertexList;
    g_IndexList = indexList;
    g_InstanceList = instanceList;
    // Init may run again: the earlier caches and statistics sender are deleted first, and whatever
    // they held is dropped with them.
    delete g_GrannyAnimCache;
    delete g_GrannyMeshCache;
    g_GrannyAnimCache = new GrannyAnimCache();
    g_GrannyMeshCache = new GrannyMeshCache();
    delete g_Stats;
    g_Stats = new GrannyStatsSender();
    // The vertex-format tables are built from the device and the configured instancing method.
    GrannyVF_Init(device, RenderConfig::InstancingMethod.m_Value);
}

void GrannyFactory::Done()
{
    std::lock_guard<std::recursive_mutex> lock(g_GrannyLock);
    // Vertex formats and declarations are released first; the caches are deleted before the pack
    // shuts down, and the buffer lists are forgotten last.
    GrannyVF_Done();
    GrannyRenderObj::ReleaseVertexDeclarations();
    delete g_Stats;
    g_Stats = nullptr;
    delete g_GrannyMeshCache;
    g_GrannyMeshCache = nullptr;
    delete g_GrannyAnimCache;
    g_GrannyAnimCache = nullptr;
    GrannyBinaryPack::Shutdown();
    g_VertexList = nullptr;
    g_IndexList = nullptr;
    g_InstanceList = nullptr;
}

YOK::RCPtr<IMesh> GrannyFactory::GetMesh(const char* name, int instances)
{
    YOK::RCPtr<IMesh> mesh;
    // The pack lookup runs outside the factory lock; a null name returns an empty pointer.
    if (name == nullptr || GrannyBinaryPack::GetMesh(name, mesh))
        return mesh;
    std::lock_guard<std::recursive_mutex> lock(g_GrannyLock);
    if (g_GrannyMeshCache == nullptr)
        return mesh;
    if ((mesh = g_GrannyMeshCache->Find(name)))
        return mesh;
    // On a cache miss the mesh loads with GPU buffers only and the caller's instance count, passed
    // as the context of this one request.
    GrannyMeshCache::Request request{GrannyMesh::LoadGPUBuffers, instances};
    // ReallyLoad takes the name by reference, because LoadObject receives a const char*&, so it
    // gets a copy and name itself stays unchanged.
    const char* key = name;
    if (!g_GrannyMeshCache->ReallyLoad(key, false, &request))
        return mesh;
    return g_GrannyMeshCache->Find(name);
}

YOK::RCPtr<IRenderAnim> GrannyFactory::GetAnimation(const char* name)
{
    YOK::RCPtr<IRenderAnim> anim;
    if (name == nullptr || GrannyBinaryPack::GetAnimation(name, anim))
        return anim;
    std::lock_guard<std::recursive_mutex> lock(g_GrannyLock);
    return g_GrannyAnimCache != nullptr ? g_GrannyAnimCache->GetAnimation(name) : anim;
}

bool GrannyFactory::IsMeshLoaded(const char* name)
{
    YOK::RCPtr<IMesh> mesh;
    // A null name returns false and a pack hit returns true; otherwise only a cache entry counts,
    // and nothing is loaded.
    if (name == nullptr || GrannyBinaryPack::GetMesh(name, mesh))
        return name != nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_GrannyLock);
    return g_GrannyMeshCache != nullptr && g_GrannyMeshCache->Find(name);
}

bool GrannyFactory::IsAnimationLoaded(const char* name)
{
    YOK::RCPtr<IRenderAnim> anim;
    if (name == nullptr || GrannyBinaryPack::GetAnimation(name, anim))
        return name != nullptr;
    std::lock_guard<std::recursive_mutex> lock(g_GrannyLock);
    return g_GrannyAnimCache != nullptr && g_GrannyAnimCache->Find(name);
}

bool GrannyFactory::GetRAWMeshData(const char* name, MeshRawData* raw)
{
    std::lock_guard<std::recursive_mutex> lock(g_GrannyLock);
    return g_GrannyMeshCache != nullptr && g_GrannyMeshCache->GetRAWMesh(name, raw);
}

// Both references are reset even when the caches are gone, so the caller never keeps them after
// Uncache.
void GrannyFactory::Uncache(YOK::RCPtr<IMesh>& mesh, YOK::RCPtr<IRenderAnim>& anim)
{
    std::lock_guard<std::recursive_mutex> lock(g_GrannyLock);
    if (g_GrannyMeshCache != nullptr)
        g_GrannyMeshCache->Uncache(mesh);
    mesh.Reset();
    if (g_GrannyAnimCache != nullptr)
        g_GrannyAnimCache->Uncache(anim);
    anim.Reset();
}

void GrannyFactory::ResolveMeshProperties()
{
    GrannyGetMesh getMesh;
    // getMesh lives on the stack, so it only serves this one call.
    IMesh::ResolveMeshProperties(&getMesh);
}

VertexBufferList* GrannyFactory::GetVertexBufferList() { return g_VertexList; }
IndexBufferList* GrannyFactory::GetIndexBufferList() { return g_IndexList; }
GrannyMeshCache* GrannyFactory::GetMeshCache()
{
    return g_GrannyMeshCache;
}
GrannyAnimCache* GrannyFactory::GetAnimCache()
{
    return g_GrannyAnimCache;
}

} // namespace QV
