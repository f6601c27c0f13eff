/*
 * A render object that is also its own single render operation and draw callback. It draws one
 * range of a grass slot's shared buffers with a private copy of the material and the Grass.fx
 * shader. The constructor places the frame at the patch corner, registers the unpack and colour
 * vectors and computes a buffer-based sort key, and the renderer then supplies bounds through
 * SetSlotBounds. SetCameraDistance requests textures and refreshes lights, SetupShaderParams
 * writes the fade and shadow range, and OnParamsSet sets cull mode, wind and lights before the
 * draw. Effect handles are kept in a GrassShaderData attached to each shader.
 */
#include "qvGrassRenderObj.h"

#include "qvGrass.h"
#include "qvGrassSlot.h"
#include "qvLights.h"
#include "qvScenePush.h"
#include "qvTerrain.h"
#include "reEngine.h"
#include "reMaterial.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reRenderQueue.h"
#include "reShader.h"
#include "reShaderEnv.h"
#include "reTextureManager.h"

#include <algorithm>
#include <cmath>

namespace QV
{

IDirect3DVertexDeclaration9* GrassRenderObj::s_decl = nullptr;

namespace
{

constexpr uint32_t FeatureLOD = 0x400000;

uint64_t Fold(uint64_t x)
{
    // XORs the value with itself shifted down 16 and keeps the low 16 bits: 0x12345678 gives
    // 0x5678 ^ 0x1234 = 0x444C.
    return (x ^ (x >> 16)) & 0xFFFF;
}

int WorldUnits(float metres)
{
    // Metres to hundredths; the added 0.1 makes 1.23 m, which computes as 122.99999, truncate to
    // 123, and the clamp keeps the result in int range.
    return int(std::clamp(double(metres) * 100.0 + 0.1, -2147483648.0, 2147483647.0));
}

} // namespace

Terrain* GrassRenderObj::SceneTerrain()
{
    return g_pRenderEngine != nullptr ? g_pRenderEngine->GetTerrain() : nullptr;
}

unsigned long GrassRenderObj::SortKey(const IndexBuffer& ib, const VertexBuffer& vb, unsigned firstIndex)
{
    // Before the cast, the index buffer address has its low 16 bits moved up to 16..31 and XORed
    // with its higher bits, while the vertex buffer, its offset and the first index are each
    // folded to 16 bits at 48, 32 and 0.
    const uint64_t a = uint64_t(reinterpret_cast<uintptr_t>(ib.GetBuffer()));
    const uint64_t b = uint32_t(reinterpret_cast<uintptr_t>(vb.GetBuffer()));
    const uint64_t o = vb.GetOffset();
    // The buffer's byte offset is counted in two-byte indices.
    const uint64_t e = uint64_t(firstIndex) + ib.GetOffset() / 2;
    return (unsigned long)((((a & 0xFFFF) << 16) ^ (a & ~uint64_t(0xFFFF))) | Fold(b) << 48 | Fold(o) << 32 |
                           Fold(e));
}

GrassRenderObj::GrassRenderObj(Material* material, GrassSlot* slot, unsigned firstVertex, unsigned vertexEnd,
                               unsigned firstIndex, unsigned indexEnd, const D3DXMATRIX& world,
                               const BSphere& textureSphere)
    : m_pIndexBuffer(&slot->indexBuffer), m_pVertexBuffer(&slot->vertexBuffer), m_FirstVertex(firstVertex),
      m_FirstIndex(firstIndex), m_VertexEnd(vertexEnd), m_IndexEnd(indexEnd), m_pSlot(slot)
{
    // The object owns this copy, which the destructor deletes; a null material leaves it
    // default-constructed.
    m_pOwnMaterial = new Material();
    if (material != nullptr)
        *m_pOwnMaterial = *material;

    // The quantised space is relative to the patch corner in x and y.
    m_Frame.SetTransform(world);
    // column times 3200 times 0.01 is column times 32 m added to the world translation, so column
    // 2 gives 64 m.
    m_Frame.SetPos(D3DXVECTOR3(float(slot->column * 3200 * 0.01) + world._41,
                               float(slot->row * 3200 * 0.01) + world._42, world._43));
    UpdateWorldMatrix();

    m_TextureSphere = textureSphere;
    // w holds _11 of the cube's inverse matrix, which is its scale factor.
    m_UnpackCoef = D3DXVECTOR4(0, 0, 0, world._11);
    AddRopShaderVar(YOK::StrID("UnpackCoef"), MtlVarVector, &m_UnpackCoef, 1);
    AddRopShaderVar(YOK::StrID("ColorModifier"), MtlVarVector, &m_ColorModifier, 1);
    SetEarlyTransparent((m_pOwnMaterial->renderFlags & MTL_ALPHA_TEST) != 0);
    SetCastsShadow((m_pOwnMaterial->renderFlags & MTL_DEPTH_WRITE) != 0);

    TShaderDef def;
    // The LOD feature is set when single-pass grass is on or the material does not alpha-blend.
    if (int(RenderConfig::SinglePassGrass) != 0 || m_pOwnMaterial->alphaBlendMode == 0)
        def.features |= FeatureLOD;
    m_pOwnMaterial->RemoveInstancing();
    m_pOwnMaterial->InitShaders2(YOK::StrID("shaders/QV/Grass.fx"), def);

    SetRopMaterial(m_pOwnMaterial, this, m_pOwnMaterial);
    SetCallback(this);
    m_SortKey = SortKey(*m_pIndexBuffer, *m_pVertexBuffer, m_FirstIndex);
}

GrassRenderObj::~GrassRenderObj()
{
    delete m_pOwnMaterial;
}

void GrassRenderObj::SetSlotBounds(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3& centre,
                                   float radius)
{
    m_BBox.min = boxMin;
    m_BBox.max = boxMax;
    m_BSphere.center = centre;
    m_BSphere.radius = radius;
    const float scale = m_Frame.GetScale();
    // The size is stored squared and in units before the frame scale: radius 12 at scale 2 gives
    // 36, and a zero scale gives 0.
    const float size = scale != 0.0f ? radius / scale : 0.0f;
    IRenderOp::SetBSphereSize(size * size);
    D3DXVECTOR3 lo, hi;
    D3DXVec3TransformCoord(&lo, &boxMin, &m_World);
    D3DXVec3TransformCoord(&hi, &boxMax, &m_World);
    // The light box is in hundredths of a metre, the units that Lights::GetLights is given.
    m_LightBox = YOK::Box(YOK::Point(WorldUnits(lo.x), WorldUnits(lo.y), WorldUnits(lo.z)),
                          YOK::Point(WorldUnits(hi.x), WorldUnits(hi.y), WorldUnits(hi.z)));
}

void GrassRenderObj::SetMaterial(Material*& material)
{
    // The operation draws with the given material; the object's own queries keep reading the copy.
    SetRopMaterial(material, this, material);
}

void GrassRenderObj::PushRenderOps(IRenderQueue& queue)
{
    // Disabled grass and reflection passes push nothing.
    if (int(RenderConfig::RenderGrass) == 0 || queue.GetRenderMode() == RenderModeReflection)
        return;
    queue.Push(this, false);
}

float GrassRenderObj::GetFinalOpacity() const
{
    // Material opacity is a percentage: 1.0 times 50 gives 0.5.
    return GetOpacity() * float(m_pOwnMaterial->opacity) / 100.0f;
}

bool GrassRenderObj::IsTransparent() const
{
    // The 0.999 margin keeps rounding from making opaque grass transparent.
    return GetFinalOpacity() < 0.999f || m_pOwnMaterial->alphaBlendMode != 0;
}

void GrassRenderObj::GetGeometryInfo(unsigned& vertices, IndexBuffer*& indexBuffer, unsigned& startIndex,
                                     unsigned& indices, D3DPRIMITIVETYPE& type)
{
    // With base vertex 0 (GetVertexBufferInfo), the indices are absolute in the slot's vertex
    // buffer, so the count runs up to the range's end.
    vertices = m_VertexEnd;
    indexBuffer = m_pIndexBuffer;
    startIndex = m_FirstIndex;
    indices = m_IndexEnd - m_FirstIndex;
    type = D3DPT_TRIANGLELIST;
}

void GrassRenderObj::GetVertexBufferInfo(VertexBuffer*& buffer, unsigned& firstVertex)
{
    buffer = m_pVertexBuffer;
    firstVertex = 0;
}

void GrassRenderObj::SetCameraDistance(float d)
{
    // Texture use is requested only on the render thread; other threads still update the distance
    // and the lights.
    if (IsRenderThread() && g_pTextureManager != nullptr)
    {
        int width = 0, height = 0;
        RenderDevice::GetRenderTargetDims(RenderDevice::GetMainRenderTargetIndex(), width, height);
        const float p = CalcTexturePriority(d, m_TextureSphere.radius, float(width));
        // Textures are requested only when twice the priority exceeds the texture manager's
        // fallback size.
        if (2.0f * p > float(g_pTextureManager->GetDTMFallbackSize()))
        {
            const float weight = std::fabs(m_pOwnMaterial->GetTexPriorityWeight());
            for (uint32_t id : m_pOwnMaterial->textures)
                if (id != 0xFFFFFFFFu)
                    g_pTextureManager->UseTexture(id, 2.0f * p * weight);
        }
    }
    SetRopCameraDistance(d);
    const int frame = Lights::GetLightsFrame();
    if (m_LightsFrame < frame)
    {
        // Clamped to 0..3 to match the three position and parameter arrays.
        const unsigned long most = (unsigned long)std::clamp(int(RenderConfig::MaxObjectLights), 0, 3);
        const int moved = Lights::GetLights(m_LightBox, most, m_Lights);
        // Trimmed in case GetLights returns more than asked.
        if (m_Lights.size() > 3)
            m_Lights.resize(3);
        // The next refresh comes 1 frame later when GetLights reports movement, else 10: frame 100
        // gives 101 or 110.
        m_LightsFrame = frame + (moved != 0 ? 1 : 10);
    }
    // Light parameters are refreshed on every call, even when the list is not.
    for (size_t i = 0; i < m_Lights.size(); ++i)
        Lights::GetLightParams(m_Lights[i], m_LightPos[i], m_LightParams[i]);
}

GrassShaderData* GrassRenderObj::ShaderData(Shader* shader)
{
    // Reuses the shader's data when it is grass data; otherwise a new one is attached, so the
    // handles are looked up once per shader.
    if (auto* data = dynamic_cast<GrassShaderData*>(shader->GetShaderData()))
        return data;
    auto* data = new GrassShaderData();
    shader->SetShaderData(data);
    return data;
}

void GrassRenderObj::SetupShaderParams(Shader* shader, RenderMode mode, int)
{
    if (shader == nullptr)
        return;
    shader->SetupParams(m_World, 1.0f, m_pOwnMaterial, m_Vars, m_VarCount, IRenderObj::GetRenderFlags(), mode);
    // The fade converts the deviation with the world scale _11.
    const D3DXVECTOR4 coef = Grass::FadeCoef(int(RenderConfig::GrassFadeRangeMin), int(RenderConfig::GrassFadeRangeMax),
                                             int(RenderConfig::GrassDeviation), m_World._11);
    GrassShaderData* data = ShaderData(shader);
    ID3DXEffect* effect = shader->GetEffect();
    if (effect == nullptr)
        return;
    // A parameter the effect lacks has a null handle and is skipped.
    if (D3DXHANDLE h = (*data)[GrassShaderData::GrassCoef])
        effect->SetVector(h, &coef);
    if (D3DXHANDLE h = (*data)[GrassShaderData::ShadowRangeSq])
    {
        ShaderEnv* env = Shader::GetShaderEnvironment();
        // The squared range is written; with no environment it is 0.
        const float range = env != nullptr ? env->GetFloat(SFP_ShadowmapRange) : 0.0f;
        effect->SetFloat(h, range * range);
    }
}

void GrassRenderObj::OnParamsSet(Shader* shader, Material* material)
{
    // The cull mode is set even when there is no shader; two-sided materials are not culled.
    RenderDevice::SetRenderState(D3DRS_CULLMODE,
                                 (m_pOwnMaterial->renderFlags & MTL_TWO_SIDED) != 0 ? D3DCULL_NONE : D3DCULL_CCW);
    if (shader == nullptr)
        return;
    // Wind follows the material passed to the draw, not the object's copy, and applies only when
    // its wind is 1.
    if (int(RenderConfig::GrassWind) != 0 && material != nullptr && material->wind == 1)
    {
        GrassShaderData* data = ShaderData(shader);
        const int t = Terrain::GetWindTime();
        const D3DXVECTOR4 phase = Grass::WindPhase(int(RenderConfig::GrassWindPeriod), t,
                                                   int(RenderConfig::GrassWindCoefX), int(RenderConfig::GrassWindCoefY));
        if (ID3DXEffect* effect = shader->GetEffect())
            if (D3DXHANDLE h = (*data)[GrassShaderData::WindPhase])
                effect->SetVector(h, &phase);
    }
    // The count is at most three, matching the arrays.
    shader->SetupLights(m_LightPos, m_LightParams, unsigned(m_Lights.size()));
}

} // namespace QV
