// Fixture for the game object and object map tests: a session whose realm owns an object map, a static class
// with an in-memory entity, and a clock the tests set.
#pragma once

#include "zekEntity.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekRealm.h"
#include "zekStaticClass.h"
#include "zekTerrain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace zektest
{

class MapRealm : public ZEK::Realm
{
  public:
    explicit MapRealm(int size) : m_map(ZEK::Map::CreateMap(YOK::Point(size, size, YOK::kUnsetZ), 12)) {}
    ~MapRealm() override { delete m_map; }
    const char* Persist(YOK::IPersistStream&) override { return nullptr; }
    uint32_t GetPersistID() override { return 0x6C6D6572; }
    std::string GetPath() const override { return "Maps/Test"; }
    ZEK::IMap* GetMap() const override { return m_map; }
    ZEK::Terrain* GetTerrain() const override { return terrain.get(); }
    std::unique_ptr<ZEK::Terrain> terrain;
    bool IsShuttingDown() const override { return shuttingDown; }
    ZEK::CMap* map() const { return m_map; }
    bool shuttingDown = false;

  private:
    ZEK::CMap* m_map;
};

// Counts the records freed.
struct CountedObject : ZEK::GameObject
{
    static inline int deaths = 0;
    ~CountedObject() override { ++deaths; }
};

inline ZEK::Entity::State MakeState(int duration, bool looping)
{
    ZEK::Entity::State s;
    s.animDuration = duration;
    s.looping = looping;
    return s;
}

class GameObjectTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        session = std::make_unique<ZEK::GameSession>();
        realm = new MapRealm(102400);
        session->InitRealm(realm);
        ZEK::g_pGameSession = session.get();
        std::vector<ZEK::Entity::State> states;
        states.push_back(MakeState(1000, true));  // 0 idle
        states.push_back(MakeState(1000, true));  // 1 loop
        states.push_back(MakeState(1000, false)); // 2 once
        entity.Build(YOK::StrID("TestEntity"), "Units/Test", std::move(states), 1);
        cls.m_ClassName = YOK::StrID("TestClass");
        cls.m_nDefaultEnumFlags = 1;
        cls.m_nFadeDistanceMin = -1;
        cls.m_nFadeDistanceMax = -1;
        cls.m_pEntity = &entity;
        CountedObject::deaths = 0;
    }

    void TearDown() override
    {
        session.reset();
        ZEK::g_pGameSession = nullptr;
    }

    void SetTime(int ms)
    {
        auto& t = const_cast<ZEK::GameTime&>(session->GetTime());
        t.gameTime = ms;
        t.animTime = ms;
    }

    ZEK::GameObject* Make(const YOK::Point& pos = ZEK::ptInvalidPos)
    {
        return new ZEK::GameObject(&cls, false, pos);
    }

    ZEK::CMap* map() const { return realm->map(); }

    std::unique_ptr<ZEK::GameSession> session;
    MapRealm* realm = nullptr;
    ZEK::Entity entity;
    ZEK::CStaticClass cls;
};

} // namespace zektest
