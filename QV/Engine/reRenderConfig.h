/*
 * Declares RenderConfig, a static holder of the renderer's variables and derived values, along
 * with the adapter inquiry, the video-mode collector and the interface to the engine. ConfigVar
 * wraps a Lua variable so that each change sets an atomic flag, which RenderConfig::Reset later
 * takes. RenderConfigHost is how Reset and the qv script functions reach the engine, and its
 * defaults do nothing. LimitMaxInstanceCap and three change callbacks keep the cached instancing
 * cap in line with the adapter and the instancing method.
 */
#pragma once

// The renderer's engine variables (qv.*), the values derived from them once per render-loop turn, the
// instancing limit from the adapter's shader model, and the script table "qv".

#include "luaVars.h"
#include "crStrID.h"
#include "qvForward.h"

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <d3d9.h>

// A forward declaration keeps the Lua headers out of the files that include this one.
struct lua_State;

namespace QV
{

// An engine variable whose change flag is atomic: the script thread raises it after storing the value
// (release), the single consumer takes it (acquire).
template <class Base> class ConfigVar : public Base
{
  public:
    // Forwards any value type Base accepts. Base always gets OnChange as its callback, and the
    // caller's callback is kept for OnChange to call, so the flag is set before user code runs.
    template <class T>
    ConfigVar(const char* name, T value, ZEK::LuaVar::Callback callback = nullptr)
        : Base(name, value, &ConfigVar::OnChange), m_pUserCallback(callback)
    {
    }

    // True once after each change; clears the flag.
    bool TakeChanged() { return m_changed.exchange(false, std::memory_order_acq_rel); }
    // Peeks without clearing, for readers that must not consume the change Reset is waiting for.
    bool IsChanged() const { return m_changed.load(std::memory_order_acquire); }
    // Raises the flag and calls the callback, the value unchanged.
    void Raise() { this->Touch(); }

  private:
    // The static_cast relies on var being this ConfigVar, which holds because OnChange is
    // registered only by this constructor.
    static void OnChange(ZEK::LuaVar* var)
    {
        auto* self = static_cast<ConfigVar*>(var);
        self->m_changed.store(true, std::memory_order_release);
        if (self->m_pUserCallback != nullptr)
            self->m_pUserCallback(var);
    }

    // Null when no callback was given; a change then only sets the flag.
    ZEK::LuaVar::Callback m_pUserCallback;
    // Starts false, so a variable counts as changed only after its first change or Raise.
    std::atomic<bool> m_changed{false};
};

using CfgInt = ConfigVar<ZEK::LuaInt>;
using CfgFloat = ConfigVar<ZEK::LuaFloat>;
using CfgStr = ConfigVar<ZEK::LuaStr>;

// What the configuration asks of the engine; the engine registers itself, the plain host answers "nothing".
class RenderConfigHost
{
  public:
    // Each default answers as an engine without terrain, realm or device would, so Reset defers or
    // skips its work against the plain host.
    virtual ~RenderConfigHost() = default;
    // Reset asks this before InvalidateTerrainBakedTex and InvalidateTerrainLOD; false makes it
    // raise the flag again or drop the change.
    virtual bool HasTerrain() { return false; }
    virtual void InvalidateTerrainBakedTex() {}
    virtual void InvalidateTerrainLOD() {}
    // False makes Reset raise the grass flags again instead of calling InvalidateAllGrass.
    virtual bool HasRealm() { return false; }
    // The grass of the whole map is built again.
    virtual void InvalidateAllGrass() {}
    // Called by Reset with qv.Wireframe != 0 on a reload or a change.
    virtual void SetWireframe(bool) {}
    // Called by the script function qv.RecalcShaderVersion.
    virtual void RecalcShaderVersion() {}
    // Called by qv.ChangeVideoMode once its first four arguments are checked as numbers.
    virtual void ChangeVideoMode(int /*width*/, int /*height*/, int /*bits*/, int /*refresh*/, bool /*fullscreen*/,
                                 bool /*vsync*/)
    {
    }
    // Handed to scripts unchanged by qv.VideoModeChangeStatus.
    virtual int VideoModeChangeStatus() { return 0; }
    virtual bool IsSafeMode() { return false; }
    // The Direct3D object of the render device with a reference for the caller; null without a device.
    virtual IDirect3D9* GetDirect3D() { return nullptr; }
};

// One merged display mode, as returned by CollectVideoModes and turned into a script table by
// qv.GetVideoModes.
struct ResolutionInfo
{
    int width = 0;
    int height = 0;
    int colorBits = 0;
    // Never empty in CollectVideoModes' results, since each entry is created together with its
    // first rate.
    std::vector<int> refreshRates;
};

// One display mode by index; false past the last.
using ModeEnumerator = std::function<bool(int index, int& width, int& height, int& bits, int& refresh)>;

// The modes at least minWidth × minHeight with colour bits in the list, merged by (width, height, bits),
// sorted by bits, width, height; the refresh rates of each ascending and distinct.
std::vector<ResolutionInfo> CollectVideoModes(int minWidth, int minHeight, const std::vector<int>& bits,
                                              const ModeEnumerator& modes);

// Clamps a requested cap by adapter, render path and instancing method, inquiring the adapter on
// first use.
int LimitMaxInstanceCap(int requested);
// Fills the cached pixel shader version and limit flag from adapter 0; with no Direct3D object at
// all, the version becomes 0.
void InquireDevice();
// The inquiry's result from given capabilities (the adapter's caps and identifier).
void ApplyDeviceCaps(const D3DCAPS9& caps, const D3DADAPTER_IDENTIFIER9& id);

// Change callbacks registered on qv.RenderPath, qv.MaxInstanceCap and qv.InstancingMethod; none
// reads its argument.
void RenderPathChanged(ZEK::LuaVar* var);
void InstanceCapChanged(ZEK::LuaVar* var);
void InstancingMethodChanged(ZEK::LuaVar* var);

// Opens the table qv with the script functions and leaves the stack as it found it.
int LuaLoadRenderConfigFuncs(lua_State* L);

// All members are static, so there is one configuration per process, shared by the threads that
// write variables and the one that runs Reset.
class RenderConfig
{
  public:
    // Runs the scripts' ApplyOptions, then enforces the adapter's instancing limit.
    static void Init();
    // Takes the change flags and applies them through the host; with Reload set, every step acts
    // whatever its flag.
    static void Reset();
    // Both are empty: RenderConfig keeps no device and has nothing to release.
    static void SetDevice(RenderDevice*) {}
    static void Done() {}

    // Null restores the plain host. The host must outlive its registration.
    static void SetHost(RenderConfigHost* host);
    // Never null: the plain host stands in when none is registered.
    static RenderConfigHost& Host();
    // Forgets the adapter inquiry (the next user asks again).
    static void ResetDeviceInquiry();

    // Derived values. The four numbers are applied on the render thread and read while frames are built.
    static YOK::StrID RenderPath;
    static std::atomic<int> Shadowmap;
    static std::atomic<int> WaterReflection;
    static std::atomic<int> WaterRefraction;
    static std::atomic<int> MaxInstanceCap;
    // Set at start and by qv.Reload, cleared at the end of each Reset.
    static std::atomic<bool> Reload;
    // Incremented by Reset and qv.ReloadShaders; nothing in this code lowers it.
    static std::atomic<int> ShadersVersion;
    static int GridReady;

    // Variables.
    static CfgInt Dtm;
    // The _uncached suffix marks the script-set value; Reset copies it into the atomic of the same
    // name without the suffix.
    static CfgInt Shadowmap_uncached;
    static CfgInt ShadowmapSize;
    static CfgInt ShowShadowmap;
    static CfgInt ShowDepthBuffer;
    static CfgInt ShadowmapDepth;
    static CfgInt ShadowOnTerrain;
    static CfgInt ShadowOnWater;
    static CfgInt ShadowFromTerrain;
    static CfgInt ShadowFromTransparent;
    static CfgFloat ShadowRange;
    static CfgInt SoftShadows;
    static CfgInt DisableShadowPixelshader;
    static CfgFloat NormalmapRange;
    static CfgInt TerrainAABB;
    static CfgInt MapObjects;
    static CfgInt Outsiders;
    static CfgInt RenderTerrain;
    static CfgInt RenderTerrainBaked;
    static CfgInt RenderTerrainSplats;
    static CfgInt TerrainTexture;
    static CfgInt TerrainLayerShadowing;
    static CfgInt TerrainDebugDraw;
    static CfgInt TerrainIsoRender;
    static CfgInt RenderBSpheres;
    static CfgInt RenderOBBs;
    static CfgInt RenderTerrainCursor;
    static CfgInt DisableSunColor;
    static CfgInt DisableBackColor;
    static CfgInt DisableSkyColor;
    static CfgInt DisableSkySprites;
    static CfgInt TerrainNormalmapImportance;
    static CfgInt TerrainSpecularmapImportance;
    static CfgInt TerrainTexturePriority;
    static CfgInt ShowSurfaces;
    static CfgInt ForceGlossMapsOff;
    static CfgInt ForceFlatNM; // defined for the scripts; nothing reads it
    static CfgInt ForceTerrainAmbientOcclusionOff;
    static ZEK::LuaInt& RenderSingleTriangle;
    static CfgInt MaxObjectLights;
    static CfgInt ShowBlockPass;
    static CfgInt ShowCollisions;
    static CfgInt ShowBuildSurfaces;
    static CfgInt ShowSelectionCollisions;
    static CfgInt Wireframe;
    static CfgInt EnablePostprocess;
    static CfgStr strRenderPath;
    static CfgStr Postprocess;
    // Reset invalidates the baked terrain texture on its change, retried until a terrain exists.
    static CfgInt UseBakedTerrain;
    static CfgFloat BakedBlendStart;
    static CfgFloat BakedBlendEnd;
    static CfgInt MapRenderObjects;
    static CfgInt RenderParticles;
    static CfgInt SimulateParticles;
    static CfgInt SoftParticles;
    static ZEK::LuaInt& Antialiasing;
    static ZEK::LuaInt& Anisotropy;
    static CfgInt RenderUnfocused;
    static CfgInt SortPatches;
    static CfgInt ObjectBillboards;
    static CfgInt ObjectBillboardsReflection;
    static CfgFloat BillboardDistanceModifier;
    static CfgFloat LODDistanceModifier;
    static CfgFloat DistanceModifier;
    // Its callback and Reset both store its clamped value in MaxInstanceCap.
    static CfgInt MaxInstanceCap_uncached;
    static CfgInt MaxParticles;
    static CfgFloat ParticleMinLODDistance;
    static CfgFloat ParticleMaxLODDistance;
    static CfgInt ParticlesFPS;
    static CfgInt PartShutdownTime;
    static CfgInt SkyboxZRange;
    static CfgInt InterfaceInScreenshot;
    static CfgInt MaxTrails;
    static CfgInt MaxTrailLength;
    static CfgInt MaxVisHeight;
    static CfgInt MipmapLodBias;
    static CfgInt UseLinearColor;
    static CfgInt AngleSunHeight;
    static CfgInt AngleSunWidth;
    static CfgFloat NearZ;
    static CfgFloat FovX;
    static CfgInt EnableZPass;
    static CfgInt ZPass;
    static CfgInt ZPassRenderOps;
    static CfgFloat ZPassThreshold;
    static CfgInt TreeWind;
    static CfgInt GrassWind;
    static CfgInt WaterWind;
    static CfgInt TreeWindPeriod;
    static CfgInt GrassWindPeriod;
    static CfgInt WaterWindPeriod;
    static CfgInt TreeWindCoefX;
    static CfgInt TreeWindCoefY;
    static CfgInt GrassWindCoefX;
    static CfgInt GrassWindCoefY;
    static CfgInt WaterWindCoefX;
    static CfgInt WaterWindCoefY;
    static CfgInt WindGameTime;
    static CfgInt ParticlesGameTime;
    static CfgInt BuildTerrainLOD;
    // A change invalidates terrain LOD in Reset only while a terrain exists; otherwise only a
    // reload is carried forward.
    static CfgInt UseTerrainLOD;
    static CfgFloat LODToleranceTerrain;
    static CfgInt LODSkirts;
    static CfgInt MinTerrainLOD;
    static CfgInt MaxTerrainLOD;
    static CfgInt UseObjectLOD;
    static CfgInt LODToleranceObjects;
    static CfgInt RenderGrass;
    // A change to this or to GrassDensity makes Reset rebuild all grass, once, when a realm
    // exists.
    static CfgInt SinglePassGrass;
    static CfgInt GrassFadeRangeMin;
    static CfgInt GrassFadeRangeMax;
    static CfgInt GrassDeviation;
    static CfgInt MaxGrassSlots;
    static CfgInt GrassVertexBufferSize;
    static CfgInt GrassIndexBufferSize;
    static CfgInt GrassDensity;
    static CfgInt WaterAnimType;
    static CfgInt WaterAnimDuration;
    static CfgInt WaterAnimFrames;
    static CfgStr WaterFilename;
    static CfgInt RenderWater;
    static CfgFloat WaterClipPlaneOffset;
    static CfgInt CullReflection;
    static CfgInt WaterRefraction_uncached;
    static CfgInt WaterReflection_uncached;
    static CfgInt ReflectionRenderTargetSize;
    static CfgInt RefractionRenderTargetSize;
    static CfgInt WaterFresnel;
    static CfgInt WaterSpecular;
    static CfgInt WaterShadow;
    static CfgInt WaterFoam;
    static CfgInt RenderHorizonWater;
    static CfgInt RenderHorizonSeabed;
    static ZEK::LuaInt& PrintRT;
    static CfgInt SaveShaderState;
    static CfgInt PauseRQ;
    static CfgInt CRTextDistance;
    static ZEK::LuaInt& EvictManagedAtReset;
    static ZEK::LuaInt& EvictManagedAtCreate;
    static ZEK::LuaInt& UIL_NumVertices;
    static ZEK::LuaInt& UIL_DoGrow;
    static CfgInt FpsCounter;
    static CfgInt FpsCounterPos;
    static CfgInt FpsCounterSpan;
    static CfgInt MaxFps;
    static CfgInt EnablePreciseSelection;
    static CfgInt ObjAnimDefaultCrossfadeTime;
    static CfgFloat SceneThreshold;
    static CfgFloat ReflectionThreshold;
    // Picks the cap in LimitMaxInstanceCap and may be forced to 0 by ForceInstancingForAdapter.
    static CfgInt InstancingMethod;
    static CfgInt MinRopsToInstance;
    static CfgInt MaxRopVertsToInstance;
    static ZEK::LuaInt& UseCustomDepth;
    static ZEK::LuaInt& SceneWidth;
    static ZEK::LuaInt& SceneHeight;
    static CfgInt UseGPUScreenshotAccumulation;
    static CfgInt ShowInfluenceGrid;
    static CfgInt ShadowMaxPoints;
    static CfgInt PostProcSubdivision;
    static CfgInt TestPostProcAllocationFailure;
    static CfgInt PostProcPhases;
    static CfgInt TestGrassScanRadius;
    static CfgInt PrecacheTextures;
    static CfgInt TerrainUseSmartBlur;
    static CfgInt DrawTerrainGrid;
    static CfgInt TerrainCloudsShadow;
    static CfgInt ObjectCull;
    static CfgInt RenderStatistics;
    static CfgInt StatsInterval;
    static CfgInt DisableDiffuseMaps;
    static CfgInt DisableNormalMaps;
    static CfgInt DisableGlossMaps;
    static CfgInt DisableAOMaps;
    static CfgInt DisableSIMaps;
    static CfgInt DisableRimLight;
    static CfgInt DisableEyeSpecular;
    static CfgInt DisableEnvMap;
    static CfgStr ShowSurfacesType;
    static CfgInt ShowSurfacesDepthTest;
    static CfgStr ForceMode;
    static CfgInt CountPointLights;
    static CfgInt MaxTerrainLights;
    static CfgInt ShowCollisionsRange;
    static CfgInt ShowSpots;
    static CfgInt ShowDebugInfo;
    static CfgInt ObjectBlending;
    static CfgInt DisableUILayer;
    static CfgFloat ShadowSpheresMul;
    static CfgInt TrailSamplingTime;
    static CfgInt RenderTrails;
    static CfgInt HeightFog;
    static CfgInt HeightFogThreshold;
    static CfgInt RenderDecals;
    static CfgStr ShowRT;
    static CfgInt ShowRTSize;
    static CfgInt FogStart;
    static CfgInt FogEnd;
    static CfgInt FarZ;
    static CfgInt SunColor;
    static CfgInt SunBackColor;
    static CfgInt SkyColor;
    static CfgInt FogColor;
    static CfgInt ShadowDarkness;
    static CfgStr Skybox;
    static CfgInt ObjectLODCapMin;
    static CfgInt ObjectLODCapMax;
    static CfgInt MaxTimers;
    static CfgInt RCounters;
    static CfgInt DetailReport;
    static CfgInt NewTerrainShadow;
    static CfgInt NoAdditionalShadowPrecision;
    static CfgInt DecalVBStartSize;
    static CfgInt DecalVBGrowStep;
    static CfgInt DecalIBStartSize;
    static CfgInt DecalIBGrowStep;
    static CfgInt ShadowmapGprs;
    static CfgInt SceneGprs;
    static CfgInt PostprocessGprs;
    static CfgInt BillboardGprs;
    static CfgInt TerrainGprs;
    static CfgInt TransparentGprs;
    static CfgInt PostprocBeforeScale;
    // Indexed 0 to 3 for qv.LOD2Distance through qv.LOD16Distance.
    static CfgFloat LODDistance[4];
};

} // namespace QV
