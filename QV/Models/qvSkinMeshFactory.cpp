/*
 * Serves skinned meshes and animations by name from two caches that Init builds and Done tears
 * down, and holds the two vertex declarations that skinned render objects choose between. Each
 * public call holds the recursive lock for its whole length, so a load finishes before another
 * request or a teardown can touch the caches. On a cache miss, the named file is opened as a
 * stream over its bytes and passed to a new SkinMesh or SkinMeshAnim, and only a successful load
 * is handed back to the cache.
 */
#include "qvSkinMeshFactory.h"

#include <d3d9.h>

#include <mutex>

#include "FileSystems/fsFacade.h"
#include "reDX9Error.h"
#include "reLogCategories.h"

namespace QV
{

namespace
{
std::recursive_mutex g_SkinLock; // serialises the factory's requests
SkinMeshCache* g_SkinMeshCache = nullptr;
SkinAnimCache* g_SkinAnimCache = nullptr;
IDirect3DVertexDeclaration9* g_DeclC = nullptr;
IDirect3DVertexDeclaration9* g_DeclD = nullptr;

// Releases both declarations and nulls them, so Init and Done can both call it and a repeated call
// does nothing.
void ReleaseSkinDeclarations()
{
    if (g_DeclC != nullptr)
        g_DeclC->Release();
    if (g_DeclD != nullptr)
        g_DeclD->Release();
    g_DeclC = g_DeclD = nullptr;
}
} // namespace

YOK::RCPtr<YOK::IReadStream> OpenMeshFileStream(const char* name)
{
    YOK::RCPtr<YOK::IReadStream> stream;
    // A null name or a missing file gives an empty stream, which both LoadObject methods treat as
    // a failed load.
    if (name == nullptr || !YOK::FS::Exists(name))
        return stream;
    YOK::RCPtr<YOK::IBlock> block;
    // A non-null result from Open counts as an error, and so does an empty block.
    if (YOK::FS::Open(block, name, 17) != nullptr || !block)
        return stream;
    return YOK::CreateReadBlockStream(block);
}

bool SkinMeshCache::LoadObject(const char*& name, YOK::RCPtr<IMesh>& out, bool, void*)
{
    YOK::RCPtr<YOK::IReadStream> stream = OpenMeshFileStream(name);
    if (!stream)
        return false;
    YOK::RCPtr<SkinMesh> mesh = new SkinMesh(m_VertexList, m_IndexList);
    // On a failed load, out keeps what it held and the cache is told false.
    if (!mesh->Load(stream, name))
        return false;
    out = mesh.Get();
    return true;
}

bool SkinAnimCache::LoadObject(const char*& name, YOK::RCPtr<IRenderAnim>& out, bool, void*)
{
    YOK::RCPtr<YOK::IReadStream> stream = OpenMeshFileStream(name);
    if (!stream)
        return false;
    YOK::RCPtr<SkinMeshAnim> anim = new SkinMeshAnim();
    if (!anim->Load(stream, name))
        return false;
    out = anim.Get();
    return true;
}

void SkinMeshFactory::Init(IDirect3DDevice9* device, VertexBufferList* vertexList, IndexBufferList* indexList)
{
    std::lock_guard<std::recursive_mutex> lock(g_SkinLock);
    // A second Init is reported but still goes ahead: the declarations and both caches are
    // released and rebuilt, so every name cached before has to load again.
    if (g_DeclC != nullptr)
        QV_CRITICAL(DbgCat_QV, "SkinMeshFactory is singleton\n");
    ReleaseSkinDeclarations();
    delete g_SkinMeshCache;
    delete g_SkinAnimCache;
    g_SkinMeshCache = new SkinMeshCache(vertexList, indexList);
    g_SkinAnimCache = new SkinAnimCache();
    // Without a device only the caches exist, and both declaration getters stay null.
    if (device == nullptr)
        return;
    // Declaration C describes 32-byte vertices: its last element, two shorts at offset 28, ends at
    // byte 32.
    static const D3DVERTEXELEMENT9 c[] = {
        {0, 0, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 8, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1},
        {0, 20, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        {0, 28, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
        D3DDECL_END()};
    // Declaration D describes 40-byte vertices: it drops C's second colour and ends with four
    // shorts at offset 32, reaching byte 40.
    static const D3DVERTEXELEMENT9 d[] = {
        {0, 0, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 8, D3DDECLTYPE_SHORT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        {0, 16, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        {0, 24, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 2},
        {0, 32, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 3},
        D3DDECL_END()};
    HRESULT hr = device->CreateVertexDeclaration(c, &g_DeclC);
    // A negative HRESULT is a failure and is reported through DX9Critical.
    if (hr < 0)
        DX9Critical(hr, "SkinMesh vertex declaration failed");
    hr = device->CreateVertexDeclaration(d, &g_DeclD);
    if (hr < 0)
        DX9Critical(hr, "SkinMesh vertex declaration failed");
}

void SkinMeshFactory::Done()
{
    std::lock_guard<std::recursive_mutex> lock(g_SkinLock);
    ReleaseSkinDeclarations();
    delete g_SkinMeshCache;
    // Both caches are nulled, so GetMesh, GetAnimation and Uncache after Done return empty or do
    // nothing instead of reaching freed caches.
    g_SkinMeshCache = nullptr;
    delete g_SkinAnimCache;
    g_SkinAnimCache = nullptr;
}

YOK::RCPtr<IMesh> SkinMeshFactory::GetMesh(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(g_SkinLock);
    return g_SkinMeshCache != nullptr ? g_SkinMeshCache->GetMesh(name) : YOK::RCPtr<IMesh>();
}

YOK::RCPtr<IRenderAnim> SkinMeshFactory::GetAnimation(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(g_SkinLock);
    return g_SkinAnimCache != nullptr ? g_SkinAnimCache->GetAnimation(name) : YOK::RCPtr<IRenderAnim>();
}

void SkinMeshFactory::Uncache(YOK::RCPtr<IMesh>& mesh, YOK::RCPtr<IRenderAnim>& anim)
{
    std::lock_guard<std::recursive_mutex> lock(g_SkinLock);
    if (g_SkinMeshCache != nullptr)
        g_SkinMeshCache->Uncache(mesh);
    // The caller's references are cleared even when the caches are already gone.
    mesh.Reset();
    if (g_SkinAnimCache != nullptr)
        g_SkinAnimCache->Uncache(anim);
    anim.Reset();
}

IDirect3DVertexDeclaration9* SkinMeshFactory::GetDeclarationC() { return g_DeclC; }
IDirect3DVertexDeclaration9* SkinMeshFactory::GetDeclarationD() { return g_DeclD; }

} // namespace QV
