#pragma once

// The script table "terrain": queries, edits and map files of the current realm's terrain.

extern "C"
{
#include "lua.h"
}

namespace YOK
{
struct Box;
struct Point;
} // namespace YOK

namespace ZEK
{

class Terrain;

// What the table asks of the terrain renderer; the renderer installs it while a terrain is rendered.
class ITerrainRendererLink
{
  public:
    virtual ~ITerrainRendererLink() = default;
    virtual bool TestForWater(const YOK::Box& box) = 0;
    virtual bool TestPointForWater(const YOK::Point& p, int level) = 0;
    virtual void SaveBakedTerrainToFile(const char* path) = 0;
    virtual void SaveBakedTerrainNMapToFile(const char* path) = 0;
    virtual void SaveBakedTexture(const char* prefix) = 0;
    virtual void LoadBakedTexture(const char* prefix) = 0;
    virtual void MarkLayersDirty() = 0;
    virtual void RecreateLOD() = 0;
    virtual void InvalidateBakedTerrain() = 0;
    // The ambient-occlusion texture: computed for the terrain and encoded in memory, or read from prefix "ao.dds".
    virtual void SaveAOTexture(const char* prefix, Terrain& terrain) = 0;
    virtual void LoadAOTexture(const char* prefix) = 0;
};
// Null: no terrain is rendered, and the renderer functions answer false or do nothing.
void SetTerrainRendererLink(ITerrainRendererLink* link);
ITerrainRendererLink* GetTerrainRendererLink();

// Opens the global table "terrain".
void LoadLuaTerrainFuncs(lua_State* L);

} // namespace ZEK
