// The minimap: terrain, influence and objects layers and the camera footprint.
#include "qvMinimap.h"

#include "qvInfluenceGrid.h"
#include "qvTerrain.h"
#include "qvUIL.h"
#include "reCamera.h"
#include "reEngine.h"
#include "reImmediate.h"
#include "reMathUtil.h"
#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reSceneDescr.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "reTextureManager.h"

#include "crSync.h"
#include "luaVars.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace QV
{

namespace
{

// Script-settable values: whether RenderObjects draws the camera footprint, and the sky and sun
// colours, given as 0xRRGGBB, that ColourVector hands to the terrain pass.
ZEK::LuaInt s_renderFrustum("qv.RenderMinimapCameraFrustum", 1);
ZEK::LuaInt s_skyColour("qv.MinimapSkyColor", 8355711);
ZEK::LuaInt s_sunColour("qv.MinimapSunColor", 8355711);

// An object whose colour modifier equals this value is drawn in its class's minimap colour
// instead.
constexpr unsigned kNeutralModifier = 0x646464;

// Layout matching the declaration built in Init: position at byte 0, colour at 12, texture
// coordinates at 16. The assert keeps the 24-byte stride that the draw calls pass.
struct MiVertex
{
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
static_assert(sizeof(MiVertex) == 24);

// A triangle strip over the unit square with u = 1 - x and v = 1 - y. The shader's scale_rot and
// trans place it on the destination box.
const MiVertex kUnitQuad[4] = {
    {0, 1, 0, 0, 1, 0}, {1, 1, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1}, {1, 0, 0, 0, 0, 1}};

// The handles of "shaders/QV/minimap.fx".
class MiShaderData : public IShaderData
{
  public:
    // Indexes both handles and the names list in OnShaderLoad, so the entries must stay in the
    // same order; Count sizes both arrays.
    enum Handle
    {
        SkyCol,
        SunCol,
        HeightFog,
        SunDir,
        ScaleRot,
        Trans,
        NormalMap,
        TerrainTex,
        Objects,
        MaskMap,
        Mask,
        InfMap,
        InfPalette,
        InfScale,
        BuildObjsScale,
        Count
    };
    // Looks up every parameter by name. A parameter the effect lacks, or a shader with no effect,
    // leaves a null handle, and MmSetVec and MmSetTex skip null handles.
    void OnShaderLoad(Shader* shader) override
    {
        static const char* const names[Count] = {"sky_col", "sun_col",  "height_fog", "sun_dir",   "scale_rot",
                                                 "trans",   "NormalMap", "Terrain",   "Objects",   "mask_map",
                                                 "Mask",    "InfMap",    "InfPalette", "inf_scale", "BuildObjsScale"};
        ID3DXEffect* effect = shader != nullptr ? shader->GetEffect() : nullptr;
        for (int i = 0; i < Count; ++i)
            handles[i] = effect != nullptr ? effect->GetParameterByName(nullptr, names[i]) : nullptr;
    }
    bool DeleteOnShaderRelease() override { return true; }
    D3DXHANDLE handles[Count] = {};
};

// Created once by Init while a device exists, and released by Done. BeginMinimapDraw sets it
// before the quad and footprint draws.
IDirect3DVertexDeclaration9* s_VertexDecl = nullptr;
YOK::RCPtr<Shader> s_minimapShader;

ZEK::Realm* CurrentRealm()
{
    return ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
}

// The realm's box from its terrain (the terrain may be a derived realm's own).
YOK::Box RealmBox(const ZEK::Realm* realm)
{
    // No realm, or no terrain, gives a zero-sized box at the origin.
    const ZEK::Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    return YOK::Box(YOK::Point(0, 0, YOK::kUnsetZ), YOK::Point(terrain != nullptr ? terrain->GetSizeX() : 0,
                                                               terrain != nullptr ? terrain->GetSizeY() : 0,
                                                               YOK::kUnsetZ));
}

// Widens a box by a margin on every side and clips it to the realm. When the realm box has no
// height range, the grown one is taken. Example: (100,100)-(200,200) grown by 2000 in a 10000-unit
// square realm gives (0,0)-(2200,2200). A box that ends up inverted comes back as a default box.
YOK::Box Grow(const YOK::Box& box, int by, const YOK::Box& realm)
{
    YOK::Box out = box;
    out.min.x -= by;
    out.min.y -= by;
    out.max.x += by;
    out.max.y += by;
    if (out.HasZ())
    {
        out.min.z -= by;
        out.max.z += by;
    }
    YOK::Box r = realm;
    if (out.HasZ() && !r.HasZ())
    {
        // The realm box has no height range: keep the grown one.
        r.min.z = out.min.z;
        r.max.z = out.max.z;
    }
    out.Intersect(r);
    if (out.max.x < out.min.x || out.max.y < out.min.y)
        return YOK::Box();
    return out;
}

// The shader environment of the engine's current frame.
ShaderEnv* EngineEnv()
{
    TFrameDescr* frame = g_pRenderEngine != nullptr ? g_pRenderEngine->GetRenderFrame() : nullptr;
    return frame != nullptr && frame->scene != nullptr ? frame->scene->shaderEnv : nullptr;
}

// Loads the effect on first use and attaches one MiShaderData to it. A failed load leaves the
// pointer empty, so the next call tries again.
Shader* MinimapShader()
{
    if (!s_minimapShader)
    {
        if (IShaderCache* cache = GetEngineShaderCache())
            s_minimapShader = cache->GetShader(YOK::StrID("shaders/QV/minimap.fx"));
        if (s_minimapShader && s_minimapShader->GetShaderData() == nullptr)
            s_minimapShader->SetShaderData(new MiShaderData());
    }
    return s_minimapShader.Get();
}

// The handle for one parameter, or null when the shader has no MiShaderData attached.
D3DXHANDLE H(Shader* shader, MiShaderData::Handle h)
{
    auto* data = shader != nullptr ? dynamic_cast<MiShaderData*>(shader->GetShaderData()) : nullptr;
    return data != nullptr ? data->handles[h] : nullptr;
}

void MmSetVec(Shader* shader, MiShaderData::Handle h, const D3DXVECTOR4& v)
{
    if (D3DXHANDLE handle = H(shader, h); handle != nullptr && shader->GetEffect() != nullptr)
        shader->GetEffect()->SetVector(handle, &v);
}

void MmSetTex(Shader* shader, MiShaderData::Handle h, IDirect3DBaseTexture9* t)
{
    if (D3DXHANDLE handle = H(shader, h); handle != nullptr && shader->GetEffect() != nullptr)
        shader->GetEffect()->SetTexture(handle, t);
}

struct V2
{
    float x = 0.0f, y = 0.0f;
    V2() = default;
    V2(float ax, float ay) : x(ax), y(ay) {}
    V2 operator+(const V2& o) const { return V2(x + o.x, y + o.y); }
    V2 operator-(const V2& o) const { return V2(x - o.x, y - o.y); }
    V2 operator*(float k) const { return V2(x * k, y * k); }
};

// Splits 0xRRGGBB into channels from 0 to 1, with w set to 0. Example: 0xFF8000 gives (1, 0.502,
// 0, 0).
D3DXVECTOR4 ColourVector(int rgb)
{
    return D3DXVECTOR4(float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f,
                       float(rgb & 0xFF) / 255.0f, 0.0f);
}

// Rescales v to the given length using the terrain's fast inverse square root.
V2 Scaled(const V2& v, float length)
{
    return v * (length * Terrain::FastInvSqrt(v.x * v.x + v.y * v.y));
}

V2 Perp(const V2& n)
{
    return V2(-n.y, n.x);
}

// Two planes and z = t: a x + b y = -(c t + d).
bool Meet(const D3DXPLANE& p, const D3DXPLANE& q, float t, V2& out)
{
    // Solves the two plane equations by Cramer's rule; parallel planes (det 0) have no meeting
    // point. Example: x = 1 (a 1, d -1) and y = 2 (b 1, d -2) meet at (1, 2) for any t.
    const float det = p.a * q.b - p.b * q.a;
    if (det == 0.0f)
        return false;
    const float r1 = -(p.c * t + p.d);
    const float r2 = -(q.c * t + q.d);
    out.x = (r1 * q.b - p.b * r2) / det;
    out.y = (p.a * r2 - r1 * q.a) / det;
    return true;
}

// A mask of -1 means no mask and zeroes the mask mapping. Otherwise the mask texture is bound,
// with the destination mapped into the clip box.
void ApplyMask(Shader* shader, const YOK::Box& destination, const YOK::Box& clip, int mask)
{
    if (mask != -1)
    {
        MmSetVec(shader, MiShaderData::MaskMap, Minimap::MaskMap(destination, clip));
        MmSetTex(shader, MiShaderData::Mask,
                 g_pTextureManager != nullptr ? g_pTextureManager->GetTexturePtr(uint32_t(mask)) : nullptr);
    }
    else
        MmSetVec(shader, MiShaderData::MaskMap, D3DXVECTOR4(0, 0, 0, 0));
}

// Depth testing stays on but always passes, and depth writes are off, so minimap passes draw over
// the scene without changing its depth.
void DepthStates()
{
    RenderDevice::SetRenderState(D3DRS_ZENABLE, 1);
    RenderDevice::SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    RenderDevice::SetRenderState(D3DRS_ZWRITEENABLE, 0);
}

// Needs the vertex declaration and a shader pass already set. Draws the two triangles of kUnitQuad
// from user memory.
void DrawUnitQuad()
{
    if (IDirect3DDevice9* d3d = RenderDevice::GetInterface())
        d3d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kUnitQuad, sizeof(MiVertex));
}

} // namespace

// 14 triangles over the 12 footprint vertices. The first two fill the inner quad A B C D (vertices
// 0 to 3); the rest join each side to its border vertices 4 to 11.
const uint16_t Minimap::kFootprintIndices[42] = {0, 1, 2, 0, 2, 3, 4, 5, 1,  4,  1, 0, 5, 6, 1, 1, 6, 7, 1, 7, 2,
                                                 2, 7, 8, 3, 2, 8, 3, 8, 9, 10, 3, 9, 11, 0, 3, 11, 3, 10, 4, 0, 11};

// Side length in pixels of the square objects target.
int Minimap::s_size = 0;
// Render target id of the objects texture, or -1 when there is none.
int Minimap::s_target = -1;
// Realm area still to be redrawn in the objects texture. Invalidate grows it and
// UpdateObjectsTexture clears it.
YOK::Box Minimap::s_invalid;
// Objects for the next redraw, highest minimap priority first.
std::vector<TMinimapObject> Minimap::s_objects;
// Screen boxes from SetParams: where the minimap is drawn, and the box that clips and masks it.
YOK::Box Minimap::s_destination;
YOK::Box Minimap::s_clip;
int Minimap::s_mask = -1;
float Minimap::s_angle = 0.0f;
// RenderDevice reset count at the last full answer of GetInvalidBox.
uint32_t Minimap::s_resetStamp = 0;

// A size of 0 or less creates no target, and the draws that need the target then do nothing.
void Minimap::Init(int size)
{
    s_size = size;
    RenderDevice::RTCreateInfo info;
    info.SetSize(size);
    info.colorFormat = D3DFMT_A8R8G8B8;
    info.depthFormat = D3DFMT_D16;
    info.name = YOK::StrID("minimap_objects");
    s_target = size > 0 ? RenderDevice::CreateRenderTarget(info) : -1;
    if (s_target >= 0)
        RenderDevice::SetRenderTargetName(s_target, YOK::StrID("minimap_objects"));
    if (IDirect3DDevice9* d3d = RenderDevice::GetInterface(); d3d != nullptr && s_VertexDecl == nullptr)
    {
        const D3DVERTEXELEMENT9 elements[] = {
            {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
            {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
            {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
            D3DDECL_END()};
        d3d->CreateVertexDeclaration(elements, &s_VertexDecl);
    }
}

void Minimap::Done()
{
    if (s_target >= 0)
        RenderDevice::ReleaseRenderTarget(s_target);
    s_target = -1;
    if (s_VertexDecl != nullptr)
    {
        s_VertexDecl->Release();
        s_VertexDecl = nullptr;
    }
    s_minimapShader.Reset();
}

// Clears the shared state under the interface lock. A reset stamp of 0 is what GetInvalidBox
// compares against next.
void Minimap::ResetForTesting()
{
    YOK::CCriticalSectionGuard lock(UIL::s_csUil);
    s_invalid = YOK::Box();
    s_objects.clear();
    s_destination = s_clip = YOK::Box();
    s_mask = -1;
    s_angle = 0.0f;
    s_resetStamp = 0;
}

bool Minimap::GetInvalidBox(YOK::Box& out, bool full)
{
    out = YOK::Box();
    ZEK::Realm* realm = CurrentRealm();
    ZEK::IMap* map = realm != nullptr ? realm->GetMap() : nullptr;
    if (map == nullptr || RenderDevice::GetInterface() == nullptr)
        return false;
    // When no full answer is requested and there has been no device reset since the last full
    // answer, this hands out the map's next dirty box, if any.
    if (!full && RenderDevice::GetNumReset() == s_resetStamp)
        return map->GetInvalidBox(&out);
    // Otherwise every pending dirty box is drained and the whole realm is reported at once. The
    // reset count is recorded so that later calls go back to single boxes.
    YOK::Box drained;
    while (map->GetInvalidBox(&drained))
    {
    }
    out = RealmBox(realm);
    s_resetStamp = RenderDevice::GetNumReset();
    return true;
}

void Minimap::Invalidate(const YOK::Box& box)
{
    ZEK::Realm* realm = CurrentRealm();
    if (box.IsEmpty() || realm == nullptr)
        return;
    const YOK::Box realmBox = RealmBox(realm);
    // The dirty area keeps growing until UpdateObjectsTexture draws it. The query reaches 1500
    // units further, so objects centred that far beyond the area are listed as well.
    s_invalid.Extend(Grow(box, 2000, realmBox));
    const YOK::Box query = Grow(s_invalid, 1500, realmBox);

    // The list is rebuilt for the whole accumulated area on each call, not appended to.
    s_objects.clear();
    ZEK::IMap* map = realm->GetMap();
    if (map == nullptr || query.IsEmpty())
        return;
    std::vector<ZEK::GameObject*> found;
    map->GetObjects(query, found, ZEK::efVisibleOnMinimap, 0xFFFFFFFFu);
    for (ZEK::GameObject* o : found)
    {
        const ZEK::CStaticClass* cls = o->GetClass();
        TMinimapObject m;
        m.priority = cls != nullptr ? cls->m_nMinimapPriority : 0;
        m.x = o->GetPos().x;
        m.y = o->GetPos().y;
        m.z = o->GetPos().z;
        m.half = cls != nullptr ? cls->m_nMinimapSize / 2 : 0;
        // Only the RGB part of the colour modifier is kept. The neutral modifier, or an object
        // with a user radius, falls back to the class colour.
        m.colour = o->GetColorModifier(o->GetTime()) & 0xFFFFFFu;
        if (m.colour == kNeutralModifier || (o->GetGameFlags() & ZEK::gofUserRadius) != 0)
            m.colour = cls != nullptr ? unsigned(cls->m_nMinimapColor) & 0xFFFFFFu : 0;
        s_objects.push_back(m);
    }
    // A stable sort, so objects of equal priority keep the map's order.
    std::stable_sort(s_objects.begin(), s_objects.end(),
                     [](const TMinimapObject& a, const TMinimapObject& b) { return a.priority > b.priority; });
}

// Maps the dirty realm box to target pixels, rounding the minimum down and the maximum up. The
// max(…, 1) avoids a division by zero for an empty realm. Example: size 256, realm 10000 wide, x
// from 0 to 2200 gives left 0 and right (10000 + 563200 - 1) / 10000 = 57.
RECT Minimap::Scissor(const YOK::Box& invalid, const YOK::Box& realm, int size)
{
    const int64_t rx = std::max(realm.max.x, 1), ry = std::max(realm.max.y, 1);
    RECT r;
    r.left = LONG(int64_t(size) * invalid.min.x / rx);
    r.top = LONG(int64_t(size) * invalid.min.y / ry);
    r.right = LONG((rx + int64_t(size) * invalid.max.x - 1) / rx);
    r.bottom = LONG((ry + int64_t(size) * invalid.max.y - 1) / ry);
    return r;
}

void Minimap::UpdateObjectsTexture()
{
    // Held throughout: Invalidate may grow the box and rebuild the list on the interface build step.
    YOK::CCriticalSectionGuard lock(UIL::s_csUil);
    ZEK::Realm* realm = CurrentRealm();
    IDirect3DDevice9* d3d = RenderDevice::GetInterface();
    if (s_invalid.IsEmpty() || g_pRenderEngine == nullptr || realm == nullptr || d3d == nullptr || s_target < 0)
        return;
    Shader* shader = MinimapShader();
    RenderDevice::BeginScene();
    const YOK::Box R = RealmBox(realm);
    ShaderEnv* env = EngineEnv();
    // Saved here and restored after drawing; identity when there is no environment or it has no
    // such transform.
    D3DXMATRIX saved = IdentityMatrix();
    if (env != nullptr)
        if (const D3DXMATRIX* m = env->GetTransform(STP_WorldViewProjection))
            saved = *m;
    // The objects pass runs with no depth-stencil surface bound.
    d3d->SetDepthStencilSurface(nullptr);
    RenderDevice::SetRenderTarget(s_target, false, RenderDevice::TRTBufferMask(1));
    const bool begun = shader != nullptr && shader->BeginShader();
    if (begun)
    {
        // The realm size lets pass 5 map the squares' realm coordinates onto the target.
        MmSetVec(shader, MiShaderData::BuildObjsScale, D3DXVECTOR4(float(R.max.x), float(R.max.y), 0, 0));
        shader->BeginPass(5);
    }
    RenderDevice::SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    // Colour blends as src × (1 - dest alpha) + dest × dest alpha, and alpha keeps the maximum.
    // Where the target already holds alpha 1, later squares leave the pixel unchanged, so the
    // earlier, higher-priority squares stay on top.
    RenderDevice::SetRenderState(D3DRS_SRCBLEND, D3DBLEND_INVDESTALPHA);
    RenderDevice::SetRenderState(D3DRS_DESTBLEND, D3DBLEND_DESTALPHA);
    RenderDevice::SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1);
    RenderDevice::SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
    RenderDevice::SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
    RenderDevice::SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_MAX);
    // Only the dirty part of the target is cleared to transparent black and redrawn; the rest
    // keeps its earlier contents.
    const RECT scissor = Scissor(s_invalid, R, s_size);
    d3d->SetScissorRect(&scissor);
    RenderDevice::SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    d3d->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);

    // Without the minimap effect's pass 5 the squares have no mapping to the target: the area is only cleared.
    if (begun && !s_objects.empty())
    {
        grBegin(3, 1 | 4, 1);
        for (const TMinimapObject& o : s_objects)
        {
            grColor(0xFF000000u | o.colour);
            const float x0 = float(o.x - o.half), x1 = float(o.x + o.half);
            const float y0 = float(o.y - o.half), y1 = float(o.y + o.half);
            // Two triangles per square, centred on the object and half wide on each side, with
            // texture coordinates running 0 to 1 across it.
            const float corners[6][4] = {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x1, y1, 1, 1},
                                         {x1, y1, 1, 1}, {x0, y1, 0, 1}, {x0, y0, 0, 0}};
            for (const auto& c : corners)
            {
                grTexCoord0(c[2], c[3]);
                grVertex(c[0], c[1], 0.0f);
            }
        }
        grEnd();
    }
    // Emptied even when nothing was drawn; Invalidate rebuilds it.
    s_objects.clear();

    if (begun)
    {
        shader->EndPass();
        shader->EndShader();
    }
    // Resolves the colour into the target's texture for RenderObjects. Then returns to the
    // gameplay target with scissor and blending off and the source-alpha blend factors restored.
    RenderDevice::ResolveRenderTarget(s_target, RenderDevice::RTBufferColor);
    RenderDevice::SetRenderTarget(g_pRenderEngine->GetGameplayTarget());
    RenderDevice::SetRenderState(D3DRS_ZENABLE, 1);
    RenderDevice::SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
    RenderDevice::SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    RenderDevice::SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0);
    RenderDevice::SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    RenderDevice::SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    if (env != nullptr)
        env->SetTransform(STP_WorldViewProjection, saved);
    RenderDevice::EndScene();
    // Nothing more is drawn here until Invalidate marks a new area.
    s_invalid = YOK::Box();
}

void Minimap::SetParams(const YOK::Box& destination, const YOK::Box& clip, unsigned maskTexture, float angle)
{
    s_destination = destination;
    s_clip = clip;
    // Stored as int: a mask id of -1, passed through unsigned by UILLink, reads as -1 again, which
    // means no mask.
    s_mask = int(maskTexture);
    s_angle = angle;
}

// Places the unit quad on the destination box in clip space. scaleRot holds the size, with y
// negated, plus the cosine and sine of the angle; trans holds the top-left offset, once with a
// half-pixel shift and once without. Example: a 1000 by 1000 target and destination
// (100,100)-(300,300) at angle 0 give scaleRot (0.4, -0.4, 1, 0) and trans.zw (-0.8, 0.8).
void Minimap::Transform(int W, int H, const YOK::Box& d, float angle, D3DXVECTOR4& scaleRot, D3DXVECTOR4& trans)
{
    const float x0 = float(d.min.x), y0 = float(d.min.y);
    const float rad = angle * 0.017453292f;
    const float s = std::sin(rad), c = std::cos(rad);
    const float sx = float(std::max(d.max.x - d.min.x, 0)) * 2.0f / float(W);
    const float sy = float(std::max(d.max.y - d.min.y, 0)) * -2.0f / float(H);
    scaleRot = D3DXVECTOR4(sx, sy, c, s);
    // Angle-dependent offsets; both are 0 at angle 0.
    const float k = sx * 0.5f * (1.0f - c - s);
    const float m = (s + 1.0f - c) * sy * 0.5f;
    trans = D3DXVECTOR4((x0 - 0.5f) * 2.0f / float(W) - 1.0f + k, 1.0f - (y0 - 0.5f) * 2.0f / float(H) + m,
                        x0 * 2.0f / float(W) - 1.0f + k, 1.0f - y0 * 2.0f / float(H) + m);
}

// The destination's position and size as fractions of the clip box, used to read the mask.
// Example: clip (0,0)-(200,200) and destination (50,0)-(250,200) give (0.25, 0, 1, 1).
D3DXVECTOR4 Minimap::MaskMap(const YOK::Box& d, const YOK::Box& clip)
{
    const float cw = float(std::max(clip.max.x - clip.min.x, 0));
    const float ch = float(std::max(clip.max.y - clip.min.y, 0));
    // An empty clip gives no mask scale rather than a division by zero.
    if (cw == 0.0f || ch == 0.0f)
        return D3DXVECTOR4(0, 0, 0, 0);
    return D3DXVECTOR4(float(d.min.x - clip.min.x) / cw, float(d.min.y - clip.min.y) / ch,
                       float(std::max(d.max.x - d.min.x, 0)) / cw, float(std::max(d.max.y - d.min.y, 0)) / ch);
}

// Sizes come from render target 0. With no shader, or a zero-sized target, the shader's transform
// is left as it was.
void SetTransform()
{
    Shader* shader = MinimapShader();
    int W = 0, H = 0;
    RenderDevice::GetRenderTargetDims(0, W, H);
    if (shader == nullptr || W <= 0 || H <= 0)
        return;
    D3DXVECTOR4 scaleRot, trans;
    Minimap::Transform(W, H, Minimap::GetDestination(), Minimap::GetAngle(), scaleRot, trans);
    MmSetVec(shader, MiShaderData::ScaleRot, scaleRot);
    MmSetVec(shader, MiShaderData::Trans, trans);
}

// Cuts the camera's view area on the plane z = t from the four side planes and adds a feathered
// border. Corner A comes from planes 0 and 3, B from 1 and 3, C from 1 and 2, and D from 0 and 2.
// Returns false when any pair is parallel.
bool Minimap::Footprint(const D3DXPLANE p[4], float t, float r, float W, MinimapFootprintVertex out[12])
{
    V2 A, B, C, D;
    if (!Meet(p[0], p[3], t, A) || !Meet(p[1], p[3], t, B) || !Meet(p[1], p[2], t, C) || !Meet(p[0], p[2], t, D))
        return false;
    const V2 e = B - C;
    const V2 cd = C - D;
    const float cross = cd.x * e.y - cd.y * e.x;
    const float len = std::sqrt(e.x * e.x + e.y * e.y);
    // When the quad turns the other way (cross > 0), or edge B to C is longer than r, A and B are
    // moved along the lines through D and C by the factor r / len. Example: len 0.8, r 0.4 and
    // cross below 0 give q -0.5, which moves A and B halfway towards D and C.
    if (cross > 0.0f || len > r)
    {
        const float q = r / (cross >= 0.0f ? len : -len);
        A = D + (D - A) * q;
        B = C + (C - B) * q;
    }
    // Side directions scaled to length 0.02; their perpendiculars set the border width.
    const V2 n1 = Scaled(D - C, 0.02f), n2 = Scaled(A - D, 0.02f), n3 = Scaled(B - C, 0.02f);
    // Metres to minimap space.
    auto map = [W](const V2& v) { return V2(1.0f - 100.0f * v.x / W, 1.0f - 100.0f * v.y / W); };
    // Vertices 0 to 3 are the inner corners. Vertices 4 to 11 form the border: each side's two
    // inner corners moved by that side's perpendicular.
    const V2 pos[12] = {A,
                                 B,
                                 C,
                                 D,
                                 A + Perp(n1),
                                 B + Perp(n1),
                                 B + Perp(n3),
                                 C + Perp(n3),
                                 C - Perp(n1),
                                 D - Perp(n1),
                                 D - Perp(n2),
                                 A - Perp(n2)};
    // The inner corners fade from transparent at A and B to opaque white at C and D. Of the border
    // vertices, 7 to 10 are opaque black and the rest transparent.
    static const D3DCOLOR colours[12] = {0x00FFFFFF, 0x00FFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0, 0,
                                         0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, 0};
    static const float uv[12][2] = {{0.05f, 0.95f}, {0.95f, 0.95f}, {0.95f, 0.05f}, {0.05f, 0.05f},
                                    {0, 1},         {1, 1},         {1, 1},         {1, 0},
                                    {1, 0},         {0, 0},         {0, 0},         {0, 1}};
    for (int i = 0; i < 12; ++i)
    {
        const V2 m = map(pos[i]);
        out[i] = {m.x, m.y, colours[i], uv[i][0], uv[i][1]};
    }
    return true;
}

// The footprint of an orthographic camera: a rectangle of the view size centred on pos along the
// camera's x and y axes. It uses the same minimap mapping as Footprint and is opaque white with
// zero texture coordinates.
void Minimap::OrthoFootprint(const D3DXVECTOR3& pos, const D3DXVECTOR3& ax, const D3DXVECTOR3& ay, float width,
                             float height, float W, MinimapFootprintVertex out[4])
{
    const float hw = width * 0.5f, hh = height * 0.5f;
    const float signs[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < 4; ++i)
    {
        const float x = pos.x + signs[i][0] * hw * ax.x + signs[i][1] * hh * ay.x;
        const float y = pos.y + signs[i][0] * hw * ax.y + signs[i][1] * hh * ay.y;
        out[i] = {1.0f - 100.0f * x / W, 1.0f - 100.0f * y / W, 0xFFFFFFFF, 0, 0};
    }
}

namespace
{

// Opens a minimap draw on the interface: the scissor on the clip box, the identity transform, the vertex
// declaration and the shader begun with its transform set. Null when there is nothing to draw with (the
// scissor is left off).
Shader* BeginMinimapDraw(const YOK::Box& destination, const YOK::Box& clip)
{
    Engine* engine = g_pRenderEngine;
    IDirect3DDevice9* d3d = RenderDevice::GetInterface();
    if (destination.IsEmpty() || engine == nullptr || engine->GetTerrain() == nullptr ||
        engine->GetRenderFrame() == nullptr || d3d == nullptr)
        return nullptr;
    Shader* shader = MinimapShader();
    if (shader == nullptr)
        return nullptr;
    // The scissor covers the clip box in screen pixels.
    const RECT scissor{clip.min.x, clip.min.y, clip.max.x, clip.max.y};
    d3d->SetScissorRect(&scissor);
    RenderDevice::SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
    const D3DXMATRIX identity = IdentityMatrix();
    if (ShaderEnv* env = EngineEnv())
        env->SetTransform(STP_WorldViewProjection, identity);
    d3d->SetVertexDeclaration(s_VertexDecl);
    if (!shader->BeginShader())
    {
        RenderDevice::SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
        return nullptr;
    }
    // Set after BeginShader, on the begun effect, from the destination and angle that SetParams
    // stored.
    SetTransform();
    return shader;
}

} // namespace

// Draws the terrain layer with pass 0: the terrain's minimap texture and normal map, lit by the
// sun and sky colours, over the unit quad placed on the destination.
void Minimap::RenderTerrain()
{
    Shader* shader = BeginMinimapDraw(s_destination, s_clip);
    if (shader == nullptr)
        return;
    if (ShaderEnv* env = EngineEnv())
    {
        // All four components of the sun direction are negated before they reach the shader.
        if (const D3DXVECTOR4* sun = env->GetVector(SVP_SunDirWorld))
            MmSetVec(shader, MiShaderData::SunDir, D3DXVECTOR4(-sun->x, -sun->y, -sun->z, -sun->w));
        if (const D3DXVECTOR4* fog = env->GetVector(SVP_HeightFog))
            MmSetVec(shader, MiShaderData::HeightFog, *fog);
    }
    MmSetVec(shader, MiShaderData::SkyCol, ColourVector(s_skyColour.m_Value));
    MmSetVec(shader, MiShaderData::SunCol, ColourVector(s_sunColour.m_Value));
    // BeginMinimapDraw has already checked that the engine has a terrain.
    MmSetTex(shader, MiShaderData::NormalMap, g_pRenderEngine->GetTerrain()->GetNormalMapTexture());
    MmSetTex(shader, MiShaderData::TerrainTex, Terrain::GetMinimapTexture());
    ApplyMask(shader, s_destination, s_clip, s_mask);
    shader->BeginPass(0);
    DepthStates();
    shader->CommitChanges();
    DrawUnitQuad();
    shader->EndPass();
    shader->EndShader();
    RenderDevice::SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
}

// Draws, in order: each influence grid shown on the minimap (pass 4), the objects texture (pass 2)
// and the camera footprint (pass 3), all under one begun shader.
void Minimap::RenderObjects()
{
    Shader* shader = BeginMinimapDraw(s_destination, s_clip);
    if (shader == nullptr)
        return;
    Engine* engine = g_pRenderEngine;
    IDirect3DDevice9* d3d = RenderDevice::GetInterface();
    // Not null here, because BeginMinimapDraw returns null when there is no render frame.
    TFrameDescr* frame = engine->GetRenderFrame();
    ApplyMask(shader, s_destination, s_clip, s_mask);

    if (RenderConfig::ShowInfluenceGrid.m_Value != 0)
        for (int i = 0; i < InfluenceGrid::GetGridNum(); ++i)
        {
            float scale = 0.0f;
            bool overlay = false;
            if (!InfluenceGrid::GetShowOnMinimap(i))
                continue;
            IDirect3DTexture9* texture = InfluenceGrid::GetTexture(&scale, i);
            IDirect3DTexture9* palette = InfluenceGrid::GetPalette(&overlay, i);
            if (texture == nullptr || palette == nullptr)
                continue;
            MmSetTex(shader, MiShaderData::InfMap, texture);
            MmSetTex(shader, MiShaderData::InfPalette, palette);
            MmSetVec(shader, MiShaderData::InfScale, D3DXVECTOR4(scale, scale, scale, scale));
            shader->BeginPass(4);
            DepthStates();
            shader->CommitChanges();
            DrawUnitQuad();
            shader->EndPass();
        }

    // With no target, no texture is bound and pass 2 still runs.
    MmSetTex(shader, MiShaderData::Objects,
             s_target >= 0 ? RenderDevice::GetRenderTargetTexture(s_target) : nullptr);
    shader->BeginPass(2);
    shader->CommitChanges();
    DrawUnitQuad();
    shader->EndPass();

    ZEK::Realm* realm = CurrentRealm();
    ZEK::Terrain* ground = realm != nullptr ? realm->GetTerrain() : nullptr;
    // The terrain width scales both axes in the footprint mapping.
    const float W = ground != nullptr ? float(ground->GetSizeX()) : 0.0f;
    const Camera* camera = engine->GetCamera();
    // The frame drawn was built through the render camera: the orthographic one in architect mode.
    const Camera* seen = frame->scene != nullptr ? &frame->scene->camera : camera;
    if (s_renderFrustum.m_Value != 0 && W > 0.0f && camera != nullptr && seen != nullptr)
    {
        MiVertex vertices[12] = {};
        int count = 0;
        const uint16_t orthoIndices[6] = {0, 1, 2, 2, 3, 0};
        const uint16_t* indices = kFootprintIndices;
        int triangles = 14;
        // The position comes from the engine camera; the axes and view size come from the camera
        // the frame was built with.
        const D3DXVECTOR3 pos = camera->m_Frame.GetPos();
        if (seen->m_bOrthographic)
        {
            MinimapFootprintVertex corners[4];
            OrthoFootprint(pos, seen->m_Frame.GetAxisX(), seen->m_Frame.GetAxisY(), seen->m_fOrthoWidth,
                           seen->m_fOrthoHeight, W, corners);
            for (int i = 0; i < 4; ++i)
                vertices[i] = {corners[i].x, corners[i].y, 0, corners[i].colour, corners[i].u, corners[i].v};
            count = 4;
            indices = orthoIndices;
            triangles = 2;
        }
        else if (frame->scene->viewFrustum.GetNumPlanes() >= 5)
        {
            // Converts camera metres to terrain units (×100), clamped to the grid; example: pos.x
            // 12.5 gives 1250. The ground height there, converted back to metres, is the plane the
            // footprint is cut at.
            const int gx = std::clamp(int(pos.x * 100.0f), 0, std::max(ground->GetSizeX() - 1, 0));
            const int gy = std::clamp(int(pos.y * 100.0f), 0, std::max(ground->GetSizeY() - 1, 0));
            const float t = float(ground->GetGroundHeight(YOK::Point(gx, gy))) * 0.01f;
            D3DXPLANE planes[4];
            // Planes 1 to 4 of the view frustum are taken as the four sides, so at least five
            // planes are needed.
            for (int i = 0; i < 4; ++i)
                planes[i] = frame->scene->viewFrustum.GetPlane(size_t(i) + 1);
            float fogEnd = 0.0f;
            if (ShaderEnv* env = EngineEnv())
                fogEnd = env->GetFloat(SFP_FogEnd);
            // The footprint's reach grows with fog distance, capped at 0.4. Example: a fog end of
            // 150 gives 0.293, and a fog end of 300 gives 0.4.
            const float r = std::min(2.0f * fogEnd / 1024.0f, 0.4f);
            MinimapFootprintVertex fp[12];
            if (Footprint(planes, t, r, W, fp))
            {
                for (int i = 0; i < 12; ++i)
                    vertices[i] = {fp[i].x, fp[i].y, 0, fp[i].colour, fp[i].u, fp[i].v};
                count = 12;
            }
        }
        if (count > 0)
        {
            ApplyMask(shader, s_destination, s_clip, s_mask);
            shader->BeginPass(3);
            DepthStates();
            shader->CommitChanges();
            // Fourteen triangles over 12 vertices for the perspective footprint, or two over 4 for
            // the orthographic one.
            d3d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, UINT(count), UINT(triangles), indices, D3DFMT_INDEX16,
                                        vertices, sizeof(MiVertex));
            shader->EndPass();
        }
    }
    shader->EndShader();
    RenderDevice::SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
}

} // namespace QV

// The interface layer reaches the minimap through its link.
#include "qvUILLink.h"

namespace QV
{

// Forwards from the interface layer's link to the Minimap statics, with arguments unchanged except
// the mask id's type.
bool UILLink::MinimapGetInvalidBox(YOK::Box& box, bool force)
{
    return Minimap::GetInvalidBox(box, force);
}
void UILLink::MinimapInvalidate(const YOK::Box& box)
{
    Minimap::Invalidate(box);
}
void UILLink::MinimapSetParams(const YOK::Box& dst, const YOK::Box& clip, int maskId, float angle)
{
    Minimap::SetParams(dst, clip, unsigned(maskId), angle);
}
void UILLink::MinimapRenderTerrain()
{
    Minimap::RenderTerrain();
}
void UILLink::MinimapRenderObjects()
{
    Minimap::RenderObjects();
}

} // namespace QV
