#pragma once

// The process-wide table of terrain types that the type maps index, read from the script table
// TerrainTextures.terrains, with an index remap for the renderer (and change flags it reads and clears) and
// named remap tables for the types that object surfaces write.

#include "stlIString.h"

#include <map>
#include <string>
#include <vector>

namespace ZEK
{

class TerrainTextures
{
  public:
    struct Props
    {
        std::string name;
        std::string diffuse;
        std::string normal;
        std::string specular;
        std::string envmap;
        std::string editorImage;
        float tiles = 4.0f;
        int angle = 0;
        bool vertical = false;
        bool selfIllum = false;
        bool preDrawnTerrain = false;
        bool noAO = false;
        int normalmapImportance = 0;
        int specularmapImportance = 0;
        int specularColor = 0;
    };

    static void Load();
    static int GetTerrainsCount();
    // The entry the type is remapped to; null for a type outside the table.
    static const Props* GetProps(int type);
    // First type whose entry has the name (any case); 0, logged when an entity is named, when none has.
    static int GetTerrainIndex(const YOK::istring& name, const char* entity);
    // Reads and clears the type's change flag; false outside the table.
    static bool GetTerrainDirtyFlag(int type);
    static void RemapIndex(int type, int target);
    static void ResetRemapping();
    static void AddRemap(const char* name, std::map<int, int>& table);
    static void SetCurrentRemap(const char* name);
    // The current named table's value for the type as a signed 8-bit number, or the type itself.
    static int GetTerrainIndexMapped(signed char type);
    // Empties the table and the remaps.
    static void Done();
};

} // namespace ZEK
