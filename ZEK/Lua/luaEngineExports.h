#pragma once

// Engine exports for diagnostics and the entity store: script stacks, entity names, boxes, sizes, states,
// animation speed modifiers and spot names, plus the user name, command line and host paths.

#include "crBox.h"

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

// The render engine and particle manager, installed by the renderer; unset: no frames, no particles.
struct LuaRenderLinks
{
    int (*frameNo)() = nullptr;
    int (*frameMark)() = nullptr;
    void (*requestBillboards)() = nullptr;
    // The camera's view offset: x / (width * 512), y / (height * 512).
    void (*setViewOffset)(float x, float y) = nullptr;
    void (*particlesReload)() = nullptr;
    int (*getParticleDetail)() = nullptr;
    void (*setParticleDetail)(int level) = nullptr;
    // A free-standing particle render object at the point in metres; false when the definition makes none.
    bool (*placeParticle)(const char* name, float x, float y, float z) = nullptr;
    // The drawn terrain's texture layers are rebuilt.
    void (*markTerrainLayersDirty)() = nullptr;
    // The sky renderer's sprite list: a new record's id (the number of sprites ever added before it), or -1 when
    // none was added; removing keeps the order of the others, an unknown id changes nothing.
    int (*addSkySprite)(const char* texture, const YOK::Box& a, const YOK::Box& b, const int values[4],
                        int blend) = nullptr;
    void (*removeSkySprite)(int id) = nullptr;
    void (*clearSkySprites)() = nullptr;
    // The per-class shadow-bias values are read from the scripts again.
    void (*reloadShadowBias)() = nullptr;
    // Shader precompilation, posted to the render thread.
    void (*requestShaders)() = nullptr;
    // The low-level texture table to the log.
    void (*texLLDump)() = nullptr;
    // The post-processing predicates by name.
    bool (*getPostProcPredicate)(const char* name) = nullptr;
    void (*setPostProcPredicate)(const char* name, bool value) = nullptr;
};
LuaRenderLinks& GetLuaRenderLinks();

// Ends with a null entry; joined into the global export table.
extern const luaL_Reg EngineGlobalExportFunc[];
// Ends with a null entry; joined into the game export table.
extern const luaL_Reg EngineGameExportFunc[];

} // namespace ZEK
