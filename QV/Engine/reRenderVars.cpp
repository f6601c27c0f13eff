/*
 * Defines each render engine variable declared in the header and binds it to its Lua name. Every
 * one defaults to 0 except the two mesh buffer chunk sizes, which default to 1024.
 */
#include "reRenderVars.h"

namespace QV
{
namespace Vars
{
ZEK::LuaInt ForceReset("qv.ForceReset", 0);
ZEK::LuaInt UseCustomDepth("qv.UseCustomDepth", 0);
ZEK::LuaInt EvictManagedAtReset("qv.EvictManagedAtReset", 0);
ZEK::LuaInt EvictManagedAtCreate("qv.EvictManagedAtCreate", 0);
ZEK::LuaInt ReportDefaultPool("qv.ReportDefaultPool", 0);
ZEK::LuaInt RenderSingleTriangle("qv.RenderSingleTriangle", 0);
ZEK::LuaInt PrintRT("qv.PrintRT", 0);
ZEK::LuaInt Anisotropy("qv.Anisotropy", 0);
ZEK::LuaInt SceneWidth("qv.SceneWidth", 0);
ZEK::LuaInt SceneHeight("qv.SceneHeight", 0);
ZEK::LuaInt Antialiasing("qv.Antialiasing", 0);
// These two sit under the config. prefix, not the qv. prefix the other variables use.
ZEK::LuaInt MeshVertexBufferChunkSizeKb("config.MeshVertexBufferChunkSizeKb", 1024);
ZEK::LuaInt MeshIndexBufferChunkSizeKb("config.MeshIndexBufferChunkSizeKb", 1024);
} // namespace Vars
} // namespace QV
