#pragma once

// Script functions that reload entity art and textures while the game runs: "ReloadEntity",
// "ReloadEntityComponent", "ReloadTexture" and "UnloadTexture".

#include <string>

extern "C"
{
#include "lua.h"
}

namespace ZEK
{
class Entity;
}

namespace QV
{

void LuaLoadReloadFuncs(lua_State* L);

// Whether "ReloadEntity" of the file name reloads the entity: its first (length - 15) characters, ignoring case;
// a shorter file name must equal the whole entity name.
bool ReloadNameMatches(const char* entityName, const std::string& fileName);

// What the reloads do; the engine's by default (tests record them).
struct ReloadActions
{
    // Waits for the frame being built and drops both frame descriptors.
    void (*stopFrames)() = nullptr;
    // Clears the render-object collector, then uncaches the state.
    void (*uncache)(ZEK::Entity* entity, int state, bool meshes) = nullptr;
};
// Null members restore the engine's.
void SetReloadActions(const ReloadActions& actions);

} // namespace QV
