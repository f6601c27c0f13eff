#pragma once

// Engine exports of the realm's environment: fog, sun, sky and environment colours, far plane, shadow,
// desaturation, post-processing, bloom, SSAO, shader debug constants, cubemap and reverb, all held by the
// realm's scene parameters and timed on game time.

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// Ends with a null entry; joined into the game export table.
extern const luaL_Reg EnvironmentExportFunc[];

} // namespace ZEK
