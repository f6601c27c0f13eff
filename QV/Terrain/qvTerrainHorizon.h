#pragma once

// Sheets of water and seabed beyond the map's edges, in the four side and four corner directions, at the water
// level found along the matching edges.

#include "reRenderConfig.h"

#include <d3dx9math.h>

namespace ZEK
{
class Terrain;
}

namespace QV
{

class ShaderEnv;
class Terrain;

struct HorizonLevels
{
    static constexpr int NoSeabed = 9000000;
    int water[8] = {};
    int seabed[8] = {NoSeabed, NoSeabed, NoSeabed, NoSeabed, NoSeabed, NoSeabed, NoSeabed, NoSeabed};
    int horizon = 0;
};

extern CfgInt s_lvHorizonWaterRange; // "qv.HorizonWaterRange"

// The edge scan over a game terrain.
HorizonLevels ScanHorizonEdges(const ZEK::Terrain& terrain);

void InitHorizonWater();
void DoneHorizonWater();
void InvalidateHorizonWater();
void RenderHorizonWater(ShaderEnv* env);
void RenderHorizonSeabed(ShaderEnv* env);
int GetHorizonWaterLevel();
// The levels of the last scan (all zero before one).
const HorizonLevels& GetHorizonLevels();
// The renderer's terrain object; nothing is drawn without one or while it sees no water.
void SetHorizonTerrain(const Terrain* terrain);
// The optimised water path carries the sky colour (x, y, z) in the fourth components of the sun direction, the
// sun colour and the height fog, in that order.
struct HorizonSceneVectors
{
    D3DXVECTOR4 sunDir, sunColour, heightFog;
};
HorizonSceneVectors PackHorizonSkyColour(ShaderEnv& env);
// The 240 (u, v) vertices of the sheet strip.
const float* GetHorizonGrid();

} // namespace QV
