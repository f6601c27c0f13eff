#pragma once

// Random-map steps done in native code: prefabs stamped into the type maps, prefab objects, cliffs fitted along
// chains of cliff cells, and the ramp score, line and lowering steps.

extern "C"
{
#include "lua.h"
}

namespace ZEK
{

// How far a cell may stand above its processed neighbours before the allowed rise reaches stepHigh.
struct CRampSmoother
{
    float excessRange = 0.0f;
    float stepLow = 0.0f;
    float stepHigh = 0.0f;
};

// The prefab object: the type bytes (width x height, row-major) with the size they were made for.
struct Prefab
{
    unsigned char* data = nullptr;
    int width = 0;
    int height = 0;
};

// Registers "ZEK.prefab" and the globals PrefabCreate, PlaceCliffs, InvalidateTerrain, PrefabApply,
// CalculateRamps, GenerateRamp and CutRampLines.
void InitRandomMap(lua_State* L);

int l_PrefabGc(lua_State* L);
int l_ApplyPrefabTerrain(lua_State* L);

} // namespace ZEK
