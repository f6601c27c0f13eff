// The sun's shadow map: format selection, point scan, trapezoid fit and the shadow pass.
#include "reShadowmap.h"

#include "qvBillboardObjectRenderer.h"

#include "qvArchitectMode.h"
#include "reShellLink.h"

#include "reCamera.h"
#include "reEngine.h"
#include "reLogCategories.h"
#include "reMathUtil.h"
#include "reRenderConfig.h"
#include "reRenderObj.h"
#include "reRenderQueue.h"
#include "reSceneDescr.h"
#include "reShaderEnv.h"

#include "luaVars.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace QV
{

// Guards the terrain renderer callback and its context, and all scan state that BeginSceneScan,
// ScanObject and EndSceneScan share through m_pScan, m_worldPoints and m_cameraCage; Render takes
// it only around the terrain callback.
YOK::CCriticalSection s_csShadowmap("shadowmap");

namespace
{

ZEK::LuaInt s_shadowNoTerrain("qv.Shadow_NoTerrain", 0);
ZEK::LuaInt s_forceFPSMap("qv.ForceFPSMap", 0);
ZEK::LuaInt s_allowATI("qv.Shadow_AllowATI", 1);
// Distance the light eye is pulled back along the sun direction in SetupLightViewAndRange;
// EndSceneScan subtracts it again from the light-space zmin to place the shadow frustum's near
// plane.
ZEK::LuaInt s_nearCapOffset("qv.ShadowFrustumNearCapOffset", 300);
// Both radius limits are angular sizes (radius over distance) for a 768-row target; BeginSceneScan
// rescales them by the real gameplay height and squares them.
ZEK::LuaFloat s_radiusCutOff("qv.ShadowScanObjectRadiusCutOff", 0.04f);
ZEK::LuaFloat s_radiusSimple("qv.ShadowScanObjectRadiusSimple", 0.1f);

// FOURCC depth and colour formats that ChooseFormats can only probe through IsFormatSupported,
// since the D3DFORMAT enum does not name them.
constexpr D3DFORMAT kFmtNull = D3DFORMAT(MAKEFOURCC('N', 'U', 'L', 'L'));
constexpr D3DFORMAT kFmtDF16 = D3DFORMAT(MAKEFOURCC('D', 'F', '1', '6'));
constexpr D3DFORMAT kFmtDF24 = D3DFORMAT(MAKEFOURCC('D', 'F', '2', '4'));

// Callbacks and culling settings are atomics so they can be set from other threads without the
// lock; the terrain renderer and its context stay under s_csShadowmap because they must change as
// one pair.
std::atomic<int> s_lastLightCulling{D3DCULL_NONE};
std::atomic<int> s_terrainFaces{D3DCULL_CW};
Shadowmap::TerrainRenderer s_terrainRenderer = nullptr;
void* s_terrainContext = nullptr;
std::atomic<Shadowmap::GroundHeight> s_groundHeight{nullptr};
std::atomic<Shadowmap::FormatCheck> s_formatCheck{nullptr};

// A configured maximum of zero or less falls back to 1024 points, so both point buffers always
// have some capacity.
uint32_t PointCapacity()
{
    const int n = RenderConfig::ShadowMaxPoints.m_Value;
    return n > 0 ? uint32_t(n) : 1024u;
}

D3DXMATRIX TransformWithScale(const Frame& frame)
{
    D3DXMATRIX m;
    frame.GetTransform(m, false);
    return m;
}

// The height of the target gameplay draws into: the low-resolution one when gameplay runs at low resolution.
int GameplayTargetHeight()
{
    // Falls back in steps: the engine's gameplay target, or the main target if there is no engine;
    // then the back-buffer height if the target has no usable size; and finally 768 rows.
    const int target = g_pRenderEngine != nullptr ? g_pRenderEngine->GameplayTarget()
                                                  : RenderDevice::GetMainRenderTargetIndex();
    int w = 0, h = 0;
    if (target >= 0)
        RenderDevice::GetRenderTargetDims(target, w, h);
    if (h <= 0)
        h = int(RenderDevice::GetPresentParams().BackBufferHeight);
    return h > 0 ? h : 768;
}

// The surface height (metres) of the current session's terrain under a world position, clamped into the map.
float SessionGroundHeight(float x, float y)
{
    // Any missing link in session, realm or terrain gives a height of 0.
    ZEK::GameSession* session = ZEK::g_pGameSession;
    ZEK::Realm* realm = session != nullptr ? session->GetRealm() : nullptr;
    const ZEK::Terrain* terrain = realm != nullptr ? realm->GetTerrain() : nullptr;
    if (terrain == nullptr)
        return 0.0f;
    const float maxX = float(std::max(0, terrain->GetSizeX() - 1));
    const float maxY = float(std::max(0, terrain->GetSizeY() - 1));
    // Positions are scaled by 100 into grid units and clamped before truncation, so x = 12.345
    // gives cell 1234 and negative positions give cell 0; the grid height is scaled back by 0.01.
    const int gx = int(std::clamp(x * 100.0f, 0.0f, maxX));
    const int gy = int(std::clamp(y * 100.0f, 0.0f, maxY));
    return float(terrain->GetSurfaceHeight(YOK::Point(gx, gy))) * 0.01f;
}

} // namespace

// Both point buffers get the same capacity so that every world point can map to one light-space
// point; Realloc(true) builds the first target without bumping ShadersVersion.
Shadowmap::Shadowmap(RenderDevice* device)
    : YOK::StatsSender(300), m_pDevice(device), m_worldPoints(PointCapacity()), m_lightPoints(PointCapacity())
{
    m_info.name = "shadowmap";
    m_lightView = IdentityMatrix();
    m_lightProj = IdentityMatrix();
    for (D3DXVECTOR3& c : m_quad)
        c = {0.0f, 0.0f, 0.0f};
    Realloc(true);
}

Shadowmap::~Shadowmap()
{
    if (m_rtId >= 0)
        RenderDevice::ReleaseRenderTarget(m_rtId);
    if (m_rtId2 >= 0)
        RenderDevice::ReleaseRenderTarget(m_rtId2);
}

// Render calls the renderer with its context under the same lock, so it never sees a renderer
// paired with the wrong context.
void Shadowmap::SetTerrainRenderer(TerrainRenderer renderer, void* context)
{
    YOK::CCriticalSectionGuard lock(s_csShadowmap);
    s_terrainRenderer = renderer;
    s_terrainContext = context;
}

void Shadowmap::SetGroundHeight(GroundHeight height)
{
    s_groundHeight.store(height);
}

void Shadowmap::SetTerrainFaces(D3DCULL faces)
{
    s_terrainFaces.store(faces);
}

D3DCULL Shadowmap::GetLastLightCulling()
{
    return D3DCULL(s_lastLightCulling.load());
}

void Shadowmap::SetFormatCheck(FormatCheck check)
{
    s_formatCheck.store(check);
}

// An injected check replaces the device query completely; otherwise the format is tested as a
// texture on adapter 0 (HAL, X8R8G8B8 display mode), and a non-negative HRESULT counts as success.
bool Shadowmap::IsFormatSupported(DWORD usage, D3DFORMAT format)
{
    if (FormatCheck check = s_formatCheck.load())
        return check(usage, format);
    IDirect3D9* d3d = RenderDevice::GetMainInterface();
    return d3d != nullptr &&
           d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage, D3DRTYPE_TEXTURE, format) >= 0;
}

// A line longer than 159 characters is truncated. It is added to m_report only when the report
// still has room for it plus its terminator; otherwise it goes only to the debug output.
void Shadowmap::Log(const char* format, ...)
{
    char line[160];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const size_t n = strlen(line);
    if (m_reportLen + n < sizeof m_report)
    {
        memcpy(m_report + m_reportLen, line, n + 1);
        m_reportLen += n;
    }
    if (DbgCat_QV.IsEnabled() && !YOK::Debug::SetFileLine("QV/reShadowmap", 0))
        DbgCat_QV.Print("%s", line);
}

void Shadowmap::ChooseFormats()
{
    // The preferred order is D16, then D24S8, as kind 0; then, if allowed, DF24 before DF16 as
    // kind 2; otherwise kind 1, an R32F colour buffer. Forcing skips straight to kind 1, and if
    // R32F is unsupported then m_kind and the formats keep their previous values.
    const bool forced = s_forceFPSMap.m_Value != 0;
    if (!forced)
    {
        const bool d16 = IsFormatSupported(D3DUSAGE_DEPTHSTENCIL, D3DFMT_D16);
        const bool d24 = !d16 && IsFormatSupported(D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8);
        if (d16 || d24)
        {
            // Kind 0 draws no colour when the NULL render-target format exists, which is why
            // Render clears only its depth buffer.
            m_kind = 0;
            m_info.colorType = 1;
            m_info.colorFormat =
                IsFormatSupported(D3DUSAGE_RENDERTARGET, kFmtNull) ? kFmtNull : D3DFMT_R5G6B5;
            m_info.depthType = 1;
            m_info.depthFormat = d16 ? D3DFMT_D16 : D3DFMT_D24S8;
            Log(d16 ? "\tNV 16-bit depth texture, %s color texture\n" : "\tNV 24-bit depth texture, %s color texture\n",
                m_info.colorFormat == D3DFMT_R5G6B5 ? "16-bit" : "NULL");
            return;
        }
        if (s_allowATI.m_Value != 0)
        {
            const bool df24 = IsFormatSupported(D3DUSAGE_DEPTHSTENCIL, kFmtDF24);
            const bool df16 = !df24 && IsFormatSupported(D3DUSAGE_DEPTHSTENCIL, kFmtDF16);
            if (df24 || df16)
            {
                m_kind = 2;
                m_info.colorType = 1;
                m_info.colorFormat = D3DFMT_R5G6B5;
                m_info.depthType = 1;
                m_info.depthFormat = df24 ? kFmtDF24 : kFmtDF16;
                Log(df24 ? "\tATI 24-bit depth texture\n" : "\tATI 16-bit depth texture\n");
                return;
            }
        }
    }
    if (!IsFormatSupported(D3DUSAGE_RENDERTARGET, D3DFMT_R32F))
        return;
    // Kind 1 is the only kind whose shader texture is the colour target; see GetShaderTexture.
    m_kind = 1;
    m_info.colorType = 1;
    m_info.colorFormat = D3DFMT_R32F;
    m_info.depthType = 2;
    m_info.depthFormat = D3DFMT_D16;
    Log("\t16-bit floating point color buffer, 16-bit depth buffer\n");
    if (forced)
        Log("\tFORCED!\n");
}

// Does nothing unless the size, the depth flag or the device reset count changed, so a device
// reset always rebuilds the target. With depth off, ChooseFormats is skipped and the formats from
// an earlier call stay in m_info. A size of zero leaves no target, and Render then does nothing.
void Shadowmap::Realloc(bool initial)
{
    const int size = RenderConfig::ShadowmapSize.m_Value;
    const bool depth = RenderConfig::ShadowmapDepth.m_Value != 0;
    const uint32_t resets = RenderDevice::GetNumReset();
    if (size == m_info.width && depth == m_depthFlag && resets == m_resetCount)
        return;
    if (m_rtId >= 0)
        RenderDevice::ReleaseRenderTarget(m_rtId);
    if (m_rtId2 >= 0)
        RenderDevice::ReleaseRenderTarget(m_rtId2);
    m_rtId = m_rtId2 = -1;
    m_info.SetSize(size);
    m_info.aaMode = 0;
    // The report is emptied so that it describes only the latest initialization.
    m_reportLen = 0;
    m_report[0] = 0;
    Log("[*] Shadowmap initialization...\n");
    Log("\t%d x %d\n", m_info.width, m_info.height);
    if (depth)
        ChooseFormats();
    // Switching between depth and non-depth shadows after the first call invalidates compiled
    // shaders.
    if (!initial && depth != m_depthFlag)
        ++RenderConfig::ShadersVersion;
    m_depthFlag = depth;
    m_resetCount = resets;
    m_rtId = size > 0 ? RenderDevice::CreateRenderTarget(m_info) : -1;
}

void Shadowmap::SetupLightViewAndRange(const Camera& camera, ShaderEnv* env)
{
    // Without a shader environment the sun shines straight down.
    D3DXVECTOR3 sun{0.0f, 0.0f, -1.0f};
    if (env != nullptr)
    {
        const D3DXVECTOR4* s = env->GetVector(SVP_SunDirWorld);
        sun = {s->x, s->y, s->z};
    }
    const float range = RenderConfig::ShadowRange.m_Value;
    const float cap = float(s_nearCapOffset.m_Value);
    // Camera forward flattened onto the ground. A near-vertical view (horizontal length under 0.1)
    // falls back to +Y to keep the direction defined.
    D3DXVECTOR3 h = camera.m_Frame.GetAxisZ();
    h.z = 0.0f;
    if (Dot(h, h) < 0.01f)
        h = {0.0f, 1.0f, 0.0f};
    else
        h = Normalized(h);
    // The target is 30% of the shadow range ahead: with range 1000 it lies 300 units ahead, and
    // with the default offset the eye is 300 units back along the sun direction from it.
    const D3DXVECTOR3 target = camera.m_Frame.GetPos() + h * (range * 0.3f);
    const D3DXVECTOR3 eye = target - sun * cap;
    // Up is the horizontal part of the sun direction, with +Y when the sun is vertical, so the
    // look-at basis never degenerates.
    D3DXVECTOR3 up = target - eye;
    up.z = 0.0f;
    up = Dot(up, up) < 0.01f ? D3DXVECTOR3(0.0f, 1.0f, 0.0f) : Normalized(up);
    D3DXMatrixLookAtLH(&m_lightView, &eye, &target, &up);
    if (env != nullptr)
        env->SetTransform(STP_LightView, m_lightView);
}

void Shadowmap::UpdateShaderEnvMatrices(ShaderEnv* env)
{
    if (env == nullptr)
        return;
    env->SetTransform(STP_LightView, m_lightView);
    env->SetTransform(STP_LightProjection, m_lightProj);
}

IDirect3DTexture9* Shadowmap::GetShaderTexture() const
{
    if (m_rtId < 0)
        return nullptr;
    return m_kind == 1 ? RenderDevice::GetRenderTargetTexture(m_rtId)
                       : RenderDevice::GetRenderTargetDepthTexture(m_rtId);
}

void Shadowmap::UpdateShaderEnvShadowmap(ShaderEnv* env)
{
    if (env != nullptr)
        env->SetShadowmap(GetShaderTexture(), m_info.width);
}

bool Shadowmap::GetTerrainShapeFromCages(TSceneDescr* descr, ShadowPoints<D3DXVECTOR3>& points)
{
    // c is 1.5 times the shadow range. When looking down it is divided by the horizontal part of
    // forward: with Z.z = -0.6 that part is 0.8 and c = 1.875 × range. The 0.01 floor caps the
    // stretch at 100 times.
    const Camera& cam = descr->camera;
    const float f = descr->shaderEnv != nullptr ? descr->shaderEnv->GetFloat(SFP_ShadowmapRange) : cam.m_fFar;
    float c = 1.5f * f;
    const D3DXVECTOR3& Z = cam.m_Frame.GetAxisZ();
    const D3DXVECTOR3& P = cam.m_Frame.GetPos();
    if (Z.z < 0.0f)
        c /= std::max(std::sqrt(std::max(0.0f, 1.0f - Z.z * Z.z)), 0.01f);

    Frustum clip = descr->viewFrustum;
    // Plane 5 of a local copy is moved to distance c, facing back toward the camera, so patches
    // out to c are not cut by the real far plane.
    if (clip.GetNumPlanes() > 5)
    {
        const D3DXVECTOR3 farPoint = P + Z * c;
        const D3DXVECTOR3 normal = -Z;
        D3DXPLANE plane;
        D3DXPlaneFromPointNormal(&plane, &farPoint, &normal);
        D3DXPlaneNormalize(&plane, &plane);
        clip.SetPlane(5, plane);
    }
    TCage cameraCage;
    MakeCageFromCamera(cameraCage, cam, cam.m_fNear, c);
    const float maxVis = float(RenderConfig::MaxVisHeight.m_Value);
    for (const VisPatch& patch : descr->visPatches)
    {
        // Skips patches whose flag bit 0 is clear or whose squared distance is beyond c².
        if ((patch.flag & 1) == 0 || patch.distanceSq > c * c)
            continue;
        // Patches are measured in 32-unit cells, and the box top is lowered by the maximum visible
        // height.
        const AABB box{{float(patch.cellX * 32), float(patch.cellY * 32), patch.minHeight},
                       {float((patch.cellX + patch.size) * 32), float((patch.cellY + patch.size) * 32),
                        patch.maxHeight - maxVis}};
        TCage cage;
        MakeCageFromAABB(cage, box);
        // Clips both ways: the patch box by the view frustum (its plane mask, with plane 1 always
        // added) and the camera cage by the box's own frustum, so that a box enclosing the camera
        // still yields points.
        if (ClipCageByFrustum(cage, clip, int(patch.planeMask | 2u)))
            AddCagePoints(cage, points);
        Frustum boxFrustum;
        MakeFrustumFromAABB(boxFrustum, box);
        TCage local = cameraCage;
        if (ClipCageByFrustum(local, boxFrustum, 0x3F))
            AddCagePoints(local, points);
    }
    return points.GetCount() != 0;
}

void Shadowmap::BeginSceneScan(TSceneDescr& descr)
{
    YOK::CCriticalSectionGuard lock(s_csShadowmap);
    m_worldPoints.Clear();
    const Camera& cam = descr.camera;
    const float f = descr.shaderEnv != nullptr ? descr.shaderEnv->GetFloat(SFP_ShadowmapRange) : cam.m_fFar;
    MakeCageFromCamera(m_cameraCage, cam, cam.m_fNear, f);
    GetTerrainShapeFromCages(&descr, m_worldPoints);
    m_pScan = &descr;
    m_viewDir = cam.m_Frame.GetAxisZ();
    m_halfFov = cam.m_fVerticalFOV * 0.5f;
    const float h = float(GameplayTargetHeight());
    // The limits are squared because ScanObject compares squared ratios: at 1536 rows the cut-off
    // becomes 0.08, stored as 0.0064.
    const float cut = s_radiusCutOff.m_Value * h / 768.0f;
    const float simple = s_radiusSimple.m_Value * h / 768.0f;
    m_sizeCutOff = cut * cut;
    m_simpleLimit = simple * simple;
}

void Shadowmap::ScanObject(IRenderObj* obj)
{
    YOK::CCriticalSectionGuard lock(s_csShadowmap);
    if (m_pScan == nullptr || obj == nullptr)
        return;
    const D3DXVECTOR3 pos = obj->GetFrame().GetPos();
    const D3DXVECTOR3 toObj = pos - m_pScan->eyePos;
    const float distSq = Dot(toObj, toObj);
    const float radius = obj->GetWorldBSphere().radius;
    // An object at the eye position gets a huge value, so it is never culled, and its direction
    // falls back to the view direction.
    const float a = distSq > 0.0f ? radius * radius / distSq : 1e30f;
    if (a < m_sizeCutOff)
        return;
    const D3DXMATRIX m = TransformWithScale(obj->GetFrame());
    const AABB box = obj->GetModelBBox();
    if (a < m_simpleLimit)
    {
        AddOBBPoints(box, m, m_worldPoints, true);
        return;
    }
    const float len = std::sqrt(distSq);
    const D3DXVECTOR3 d = len > 0.0f ? toObj / len : m_viewDir;
    const float viewLen = std::sqrt(Dot(m_viewDir, m_viewDir));
    const float cosAngle = viewLen > 0.0f ? std::clamp(Dot(d, m_viewDir) / viewLen, -1.0f, 1.0f) : 1.0f;
    if (m_halfFov > std::acos(cosAngle) + std::atan(std::sqrt(a)))
    {
        AddOBBPoints(box, m, m_worldPoints, false);
        return;
    }
    TCage cage;
    MakeCageFromOOBB(cage, box, m);
    if (ClipCageByFrustum(cage, m_pScan->viewFrustum, 0x3F))
        AddCagePoints(cage, m_worldPoints);
    Frustum boxFrustum;
    MakeFrustumFromOOBB(boxFrustum, box, m);
    TCage camera = m_cameraCage;
    if (ClipCageByFrustum(camera, boxFrustum, 0x3F))
        AddCagePoints(camera, m_worldPoints);
}

void Shadowmap::EndSceneScan()
{
    YOK::CCriticalSectionGuard lock(s_csShadowmap);
    TSceneDescr* descr = m_pScan;
    if (descr == nullptr)
        return;
    SetupLightViewAndRange(descr->camera, descr->shaderEnv);
    if (m_worldPoints.GetCount() < 4)
    {
        descr->active = false;
        m_pScan = nullptr;
        return;
    }
    float zmin = 0.0f, zmax = 0.0f;
    TransformPointsToCameraSpace(m_worldPoints, m_lightPoints, m_lightView, zmin, zmax);
    OptimizePoints(m_lightPoints);

    // The ground camera sits on the terrain below the view camera and keeps only its X axis, with
    // world up as Y and X × up as Z, giving an upright frame for the quad fit.
    Camera ground = descr->camera;
    D3DXVECTOR3 gpos = ground.m_Frame.GetPos();
    if (GroundHeight height = s_groundHeight.load())
        gpos.z = height(gpos.x, gpos.y);
    else
        gpos.z = SessionGroundHeight(gpos.x, gpos.y);
    const D3DXVECTOR3 axisX = ground.m_Frame.GetAxisX();
    const D3DXVECTOR3 up{0.0f, 0.0f, 1.0f};
    const D3DXVECTOR3 axisZ = Cross(axisX, up);
    D3DXMATRIX rot = IdentityMatrix();
    rot._11 = axisX.x, rot._12 = axisX.y, rot._13 = axisX.z;
    rot._21 = up.x, rot._22 = up.y, rot._23 = up.z;
    rot._31 = axisZ.x, rot._32 = axisZ.y, rot._33 = axisZ.z;
    ground.m_Frame.SetRotation(rot);
    ground.m_Frame.SetPos(gpos);

    const float f = descr->shaderEnv != nullptr ? descr->shaderEnv->GetFloat(SFP_ShadowmapRange)
                                                : descr->camera.m_fFar;
    FindQuadSilhouetteFromPoints(m_lightPoints, ground, m_lightView, f, descr->camera, m_quad);
    if (m_lightPoints.GetCount() != 0)
    {
        // The near distance is pulled back by the cap offset so that casters between the light eye
        // and the points still land in the frustum.
        ComputeShadowFrustum(m_lightPoints.Data(), int(m_lightPoints.GetCount()),
                             zmin - float(s_nearCapOffset.m_Value), zmax, m_lightView, m_shadowFrustum);
        D3DXMATRIX n, t;
        NormalizeQuad(m_quad, n);
        m_visiblePoints = m_lightPoints.GetCount();
        FindQuadTransform(m_quad, t);
        // With row vectors, clearing the third column except _33 makes the output z equal the
        // input z, so only x and y go through the homography.
        t._13 = 0.0f, t._23 = 0.0f, t._33 = 1.0f, t._43 = 0.0f;
        D3DXMatrixMultiply(&m_lightProj, &n, &t);
        if (descr->shaderEnv != nullptr)
        {
            descr->shaderEnv->SetTransform(STP_LightProjection, m_lightProj);
            s_lastLightCulling.store(int(descr->shaderEnv->GetLightCulling()));
        }
    }
    else
        descr->active = false;
    m_pScan = nullptr;
}

void Shadowmap::Render(TSceneDescr& shadowPass)
{
    // Also does nothing when there is no render target, for example after Realloc with size zero.
    if (RenderConfig::Shadowmap_uncached.m_Value == 0 || m_rtId < 0)
        return;
    IDirect3DDevice9* d3d = RenderDevice::GetInterface();
    RenderDevice::SetRenderTarget(m_rtId, false, RenderDevice::TRTBufferMask(0));
    // Kind 0 clears only depth; the other kinds also clear colour to all ones. Architect mode
    // skips the clear.
    if (!s_VodirIsArchitectMode && d3d != nullptr)
        d3d->Clear(0, nullptr, m_kind == 0 ? D3DCLEAR_ZBUFFER : D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFFFFFFFF,
                   1.0f, 0);
    Engine::PostEventForRenderHooks(RenderEventShadowmapBegin);
    if (s_shadowNoTerrain.m_Value == 0 && RenderConfig::ShadowFromTerrain.m_Value != 0)
    {
        // Taken only around the callback, so SetTerrainRenderer cannot swap the pair while it
        // runs.
        YOK::CCriticalSectionGuard lock(s_csShadowmap);
        if (s_terrainRenderer != nullptr)
            s_terrainRenderer(s_terrainContext, D3DCULL(s_terrainFaces.load()));
    }
    if (shadowPass.queue != nullptr)
    {
        shadowPass.queue->RenderSolid();
        BillboardObjectRenderer::Draw(shadowPass);
        if (RenderConfig::ShadowFromTransparent.m_Value != 0)
            shadowPass.queue->RenderTransparent();
    }
    Engine::PostEventForRenderHooks(RenderEventShadowmapEnd);
    GetShellLink().FlushDeferredClears(d3d, 8); // the depth-stencil attachment
    // The target is resolved before the main target is restored (index 0 if negative) and the
    // texture is bound for the lighting shaders.
    RenderDevice::ResolveRenderTarget(m_rtId, RenderDevice::TRTBufferMask(3));
    RenderDevice::SetRenderTarget(std::max(0, RenderDevice::GetMainRenderTargetIndex()));
    if (shadowPass.shaderEnv != nullptr)
        shadowPass.shaderEnv->SetShadowmap(GetShaderTexture(), m_info.width);
}

int Shadowmap::FormatStatistics(int frames, char* text, size_t size)
{
    if (RenderConfig::Shadowmap_uncached.m_Value == 0 || text == nullptr || size == 0)
        return 0;
    const Camera* cam = RenderDevice::GetCamera();
    if (cam == nullptr || !cam->m_Frame.IsInited())
        return 0;
    const int culling = s_lastLightCulling.load();
    const char* cull = culling == D3DCULL_CCW ? "CCW" : culling == D3DCULL_CW ? "CW" : "NONE";
    // Average of m_switchCounter per reported frame. The counter is reset only when the early
    // checks pass.
    const double rate = frames != 0 ? double(m_switchCounter) / double(frames) : 0.0;
    const int n = snprintf(text, size, "SwMap: %0.2f int, cull: %s, VisPts: %d\n", rate, cull, int(m_visiblePoints));
    m_switchCounter = 0;
    if (n < 0)
        return 0;
    // snprintf returns the length it wanted to write, so a truncated report returns size instead
    // of that length.
    return size_t(n) >= size ? int(size) : n;
}

void Shadowmap::OnGetStatistics(float, int frames, int, char* text, unsigned long size)
{
    FormatStatistics(frames, text, size_t(size));
}

} // namespace QV

