#pragma once

// The terrain's transparent pass: water of the visible patches (whole wet 2 x 2 blocks in one draw, shore
// patches with their own triangles) and the influence overlays over the terrain.

#include "qvArchitectMode.h"
#include "reShader.h"

#include <d3d9.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace QV
{

class Camera;
class TerrainVis;

// One water draw: a patch or an aligned block of patches; partial when the area holds dry ground.
struct SplitWaterPatch
{
    uint16_t x = 0;
    uint16_t y = 0;
    uint16_t size = 0;
    uint8_t partial = 0;
};

extern int s_numSplitPatches;
// Lets the water and influence shaders go (the terrain renderer's destruction).
void ReleaseWaterShaders();

// Appends the water draws of the size x size patches from (x, y) (size a power of two up to 16).
void SplitPatch(const TerrainVis& vis, int x, int y, int size, std::vector<SplitWaterPatch>& out);

// Render targets and values of the engine that the water reads; the engine sets them (null: none).
struct WaterTargets
{
    static IDirect3DBaseTexture9* reflection;
    static IDirect3DBaseTexture9* refraction;
    static IDirect3DBaseTexture9* linearDepth;
    static float sunOffset[2];
};

// Whether the overlays show this call; shown keeps the decision between calls. camera null: none.
bool DecideOverlayShown(bool& shown, const Camera* camera);

// Architect-mode stencil and overlay constants before an overlay draw (the game's switches, reGameSwitches.h).
void PrepareOverlayRenderState(RenderDevice* device, int grid, const Camera* camera);

// Parameter handles looked up by name at each load; a missing one stays null and is never set.
class NamedShaderData : public IShaderData
{
  public:
    explicit NamedShaderData(std::initializer_list<const char*> names) : m_names(names), m_handles(names.size()) {}
    void OnShaderLoad(Shader* shader) override;
    bool DeleteOnShaderRelease() override { return true; }
    D3DXHANDLE operator[](size_t i) const { return m_handles[i]; }

  private:
    std::vector<const char*> m_names;
    std::vector<D3DXHANDLE> m_handles;
};

// The water shader's handles, in order.
class WaShaderData : public NamedShaderData
{
  public:
    enum
    {
        WaterBump,
        WaterBump2,
        WaterBump3,
        WaterRefl,
        WaterRefr,
        LinDepth,
        FoamMap,
        HeightFog,
        WaterSpec,
        WaterEnv,
        BullOffset,
        GlobalBump,
        InvRTSize,
        WaterParams
    };
    WaShaderData();
};

// The influence shader's handles, in order.
class InfShaderData : public NamedShaderData
{
  public:
    enum
    {
        GridTexture,
        PaletteTexture,
        TexRemap,
        WaterHeight,
        PatternTexture
    };
    InfShaderData();
};

// The water shader's define string for the current settings (linearDepth: the engine has the texture).
std::string WaterDefines(bool linearDepth);

} // namespace QV
