// The effect side of the draw pass.
#include "qvUILEffect.h"
#include "qvBinkWrapper.h"

#include "qvUIL.h"
#include "qvUILLink.h"
#include "reRenderDevice.h"

namespace QV
{

namespace
{

// Indexed by UILShaderData::Handle, so the order of these names must follow the enum from Tex to
// TexCb, six entries in all.
const char* const kHandleNames[UILShaderData::HandleCount] = {"tex", "tex2wrap", "tex2clamp", "tex_Y", "tex_Cr",
                                                                "tex_Cb"};

} // namespace

// Each handle is looked up by its parameter name; with no shader or no effect every handle is set
// to null, so handles from an earlier load never survive a reload.
void UILShaderData::OnShaderLoad(Shader* shader)
{
    ID3DXEffect* effect = shader != nullptr ? shader->GetEffect() : nullptr;
    for (int i = 0; i < HandleCount; ++i)
        handles[i] = effect != nullptr ? effect->GetParameterByName(nullptr, kHandleNames[i]) : nullptr;
}

// Builds the vertex declaration once and attaches a UILShaderData to the shader only if it has
// none. Returns true only when both the declaration and the shader exist.
bool UIL::InitEffect()
{
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    if (device == nullptr)
        return false;
    // Offsets give a 40-byte vertex: float4 position at 0, float2 texcoord 0 at 16, float3
    // texcoord 1 at 24 and a packed colour at 36.
    static const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT4, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 24, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        {0, 36, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    if (s_vertexDecl == nullptr)
        device->CreateVertexDeclaration(elements, &s_vertexDecl);
    s_uilShader = GetUILLink().GetShader(YOK::StrID("shaders/QV/UIL.fx"));
    if (s_uilShader && s_uilShader->GetShaderData() == nullptr)
        s_uilShader->SetShaderData(new UILShaderData());
    return s_vertexDecl != nullptr && s_uilShader;
}

// Undoes InitEffect, so InitEffect can be called again afterwards and will recreate the
// declaration.
void UIL::DoneEffect()
{
    if (s_vertexDecl != nullptr)
    {
        s_vertexDecl->Release();
        s_vertexDecl = nullptr;
    }
    s_uilShader.Reset();
}

// Returns without drawing when the shader data, the effect or the device is missing.
void UIL::DrawCluster(const Cluster& cluster)
{
    Shader* shader = s_uilShader.Get();
    auto* data = shader != nullptr ? dynamic_cast<UILShaderData*>(shader->GetShaderData()) : nullptr;
    ID3DXEffect* effect = shader != nullptr ? shader->GetEffect() : nullptr;
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    if (data == nullptr || effect == nullptr || device == nullptr)
        return;
    // A movie binds its decoded planes first; without textures it draws nothing.
    if (cluster.kind == Cluster::KindMovie &&
        (cluster.texture == nullptr || !static_cast<BinkWrapper*>(cluster.texture)->SetTextures(shader)))
        return;
    // The vertex buffer and declaration are bound before BeginShader so the pass sees them.
    s_vertexBuffer.Activate(0, 0, false, 0);
    device->SetVertexDeclaration(s_vertexDecl);
    if (!shader->BeginShader())
        return;
    int pass = 0;
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLESTRIP;
    // Default for quads and movies: count / 2 strip primitives, for example 4 vertices give 2
    // triangles.
    UINT primitives = UINT(cluster.count / 2);
    // With no second texture of its own, the cluster samples the atlas in that slot.
    IDirect3DTexture9* second = cluster.texture2 != nullptr ? cluster.texture2 : s_atlasTexture;
    if (cluster.kind == Cluster::KindMovie)
    {
        effect->SetTexture(data->handles[UILShaderData::Tex2Clamp], second);
        // Pass 3 is the movie pass for a cluster tied to an item, pass 2 for one without.
        pass = cluster.item >= 0 ? 3 : 2;
    }
    else if (cluster.kind == Cluster::KindQuad)
    {
        effect->SetTexture(data->handles[UILShaderData::Tex], static_cast<IDirect3DTexture9*>(cluster.texture));
        const Item* item = cluster.item >= 0 && size_t(cluster.item) < s_items.size()
                               ? &s_items[size_t(cluster.item)]
                               : nullptr;
        // Wrapping is chosen only when the item index and its blend item index are both in range
        // and that blend item is not clamped; any other case falls back to the clamped slot and
        // pass 0.
        const bool wrap = item != nullptr && item->blendItem >= 0 && size_t(item->blendItem) < s_blendItems.size() &&
                          !s_blendItems[size_t(item->blendItem)].clamp;
        effect->SetTexture(data->handles[wrap ? UILShaderData::Tex2Wrap : UILShaderData::Tex2Clamp], second);
        pass = wrap ? 1 : 0;
    }
    else
    {
        effect->SetTexture(data->handles[UILShaderData::Tex], s_atlasTexture);
        effect->SetTexture(data->handles[UILShaderData::Tex2Clamp], s_atlasTexture);
        // Triangles and lines use the atlas for both textures; for example a count of 9 gives 3
        // triangles as a list, or 4 lines.
        type = cluster.kind == Cluster::KindTriangles ? D3DPT_TRIANGLELIST : D3DPT_LINELIST;
        primitives = UINT(cluster.kind == Cluster::KindTriangles ? cluster.count / 3 : cluster.count / 2);
    }
    // Each cluster is drawn in a single pass between BeginPass and EndPass.
    shader->BeginPass(pass);
    shader->CommitChanges();
    device->DrawPrimitive(type, UINT(cluster.start), primitives);
    shader->EndPass();
    shader->EndShader();
}

} // namespace QV
