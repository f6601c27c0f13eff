// Calls the game-object script functions with argument lists made from the input: nil, booleans, numbers,
// strings, points, object twins and tables that are no object (forged or freed "__cobject"), in any count. Every
// call must report or act, never crash; the object stays usable from call to call. Calls that make or free
// objects are left out.
#include "luaFuzzReader.h"
#include "LuaCTypes.h"
#include "luaBase.h"
#include "luaBestDir.h"
#include "luaConsole.h"
#include "luaExports.h"
#include "luaGameLinks.h"
#include "luaGameObject.h"
#include "luaIntersect.h"
#include "luaPoint.h"
#include "luaPoly2D.h"
#include "luaWorldQueries.h"
#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C"
{
#include "lauxlib.h"
}

namespace luaGameObjectArgs
{

// Swallows every console line, so reports from rejected calls go nowhere.
void FuzzConsole(ZEK::ConsoleLine, const char*) {}

// The address of an object made and freed at start.
void* g_freed = nullptr;

// Built once and kept; the session, entity and class live as long as the world, so the objects
// built from them keep the same class and entity for every input.
struct World
{
    lua_State* L = nullptr;
    ZEK::GameSession session;
    ZEK::Entity entity;
    ZEK::CStaticClass cls;
    std::vector<const luaL_Reg*> functions;

    World()
    {
        ZEK::SetConsoleSink(FuzzConsole);
        L = ZEK::LuaCreateEnvironment(false);
        ZEK::g_pLua = L;
        ZEK::LuaRegisterTypes(L);
        auto* realm = new ZEK::Realm();
        auto* terrain = new ZEK::Terrain();
        terrain->Reset(17, 17);
        terrain->ResetGrids();
        // The terrain is 17 by 17 vertices and is reset, with its grids, before the realm adopts
        // it along with the map.
        realm->AdoptParts(terrain, ZEK::Map::CreateMap(YOK::Point(3200, 3200, YOK::kUnsetZ), 12));
        session.InitRealm(realm);
        ZEK::g_pGameSession = &session;
        // Three states with durations 0, 1000 and 2000; the first two loop and the last does not.
        std::vector<ZEK::Entity::State> states(3);
        for (int i = 0; i < 3; ++i)
        {
            states[size_t(i)].animDuration = 1000 * i;
            states[size_t(i)].looping = i != 2;
        }
        entity.Build(YOK::StrID("FuzzEntity"), "Units/Fuzz", std::move(states), 1);
        cls.m_ClassName = YOK::StrID("FuzzClass");
        cls.m_nDefaultEnumFlags = 1;
        cls.m_pEntity = &entity;
        // The engine asks an object for its entity through this link, which is set before the
        // exports are loaded.
        ZEK::GetLuaGameLinks().getObjectEntity = [](ZEK::GameObject* o) { return o->GetEntity(); };
        ZEK::LuaLoadExportsForGlobalLua(L);
        ZEK::LuaLoadExportsForGameLua(L);
        ZEK::LoadLuaGameObject(L);
        // Clears whatever the loaders left on the stack.
        lua_settop(L, 0);
        // Both twins share the one class, at (1000, 1000) and (1200, 900) with the height unset.
        Twin("obj", new ZEK::GameObject(&cls, false, YOK::Point(1000, 1000, YOK::kUnsetZ)));
        Twin("other", new ZEK::GameObject(&cls, false, YOK::Point(1200, 900, YOK::kUnsetZ)));
        // Built and deleted at once, so only its address remains, for the freed-twin argument.
        auto* freed = new ZEK::GameObject;
        g_freed = freed;
        delete freed;
        // Clone, __DestroyObject and __PlaceObject are kept out because they make or free objects.
        for (const luaL_Reg* table : {ZEK::s_LuaGameObject, ZEK::s_LuaObjectFuncs, ZEK::s_LuaObjectAndGame})
            for (const luaL_Reg* r = table; r->name; ++r)
                if (std::strcmp(r->name, "Clone") != 0 && std::strcmp(r->name, "__DestroyObject") != 0 &&
                    std::strcmp(r->name, "__PlaceObject") != 0)
                    functions.push_back(r);
        // Pointers into the static array stay valid for the whole run.
        for (const luaL_Reg& r : s_geometry)
            functions.push_back(&r);
    }

    // The geometry, polygon, search and ground queries of the global tables.
    static constexpr luaL_Reg s_geometry[] = {
        {"IntersectRayWithBox", ZEK::l_IntersectRayWithBox},
        {"ClosestPtPointSegment", ZEK::l_ClosestPtPointSegment},
        {"IntersectRayWithSegment2D", ZEK::l_IntersectRayWithSegment2D},
        {"IntersectSegmentWithCircle2D", ZEK::l_IntersectSegmentWithCircle2D},
        {"IntersectPolyWithCircle2D", ZEK::l_IntersectPolyWithCircle2D},
        {"IntersectPolyWithPoly2D", ZEK::l_IntersectPolyWithPoly2D},
        {"BoundSegmentInBox", ZEK::l_BoundSegmentInBox},
        {"IntersectSegmentCylinder", ZEK::l_IntersectSegmentCylinder},
        {"IntersectRayWithObstacles", ZEK::l_IntersectRayWithObstacles},
        {"IntersectRayWithScafHeight", ZEK::l_IntersectRayWithScafHeight},
        {"GetSurfaces", ZEK::l_GetSurfaces},
        {"ConvexHull2D", ZEK::l_ConvexHull2D},
        {"IsPointInsidePoly2D", ZEK::l_IsPointInsidePoly2D},
        {"OffsetConvexPoly2D", ZEK::l_OffsetConvexPoly2D},
        {"Poly2DBoundingCircle", ZEK::l_Poly2DBoundingCircle},
        {"Poly2DCenter", ZEK::l_Poly2DCenter},
        {"Poly2DTransform", ZEK::l_Poly2DTransform},
        {"PassabilityConvexHull", ZEK::l_PassabilityConvexHull},
        {"CompDistances", ZEK::l_CompDistances},
        {"SetOrientaionTo", ZEK::l_SetOrientaionTo},
        {"FilterAscii", ZEK::l_FilterAscii},
        {"BestDirToRectEdges", ZEK::l_BestDirToRectEdges},
        {"GetWalkableZInRadius", ZEK::l_GetWalkableZInRadius},
    };

    // Builds a global table whose "__cobject" field holds the object's address as light userdata;
    // lua_setglobal pops the table, leaving the stack as it was.
    void Twin(const char* name, ZEK::GameObject* obj)
    {
        lua_newtable(L);
        lua_pushlightuserdata(L, obj);
        lua_setfield(L, -2, "__cobject");
        lua_setglobal(L, name);
    }
};

using Reader = LuaFuzzReader;

void PushArg(lua_State* L, Reader& in)
{
    // Case 9 has no label and lands in the default branch.
    switch (in.Byte() % 12)
    {
    case 0: lua_pushnil(L); break;
    case 1: lua_pushboolean(L, 0); break;
    case 2: lua_pushboolean(L, 1); break;
    case 3: lua_pushinteger(L, in.Int()); break;
    case 4:
    {
        const size_t n = in.Byte() % 8;
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += char(in.Byte());
        lua_pushlstring(L, s.data(), s.size());
        break;
    }
    case 5:
    {
        // Separate declarations fix the reading order as x, then y, then z.
        const int x = in.Int(), y = in.Int(), z = in.Int();
        ZEK::LuaPushPoint(L, YOK::Point(x, y, z));
        break;
    }
    case 6: lua_getglobal(L, "obj"); break;
    case 7: lua_getglobal(L, "other"); break;
    case 10:
    {
        // Reads six numbers for the box's two corner points.
        YOK::Box b(YOK::Point(in.Int(), in.Int(), in.Int()), YOK::Point(in.Int(), in.Int(), in.Int()));
        ZEK::LuaPushBox(L, b);
        break;
    }
    case 11:
    {
        lua_newtable(L);
        // An array of 0 to 5 points at indices 1 to n.
        const int n = in.Byte() % 6;
        for (int i = 1; i <= n; ++i)
        {
            ZEK::LuaPushPoint(L, YOK::Point(in.Int(), in.Int(), in.Int()));
            lua_rawseti(L, -2, i);
        }
        break;
    }
    case 8:
        // Twins whose "__cobject" is no live object: a number, an address of the input, a userdata block of
        // the input, a freed object.
        lua_newtable(L);
        switch (in.Byte() % 4)
        {
        case 0: lua_pushinteger(L, 1); break;
        // The number is cut to 32 bits and shifted left by 4, so Int() = 3 gives the address 0x30;
        // every such address is a multiple of 16 below 2^36.
        case 1: lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t(uint32_t(in.Int())) << 4)); break;
        case 2:
        {
            // The 8 bytes are filled from the input, with 0 past its end.
            auto* block = static_cast<uint8_t*>(lua_newuserdata(L, 8));
            for (int i = 0; i < 8; ++i)
                block[i] = in.Byte();
            break;
        }
        // The freed object's address, kept from start.
        default: lua_pushlightuserdata(L, g_freed); break;
        }
        lua_setfield(L, -2, "__cobject");
        break;
    // A list table holding obj at index 1 and tagged "objlist" under userdatatype__.
    default:
        lua_newtable(L);
        lua_getglobal(L, "obj");
        lua_rawseti(L, -2, 1);
        lua_pushstring(L, "objlist");
        lua_setfield(L, -2, "userdatatype__");
        break;
    }
}

} // namespace luaGameObjectArgs

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Made on the first call and kept for all later inputs.
    static luaGameObjectArgs::World* world = new luaGameObjectArgs::World();
    lua_State* L = world->L;
    // With 400, small numbers fall in [-50, 350).
    luaGameObjectArgs::Reader in{data, size, 400};
    // Each round reads at least the function byte, so the loop ends; bytes past the end read 0.
    while (in.at < size)
    {
        // Stores whole registry entries, so the entry's func is pushed as a plain C function.
        const luaL_Reg* fn = world->functions[in.Byte() % world->functions.size()];
        lua_settop(L, 0);
        lua_pushcfunction(L, fn->func);
        // Passes 0 to 7 arguments.
        const int count = in.Byte() % 8;
        for (int i = 0; i < count; ++i)
            luaGameObjectArgs::PushArg(L, in);
        // Errors are caught rather than raised, and their message stays until the next settop
        // clears it.
        lua_pcall(L, count, 0, 0);
    }
    lua_settop(L, 0);
    // A full collection frees the twins, boxes and tables made from this input before the next
    // one.
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
