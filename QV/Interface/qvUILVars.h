#pragma once

// The engine variables of the interface drawing layer.

#include "luaVars.h"

namespace QV
{
namespace UILVars
{
extern ZEK::LuaInt TextureWidth;  // qv.uiTextureWidth (2048): atlas width, read by Init
extern ZEK::LuaInt TextureHeight; // qv.uiTextureHeight (1024)
extern ZEK::LuaInt NumVertices;   // qv.UIL_NumVertices (1024): the least vertex buffer size
extern ZEK::LuaInt DoGrow;        // qv.UIL_DoGrow (1): the vertex buffer may grow
} // namespace UILVars
} // namespace QV
