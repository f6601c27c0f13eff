/*
 * Defines the construction variables under their const.* script names with their defaults, and
 * registers the enum-flag, presence-map and presence-info constants into the given Lua state.
 * LuaRegisterFlags also adds the group flags to g_StaticClassEnumFlags and creates the registry
 * table the save game's persistence uses.
 */
#include "ConstructionFlags.h"

#include "luaBase.h"
#include "zekStaticClassEnumFlags.h"

#include <string>

namespace ZEK
{

LuaInt constPlaceMaxHeightDiversion("const.PlaceMaxHeightDiversion", 300);
LuaInt constPlaceBlurRadius("const.PlaceBlurRadius", 4);
LuaInt constPlaceNeightboursTiles("const.PlaceNeightboursTiles", 4);
LuaInt constPlaceBlockedTolerance("const.PlaceBlockedTolerance", 250);
LuaInt constPlaceBlockedToleranceEntrnaces("const.PlaceBlockedToleranceEntrnaces", 100);
LuaInt constRoadBlurRadius("const.RoadBlurRadius", 6);
LuaInt constRoadSmoothStep("const.RoadSmoothStep", 1500);
LuaInt constRoadMaxSlopeAngle("const.RoadMaxSlopeAngle", 30);
LuaInt constRoadMaxTiltAngle("const.RoadMaxTiltAngle", 20);
LuaInt constTerrainTypeCheckTolerance("const.TerrainTypeCheckTolerance", 50);
LuaInt constUnitsPlaceBorder("const.UnitsPlaceBorder", 250);
LuaInt constRoadHeight("const.RoadWidth", 400);
LuaInt constEdgeSnapDistance("const.EdgeSnapDistance", 200);
LuaInt constPlaceBorder("const.PlaceBorder", 0);
LuaInt constPlaceToleranceZ("const.PlaceToleranceZ", 50);
LuaInt constPlacePlatformToleranceZ("const.PlacePlatformToleranceZ", 300);

namespace
{

struct NamedFlag
{
    const char* name;
    uint32_t value;
};

// The group values together make up efGroupMask: efGroup1 to efGroup8 fill the top byte, and
// efGroup9 and efGroup10 add 0x20000 and 0x400.
constexpr NamedFlag kEnumFlags[] = {
    {"efUnderConstructionForbid", 0x400000},   {"efUnderConstructionRemove", 0x800000},
    {"efGroup1", 0x1000000},  {"efGroup2", 0x2000000},  {"efGroup3", 0x4000000}, {"efGroup4", 0x8000000},
    {"efGroup5", 0x10000000}, {"efGroup6", 0x20000000}, {"efGroup7", 0x40000000}, {"efGroup8", 0x80000000},
    {"efGroup9", 0x20000},    {"efGroup10", 0x400},
};

// The scenario maps in registration order; numeric but for the ninth (12) and the eighteenth (9).
constexpr NamedFlag kPresenceMaps[] = {
    {"Coastline", 1},  {"Highlands", 2},   {"Delta", 3},     {"Archipelago", 4}, {"Canyon", 5},
    {"Lagoon", 6},     {"Plateau", 7},     {"Peninsula", 8}, {"Badlands", 12},   {"Marshland", 10},
    {"Savanna", 11},   {"Fjord", 13},      {"Oasis", 14},    {"Reef", 15},       {"Valley", 16},
    {"Mesa", 17},      {"Steppe", 18},     {"Volcano", 9},   {"Atoll", 19},      {"Bayou", 20},
    {"Cliffs", 21},    {"Dunes", 22},      {"Estuary", 23},  {"Glacier", 24},    {"Harbor", 25},
    {"Isthmus", 26},   {"Jungle", 27},     {"Keys", 28},     {"Lowlands", 29},   {"Mangrove", 30},
    {"Narrows", 31},   {"Outback", 32},    {"Prairie", 33},  {"Rainforest", 34},
};

// Each entry is registered with its index as its value, from PresenceInfoRuling = 0 to
// PresenceInfoIdle = 13.
constexpr const char* kPresenceInfo[] = {
    "Ruling",          "SuppressingACoup",   "FightingAnUprising", "StoppingTheRebels", "Elections",
    "RushingConstruction", "VisitingABuilding", "HoldingASpeech", "CalmingProtesters", "OnDiplomaticMission",
    "GivingMedals",    "JustAssumedOffice",  "LastYearsInPower",   "Idle",
};

} // namespace

void LuaRegisterFlags(lua_State* L)
{
    for (const NamedFlag& f : kEnumFlags)
        LuaRegConst(L, f.name, int(f.value));
    // OR-ing keeps whatever bits the flags already held and adds efGroup1 to efGroup10.
    g_StaticClassEnumFlags |= efGroupMask;

    LuaRegConst(L, "PresenceMapDefault", 0);
    LuaRegConst(L, "PresenceMapRandom", 0);
    for (const NamedFlag& m : kPresenceMaps)
        LuaRegConst(L, (std::string("PresenceMap") + m.name).c_str(), int(m.value));
    int activity = 0;
    for (const char* name : kPresenceInfo)
        LuaRegConst(L, (std::string("PresenceInfo") + name).c_str(), activity++);

    // The save game's persistence looks up objects already written here.
    lua_pushstring(L, "pluto_reftbl");
    // The table starts empty, with its hash part pre-sized for that many entries.
    lua_createtable(L, 0, 0x3ffff);
    // rawset pops the key and the new table, leaving the stack as it was, and it does no
    // metamethod lookup on the registry.
    lua_rawset(L, LUA_REGISTRYINDEX);
}

} // namespace ZEK
