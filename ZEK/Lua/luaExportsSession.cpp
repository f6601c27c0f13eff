/*
 * Game-session functions for scripts: game speed and time factors, diplomacy between players,
 * duplicate cleaning and a report of object memory. Each one reaches the current session through
 * g_pGameSession and does nothing, or answers a default, when the session, realm or map is
 * missing. Arguments are read through TLuaParams. On a bad argument, setters return through Fail,
 * while getters report it with LuaError and answer 0. Map-wide work uses IMapEnum visitors: the
 * map calls Object for each object, and the Lua function acts on the gathered data only after the
 * enumeration has ended.
 */
#include "luaExportsSession.h"

#include "LuaCTypes.h"
#include "crDebug.h"
#include "luaConsole.h"
#include "zekClassManager.h"
#include "luaError.h"
#include "luaHelpers.h"
#include "zekDiplomacy.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekStaticClass.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace ZEK
{

namespace
{
// Returns null when the session, the realm or the diplomacy is missing.
IDiplomacy* CurrentDiplomacy()
{
    Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    return realm ? realm->GetDiplomacy() : nullptr;
}

// Calls the given session member with no arguments and returns nothing to Lua; without a session
// it does nothing.
template <void (GameSession::*Change)()> int SessionCall(lua_State*)
{
    if (g_pGameSession)
        (g_pGameSession->*Change)();
    return 0;
}

// Sets the relation in both directions so that it becomes symmetric; when a equals b, the same
// pair is simply set twice.
int SetRelationBoth(lua_State* L, IDiplomacy::ERelations relation)
{
    int a = 0, b = 0;
    TLuaParams<int, int> params(L, a, b);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (IDiplomacy* diplomacy = CurrentDiplomacy())
    {
        diplomacy->SetRelation(a, b, relation);
        diplomacy->SetRelation(b, a, relation);
    }
    return 0;
}

// The placement of one permanent object; two objects whose placements match in every field count
// as duplicates.
struct CleanupDataItem
{
    YOK::Point pos;
    YOK::StrID className;
    int16_t scale = 100;
    YOK::Point axis;
    int angle = 0;
    GameObject* object = nullptr;

    // The object pointer is left out of the key, so ordering and equality depend only on placement
    // and class; sorting therefore brings equal keys next to each other.
    auto Key() const
    {
        return std::make_tuple(pos.x, pos.y, pos.z, className.c_str(), scale, axis.x, axis.y, axis.z, angle);
    }
};

class CleanupDataCollectEnum : public IMapEnum
{
  public:
    EEnumerationStatus Object(GameObject* obj) override
    {
        // Only permanent objects are gathered; all the others are skipped while the enumeration
        // goes on.
        if (!(obj->GetGameFlags() & gofPermanent))
            return esContinue;
        CleanupDataItem item;
        item.pos = obj->GetPos();
        if (const CStaticClass* cls = obj->GetClass())
            item.className = cls->m_ClassName;
        item.scale = int16_t(obj->GetScale());
        item.axis = obj->GetAxis();
        item.angle = obj->GetAngle();
        item.object = obj;
        m_items.push_back(item);
        return esContinue;
    }

    // The objects equal to one before them in the sorted order; the first of each group stays.
    std::vector<GameObject*> Clean()
    {
        std::sort(m_items.begin(), m_items.end(),
                  [](const CleanupDataItem& a, const CleanupDataItem& b) { return a.Key() < b.Key(); });
        std::vector<GameObject*> doomed;
        // Example: the keys A, B, A, A sort to A, A, A, B, which dooms the second and third A and
        // keeps the first.
        for (size_t i = 1; i < m_items.size(); ++i)
            if (m_items[i].Key() == m_items[i - 1].Key())
                doomed.push_back(m_items[i].object);
        return doomed;
    }

  private:
    std::vector<CleanupDataItem> m_items;
};
class ReportObjectMemoryEnum : public IMapEnum
{
  public:
    EEnumerationStatus Object(GameObject* obj) override
    {
        // Objects with no class are counted under the empty name.
        const std::string cls = obj->GetClass() ? obj->GetClass()->m_ClassName.c_str() : "";
        ++objects;
        ++perClass[cls];
        if (!obj->IsDefaultEx())
        {
            ++withEx;
            // The first record of a class is compared with the default one, member by member.
            if (++exPerClass[cls] == 1 && obj->Ex().DbgCompare(GameObject::DefaultEx()))
                DbgCat_Debug.Error("(Different members in class %s)", cls.c_str());
        }
        return esContinue;
    }

    int objects = 0;
    int withEx = 0;
    std::map<std::string, int> perClass;
    std::map<std::string, int> exPerClass;
};
} // namespace

// The sizes are fixed numbers: 152 per object, 296 per Ex part, and 440, their sum, as the cost if
// every object carried an Ex part. Example: 1000 objects with 100 Ex parts use 152000 + 29600 =
// 181600 bytes and save 440000 - 181600 = 258400, which is 58%. The products are computed in 64
// bits, and an empty map reports 0%.
int l_dbgReportObjectMemory(lua_State*)
{
    Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    IMap* map = realm ? realm->GetMap() : nullptr;
    if (!map)
        return 0;
    ReportObjectMemoryEnum report;
    map->Enum(&report);
    const int64_t n = report.objects, e = report.withEx;
    const int64_t objectBytes = n * 152, exBytes = e * 296, total = objectBytes + exBytes;
    const int64_t saved = n * 440 - total;
    char line[256];
    std::snprintf(line, sizeof(line), "On the map there are %d objects, %d of which have Ex parts", int(n), int(e));
    ConsolePrint(line);
    std::snprintf(line, sizeof(line), "\tsizeof(GameObject) = %d, sizeof(GameObjectEx) = %d", 152, 296);
    ConsolePrint(line);
    std::snprintf(line, sizeof(line), "Total memory used is %d (%d for objects and %d for Ex) -- %d bytes saved (%d%%)",
                  int(total), int(objectBytes), int(exBytes), int(saved), n ? int(saved * 100 / (n * 440)) : 0);
    ConsolePrint(line);
    DbgCat_Debug.Print("Objects having Ex parts by class:");
    for (const auto& [cls, count] : report.exPerClass)
        DbgCat_Debug.Print("\t\t%s - %d of %d", cls.c_str(), count, report.perClass[cls]);
    GameObjectEx::DbgCheckDefault();
    return 0;
}

int l_ReloadStaticClasses(lua_State*)
{
    ClassManager::ReloadStaticClasses();
    return 0;
}

int l_GameSpeedUp(lua_State* L)
{
    return SessionCall<&GameSession::SpeedUp>(L);
}

int l_GameSpeedDown(lua_State* L)
{
    return SessionCall<&GameSession::SpeedDown>(L);
}

int l_ToggleHighSpeed(lua_State* L)
{
    return SessionCall<&GameSession::ToggleHighSpeed>(L);
}

int l_ToggleSpeed(lua_State* L)
{
    return SessionCall<&GameSession::ToggleSpeed>(L);
}

int l_GetTimeFactor(lua_State* L)
{
    // Without a session this answers 1000, and GetAnimTimeFactor answers 10000.
    return LuaPushValue(L, g_pGameSession ? g_pGameSession->GetTimeFactor() : 1000);
}

int l_SetTimeFactor(lua_State* L)
{
    int factor = 0;
    TLuaParams<int> params(L, factor);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (g_pGameSession)
        g_pGameSession->SetTimeFactor(factor);
    return 0;
}

int l_GetAnimTimeFactor(lua_State* L)
{
    return LuaPushValue(L, g_pGameSession ? g_pGameSession->GetAnimTimeFactor() : 10000);
}

int l_SetAnimTimeFactor(lua_State* L)
{
    int factor = 0;
    TLuaParams<int> params(L, factor);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    if (g_pGameSession)
        g_pGameSession->SetAnimTimeFactor(factor);
    return 0;
}

int l_GetEnemies(lua_State* L)
{
    int player = 0;
    TLuaParams<int> params(L, player);
    // The diplomacy is looked up before the arguments are checked; with no diplomacy the answer is
    // 0.
    IDiplomacy* diplomacy = CurrentDiplomacy();
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        return LuaPushValue(L, 0);
    }
    return LuaPushValue(L, diplomacy ? int(diplomacy->GetPlayerEnemies(player)) : 0);
}

int l_PlayerMask(lua_State* L)
{
    int player = 0;
    TLuaParams<int> params(L, player);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        return LuaPushValue(L, 0);
    }
    // Only the low five bits of the player are used, so the shift stays within 32 bits. Example:
    // player 3 gives 8, and player 33 gives 2.
    return LuaPushValue(L, int(1u << (unsigned(player) & 31u)));
}

int l_SetRelation(lua_State* L)
{
    int a = 0, b = 0, relation = 0;
    TLuaParams<int, int, int> params(L, a, b, relation);
    if (!params.IsOK())
        return Fail(L, params.GetError());
    // Sets one direction only, unlike MakeEnemies and MakeNeutrals, which set both.
    if (IDiplomacy* diplomacy = CurrentDiplomacy())
        diplomacy->SetRelation(a, b, IDiplomacy::ERelations(relation));
    return 0;
}

int l_GetRelation(lua_State* L)
{
    int a = 0, b = 0;
    TLuaParams<int, int> params(L, a, b);
    if (!params.IsOK())
    {
        LuaError(L, params.GetError(), 1);
        return LuaPushValue(L, 0);
    }
    IDiplomacy* diplomacy = CurrentDiplomacy();
    return LuaPushValue(L, diplomacy ? int(diplomacy->GetRelation(a, b)) : 0);
}

int l_MakeEnemies(lua_State* L)
{
    return SetRelationBoth(L, IDiplomacy::Enemy);
}

int l_MakeNeutrals(lua_State* L)
{
    return SetRelationBoth(L, IDiplomacy::Neutral);
}

// Duplicates go through the scripts' destroy path: the map's collection frees them with their slots and twins.
int l_CleanDuplicates(lua_State*)
{
    Realm* realm = g_pGameSession ? g_pGameSession->GetRealm() : nullptr;
    IMap* map = realm ? realm->GetMap() : nullptr;
    if (!map)
        return 0;
    CleanupDataCollectEnum collect;
    map->Enum(&collect);
    // The objects are destroyed only after Enum has returned, so the map is never changed during
    // the enumeration.
    for (GameObject* obj : collect.Clean())
        obj->DestroyObject(true);
    return 0;
}

} // namespace ZEK
