/*
 * Moves the options screen's graphics settings between Lua tables and storage. Resolution and
 * antialiasing go through the game's display options, and nine quality options are kept as strings
 * under the app registry key's GFX sub-key. Load and save both walk kOptions, which pairs each Lua
 * field with its registry value name. Loading builds a nested table. Saving checks the engine
 * fields first, then writes the display options and registry values and flushes the registry.
 */
#include "VodirGFXSettings.h"

#include "Marendo3Hacks.h"

#include <Display/CVodirDisplayManager.h>
#include <Game/CVodirGame.h>
#include <NString.h>
#include <Registry/CBrixRegistryAccessors.h>
#include <Registry/CVodirBrixRegistry.h>
#include <windows.h>
#include <winreg.h>

#include <string>

extern "C"
{
#include "lauxlib.h"
}

namespace VodirMR3Lua
{

namespace
{

const NString kGFXSubKey("\\GFX");

struct GFXOption
{
    const char* field;
    const char* value;
};

// The Lua field name comes first and the registry value name second; they differ for RenderSize,
// Textures, Terrain, Water, Grass and Shadows.
const GFXOption kOptions[] = {
    {"Anisotropy", "Anisotropy"},         {"RenderSize", "SceneRez"},         {"ViewDistance", "ViewDistance"},
    {"Textures", "TextureLevel"},         {"PostProcessing", "PostProcessing"}, {"Terrain", "TerrainQuality"},
    {"Water", "WaterQuality"},            {"Grass", "GrassQuality"},          {"Shadows", "ShadowQuality"},
};

NString GFXKey()
{
    return Brixwin::GetBrixAppRegistryKey() + kGFXSubKey;
}

// When no game exists, the options stay default-constructed.
VideoOptions LoadOptions()
{
    VideoOptions options;
    if (CVodirGame* game = CVodirGame::Get())
        game->LoadDisplayOptions(options, NString(""));
    return options;
}

// Both helpers expect the target table on top of the stack and leave the stack height as they
// found it.
void SetNumber(lua_State* L, const char* field, int value)
{
    lua_pushnumber(L, value);
    lua_setfield(L, -2, field);
}

void SetText(lua_State* L, const char* field, const std::string& value)
{
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, field);
}

} // namespace

int l_LoadGFXSettings(lua_State* L)
{
    const VideoOptions options = LoadOptions();
    lua_newtable(L);

    lua_newtable(L);
    SetNumber(L, "Width", int(options.width));
    SetNumber(L, "Height", int(options.height));
    // Frequency and ColorBits are fixed values and are never read from storage.
    SetNumber(L, "Frequency", 0);
    SetNumber(L, "ColorBits", 32);
    lua_setfield(L, -2, "Engine");

    lua_newtable(L);
    const NString key = GFXKey();
    // Only options present in the registry appear, so a missing value leaves its field nil.
    for (const GFXOption& option : kOptions)
        if (Brixwin::HasBrixRegistryValue(key, NString(option.value), HKEY_CURRENT_USER))
            SetText(L, option.field, GetBrixRegistryString(key, NString(option.value), HKEY_CURRENT_USER).GetUTF8());
    SetText(L, "Antialiasing", Marendo3Hacks::ConvertAALevelToPrefsString(options.antiAliasing));
    SetText(L, "Details", "Custom");
    SetText(L, "RenderPath", "GPU_DX9");
    lua_setfield(L, -2, "Options");
    return 1;
}

int l_SaveGFXSettings(lua_State* L)
{
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TTABLE);
    lua_getfield(L, 1, "Width");
    lua_getfield(L, 1, "Height");
    lua_getfield(L, 2, "Antialiasing");
    // Stack slots of the three values fetched above, which sit after the two argument tables.
    const int width = 3, height = 4, aa = 5;
    // Checked before anything is saved.
    if (!lua_isnil(L, width))
        (void)luaL_checkint(L, width);
    if (!lua_isnil(L, height))
        (void)luaL_checkint(L, height);
    // A missing Antialiasing field is saved as "Off", so leaving it out turns antialiasing off
    // rather than keeping the stored level.
    const char* aaText = lua_isnil(L, aa) ? "Off" : luaL_checkstring(L, aa);

    if (CVodirGame* game = CVodirGame::Get())
    {
        VideoOptions options;
        game->LoadDisplayOptions(options, NString(""));
        // A missing width or height keeps the loaded value.
        if (!lua_isnil(L, width))
            options.width = uint32_t(lua_tonumber(L, width));
        if (!lua_isnil(L, height))
            options.height = uint32_t(lua_tonumber(L, height));
        options.antiAliasing = uint32_t(Marendo3Hacks::ConvertPrefsStringToAALevel(aaText));
        game->SaveDisplayOptions(options, NString(""));
    }

    const NString key = GFXKey();
    for (const GFXOption& option : kOptions)
    {
        lua_getfield(L, 2, option.field);
        const int type = lua_type(L, -1);
        // Numbers are stored in their string form; fields of any other type leave the registry
        // value as it was.
        if (type == LUA_TSTRING || type == LUA_TNUMBER)
            SetBrixRegistryString(key, NString(option.value), NString(lua_tostring(L, -1)), HKEY_CURRENT_USER);
        lua_pop(L, 1);
    }
    // Flushes the user hive so the writes above reach storage before the call returns.
    RegFlushKey(HKEY_CURRENT_USER);
    return 0;
}

} // namespace VodirMR3Lua
