#pragma once

// One draw of a particle system: the particles of one group of emitters, camera-facing or oriented, quantised
// into 16-byte vertices in the shared particle buffer.

#include "parRenderObj.h"
#include "reShader.h"

#include <vector>

namespace ZEK
{
class SceneParams;
}

namespace QV
{

// The sun direction and the sun and sky colours (r, g, b, a in 0..1) that normal-mapped particles are lit with:
// the scene parameters' raw keys at the scene time.
struct ParticleSunLight
{
    D3DXVECTOR4 direction{0, 0, 0, 0};
    D3DXVECTOR4 sun{0, 0, 0, 0};
    D3DXVECTOR4 sky{0, 0, 0, 0};
};
ParticleSunLight GetParticleSunLight(const ZEK::SceneParams& params, int sceneTime);

// The particle shaders' parameter handles, looked up by name when a shader loads (null when it lacks one).
class PaShaderData : public IShaderData
{
  public:
    enum : int
    {
        DiffuseMap,
        DiffuseRemap,
        NormalMap,
        NormalRemap,
        SunDirWorld,
        SunColor,
        SkyColor,
        FogColor,
        FogColor2,
        FogCoef,
        WorldView,
        Projection,
        WorldViewProjection,
        MaxParticleSize,
        ColorModifier,
        Softness,
        Count
    };
    PaShaderData();
    void OnShaderLoad(Shader* shader) override;
    bool DeleteOnShaderRelease() override { return true; }

    D3DXHANDLE handles[Count] = {};
};

class ParRenderObj::ParRenderOp : public IRenderOp
{
  public:
    ParRenderOp() = default;
    ~ParRenderOp() override;

    void Init(ParRenderObj* owner, Particles::IRenderObj& system, int ropIndex, bool oriented);
    // Measures and writes the vertices into the current staging buffer; order is null without sorting.
    void RebuildGeometry(Particles::IRenderObj& system, const D3DXMATRIX& world, const PartSort* order);
    // The first pass: count, largest size and boxes; false when no particle belongs here.
    bool Measure(const Particles::IRenderObj& system, const D3DXMATRIX& world);
    // The second pass into out (4 vertices per selected particle); returns the particles written.
    int WriteVertices(const Particles::IRenderObj& system, const D3DXMATRIX& world, const PartSort* order,
                      ParVertex* out, int capacity) const;

    void SetupShaderParams(Shader* shader, RenderMode mode, int pass) override;
    void GetGeometryInfo(unsigned& vertices, IndexBuffer*& indexBuffer, unsigned& startIndex, unsigned& indices,
                         D3DPRIMITIVETYPE& type) override;
    void GetVertexBufferInfo(VertexBuffer*& buffer, unsigned& firstVertex) override;
    IDirect3DVertexDeclaration9* GetVertexDeclaration(RenderMode mode, bool instanced) override;
    void GetSortKey(unsigned long& key) override;
    unsigned GetMaxInstances() override { return 1; }
    bool IsTransparent() const override { return true; }
    int GetStencil() override { return -1; }

    // Copies the build-side parameters, range and flags to the render side (render thread, before drawing).
    void AdvanceParams();
    // Build side before a push.
    void SetBuildParams(const D3DXMATRIX& world, unsigned renderFlags);
    void ReleaseRange();
    // The variant index of the operation's shader (oriented, normal map, view opacity, soft, additive).
    int GetShaderVariant() const;

    int GetParticleCount() const { return m_particleCount; }
    bool HasVertices() const { return m_particleCount > 0 && m_vb.GetCount() != 0; }
    const AABB& GetBBox() const { return m_box; }
    float GetDrawOrderBias() const { return m_drawOrderBias; }
    float GetLargestSize() const { return m_largestBuild; }
    const D3DXVECTOR3& GetCentre() const { return m_centreBuild; }
    const D3DXVECTOR3& GetHalfExtents() const { return m_halfBuild; }
    bool IsOriented() const { return m_oriented; }
    bool IsGlobal() const { return m_global; }
    bool IsBlackFog() const { return m_blackFog; }
    unsigned GetSrcBlend() const { return m_srcBlend; }
    unsigned GetDestBlend() const { return m_destBlend; }
    int GetTextureId() const { return m_textureId; }
    const VertexBuffer& GetRange() const { return m_vb; }

  private:
    ParRenderObj* m_pOwner = nullptr;
    VertexBuffer m_vb{"ParRenderOp"};
    // What the render thread draws: the build's range and flags as of the frame's start.
    VertexBuffer m_vbRender{"ParRenderOp"};
    int m_particleCountRender = 0;
    unsigned m_renderFlagsRender = 0;
    int m_ropIndex = 0;
    bool m_oriented = false;
    std::vector<int> m_textureIds;
    int m_textureId = -1;
    int m_normalMapId = -1;
    unsigned m_srcBlend = D3DBLEND_SRCALPHA;
    unsigned m_destBlend = D3DBLEND_INVSRCALPHA;
    float m_drawOrderBias = 0.0f;
    D3DXVECTOR3 m_centreRender{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_centreBuild{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_halfRender{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_halfBuild{0.0f, 0.0f, 0.0f};
    AABB m_box{};
    D3DXMATRIX m_worldRender;
    D3DXMATRIX m_worldBuild;
    unsigned m_renderFlags = 0;
    bool m_blackFog = false;
    bool m_global = false;
    int m_particleCount = 0;
    bool m_fixedDirection = false;
    unsigned m_depthWrite = 0;
    unsigned m_alphaRef = 10;
    D3DXVECTOR3 m_direction{0.0f, 0.0f, 1.0f};
    float m_largestRender = 0.0f;
    float m_largestBuild = 0.0f;
    bool m_soft = false;
    float m_softness = 0.25f;
    const Particles::ShaderInfo* m_pInfo = nullptr;
    bool m_hasNormalMap = false;
};

} // namespace QV
