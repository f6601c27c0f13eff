/*
 * Connects vertex meshes and their baked animations to placed objects and to the render queue. A
 * process-wide factory owns a mesh cache, an animation cache and the vertex declaration, all
 * guarded by one recursive mutex. Init must run before GetMesh or GetAnimation return anything,
 * and Done tears all three down. An animation is loaded with the requesting mesh as cache context,
 * so its baked frames carry that mesh's texture coordinates. Each render object keeps a play
 * position; PushRenderOps turns it into a segment's first vertex and a tween factor, which
 * GetVertexBufferInfo and SetupShaderParams then hand to the draw.
 */
#include "qvVertexMeshRenderObj.h"

#include <d3d9.h>
#include <d3dx9effect.h>

#include <mutex>

#include "qvSkinMeshFactory.h"
#include "qvStaticMeshRenderObj.h"
#include "reDX9Error.h"
#include "reLogCategories.h"
#include "reRenderQueue.h"
#include "reShader.h"

namespace QV
{

namespace
{
std::recursive_mutex g_VmLock; // serialises the factory's requests
VertexMeshCache* g_VmMeshCache = nullptr;
VertexAnimCache* g_VmAnimCache = nullptr;
IDirect3DVertexDeclaration9* g_DeclE = nullptr;

// A play position within one play of the animation, [0, d); times and their products need more than an int.
int WrapPosition(__int128 position, const IRenderAnim* anim)
{
    const int d = anim != nullptr ? anim->GetDuration() : 0;
    // With no animation or a zero duration there is no play to wrap into, so the position
    // collapses to 0.
    if (d <= 0)
        return 0;
    // The remainder keeps the dividend's sign, so a negative position is shifted into range:
    // position -30 with d = 1000 gives 970.
    __int128 r = position % d;
    return int(r < 0 ? r + d : r);
}
} // namespace

IRenderObj* VertexMesh::CreateRenderObj() { return new VertexMeshRenderObj(); }

void VertexMeshRenderObj::SetMesh(YOK::RCPtr<IMesh>& mesh)
{
    // A mesh of any other class is ignored and the current one stays; m_Mesh holds the reference
    // and m_pMesh is only a typed view of it.
    if (!mesh || mesh->GetMeshClass() != IMesh::ClassVertex)
        return;
    m_Mesh = mesh;
    m_pMesh = static_cast<VertexMesh*>(mesh.Get());
}

void VertexMeshRenderObj::SetAnim(IRenderAnim* anim, int time, int start, int)
{
    // A null anim is accepted and clears the animation, but one of another class is ignored. The
    // start position is time − start wrapped to one play, and m_LastTime anchors later SetAnimTime
    // deltas.
    if (anim != nullptr && anim->GetAnimClass() != IMesh::ClassVertex)
        return;
    m_Anim = anim;
    m_pAnim = static_cast<VertexMeshAnim*>(anim);
    m_Position = WrapPosition(int64_t(time) - start, m_pAnim);
    m_LastTime = time;
}

void VertexMeshRenderObj::SetAnimTime(int t)
{
    // Advances by the elapsed time scaled by the speed modifier in percent: position 900, last
    // time 1000, t = 1200, modifier 50 and d = 1000 give 900 + 100 = 1000, which wraps to 0.
    m_Position = WrapPosition(m_Position + __int128(int64_t(t) - m_LastTime) * m_SpeedModifier / 100, m_pAnim);
    m_LastTime = t;
}

void VertexMeshRenderObj::SetMaterial(Material*& material)
{
    if (material != nullptr)
    {
        // Render flag bit 0x2 sets early transparency and bit 0x8 shadow casting; a null material
        // leaves both settings as they were.
        SetEarlyTransparent((material->renderFlags & 0x2) != 0);
        SetCastsShadow((material->renderFlags & 0x8) != 0);
    }
    SetRopMaterial(material, this, material);
}

void VertexMeshRenderObj::PushRenderOps(IRenderQueue& queue)
{
    if (m_pMesh == nullptr || m_pAnim == nullptr)
        return;
    // The animation was baked for this vertex count; another mesh would read past its segments.
    if (m_pAnim->GetNumVertices() != m_pMesh->GetNumVertices())
        return;
    const int d = m_pAnim->GetDuration();
    const int n = m_pAnim->GetNumFrames();
    // At least two frames are needed to form one segment.
    if (d <= 0 || n < 2)
        return;
    // The stored position is normalised to [0, d) before it is used.
    int position = m_Position % d;
    if (position < 0)
        position += d;
    m_Position = position;
    // The frames are spread evenly over the duration, giving n − 1 segments. With d = 1000, n = 5
    // and position 600: k = 600·4/1000 = 2, length = 250, tween = (600 − 500)/250 = 0.4. The
    // 64-bit product keeps position × (n − 1) from overflowing.
    int k = int(int64_t(position) * (n - 1) / d);
    if (k > n - 2)
        k = n - 2; // the last segment joins frames n - 2 and n - 1
    // Each vertex carries both frames of its segment, so segment k is one block of GetNumVertices
    // vertices starting at k × count.
    m_FirstVertex = k * m_pMesh->GetNumVertices();
    const float length = float(d) / float(n - 1);
    m_Tween = (float(position) - float(k) * length) / length;
    queue.Push(this, false);
}

BSphere VertexMeshRenderObj::GetModelBSphere() const
{
    // Without an animation the sphere is a default-constructed one.
    return m_pAnim != nullptr ? m_pAnim->GetBSphere() : BSphere{};
}

AABB VertexMeshRenderObj::GetModelBBox() const
{
    // The box encloses the animation's bounding sphere and stays default-constructed when there is
    // no animation.
    AABB box{};
    if (m_pAnim != nullptr)
    {
        const BSphere& s = m_pAnim->GetBSphere();
        box.min = s.center - D3DXVECTOR3(s.radius, s.radius, s.radius);
        box.max = s.center + D3DXVECTOR3(s.radius, s.radius, s.radius);
    }
    return box;
}

float VertexMeshRenderObj::GetFinalOpacity() const { return MeshFinalOpacity(*this, GetMaterial()); }

bool VertexMeshRenderObj::IsSorted() const { return MeshIsSorted(GetMaterial()); }

void VertexMeshRenderObj::SetupShaderParams(Shader* shader, RenderMode mode, int)
{
    if (shader == nullptr)
        return;
    const D3DXMATRIX& world = GetWorldMatrix();
    shader->SetupParams(world, 1.0f, GetMaterial(), m_Vars, m_VarCount, IRenderObj::GetRenderFlags(), mode);
    if (ID3DXEffect* effect = shader->GetEffect())
    {
        // The shader receives (1 − t, t) as the weights of the segment's first and second frames;
        // an effect without a TweenFactor parameter gets no blend weights.
        const D3DXVECTOR4 tween(1.0f - m_Tween, m_Tween, 0.0f, 0.0f);
        if (D3DXHANDLE handle = effect->GetParameterByName(nullptr, "TweenFactor"))
            effect->SetVector(handle, &tween);
    }
}

void VertexMeshRenderObj::GetGeometryInfo(unsigned& vertices, IndexBuffer*& indexBuffer, unsigned& startIndex,
                                          unsigned& indices, D3DPRIMITIVETYPE& type)
{
    // Without a mesh the draw reports zero vertices, zero indices and no index buffer.
    vertices = m_pMesh != nullptr ? unsigned(m_pMesh->GetNumVertices()) : 0;
    indexBuffer = m_pMesh != nullptr ? &m_pMesh->GetIndexBuffer() : nullptr;
    startIndex = 0;
    indices = m_pMesh != nullptr ? m_pMesh->GetIndexBuffer().GetCount() : 0;
    type = D3DPT_TRIANGLELIST;
}

void VertexMeshRenderObj::GetVertexBufferInfo(VertexBuffer*& buffer, unsigned& firstVertex)
{
    buffer = m_pAnim != nullptr ? &m_pAnim->GetVertexBuffer() : nullptr;
    // This is the segment start computed by the last PushRenderOps.
    firstVertex = unsigned(m_FirstVertex);
}

// Every mode gets the same declaration, which stays null until Init has run with a device.
IDirect3DVertexDeclaration9* VertexMeshRenderObj::GetVertexDeclaration(RenderMode, bool) { return g_DeclE; }

void VertexMeshRenderObj::GetSortKey(unsigned long& key)
{
    key = 0;
    if (m_pAnim == nullptr || m_pMesh == nullptr)
        return;
    VertexBuffer& vb = m_pAnim->GetVertexBuffer();
    // The key uses the absolute start vertex in the shared buffer, that is, the segment start plus
    // the buffer's offset.
    key = MeshSortKey(vb, uint32_t(m_FirstVertex) + vb.GetOffset(), m_pMesh->GetIndexBuffer());
}

bool VertexMeshCache::LoadObject(const char*& name, YOK::RCPtr<IMesh>& out, bool, void*)
{
    YOK::RCPtr<YOK::IReadStream> stream = OpenMeshFileStream(name);
    if (!stream)
        return false;
    YOK::RCPtr<VertexMesh> mesh = new VertexMesh(m_IndexList);
    if (!mesh->Load(stream, name))
        return false;
    out = mesh.Get();
    return true;
}

bool VertexAnimCache::LoadObject(const char*& name, YOK::RCPtr<IRenderAnim>& out, bool, void* context)
{
    // The context is the mesh to bake with; without it nothing is loaded.
    if (context == nullptr)
        return false;
    YOK::RCPtr<YOK::IReadStream> stream = OpenMeshFileStream(name);
    if (!stream)
        return false;
    YOK::RCPtr<VertexMeshAnim> anim = new VertexMeshAnim(m_VertexList);
    // GetAnimation passes only meshes of the vertex class, which makes this cast hold.
    if (!anim->Load(stream, name, static_cast<const VertexMesh*>(context)))
        return false;
    out = anim.Get();
    return true;
}

void VertexMeshFactory::Init(IDirect3DDevice9* device, VertexBufferList* vertexList, IndexBufferList* indexList)
{
    std::lock_guard<std::recursive_mutex> lock(g_VmLock);
    // A second Init logs, drops the old declaration and replaces both caches with new ones.
    if (g_DeclE != nullptr)
    {
        QV_CRITICAL(DbgCat_QV, "[Load error] VertexMeshFactory is singleton\n");
        g_DeclE->Release();
        g_DeclE = nullptr;
    }
    delete g_VmMeshCache;
    delete g_VmAnimCache;
    g_VmMeshCache = new VertexMeshCache(indexList);
    g_VmAnimCache = new VertexAnimCache(vertexList);
    // Without a device the caches still work, but no declaration exists and GetVertexDeclaration
    // returns null.
    if (device == nullptr)
        return;
    // One 32-byte vertex, matching VertexMeshAnim::Stride: two SHORT4 positions at 0 and 8, two
    // 4-byte colour elements at 16 and 20, and SHORT4 texture coordinates at 24.
    static const D3DVERTEXELEMENT9 e[] = {
        {0, 0, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 8, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 1},
        {0, 16, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        {0, 20, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 1},
        {0, 24, D3DDECLTYPE_SHORT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    const HRESULT hr = device->CreateVertexDeclaration(e, &g_DeclE);
    if (hr < 0)
        DX9Critical(hr, "VertexMesh vertex declaration failed");
}

void VertexMeshFactory::Done()
{
    std::lock_guard<std::recursive_mutex> lock(g_VmLock);
    if (g_DeclE != nullptr)
        g_DeclE->Release();
    g_DeclE = nullptr;
    delete g_VmMeshCache;
    g_VmMeshCache = nullptr;
    delete g_VmAnimCache;
    g_VmAnimCache = nullptr;
}

YOK::RCPtr<IMesh> VertexMeshFactory::GetMesh(const char* name)
{
    std::lock_guard<std::recursive_mutex> lock(g_VmLock);
    return g_VmMeshCache != nullptr ? g_VmMeshCache->GetMesh(name) : YOK::RCPtr<IMesh>();
}

YOK::RCPtr<IRenderAnim> VertexMeshFactory::GetAnimation(const char* name, YOK::RCPtr<IMesh>& mesh)
{
    // The class check runs before taking the lock, so a wrong mesh never touches the cache.
    if (!mesh || mesh->GetMeshClass() != IMesh::ClassVertex)
        return YOK::RCPtr<IRenderAnim>();
    std::lock_guard<std::recursive_mutex> lock(g_VmLock);
    if (g_VmAnimCache == nullptr)
        return YOK::RCPtr<IRenderAnim>();
    return g_VmAnimCache->GetAnimation(name, static_cast<VertexMesh*>(mesh.Get()));
}

void VertexMeshFactory::Uncache(YOK::RCPtr<IMesh>& mesh, YOK::RCPtr<IRenderAnim>& anim)
{
    std::lock_guard<std::recursive_mutex> lock(g_VmLock);
    if (g_VmMeshCache != nullptr)
        g_VmMeshCache->Uncache(mesh);
    // Both handles are reset even when the caches are already gone, so the caller always ends up
    // holding neither reference.
    mesh.Reset();
    if (g_VmAnimCache != nullptr)
        g_VmAnimCache->Uncache(anim);
    anim.Reset();
}

IDirect3DVertexDeclaration9* VertexMeshFactory::GetDeclaration() { return g_DeclE; }

} // namespace QV
