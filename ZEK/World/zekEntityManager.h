#pragma once

// Every entity of the game and the global tables entities refer to: state names (a state's global index is its
// position), spot types and maxima; all of it read from the entity store "Packs/Entities.dat".

#include "blkBlock.h"
#include "crBox.h"
#include "crStrID.h"
#include "psStream.h"

#include <cstdint>

namespace ZEK
{

class Entity;
}
struct lua_State;
namespace ZEK
{

class EntityManager
{
  public:
    static void RegisterPersistentClasses();

    static Entity* GetEntity(const YOK::StrID& name);
    static Entity* GetErrorEntity();
    // The entity bound to the class's static class record.
    static Entity* GetEntityByClass(const YOK::StrID& cls);
    static int GetNumEntities();
    static YOK::StrID GetEntityName(int i);
    static const char* GetEntityStateName(int i);
    static int GetEntityStateIdx(YOK::StrID name);
    static int GetIdleState() { return 0; }
    static int GetSpotTypeByName(const YOK::StrID& name);
    static YOK::StrID GetSpotNameByType(int type);
    static int GetOriginSpotType();
    static void GetMaxSurfacesBox(YOK::Box& box);
    static int GetMaxSurfacesRadius();
    static int GetMaxRadius();

    static const char* Persist(YOK::IPersistStream& s);
    // Registers the "es" and "sp" script constants in L (the engine state when null, none without one).
    static const char* LoadFromBlock(YOK::RCPtr<YOK::IBlock> block, lua_State* L = nullptr);
    static const char* SaveToFile(const char* path);
    static void Done();
    // The global script function PersistEntitiesToFile(path).
    static void RegisterScriptFunctions(lua_State* L);

    // Level-of-detail multipliers by entity path; 1.0 until the shell registers its own.
    using LODMultiplierHook = float (*)(const char* path);
    using ArchitectLODMultiplierHook = float (*)(const char* path, float lodMultiplier);
    static void SetLODMultiplierHooks(LODMultiplierHook lod, ArchitectLODMultiplierHook architect);
    static float GetLODMultiplier(const char* path);
    static float GetArchitectLODMultiplier(const char* path, float lodMultiplier);
};

} // namespace ZEK
