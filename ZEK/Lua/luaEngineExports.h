#pragma once

// Engine exports for diagnostics and the entity store: script stacks, entity names, boxes, sizes, states,
// animation speed modifiers and spot names, plus the user name, command line and host paths.

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// The application's cursor state and the render device, installed by the application; unset: nothing shown.
struct LuaCursorLinks
{
    void (*setApp)(const char* file) = nullptr;
    // Null: no interface cursor, so the application cursor shows again.
    void (*setUI)(const char* file) = nullptr;
    void (*setWait)(bool on) = nullptr;
    void (*setWaitFile)(const char* file) = nullptr;
    const char* (*get)() = nullptr;
    bool (*isVSync)() = nullptr;
};
LuaCursorLinks& GetLuaCursorLinks();

// Ends with a null entry; joined into the global export table.
extern const luaL_Reg EngineGlobalExportFunc[];
// Ends with a null entry; joined into the game export table.
extern const luaL_Reg EngineGameExportFunc[];

} // namespace ZEK
