// Reloading entity art and textures from scripts.
#include "qvReload.h"

#include "qvEntity.h"
#include "qvUIL.h"
#include "reEngine.h"
#include "reRenderObjGC.h"
#include "reTextureManager.h"

#include "LuaCTypes.h"
#include "luaQVArgs.h"
#include "luaError.h"
#include "zekEntity.h"
#include "zekEntityManager.h"

#include <strings.h>

#include <string>

namespace QV
{

namespace
{

// Matched case-insensitively against the start of a script path by AppDataRemainder.
constexpr const char* kAppData = "appdata/";
// ReloadNameMatches drops this many characters from the end of a file name before comparing it
// with an entity name.
constexpr size_t kSuffixLength = 15;

// Does nothing while no render engine exists; otherwise waits for the frame being built before
// cleaning up the frames.
void EngineStopFrames()
{
    if (g_pRenderEngine != nullptr)
    {
        g_pRenderEngine->WaitBuildingFinish(true);
        g_pRenderEngine->CleanupFrames();
    }
}

// Clears the render-object collector, when there is one, before asking the entity to uncache the
// state.
void EngineUncache(ZEK::Entity* entity, int state, bool meshes)
{
    if (g_pRenderEngine != nullptr && g_pRenderEngine->GetRenderObjGC() != nullptr)
        g_pRenderEngine->GetRenderObjGC()->Clear();
    Entity::UncacheState(entity, state, meshes, false);
}

// Every script function goes through these two pointers, so SetReloadActions can swap both actions
// at once.
ReloadActions s_actions{EngineStopFrames, EngineUncache};


// The part after "appdata/" (compared without case); false for any other path.
bool AppDataRemainder(const std::string& path, std::string& rest)
{
    // For example "AppData/units/tank.reload" gives "units/tank.reload"; a path shorter than the
    // prefix fails before any comparison.
    const size_t n = strlen(kAppData);
    if (path.size() < n || strncasecmp(path.c_str(), kAppData, n) != 0)
        return false;
    rest = path.substr(n);
    return true;
}

// Walks entities by index and resolves each through its name; any name that no longer resolves to
// an entity is skipped.
template <class F> void ForEachEntity(F&& f)
{
    const int count = ZEK::EntityManager::GetNumEntities();
    for (int i = 0; i < count; ++i)
        if (ZEK::Entity* entity = ZEK::EntityManager::GetEntity(ZEK::EntityManager::GetEntityName(i)))
            f(entity);
}

// Acts only on an appdata path whose last extension is "reload", in any case; it stops frames
// once, then uncaches every valid state, meshes included, of each entity whose name matches the
// file's base name. It always returns no Lua results.
int l_ReloadEntity(lua_State* L)
{
    std::string path, tag;
    if (!LuaArgs(L, path, tag))
        return 0;
    std::string rest;
    if (!AppDataRemainder(path, rest))
        return 0;
    const size_t dot = rest.find_last_of('.');
    if (dot == std::string::npos || strcasecmp(rest.c_str() + dot + 1, "reload") != 0)
        return 0;
    s_actions.stopFrames();
    // Either slash ends the directory part, so "units\tank.reload" and "units/tank.reload" both
    // give "tank.reload".
    const size_t slash = rest.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? rest : rest.substr(slash + 1);
    ForEachEntity([&](ZEK::Entity* entity) {
        if (!ReloadNameMatches(entity->GetName().c_str(), name))
            return;
        // Passing -1 yields the first valid state, and -1 ends the walk.
        for (int s = entity->GetNextValidState(-1); s != -1; s = entity->GetNextValidState(s))
            s_actions.uncache(entity, s, true);
    });
    return 0;
}

// The whole remainder, directories included, is compared case-insensitively with each state's
// animation, mesh and material names. One state can be uncached several times: once for an
// animation match and once per matching LOD.
int l_ReloadEntityComponent(lua_State* L)
{
    std::string path, tag;
    if (!LuaArgs(L, path, tag))
        return 0;
    std::string component;
    if (!AppDataRemainder(path, component))
        return 0;
    const auto same = [&](const char* name) { return name != nullptr && strcasecmp(name, component.c_str()) == 0; };
    ForEachEntity([&](ZEK::Entity* entity) {
        for (int s = entity->GetNextValidState(-1); s != -1; s = entity->GetNextValidState(s))
        {
            if (same(entity->GetStateAnimName(s)))
                s_actions.uncache(entity, s, true);
            for (int lod = 0; lod < entity->GetStateLODCount(s); ++lod)
            {
                const bool mesh = same(entity->GetStateMeshName(s, unsigned(lod)));
                bool material = false;
                // Stops at the first matching material, since one match is enough for this LOD.
                for (int m = 0; m < entity->GetStateNumMaterials(s, unsigned(lod)) && !material; ++m)
                    material = same(entity->GetStateMaterialName(s, m, unsigned(lod)));
                // Meshes are uncached only when the mesh name matched; a match on a material alone
                // passes false.
                if (material || mesh)
                    s_actions.uncache(entity, s, mesh);
            }
        }
    });
    return 0;
}

int l_ReloadTexture(lua_State* L)
{
    std::string name, tag;
    if (!LuaArgs(L, name, tag))
        return 0;
    // A match on a single image clears the whole UI image cache.
    if (UIL::IsImagePresent(name.c_str()))
        UIL::ClearImageCache();
    if (g_pTextureManager != nullptr)
        g_pTextureManager->UnloadTexture(name.c_str());
    return 0;
}

int l_UnloadTexture(lua_State* L)
{
    std::string name;
    if (!LuaArgs(L, name))
        return 0;
    if (g_pTextureManager != nullptr)
        g_pTextureManager->UnloadTexture(name.c_str());
    return 0;
}

} // namespace

// Example: for a 20-character file name only the first 5 characters are compared, ignoring case. A
// shorter entity name fails, because its terminator differs from the file name's character.
bool ReloadNameMatches(const char* entityName, const std::string& fileName)
{
    if (entityName == nullptr)
        return false;
    if (fileName.size() < kSuffixLength)
        return strcasecmp(entityName, fileName.c_str()) == 0;
    return strncasecmp(entityName, fileName.c_str(), fileName.size() - kSuffixLength) == 0;
}

// Each member is replaced on its own, so a caller may override one action and keep the engine's
// other.
void SetReloadActions(const ReloadActions& actions)
{
    s_actions.stopFrames = actions.stopFrames != nullptr ? actions.stopFrames : EngineStopFrames;
    s_actions.uncache = actions.uncache != nullptr ? actions.uncache : EngineUncache;
}

// Registers the four functions under global Lua names.
void LuaLoadReloadFuncs(lua_State* L)
{
    lua_register(L, "ReloadEntity", l_ReloadEntity);
    lua_register(L, "ReloadTexture", l_ReloadTexture);
    lua_register(L, "ReloadEntityComponent", l_ReloadEntityComponent);
    lua_register(L, "UnloadTexture", l_UnloadTexture);
}

} // namespace QV
