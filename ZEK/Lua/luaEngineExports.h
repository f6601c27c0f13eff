#pragma once

// Engine exports for diagnostics and the entity store: script stacks, entity names, boxes, sizes, states,
// animation speed modifiers and spot names, plus the user name, command line and host paths.

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// Ends with a null entry; joined into the global export table.
extern const luaL_Reg EngineGlobalExportFunc[];
// Ends with a null entry; joined into the game export table.
extern const luaL_Reg EngineGameExportFunc[];

} // namespace ZEK
