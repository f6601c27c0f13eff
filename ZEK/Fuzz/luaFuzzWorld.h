#pragma once

// The world of the script fuzz programs: a script state with the engine's types and the grid type over a
// session whose realm holds a square flat terrain. The console stays silent and the async random generator
// runs. Made once per program and kept; the grid type's methods are left on the stack.

#include "crRandom.h"
#include "luaBase.h"
#include "luaConsole.h"
#include "luaGrid.h"
#include "luaPoint.h"
#include "zekGameSession.h"
#include "zekRealm.h"
#include "zekTerrain.h"

#include <memory>

extern "C"
{
#include "lua.h"
}

struct LuaFuzzWorld
{
    class TerrainRealm : public ZEK::Realm
    {
      public:
        ZEK::Terrain* GetTerrain() const override { return terrain.get(); }
        std::unique_ptr<ZEK::Terrain> terrain = std::make_unique<ZEK::Terrain>();
    };

    static void SilentConsole(ZEK::ConsoleLine, const char*) {}

    // vertices: the terrain's vertex count along each side.
    explicit LuaFuzzWorld(int vertices)
    {
        ZEK::SetConsoleSink(SilentConsole);
        YOK::RandomGenerator::Init();
        L = ZEK::LuaCreateEnvironment(false);
        ZEK::g_pLua = L;
        ZEK::LuaRegisterTypes(L);
        auto* realm = new TerrainRealm();
        realm->terrain->Reset(vertices, vertices);
        session.InitRealm(realm);
        ZEK::g_pGameSession = &session;
        ZEK::lua_RegisterGridType(L);
    }

    lua_State* L = nullptr;
    ZEK::GameSession session;
};
