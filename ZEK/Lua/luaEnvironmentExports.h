#pragma once

// Engine exports of the realm's environment: fog, sun, sky and environment colours, far plane, shadow,
// desaturation, post-processing, bloom, SSAO, shader debug constants, cubemap and reverb, all held by the
// realm's scene parameters and timed on game time.

#include <string>

extern "C"
{
#include "lauxlib.h"
}

namespace ZEK
{

// The renderer's sky and near plane, installed by the renderer; unset: nothing prefetched, nothing shown.
struct LuaSkyLinks
{
    void (*prefetch)(const char* name) = nullptr;
    bool (*prefetchDone)() = nullptr;
    std::string (*prefetchedName)() = nullptr;
    void (*setName)(const char* name, int time, int alpha, bool flag) = nullptr;
    void (*reset)() = nullptr;
    // qv.NearZ, renderer units.
    float (*nearZ)() = nullptr;
};
LuaSkyLinks& GetLuaSkyLinks();

// Ends with a null entry; joined into the game export table.
extern const luaL_Reg EnvironmentExportFunc[];

} // namespace ZEK
