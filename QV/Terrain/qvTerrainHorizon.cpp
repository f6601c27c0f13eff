/*
 * Draws water and seabed sheets past the map's four sides and four corners. The first render after
 * InvalidateHorizonWater scans the game terrain's edges (ScanHorizonEdges) for water levels and
 * submerged ground. It stores them and publishes the highest level atomically for the frame
 * builder. RenderHorizon then builds two effect variants, keyed by four water settings, binds
 * textures and vectors, and draws the shared strip grid once per wet direction. InitHorizonWater
 * must run first to load the global bump texture; SetHorizonTerrain must supply the renderer's
 * terrain, or nothing is drawn.
 */
#include "qvTerrainHorizon.h"

#include "qvTerrain.h"
#include "qvTerrainWater.h"
#include "reDeviceInfo.h"
#include "reRenderDevice.h"
#include "reShaderCache.h"
#include "reShaderEnv.h"
#include "reShellLink.h"
#include "reTextureManager.h"
#include "World/zekGameSession.h"
#include "World/zekRealm.h"
#include "World/zekTerrain.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace QV
{

CfgInt s_lvHorizonWaterRange("qv.HorizonWaterRange", 500000);

namespace
{

// Index order matches HorizonLevels: 1 is the x = 0 edge, 3 is y = 0, 4 is the last row, 6 is the
// last column, and 0, 2, 5 and 7 are the corners.
constexpr int Offsets[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};

// Cleared by InvalidateHorizonWater so the next render rescans the edges.
bool s_scanned = false;
HorizonLevels s_levels;
// The horizon level for the frame builder, which reads it while the render thread scans.
std::atomic<int> s_horizonLevel{0};
const Terrain* s_terrain = nullptr;
uint32_t s_globalBump = 0xFFFFFFFF;
IDirect3DVertexDeclaration9* s_horizonDecl = nullptr;
YOK::RCPtr<Shader> s_shaders[2];
// Compared with the current water settings; the shaders are also rebuilt while either one is null.
int s_horizonSettings[4] = {-1, -1, -1, -1};
// 240 (u, v) pairs: each of the 10 columns has 24 vertices. The repeated first and last vertices
// of each column make degenerate triangles that join the columns into one strip.
float s_grid[480];
bool s_gridBuilt = false;

void BuildGrid()
{
    int n = 0;
    const auto put = [&n](float u, float v) {
        s_grid[n++] = u;
        s_grid[n++] = v;
    };
    for (int c = 1; c <= 10; ++c)
    {
        const float u0 = float(c - 1) / 10.0f, u1 = float(c) / 10.0f;
        put(u0, 0.0f);
        put(u0, 0.0f);
        put(u1, 0.0f);
        for (int k = 1; k <= 10; ++k)
        {
            put(u0, float(k) / 10.0f);
            put(u1, float(k) / 10.0f);
        }
        put(u1, 1.0f);
    }
    s_gridBuilt = true;
}

// Walks only the interior samples of one edge, skipping both corners. Level ends as the water
// height at the last wet sample, 0 if none; seabed is the lowest ground found under water.
void ScanEdge(const ZEK::Terrain& t, bool alongX, int fixed, int& level, int& seabed)
{
    level = 0;
    seabed = HorizonLevels::NoSeabed;
    const int w = t.GetWidth(), h = t.GetHeight();
    const int count = alongX ? w : h;
    const uint16_t* heights = t.GetHeightMap();
    for (int i = 1; i < count - 1; ++i)
    {
        const int sx = alongX ? i : fixed, sy = alongX ? fixed : i;
        // Heightmap samples are 200 units apart; the water query point is clamped inside the
        // terrain.
        YOK::Point p(std::min(sx * 200, t.GetSizeX() - 1), std::min(sy * 200, t.GetSizeY() - 1));
        const int ground = heights[size_t(sy) * size_t(w) + size_t(sx)];
        const int water = t.GetWaterHeight(p);
        if (ground < water)
        {
            level = water;
            seabed = std::min(seabed, ground);
        }
    }
}

} // namespace

HorizonLevels ScanHorizonEdges(const ZEK::Terrain& t)
{
    HorizonLevels r;
    // A terrain without a heightmap leaves every direction dry, with NoSeabed.
    if (t.GetWidth() <= 0 || t.GetHeight() <= 0 || t.GetHeightMap() == nullptr)
        return r;
    int A, B, C, D, a, b, c, d;
    ScanEdge(t, false, 0, A, a);
    ScanEdge(t, true, 0, B, b);
    ScanEdge(t, true, t.GetHeight() - 1, C, c);
    ScanEdge(t, false, t.GetWidth() - 1, D, d);
    // A corner sheet joins two wet edges; beside a dry edge it would lie against the land.
    const auto corner = [](int p, int q) { return p != 0 && q != 0 ? std::max(p, q) : 0; };
    const auto cornerBed = [](int p, int q, int pb, int qb) {
        return p != 0 && q != 0 ? std::min(pb, qb) : HorizonLevels::NoSeabed;
    };
    // For example, A = 500 and B = 0 leave corner 0 dry, while A = 500 and C = 700 give corner 2 a
    // level of 700 and the lower of their seabeds.
    const int water[8] = {corner(A, B), A, corner(A, C), B, C, corner(D, B), D, corner(D, C)};
    const int bed[8] = {cornerBed(A, B, a, b), a, cornerBed(A, C, a, c), b,
                        c, cornerBed(D, B, d, b), d, cornerBed(D, C, d, c)};
    std::copy(water, water + 8, r.water);
    std::copy(bed, bed + 8, r.seabed);
    r.horizon = std::max({A, B, C, D});
    return r;
}

void InitHorizonWater()
{
    if (g_pTextureManager != nullptr)
    {
        s_globalBump = g_pTextureManager->GetTextureID("Textures/water/global-bump.norm.tga", TextureManager::Mode(0));
        g_pTextureManager->GetTexturePtr(s_globalBump);
    }
}

void DoneHorizonWater()
{
    // Dropping the shaders and the grid flag forces both to be rebuilt on next use; the scanned
    // levels are kept.
    s_shaders[0] = YOK::RCPtr<Shader>();
    s_shaders[1] = YOK::RCPtr<Shader>();
    if (s_horizonDecl != nullptr)
        s_horizonDecl->Release();
    s_horizonDecl = nullptr;
    s_gridBuilt = false;
}

void InvalidateHorizonWater()
{
    s_scanned = false;
}

int GetHorizonWaterLevel()
{
    return s_horizonLevel.load(std::memory_order_relaxed);
}

const HorizonLevels& GetHorizonLevels()
{
    return s_levels;
}

void SetHorizonTerrain(const Terrain* terrain)
{
    s_terrain = terrain;
}

// Works on copies of the vectors, so env itself is unchanged.
HorizonSceneVectors PackHorizonSkyColour(ShaderEnv& env)
{
    const D3DXVECTOR4 sky = *env.GetVector(SVP_SkyColor);
    HorizonSceneVectors r{*env.GetVector(SVP_SunDirWorld), *env.GetVector(SVP_SunColor), *env.GetVector(SVP_HeightFog)};
    r.sunDir.w = sky.x;
    r.sunColour.w = sky.y;
    r.heightFog.w = sky.z;
    return r;
}

const float* GetHorizonGrid()
{
    if (!s_gridBuilt)
        BuildGrid();
    return s_grid;
}

namespace
{

YOK::RCPtr<Shader> RequestHorizon(const std::string& defines)
{
    IShaderCache* cache = GetEngineShaderCache();
    if (cache == nullptr)
        return YOK::RCPtr<Shader>();
    TShaderDef def;
    def.defines = YOK::StrID(defines.c_str());
    return cache->GetShader(YOK::StrID("shaders/QV/water.fx"), def, true);
}

// A handle is null when the effect lacks that parameter, and the set is then skipped.
void HzSetTex(Shader* s, D3DXHANDLE h, IDirect3DBaseTexture9* t)
{
    if (h != nullptr)
        s->GetEffect()->SetTexture(h, t);
}

void HzSetVec(Shader* s, D3DXHANDLE h, const D3DXVECTOR4& v)
{
    if (h != nullptr)
        s->GetEffect()->SetVector(h, &v);
}

// The enum order must match the name list, since h[index] looks up the handle by position.
class HorizonShaderData : public NamedShaderData
{
  public:
    enum
    {
        Height,
        WaterBump,
        WaterBump2,
        WaterBump3,
        WaterRefl,
        GlobalBump,
        HeightFog,
        WorldOffset,
        WaterParams
    };
    HorizonShaderData()
        : NamedShaderData({"Height", "WaterBump", "WaterBump2", "WaterBump3", "WaterRefl", "GlobalBump", "HeightFog",
                           "WorldOffset", "WaterParams"})
    {
    }
};

void RenderHorizon(ShaderEnv* env, int mode)
{
    const ZEK::Realm* realm = ZEK::g_pGameSession != nullptr ? ZEK::g_pGameSession->GetRealm() : nullptr;
    const ZEK::Terrain* game = realm != nullptr ? realm->GetTerrain() : nullptr;
    // The scan runs before the config checks, so the published level is updated even when the
    // sheets are switched off.
    if (!s_scanned && game != nullptr)
    {
        s_levels = ScanHorizonEdges(*game);
        s_horizonLevel.store(s_levels.horizon, std::memory_order_relaxed);
        s_scanned = true;
    }
    if (mode == 0 ? int(RenderConfig::RenderHorizonWater) == 0 : int(RenderConfig::RenderHorizonSeabed) == 0)
        return;
    IDirect3DDevice9* device = RenderDevice::GetInterface();
    if (s_terrain == nullptr || game == nullptr || device == nullptr || s_terrain->GetMostVisibleWaterLevel() == 0.0f)
        return;
    const int settings[4] = {RenderConfig::WaterReflection, int(RenderConfig::WaterFresnel),
                             int(RenderConfig::WaterSpecular), int(RenderConfig::WaterAnimType) == 1};
    // Both variants are rebuilt together whenever any of the four settings changes. For example,
    // reflection and specular on with anim type 1 give "|HORIZON|REFLECTION|SPECULAR|SHIFTANIM",
    // and the seabed variant appends "|SEABED".
    if (!s_shaders[0] || !s_shaders[1] || !std::equal(settings, settings + 4, s_horizonSettings))
    {
        std::string d = "|HORIZON";
        if (settings[0] != 0)
            d += "|REFLECTION";
        if (settings[1] != 0)
            d += "|FRESNEL";
        if (settings[2] != 0)
            d += "|SPECULAR";
        if (settings[3] != 0)
            d += "|SHIFTANIM";
        if (!(DeviceInfo::GetGamma565() & 1))
            d += "|GAMMA565INPS";
        s_shaders[0] = RequestHorizon(d);
        s_shaders[1] = RequestHorizon(d + "|SEABED");
        std::copy(settings, settings + 4, s_horizonSettings);
    }
    Shader* shader = s_shaders[mode].Get();
    if (shader == nullptr || shader->GetEffect() == nullptr)
        return;
    // Created once per shader and resolved against its effect, so h can index the parameter
    // handles.
    if (shader->GetShaderData() == nullptr)
    {
        auto* data = new HorizonShaderData();
        data->OnShaderLoad(shader);
        shader->SetShaderData(data);
    }
    const HorizonShaderData& h = *static_cast<HorizonShaderData*>(shader->GetShaderData());
    if (s_horizonDecl == nullptr)
    {
        // A lone FLOAT2 position, matching the (u, v) pairs of the grid.
        const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                              D3DDECL_END()};
        device->CreateVertexDeclaration(elements, &s_horizonDecl);
    }
    device->SetVertexDeclaration(s_horizonDecl);
    Shader::SetShaderEnvironment(env);
    shader->BeginShader();
    shader->BeginPass(0);
    if (env != nullptr && RenderConfig::WaterReflection == 0 && GetShellLink().UseOptimizedWaterRendering())
    {
        // The scene parameters go out with the packed sun vectors; the environment keeps its own.
        const HorizonSceneVectors packed = PackHorizonSkyColour(*env);
        // The originals are saved so they can be restored right after SetupSceneParams.
        const D3DXVECTOR4 sunDir = *env->GetVector(SVP_SunDirWorld), sunColour = *env->GetVector(SVP_SunColor);
        env->SetVector(SVP_SunDirWorld, packed.sunDir);
        env->SetVector(SVP_SunColor, packed.sunColour);
        shader->SetupSceneParams();
        env->SetVector(SVP_SunDirWorld, sunDir);
        env->SetVector(SVP_SunColor, sunColour);
        HzSetVec(shader, h[HorizonShaderData::HeightFog], packed.heightFog);
    }
    else
    {
        shader->SetupSceneParams();
        if (env != nullptr)
            HzSetVec(shader, h[HorizonShaderData::HeightFog], *env->GetVector(SVP_HeightFog));
    }
    const int t = Terrain::GetWindTime();
    // A non-zero anim type binds frames 0 to 2; otherwise a single frame is picked by the wind
    // time.
    if (int(RenderConfig::WaterAnimType) != 0)
    {
        HzSetTex(shader, h[HorizonShaderData::WaterBump], Terrain::GetWaterWaveTextureFrame(0));
        HzSetTex(shader, h[HorizonShaderData::WaterBump2], Terrain::GetWaterWaveTextureFrame(1));
        HzSetTex(shader, h[HorizonShaderData::WaterBump3], Terrain::GetWaterWaveTextureFrame(2));
    }
    else
        HzSetTex(shader, h[HorizonShaderData::WaterBump], Terrain::GetWaterWaveTextureFrame(t));
    if (g_pTextureManager != nullptr)
        HzSetTex(shader, h[HorizonShaderData::GlobalBump], g_pTextureManager->GetTexturePtr(s_globalBump));
    if (RenderConfig::WaterReflection != 0)
        HzSetTex(shader, h[HorizonShaderData::WaterRefl], WaterTargets::reflection);
    // At the default range of 500000 this gives R = 5000. W and H are the map size on the same
    // scale.
    const float R = float(int(s_lvHorizonWaterRange)) / 100.0f;
    const float W = float(game->GetSizeX()) / 100.0f, H = float(game->GetSizeY()) / 100.0f;
    // The phase repeats every 45000 units of wind time: t = 94500 gives 0.1.
    const float phase = float(t % 45000) / 45000.0f;
    const float* grid = GetHorizonGrid();
    for (int i = 0; i < 8; ++i)
    {
        const int dx = Offsets[i][0], dy = Offsets[i][1];
        const int level = mode == 0 ? s_levels.water[i] : s_levels.seabed[i];
        // Water skips dry directions. The seabed skips directions whose seabed lies above the
        // water, which includes every NoSeabed direction.
        if (mode == 0 ? s_levels.water[i] == 0 : s_levels.seabed[i] > s_levels.water[i])
            continue;
        // Per axis: R times the direction where it points outward, otherwise the map size; then
        // the map size where the direction is positive. For (1, 0) this gives (R, H, W, 0).
        HzSetVec(shader, h[HorizonShaderData::WorldOffset],
                 D3DXVECTOR4(dx != 0 ? R * float(dx) : W, dy != 0 ? R * float(dy) : H,
                             W * float(std::max(dx, 0)), H * float(std::max(dy, 0))));
        HzSetVec(shader, h[HorizonShaderData::WaterParams],
                 D3DXVECTOR4(phase, env != nullptr ? env->GetFloat(ShaderFloatParam(11)) : 0.0f,
                             float(level) / 100.0f, 0.0f));
        shader->CommitChanges();
        // 238 triangles from the 240 grid vertices, with an 8-byte stride of two floats.
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 238, grid, 8);
    }
    shader->EndPass();
    shader->EndShader();
}

} // namespace

void RenderHorizonWater(ShaderEnv* env)
{
    // Mode 0 selects the water variant and the water levels.
    RenderHorizon(env, 0);
}

void RenderHorizonSeabed(ShaderEnv* env)
{
    // Mode 1 selects the "|SEABED" variant and the seabed levels.
    RenderHorizon(env, 1);
}

} // namespace QV
