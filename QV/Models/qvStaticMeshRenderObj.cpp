/*
 * Draws a placed static mesh as a single render operation: the object is both the IRenderObj and
 * its one IRenderOp, so the queue gets this same pointer back. SetMesh accepts only static meshes
 * and computes the sort key from the mesh's buffers once. SetMaterial sets the early-transparent
 * and shadow-casting flags from material bits. SetAnimTime refreshes the texture scroll offset
 * that the constructor registered as the shader variable TexOffset. The free helpers at the top
 * hold the sort key, opacity, sorting, scroll and normal-map rules used here.
 */
#include "qvStaticMeshRenderObj.h"

#include <cstring>

#include "qvStaticMesh.h"
#include "qvStaticMeshFactory.h"
#include "reRenderQueue.h"
#include "reShader.h"
#include "zekGameSession.h"

namespace QV
{

unsigned long MeshSortKey(const VertexBuffer& vb, uint32_t vbOffset, const IndexBuffer& ib)
{
    // The vertex buffer address is cut to its low 32 bits before folding, while the index buffer
    // address keeps all 64.
    const uint64_t vbBuf = uint32_t(reinterpret_cast<uintptr_t>(vb.GetBuffer()));
    const uint64_t ibBuf = uint64_t(reinterpret_cast<uintptr_t>(ib.GetBuffer()));
    const uint64_t vbOff = vbOffset;
    const uint64_t ibOff = ib.GetOffset();
    // The index buffer address's low 16 bits move up to bits 16..31 and are xored with its upper
    // bits. The folded vertex buffer address goes in from bit 48, the folded vertex offset into
    // bits 32..47, and the halved index offset into the low 16 bits. Operations on the same
    // buffers therefore share their buffer bits.
    const uint64_t key = (((ibBuf & 0xFFFF) << 16) ^ (ibBuf & ~uint64_t(0xFFFF))) | ((vbBuf ^ (vbBuf >> 16)) << 48) |
                         (((vbOff & 0xFFFF) ^ (vbOff >> 16)) << 32) | (((ibOff >> 1) & 0xFFFF) ^ (ibOff >> 17));
    return (unsigned long)key;
}

float MeshFinalOpacity(const IRenderObj& obj, const Material* material)
{
    // A null material counts as 100 percent. Example: object opacity 0.8 with a 50 percent
    // material gives 0.8 × 50 / 100 = 0.4.
    const int percent = material != nullptr ? material->opacity : 100;
    return obj.GetOpacity() * float(percent) / 100.0f;
}

// Material flag bit 2 marks sorted drawing, and a null material is never sorted.
bool MeshIsSorted(const Material* material) { return material != nullptr && (material->renderFlags & 0x4) != 0; }

bool MeshTexOffset(const Material* material, float& offset)
{
    // A scroll period of 0, or no material, means no animation and leaves the caller's offset
    // untouched.
    const int period = material != nullptr ? material->texScrollTime : 0;
    if (period == 0)
        return false;
    // Without a game session the time is 0, which gives offset 0.
    offset = MeshTexOffsetAt(period, ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetAnimTime() : 0);
    return true;
}

float MeshTexOffsetAt(int period, int t)
{
    // Negative times clamp to 0. Example with period 1000: t = 2500 wraps to 500 and gives 0.5,
    // while t = 1000 is not past the period and gives 1.0.
    if (t < 0)
        t = 0;
    if (t > period)
        t %= period;
    return float(t) / float(period);
}

bool MaterialHasNormalMap(const Material* material)
{
    // A texture slot holding 0xFFFFFFFF counts as empty.
    return material != nullptr && material->textures[MtlNormalMap] != 0xFFFFFFFFu;
}

// m_TexOffset is registered by address as a one-float shader variable, so later writes by
// SetAnimTime reach the shader without further calls.
StaticMeshRenderObj::StaticMeshRenderObj() { AddRopShaderVar("TexOffset", MtlVarFloat, &m_TexOffset, 1); }

StaticMeshRenderObj::~StaticMeshRenderObj() = default;

void StaticMeshRenderObj::SetMesh(YOK::RCPtr<IMesh>& mesh)
{
    // A null or non-static mesh is ignored, and the previous mesh, pointer and sort key stay.
    if (!mesh || mesh->GetMeshClass() != IMesh::ClassStatic)
        return;
    // m_Mesh holds the counted reference, and m_pMesh is the typed view of the same object used
    // for the static-mesh getters.
    m_Mesh = mesh;
    m_pMesh = static_cast<StaticMesh*>(mesh.Get());
    m_SortKey = MeshSortKey(m_pMesh->GetVertexBuffer(), m_pMesh->GetVertexBuffer().GetOffset(),
                            m_pMesh->GetIndexBuffer());
}

void StaticMeshRenderObj::SetMaterial(Material*& material)
{
    if (material != nullptr)
    {
        // Material flag bits 1 and 3.
        SetEarlyTransparent((material->renderFlags & 0x2) != 0);
        SetCastsShadow((material->renderFlags & 0x8) != 0);
    }
    // The material is passed on even when null, so clearing the material still reaches
    // SetRopMaterial.
    SetRopMaterial(material, this, material);
}

void StaticMeshRenderObj::SetAnimTime(int)
{
    // The argument is unused because time comes from the game session inside MeshTexOffset. When
    // the material has no period, m_TexOffset keeps its old value.
    float offset = 0.0f;
    if (MeshTexOffset(GetMaterial(), offset))
        m_TexOffset = offset;
}

void StaticMeshRenderObj::PushRenderOps(IRenderQueue& queue)
{
    // Without a mesh nothing is queued.
    if (m_pMesh != nullptr)
        queue.Push(this, false);
}

BSphere StaticMeshRenderObj::GetModelBSphere() const
{
    BSphere sphere{};
    if (m_pMesh != nullptr)
    {
        // Three floats are copied for the centre. With no mesh, the sphere here and the box below
        // stay zeroed.
        std::memcpy(&sphere.center, m_pMesh->GetCenter(), 12);
        sphere.radius = m_pMesh->GetRadius();
    }
    return sphere;
}

AABB StaticMeshRenderObj::GetModelBBox() const
{
    AABB box{};
    if (m_pMesh != nullptr)
    {
        std::memcpy(&box.min, m_pMesh->GetBoxMin(), 12);
        std::memcpy(&box.max, m_pMesh->GetBoxMax(), 12);
    }
    return box;
}

float StaticMeshRenderObj::GetFinalOpacity() const { return MeshFinalOpacity(*this, GetMaterial()); }

bool StaticMeshRenderObj::IsSorted() const { return MeshIsSorted(GetMaterial()); }

void StaticMeshRenderObj::SetupShaderParams(Shader* shader, RenderMode mode, int)
{
    if (shader == nullptr)
        return;
    const D3DXMATRIX& world = GetWorldMatrix();
    // The scale argument is always 1.0 here, as it is in CollectInstancedParams.
    shader->SetupParams(world, 1.0f, GetMaterial(), m_Vars, m_VarCount, IRenderObj::GetRenderFlags(), mode);
}

void StaticMeshRenderObj::SetupNonInstancedParams(Shader* shader, RenderMode, unsigned)
{
    if (shader != nullptr)
        shader->SetupNonInstancedParams(GetMaterial(), IRenderObj::GetRenderFlags(), 0);
}

void StaticMeshRenderObj::CollectInstancedParams(Shader* shader, RenderMode mode)
{
    if (shader == nullptr)
        return;
    const D3DXMATRIX& world = GetWorldMatrix();
    shader->CollectInstancedParams(world, 1.0f, m_Vars, m_VarCount, mode);
}

// The whole mesh is drawn as one triangle list from index 0. The counts come from the mesh and are
// 0 when there is no mesh.
void StaticMeshRenderObj::GetGeometryInfo(unsigned& vertices, IndexBuffer*& indexBuffer, unsigned& startIndex,
                                          unsigned& indices, D3DPRIMITIVETYPE& type)
{
    vertices = m_pMesh != nullptr ? unsigned(m_pMesh->GetNumVertices()) : 0;
    indexBuffer = m_pMesh != nullptr ? &m_pMesh->GetIndexBuffer() : nullptr;
    startIndex = 0;
    indices = m_pMesh != nullptr ? unsigned(m_pMesh->GetNumIndices()) : 0;
    type = D3DPT_TRIANGLELIST;
}

void StaticMeshRenderObj::GetVertexBufferInfo(VertexBuffer*& buffer, unsigned& firstVertex)
{
    buffer = m_pMesh != nullptr ? &m_pMesh->GetVertexBuffer() : nullptr;
    firstVertex = 0;
}

IDirect3DVertexDeclaration9* StaticMeshRenderObj::GetVertexDeclaration(RenderMode, bool)
{
    // Normal-mapped materials use declaration B (32-byte vertices) and all others use A (24-byte).
    // The choice follows the material, and both are null before the factory's Init.
    return MaterialHasNormalMap(GetMaterial()) ? StaticMeshFactory::GetDeclarationB()
                                               : StaticMeshFactory::GetDeclarationA();
}

unsigned StaticMeshRenderObj::GetMaxInstances()
{
    // The mesh's baked copy count is reported as the instance limit, or 1 without a mesh.
    return m_pMesh != nullptr ? unsigned(m_pMesh->GetNumInstances()) : 1;
}

// Each call returns a new object, which has no mesh until SetMesh is called.
IRenderObj* StaticMesh::CreateRenderObj() { return new StaticMeshRenderObj(); }

} // namespace QV
