// The sky cylinder: prefetch and cross-fade of sky textures, caps, wall quarters and sky sprites.
#include "reSky.h"

#include "reRenderConfig.h"
#include "reRenderDevice.h"
#include "reShader.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "reTextureManager.h"
#include "reComRelease.h"

#include "luaVars.h"
#include "zekGameSession.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace QV
{

namespace
{

// Scripts can set this angle; RotationDegrees clamps it to 0..360 before the caps and the wall use
// it.
ZEK::LuaInt s_rotationAngle("qv.SkyRotationAngle", 0);

// Radius of the sky cylinder in world units; every wall, cap and sprite vertex lies on or inside
// it.
constexpr float kRadius = 20.0f;
// The wall's upper edge at 30 degrees (pi/6) and lower edge at -10 degrees (-pi/18); heights come
// from kRadius * tan(angle).
constexpr float kTopLimit = 3.14159265358979f / 6.0f;
constexpr float kBottomLimit = -3.14159265358979f / 18.0f;
constexpr float kDeg = 3.14159265358979f / 180.0f;
// 20 bytes per vertex, five floats, which the static_assert below ties to SkyVertex.
constexpr UINT kStride = 20;
// 11 columns of top and bottom vertices make 22 vertices; their 10 quads of two triangles make 60
// indices.
constexpr int kWallVertices = 22;
constexpr int kWallIndices = 60;

struct SkyVertex
{
    // Position then texture coordinate, matching the declaration built in ISky::Init (FLOAT3 at
    // offset 0, FLOAT2 at offset 12).
    float x, y, z, u, v;
};
static_assert(sizeof(SkyVertex) == kStride);

// The default texture source, which forwards to g_pTextureManager; without a manager it answers
// -1, 0, false, null or a 0x0 size instead.
class ManagerTextures : public ISkyTextures
{
  public:
    int CreateCustomTexture(const char* name) override
    {
        return g_pTextureManager != nullptr ? int(g_pTextureManager->CreateCustomTexture(name)) : -1;
    }
    void LoadCustomTextureAsync(int id, const char* name) override
    {
        if (g_pTextureManager != nullptr)
            g_pTextureManager->LoadCustomTextureAsync(uint32_t(id), name, false);
    }
    int LoadCustomAsyncOpStatus(int id) override
    {
        return g_pTextureManager != nullptr ? g_pTextureManager->LoadCustomAsyncOpStatus(uint32_t(id)) : 0;
    }
    bool IsCustomTextureLoaded(int id) override
    {
        return g_pTextureManager != nullptr && g_pTextureManager->IsCustomTextureLoaded(uint32_t(id));
    }
    bool IsCustomTextureLoading(int id) override
    {
        return g_pTextureManager != nullptr && g_pTextureManager->IsCustomTextureLoading(uint32_t(id));
    }
    int GetTextureID(const char* name) override
    {
        return g_pTextureManager != nullptr ? int(g_pTextureManager->GetTextureID(name, TextureManager::ModeLoad))
                                            : -1;
    }
    IDirect3DBaseTexture9* GetTexture(int id) override
    {
        // A negative id, the failure value of the creation calls above, never reaches the manager.
        return g_pTextureManager != nullptr && id >= 0 ? g_pTextureManager->GetTexturePtr(uint32_t(id)) : nullptr;
    }
    YOK::Point GetTextureSize(int id) override
    {
        return g_pTextureManager != nullptr && id >= 0 ? g_pTextureManager->GetTextureSize(uint32_t(id))
                                                       : YOK::Point(0, 0);
    }
};

ManagerTextures s_managerTextures;
// Atomic so ISky::SetTextures can swap the source while other threads read it through Textures().
std::atomic<ISkyTextures*> s_textures{&s_managerTextures};

// The fade clock: the game session's time, or 0 when there is no session.
int SessionTime()
{
    return ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetGameTime() : 0;
}
// Replaced through ISky::SetClock; a null clock restores SessionTime.
std::atomic<int (*)()> s_clock{&SessionTime};

int SkyNow()
{
    return s_clock.load()();
}

ISkyTextures& Textures()
{
    return *s_textures.load();
}

// Resources shared by every sky.
struct Shared
{
    // Created in ISky::Init and released in ISky::Done; the handles below belong to this effect
    // and are looked up again in Begin whenever its reload count changes.
    YOK::RCPtr<Shader> effect;
    IDirect3DVertexDeclaration9* decl = nullptr;
    IDirect3DVertexBuffer9* wall = nullptr;
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DVertexBuffer9* sprites = nullptr;
    UINT spriteVertices = 0;
    int handlesFor = -1; // reload count the handles were looked up for
    D3DXHANDLE matView = nullptr, matProj = nullptr, diffuseMap = nullptr, texRemap = nullptr,
               skyboxRemap = nullptr, modulation = nullptr;
};
// One shared set of resources, so a second ISky::Init overwrites the pointers of the first.
Shared s_skyShared;

struct SkySprite
{
    // A texture id from Textures().GetTextureID, or -1 when AddSkySprite was given no name.
    int texture;
    // Each pair is a start and end value; DrawSprites interpolates the box and colour from time1
    // to time2.
    YOK::Box box1, box2;
    uint32_t colour1, colour2;
    int time1, time2;
    SkyItemBlendMode mode;
    int id;
};

// "skybox": the names, texture pairs and fade fields of the sky, and the sprite list, which scripts change on
// their thread while the render thread draws it. One sky exists; the lock is shared with the sprite functions.
YOK::CCriticalSection s_skyboxLock("skybox");
// Sprites are drawn in this order, so a later sprite blends over an earlier one.
std::vector<SkySprite> s_sprites;
// Sprite ids only increase and are never reused, even after RemoveSkySprite.
int s_nextSpriteId = 0;

// Null when no shader was obtained from the cache, which makes every setter below a no-op.
ID3DXEffect* Effect()
{
    return s_skyShared.effect ? s_skyShared.effect->GetEffect() : nullptr;
}

// Skips the call when the effect or the parameter handle is missing, so a parameter absent from
// the shader is ignored.
void SkySetVector(D3DXHANDLE h, float x, float y, float z, float w)
{
    if (ID3DXEffect* e = Effect(); e != nullptr && h != nullptr)
    {
        const D3DXVECTOR4 v{x, y, z, w};
        e->SetVector(h, &v);
    }
}

void SetMatrix(D3DXHANDLE h, const D3DXMATRIX& m)
{
    if (ID3DXEffect* e = Effect(); e != nullptr && h != nullptr)
        e->SetMatrix(h, &m);
}

// Binds the texture of the current Textures() source to DiffuseMap; an unknown id binds whatever
// GetTexture returns for it.
void SkySetTexture(int id)
{
    if (ID3DXEffect* e = Effect(); e != nullptr && s_skyShared.diffuseMap != nullptr)
        e->SetTexture(s_skyShared.diffuseMap, Textures().GetTexture(id));
}

void Commit()
{
    if (s_skyShared.effect)
        s_skyShared.effect->CommitChanges();
}

// Out-of-range script values are clamped, so 400 becomes 360 and -5 becomes 0.
float RotationDegrees()
{
    return float(std::clamp(s_rotationAngle.m_Value.Load(), 0, 360));
}

} // namespace

void ISky::SetTextures(ISkyTextures* textures)
{
    // A null source restores the texture manager forwarder.
    s_textures.store(textures != nullptr ? textures : &s_managerTextures);
}

void ISky::SetClock(int (*now)())
{
    s_clock.store(now != nullptr ? now : &SessionTime);
}

// The base version only stores the name; fade and alpha are ignored and it always succeeds.
bool ISky::SetName(const char* name, int, int, bool)
{
    m_name = name != nullptr ? name : "";
    return true;
}

bool ISky::Init()
{
    // Prefers the shader system's device and falls back to the render device's interface; without
    // either nothing is created.
    IDirect3DDevice9* d3d = Shader::GetD3DDevice();
    if (d3d == nullptr)
        d3d = RenderDevice::GetInterface();
    if (d3d == nullptr)
        return false;
    if (IShaderCache* cache = GetEngineShaderCache())
        s_skyShared.effect = cache->GetShader(YOK::StrID("shaders/QV/Skybox.fx"));
    // Forces the next Begin to look up the effect's parameter handles again.
    s_skyShared.handlesFor = -1;
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    // Direct3D calls report failure as a negative HRESULT, hence the < 0 tests.
    if (d3d->CreateVertexDeclaration(elements, &s_skyShared.decl) < 0)
        return false;
    if (d3d->CreateVertexBuffer(kWallVertices * kStride, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED,
                                &s_skyShared.wall, nullptr) < 0 ||
        d3d->CreateIndexBuffer(kWallIndices * 2, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                               &s_skyShared.indices, nullptr) < 0)
        return false;
    void* data = nullptr;
    if (s_skyShared.wall->Lock(0, 0, &data, 0) >= 0)
    {
        auto* v = static_cast<SkyVertex*>(data);
        // With radius 20, top is 20 * tan 30 degrees, about 11.55, and bottom is 20 * tan -10
        // degrees, about -3.53.
        const float top = kRadius * std::tan(30.0f * kDeg);
        const float bottom = kRadius * std::tan(-10.0f * kDeg);
        // Columns k = 0..10 sit at 45 + 9k degrees, covering 45 to 135 degrees, one quarter of the
        // cylinder; u runs 0, 0.1 ... 1.
        for (int k = 0; k <= 10; ++k)
        {
            const float a = (45.0f + 9.0f * float(k)) * kDeg;
            const float x = kRadius * std::cos(a), y = kRadius * std::sin(a), u = float(k) / 10.0f;
            // Even vertices are the top edge with v = 0, odd ones the bottom edge with v = 1.
            v[2 * k] = {x, y, top, u, 0.0f};
            v[2 * k + 1] = {x, y, bottom, u, 1.0f};
        }
        s_skyShared.wall->Unlock();
    }
    if (s_skyShared.indices->Lock(0, 0, &data, 0) >= 0)
    {
        auto* idx = static_cast<uint16_t*>(data);
        for (int k = 0; k < 10; ++k)
        {
            const uint16_t b = uint16_t(2 * k);
            // Two triangles per column pair; for k = 0 the indices are 0,1,2 and 2,1,3, which
            // reuse the shared edge.
            const uint16_t six[6] = {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1),
                                     uint16_t(b + 3)};
            std::memcpy(idx + 6 * k, six, sizeof six);
        }
        s_skyShared.indices->Unlock();
    }
    return true;
}

void ISky::Done()
{
    // Resets spriteVertices as well, so DrawSprites creates its dynamic buffer anew after a later
    // Init.
    ReleaseAndNull(s_skyShared.decl);
    s_skyShared.effect = YOK::RCPtr<Shader>();
    ReleaseAndNull(s_skyShared.wall);
    ReleaseAndNull(s_skyShared.indices);
    ReleaseAndNull(s_skyShared.sprites);
    s_skyShared.spriteVertices = 0;
}

ISky* CreateSkyCylinder()
{
    // Returns a new heap object on each call.
    return new SkyCylinder();
}

SkyCylinder::SkyCylinder()
{
    // DrawWall turns the one-quarter wall with these two rotations; view and projection start as
    // identity until Begin copies the environment's.
    D3DXMatrixRotationZ(&m_rotPlus90, 90.0f * kDeg);
    D3DXMatrixRotationZ(&m_rotMinus90, -90.0f * kDeg);
    D3DXMatrixRotationZ(&m_view, 0.0f);
    m_proj = m_view;
}

void SkyCylinder::Prefetch(const char* name)
{
    if (name == nullptr)
        return;
    YOK::CCriticalSectionGuard lock(s_skyboxLock);
    // Asking again for the sky already prefetched, compared without case, starts nothing.
    if (strcasecmp(name, m_prefetched.c_str()) == 0)
        return;
    m_requested = name;
    // m_pending grows only when no request is pending or a load is running; otherwise the new name
    // just replaces the queued one and the same pending count covers it.
    if (m_pending.load() == 0 || m_loadsInFlight.load() != 0)
        ++m_pending;
}

std::string SkyCylinder::GetPrefetchedName()
{
    // Checked without the lock so callers get an empty name cheaply until a prefetch has
    // completed.
    if (m_ready.load() == 0)
        return std::string();
    YOK::CCriticalSectionGuard lock(s_skyboxLock);
    return m_prefetched;
}

std::string SkyCylinder::GetShownName()
{
    YOK::CCriticalSectionGuard lock(s_skyboxLock);
    return m_shown;
}

bool SkyCylinder::SetName(const char* name, int fadeTime, int alpha, bool)
{
    // Fails unless a prefetched sky is ready and no load is running; success consumes that
    // readiness.
    if (m_ready.load() == 0 || m_loadsInFlight.load() != 0)
        return false;
    YOK::CCriticalSectionGuard lock(s_skyboxLock);
    --m_ready;
    m_name = name != nullptr ? name : "";
    // Fade time 0 with full alpha switches at once: the prefetched pair becomes current and its
    // name becomes the shown name.
    if (fadeTime == 0 && alpha == 255)
    {
        m_fadeStart = m_fadeEnd = m_fadeAlpha = m_fadeTarget = 0;
        std::swap(m_current, m_next);
        m_shown = m_prefetched;
        m_prefetched.clear();
    }
    else
    {
        // Otherwise the prefetched pair fades in from 0 to alpha over fadeTime clock units;
        // UpdateFade makes the swap when the fade ends.
        m_fadeAlpha = 0;
        m_fadeTarget = alpha;
        m_fadeStart = SkyNow();
        m_fadeEnd = m_fadeStart + fadeTime;
    }
    return true;
}

void SkyCylinder::Reset()
{
    YOK::CCriticalSectionGuard lock(s_skyboxLock);
    // A zero fade start means no fade, so Process may prefetch again and FadeAlpha returns 0.
    m_fadeStart = m_fadeEnd = m_fadeAlpha = m_fadeTarget = 0;
}

void SkyCylinder::Process()
{
    if (m_pending.load() == 0)
        return;
    YOK::CCriticalSectionGuard lock(s_skyboxLock);
    // No prefetch while a fade runs, since the next pair is the one being faded in.
    if (m_fadeStart != 0)
        return;
    // A request named "dawn" loads "dawn.dds" for the wall and "dawn.top.dds" for the top cap.
    const std::string periphery = m_requested + ".dds";
    const std::string top = m_requested + ".top.dds";
    ISkyTextures& tex = Textures();
    // The four texture slots are created once; if any creation fails the others are kept and the
    // rest retried on the next call.
    if (!m_texturesReady)
    {
        if (m_current.periphery < 0)
            m_current.periphery = tex.CreateCustomTexture(periphery.c_str());
        if (m_next.periphery < 0)
            m_next.periphery = tex.CreateCustomTexture(periphery.c_str());
        if (m_current.top < 0)
            m_current.top = tex.CreateCustomTexture(top.c_str());
        if (m_next.top < 0)
            m_next.top = tex.CreateCustomTexture(top.c_str());
        m_texturesReady = m_current.periphery >= 0 && m_next.periphery >= 0 && m_current.top >= 0 && m_next.top >= 0;
        if (!m_texturesReady)
            return;
    }
    // A load is started once and collected below; a finished load is not started again.
    if (m_loading.empty())
    {
        ++m_loadsInFlight;
        m_loading = m_requested;
        tex.LoadCustomTextureAsync(m_next.periphery, periphery.c_str());
        tex.LoadCustomTextureAsync(m_next.top, top.c_str());
    }
    // Polling: while either texture is still loading with status 1 the call returns and later
    // calls check again.
    if ((tex.IsCustomTextureLoading(m_next.periphery) && tex.LoadCustomAsyncOpStatus(m_next.periphery) == 1) ||
        (tex.IsCustomTextureLoading(m_next.top) && tex.LoadCustomAsyncOpStatus(m_next.top) == 1))
        return;
    const bool loaded = tex.IsCustomTextureLoaded(m_next.periphery) && tex.IsCustomTextureLoaded(m_next.top);
    if (m_loadsInFlight.load() > 0)
        --m_loadsInFlight;
    // The request changed during the load, so this result is stale: the pending count drops but
    // m_ready is not set, and a later call loads the newer name.
    if (m_requested != m_loading)
    {
        --m_pending;
        if (loaded)
            m_prefetched = m_loading;
    }
    else if (loaded)
    {
        --m_pending;
        int zero = 0;
        // Moves m_ready from 0 to 1 only, so readiness never counts above one.
        m_ready.compare_exchange_strong(zero, 1);
        m_prefetched = m_requested;
    }
    m_loading.clear();
}

int SkyCylinder::UpdateFade(int now)
{
    YOK::CCriticalSectionGuard lock(s_skyboxLock);
    // Once the clock passes the fade end, the faded-in pair becomes current and the former current
    // pair becomes the next layer.
    if (m_fadeStart != 0 && now > m_fadeEnd)
    {
        m_fadeStart = 0;
        // After a full fade the old pair gets alpha 0 and is no longer drawn; a partial target
        // keeps it drawn at that alpha.
        if (m_fadeTarget == 255)
            m_fadeTarget = 0;
        m_fadeAlpha = m_fadeTarget;
        m_shown = m_prefetched;
        m_prefetched.clear();
        std::swap(m_current, m_next);
    }
    return FadeAlpha(now);
}

int SkyCylinder::FadeAlpha(int now) const
{
    int alpha = m_fadeAlpha;
    // Linear ramp from m_fadeAlpha to m_fadeTarget: start 1000, end 3000, target 255, now 2000
    // gives 255 * 1000 / 2000 = 127 in integer maths.
    if (m_fadeStart != 0 && m_fadeEnd != m_fadeStart)
        alpha += (m_fadeTarget - m_fadeAlpha) * (now - m_fadeStart) / (m_fadeEnd - m_fadeStart);
    return alpha;
}

bool SkyCylinder::SetLayerAlpha(int alpha)
{
    // A layer with zero alpha is skipped entirely, which is how the next pair is not drawn when no
    // fade is active.
    if (alpha <= 0)
        return false;
    IDirect3DDevice9* d3d = Shader::GetD3DDevice();
    if (alpha >= 255)
        d3d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    else
    {
        d3d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d3d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_BLENDFACTOR);
        d3d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVBLENDFACTOR);
        // Copies alpha into the red, green and blue bytes of the blend factor: 128 gives 0x808080,
        // roughly half source and half destination.
        d3d->SetRenderState(D3DRS_BLENDFACTOR, DWORD(alpha) * 0x010101u);
    }
    return true;
}

void SkyCylinder::Begin(ShaderEnv* env)
{
    IDirect3DDevice9* d3d = Shader::GetD3DDevice();
    // With SkyboxZRange set, MinZ = MaxZ = 1 pins every sky pixel to the far depth; Render
    // restores the saved viewport.
    const bool pinned = RenderConfig::SkyboxZRange.m_Value != 0;
    if (pinned)
    {
        d3d->GetViewport(&m_savedViewport);
        D3DVIEWPORT9 vp = m_savedViewport;
        vp.MinZ = vp.MaxZ = 1.0f;
        d3d->SetViewport(&vp);
    }
    if (env != nullptr)
    {
        // Without an environment the matrices from the previous Begin, or identity, stay in use.
        m_view = *env->GetTransform(STP_View);
        m_proj = *env->GetTransform(STP_Projection);
    }
    // Clears depth bias that earlier draws may have left so the sky depths are not offset.
    d3d->SetRenderState(D3DRS_DEPTHBIAS, 0);
    d3d->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, 0);
    // The handles are looked up again only when the effect reports a new reload count, which Init
    // forces with -1.
    if (s_skyShared.effect && s_skyShared.handlesFor != s_skyShared.effect->GetReloadCount())
    {
        s_skyShared.handlesFor = s_skyShared.effect->GetReloadCount();
        ID3DXEffect* e = Effect();
        auto handle = [&](const char* name) { return e != nullptr ? e->GetParameterByName(nullptr, name) : nullptr; };
        s_skyShared.matView = handle("matView");
        s_skyShared.matProj = handle("matProj");
        s_skyShared.diffuseMap = handle("DiffuseMap");
        s_skyShared.texRemap = handle("TexRemap");
        s_skyShared.skyboxRemap = handle("SkyboxRemap");
        s_skyShared.modulation = handle("diff_modulation");
    }
    if (s_skyShared.effect)
    {
        s_skyShared.effect->BeginShader();
        // Pass 0 for the depth-pinned viewport, pass 1 otherwise; DrawSprites switches to pass 2.
        s_skyShared.effect->BeginPass(pinned ? 0 : 1);
        s_skyShared.effect->SetupSceneParams();
    }
    SkySetVector(s_skyShared.texRemap, 0, 1, 1, 0);
    SkySetVector(s_skyShared.modulation, 1, 1, 1, 1);
}

void SkyCylinder::DrawCaps(const TSkyTextures& textures, int alpha)
{
    if (!SetLayerAlpha(alpha))
        return;
    IDirect3DDevice9* d3d = Shader::GetD3DDevice();
    const float r = RotationDegrees() * kDeg;
    SkySetTexture(textures.top);
    SkySetVector(s_skyShared.skyboxRemap, 0, 0, 1, 1);
    d3d->SetVertexDeclaration(s_skyShared.decl);
    SetMatrix(s_skyShared.matView, m_view);
    SetMatrix(s_skyShared.matProj, m_proj);
    // The top cap's texture is turned by the rotation angle through the cosine and sine in
    // TexRemap.
    SkySetVector(s_skyShared.texRemap, 0, 1, std::cos(r), std::sin(r));
    Commit();
    // At 99 percent of the top limit, 20 * tan 29.7 degrees is about 11.41, just under the wall's
    // top edge of about 11.55; the 40 by 40 square reaches past the radius.
    const float zt = kRadius * std::tan(0.99f * kTopLimit);
    const SkyVertex top[6] = {{20, 20, zt, 0, 0},   {-20, 20, zt, 1, 0},  {20, -20, zt, 0, 1},
                              {20, -20, zt, 0, 1},  {-20, -20, zt, 1, 1}, {-20, 20, zt, 1, 0}};
    d3d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, top, kStride);
    SkySetTexture(textures.periphery);
    SkySetVector(s_skyShared.skyboxRemap, 0, 0, 1, 1);
    Commit();
    const float zb = kRadius * std::tan(0.99f * kBottomLimit);
    // Every bottom cap vertex uses texture coordinate (0,1) of the periphery texture.
    const SkyVertex bottom[6] = {{20, 20, zb, 0, 1},  {-20, 20, zb, 0, 1},  {20, -20, zb, 0, 1},
                                 {20, -20, zb, 0, 1}, {-20, -20, zb, 0, 1}, {-20, 20, zb, 0, 1}};
    d3d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, bottom, kStride);
}

void SkyCylinder::DrawWall(const TSkyTextures& textures, int alpha)
{
    if (!SetLayerAlpha(alpha))
        return;
    IDirect3DDevice9* d3d = Shader::GetD3DDevice();
    SkySetTexture(textures.periphery);
    d3d->SetVertexDeclaration(s_skyShared.decl);
    d3d->SetStreamSource(0, s_skyShared.wall, 0, kStride);
    d3d->SetIndices(s_skyShared.indices);
    const YOK::Point size = Textures().GetTextureSize(textures.periphery);
    // s = 2 * height / width of the periphery texture, or 0 without a size; 2048 by 256 gives s =
    // 0.25.
    const float s = size.x > 0 ? 2.0f * float(size.y) / float(size.x) : 0.0f;
    // The wall texture offset starts at the rotation's share of a full turn, for example 90
    // degrees gives 0.25.
    float x = RotationDegrees() / 360.0f;
    D3DXMATRIX world = m_rotMinus90;
    for (int quarter = 0; quarter < 4; ++quarter)
    {
        if (quarter > 0)
        {
            // Each quarter adds s to the offset and another 90 degrees to the turn, which starts
            // at -90 degrees; with s = 0.25 the offsets are x, x+0.25, x+0.5 and x+0.75.
            x += s;
            D3DXMATRIX next;
            D3DXMatrixMultiply(&next, &m_rotPlus90, &world);
            world = next;
        }
        SkySetVector(s_skyShared.texRemap, x, s, 1, 0);
        SkySetVector(s_skyShared.skyboxRemap, 0, 0, 1, 1);
        D3DXMATRIX wv;
        D3DXMatrixMultiply(&wv, &world, &m_view);
        SetMatrix(s_skyShared.matView, wv);
        SetMatrix(s_skyShared.matProj, m_proj);
        Commit();
        // The 22 wall vertices drawn as 20 triangles.
        d3d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kWallVertices, 0, 20);
    }
}

void SkyCylinder::DrawSprites(int now)
{
    IDirect3DDevice9* d3d = Shader::GetD3DDevice();
    YOK::CCriticalSectionGuard lock(s_skyboxLock);
    if (s_skyShared.effect)
    {
        s_skyShared.effect->EndPass();
        s_skyShared.effect->BeginPass(2);
    }
    d3d->SetStreamSource(0, s_skyShared.sprites, 0, kStride);
    SetMatrix(s_skyShared.matView, m_view);
    SetMatrix(s_skyShared.matProj, m_proj);
    d3d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    const float range = kTopLimit - kBottomLimit;
    for (const SkySprite& sp : s_sprites)
    {
        // Time is clamped into the sprite's interval; a time2 before time1 collapses it to time1.
        const int t = std::clamp(now, sp.time1, std::max(sp.time1, sp.time2));
        const int span = sp.time2 - sp.time1;
        const float m = span != 0 ? float(t - sp.time1) / float(span) : 0.0f;
        auto channel = [&](int shift) {
            // Colours are ARGB bytes interpolated by channel; halfway from 0xFF000000 to
            // 0xFF0000FF gives blue 127.5 / 255, about 0.5.
            const float a = float((sp.colour1 >> shift) & 0xFF), b = float((sp.colour2 >> shift) & 0xFF);
            return (a + (b - a) * m) / 255.0f;
        };
        SkySetVector(s_skyShared.modulation, channel(16), channel(8), channel(0), channel(24));
        SkySetVector(s_skyShared.texRemap, 0, 0, 1, 1);
        SkySetVector(s_skyShared.skyboxRemap, 0, 0, 1, 1);
        SkySetTexture(sp.texture);
        // The product is widened to 64 bits before dividing by the span so large coordinates times
        // long spans do not overflow int.
        auto lerp = [&](int a, int b) { return span != 0 ? a + int(int64_t(b - a) * (t - sp.time1) / span) : a; };
        const int x0 = lerp(sp.box1.min.x, sp.box2.min.x), y0 = lerp(sp.box1.min.y, sp.box2.min.y);
        const int x1 = lerp(sp.box1.max.x, sp.box2.max.x), y1 = lerp(sp.box1.max.y, sp.box2.max.y);
        const int width = std::max(0, x1 - x0);
        const int n = SkySpriteSegments(width);
        if (n == 0)
            continue;
        // The dynamic buffer only grows, to exactly six vertices per segment; if creation fails
        // the sprite is skipped and later sprites try again.
        if (s_skyShared.spriteVertices < UINT(6 * n))
        {
            ReleaseAndNull(s_skyShared.sprites);
            s_skyShared.spriteVertices = 0;
            if (d3d->CreateVertexBuffer(UINT(6 * n) * kStride, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                                        D3DPOOL_DEFAULT, &s_skyShared.sprites, nullptr) < 0)
                continue;
            s_skyShared.spriteVertices = UINT(6 * n);
            // The stream was bound above to the released buffer, so the new one is bound again.
            d3d->SetStreamSource(0, s_skyShared.sprites, 0, kStride);
        }
        // Box y runs 0..512 from the lower to the upper limit: y = 256 gives -10 + 40/2 = 10
        // degrees, about 3.53 units high.
        const float zb = kRadius * std::tan(kBottomLimit + range * float(y0) / 512.0f);
        const float zt = kRadius * std::tan(kBottomLimit + range * float(y1) / 512.0f);
        // Box x runs 0..4096 around the full circle, so x0 = 1024 starts the sprite at 90 degrees.
        const float a0 = float(x0) * 360.0f / 4096.0f;
        const float step = float(width) * 360.0f / 4096.0f / float(n);
        void* data = nullptr;
        // Discard lets the buffer be rewritten for each sprite in the same frame; a failed lock
        // skips the sprite.
        if (s_skyShared.sprites->Lock(0, UINT(6 * n) * kStride, &data, D3DLOCK_DISCARD) < 0)
            continue;
        auto* v = static_cast<SkyVertex*>(data);
        for (int i = 0; i < n; ++i)
        {
            const float a = (a0 + float(i) * step) * kDeg, b = a + step * kDeg;
            const float u = float(i) / float(n), u2 = float(i + 1) / float(n);
            const float ca = kRadius * std::cos(a), sa = kRadius * std::sin(a);
            const float cb = kRadius * std::cos(b), sb = kRadius * std::sin(b);
            // Each segment is two triangles of a quad on the cylinder, u running across the sprite
            // and v from top 0 to bottom 1.
            v[6 * i + 0] = {ca, sa, zb, u, 1};
            v[6 * i + 1] = {ca, sa, zt, u, 0};
            v[6 * i + 2] = {cb, sb, zb, u2, 1};
            v[6 * i + 3] = {cb, sb, zb, u2, 1};
            v[6 * i + 4] = {ca, sa, zt, u, 0};
            v[6 * i + 5] = {cb, sb, zt, u2, 0};
        }
        s_skyShared.sprites->Unlock();
        Commit();
        d3d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        d3d->SetVertexDeclaration(s_skyShared.decl);
        switch (sp.mode)
        {
        case SkyBlendAlpha:
            d3d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            d3d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            break;
        case SkyBlendAdditive:
            d3d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            d3d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
            break;
        case SkyBlendPremultiplied:
            d3d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            d3d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            break;
        // Any other mode keeps the blend states already set on the device.
        default:
            break;
        }
        d3d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, UINT(2 * n));
    }
}

void SkyCylinder::Render(ShaderEnv* env)
{
    // Held for the whole draw; UpdateFade and DrawSprites take the same lock again inside it.
    YOK::CCriticalSectionGuard lock(s_skyboxLock);
    IDirect3DDevice9* d3d = Shader::GetD3DDevice();
    if (m_current.periphery < 0 || d3d == nullptr || s_skyShared.decl == nullptr)
        return;
    Begin(env);
    const int now = SkyNow();
    // The current pair is drawn opaque and the next pair over it at the fade alpha, caps before
    // wall, with sprites last so they blend over both.
    const int alpha = UpdateFade(now);
    DrawCaps(m_current, 255);
    DrawCaps(m_next, alpha);
    DrawWall(m_current, 255);
    DrawWall(m_next, alpha);
    if (RenderConfig::DisableSkySprites.m_Value == 0)
        DrawSprites(now);
    if (s_skyShared.effect)
    {
        s_skyShared.effect->EndPass();
        s_skyShared.effect->EndShader();
    }
    // Unbinds the sky's stream and index buffer so later draws do not use them.
    d3d->SetStreamSource(0, nullptr, 0, 0);
    d3d->SetIndices(nullptr);
    if (RenderConfig::SkyboxZRange.m_Value != 0)
        d3d->SetViewport(&m_savedViewport);
}

int SkySpriteSegments(int width)
{
    // Rounds up to 40 segments per full turn, one per 9 degrees: width 1024 gives 45055 / 4096 =
    // 10, width 1 gives 1.
    return width <= 0 ? 0 : (width * 40 + 4095) / 4096;
}

int AddSkySprite(const char* texture, const YOK::Box& box1, const YOK::Box& box2, int time1, int time2,
                 unsigned int colour1, unsigned int colour2, SkyItemBlendMode mode)
{
    // The texture lookup happens before the lock is taken; a null name stores -1.
    const int id = texture != nullptr ? Textures().GetTextureID(texture) : -1;
    YOK::CCriticalSectionGuard lock(s_skyboxLock);
    const int spriteId = s_nextSpriteId++;
    s_sprites.push_back({id, box1, box2, colour1, colour2, time1, time2, mode, spriteId});
    // The returned id is the key for RemoveSkySprite.
    return spriteId;
}

void RemoveSkySprite(int id)
{
    YOK::CCriticalSectionGuard lock(s_skyboxLock);
    // Only the first sprite with the id is erased; an unknown id changes nothing.
    auto it = std::find_if(s_sprites.begin(), s_sprites.end(), [&](const SkySprite& s) { return s.id == id; });
    if (it != s_sprites.end())
        s_sprites.erase(it);
}

void ClearSkySprites()
{
    YOK::CCriticalSectionGuard lock(s_skyboxLock);
    s_sprites.clear();
}

std::vector<int> GetSkySpriteIds()
{
    YOK::CCriticalSectionGuard lock(s_skyboxLock);
    // A copy in drawing order, made under the lock so it does not change while scripts add or
    // remove sprites.
    std::vector<int> ids;
    for (const SkySprite& s : s_sprites)
        ids.push_back(s.id);
    return ids;
}

} // namespace QV
