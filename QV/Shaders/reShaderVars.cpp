/*
 * Defines the shader module's two engine variables and reads other registered variables by name,
 * converting them by their runtime type.
 */
#include "reShaderVars.h"

namespace QV
{
namespace ShaderVars
{
ZEK::LuaBool UseShaderCache("qv.UseShaderCache", true);
ZEK::LuaStr ShaderStatsTarget("config.ShaderStatsTarget", "");

int ReadInt(const char* name, int def)
{
    ZEK::LuaVar* var = ZEK::LuaVar::GetById(name);
    // Checked in this order; a float is truncated toward zero (2.9 gives 2, -2.9 gives -2), and an
    // unknown name or other type gives def.
    if (auto* i = dynamic_cast<ZEK::LuaInt*>(var))
        return i->m_Value;
    if (auto* b = dynamic_cast<ZEK::LuaBool*>(var))
        return b->m_Value ? 1 : 0;
    if (auto* f = dynamic_cast<ZEK::LuaFloat*>(var))
        return int(f->m_Value);
    return def;
}

std::string ReadString(const char* name, const char* def)
{
    if (auto* s = dynamic_cast<ZEK::LuaStr*>(ZEK::LuaVar::GetById(name)))
        return s->m_Value;
    return def;
}
} // namespace ShaderVars
} // namespace QV
