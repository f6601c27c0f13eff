// Writing a function tree as a binary chunk.
#pragma once

#include "lobject.h"

// Writes the header and the tree of f through w; the first non-zero writer result stops the writing
// and is returned. With strip set, line information, local names and upvalue names are left out.
int luaU_dump(lua_State* L, const Proto* f, lua_Writer w, void* data, int strip);
