/*
 * Defines the storage of every qv.* engine variable, the values derived from them, the adapter
 * inquiry that limits instancing, and the Lua table "qv" of script functions. Scripts write the
 * variables, and each write sets an atomic change flag. Reset later takes those flags, copies the
 * uncached values into atomics read while frames are built, and asks the registered
 * RenderConfigHost to rebuild terrain, grass or wireframe state. While the host has no terrain or
 * realm, Reset defers a request by raising the flag again. The adapter's pixel shader version and
 * vendor are asked once, cached in file-level atomics and forgotten by ResetDeviceInquiry.
 */
#include "reRenderConfig.h"

#include "qvUILVars.h"
#include "reDeviceInfo.h"
#include "reRenderVars.h"
#include "reShellLink.h"

#include "crProcessorInfo.h"
#include "crSystem.h"
#include "crTerminal.h"
#include "luaBase.h"
#include "luaConsole.h"
#include "luaError.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

// The Lua auxiliary header is C, so its declarations need C linkage to link with the Lua library.
extern "C"
{
#include "lauxlib.h"
}

namespace QV
{

namespace
{
// Sentinel for an adapter not yet asked; it is negative, so it can never equal a version masked to
// 16 bits by ApplyDeviceCaps.
constexpr int kNotInquired = -13;
// Threshold for ForceInstancingForAdapter: a pixel shader version below it turns instancing off.
constexpr int kShaderModel3 = 768;

// Fallback host whose answers are all defaults; s_pHost points here whenever no engine host is
// registered, so Host() never dereferences null.
RenderConfigHost s_plainHost;
std::atomic<RenderConfigHost*> s_pHost{&s_plainHost};
// Written by ApplyDeviceCaps or InquireDevice and reset by ResetDeviceInquiry; both readers in
// this file inquire first while it still holds kNotInquired.
std::atomic<int> s_pixelShaderVersion{kNotInquired};
// Set only by ApplyDeviceCaps and cleared only by ResetDeviceInquiry; while set,
// LimitMaxInstanceCap returns 1.
std::atomic<bool> s_limitInstancing{false};

// Compares the derived RenderPath, not the qv.RenderPath variable; it gates shadow maps in Reset
// and the cap of 7 in LimitMaxInstanceCap.
bool IsDX81Path()
{
    return std::strcmp(RenderConfig::RenderPath.c_str(), "GPU_DX81") == 0;
}

// Init and InstancingMethodChanged: an adapter below shader model 3 does not instance.
void ForceInstancingForAdapter()
{
    // Inquiry is lazy, so the first caller pays for the Direct3D query.
    if (s_pixelShaderVersion.load() == kNotInquired)
        InquireDevice();
    if (s_pixelShaderVersion.load() < kShaderModel3 && RenderConfig::InstancingMethod.m_Value != 0)
    {
        // Writing m_Value directly does not touch the ConfigVar change flag, so the Raise below is
        // what marks the change for Reset and other readers.
        RenderConfig::InstancingMethod.m_Value = 0;
        // The callback runs this again and finds the method already 0.
        RenderConfig::InstancingMethod.Raise();
    }
}
} // namespace

// Starts as GPU_DX9; RenderPathChanged reassigns it to the same value.
YOK::StrID RenderConfig::RenderPath("GPU_DX9");
std::atomic<int> RenderConfig::Shadowmap{0};
std::atomic<int> RenderConfig::WaterReflection{0};
std::atomic<int> RenderConfig::WaterRefraction{0};
// Cached instance cap; Reset and InstanceCapChanged both refill it through LimitMaxInstanceCap.
std::atomic<int> RenderConfig::MaxInstanceCap{1};
// Starts true, so the first Reset applies every setting whether or not its flag is raised; Reset
// clears it and qv.Reload sets it again.
std::atomic<bool> RenderConfig::Reload{true};
// Incremented by Reset on a render-path change and by qv.ReloadShaders; the code here never lowers
// it.
std::atomic<int> RenderConfig::ShadersVersion{0};
int RenderConfig::GridReady = 0;

// Each variable is registered under its qv.* name with its default; ConfigVar routes every change
// through OnChange, so the flag can be taken later.
CfgInt RenderConfig::Dtm("qv.UseDtm", 0);
CfgInt RenderConfig::Shadowmap_uncached("qv.Shadowmap", 0);
CfgInt RenderConfig::ShadowmapSize("qv.ShadowmapSize", 0);
CfgInt RenderConfig::ShowShadowmap("qv.ShowShadowmap", 0);
CfgInt RenderConfig::ShowDepthBuffer("qv.ShowDepthBuffer", 0);
CfgInt RenderConfig::ShadowmapDepth("qv.ShadowmapDepth", 0);
CfgInt RenderConfig::ShadowOnTerrain("qv.ShadowOnTerrain", 0);
CfgInt RenderConfig::ShadowOnWater("qv.ShadowOnWater", 0);
CfgInt RenderConfig::ShadowFromTerrain("qv.ShadowFromTerrain", 0);
CfgInt RenderConfig::ShadowFromTransparent("qv.ShadowFromTransparent", 0);
CfgFloat RenderConfig::ShadowRange("qv.ShadowRange", 120.0f);
CfgInt RenderConfig::SoftShadows("qv.SoftShadows", 0);
CfgInt RenderConfig::DisableShadowPixelshader("qv.DisableShadowPixelshader", 1);
CfgFloat RenderConfig::NormalmapRange("qv.NormalmapRange", 200.0f);
CfgInt RenderConfig::TerrainAABB("qv.TerrainAABB", 0);
CfgInt RenderConfig::MapObjects("qv.MapObjects", 1);
CfgInt RenderConfig::Outsiders("qv.Outsiders", 1);
CfgInt RenderConfig::RenderTerrain("qv.RenderTerrain", 1);
CfgInt RenderConfig::RenderTerrainBaked("qv.RenderTerrainBaked", 1);
CfgInt RenderConfig::RenderTerrainSplats("qv.RenderTerrainSplats", 1);
CfgInt RenderConfig::TerrainTexture("qv.TerrainTexture", 0);
CfgInt RenderConfig::TerrainLayerShadowing("qv.TerrainLayerShadowing", 0);
CfgInt RenderConfig::TerrainDebugDraw("qv.TerrainDebugDraw", 0);
CfgInt RenderConfig::TerrainIsoRender("qv.TerrainIsoRender", 0);
CfgInt RenderConfig::RenderBSpheres("qv.RenderBSpheres", 0);
CfgInt RenderConfig::RenderOBBs("qv.RenderOBBs", 0);
CfgInt RenderConfig::RenderTerrainCursor("qv.RenderTerrainCursor", 0);
CfgInt RenderConfig::DisableSunColor("qv.DisableSunColor", 0);
CfgInt RenderConfig::DisableBackColor("qv.DisableBackColor", 0);
CfgInt RenderConfig::DisableSkyColor("qv.DisableSkyColor", 0);
CfgInt RenderConfig::DisableSkySprites("qv.DisableSkySprites", 0);
CfgInt RenderConfig::TerrainNormalmapImportance("qv.TerrainNormalmapImportance", 0);
CfgInt RenderConfig::TerrainSpecularmapImportance("qv.TerrainSpecularmapImportance", 0);
CfgInt RenderConfig::TerrainTexturePriority("qv.TerrainTexturePriority", 2048);
CfgInt RenderConfig::ShowSurfaces("qv.ShowSurfaces", 0);
CfgInt RenderConfig::ForceGlossMapsOff("qv.ForceGlossMapsOff", 0);
CfgInt RenderConfig::ForceFlatNM("qv.ForceFlatNM", 0);
CfgInt RenderConfig::ForceTerrainAmbientOcclusionOff("qv.ForceTerrainAmbientOcclusionOff", 0);
// References such as this one alias variables owned by Vars or UILVars, so they carry no change
// flag and Reset never checks them.
ZEK::LuaInt& RenderConfig::RenderSingleTriangle = Vars::RenderSingleTriangle;
CfgInt RenderConfig::MaxObjectLights("qv.MaxObjectLights", 3);
CfgInt RenderConfig::ShowBlockPass("qv.ShowBlockPass", 0);
CfgInt RenderConfig::ShowCollisions("qv.ShowCollisions", 0);
CfgInt RenderConfig::ShowBuildSurfaces("qv.ShowBuildSurfaces", 0);
CfgInt RenderConfig::ShowSelectionCollisions("qv.ShowSelectionCollisions", 0);
CfgInt RenderConfig::Wireframe("qv.Wireframe", 0);
CfgInt RenderConfig::EnablePostprocess("qv.EnablePostprocess", 0);
// Its callback, RenderPathChanged, resets the derived RenderPath; Reset separately bumps
// ShadersVersion when this variable's flag is set.
CfgStr RenderConfig::strRenderPath("qv.RenderPath", "", RenderPathChanged);
CfgStr RenderConfig::Postprocess("qv.Postprocess", "");
CfgInt RenderConfig::UseBakedTerrain("qv.UseBakedTerrain", 0);
CfgFloat RenderConfig::BakedBlendStart("qv.BakedBlendStart", 200.0f);
CfgFloat RenderConfig::BakedBlendEnd("qv.BakedBlendEnd", 250.0f);
CfgInt RenderConfig::MapRenderObjects("qv.MapRenderObjects", 0);
CfgInt RenderConfig::RenderParticles("qv.RenderParticles", 0);
CfgInt RenderConfig::SimulateParticles("qv.SimulateParticles", 0);
CfgInt RenderConfig::SoftParticles("qv.SoftParticles", 1);
ZEK::LuaInt& RenderConfig::Antialiasing = Vars::Antialiasing;
ZEK::LuaInt& RenderConfig::Anisotropy = Vars::Anisotropy;
CfgInt RenderConfig::RenderUnfocused("qv.RenderUnfocused", 0);
CfgInt RenderConfig::SortPatches("qv.SortPatches", 0);
CfgInt RenderConfig::ObjectBillboards("qv.ObjectBillboards", 0);
CfgInt RenderConfig::ObjectBillboardsReflection("qv.ObjectBillboardsReflection", 0);
CfgFloat RenderConfig::BillboardDistanceModifier("qv.BillboardDistanceModifier", 100.0f);
CfgFloat RenderConfig::LODDistanceModifier("qv.LODDistanceModifier", 100.0f);
CfgFloat RenderConfig::DistanceModifier("qv.DistanceModifier", 100.0f);
// Its callback recomputes the cached MaxInstanceCap at once, so the cap follows a script change
// without waiting for Reset.
CfgInt RenderConfig::MaxInstanceCap_uncached("qv.MaxInstanceCap", 1, InstanceCapChanged);
CfgInt RenderConfig::MaxParticles("qv.MaxParticles", 6000);
CfgFloat RenderConfig::ParticleMinLODDistance("qv.ParticleMinLODDistance", 20.0f);
CfgFloat RenderConfig::ParticleMaxLODDistance("qv.ParticleMaxLODDistance", 50.0f);
CfgInt RenderConfig::ParticlesFPS("qv.ParticlesFPS", 8);
CfgInt RenderConfig::PartShutdownTime("qv.PartShutdownTime", 1500);
CfgInt RenderConfig::SkyboxZRange("qv.SkyboxZRange", 1);
CfgInt RenderConfig::InterfaceInScreenshot("qv.InterfaceInScreenshot", 0);
CfgInt RenderConfig::MaxTrails("qv.MaxTrails", 0);
CfgInt RenderConfig::MaxTrailLength("qv.MaxTrailLength", 0);
CfgInt RenderConfig::MaxVisHeight("qv.MaxVisHeight", 0);
CfgInt RenderConfig::MipmapLodBias("qv.MipmapLodBias", 0);
CfgInt RenderConfig::UseLinearColor("qv.UseLinearColor", 0);
CfgInt RenderConfig::AngleSunHeight("qv.SunHeightAngle", 90);
CfgInt RenderConfig::AngleSunWidth("qv.SunWidthAngle", 0);
CfgFloat RenderConfig::NearZ("qv.NearZ", 1.0f);
CfgFloat RenderConfig::FovX("qv.FovAngle", 90.0f);
CfgInt RenderConfig::EnableZPass("qv.EnableZPass", 1);
CfgInt RenderConfig::ZPass("qv.ZPass", 0);
CfgInt RenderConfig::ZPassRenderOps("qv.ZPassRenderOps", 30);
CfgFloat RenderConfig::ZPassThreshold("qv.ZPassThreshold", 0.5f);
CfgInt RenderConfig::TreeWind("qv.TreeWind", 1);
CfgInt RenderConfig::GrassWind("qv.GrassWind", 1);
CfgInt RenderConfig::WaterWind("qv.WaterWind", 1);
CfgInt RenderConfig::TreeWindPeriod("qv.TreeWindPeriod", 0);
CfgInt RenderConfig::GrassWindPeriod("qv.GrassWindPeriod", 0);
CfgInt RenderConfig::WaterWindPeriod("qv.WaterWindPeriod", 0);
CfgInt RenderConfig::TreeWindCoefX("qv.TreeWindCoefX", 30);
CfgInt RenderConfig::TreeWindCoefY("qv.TreeWindCoefY", 30);
CfgInt RenderConfig::GrassWindCoefX("qv.GrassWindCoefX", 150);
CfgInt RenderConfig::GrassWindCoefY("qv.GrassWindCoefY", 150);
CfgInt RenderConfig::WaterWindCoefX("qv.WaterWindCoefX", 150);
CfgInt RenderConfig::WaterWindCoefY("qv.WaterWindCoefY", 150);
CfgInt RenderConfig::WindGameTime("qv.WindGameTime", 0);
CfgInt RenderConfig::ParticlesGameTime("qv.ParticlesGameTime", 0);
CfgInt RenderConfig::BuildTerrainLOD("qv.BuildTerrainLOD", 0);
CfgInt RenderConfig::UseTerrainLOD("qv.UseTerrainLOD", 0);
CfgFloat RenderConfig::LODToleranceTerrain("qv.LODToleranceTerrain", 0.0f);
CfgInt RenderConfig::LODSkirts("qv.LODSkirts", 0);
CfgInt RenderConfig::MinTerrainLOD("qv.MinTerrainLOD", 1);
CfgInt RenderConfig::MaxTerrainLOD("qv.MaxTerrainLOD", 16);
CfgInt RenderConfig::UseObjectLOD("qv.UseObjectLOD", 0);
CfgInt RenderConfig::LODToleranceObjects("qv.LODToleranceObjects", 0);
CfgInt RenderConfig::RenderGrass("qv.RenderGrass", 1);
CfgInt RenderConfig::SinglePassGrass("qv.SinglePassGrass", 0);
CfgInt RenderConfig::GrassFadeRangeMin("qv.GrassFadeRangeMin", 0);
CfgInt RenderConfig::GrassFadeRangeMax("qv.GrassFadeRangeMax", 0);
CfgInt RenderConfig::GrassDeviation("qv.GrassDeviation", 0);
CfgInt RenderConfig::MaxGrassSlots("qv.MaxGrassSlots", 0);
CfgInt RenderConfig::GrassVertexBufferSize("qv.GrassVertexBufferSize", 0);
CfgInt RenderConfig::GrassIndexBufferSize("qv.GrassIndexBufferSize", 0);
CfgInt RenderConfig::GrassDensity("qv.GrassDensity", 100);
CfgInt RenderConfig::WaterAnimType("qv.WaterAnimType", 0);
CfgInt RenderConfig::WaterAnimDuration("qv.WaterAnimDuration", 1300);
CfgInt RenderConfig::WaterAnimFrames("qv.WaterAnimFrames", 65);
CfgStr RenderConfig::WaterFilename("qv.WaterFilename", "Textures/Water/Waves/water_00");
CfgInt RenderConfig::RenderWater("qv.RenderWater", 1);
CfgFloat RenderConfig::WaterClipPlaneOffset("qv.WaterClipPlaneOffset", 0.0f);
CfgInt RenderConfig::CullReflection("qv.CullReflection", 0);
CfgInt RenderConfig::WaterRefraction_uncached("qv.WaterRefraction", 0);
CfgInt RenderConfig::WaterReflection_uncached("qv.WaterReflection", 0);
CfgInt RenderConfig::ReflectionRenderTargetSize("qv.ReflectionRenderTargetSize", 30);
CfgInt RenderConfig::RefractionRenderTargetSize("qv.RefractionRenderTargetSize", 50);
CfgInt RenderConfig::WaterFresnel("qv.WaterFresnel", 1);
CfgInt RenderConfig::WaterSpecular("qv.WaterSpecular", 1);
CfgInt RenderConfig::WaterShadow("qv.WaterShadow", 1);
CfgInt RenderConfig::WaterFoam("qv.WaterFoam", 1);
CfgInt RenderConfig::RenderHorizonWater("qv.RenderHorizonWater", 1);
CfgInt RenderConfig::RenderHorizonSeabed("qv.RenderHorizonSeabed", 1);
ZEK::LuaInt& RenderConfig::PrintRT = Vars::PrintRT;
CfgInt RenderConfig::SaveShaderState("qv.SaveShaderState", 0);
CfgInt RenderConfig::PauseRQ("qv.PauseRQ", 0);
CfgInt RenderConfig::CRTextDistance("qv.CRTextDistance", 100);
ZEK::LuaInt& RenderConfig::EvictManagedAtReset = Vars::EvictManagedAtReset;
ZEK::LuaInt& RenderConfig::EvictManagedAtCreate = Vars::EvictManagedAtCreate;
ZEK::LuaInt& RenderConfig::UIL_NumVertices = UILVars::NumVertices;
ZEK::LuaInt& RenderConfig::UIL_DoGrow = UILVars::DoGrow;
CfgInt RenderConfig::FpsCounter("qv.FpsCounter", 0);
CfgInt RenderConfig::FpsCounterPos("qv.FpsCounterPos", 0);
CfgInt RenderConfig::FpsCounterSpan("qv.FpsCounterSpan", 10);
CfgInt RenderConfig::MaxFps("qv.MaxFps", 0);
CfgInt RenderConfig::EnablePreciseSelection("qv.EnablePreciseSelection", 1);
CfgInt RenderConfig::ObjAnimDefaultCrossfadeTime("qv.ObjAnimDefaultCrossfadeTime", 200);
CfgFloat RenderConfig::SceneThreshold("qv.SceneThreshold", 0.0f);
CfgFloat RenderConfig::ReflectionThreshold("qv.ReflectionThreshold", 0.0f);
// Default 2 gives the widest cap, 1024; ForceInstancingForAdapter may push it to 0 on an adapter
// below shader model 3.
CfgInt RenderConfig::InstancingMethod("qv.InstancingMethod", 2, InstancingMethodChanged);
CfgInt RenderConfig::MinRopsToInstance("qv.MinRopsToInstance", 3);
CfgInt RenderConfig::MaxRopVertsToInstance("qv.MaxRopVertsToInstance", 1024);
ZEK::LuaInt& RenderConfig::UseCustomDepth = Vars::UseCustomDepth;
ZEK::LuaInt& RenderConfig::SceneWidth = Vars::SceneWidth;
ZEK::LuaInt& RenderConfig::SceneHeight = Vars::SceneHeight;
CfgInt RenderConfig::UseGPUScreenshotAccumulation("qv.UseGPUScreenshotAccumulation", 1);
CfgInt RenderConfig::ShowInfluenceGrid("qv.ShowInfluenceGrid", 0);
CfgInt RenderConfig::ShadowMaxPoints("qv.ShadowMaxPoints", 2048);
CfgInt RenderConfig::PostProcSubdivision("qv.PostProcSubdivison", 1);
CfgInt RenderConfig::TestPostProcAllocationFailure("qv.TestPostProcAllocationFailure", 0);
CfgInt RenderConfig::PostProcPhases("qv.PostProcPhases", 1);
CfgInt RenderConfig::TestGrassScanRadius("qv.TestGrassScanRadius", 4);
CfgInt RenderConfig::PrecacheTextures("qv.PrecacheTextures", 0);
CfgInt RenderConfig::TerrainUseSmartBlur("qv.TerrainUseSmartBlur", 0);
CfgInt RenderConfig::DrawTerrainGrid("qv.DrawTerrainGrid", 0);
CfgInt RenderConfig::TerrainCloudsShadow("qv.TerrainCloudsShadow", 0);
CfgInt RenderConfig::ObjectCull("qv.ObjectCull", 0);
CfgInt RenderConfig::RenderStatistics("qv.RenderStatistics", 0);
CfgInt RenderConfig::StatsInterval("qv.StatsInterval", 1500);
CfgInt RenderConfig::DisableDiffuseMaps("qv.DisableDiffuseMaps", 0);
CfgInt RenderConfig::DisableNormalMaps("qv.DisableNormalMaps", 0);
CfgInt RenderConfig::DisableGlossMaps("qv.DisableGlossMaps", 0);
CfgInt RenderConfig::DisableAOMaps("qv.DisableAOMaps", 0);
CfgInt RenderConfig::DisableSIMaps("qv.DisableSIMaps", 0);
CfgInt RenderConfig::DisableRimLight("qv.DisableRimLight", 0);
CfgInt RenderConfig::DisableEyeSpecular("qv.DisableEyeSpecular", 0);
CfgInt RenderConfig::DisableEnvMap("qv.DisableEnvMap", 0);
CfgStr RenderConfig::ShowSurfacesType("qv.ShowSurfacesType", "blockpass");
CfgInt RenderConfig::ShowSurfacesDepthTest("qv.ShowSurfacesDepthTest", 1);
CfgStr RenderConfig::ForceMode("qv.ForceMode", "");
CfgInt RenderConfig::CountPointLights("qv.CountPointLights", 0);
CfgInt RenderConfig::MaxTerrainLights("qv.MaxTerrainLights", 7);
CfgInt RenderConfig::ShowCollisionsRange("qv.ShowCollisionsRange", 20);
CfgInt RenderConfig::ShowSpots("qv.ShowSpots", 0);
CfgInt RenderConfig::ShowDebugInfo("qv.ShowDebugInfo", 0);
CfgInt RenderConfig::ObjectBlending("qv.ObjectBlending", 0);
CfgInt RenderConfig::DisableUILayer("qv.DisableUILayer", 0);
CfgFloat RenderConfig::ShadowSpheresMul("qv.ShadowSpheresMul", 2.0f);
CfgInt RenderConfig::TrailSamplingTime("qv.TrailSamplingTime", 0);
CfgInt RenderConfig::RenderTrails("qv.RenderTrails", 1);
CfgInt RenderConfig::HeightFog("qv.HeightFog", 0);
CfgInt RenderConfig::HeightFogThreshold("qv.HeightFogThreshold", 0);
CfgInt RenderConfig::RenderDecals("qv.RenderDecals", 1);
CfgStr RenderConfig::ShowRT("qv.ShowRT", "");
CfgInt RenderConfig::ShowRTSize("qv.ShowRTSize", 0);
CfgInt RenderConfig::FogStart("qv.FogStart", 100);
CfgInt RenderConfig::FogEnd("qv.FogEnd", 200);
CfgInt RenderConfig::FarZ("qv.FarZ", 1000);
CfgInt RenderConfig::SunColor("qv.SunColor", -16777216);
CfgInt RenderConfig::SunBackColor("qv.SunBackColor", -16777216);
CfgInt RenderConfig::SkyColor("qv.SkyColor", -16777216);
CfgInt RenderConfig::FogColor("qv.FogColor", -16777216);
CfgInt RenderConfig::ShadowDarkness("qv.ShadowDarkness", 40);
CfgStr RenderConfig::Skybox("qv.Skybox", "terrain/sky/mountain/morning");
CfgInt RenderConfig::ObjectLODCapMin("qv.ObjectLODCapMin", 0);
CfgInt RenderConfig::ObjectLODCapMax("qv.ObjectLODCapMax", 0);
CfgInt RenderConfig::MaxTimers("qv.MaxTimers", 0);
CfgInt RenderConfig::RCounters("qv.RCounters", 0);
CfgInt RenderConfig::DetailReport("qv.DetailReport", 0);
CfgInt RenderConfig::NewTerrainShadow("qv.NewTerrainShadow", 0);
CfgInt RenderConfig::NoAdditionalShadowPrecision("qv.NoAdditionalShadowPrecision", 0);
CfgInt RenderConfig::DecalVBStartSize("qv.DecalVBStartSize", 50000);
CfgInt RenderConfig::DecalVBGrowStep("qv.DecalVBGrowStep", 10000);
CfgInt RenderConfig::DecalIBStartSize("qv.DecalIBStartSize", 100000);
CfgInt RenderConfig::DecalIBGrowStep("qv.DecalIBGrowStep", 20000);
CfgInt RenderConfig::ShadowmapGprs("qv.ShadowmapGprs", 36);
CfgInt RenderConfig::SceneGprs("qv.SceneGprs", 36);
CfgInt RenderConfig::PostprocessGprs("qv.PostprocessGprs", 36);
CfgInt RenderConfig::BillboardGprs("qv.BillboardGprs", 36);
CfgInt RenderConfig::TerrainGprs("qv.TerrainGprs", 36);
CfgInt RenderConfig::TransparentGprs("qv.TransparentGprs", 36);
CfgInt RenderConfig::PostprocBeforeScale("qv.PostprocBeforeScale", 0);
CfgFloat RenderConfig::LODDistance[4] = {
    {"qv.LOD2Distance", 0.0f},
    {"qv.LOD4Distance", 0.0f},
    {"qv.LOD8Distance", 0.0f},
    {"qv.LOD16Distance", 0.0f},
};

// Null falls back to the plain host, so s_pHost is never null; the atomic store lets a host be
// registered while another thread reads Host().
void RenderConfig::SetHost(RenderConfigHost* host)
{
    s_pHost.store(host != nullptr ? host : &s_plainHost);
}

// Returns the host current at the load; a caller that keeps the reference relies on that host
// outliving its registration.
RenderConfigHost& RenderConfig::Host()
{
    return *s_pHost.load();
}

// After this, the next LimitMaxInstanceCap or ForceInstancingForAdapter asks the adapter again;
// clearing the limit flag matters because ApplyDeviceCaps never clears it.
void RenderConfig::ResetDeviceInquiry()
{
    s_pixelShaderVersion.store(kNotInquired);
    s_limitInstancing.store(false);
}

void ApplyDeviceCaps(const D3DCAPS9& caps, const D3DADAPTER_IDENTIFIER9& id)
{
    // Only the low 16 bits of PixelShaderVersion are kept, so the value lies in 0..65535 and
    // compares directly with kShaderModel3.
    s_pixelShaderVersion.store(int(caps.PixelShaderVersion & 0xFFFFu));
    bool limit = false;
    // For this one vendor ID, an adapter whose description contains any of the three model strings
    // below gets its instance cap limited to 1.
    if (id.VendorId == 0x1002)
    {
        // strnlen bounds the read to the array, since the description need not be terminated
        // inside it.
        const std::string description(id.Description, strnlen(id.Description, sizeof(id.Description)));
        for (const char* model : {"9250", "9200", "9000"})
            if (description.find(model) != std::string::npos)
                limit = true;
    }
    // The flag is only ever set here, so once limited, a later inquiry cannot lift the limit until
    // ResetDeviceInquiry.
    if (limit)
        s_limitInstancing.store(true);
}

void InquireDevice()
{
    // Per the host interface, its object comes with a reference for the caller, and one made by
    // Direct3DCreate9 owns one too, so the single Release at the end balances either source.
    IDirect3D9* d3d = RenderConfig::Host().GetDirect3D();
    if (d3d == nullptr)
        d3d = Direct3DCreate9(32);
    if (d3d == nullptr)
    {
        // Nothing to ask: the weakest answer, so that nothing instances beyond what any adapter can.
        s_pixelShaderVersion.store(0);
        return;
    }
    D3DCAPS9 caps{};
    D3DADAPTER_IDENTIFIER9 id{};
    // A failed caps query leaves version 0, which ForceInstancingForAdapter treats as below shader
    // model 3.
    if (FAILED(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps)))
        caps.PixelShaderVersion = 0;
    // A failed identifier query is zeroed, so the vendor test in ApplyDeviceCaps cannot match.
    if (FAILED(d3d->GetAdapterIdentifier(0, 0, &id)))
        id = D3DADAPTER_IDENTIFIER9{};
    ApplyDeviceCaps(caps, id);
    d3d->Release();
}

// Gives 1 for a limited adapter; otherwise a request of zero or less becomes 10000, the DX81 path
// caps that at 7, and methods 2, 1 and 0 cap it at 1024, 32 and 16, while any other method keeps
// it. Example: requested 0 with method 1 gives min(10000, 32) = 32; requested 500 with method 2
// gives 500.
int LimitMaxInstanceCap(int requested)
{
    if (s_pixelShaderVersion.load() == kNotInquired)
        InquireDevice();
    if (s_limitInstancing.load())
        return 1;
    const int cap = requested > 0 ? requested : 10000;
    if (IsDX81Path())
        return std::min(cap, 7);
    switch (RenderConfig::InstancingMethod.m_Value)
    {
    case 2:
        return std::min(cap, 1024);
    case 1:
        return std::min(cap, 32);
    case 0:
        return std::min(cap, 16);
    default:
        return cap;
    }
}

// Whatever string the variable holds, the derived RenderPath is set back to GPU_DX9.
void RenderPathChanged(ZEK::LuaVar*)
{
    RenderConfig::RenderPath = YOK::StrID("GPU_DX9");
}

// Stores the clamped value of qv.MaxInstanceCap in the cached atomic as soon as the variable
// changes.
void InstanceCapChanged(ZEK::LuaVar*)
{
    RenderConfig::MaxInstanceCap = LimitMaxInstanceCap(RenderConfig::MaxInstanceCap_uncached);
}

// Enforces the adapter limit on every change of qv.InstancingMethod, so a script-set method is
// corrected at once on an adapter below shader model 3.
void InstancingMethodChanged(ZEK::LuaVar*)
{
    ForceInstancingForAdapter();
}

void RenderConfig::Init()
{
    // Without a Lua state, the script step is skipped and only the instancing limit is enforced.
    lua_State* L = ZEK::g_pLua;
    if (L != nullptr)
    {
        // The Lua state is shared with the game; the lock is held for the whole call, so no other
        // thread touches the stack between the push and the restore.
        YOK::CCriticalSectionGuard guard(ZEK::s_LuaAndGameStateCS);
        const int top = lua_gettop(L);
        // If ApplyOptions is not defined, lua_getglobal pushes nil and the pcall fails, which
        // lands in the error branch instead of raising.
        lua_getglobal(L, "ApplyOptions");
        if (lua_pcall(L, 0, 0, 0) != 0)
        {
            const char* message = lua_tostring(L, -1);
            ::ConsoleError(message != nullptr ? message : "ApplyOptions failed");
        }
        // Restoring the saved top drops the error message or any leftover values, leaving the
        // stack as it was found.
        lua_settop(L, top);
    }
    // Runs after ApplyOptions, so a method set by the scripts is corrected for the adapter.
    ForceInstancingForAdapter();
}

// Takes each pending change flag and applies it through the host. Because TakeChanged runs before
// the reload test in apply, a flag is cleared even when the reload alone would have triggered the
// work.
void RenderConfig::Reset()
{
    RenderConfigHost& host = Host();
    const bool reload = Reload.load();
    // A set flag is taken; a clear one acts only on a reload.
    auto apply = [reload](auto& var) { return var.TakeChanged() || reload; };

    // The four atomics are refilled from their variables on every call, changed or not; shadow
    // maps are forced off on the DX81 path.
    Shadowmap = IsDX81Path() ? 0 : int(Shadowmap_uncached);
    WaterReflection = WaterReflection_uncached;
    WaterRefraction = WaterRefraction_uncached;
    MaxInstanceCap = LimitMaxInstanceCap(MaxInstanceCap_uncached);

    // Without terrain, the change is raised again, so each later Reset retries until a terrain
    // exists.
    if (apply(UseBakedTerrain))
    {
        if (host.HasTerrain())
            host.InvalidateTerrainBakedTex();
        else
            UseBakedTerrain.Raise();
    }
    if (apply(strRenderPath))
    {
        // A render-path change invalidates shaders by bumping the version and raises Postprocess's
        // flag as if it had changed.
        ShadersVersion.fetch_add(1);
        Postprocess.Raise();
    }
    // Taken unconditionally, before the terrain check.
    const bool lodChanged = UseTerrainLOD.TakeChanged();
    if (host.HasTerrain())
    {
        if (lodChanged || reload)
            host.InvalidateTerrainLOD();
    }
    else if (reload)
        UseTerrainLOD.Raise(); // a new terrain builds its levels anew: only a reload is deferred

    const bool singlePass = SinglePassGrass.TakeChanged();
    // Short-circuit: when SinglePassGrass changed, GrassDensity's flag is not taken here but
    // inside the realm branch, so one rebuild covers both.
    const bool density = !singlePass && GrassDensity.TakeChanged();
    if (singlePass || density || reload)
    {
        if (host.HasRealm())
        {
            // Clears a density flag left set by the short-circuit, so the next turn does not
            // rebuild the grass a second time.
            GrassDensity.TakeChanged();
            host.InvalidateAllGrass();
        }
        else
        {
            // Without a realm, both flags are raised again, deferring the rebuild to a later turn.
            SinglePassGrass.Raise();
            GrassDensity.Raise();
        }
    }
    // On a reload the || stops before TakeChanged, so a pending Wireframe flag stays set for the
    // next turn.
    if (reload || Wireframe.TakeChanged())
        host.SetWireframe(Wireframe.m_Value != 0);
    // Cleared last, so every step above saw the reload.
    Reload.store(false);
}

std::vector<ResolutionInfo> CollectVideoModes(int minWidth, int minHeight, const std::vector<int>& bits,
                                              const ModeEnumerator& modes)
{
    // Keyed by (bits, width, height), so the map's order is the result's order. Example: modes
    // 800×600×32 at 75, 800×600×32 at 60, 800×600×32 at 60 and 640×480×16 at 60, with minimum
    // 640×480 and bits {32}, give one entry, 800×600×32 with rates {60, 75}.
    std::map<std::tuple<int, int, int>, std::vector<int>> merged; // (bits, width, height) → rates
    int width = 0, height = 0, colour = 0, refresh = 0;
    // Indices are asked from 0 upward, and the walk stops at the first false; the out values are
    // reused between calls.
    for (int i = 0; modes(i, width, height, colour, refresh); ++i)
    {
        if (width < minWidth || height < minHeight || std::find(bits.begin(), bits.end(), colour) == bits.end())
            continue;
        std::vector<int>& rates = merged[{colour, width, height}];
        // A linear search keeps each rate once; the list is sorted after collection.
        if (std::find(rates.begin(), rates.end(), refresh) == rates.end())
            rates.push_back(refresh);
    }
    std::vector<ResolutionInfo> result;
    result.reserve(merged.size());
    for (auto& [key, rates] : merged)
    {
        std::sort(rates.begin(), rates.end());
        // ResolutionInfo is filled width, height, bits, rates, so the key's parts are taken out of
        // order; the rates vector is moved, leaving the map's entry empty.
        result.push_back({std::get<1>(key), std::get<2>(key), std::get<0>(key), std::move(rates)});
    }
    return result;
}

namespace
{

// Returns true only for exactly count arguments; otherwise it reports the usage text through
// LuaError at level 1 and returns false.
bool CheckArgs(lua_State* L, int count, const char* usage)
{
    if (lua_gettop(L) == count)
        return true;
    ::LuaError(L, usage, 1);
    return false;
}

int l_Reload(lua_State*)
{
    // Only marks the next Reset to apply every setting; nothing is reloaded at once.
    RenderConfig::Reload.store(true);
    return 0;
}

int l_RecalcShaderVersion(lua_State*)
{
    RenderConfig::Host().RecalcShaderVersion();
    return 0;
}

int l_ReloadShaders(lua_State*)
{
    // The same signal Reset sends on a render-path change.
    RenderConfig::ShadersVersion.fetch_add(1);
    return 0;
}

int l_ReloadTextures(lua_State*)
{
    // Touching qv.TextureSet, if it exists, runs its change handling without changing its value;
    // an unknown name is ignored.
    if (ZEK::LuaVar* set = ZEK::LuaVar::GetById("qv.TextureSet"))
        set->Touch();
    return 0;
}

int l_GetVideoModes(lua_State* L)
{
    const char* usage = "GetVideoModes(minWidth, minHeight, {colorBits, ...}): invalid arguments";
    // CheckArgs has already reported a wrong count, so this second error is raised only when the
    // count was right but a type was wrong.
    if (!CheckArgs(L, 3, usage) || !lua_isnumber(L, 1) || !lua_isnumber(L, 2) || !lua_istable(L, 3))
    {
        if (lua_gettop(L) == 3)
            ::LuaError(L, usage, 1);
        return 0;
    }
    std::vector<int> bits;
    // Reads the colour-bits table from index 1 up to the first non-number, nil included; a table
    // {32, "x", 16} yields just {32}.
    for (int i = 1;; ++i)
    {
        lua_rawgeti(L, 3, i);
        if (!lua_isnumber(L, -1))
        {
            lua_pop(L, 1);
            break;
        }
        bits.push_back(int(lua_tointeger(L, -1)));
        lua_pop(L, 1);
    }
    // Terminal's mode list feeds the enumerator, and a zero from GetModeInfo ends the walk.
    const auto modes = CollectVideoModes(int(lua_tointeger(L, 1)), int(lua_tointeger(L, 2)), bits,
                                         [](int index, int& w, int& h, int& b, int& r) {
                                             return YOK::Terminal::GetModeInfo(index, w, h, b, r) != 0;
                                         });
    // The result is an array of tables with Width, Height, ColorBits and refresh_rates, the last
    // an array starting at 1; no matching modes give an empty table.
    lua_newtable(L);
    int n = 0;
    for (const ResolutionInfo& mode : modes)
    {
        lua_newtable(L);
        lua_pushinteger(L, mode.width);
        lua_setfield(L, -2, "Width");
        lua_pushinteger(L, mode.height);
        lua_setfield(L, -2, "Height");
        lua_pushinteger(L, mode.colorBits);
        lua_setfield(L, -2, "ColorBits");
        lua_newtable(L);
        for (size_t i = 0; i < mode.refreshRates.size(); ++i)
        {
            lua_pushinteger(L, mode.refreshRates[i]);
            lua_rawseti(L, -2, int(i + 1));
        }
        lua_setfield(L, -2, "refresh_rates");
        // Stores the mode table at the next array index and pops it, leaving the outer table on
        // top.
        lua_rawseti(L, -2, ++n);
    }
    return 1;
}

int l_ChangeVideoMode(lua_State* L)
{
    const char* usage = "ChangeVideoMode(width, height, bits, refresh, fullscreen, vsync): invalid arguments";
    // Only the first four arguments must be numbers; fullscreen and vsync go through
    // lua_toboolean, so nil or false means off and any other value means on.
    if (!CheckArgs(L, 6, usage))
        return 0;
    for (int i = 1; i <= 4; ++i)
        if (!lua_isnumber(L, i))
        {
            ::LuaError(L, usage, 1);
            return 0;
        }
    RenderConfig::Host().ChangeVideoMode(int(lua_tointeger(L, 1)), int(lua_tointeger(L, 2)),
                                         int(lua_tointeger(L, 3)), int(lua_tointeger(L, 4)),
                                         lua_toboolean(L, 5) != 0, lua_toboolean(L, 6) != 0);
    return 0;
}

int l_VideoModeChangeStatus(lua_State* L)
{
    // Passed to the script as is; the plain host answers 0.
    lua_pushinteger(L, RenderConfig::Host().VideoModeChangeStatus());
    return 1;
}

int l_IsSafeMode(lua_State* L)
{
    lua_pushboolean(L, RenderConfig::Host().IsSafeMode() ? 1 : 0);
    return 1;
}

int l_GetHardwareDeviceID(lua_State* L)
{
    lua_pushinteger(L, lua_Integer(DeviceInfo::GetHardwareId()));
    return 1;
}

// The game window's display mode; before the window exists, the saved display options' size at 60 Hz.
void DesktopMode(int& width, int& height, int& refresh)
{
    // Both the window and its device context must be obtained; failing either one falls through to
    // the fallback below.
    if (HWND window = YOK::Terminal::GetHWND())
    {
        if (HDC dc = GetDC(window))
        {
            width = GetDeviceCaps(dc, HORZRES);
            height = GetDeviceCaps(dc, VERTRES);
            refresh = GetDeviceCaps(dc, VREFRESH);
            ReleaseDC(window, dc);
            return;
        }
    }
    // Without a shell link, the fallback is 0 × 0 at 60 Hz.
    width = height = 0;
    refresh = 60;
    if (IsShellLinkSet())
        GetShellLink().GetResolution(width, height);
}

int l_GetHardwareInfo(lua_State* L)
{
    // Video memory is queried only when the first argument is true; otherwise the field is 0.
    const bool withMemory = lua_toboolean(L, 1) != 0;
    lua_newtable(L);
    const char* gpu = DeviceInfo::GetGpuName();
    // A null GPU name is sent as an empty string, so the field always holds a string.
    lua_pushstring(L, gpu != nullptr ? gpu : "");
    lua_setfield(L, -2, "gpu");
    lua_pushinteger(L, lua_Integer(DeviceInfo::GetHardwareId()));
    lua_setfield(L, -2, "ID");
    lua_pushinteger(L, withMemory ? lua_Integer(DeviceInfo::GetDeviceMemoryMb()) : 0);
    lua_setfield(L, -2, "videomem");
    lua_pushinteger(L, lua_Integer(DeviceInfo::GetVertexShaderVersion()));
    lua_setfield(L, -2, "vertexshader");
    lua_pushinteger(L, lua_Integer(DeviceInfo::GetPixelShaderVersion()));
    lua_setfield(L, -2, "pixelshader");
    int desktopX = 0, desktopY = 0, desktopHz = 60;
    DesktopMode(desktopX, desktopY, desktopHz);
    lua_pushinteger(L, desktopX);
    lua_setfield(L, -2, "desktop_x");
    lua_pushinteger(L, desktopY);
    lua_setfield(L, -2, "desktop_y");
    lua_pushinteger(L, desktopHz);
    lua_setfield(L, -2, "desktop_hz");
    // CProcessorInfo is built on each call, so the CPU is described anew every time.
    const YOK::CProcessorInfo cpu;
    lua_pushstring(L, cpu.GetProcessorDescription().c_str());
    lua_setfield(L, -2, "cpuName");
    lua_pushinteger(L, lua_Integer(cpu.GetProcessorSpeed()));
    lua_setfield(L, -2, "cpuMhz");
    return 1;
}

int l_GetMode(lua_State* L)
{
    int width = 0, height = 0, bits = 0, refresh = 0;
    // A failed lookup returns no values, so the script receives nil for all four.
    if (YOK::Terminal::GetModeInfo(YOK::Terminal::GetMode(), width, height, bits, refresh) == 0)
        return 0;
    lua_pushinteger(L, width);
    lua_pushinteger(L, height);
    lua_pushinteger(L, bits);
    lua_pushinteger(L, refresh);
    return 4;
}

int l_GetDesktopSize(lua_State* L)
{
    lua_pushinteger(L, YOK::Terminal::GetDesktopWidth());
    lua_pushinteger(L, YOK::Terminal::GetDesktopHeight());
    return 2;
}

int l_GetInitialDesktopSize(lua_State* L)
{
    // Reads YOK's initial desktop size, not the Terminal values that GetDesktopSize returns.
    lua_pushinteger(L, YOK::GetInitialDesktopWidth());
    lua_pushinteger(L, YOK::GetInitialDesktopHeight());
    return 2;
}

// Registration list for the qv table; the null pair ends it, as luaL_openlib requires.
const luaL_Reg s_qvFuncs[] = {
    {"Reload", l_Reload},
    {"RecalcShaderVersion", l_RecalcShaderVersion},
    {"ReloadShaders", l_ReloadShaders},
    {"ReloadTextures", l_ReloadTextures},
    {"GetVideoModes", l_GetVideoModes},
    {"ChangeVideoMode", l_ChangeVideoMode},
    {"VideoModeChangeStatus", l_VideoModeChangeStatus},
    {"IsSafeMode", l_IsSafeMode},
    {"GetHardwareDeviceID", l_GetHardwareDeviceID},
    {"GetHardwareInfo", l_GetHardwareInfo},
    {"GetMode", l_GetMode},
    {"GetDesktopSize", l_GetDesktopSize},
    {"GetInitialDesktopSize", l_GetInitialDesktopSize},
    {nullptr, nullptr},
};

} // namespace

// luaL_openlib leaves the qv table on the stack; the pop keeps the caller's stack balanced, and
// the function returns 0 results.
int LuaLoadRenderConfigFuncs(lua_State* L)
{
    luaL_openlib(L, "qv", s_qvFuncs, 0);
    lua_pop(L, 1);
    return 0;
}

} // namespace QV
