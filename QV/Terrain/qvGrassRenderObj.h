#pragma once

// The render object of one run of baked grass: the indices one material wrote into one grass slot, drawn with
// "shaders/QV/Grass.fx" and its distance fade, wind, position unpacking and up to three point lights.

#include "qvTerrainWater.h"
#include "reRenderObj.h"

#include "crBox.h"

#include <d3dx9math.h>

#include <vector>

namespace QV
{

class GrassSlot;
class Terrain;

// The grass shader's own parameters, in order.
class GrassShaderData : public NamedShaderData
{
  public:
    enum
    {
        GrassCoef,
        ShadowRangeSq,
        WindPhase
    };
    GrassShaderData() : NamedShaderData({"GrassCoef", "ShadowRangeSq", "WindPhase"}) {}
};

class GrassRenderObj : public IRenderObj, public IRenderOp, public IRenderObjCallback
{
  public:
    enum : int
    {
        ClassID = 16266,
    };

    // world: the inverse of the patch's quantise matrix; textureSphere: radius of the largest mesh.
    GrassRenderObj(Material* material, GrassSlot* slot, unsigned firstVertex, unsigned vertexEnd, unsigned firstIndex,
                   unsigned indexEnd, const D3DXMATRIX& world, const BSphere& textureSphere);
    ~GrassRenderObj() override;

    // Texture priority (render thread only), the operation's camera distance and the lights.
    void SetCameraDistance(float d);
    // The slot's box and sphere (quantised space): model bounds, sphere size and the light box in world units.
    void SetSlotBounds(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, const D3DXVECTOR3& centre, float radius);

    // IRenderObj
    void SetMaterial(Material*& material) override;
    void PushRenderOps(IRenderQueue& queue) override;
    bool HasNoShadow() const override { return (m_pOwnMaterial->renderFlags & MTL_CAST_SHADOW) == 0; }
    bool IsShadowCaster() const override { return (m_pOwnMaterial->renderFlags & MTL_CAST_SHADOW) != 0; }
    bool IsShadowReceiver() const override { return (m_pOwnMaterial->renderFlags & MTL_RECEIVE_SHADOW) != 0; }
    BSphere GetModelBSphere() const override { return m_BSphere; }
    AABB GetModelBBox() const override { return m_BBox; }
    void SetRenderFlags(unsigned flags) override { IRenderObj::SetRenderFlags(flags | 0x10); }
    size_t GetNumRenderOps() const override { return 1; }
    IRenderOp* GetRenderOp(size_t i) override { return i == 0 ? this : nullptr; }
    float GetFinalOpacity() const override;
    bool IsSorted() const override { return (m_pOwnMaterial->renderFlags & MTL_ALPHA_BLENDED) != 0; }
    int GetClassID() const override { return ClassID; }

    // IRenderOp
    void GetSortKey(unsigned long& key) override { key = m_SortKey; }
    IDirect3DVertexDeclaration9* GetVertexDeclaration(RenderMode, bool) override { return s_decl; }
    void GetGeometryInfo(unsigned& vertices, IndexBuffer*& indexBuffer, unsigned& startIndex, unsigned& indices,
                         D3DPRIMITIVETYPE& type) override;
    void GetVertexBufferInfo(VertexBuffer*& buffer, unsigned& firstVertex) override;
    void SetupShaderParams(Shader* shader, RenderMode mode, int pass) override;
    bool IsTransparent() const override;

    // IRenderObjCallback: cull mode, wind and lights before each draw.
    void OnParamsSet(Shader* shader, Material* material) override;

    GrassSlot* GetSlot() const { return m_pSlot; }
    Material* GetOwnMaterial() const { return m_pOwnMaterial; }
    unsigned GetFirstVertex() const { return m_FirstVertex; }
    unsigned GetFirstIndex() const { return m_FirstIndex; }
    unsigned GetIndexEnd() const { return m_IndexEnd; }
    unsigned GetVertexEnd() const { return m_VertexEnd; }
    const YOK::Box& GetLightBox() const { return m_LightBox; }
    const D3DXMATRIX& GetWorld() const { return m_World; }
    size_t GetLightCount() const { return m_Lights.size(); }

    // The grass declaration every grass object draws with (set by the grass renderer).
    static IDirect3DVertexDeclaration9* s_decl;
    // The render engine's terrain: the scene graph of grass whose renderer names none.
    static Terrain* SceneTerrain();
    // The sort key of a range of buffers.
    static unsigned long SortKey(const IndexBuffer& ib, const VertexBuffer& vb, unsigned firstIndex);

  private:
    GrassShaderData* ShaderData(Shader* shader);

    IndexBuffer* m_pIndexBuffer;
    VertexBuffer* m_pVertexBuffer;
    unsigned m_FirstVertex;
    unsigned m_FirstIndex;
    unsigned m_VertexEnd;
    unsigned m_IndexEnd;
    Material* m_pOwnMaterial = nullptr;
    GrassSlot* m_pSlot;
    BSphere m_BSphere{};
    AABB m_BBox{};
    BSphere m_TextureSphere{};
    D3DXVECTOR4 m_ColorModifier{1, 1, 1, 1};
    YOK::Box m_LightBox;
    D3DXVECTOR4 m_UnpackCoef{0, 0, 0, 0};
    int m_LightsFrame = -1;
    std::vector<unsigned long> m_Lights;
    D3DXVECTOR4 m_LightPos[3] = {};
    D3DXVECTOR4 m_LightParams[3] = {};
    unsigned long m_SortKey = 0;
};

} // namespace QV
