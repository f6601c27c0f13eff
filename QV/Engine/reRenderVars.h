#pragma once

// The engine variables the render core reads (integers default 0 unless noted).

#include "luaVars.h"

namespace QV
{
namespace Vars
{
extern ZEK::LuaInt ForceReset;           // qv.ForceReset: a change resets the device
extern ZEK::LuaInt UseCustomDepth;       // qv.UseCustomDepth: INTZ main depth
extern ZEK::LuaInt EvictManagedAtReset;  // qv.EvictManagedAtReset
extern ZEK::LuaInt EvictManagedAtCreate; // qv.EvictManagedAtCreate
extern ZEK::LuaInt ReportDefaultPool;    // qv.ReportDefaultPool: log DEFAULT-pool buffer creation
extern ZEK::LuaInt RenderSingleTriangle; // qv.RenderSingleTriangle: one primitive per draw
extern ZEK::LuaInt PrintRT;              // qv.PrintRT: list the targets in the statistics
extern ZEK::LuaInt Anisotropy;           // qv.Anisotropy
extern ZEK::LuaInt SceneWidth;           // qv.SceneWidth: pixels, or a negative percentage
extern ZEK::LuaInt SceneHeight;          // qv.SceneHeight
extern ZEK::LuaInt Antialiasing;         // qv.Antialiasing: mode of the main target
extern ZEK::LuaInt MeshVertexBufferChunkSizeKb; // config.MeshVertexBufferChunkSizeKb (1024)
extern ZEK::LuaInt MeshIndexBufferChunkSizeKb;  // config.MeshIndexBufferChunkSizeKb (1024)
} // namespace Vars
} // namespace QV
