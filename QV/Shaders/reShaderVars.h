#pragma once

// Engine variables of the shader module: the two it defines, and a reader for those the render engine
// defines (read by name, their documented defaults until they exist).

#include "luaVars.h"

#include <string>

namespace QV
{
namespace ShaderVars
{
extern ZEK::LuaBool UseShaderCache;   // qv.UseShaderCache (true): hash, pack and missing list in use
extern ZEK::LuaStr ShaderStatsTarget; // config.ShaderStatsTarget ("")

// The integer value of a registered int, bool or float variable, else def.
int ReadInt(const char* name, int def);
// The text of a registered string variable, else def.
std::string ReadString(const char* name, const char* def);
} // namespace ShaderVars
} // namespace QV
