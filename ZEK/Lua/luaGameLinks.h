#pragma once

// What the script host reaches of the game layers above it (objects, entities, grids, the realm's terrain, the
// game shell). Those layers install their functions here at start-up; an unset link behaves as "nothing
// there": no object twin (nil), no entity, no grid, ground height 0, no editable data.

#include "crStrID.h"

struct lua_State;
class CVodirEvent;

namespace ZEK
{

class GameObject;
class Entity;
class Grid;

struct LuaGameLinks
{
    // Pushes the object's script twin (exactly one value).
    void (*pushLuaObject)(lua_State* L, GameObject* object) = nullptr;
    // The entity registered under the name, or null.
    Entity* (*getEntity)(const YOK::StrID& name) = nullptr;
    // The entity shown for the object: its shape-shifter entity, else its static class's; null when none.
    Entity* (*getObjectEntity)(GameObject* object) = nullptr;
    // The grid userdata block at the index, or null; never raises.
    Grid** (*checkGrid)(lua_State* L, int index) = nullptr;
    // Terrain surface height of the current realm at (x, y).
    int (*getSurfaceHeight)(int x, int y) = nullptr;
    // The game's editable-data switch: script errors go to the framework's logger instead of the console.
    bool (*getUseEditableData)() = nullptr;
};

LuaGameLinks& GetLuaGameLinks();

} // namespace ZEK
