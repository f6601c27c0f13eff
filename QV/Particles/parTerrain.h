#pragma once

// The loaded map's height queries for the particle behaviours, in whole centimetres. Without a loaded map the
// heights are 0 and the ground is flat.

#include <d3dx9math.h>

namespace QV::Particles
{

// Metres to the map's centimetres: (int)(metres × 100 + 0.1), kept inside the int range.
int ToCentimetres(float metres);
int TerrainHeightAt(int x, int y);
int WaterHeightAt(int x, int y);
// The larger of the terrain and the water height.
int SurfaceHeightAt(int x, int y);
// The highest walkable surface at the point (0 without a map).
int WalkableHeightAt(int x, int y);
D3DXVECTOR3 TerrainNormalAt(int x, int y);

// Tests and tools: replaces the map's answers; null restores them.
struct TerrainQueries
{
    int (*terrain)(int x, int y) = nullptr;
    int (*water)(int x, int y) = nullptr;
    int (*walkable)(int x, int y) = nullptr;
    D3DXVECTOR3 (*normal)(int x, int y) = nullptr;
};
void SetTerrainQueries(const TerrainQueries* queries);

} // namespace QV::Particles
