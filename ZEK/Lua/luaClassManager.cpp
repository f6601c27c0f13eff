/*
 * Reads the script class system for the engine. Lookups go through LoadClassTableKey, which leaves
 * g_Classes[cls][key] or nil on the stack, and TopGuard puts the stack back when each query
 * returns. CLuaStaticClassManager is filled by having a CLuaClassManager enumerate every class
 * into it, and afterwards it answers from its map alone. TReloadStaticClassesEnum uses the same
 * enumeration to fill one CStaticClass record per class from that class's static fields.
 */
#include "luaClassManager.h"

#include "luaBase.h"
#include "luaError.h"
#include "zekClassManager.h"

#include <algorithm>
#include <cstring>

namespace ZEK
{

namespace
{

// Set by SetStaticClassEntityLookup; while it is null, every reloaded record gets a null entity.
EntityLookup s_entityLookup = nullptr;

// Restores the stack top on scope exit.
class TopGuard
{
  public:
    TopGuard(lua_State* L, int top) : m_L(L), m_top(top) {}
    ~TopGuard() { lua_settop(m_L, m_top); }
    TopGuard(const TopGuard&) = delete;
    TopGuard& operator=(const TopGuard&) = delete;

  private:
    lua_State* m_L;
    int m_top;
};

// Compares the exact Lua type, so a numeric string does not count as an int field and a number
// does not count as a string field.
bool HasFieldOfType(const YOK::StrID& cls, const YOK::StrID& key, int type)
{
    TopGuard guard(g_pLua, LoadClassTableKey(g_pLua, cls, key));
    return lua_type(g_pLua, -1) == type;
}

// Pushes the class table's named sub-table, or nil.
int LoadClassSubTable(const YOK::StrID& cls, const char* name)
{
    return LoadClassTableKey(g_pLua, cls, YOK::StrID(name));
}

bool Contains(const std::vector<YOK::StrID>& list, const YOK::StrID& id)
{
    return std::find(list.begin(), list.end(), id) != list.end();
}

} // namespace

// With top = 4 and no g_Classes, nil, nil and nil sit at 5..7; lua_replace moves the last one to 5
// and settop drops the rest, so one nil remains at 5. In every case exactly one value is left
// above the caller's top.
int LoadClassTableKey(lua_State* L, const char* cls, const YOK::StrID& key)
{
    const int top = lua_gettop(L);
    // lua_getglobal and lua_gettable may run __index metamethods, unlike the raw reads used
    // elsewhere.
    lua_getglobal(L, "g_Classes");
    if (lua_istable(L, -1))
    {
        lua_pushstring(L, cls);
        lua_gettable(L, -2);
    }
    else
        lua_pushnil(L);
    if (lua_istable(L, -1))
    {
        lua_pushstring(L, key.c_str());
        lua_gettable(L, -2);
    }
    else
        lua_pushnil(L);
    lua_replace(L, top + 1);
    lua_settop(L, top + 1);
    return top;
}

int LoadClassTableKey(lua_State* L, const YOK::StrID& cls, const YOK::StrID& key)
{
    return LoadClassTableKey(L, cls.c_str(), key);
}

bool IClassManager::IsKindOf(const YOK::StrID& cls, const YOK::StrID& other)
{
    return cls == other || IsHeirOf(cls, other);
}

bool IClassManager::IsKindOf(const YOK::StrID& cls, const std::vector<YOK::StrID>& names)
{
    return Contains(names, cls) || IsHeirOf(cls, names);
}

bool CLuaClassManager::HasStaticInt(const YOK::StrID& cls, const YOK::StrID& key)
{
    return HasFieldOfType(cls, key, LUA_TNUMBER);
}

bool CLuaClassManager::HasStaticStr(const YOK::StrID& cls, const YOK::StrID& key)
{
    return HasFieldOfType(cls, key, LUA_TSTRING);
}

bool CLuaClassManager::HasFunction(const YOK::StrID& cls, const YOK::StrID& key)
{
    return HasFieldOfType(cls, key, LUA_TFUNCTION);
}

int CLuaClassManager::GetStaticInt(const YOK::StrID& cls, const YOK::StrID& key)
{
    lua_State* L = g_pLua;
    TopGuard guard(L, LoadClassTableKey(L, cls, key));
    if (lua_type(L, -1) == LUA_TNUMBER)
        return int(lua_tointeger(L, -1));
    if (lua_isboolean(L, -1))
        return lua_toboolean(L, -1) ? 1 : 0;
    // A missing field, nil and any other type all give -1, which a caller cannot tell apart from a
    // stored -1; HasStaticInt is needed for that.
    return -1;
}

const char* CLuaClassManager::GetStaticStr(const YOK::StrID& cls, const YOK::StrID& key)
{
    lua_State* L = g_pLua;
    TopGuard guard(L, LoadClassTableKey(L, cls, key));
    if (lua_type(L, -1) == LUA_TSTRING)
        return lua_tostring(L, -1);
    return "";
}

bool CLuaClassManager::IsHeirOf(const YOK::StrID& cls, const YOK::StrID& other)
{
    lua_State* L = g_pLua;
    // __ancestors is read as a set: the other class's name is looked up raw as a key, and any
    // value other than nil or false counts as an ancestor.
    TopGuard guard(L, LoadClassSubTable(cls, "__ancestors"));
    if (!lua_istable(L, -1))
        return false;
    lua_pushstring(L, other.c_str());
    lua_rawget(L, -2);
    return lua_toboolean(L, -1) != 0;
}

bool CLuaClassManager::IsHeirOf(const YOK::StrID& cls, const std::vector<YOK::StrID>& names)
{
    for (const YOK::StrID& name : names)
        if (IsHeirOf(cls, name))
            return true;
    return false;
}

void CLuaClassManager::GetParents(const YOK::StrID& cls, std::vector<YOK::StrID>& out)
{
    out.clear();
    lua_State* L = g_pLua;
    // __parents is read as a list of string values; values that are not strings are skipped, and
    // the names arrive in lua_next order.
    TopGuard guard(L, LoadClassSubTable(cls, "__parents"));
    if (!lua_istable(L, -1))
        return;
    lua_pushnil(L);
    while (lua_next(L, -2))
    {
        if (lua_type(L, -1) == LUA_TSTRING)
            out.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
}

void CLuaClassManager::GetAncestors(const YOK::StrID& cls, std::vector<YOK::StrID>& out)
{
    out.clear();
    lua_State* L = g_pLua;
    TopGuard guard(L, LoadClassSubTable(cls, "__ancestors"));
    if (!lua_istable(L, -1))
        return;
    lua_pushnil(L);
    // Unlike __parents, the ancestors are the keys of the set that IsHeirOf probes.
    while (lua_next(L, -2))
    {
        // A copy of the key: lua_tostring must not convert the key lua_next walks with.
        if (lua_type(L, -2) == LUA_TSTRING)
            out.emplace_back(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
}

bool CLuaClassManager::IsValid(const YOK::StrID& cls)
{
    lua_State* L = g_pLua;
    const int top = lua_gettop(L);
    // The guard is set before anything is pushed, so both the early return and the final result
    // leave the stack at top.
    TopGuard guard(L, top);
    lua_getglobal(L, "g_Classes");
    if (!lua_istable(L, -1))
        return false;
    lua_pushstring(L, cls.c_str());
    lua_gettable(L, -2);
    return lua_istable(L, -1);
}

void CLuaClassManager::EnumAllClasses(IClassEnum* callback)
{
    lua_State* L = g_pLua;
    TopGuard guard(L, lua_gettop(L));
    // If ClassDescendants fails, the error goes to the engine's handler and the callback is never
    // called, not even for CObject.
    luaZK_pushfunc_error(L, nullptr, "ClassDescendants");
    lua_pushstring(L, "CObject");
    if (luaZK_pcall_error(L, "ClassDescendants", 1, 1) != 0)
        return;
    // Class names are the string keys of the returned table; a result that is not a table leaves
    // only CObject to enumerate.
    const int table = lua_gettop(L);
    std::vector<YOK::StrID> names;
    if (lua_istable(L, table))
    {
        lua_pushnil(L);
        while (lua_next(L, table))
        {
            // "CObject" is named first below; a list that holds it too must not name it twice.
            if (lua_type(L, -2) == LUA_TSTRING && std::strcmp(lua_tostring(L, -2), "CObject") != 0)
                names.emplace_back(lua_tostring(L, -2));
            lua_pop(L, 1);
        }
    }
    // The callback may run scripts; the class list is complete before it is called.
    callback->Enum(YOK::StrID("CObject"));
    for (const YOK::StrID& name : names)
        callback->Enum(name);
}

bool CLuaStaticClassManager::IsHeirOf(const YOK::StrID& cls, const YOK::StrID& other)
{
    auto it = m_classes.find(cls);
    // Answers from the cached ancestor lists only; an unknown class is heir of nothing.
    return it != m_classes.end() && Contains(it->second.ancestors, other);
}

bool CLuaStaticClassManager::IsHeirOf(const YOK::StrID& cls, const std::vector<YOK::StrID>& names)
{
    auto it = m_classes.find(cls);
    if (it == m_classes.end())
        return false;
    for (const YOK::StrID& name : names)
        if (Contains(it->second.ancestors, name))
            return true;
    return false;
}

void CLuaStaticClassManager::GetParents(const YOK::StrID& cls, std::vector<YOK::StrID>& out)
{
    auto it = m_classes.find(cls);
    // Copies the cached list; an unknown class yields an empty one.
    out = it == m_classes.end() ? std::vector<YOK::StrID>() : it->second.parents;
}

void CLuaStaticClassManager::GetAncestors(const YOK::StrID& cls, std::vector<YOK::StrID>& out)
{
    auto it = m_classes.find(cls);
    out = it == m_classes.end() ? std::vector<YOK::StrID>() : it->second.ancestors;
}

bool CLuaStaticClassManager::IsValid(const YOK::StrID& cls)
{
    return m_classes.count(cls) != 0;
}

void CLuaStaticClassManager::EnumAllClasses(IClassEnum* callback)
{
    // Classes come in the map's key order, not with CObject first as the live manager gives them.
    for (const auto& entry : m_classes)
        callback->Enum(entry.first);
}

void CLuaStaticClassManager::Enum(const YOK::StrID& cls)
{
    // Does nothing once the cache is built, so later enumerations into it do not refill it.
    if (!m_pSource)
        return;
    // operator[] adds the class the first time it is seen; a repeated name overwrites its lists.
    TClass& entry = m_classes[cls];
    m_pSource->GetParents(cls, entry.parents);
    m_pSource->GetAncestors(cls, entry.ancestors);
}

CLuaStaticClassManager* CreateLuaStaticClassManager()
{
    auto* cache = new CLuaStaticClassManager();
    // The source lives only for this call, and m_pSource is cleared before returning so the cache
    // keeps no pointer to it. The returned object comes from new and belongs to the caller.
    CLuaClassManager source;
    cache->m_pSource = &source;
    source.EnumAllClasses(cache);
    cache->m_pSource = nullptr;
    return cache;
}

void TReloadStaticClassesEnum::Enum(const YOK::StrID& cls)
{
    CLuaClassManager source;
    CStaticClass* record = ClassManager::CreateStaticClass(cls);
    // Missing fields read as -1 through GetStaticInt. Bit 1 is set in the default enum flags in
    // every case, since -1 | 1 is still -1.
    record->m_nDefaultEnumFlags = source.GetStaticInt(cls, "__enumflags") | 1;
    record->m_nGameFlags = source.GetStaticInt(cls, "__gameflags");
    record->m_nClassFlags = source.GetStaticInt(cls, "__classflags");
    record->m_nScaleDev = source.GetStaticInt(cls, "scale_dev");
    record->m_nColorDev = source.GetStaticInt(cls, "color_dev");
    record->m_nMinimapSize = source.GetStaticInt(cls, "minimap_size");
    record->m_nMinimapColor = source.GetStaticInt(cls, "minimap_color");
    record->m_nMinimapPriority = source.GetStaticInt(cls, "minimap_priority");
    record->m_nFadeDistanceMin = source.GetStaticInt(cls, "fade_distance_min");
    record->m_nFadeDistanceMax = source.GetStaticInt(cls, "fade_distance_max");
    record->m_nFadeDistanceRange = source.GetStaticInt(cls, "fade_distance_range");
    record->m_nTrailLength = source.GetStaticInt(cls, "trail_length");
    record->m_nApplySurfacesOrder = source.GetStaticInt(cls, "apply_surfaces_order");
    record->m_nDTMPriorityModifier = source.GetStaticInt(cls, "dtm_priority_modifier");
    // Clamped to 0..100, so a missing field (-1) is stored as 0.
    record->m_nTerrainAOModifier = std::clamp(source.GetStaticInt(cls, "terrain_ao_modifier"), 0, 100);
    record->m_nPFClass = source.GetStaticInt(cls, "pfclass");
    // radius is read only when it is a number, so a missing or boolean radius is stored as 0.
    record->m_nRadius = source.HasStaticInt(cls, "radius") ? source.GetStaticInt(cls, "radius") : 0;
    // A missing entity string arrives as "" and is still passed to the lookup.
    const char* entity = source.GetStaticStr(cls, "entity");
    record->m_pEntity = s_entityLookup ? s_entityLookup(entity) : nullptr;
    record->m_ShadowBias = YOK::StrID(source.GetStaticStr(cls, "ShadowBias"));
    record->m_ParSystem = source.GetStaticStr(cls, "ParSystem");
    m_records[cls] = record;
}

void ReloadStaticClassesFromLua(StaticClassMap& records)
{
    TReloadStaticClassesEnum reload(records);
    CLuaClassManager source;
    source.EnumAllClasses(&reload);
}

void SetStaticClassEntityLookup(EntityLookup lookup)
{
    s_entityLookup = lookup;
}

} // namespace ZEK
