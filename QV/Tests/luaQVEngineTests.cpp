// The renderer's script functions: argument conventions, debug graphs, object cylinders, road queries, path
// search and spline forms.
#include "qvScriptClassFixture.h"

#include "Particles/parManager.h"
#include "luaQVEngine.h"
#include "parTestFixture.h"
#include "qvEnginePostproc.h"
#include "qvRoadSystem.h"
#include "reDSG.h"
#include "luaEngineExports.h"
#include "luaGameLinks.h"
#include "zekBakedGrass.h"
#include "zekClassManager.h"

#include <map>
#include <memory>
#include <string>
#include <thread>

// lualib.h is a C header, so its declarations need C linkage to link against the Lua library.
extern "C"
{
#include "lualib.h"
}

namespace luaQVEngineTests
{

// NewTwin copies whatever g_NextSpline holds at the moment it runs, which is why Segment assigns
// that global just before Piece creates the object. The radius of 100 is the one the
// ObjectCylinder cases measure against.
const char* const kClasses = R"(
function NewTwin(obj) return { RoadSpline = g_NextSpline, radius = 100, __cobject = obj } end
class('CObject', {})
class('RoadBase', { 'CObject' })
class('RoadSeg', { 'RoadBase', 'CObject' })
class('Road_X', { 'RoadBase', 'CObject' })
class('Fence', { 'CObject' })
)";

// The road-system source lambda captures nothing, so it reaches the fixture's road system through
// this global. SetUp fills it and TearDown clears it.
QV::IRoadSystem* g_roads = nullptr;

class ScriptFuncs : public qvScriptClassFixture::Fixture
{
  protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // 129 samples give 128 spans of 200 units. The same spacing makes a 9 x 9 map 1600 units
        // and a 65 x 65 map 4 x 4 patches of 16 spans.
        realm->terrain = std::make_unique<ZEK::Terrain>();
        realm->terrain->Reset(129, 129); // 25600 units
        zektest::g_console = zektest::ConsoleCapture();
        // The previous sink is kept so TearDown can put it back once the fixture is gone.
        m_oldSink = ZEK::SetConsoleSink(zektest::CaptureConsole);
        ASSERT_NO_FATAL_FAILURE(StartScript(kClasses));
        for (const char* name : {"RoadSeg", "Road_X", "Fence"})
        {
            ZEK::CStaticClass* c = ZEK::ClassManager::GetStaticClass(YOK::StrID(name));
            ASSERT_NE(c, nullptr) << name;
            // Only "Road_X" has '_' at index 4, so it alone is a crossroad. Both names starting
            // with 'R' get road and visible enumeration flags, while Fence gets none.
            c->m_nClassFlags = ZEK::cfLuaObject | (name[4] == '_' ? QV::cfCrossroad : 0);
            c->m_nDefaultEnumFlags = name[0] == 'R' ? int(ZEK::efRoad | ZEK::efVisible) : 0;
        }
        // The road system and its source are in place before the script functions are registered,
        // so the functions find a road system on their first call.
        roads.reset(QV::IRoadSystem::Create());
        g_roads = roads.get();
        QV::SetRoadSystemSource([] { return g_roads; });
        QV::LuaRegisterQVEngineFuncs(L);
    }
    void TearDown() override
    {
        // The source is cleared before the road system is destroyed, so no call can reach a freed
        // object. DSG_DeleteAll drops graphs that scripts created, such as 'fps'.
        QV::SetRoadSystemSource(nullptr);
        g_roads = nullptr;
        roads.reset();
        Fixture::TearDown();
        ZEK::SetConsoleSink(m_oldSink);
        QV::DSG_DeleteAll();
    }

    // The chunk's results joined by "|", or "error: " and the message.
    std::string Run(const std::string& source)
    {
        // Results are the stack slots above this mark. On a load or call failure the message sits
        // on top, and resetting to the mark removes it in both paths.
        const int top = lua_gettop(L);
        if (luaL_loadbuffer(L, source.data(), source.size(), "=test") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0)
        {
            std::string message = std::string("error: ") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_settop(L, top);
            return message;
        }
        std::string joined;
        for (int i = top + 1; i <= lua_gettop(L); ++i)
        {
            // Lua's own tostring formats every result, so booleans come out as "true"/"false", and
            // a chunk returning nothing yields an empty string.
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            joined += (i > top + 1 ? "|" : "") + std::string(lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
            lua_pop(L, 1);
        }
        lua_settop(L, top);
        return joined;
    }
    // Names the object's twin as a global.
    void Name(ZEK::GameObject* o, const char* name)
    {
        ZEK::LuaPushGameObject(L, o);
        lua_setglobal(L, name);
    }

    ZEK::GameObject* Piece(const char* cls, YOK::Point pos, uint32_t gameFlags = 0)
    {
        // Pieces always stand at height zero with every game flag cleared before the optional ones
        // are set. Each is registered with the road system so Update can link it to its
        // neighbours.
        pos.z = 0;
        auto* o = new ZEK::GameObject(ZEK::ClassManager::GetStaticClass(YOK::StrID(cls)), true, ZEK::ptInvalidPos);
        o->ClearGameFlags(0xFFFFFFFFu);
        if (gameFlags != 0)
            o->SetGameFlags(gameFlags);
        o->SetPos(pos);
        roads->RegisterGameObject(o);
        return o;
    }
    // A straight segment from a to b.
    ZEK::GameObject* Segment(YOK::Point a, YOK::Point b)
    {
        // Control points sit at thirds of the segment, with integer division truncating. For
        // example, (0,0) to (3000,0) gives points at 0, 1000, 2000 and 3000.
        const YOK::Point d((b.x - a.x) / 3, (b.y - a.y) / 3);
        Lua("g_NextSpline = " + PointList({a, YOK::Point(a.x + d.x, a.y + d.y), YOK::Point(b.x - d.x, b.y - d.y), b}));
        return Piece("RoadSeg", a);
    }
    bool ErrorSaid(const std::string& text) const
    {
        // This searches every error captured since the last reset, so tests reset the capture
        // before a check that must see only the newest error.
        return zektest::g_console.AllErrors().find(text) != std::string::npos;
    }

    ZEK::ConsoleSink m_oldSink = nullptr;
    std::unique_ptr<QV::IRoadSystem> roads;
};

TEST_F(ScriptFuncs, ArgumentConventions)
{
    // A call with the wrong argument count returns nothing and reports the expected and actual
    // counts.
    EXPECT_EQ(Run("return EndUpsampledScreenshot('a.tga', 1, 2, 3)"), "");
    EXPECT_TRUE(ErrorSaid("Invalid number of arguments - 3 expected, got 4"));
    EXPECT_EQ(Run("return GetNumAntialiasingModes(), IsAntialiasingModeSupported(4), IsAntialiasingModeSupported('x')"),
              "4|false|true");
    // A negative wait count is refused, not wrapped.
    zektest::g_console = zektest::ConsoleCapture();
    // The refused negative count leaves the wait counter at 0.
    EXPECT_EQ(Run("AddWaitFrames(-1) return ReadWaitFrames()"), "0");
    EXPECT_TRUE(ErrorSaid("must not be negative"));
    zektest::g_console = zektest::ConsoleCapture();
    EXPECT_EQ(Run("return AddWaitFrames(1, 2)"), "");
    EXPECT_TRUE(ErrorSaid("1 expected, got 2"));
    EXPECT_EQ(Run("return GetEntityFiles('NoSuchEntity')"), "false");
    EXPECT_TRUE(ErrorSaid("no such entity 'NoSuchEntity'"));
    EXPECT_EQ(Run("return ParticlesDoExist('particles/smoke')"), "false");
    // The particle manager is shut down afterwards only if it was not already running before the
    // test, so the test leaves it as it found it.
    const bool hadParticles = QV::Particles::Manager::Exists();
    QV::Particles::RegisterBehaviors();
    QV::Particles::Manager::BeginLoad();
    const std::string effect = parTestFixture::Effect(parTestFixture::Emitter("1", "5", "1"));
    QV::Particles::Manager::LoadFromMemory("Particles/Smoke.par.xml", effect.data(), effect.size());
    EXPECT_EQ(Run("return ParticlesDoExist('particles/smoke'), ParticlesDoExist('particles/fire')"), "true|false");
    if (!hadParticles)
        QV::Particles::Manager::Done();
    // An argument of the wrong type raises a Lua error, which Run returns as "error: " followed by
    // the message.
    EXPECT_NE(Run("UpdateInfluenceGrid(1, 'p', 0, 1, 0)").find("'grid' expected"), std::string::npos);
}

TEST_F(ScriptFuncs, DebugGraphsIgnoreBadCalls)
{
    // The nameless Create and the two-colour SetColors are ignored without raising. The box from
    // (10,20) to (110,70) becomes a 100 x 50 window.
    EXPECT_EQ(Run("DSG.Create() DSG.Create('fps') DSG.SetWindow('fps', box(point(10, 20), point(110, 70))) "
                  "DSG.SetColors('fps', 1, 2) DSG.SetValueRange('fps', -5, 5)"),
              "");
    QV::TDSG graph;
    ASSERT_TRUE(QV::DSG_Get(YOK::StrID("fps"), graph));
    EXPECT_EQ(graph.x, 10);
    EXPECT_EQ(graph.y, 20);
    EXPECT_EQ(graph.width, 100);
    EXPECT_EQ(graph.height, 50);
    EXPECT_EQ(graph.borderColour, 0x80282828u); // the three-colour call had two
    EXPECT_FLOAT_EQ(graph.min, -5.0f);
    // An empty name finds no graph.
    EXPECT_FALSE(QV::DSG_Get(YOK::StrID(""), graph));
}

TEST_F(ScriptFuncs, RendererLinksReachBiasSkyAndPredicates)
{
    // The object methods join the table the engine's own methods already fill.
    Lua("g_CObjectFuncs.Own = function() return 7 end");
    // Registering a second time adds to g_CObjectFuncs rather than replacing it, so the
    // script-defined Own survives next to Road_GetPoints.
    QV::LuaRegisterQVEngineFuncs(L);
    EXPECT_EQ(Run("return g_CObjectFuncs.Own(), type(g_CObjectFuncs.Road_GetPoints), type(BS3_BBox)"),
              "7|function|function");

    const ZEK::LuaRenderLinks& links = ZEK::GetLuaRenderLinks();
    ASSERT_NE(links.reloadShadowBias, nullptr);
    ASSERT_NE(links.setPostProcPredicate, nullptr);
    links.reloadShadowBias(); // without an engine: nothing to reload
    links.setPostProcPredicate("glow", true);
    // The predicate set through the link reads back the same both from PostProcess and through the
    // link.
    EXPECT_TRUE(QV::PostProcess::GetPredicate("glow"));
    EXPECT_TRUE(links.getPostProcPredicate("glow"));
    ASSERT_NE(links.addSkySprite, nullptr);
    const int values[4] = {0, 0, -1, -1};
    const int id = links.addSkySprite("s.dds", YOK::Box(), YOK::Box(), values, 1);
    EXPECT_GE(id, 0);
    links.clearSkySprites();
}

TEST_F(ScriptFuncs, ObjectCylinder)
{
    // A Fence centred at (5000,5000), whose twin has radius 100.
    ZEK::GameObject* o = Piece("Fence", YOK::Point(5000, 5000));
    Name(o, "obj");
    // Radius 100, height g_uiAreaCylinderHeight (2000).
    const zektest::ScriptCase cases[] = {
        {"return g_CObjectFuncs.IsObjInsideCylinder(obj, point(5050, 5000, 10))", "true"},
        {"return g_CObjectFuncs.IsObjInsideCylinder(obj, point(5100, 5000, 10))", "false"}, // on the rim
        {"return g_CObjectFuncs.IsObjInsideCylinder(obj, point(5000, 5060, 2001))", "false"}, // above
        {"return g_CObjectFuncs.IsObjInsideCylinder(obj, point(5000, 5000, -1))", "false"},   // below the base
        {"return g_CObjectFuncs.IsObjInsideCylinder(obj, point(5000, 5099))", "true"},        // on the ground
        {"return g_CObjectFuncs.GetNumVertices(1)", "0"},
        {"return g_CObjectFuncs.IsErrorState(1, 2)", "true"},
    };
    // The rim test is strict: 50 units off-centre is inside, while exactly 100 is not. Height runs
    // from 0 to 2000, so z = 2001 and z = -1 both fall outside. A point with no z counts as on the
    // ground, so 99 units off-centre is inside.
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    // GetBSphere gives the object's centre and a radius of 0.
    EXPECT_EQ(Run("local c, r = g_CObjectFuncs.GetBSphere(obj) return c:x(), r"), "5000|0");
}

TEST_F(ScriptFuncs, RoadsNearAPoint)
{
    // With no roads, the 'closest' mode returns nothing, while the default mode returns false.
    EXPECT_EQ(Run("return Road_GetRoads(point(5000, 5000), 3000, 1000, 'closest')"), "");
    EXPECT_EQ(Run("return Road_GetRoads(point(5000, 5000), 3000)"), "false");

    // A 2000-unit road whose first end is a crossroad with two roads, 30 units from the closest point.
    const YOK::Point c(10000, 10000);
    ZEK::GameObject* x = Piece("Road_X", c);
    ZEK::GameObject* a = Segment(c, YOK::Point(c.x + 2000, c.y));
    ZEK::GameObject* b = Segment(c, YOK::Point(c.x, c.y + 3000));
    roads->Update();
    ASSERT_EQ(roads->GetNeighbours(x, nullptr), 2);
    Name(x, "junction");
    Name(a, "road");
    Name(b, "other");
    ASSERT_GT(roads->GetLength(a), 500);
    // The junction moved next to the trimmed road's start: 30 units from the closest point.
    YOK::Point pts[4];
    roads->GetRoadPoints(a, pts);
    // pts[0] is the start of the trimmed road. The junction goes 30 units above it and the query
    // centre 30 units below it.
    x->SetPos(YOK::Point(pts[0].x, pts[0].y + 30, 0));
    const std::string centre = "point(" + std::to_string(pts[0].x) + ", " + std::to_string(pts[0].y - 30) + ")";
    // Each road reports the junction, then itself 500 units along (t = 1024 of 2000): sorted by distance.
    EXPECT_EQ(Run("local r = Road_GetRoads(" + centre + ", 1000, 800, '') local s = '' for i, e in ipairs(r) do "
                  "local k = 'O' if e.obj == junction then k = 'J' elseif e.obj == road then k = 'R' end "
                  "s = s .. k .. e.dist .. ' ' end return s"),
              "J30 J30 R499 O529 ");
    // "closest" mode: the nearest report wins; "objlist" gives the objects in order.
    EXPECT_EQ(Run("local d, o = Road_GetRoads(" + centre + ", 1000, 800, 'closest') return d, o == junction"),
              "30|true");
    // Lowering the third argument from 800 to 10 drops even the 30-unit junction, so nothing is
    // returned.
    EXPECT_EQ(Run("return Road_GetRoads(" + centre + ", 1000, 10, 'closest')"), "");
}

TEST_F(ScriptFuncs, PathSearch)
{
    // A chain of segments end to end.
    std::vector<ZEK::GameObject*> chain;
    // Five 1000-unit segments, each ending where the next begins, from x = 1000 to x = 6000.
    for (int i = 0; i < 5; ++i)
        chain.push_back(Segment(YOK::Point(1000 + 1000 * i, 1000), YOK::Point(2000 + 1000 * i, 1000)));
    roads->Update();
    for (size_t i = 0; i < chain.size(); ++i)
        Name(chain[i], ("s" + std::to_string(i)).c_str());
    EXPECT_EQ(Run("return Road_FindPath(1, s0, s4, false, {}, false)"), "true");
    EXPECT_EQ(Run("local p = Road_FindPath(2, s0, s4, false, {}, true) return #p, p[1] == s0, p[5] == s4"),
              "5|true|true");
    // A search from a segment to itself gives a one-element path.
    EXPECT_EQ(Run("local p = Road_FindPath(3, s2, s2, false, {}, true) return #p, p[1] == s2"), "1|true");
    // Passing s2 as the fourth argument, or s4 in the fifth-argument list, leaves no way through
    // the chain. A call with missing arguments gives false.
    EXPECT_EQ(Run("return Road_FindPath(4, s0, s4, s2, {}, false)"), "false");
    EXPECT_EQ(Run("return Road_FindPath(5, s0, s4, false, { s4 }, false)"), "false");
    EXPECT_EQ(Run("return Road_FindPath(6, s0)"), "false");
}

// A road network of a tree: every node joined to its parent and three children.
class TreeRoads : public QV::IRoadSystem
{
  public:
    // Nodes are added level by level in parent order, so node i's children are exactly 3i+1 to
    // 3i+3. For example, node 1's children are 4, 5 and 6. GetNeighbours relies on this
    // arithmetic.
    explicit TreeRoads(int depth)
    {
        nodes.emplace_back(std::make_unique<ZEK::GameObject>());
        parents.push_back(-1);
        size_t first = 0;
        for (int d = 0; d < depth; ++d)
        {
            const size_t end = nodes.size();
            for (size_t p = first; p < end; ++p)
                for (int c = 0; c < 3; ++c)
                {
                    nodes.emplace_back(std::make_unique<ZEK::GameObject>());
                    parents.push_back(int(p));
                }
            first = end;
        }
        // The index maps each object back to its node number for GetNeighbours and the tests.
        for (size_t i = 0; i < nodes.size(); ++i)
            index[nodes[i].get()] = int(i);
    }
    int GetNeighbours(const ZEK::GameObject* game, ZEK::GameObject** out) override
    {
        // at() throws for an object that is not in the tree. out must have room for a parent and
        // three children, so four entries.
        const int i = index.at(game);
        int n = 0;
        if (parents[size_t(i)] >= 0)
            out[n++] = nodes[size_t(parents[size_t(i)])].get();
        // Leaves fail the size bound, so they report only their parent.
        for (size_t c = size_t(i) * 3 + 1; c <= size_t(i) * 3 + 3 && c < nodes.size(); ++c)
            out[n++] = nodes[c].get();
        return n;
    }
    void RegisterGameObject(ZEK::GameObject*) override {}
    void DetachGameObjectFromNeighbours(ZEK::GameObject*) override {}
    void UnregisterGameObject(ZEK::GameObject*) override {}
    void MarkForUpdate(ZEK::GameObject*) override {}
    void UpdateShape(ZEK::GameObject*) override {}
    void Update() override {}
    void SetLock(bool) override {}
    bool IsLocked() override { return false; }
    bool IsCrossroad(const ZEK::GameObject*) override { return false; }
    void GetRoadNeighbours(ZEK::GameObject*, ZEK::GameObject*& a, ZEK::GameObject*& b) override { a = b = nullptr; }
    int GetLength(ZEK::GameObject*) override { return 0; }
    void GetRoadPoints(const ZEK::GameObject*, YOK::Point*) override {}
    YOK::Point GetClosestPoint(ZEK::GameObject*, const YOK::Point& p, int&, int) override { return p; }
    YOK::Point GetPoint2D(const ZEK::GameObject*, int) override { return YOK::Point(); }
    void GetSurfacesBoundBox(const ZEK::GameObject*, YOK::Box&, int&) override {}
    void GetSurfaces(const ZEK::GameObject*, int, std::vector<ZEK::Entity::Surface>&) override {}
    void OnRenderBegin() override {}
    QV::RoadRenderObj* CreateRenderObj(ZEK::GameObject*) override { return nullptr; }
    int32_t* GetBSphere(ZEK::GameObject*) override { return nullptr; }
    void Test(int) override {}

    std::vector<std::unique_ptr<ZEK::GameObject>> nodes;
    std::vector<int> parents;
    std::map<const ZEK::GameObject*, int> index;
};

TEST(RoadPathSearch, FrontierOverTheOldQueueSize)
{
    // 3^6 = 729 leaves: the open frontier passes 256 segments before the last leaf is taken.
    TreeRoads tree(6);
    ZEK::GameObject* start = tree.nodes[0].get();
    ZEK::GameObject* goal = tree.nodes.back().get();
    std::vector<ZEK::GameObject*> path;
    ASSERT_TRUE(QV::RoadFindPath(tree, 11, start, goal, nullptr, {}, &path));
    ASSERT_EQ(path.size(), 7u);
    EXPECT_EQ(path.front(), start);
    EXPECT_EQ(path.back(), goal);
    // Each step of the path must go from a node to one of its children, which proves the path is
    // the tree's only route.
    for (size_t i = 1; i < path.size(); ++i)
        EXPECT_EQ(tree.nodes[size_t(tree.parents[size_t(tree.index[path[i]])])].get(), path[i - 1]);
    // The goal's parent blocked: no way round in a tree.
    EXPECT_FALSE(QV::RoadFindPath(tree, 12, start, goal, path[5], {}, nullptr));
}

TEST_F(ScriptFuncs, SplineForms)
{
    // Closest-point parameters are in 4096ths of the spline: 1500 of 3000 gives 2048, and 500 of
    // 2000 gives 1024 in the road test. The bounding box of four identical points still has an
    // extent of 1 on each axis.
    const zektest::ScriptCase cases[] = {
        {"return BS3_GetSplineLength({ point(0,0,0), point(1000,0,0), point(2000,0,0), point(3000,0,0) })", "3000"},
        {"return BS3_GetSplineLength(point(0,0,0), point(1000,0,0), point(2000,0,0), point(3000,0,0))", "3000"},
        {"return BS3_GetSplineLength({ point(0,0,0), point(1,1,0), point(2,2,0) })", "table with 4 points expected"},
        {"return BS3_GetSplineLength(1, 2)", "0"},
        {"local p, t = BS3_GetSplineClosestPoint({ point(0,0,0), point(1000,0,0), point(2000,0,0), "
         "point(3000,0,0) }, point(1500, 200, 0)) return p:x(), t",
         "1500|2048"},
        {"return BS3_GetSplineClosestPoint(1)", ""},
        {"return BS3_GetSplineCoefForLength({ point(0,0,0), point(1000,0,0), point(2000,0,0), point(3000,0,0) }, "
         "1500, 1)",
         "boolean expected"},
        {"local b = BS3_BBox({ point(5,5,5), point(5,5,5), point(5,5,5), point(5,5,5) }) "
         "return b:max():x() - b:min():x(), b:max():y() - b:min():y(), b:max():z() - b:min():z()",
         "1|1|1"},
        {"LockRoadSystem('x') LockRoadSystem(true) LockRoadSystem(true) return LockRoadSystem(false)", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    // Bad argument forms are reported as the failed checks' text.
    EXPECT_TRUE(ErrorSaid("spline.size() == 4"));
    EXPECT_TRUE(ErrorSaid("lua_isboolean(L, 3)"));
    // The balanced lock left the road lock free for another thread.
    std::thread other([] { QV::RoadsLock().Enter(); QV::RoadsLock().Leave(); });
    other.join();
}

} // namespace luaQVEngineTests

namespace luaQVEngineTests
{

// Report lines already end in "\n", so they are joined with no separator.
std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines)
        all += l;
    return all;
}

TEST(GrassReport, NarrowMapAndAPatchOfTwoMaterials)
{
    // At 1600 units the map holds no whole 3200-unit patch. The empty report prints 99999999 as
    // the minimum.
    ZEK::Terrain narrow;
    narrow.Reset(9, 9); // 1600 units: no whole patch
    const std::string empty = Joined(QV::GrassReport(narrow, false, 4));
    EXPECT_NE(empty.find("  grass patches:  0 of 0\n"), std::string::npos);
    EXPECT_NE(empty.find("  min grasses of a given mtl per patch: 99999999\n"), std::string::npos);

    ZEK::Terrain terrain;
    terrain.Reset(65, 65); // 4 x 4 patches
    ZEK::BakedGrass::SetClassList({YOK::StrID("Fern"), YOK::StrID("Moss")});
    std::vector<unsigned int> patch;
    for (const auto& [cls, x] : {std::pair<const char*, int>{"Fern", 100}, {"Fern", 300}, {"Moss", 500}})
    {
        ZEK::BakedGrass::TData o;
        // All three grasses fall at x 3300 to 3700 and y 6500, which is patch column 1 and row 2
        // at 3200 units per patch. That matches the PlaceGrassVector call.
        o.position = YOK::Point(3200 + x, 6400 + 100, 0);
        o.cls = YOK::StrID(cls);
        unsigned int d = 0;
        int px = 0, py = 0;
        ZEK::BakedGrass::BuildDescriptor(d, px, py, o, &terrain);
        patch.push_back(d);
    }
    terrain.PlaceGrassVector(1, 2, patch);
    const std::string report = Joined(QV::GrassReport(terrain, true, 1));
    for (const char* line : {"  grass patches:  1 of 16\n", "  total grasses: 3\n", "  max materials per patch: 2\n",
                             "  max grasses of a given mtl per patch: 2\n", "  min grasses of a given mtl per patch: 1\n",
                             "    Fern = 2\n", "    Moss = 1\n", "  global grass per mtl distribution:\n",
                             "      grasses:   3\n", "      dips:      2\n", "      x: 0   y: 1\n"})
        EXPECT_NE(report.find(line), std::string::npos) << line << report;
    // The class list is emptied so later tests do not see Fern and Moss.
    ZEK::BakedGrass::SetClassList({});
}

} // namespace luaQVEngineTests
