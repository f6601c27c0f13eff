/*
 * Collects vertices in one growable float array in the shared state g between grBegin and grEnd,
 * and then draws them with a single DrawPrimitiveUP. grBegin chooses the vertex layout from the
 * format bits and, unless flag 1 is set, a shader variant keyed by GrDefinitionMask. grVertex
 * packs position, normal, point size, colour and texture coordinate in the same order that grSetup
 * gives the declaration elements. grEnd creates and caches one vertex declaration per format,
 * writes g.rs into the variant's effect parameters and stencil states, draws, and then resets the
 * stencil. The setters only record values in g.rs, and grDone releases everything the layer
 * allocated.
 */
#include "reImmediate.h"

#include "reMathUtil.h"
#include "reRenderDevice.h"
#include "reShader.h"
#include "reShaderCache.h"

#include <cstring>
#include <unordered_map>

namespace QV
{

namespace
{

constexpr int kFormatColor = 1, kFormatNormal = 2, kFormatTexCoord = 4, kFormatPointSize = 16;

// The index is the bit position in the definition mask; GrDefineString joins the entries whose
// bits are set.
const char* const pDefStrings[12] = {"|NORMAL",   "|PSIZE",     "|DIFFUSE", "|TEX0",        "|CLR_DIFF",   "|CLR_TEX",
                                     "|ALPHA_DIFF", "|ALPHA_TEX", "|PPSPACE", "|CAMERASPACE", "|CLR_OUTLINE", "|CLR_DEPTHTEX"};

// The layer's binder: the five parameters grEnd sets.
class GrShaderData : public IShaderData
{
  public:
    // Runs on each shader load; parameters the effect lacks get null handles, which grEnd skips.
    // The order of kNames fixes each handle's index.
    void OnShaderLoad(Shader* shader) override
    {
        ID3DXEffect* fx = shader->GetEffect();
        for (int i = 0; i < 5; ++i)
            handles[i] = fx != nullptr ? fx->GetParameterByName(nullptr, kNames[i]) : nullptr;
    }
    bool DeleteOnShaderRelease() override { return true; }

    static constexpr const char* kNames[5] = {"DiffuseMap", "ZFunc", "ZWriteEnable", "AlphaBlendEnable", "CullMode"};
    D3DXHANDLE handles[5] = {};
};

// grClearRenderState overrides colorOp and alphaOp to 2 and turns blending off, so these defaults
// hold only until the first clear.
struct RenderStates
{
    IDirect3DTexture9* texture = nullptr;
    int colorOp = 3;
    int alphaOp = 3;
    bool zEnable = false;
    bool zWrite = false;
    bool alphaBlend = true;
    D3DCULL cull = D3DCULL_NONE;
    D3DCMPFUNC stencilFunc = D3DCMP_ALWAYS;
    unsigned char stencilRef = 0;
    unsigned char stencilMask = 255;
};

// floats is the per-vertex float count, capacity counts floats and count counts vertices. decls is
// indexed by the clamped format 0..31, and shaders by the definition mask.
struct GrState
{
    RenderDevice* device = nullptr;
    IDirect3DDevice9* d3d = nullptr;
    bool open = false;
    int type = 0, flags = 0, format = 0, floats = 3;
    float* store = nullptr;
    int capacity = 0; // words
    int count = 0;
    DWORD color = 0xFFFFFFFF;
    float uv[2] = {0, 0};
    float normal[3] = {1, 0, 0};
    float pointSize = 1.0f;
    RenderStates rs;
    D3DXMATRIX world = IdentityMatrix();
    IDirect3DVertexDeclaration9* decls[32] = {};
    D3DVERTEXELEMENT9 elements[6] = {};
    std::unordered_map<unsigned, YOK::RCPtr<Shader>> shaders;
    YOK::RCPtr<Shader> current;
};
GrState g;

// Bytes per vertex divided by 4: format 1 (colour) gives 16 bytes, or 4 floats, and format 31
// gives 40 bytes, or 10 floats. The colour's four bytes fill one float slot.
int FloatsOf(int format)
{
    int stride = 12;
    if (format & kFormatNormal)
        stride += 12;
    if (format & kFormatPointSize)
        stride += 4;
    if (format & kFormatColor)
        stride += 4;
    if (format & kFormatTexCoord)
        stride += 8;
    return stride / 4;
}

// The element order must match the order grVertex writes; format 5 puts colour at offset 12 and
// texture coordinate at 16. Elements are built even without a shader, since grEnd makes the
// declaration from them.
void grSetup(bool useShader)
{
    WORD offset = 0;
    int n = 0;
    auto add = [&](BYTE type, BYTE usage, WORD size) {
        g.elements[n++] = {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, 0};
        offset = WORD(offset + size);
    };
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 12);
    if (g.format & kFormatNormal)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 12);
    if (g.format & kFormatPointSize)
        add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 4);
    if (g.format & kFormatColor)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 4);
    if (g.format & kFormatTexCoord)
        add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 8);
    g.elements[n] = D3DDECL_END();

    const unsigned mask = GrDefinitionMask(g.format, g.rs.colorOp, g.rs.alphaOp, g.flags);
    if (!useShader)
        return;
    auto it = g.shaders.find(mask);
    if (it != g.shaders.end())
    {
        g.current = it->second;
        return;
    }
    char defines[512];
    GrDefineString(mask, defines, sizeof(defines));
    TShaderDef def;
    def.defines = YOK::StrID(defines);
    IShaderCache* cache = GetEngineShaderCache();
    // The result is stored even when null, so a failed variant is not requested again; its later
    // grEnd calls then draw nothing.
    g.current = cache != nullptr ? cache->GetShader(YOK::StrID("shaders/QV/gr.fx"), def, true) : YOK::RCPtr<Shader>();
    g.shaders[mask] = g.current;
}

// Runs after every draw, shader or not, and returns the stencil to disabled, always, ref 0 and
// mask 255.
void RestoreStencil()
{
    g.d3d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    g.d3d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    g.d3d->SetRenderState(D3DRS_STENCILREF, 0);
    g.d3d->SetRenderState(D3DRS_STENCILMASK, 255);
}

} // namespace

// Colour op 3 and alpha op 3 set no bit, and flag 4 wins over flag 2. Format 1, ops 2 and 2 with
// flags 0 give bits 2, 4 and 6, which is 0x54.
unsigned GrDefinitionMask(int format, int colorOp, int alphaOp, int flags)
{
    unsigned mask = 0;
    if (format & kFormatNormal)
        mask |= 1u << 0;
    if (format & kFormatPointSize)
        mask |= 1u << 1;
    if (format & kFormatColor)
        mask |= 1u << 2;
    if (format & kFormatTexCoord)
        mask |= 1u << 3;
    switch (colorOp)
    {
    case 2: mask |= 1u << 4; break;
    case 1: mask |= 1u << 5; break;
    case 4: mask |= 1u << 10; break;
    case 5: mask |= 1u << 11; break;
    default: break;
    }
    if (alphaOp == 2)
        mask |= 1u << 6;
    else if (alphaOp == 1)
        mask |= 1u << 7;
    if (flags & 4)
        mask |= 1u << 8;
    else if (flags & 2)
        mask |= 1u << 9;
    return mask;
}

// Each memcpy copies the terminator and the check leaves room for it, so the output always ends in
// a terminator; it stops at the first string that does not fit.
void GrDefineString(unsigned mask, char* out, int size)
{
    if (size <= 0)
        return;
    out[0] = 0;
    int used = 0;
    for (int bit = 0; bit < 12; ++bit)
    {
        if ((mask & (1u << bit)) == 0)
            continue;
        const int length = int(std::strlen(pDefStrings[bit]));
        if (used + length >= size)
            return;
        std::memcpy(out + used, pDefStrings[bit], size_t(length) + 1);
        used += length;
    }
}

} // namespace QV

using QV::g;

void grInit(QV::RenderDevice* device, IDirect3DDevice9* d3d)
{
    g.device = device;
    g.d3d = d3d != nullptr ? d3d : QV::RenderDevice::GetInterface();
    g.world = QV::IdentityMatrix();
}

// After this, grVertex and grEnd return early because store and d3d are null, until grInit and
// grBegin run again.
void grDone()
{
    delete[] g.store;
    g.store = nullptr;
    g.capacity = 0;
    g.count = 0;
    g.open = false;
    for (IDirect3DVertexDeclaration9*& decl : g.decls)
    {
        if (decl != nullptr)
            decl->Release();
        decl = nullptr;
    }
    g.shaders.clear();
    g.current.Reset();
    // The device may go after this: nothing may draw through it.
    g.d3d = nullptr;
    g.device = nullptr;
}

// Resets the current colour to white, along with the texture coordinate, normal and point size, so
// grColor must follow grBegin. The store is allocated once, at 32 vertices of the first format,
// and any unended primitive is discarded.
void grBegin(int type, int format, int flags)
{
    g.open = true;
    g.type = type;
    g.flags = flags;
    g.format = format < 0 ? 0 : format > 31 ? 31 : format;
    g.color = 0xFFFFFFFF;
    g.uv[0] = g.uv[1] = 0.0f;
    g.normal[0] = 1.0f;
    g.normal[1] = g.normal[2] = 0.0f;
    g.pointSize = 1.0f;
    g.floats = QV::FloatsOf(g.format);
    QV::grSetup((flags & 1) == 0);
    if (g.store == nullptr)
    {
        g.capacity = 32 * g.floats;
        g.store = new float[size_t(g.capacity)];
    }
    g.count = 0;
}

void grVertex(float x, float y, float z)
{
    if (g.store == nullptr)
        return;
    // The capacity doubles until the vertex fits: 128 floats holding 32 four-float vertices grows
    // to 256 on the 33rd vertex.
    if ((g.count + 1) * g.floats > g.capacity)
    {
        int capacity = g.capacity * 2;
        while ((g.count + 1) * g.floats > capacity)
            capacity *= 2;
        float* store = new float[size_t(capacity)];
        std::memcpy(store, g.store, sizeof(float) * size_t(g.count) * size_t(g.floats));
        delete[] g.store;
        g.store = store;
        g.capacity = capacity;
    }
    float* v = g.store + size_t(g.count) * size_t(g.floats);
    *v++ = x;
    *v++ = y;
    *v++ = z;
    if (g.format & QV::kFormatNormal)
    {
        std::memcpy(v, g.normal, 12);
        v += 3;
    }
    if (g.format & QV::kFormatPointSize)
        *v++ = g.pointSize;
    if (g.format & QV::kFormatColor)
    {
        const uint32_t color = uint32_t(g.color);
        std::memcpy(v++, &color, 4);
    }
    if (g.format & QV::kFormatTexCoord)
    {
        *v++ = g.uv[0];
        *v++ = g.uv[1];
    }
    ++g.count;
}

// Ignored unless the format has the colour bit; it applies to the vertices that follow.
void grColor(unsigned long argb)
{
    if (g.store != nullptr && (g.format & QV::kFormatColor))
        g.color = DWORD(argb);
}

void grTexCoord0(float u, float v)
{
    if (g.store != nullptr && (g.format & QV::kFormatTexCoord))
    {
        g.uv[0] = u;
        g.uv[1] = v;
    }
}

// Clearing open first makes a second grEnd a no-op. Five line-list vertices draw 2 lines, and 13
// line-strip vertices draw 12; an unknown type draws nothing.
HRESULT grEnd()
{
    if (!g.open)
        return S_OK;
    g.open = false;
    if (g.store == nullptr || g.count == 0 || g.d3d == nullptr)
        return S_OK;
    D3DPRIMITIVETYPE primitive;
    UINT count;
    const int n = g.count;
    switch (g.type)
    {
    case 1: primitive = D3DPT_LINELIST, count = UINT(n / 2); break;
    case 2: primitive = D3DPT_LINESTRIP, count = UINT(n - 1); break;
    case 3: primitive = D3DPT_TRIANGLELIST, count = UINT(n / 3); break;
    case 4: primitive = D3DPT_TRIANGLESTRIP, count = UINT(n - 2 < 0 ? 0 : n - 2); break;
    case 5: primitive = D3DPT_TRIANGLEFAN, count = UINT(n - 2 < 0 ? 0 : n - 2); break;
    case 6: primitive = D3DPT_POINTLIST, count = UINT(n); break;
    default: return S_OK;
    }
    if (count == 0)
        return S_OK;

    // Declarations are cached per format, which is sound because the elements depend only on the
    // format.
    IDirect3DVertexDeclaration9*& decl = g.decls[g.format];
    if (decl == nullptr)
    {
        const HRESULT hr = g.d3d->CreateVertexDeclaration(g.elements, &decl);
        if (FAILED(hr))
        {
            decl = nullptr;
            return hr;
        }
    }
    g.d3d->SetVertexDeclaration(decl);

    // Flag 1 draws with the caller's effect, so only the declaration and the stencil reset apply.
    const bool useShader = (g.flags & 1) == 0;
    YOK::RCPtr<QV::Shader> shader;
    if (useShader)
    {
        // Without a shader for the variant nothing is drawn.
        shader = g.current;
        if (!shader || shader->GetEffect() == nullptr)
            return S_OK;
        if (shader->GetShaderData() == nullptr)
            shader->SetShaderData(new QV::GrShaderData());
        auto* data = static_cast<QV::GrShaderData*>(shader->GetShaderData());
        ID3DXEffect* fx = shader->GetEffect();
        shader->BeginShader();
        const D3DXMATRIX world(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
        shader->SetupParams(world, 1.0f, nullptr, nullptr, 0, 0, QV::RenderMode(0));
        if (data->handles[0])
            fx->SetTexture(data->handles[0], g.rs.texture);
        // zEnable chooses the depth compare function (less-equal or always) rather than a separate
        // switch.
        if (data->handles[1])
            fx->SetInt(data->handles[1], g.rs.zEnable ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS);
        if (data->handles[2])
            fx->SetBool(data->handles[2], g.rs.zWrite);
        if (data->handles[3])
            fx->SetBool(data->handles[3], g.rs.alphaBlend);
        if (data->handles[4])
            fx->SetInt(data->handles[4], g.rs.cull);
        shader->BeginPass(0);
        shader->CommitChanges();
        g.d3d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        g.d3d->SetRenderState(D3DRS_STENCILFUNC, g.rs.stencilFunc);
        g.d3d->SetRenderState(D3DRS_STENCILREF, g.rs.stencilRef);
        g.d3d->SetRenderState(D3DRS_STENCILMASK, g.rs.stencilMask);
    }
    const HRESULT drawn = g.d3d->DrawPrimitiveUP(primitive, count, g.store, UINT(g.floats * 4));
    QV::RestoreStencil();
    if (useShader)
    {
        shader->EndPass();
        shader->EndShader();
    }
    return FAILED(drawn) ? S_OK : drawn;
}

// Keeps the texture and otherwise resets depth, cull and stencil, setting colour and alpha ops to
// 2 and turning blending off.
void grClearRenderState()
{
    IDirect3DTexture9* texture = g.rs.texture;
    g.rs = QV::RenderStates();
    g.rs.texture = texture;
    g.rs.colorOp = 2;
    g.rs.alphaOp = 2;
    g.rs.alphaBlend = false;
}

// colorOp feeds the variant chosen at grBegin, so a change made after grBegin applies from the
// next primitive; the other setters take effect at the next grEnd.
void grSetColorOp(int op)
{
    g.rs.colorOp = op;
}
void grSetTexture(IDirect3DTexture9* texture)
{
    g.rs.texture = texture;
}
void grSetZEnable(bool enable)
{
    g.rs.zEnable = enable;
}
void grSetZWrite(bool enable)
{
    g.rs.zWrite = enable;
}
void grSetAlphaBlend(bool enable)
{
    g.rs.alphaBlend = enable;
}
void grSetCullMode(D3DCULL mode)
{
    g.rs.cull = mode;
}
void grSetStencilRef(unsigned char ref)
{
    g.rs.stencilRef = ref;
}
void grSetStencilMask(unsigned char mask)
{
    g.rs.stencilMask = mask;
}
void grSetStencilFunc(D3DCMPFUNC func)
{
    g.rs.stencilFunc = func;
}
bool grGetZEnable()
{
    return g.rs.zEnable;
}
bool grGetZWrite()
{
    return g.rs.zWrite;
}
int grGetPrimCount()
{
    return g.count;
}
