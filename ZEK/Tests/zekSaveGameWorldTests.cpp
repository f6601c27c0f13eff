// A whole game through the save container: session, realm, terrain, map, objects with attachments, channels
// and sounds, then the scripts with a suspended pairs loop and objects as light userdata.
#include "FileSystems/fsDispatchFS.h"
#include "FileSystems/fsFacade.h"
#include "dtHierarchicalBitGrid.h"
#include "luaClassManager.h"
#include "luaSaveGame.h"
#include "zekClassManager.h"
#include "zekFileFixture.h"
#include "zekGameObject.h"
#include "zekGameSession.h"
#include "zekMap.h"
#include "zekPathDestlock.h"
#include "zekPathRequest.h"
#include "zekPathStraightLine.h"
#include "zekRealm.h"
#include "zekSaveGame.h"
#include "zekTerrain.h"

#include "blkMemBlock.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

namespace zekSaveGameWorldTests
{

// Round-trips whole game worlds through the save container, and single parts through raw persist
// streams. SetUp builds a session with a 17 by 17 terrain and a map, and registers static classes
// from the Lua class table below with a House entity lookup. Its Lua save hooks add
// coroutine.yield as a named permanent, so a suspended coroutine can be saved and resumed. Save
// and Load go through save0000.sav, and the global session pointer lives only for the test.
// Further tests cover road-system hooks, a class removed before loading, pathfinders and their
// paths, interpolated moves, damaged map layouts and reading version 5 maps.
const char* const kClasses = R"(
g_Classes = {}
local function class(name, fields, parents)
    fields.__parents = parents
    fields.__ancestors = {}
    for _, a in ipairs(parents) do fields.__ancestors[a] = true end
    g_Classes[name] = fields
end
class('CObject', {}, {})
class('House', { __enumflags = 0x101, entity = 'HouseEntity' }, { 'CObject' })
class('Smoke', { __enumflags = 0x1 }, { 'CObject' })
class('Road', { __enumflags = 0x200001, __classflags = 0, __gameflags = 0 }, { 'CObject' })
function ClassDescendants(base)
    local out = {}
    for name, fields in pairs(g_Classes) do if fields.__ancestors[base] then out[name] = true end end
    return out
end
)";

// The one entity the lookup below hands out, for House's entity field.
ZEK::Entity g_houseEntity;

// Only the name HouseEntity resolves; every other name gives null.
ZEK::Entity* HouseEntity(const char* name)
{
    return std::string(name) == "HouseEntity" ? &g_houseEntity : nullptr;
}

class SaveGameWorldTest : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        ScriptFileTest::SetUp();
        YOK::RCPtr<YOK::IDispatchFS> root = YOK::CreateDispatchFS();
        root->RegisterFS(YOK::FS::GetFileSystem(), "");
        YOK::FS::Init(YOK::RCPtr<YOK::IFileSystem>(root.Get()));
        // The terrain grid type and the save-game persist creators are registered before anything
        // is saved or loaded.
        YOK::RegisterTerrainBitGrid();
        ZEK::RegisterSaveGamePersistence();
        ZEK::LuaInitPlutoPersist(L);
        // An empty result is asserted, so any output from the class script fails setup.
        ASSERT_EQ(Run(kClasses), "");
        std::vector<ZEK::Entity::State> states(1);
        states[0].animDuration = 1000;
        // The entity and the lookup are both ready before ReloadStaticClasses reads the class
        // table.
        g_houseEntity.Build(YOK::StrID("HouseEntity"), "Buildings/House", std::move(states), 1);
        ZEK::SetStaticClassEntityLookup(HouseEntity);
        ZEK::ClassManager::ReloadStaticClasses();
        ASSERT_EQ(Run(R"(
            function GetLuaSaveGameData()
                return setmetatable({[coroutine.yield] = "yield"}, {__index = __indexSavePermanents}), saveRoot
            end
            function GetLuaLoadGamePermanents()
                return setmetatable({yield = coroutine.yield}, {__index = __indexLoadPermanents})
            end
            function LuaLoadGameData(root) loaded = root end
        )"),
                  "");
        session = std::make_unique<ZEK::GameSession>();
        // The code under test reaches the session through this global; TearDown clears it after
        // the session is gone.
        ZEK::g_pGameSession = session.get();
        auto* realm = new ZEK::Realm();
        auto* terrain = new ZEK::Terrain();
        terrain->Reset(17, 17);
        // The realm, terrain and map are created with new and passed on; this fixture never
        // deletes them itself.
        realm->AdoptParts(terrain, ZEK::Map::CreateMap(YOK::Point(102400, 102400, YOK::kUnsetZ), 12));
        // Comes back after loading as the realm's path.
        realm->SetFolder("Maps/Test/");
        session->InitRealm(realm);
    }
    void TearDown() override
    {
        ZEK::UnmountSaveFile();
        // The session is destroyed first, while the class manager and its classes are still
        // loaded.
        session.reset();
        ZEK::g_pGameSession = nullptr;
        ZEK::ClassManager::Done();
        ZEK::SetStaticClassEntityLookup(nullptr);
        ScriptFileTest::TearDown();
    }

    // Unlike SaveTo in the container tests, this writes only the session stream and no
    // description.
    const char* Save()
    {
        if (const char* error = ZEK::OpenAndMountSaveFile("save0000.sav", true))
            return error;
        if (const char* error = session->Save("AppData/Save/savegame.rlm"))
        {
            ZEK::DiscardSaveFile();
            return error;
        }
        return ZEK::CommitSaveFile();
    }
    // Loading replaces the realm, map and objects built in SetUp, so tests fetch them again
    // afterwards.
    const char* Load()
    {
        if (const char* error = ZEK::OpenAndMountSaveFile("save0000.sav", false))
            return error;
        return session->Load("AppData/Save/savegame.rlm");
    }

    std::unique_ptr<ZEK::GameSession> session;
};

TEST_F(SaveGameWorldTest, AGameComesBackIntact)
{
    // Created off the map and placed by SetPos afterwards.
    ZEK::GameObject* house = ZEK::CreateGameObject("House", ZEK::ptInvalidPos);
    ZEK::GameObject* smoke = ZEK::CreateGameObject("Smoke", ZEK::ptInvalidPos);
    ZEK::GameObject* loose = ZEK::CreateGameObject("Smoke", ZEK::ptInvalidPos);
    ASSERT_TRUE(house && smoke && loose);
    house->SetPos(YOK::Point(5000, 7000, YOK::kUnsetZ));
    // The attachment is checked after loading: one child, and its parent is the loaded House.
    house->Attach(smoke);
    // The loose smoke is counted among the detached objects, not the placed ones.
    loose->DetachFromMap();
    // 1234567890123 does not fit in 32 bits, so reading it back shows the value keeps all 64 bits.
    house->SetUserEx(3, 1234567890123LL);
    house->SetSIModulation(50);
    house->SetColor(0x11223344);
    house->SetSound(YOK::StrID("Bell"), YOK::StrID(), 40);
    house->SetSoundLoopPoints(-1, -1);
    house->CreateExChannel(2);
    session->SetTimeFactor(2000);
    // The object pointer goes to Lua as light userdata. After loading it must equal the new House,
    // so saving maps object pointers to their loaded copies.
    lua_pushlightuserdata(L, house);
    lua_setglobal(L, "house");
    ASSERT_EQ(Run(R"(
        local co = coroutine.create(function(t)
            local n = 0
            for k, v in pairs(t) do n = n + v coroutine.yield(n) end
            return n
        end)
        coroutine.resume(co, {a = 1, b = 2, c = 3})
        saveRoot = {house = house, co = co}
    )"),
              "");
    // Counts taken before saving, compared with the loaded map's counts.
    std::vector<ZEK::GameObject*> placed, placedDetached;
    session->GetRealm()->GetMap()->GetObjects(placed, 1, 0xFFFFFFFFu);
    session->GetRealm()->GetMap()->GetDetachedObjects(placedDetached, 1, 0xFFFFFFFFu);
    ASSERT_EQ(Save(), nullptr);
    if (const char* dir = getenv("ZEK_SAVE_SEED_DIR")) // a seed for the save stream fuzzer
    {
        // Writes the session stream and then the Lua state into a memory block and dumps it as
        // game.rlm in that directory.
        YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(65536);
        {
            auto out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
            ASSERT_EQ(session->Persist(*out), nullptr);
            ASSERT_EQ(ZEK::SaveGameLuaState(*out), nullptr);
        }
        std::vector<char> bytes(block->GetSize());
        ASSERT_EQ(block->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
        if (FILE* f = fopen((std::string(dir) + "/game.rlm").c_str(), "wb"))
        {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
    }

    // Changed so that 2000 after loading can only come from the file.
    session->SetTimeFactor(1000);
    ASSERT_EQ(Load(), nullptr) << zektest::g_console.AllErrors();
    EXPECT_EQ(session->GetTimeFactor(), 2000);
    ZEK::Realm* realm = session->GetRealm();
    ASSERT_NE(realm, nullptr);
    EXPECT_EQ(realm->GetPath(), "Maps/Test/");
    ASSERT_NE(realm->GetTerrain(), nullptr);
    std::vector<ZEK::GameObject*> all, detached;
    realm->GetMap()->GetObjects(all, 1, 0xFFFFFFFFu);
    realm->GetMap()->GetDetachedObjects(detached, 1, 0xFFFFFFFFu);
    ASSERT_EQ(all.size(), placed.size());
    EXPECT_EQ(detached.size(), placedDetached.size());
    ZEK::GameObject* h = nullptr;
    for (ZEK::GameObject* o : all)
        if (o->GetClass() == ZEK::ClassManager::GetStaticClass("House"))
            h = o;
    ASSERT_NE(h, nullptr);
    // Loading builds new objects, so the found House is a different object from the saved one.
    EXPECT_NE(h, house);
    EXPECT_EQ(h->GetPos(), YOK::Point(5000, 7000, YOK::kUnsetZ));
    EXPECT_EQ(h->GetClass(), ZEK::ClassManager::GetStaticClass("House"));
    EXPECT_EQ(h->GetUserEx(3), 1234567890123LL);
    EXPECT_EQ(h->GetSIModulation(), 50);
    EXPECT_EQ(h->GetColor(), 0x11223344u);
    int loopStart = 0, loopEnd = 0;
    h->GetSoundLoopPoints(loopStart, loopEnd);
    EXPECT_EQ(loopStart, -1);
    EXPECT_EQ(loopEnd, -1);
    ASSERT_EQ(h->GetAttachCount(), 1);
    EXPECT_EQ(h->GetAttach(0)->GetParent(), h);
    EXPECT_TRUE(h->GetAttach(0)->IsDefaultEx() == false);
    lua_getglobal(L, "loaded");
    lua_getfield(L, -1, "house");
    EXPECT_EQ(lua_touserdata(L, -1), h);
    // Clears the values pushed for the pointer check.
    lua_settop(L, 0);
    // Each resume continues the pairs loop from where the save left it, and the final resume
    // returns the total.
    EXPECT_EQ(Run(R"(
        local co = loaded.co
        local last
        repeat local ok, v = coroutine.resume(co) assert(ok, v) last = v until coroutine.status(co) == "dead"
        return last
    )"),
              "6");
}

// A road system standing in for the renderer's: what the road pieces asked of it.
struct RecordedRoads
{
    // Every hook call in order: 'r' register, 'u' unregister, 'd' detach, each with its object;
    // updates counts updateRoads calls.
    std::vector<std::pair<char, ZEK::GameObject*>> calls;
    int updates = 0;
};
// The create hook hands out a RecordedRoads as an opaque IRoadSystem pointer, so casting back
// recovers it.
RecordedRoads* Recorded(QV::IRoadSystem* roads)
{
    return reinterpret_cast<RecordedRoads*>(roads);
}
// Every road system still alive, so the end of the test can check that all were destroyed.
std::vector<RecordedRoads*> g_roadSystems;

TEST_F(SaveGameWorldTest, RoadPiecesRegisterWithTheRealmsRoadSystemAndRelinkAfterLoading)
{
    // The create hook allocates and tracks a recorder; the destroy hook untracks and deletes it.
    ZEK::Realm::SetRoadSystemHooks(
        [] {
            g_roadSystems.push_back(new RecordedRoads);
            return reinterpret_cast<QV::IRoadSystem*>(g_roadSystems.back());
        },
        [](QV::IRoadSystem* roads) {
            std::erase(g_roadSystems, Recorded(roads));
            delete Recorded(roads);
        });
    ZEK::GameObjectLinks& links = ZEK::GetGameObjectLinks();
    // Copied so the original links can be put back at the end.
    const ZEK::GameObjectLinks saved = links;
    links.registerRoad = [](QV::IRoadSystem* r, ZEK::GameObject* o) { Recorded(r)->calls.emplace_back('r', o); };
    links.unregisterRoad = [](QV::IRoadSystem* r, ZEK::GameObject* o) { Recorded(r)->calls.emplace_back('u', o); };
    links.detachRoad = [](QV::IRoadSystem* r, ZEK::GameObject* o) { Recorded(r)->calls.emplace_back('d', o); };
    links.updateRoads = [](QV::IRoadSystem* r) { ++Recorded(r)->updates; };
    // Created after the hooks are set, so the realm's road system is a recorder.
    session->GetRealm()->CreateRoadSystem();
    RecordedRoads* roads = Recorded(session->GetRealm()->GetRoadSystem());
    ASSERT_NE(roads, nullptr);

    ZEK::GameObject* road = ZEK::CreateGameObject("Road", YOK::Point(1000, 1000, YOK::kUnsetZ));
    ZEK::GameObject* gone = ZEK::CreateGameObject("Road", YOK::Point(3000, 1000, YOK::kUnsetZ));
    ZEK::CreateGameObject("Smoke", YOK::Point(2000, 1000, YOK::kUnsetZ)); // not a road piece
    ASSERT_EQ(road->GetVisualClass(), 5);
    // The Smoke object is not registered; only the two roads are, in creation order.
    EXPECT_EQ(roads->calls, (std::vector<std::pair<char, ZEK::GameObject*>>{{'r', road}, {'r', gone}}));
    gone->DestroyObject(false); // leaves its neighbours now, its slot when it is freed
    EXPECT_EQ(roads->calls.back(), std::make_pair('d', gone));
    for (int pass = 0; pass < 5; ++pass) // the collector frees it a few passes later
        session->GetRealm()->GetMap()->CollectGC();
    EXPECT_EQ(roads->calls.back(), std::make_pair('u', gone));
    // None of these steps asked the road system for an update.
    EXPECT_EQ(roads->updates, 0);

    // The save hook returns saveRoot, so it must hold a table.
    Run("saveRoot = {}");
    ASSERT_EQ(Save(), nullptr);
    ASSERT_EQ(Load(), nullptr) << zektest::g_console.AllErrors();
    // The loaded realm made its own road system; the road read back registered with it, then it was updated.
    RecordedRoads* loaded = Recorded(session->GetRealm()->GetRoadSystem());
    ASSERT_NE(loaded, nullptr);
    std::vector<ZEK::GameObject*> registered;
    // Only registrations count: exactly the one road still alive at save time registered with the
    // loaded realm's own system.
    for (const auto& [kind, object] : loaded->calls)
        if (kind == 'r')
            registered.push_back(object);
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0]->GetClass(), ZEK::ClassManager::GetStaticClass("Road"));
    EXPECT_EQ(registered[0]->GetVisualClass(), 5);
    // One update after the loaded roads registered.
    EXPECT_EQ(loaded->updates, 1);

    session.reset(); // the realm frees its objects before its road system
    ZEK::g_pGameSession = nullptr;
    links = saved;
    ZEK::Realm::SetRoadSystemHooks(nullptr, nullptr);
    // Every road system the create hook made, the first realm's and the loaded one's, reached the
    // destroy hook.
    EXPECT_TRUE(g_roadSystems.empty());
}

TEST_F(SaveGameWorldTest, AClassThatIsGoneFailsTheLoad)
{
    ZEK::GameObject* smoke = ZEK::CreateGameObject("Smoke", ZEK::ptInvalidPos);
    smoke->SetPos(YOK::Point(100, 100, YOK::kUnsetZ));
    Run("saveRoot = {}");
    ASSERT_EQ(Save(), nullptr);
    // The Smoke class is removed from the class table and the classes are reloaded. The saved
    // object then names a class that no longer exists, and the load fails with "Persist Error".
    ZEK::ClassManager::Done();
    Run("g_Classes.Smoke = nil");
    ZEK::ClassManager::ReloadStaticClasses();
    EXPECT_STREQ(Load(), "Persist Error");
}

// The realm's three pathfinders and the paths of its walkers come back, and each walk goes on as before.
TEST_F(SaveGameWorldTest, PathsGoOnAfterLoading)
{
    // Adds pathfinding settings and two classes with zeroed flags and pfclass 0, then reloads
    // static classes so Walker and Destlock exist.
    ASSERT_EQ(Run(R"(
        pathfind = { basedefs = { hor = 10, diag = 14, pqInitSize = 4 },
                     stat0 = { depth = 100000, road0 = 1, road1 = 1, terrain = 1 } }
        local function class(name, fields)
            fields.__parents = { 'CObject' }
            fields.__ancestors = { CObject = true }
            fields.__gameflags = 0
            fields.__classflags = 0
            fields.pfclass = 0
            g_Classes[name] = fields
        end
        class('Walker', { __enumflags = 0x1, radius = 40 })
        class('Destlock', { __enumflags = 0x801 })
        saveRoot = {}
    )"),
              "");
    ZEK::ClassManager::ReloadStaticClasses();
    ZEK::Realm* realm = session->GetRealm();
    // The grids are reset first, then the path context, then the pathfinders, in that order.
    realm->GetTerrain()->ResetGrids();
    realm->CreatePathContext();
    realm->CreatePathfinders();
    ASSERT_NE(realm->GetDestlockPF(), nullptr);

    // One walker per kind of path, told apart by their user words.
    struct Walk
    {
        ZEK::IPathfinder* pathfinder;
        ZEK::Cell from, to;
        std::vector<YOK::Point> steps = {}; // after saving
        // Stays ptInvalidPos unless a destlock path reports its lock object.
        YOK::Point lock = ZEK::ptInvalidPos;
    };
    // One walker each for the destlock, A* and straight-line pathfinders, with cell start and
    // target.
    Walk walks[] = {{realm->GetDestlockPF(), {5, 5}, {25, 5}},
                    {realm->GetAStarPF(), {5, 10}, {20, 30}},
                    {realm->GetStraightLinePF(), {5, 40}, {30, 30}}};
    for (uint32_t i = 0; i < 3; ++i)
    {
        ZEK::GameObject* walker = ZEK::CreateGameObject("Walker", walks[i].from.Centre());
        ASSERT_NE(walker, nullptr);
        // Loading builds new objects, so user words 1 to 3 are what tie each loaded walker back to
        // its walk.
        walker->m_userData = i + 1;
        const YOK::Point to = walks[i].to.Centre();
        // The target range is the single point from &to to &to + 1.
        ASSERT_TRUE(ZEK::FindPath(walks[i].pathfinder, walker, &to, &to + 1, 0, 0)) << i;
        YOK::Point p;
        int time = 0;
        // Two steps are taken before saving, so each walk is saved part-way.
        for (int k = 0; k < 2; ++k)
            ASSERT_EQ(walker->GetPath()->GetNextPoint(p, time), ZEK::pfInProgress);
    }
    ASSERT_EQ(Save(), nullptr);
    // Dumps the session and Lua state as paths.rlm, as in the first test.
    if (const char* dir = getenv("ZEK_SAVE_SEED_DIR")) // a seed for the save stream fuzzer
    {
        YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(65536);
        {
            auto out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
            ASSERT_EQ(session->Persist(*out), nullptr);
            ASSERT_EQ(ZEK::SaveGameLuaState(*out), nullptr);
        }
        std::vector<char> bytes(block->GetSize());
        ASSERT_EQ(block->Read(0, bytes.data(), uint32_t(bytes.size())), nullptr);
        if (FILE* f = fopen((std::string(dir) + "/paths.rlm").c_str(), "wb"))
        {
            fwrite(bytes.data(), 1, bytes.size(), f);
            fclose(f);
        }
    }
    // After saving, the live walkers are stepped on. The steps they take become the reference that
    // the loaded paths must repeat.
    std::vector<ZEK::GameObject*> objects;
    realm->GetMap()->GetObjects(objects, 1, 0xFFFFFFFFu);
    auto stepsOf = [](ZEK::IPath* path) {
        std::vector<YOK::Point> steps;
        YOK::Point p;
        int time = 0;
        // At most 40 steps, stopping early once the path is no longer in progress.
        for (int k = 0; k < 40 && path->GetNextPoint(p, time) == ZEK::pfInProgress; ++k)
            steps.push_back(p);
        return steps;
    };
    for (ZEK::GameObject* o : objects)
        if (o->m_userData >= 1 && o->m_userData <= 3 && o->GetPath())
        {
            Walk& w = walks[o->m_userData - 1];
            if (ZEK::GameObject* lock = o->GetPath()->GetDestlock())
                w.lock = lock->GetPos();
            w.steps = stepsOf(o->GetPath());
        }
    ASSERT_FALSE(walks[0].steps.empty());
    // The destlock path's lock object stands at the centre of the target cell.
    EXPECT_EQ(walks[0].lock, walks[0].to.Centre());

    ASSERT_EQ(Load(), nullptr) << zektest::g_console.AllErrors();
    realm = session->GetRealm();
    // After loading, the destlock pathfinder wraps the realm's A* pathfinder, and the
    // straight-line one knows the new realm.
    auto* destlock = dynamic_cast<ZEK::DestlockPF*>(realm->GetDestlockPF());
    ASSERT_NE(destlock, nullptr);
    EXPECT_EQ(destlock->GetInner(), realm->GetAStarPF());
    ASSERT_NE(dynamic_cast<ZEK::AStarPathfinder*>(realm->GetAStarPF()), nullptr);
    ASSERT_NE(dynamic_cast<ZEK::StraightLinePF*>(realm->GetStraightLinePF()), nullptr);
    EXPECT_EQ(realm->GetStraightLinePF()->GetRealm(), realm);
    objects.clear();
    realm->GetMap()->GetObjects(objects, 1, 0xFFFFFFFFu);
    int found = 0;
    for (ZEK::GameObject* o : objects)
        if (o->m_userData >= 1 && o->m_userData <= 3)
        {
            ++found;
            const Walk& w = walks[o->m_userData - 1];
            ZEK::IPath* path = o->GetPath();
            ASSERT_NE(path, nullptr) << o->m_userData;
            // Only the destlock walker's path has an owner and a lock to compare.
            if (auto* locked = dynamic_cast<ZEK::DestlockPath*>(path))
            {
                EXPECT_EQ(locked->GetOwner(), destlock);
                ASSERT_NE(locked->GetDestlock(), nullptr);
                EXPECT_EQ(locked->GetDestlock()->GetPos(), w.lock);
            }
            // Each loaded path yields the same steps the saved walk took after saving.
            EXPECT_EQ(stepsOf(path), w.steps) << o->m_userData;
        }
    EXPECT_EQ(found, 3);
}

// A loaded object stands where it was saved: a move that was running then does not go on.
TEST_F(SaveGameWorldTest, AnObjectLoadsWithoutTheMoveThatWasRunning)
{
    ZEK::GameObject* house = ZEK::CreateGameObject("House", ZEK::ptInvalidPos);
    ASSERT_NE(house, nullptr);
    house->SetPos(YOK::Point(5000, 7000, YOK::kUnsetZ));
    // The timed SetPos starts a move, which sets gofPosInterpolation.
    house->SetPos(YOK::Point(6000, 7000, YOK::kUnsetZ), house->GetTime(), 5000);
    ASSERT_NE(house->GetGameFlags() & ZEK::gofPosInterpolation, 0u);
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(4096);
    {
        auto out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        // Only the object is written, without a session or container.
        ASSERT_EQ(house->Persist(*out), nullptr);
    }
    // A bare object read straight from the stream and deleted at the end.
    auto* loaded = new ZEK::GameObject;
    {
        auto in = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, block, false);
        ASSERT_EQ(loaded->Persist(*in), nullptr);
    }
    // The loaded object stands at the move's end point, and the interpolation flag is cleared.
    EXPECT_EQ(loaded->GetPos(), YOK::Point(6000, 7000, YOK::kUnsetZ));
    EXPECT_EQ(loaded->GetGameFlags() & ZEK::gofPosInterpolation, 0u);
    delete loaded;
}

// The map's layout words must agree with its size: a damaged column count, slot size or entry count fails.
TEST_F(SaveGameWorldTest, DamagedMapLayoutsFail)
{
    std::unique_ptr<ZEK::CMap> map(ZEK::Map::CreateMap(YOK::Point(3200, 3200, YOK::kUnsetZ), 4));
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(4096);
    {
        auto out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        ASSERT_EQ(map->Persist(*out), nullptr);
    }
    std::vector<uint8_t> good(block->GetSize());
    ASSERT_EQ(block->Read(0, good.data(), uint32_t(good.size())), nullptr);
    // Reads the bytes into a fresh CMap and returns its error, or null.
    auto read = [](const std::vector<uint8_t>& bytes)
    {
        auto in = YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size()));
        auto s = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, in, false);
        ZEK::CMap m;
        return m.Persist(*s);
    };
    EXPECT_EQ(read(good), nullptr);
    const struct
    {
        size_t offset;
        uint32_t value;
    } damage[] = {
        {24, 3},          // columns
        {28, 0x10000000}, // rows
        {12, 0},          // slot size x
        {0, 0x7FFFFFFF},  // size x
        {40, 40000},      // the first slot's entry count
    };
    for (const auto& d : damage)
    {
        std::vector<uint8_t> bad = good;
        // Each case overwrites one 4-byte word at its offset in host byte order; the other bytes
        // stay as saved.
        std::memcpy(bad.data() + d.offset, &d.value, 4);
        EXPECT_STREQ(read(bad), "Persist Error") << d.offset;
    }
}

// Saves of version 5 and lower carry an old 24-byte box after every slot record.
TEST_F(SaveGameWorldTest, Version5MapsSkipTheOldSlotBox)
{
    std::unique_ptr<ZEK::CMap> map(ZEK::Map::CreateMap(YOK::Point(1600, 1600, YOK::kUnsetZ), 4));
    YOK::RCPtr<YOK::IBlock> block = YOK::CreateDynamicMemBlock(4096);
    {
        auto out = YOK::CreatePersistStream(YOK::IPersistStream::PersistWrite, block, false);
        ASSERT_EQ(map->Persist(*out), nullptr);
    }
    std::vector<uint8_t> v6(block->GetSize());
    ASSERT_EQ(block->Read(0, v6.data(), uint32_t(v6.size())), nullptr);
    ASSERT_EQ(v6.size(), 56u); // header, one grid slot, the outsider slot, no detached objects
    // A 24-byte filler goes in at offset 44 and again after the next 8 bytes, one per slot record.
    // The 56-byte stream grows to 104 bytes.
    std::vector<uint8_t> v5(v6.begin(), v6.begin() + 44);
    v5.insert(v5.end(), 24, 0xAB);
    v5.insert(v5.end(), v6.begin() + 44, v6.begin() + 52);
    v5.insert(v5.end(), 24, 0xCD);
    v5.insert(v5.end(), v6.begin() + 52, v6.end());
    auto read = [](const std::vector<uint8_t>& bytes, int version)
    {
        // The reader follows g_nCurrentSaveGameVersion. It is set back to g_nSaveGameVersion
        // afterwards so later reads use the current version.
        ZEK::g_nCurrentSaveGameVersion = version;
        auto in = YOK::CreateStaticMemBlock(bytes.data(), uint32_t(bytes.size()));
        auto s = YOK::CreatePersistStream(YOK::IPersistStream::PersistRead, in, false);
        ZEK::CMap m;
        const char* error = m.Persist(*s);
        ZEK::g_nCurrentSaveGameVersion = ZEK::g_nSaveGameVersion;
        return error;
    };
    EXPECT_EQ(read(v5, 5), nullptr);
    EXPECT_EQ(read(v6, 6), nullptr);
    // Version 6 bytes read as version 5 fail, because the reader then skips boxes that are not
    // there.
    EXPECT_NE(read(v6, 5), nullptr);
}

} // namespace zekSaveGameWorldTests
