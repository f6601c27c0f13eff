/*
 * Keeps one process-wide static mesh cache and the two static-mesh vertex declarations, all
 * reached through StaticMeshFactory's static methods under a single mutex. Init must run first: it
 * rebuilds the declarations when a device is given and replaces the cache, and Done releases both.
 * GetMesh answers from the cache or has the cache load the file, passing the request's instance
 * count as the load context so that it reaches LoadObject, which builds a StaticMesh into the
 * shared buffer lists. GetRAWMeshData loads a separate StaticMesh that only fills the caller's raw
 * arrays and is not stored in the cache.
 */
#include "qvStaticMeshFactory.h"

#include "FileSystems/fsFacade.h"
#include "blkMemBlock.h"
#include "reDX9Error.h"

namespace QV
{

namespace
{
std::mutex g_StaticLock; // serialises the factory's requests
StaticMeshCache* g_Cache = nullptr;
IDirect3DVertexDeclaration9* g_DeclA = nullptr;
IDirect3DVertexDeclaration9* g_DeclB = nullptr;

// Either pointer may be null, so Init and Done can both call this whether or not declarations were
// made.
void ReleaseStaticDeclarations()
{
    if (g_DeclA != nullptr)
        g_DeclA->Release();
    if (g_DeclB != nullptr)
        g_DeclB->Release();
    g_DeclA = g_DeclB = nullptr;
}

void CreateDeclarations(IDirect3DDevice9* device)
{
    // Layout A is 24 bytes: four shorts of position, a colour word at 8, four shorts of texture
    // coordinates at 12 and two more at 20. Layout B is 32 bytes: four groups of four shorts at 0,
    // 8, 16 and 24.
    static const D3DVERTEXELEMENT9 a[] = {
        {0, 0, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 8, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        {0, 12, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 20, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        D3DDECL_END()};
    static const D3DVERTEXELEMENT9 b[] = {
        {0, 0, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 8, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 16, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        {0, 24, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
        D3DDECL_END()};
    // A negative HRESULT is a failure, and each declaration is checked and reported through
    // DX9Critical on its own.
    HRESULT hr = device->CreateVertexDeclaration(a, &g_DeclA);
    if (hr < 0)
        DX9Critical(hr, "StaticMesh vertex declaration failed");
    hr = device->CreateVertexDeclaration(b, &g_DeclB);
    if (hr < 0)
        DX9Critical(hr, "StaticMesh vertex declaration failed");
}
} // namespace

bool StaticMeshCache::LoadFile(const char* name, StaticMesh& mesh, const StaticMesh::LoadParams& params)
{
    // A null name or a missing file returns false before any open is attempted.
    if (name == nullptr || !YOK::FS::Exists(name))
        return false;
    YOK::RCPtr<YOK::IBlock> block;
    // Open reports failure with a non-null result, and an empty block is rejected as well.
    if (YOK::FS::Open(block, name, 17) != nullptr || !block)
        return false;
    YOK::RCPtr<YOK::IReadStream> stream = YOK::CreateReadBlockStream(block);
    return mesh.Load(stream, name, params);
}

bool StaticMeshCache::LoadObject(const char*& name, YOK::RCPtr<IMesh>& out, bool, void* context)
{
    StaticMesh::LoadParams params;
    // The context is the address of the int that GetMesh passed in. A null context packs one copy,
    // and the force flag is not read.
    params.instances = context != nullptr ? *static_cast<const int*>(context) : 1;
    params.vertexList = m_VertexList;
    params.indexList = m_IndexList;
    YOK::RCPtr<StaticMesh> mesh = new StaticMesh();
    if (!LoadFile(name, *mesh, params))
        return false;
    out = mesh.Get();
    return true;
}

bool StaticMeshCache::GetRAWMesh(const char* name, MeshRawData* raw)
{
    if (raw == nullptr)
        return false;
    StaticMesh::LoadParams params;
    // Only raw is set and the buffer lists stay null, so the mesh loads into memory and fills the
    // caller's arrays without being kept by the cache.
    params.raw = raw;
    YOK::RCPtr<StaticMesh> mesh = new StaticMesh();
    return LoadFile(name, *mesh, params);
}

void StaticMeshFactory::Init(IDirect3DDevice9* device, VertexBufferList* vertexList, IndexBufferList* indexList)
{
    std::lock_guard<std::mutex> lock(g_StaticLock);
    // The declarations are rebuilt on every Init. Without a device they stay null, so
    // GetDeclarationA and GetDeclarationB return null.
    ReleaseStaticDeclarations();
    if (device != nullptr)
        CreateDeclarations(device);
    // A previous cache is deleted and replaced, so the meshes it held are no longer found by name.
    delete g_Cache;
    g_Cache = new StaticMeshCache(vertexList, indexList);
}

void StaticMeshFactory::Done()
{
    std::lock_guard<std::mutex> lock(g_StaticLock);
    ReleaseStaticDeclarations();
    // Free runs before delete while the lock is held, so no request can reach a cache that is
    // being torn down.
    if (g_Cache != nullptr)
        g_Cache->Free();
    delete g_Cache;
    g_Cache = nullptr;
}

YOK::RCPtr<IMesh> StaticMeshFactory::GetMesh(const char* name, int instances)
{
    std::lock_guard<std::mutex> lock(g_StaticLock);
    if (g_Cache == nullptr || name == nullptr)
        return YOK::RCPtr<IMesh>();
    if (YOK::RCPtr<IMesh> mesh = g_Cache->Find(name))
        return mesh;
    // ReallyLoad takes the name by reference, so it gets a copy and the original pointer stays as
    // it was for the second Find.
    const char* key = name;
    if (!g_Cache->ReallyLoad(key, false, &instances))
        return YOK::RCPtr<IMesh>();
    // The result is taken back from the cache by name, not from ReallyLoad.
    return g_Cache->Find(name);
}

bool StaticMeshFactory::GetRAWMeshData(const char* name, MeshRawData* raw)
{
    std::lock_guard<std::mutex> lock(g_StaticLock);
    return g_Cache != nullptr && g_Cache->GetRAWMesh(name, raw);
}

void StaticMeshFactory::Uncache(YOK::RCPtr<IMesh>& mesh)
{
    std::lock_guard<std::mutex> lock(g_StaticLock);
    // With no cache there is nothing to release from, so only the caller's reference is cleared.
    if (g_Cache != nullptr)
        g_Cache->Uncache(mesh);
    else
        mesh.Reset();
}

// These three accessors read the globals without taking the lock.
StaticMeshCache* StaticMeshFactory::GetCache() { return g_Cache; }
IDirect3DVertexDeclaration9* StaticMeshFactory::GetDeclarationA() { return g_DeclA; }
IDirect3DVertexDeclaration9* StaticMeshFactory::GetDeclarationB() { return g_DeclB; }

} // namespace QV
