// The engine export registration and the game-object script functions, called from scripts.
#include "luaClassManager.h"
#include "luaExports.h"
#include "luaGameObject.h"
#include "luaGameLinks.h"
#include "luaLineOfSight.h"
#include "luaTexturePrefetch.h"
#include "zekClassManager.h"
#include "zekWorldScriptFixture.h"

#include <memory>
#include <string>

namespace luaGameObjectTests
{

using zektest::g_console;

// The reported errors, without the stack dump lines that follow each.
std::vector<std::string> Reports()
{
    // Keeps only lines containing "function '", which the report lines carry and the dump lines
    // following them do not.
    std::vector<std::string> out;
    for (const std::string& line : g_console.errors)
        if (line.find("function '") != std::string::npos)
            out.push_back(line);
    return out;
}

// Three classes loaded by SetUp. Rock and Ghost list CObject as their parent, and the tests place
// objects of Rock.
const char* const kClasses = R"(
class('CObject', {}, {})
class('Rock', {}, { 'CObject' })
class('Ghost', { __classflags = 0x1000 }, { 'CObject' })
)";

// A 3200-unit realm of open ground with its pathfinders, the exports registered, and one object "obj" of the
// fixture's class standing at (1000, 1000).
class GameObjectExports : public zektest::TerrainScriptTest
{
  protected:
    // Loads the classes and a path context before creating the pathfinders, then registers the
    // export sets and the object functions. The global game links are saved so the tests may
    // replace their callbacks. The console is reset last, so output produced during SetUp counts
    // in no test.
    void SetUp() override
    {
        TerrainScriptTest::SetUp();
        ASSERT_EQ(LoadClasses(kClasses), "");
        ASSERT_EQ(MakePathContext("depth = 100000, road0 = 1, road1 = 1, terrain = 1"), "");
        realm->CreatePathfinders();
        ZEK::LuaLoadExportsForGlobalLua(L);
        ZEK::LuaLoadExportsForGameLua(L);
        ZEK::LoadLuaGameObject(L);
        lua_settop(L, 0);
        m_links = ZEK::GetLuaGameLinks();
        // getObjectEntity is replaced by one that reads the object's own entity, so the spot and
        // surface tests can give obj's entity new states.
        ZEK::GetLuaGameLinks().getObjectEntity = [](ZEK::GameObject* o) { return o->GetEntity(); };
        obj = Make(YOK::Point(1000, 1000, YOK::kUnsetZ));
        SetTwin("obj", obj);
        g_console = zektest::ConsoleCapture();
    }
    void TearDown() override
    {
        ZEK::GetLuaGameLinks() = m_links;
        TerrainScriptTest::TearDown();
    }

    ZEK::GameObject* obj = nullptr;

  private:
    // Copy of the global links taken before any test change; TearDown writes it back.
    ZEK::LuaGameLinks m_links;
};

TEST_F(GameObjectExports, RegistersConstantsAndTables)
{
    // The constants are read through the const table; gofGameSpecificFlag0 reads as the lowest
    // 32-bit integer.
    EXPECT_EQ(Run("return const.ErrorNoDevice, const.sibmMul, const.ptPointList, const.gofGameSpecificFlag0, "
                  "const.asAll, const.efBuilding, const.cfShapeshifter, const.eKeepWeight"),
              "6|0|6|-2147483648|-1|256|64|64");
    EXPECT_EQ(Run("return const.asAllPass == const.asBlockPass + const.asGate + const.asSail + const.asRoad + "
                  "const.asWalk"),
              "true");
    // Functions taking an entity or an object are both global and methods; the method table only holds methods.
    EXPECT_EQ(Run("return g_CObjectFuncs.HasState == HasState, g_CObjectFuncs.GetAnimDuration == GetAnimDuration, "
                  "type(g_CObjectFuncs.SetPos), type(SetPos), type(PlaceAndInit), type(Utf8)"),
              "true|true|function|nil|function|table");
    // The worker metatable stored in the registry has __index pointing to itself, so its methods
    // are found on the worker.
    lua_getfield(L, LUA_REGISTRYINDEX, "ZEK.BestDirToRectEdges");
    lua_getfield(L, -1, "__index");
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);

    // A second registration adds to the same table: methods added meanwhile survive.
    ASSERT_EQ(Run("g_CObjectFuncs.Mine = function() return 7 end; keep = g_CObjectFuncs"), "");
    // Registering again keeps the same g_CObjectFuncs table and leaves in place both the added
    // method and the registered ones.
    ZEK::LoadLuaGameObject(L);
    lua_settop(L, 0);
    EXPECT_EQ(Run("return keep == g_CObjectFuncs, g_CObjectFuncs.Mine(), type(g_CObjectFuncs.GetPos)"),
              "true|7|function");
}

TEST_F(GameObjectExports, BuildingsEnumCountsOnlyVisibleBuildings)
{
    ZEK::GameObject* house = Make(YOK::Point(2000, 2000, YOK::kUnsetZ));
    house->SetEnumFlags(ZEK::efVisible);
    // With only efVisible set the building enumerator counts nothing within 100 units of the
    // house; with efBuilding it counts one.
    ZEK::BuildingsEnum onlyVisible;
    realm->GetMap()->Enum(YOK::Point(2000, 2000, YOK::kUnsetZ), 100, &onlyVisible);
    EXPECT_EQ(onlyVisible.count, 0);
    house->SetEnumFlags(ZEK::efBuilding);
    ZEK::BuildingsEnum both;
    realm->GetMap()->Enum(YOK::Point(2000, 2000, YOK::kUnsetZ), 100, &both);
    EXPECT_EQ(both.count, 1);
}

TEST_F(GameObjectExports, ObjectArgumentsAreCheckedAndNeverNull)
{
    const zektest::ScriptCase cases[] = {
        // false is no object: a method reports it and returns its failure result.
        {"return GetState(false)", "-1"},
        {"return GetPos(false)", "(0,0,0)"},
        // nil is the type error.
        {"return GetState(nil)", "-1"},
        // __cobject only through the metatable is no object.
        {"return GetState(setmetatable({}, { __index = { __cobject = obj.__cobject } }))", "-1"},
        {"return GetFlags(obj, 4, 5)", "0"},
    };
    // Each case first binds the names to the method versions from g_CObjectFuncs, so the calls go
    // through the object argument check.
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("GetState = g_CObjectFuncs.GetState; GetPos = g_CObjectFuncs.GetPos; "
                                  "GetFlags = g_CObjectFuncs.GetFlags; ") +
                      c.source),
                  c.expected)
            << c.source;
    // Every case reports once, including GetPos(false), which also returns the zero point.
    ASSERT_EQ(Reports().size(), 5u) << g_console.AllErrors();
    EXPECT_NE(Reports()[0].find("'luaGameObject' expected, got 'boolean'"), std::string::npos);
    EXPECT_NE(Reports()[2].find("'luaGameObject' expected, got 'nil'"), std::string::npos);
    EXPECT_NE(Reports()[3].find("'luaGameObject' expected, got 'table'"), std::string::npos);
    // GetFlags takes exactly two arguments, so a third is a count error, and the failure result 0
    // is returned.
    EXPECT_NE(Reports()[4].find("Invalid number of arguments - 2 expected, got 3"), std::string::npos);
}

TEST_F(GameObjectExports, PlaceAndInitReportsAnUnknownClassOncePerRun)
{
    // Two placements of the same unknown class in one run produce a single report.
    EXPECT_EQ(Run("PlaceAndInit2('Nope', 100, 100); PlaceAndInit2('Nope', 200, 200)"), "");
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Run("PlaceAndInit2('Other', 1, 1); PlaceAndInit2('Rock', 300, 300); PlaceAndInit2('Other', 1, 1)"), "");
    // The second run adds two reports, the first of them naming 'Other' as an invalid class on the
    // map.
    ASSERT_EQ(Reports().size(), 3u) << g_console.AllErrors();
    EXPECT_NE(Reports()[1].find("Object of invalid class 'Other' present on map"), std::string::npos);
    // A class that is neither string nor number is an argument error, not a placement.
    EXPECT_EQ(Run("PlaceAndInit2({}, 1, 1)"), "");
    EXPECT_EQ(Reports().size(), 4u);
}

TEST_F(GameObjectExports, PlaceAndInitPlacesAPermanentObject)
{
    // Keeps the last object the map enumeration hands over, which is the only one within 10 units
    // of (300, 400).
    struct Found : ZEK::IMapEnum
    {
        ZEK::GameObject* last = nullptr;
        ZEK::EEnumerationStatus Object(ZEK::GameObject* o) override
        {
            last = o;
            return ZEK::esContinue;
        }
    } found;
    EXPECT_EQ(Run("PlaceAndInit3('Rock', 300, 400)"), "");
    realm->GetMap()->Enum(YOK::Point(300, 400, YOK::kUnsetZ), 10, &found);
    ASSERT_NE(found.last, nullptr);
    // The placement uses defaults: angle 0, scale 100, an upward axis of (0, 0, 4096) and the
    // permanent flag.
    EXPECT_EQ(found.last->GetPos(), YOK::Point(300, 400, YOK::kUnsetZ));
    EXPECT_EQ(found.last->GetAngle(), 0);
    EXPECT_EQ(found.last->GetScale(), 100);
    EXPECT_EQ(found.last->GetAxis(), YOK::Point(0, 0, 4096));
    EXPECT_TRUE(found.last->GetGameFlags() & ZEK::gofPermanent);
    EXPECT_EQ(found.last->GetColorModifier(0) & 0xFFFFFFu, 0x646464u);
    // The point form raises on a position that is not a point.
    EXPECT_EQ(Run("PlaceAndInit('Rock', 5)").find("error:"), 0u);
}

TEST_F(GameObjectExports, LifetimeAndFlags)
{
    ZEK::GameObject* doomed = Make(YOK::Point(500, 500, YOK::kUnsetZ));
    SetTwin("doomed", doomed);
    // Only a table whose object is alive is valid; __DumpObjPropsForSave(1) returns no value.
    EXPECT_EQ(Run("return IsValid(nil), IsValid(5), IsValid({}), IsValid(doomed), __DumpObjPropsForSave(1)"),
              "false|false|false|true|");
    // After destruction the same twin table is no longer valid.
    EXPECT_EQ(Run("__DestroyObject(doomed); return IsValid(doomed)"), "false");
    // Anything but a table is reported, not used.
    EXPECT_EQ(Run("__DestroyObject(5)"), "");
    EXPECT_EQ(Reports().size(), 1u);
    // Twins whose "__cobject" is no live object (a forged address, a userdata block, an object freed since) are
    // not valid and are never used: nothing is read through them.
    auto* freed = new ZEK::GameObject;
    SetTwin("freed", freed);
    delete freed;
    SetTwin("forged", reinterpret_cast<ZEK::GameObject*>(uintptr_t(0x414141414140)));
    EXPECT_EQ(Run("block = {__cobject = point(0x41414141, 0x41414141)} "
                  "return IsValid(forged), IsValid(block), IsValid(freed)"),
              "false|false|false");
    EXPECT_EQ(Run("__DestroyObject(forged) __DestroyObject(block) __DestroyObject(freed) "
                  "return g_CObjectFuncs.GetFlags(forged, 4), g_CObjectFuncs.GetFlags(block, 4)"),
              "0|0");
    EXPECT_EQ(Reports().size(), 3u) << zektest::g_console.AllErrors();

    // Setting 4 and 8 and then clearing 8 leaves 4, and the enum flag 0x200 reads back as 512.
    EXPECT_EQ(Run("local f = g_CObjectFuncs; f.SetFlags(obj, 4 + 8); f.ClearFlags(obj, 8); "
                  "f.SetEnumFlags(obj, 0x200); return f.GetFlags(obj, 4), f.GetFlags(obj, 8), "
                  "f.GetEnumFlags(obj, 0x200), f.IsNowMovingOrRotating(obj)"),
              "4|0|512|false");
}

TEST_F(GameObjectExports, FindPlaceTakesTheFirstFreeCandidate)
{
    EXPECT_EQ(Run("return FindPlace(point(1000, 1000), 0)"), "(0,0,g)");
    // First candidate of the first ring: 60 degrees round from +x.
    EXPECT_EQ(Run("return FindPlace(point(1000, 1000), 100)"), "(1050,1086,0)");
    EXPECT_EQ(Run("return FindPlace(point(1000, 1000), 'x')"), "(0,0,0)");
}

TEST_F(GameObjectExports, PositionAndOrientation)
{
    // An angle of 90 reads 5400 in the precise form, 60 units per degree, and 360090 wraps to 90.
    // Facing (1000, 500) from (1000, 1000) points along -y, which is 270. A negative x is out of
    // bounds: the position is kept and reported.
    const zektest::ScriptCase cases[] = {
        {"f.SetAngle(obj, 90); return f.GetAnglePrecise(obj), f.GetAngle(obj)", "5400|90"},
        {"f.SetAngle(obj, 90); return f.GetFaceDir(obj, 100)", "(0,100,0)"},
        {"f.SetAngle(obj, 360090); return f.GetAngle(obj)", "90"},
        {"f.Face(obj, point(1000, 500), 0); return f.GetAngle(obj)", "270"},
        {"f.SetAngle(obj, 45); return f.GetOrientation(obj)", "(0,0,4096)|45"},
        {"return f.GetPos(obj), f.GetVisualPos2D(obj)", "(1000,1000,g)|(1000,1000,g)"},
        {"f.SetPos(obj, point(1500, 1600)); return f.GetPos(obj)", "(1500,1600,g)"},
        {"f.SetPos(obj, point(-5, 10)); return f.GetPos(obj)", "(1000,1000,g)"},
    };
    for (const auto& c : cases)
    {
        // obj is reset before each case so every case starts at (1000, 1000) facing 0.
        obj->SetPos(YOK::Point(1000, 1000, YOK::kUnsetZ));
        obj->SetAngle(0, 0, 0);
        EXPECT_EQ(Run(std::string("local f = g_CObjectFuncs; ") + c.source), c.expected) << c.source;
    }
    ASSERT_EQ(Reports().size(), 1u);
    // The single report comes from the out-of-bounds SetPos and names the bounds check.
    EXPECT_NE(Reports()[0].find("IsInBounds"), std::string::npos);
}

TEST_F(GameObjectExports, UserData)
{
    // SetUserData16 puts its first value in the high half: (1, 2) reads 65538 = 1·65536 + 2.
    // Halves keep 16 bits, so 70000 reads 4464 (70000 − 65536) and -1 reads 65535. A negative high
    // half makes the whole extra word negative.
    const zektest::ScriptCase cases[] = {
        {"f.SetUserData16(obj, 1, 2); return f.GetUserData(obj)", "65538"},
        {"f.SetUserData16(obj, 70000, -1); return f.GetUserData16(obj)", "4464|65535"},
        {"f.SetUserData(obj, -1); return f.GetUserData(obj), f.GetUserData16(obj)", "-1|65535|65535"},
        {"f.SetUserData(obj, 0); f.SetUserData16Hi(obj, 3); f.SetUserData16Lo(obj, 4); return f.GetUserData16(obj)",
         "3|4"},
        {"f.SetUserDataEx16(obj, 3, -2, 5); return f.GetUserDataEx16(obj, 3)", "-2|5"},
        {"f.SetUserDataEx16(obj, 3, -2, 5); return f.GetUserDataEx(obj, 3) < 0", "true"},
        {"f.SetUserDataEx(obj, 8, 1); return f.GetUserDataEx(obj, 8)", "0"},
        {"f.SetUserDataEx(obj, 2, -7); return f.GetUserDataEx(obj, 2)", "-7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("local f = g_CObjectFuncs; ") + c.source), c.expected) << c.source;
    EXPECT_TRUE(Reports().empty()) << g_console.AllErrors();
}

TEST_F(GameObjectExports, DistancesAnglesAndGroups)
{
    ZEK::GameObject* other = Make(YOK::Point(1030, 1040, YOK::kUnsetZ));
    SetTwin("other", other);
    // With gofUserRadius set, the radius is taken from the low 16 bits of the user data, 0x30 =
    // 48.
    obj->SetGameFlags(ZEK::gofUserRadius);
    obj->m_userData = 0x00070030; // radius 48, whatever the high half holds
    // The distance to (1030, 1040) is √(30² + 40²) = 50. To other at the same spot it is 50 − 48 =
    // 2, the radius being taken off. With angle 20, the point (2000, 1176) lies about 10 degrees
    // from +x, so the relative angle is 10 − 20 = −10.
    const zektest::ScriptCase cases[] = {
        {"return f.GetDist2D(obj, point(1030, 1040))", "50"},
        {"return f.GetDist2D(obj, other)", "2"},
        {"return f.GetDist(obj, other)", "2"},
        {"return f.AngleToPoint(obj, point(0, 1000))", "180"},
        {"f.SetAngle(obj, 20); return f.AngleToPoint(obj, point(2000, 1176))", "-10"},
        {"return f.VectorTo2D(obj, other)", "(30,40,g)"},
        // Far points saturate instead of overflowing.
        {"return f.GetDist2D(obj, point(-2147483647, -2147483647))", "2147483647"},
        {"return FindNearestObject(setmetatable({}, { __index = { userdatatype__ = 'objlist' } }), point(0, 0))",
         "false"},
        {"return f.IsGrouped(obj), f.GetGroupID(obj), Group(1, 2, 3)", "false|-1"},
        {"return f.destination(obj)", "(1000,1000,0)"},
        {"return f.GetDestlock(obj)", "nil"},
        {"return f.ChangeEntity(obj, 'Other'), f.GetEnemies(obj)", "false|0"},
    };
    for (const auto& c : cases)
    {
        // The angle is reset each time because one case turns obj.
        obj->SetAngle(0, 0, 0);
        EXPECT_EQ(Run(std::string("local f = g_CObjectFuncs; ") + c.source), c.expected) << c.source;
    }
    // Radii that overlap floor the distance at 0.
    obj->m_userData = 500;
    EXPECT_EQ(Run("return g_CObjectFuncs.GetDist2D(obj, other)"), "0");
}

TEST_F(GameObjectExports, StatesAndChannels)
{
    // State 9 does not exist, so SetAnim changes nothing, and GetAnim reads -1.
    EXPECT_EQ(Run("local f = g_CObjectFuncs; f.SetAnim(obj, 9, 1); return f.GetAnim(obj, 9), f.FindAnimChannel(obj, 1)"),
              "-1|0");
    // The negative speed is not kept: the channel reads 100. Channel 1 is found on state 2, and
    // channel 3 was never set.
    EXPECT_EQ(Run("local f = g_CObjectFuncs; f.SetAnim(obj, 2, 1, 0, -5); "
                  "return f.GetAnim(obj, 2), f.GetAnimSpeed(obj, 2), f.FindAnimChannel(obj, 1), f.GetAnim(obj, 3)"),
              "1|100|2|-1");
    EXPECT_EQ(Run("local f = g_CObjectFuncs; f.SetState(obj, 2); return f.GetState(obj), f.IsAnimLooping(obj), "
                  "HasState(obj, 1), HasState(obj, 7), f.GetAnimDuration(obj, 2)"),
              "2|false|true|false|1000");
    // The third valid state is 2 of the 3 states.
    EXPECT_EQ(Run("return EnumValidStates(obj)[3], GetNumStates(obj), IsStaticAnim(obj)"), "2|3|false");
    EXPECT_TRUE(Reports().empty()) << g_console.AllErrors();
}

TEST_F(GameObjectExports, GotoFastForwardEndsForAStateWithoutStepLength)
{
    // The walking state (high user half) 0 has no step length: the path request's defaults walk it.
    EXPECT_EQ(Run("return g_CObjectFuncs.GotoFastForward(obj, point(2000, 1000), 0)"), "1");
    EXPECT_EQ(obj->GetPos(), YOK::Point(1000, 1000, YOK::kUnsetZ));
    EXPECT_EQ(Run("return g_CObjectFuncs.GotoFastForward(obj, point(2000, 1000), 1000000)"), "2");
    EXPECT_EQ(obj->GetPos().x / 50, 2000 / 50);
    // A pathfinding class outside 0..6 is refused.
    cls.m_nPFClass = 9;
    EXPECT_EQ(Run("return g_CObjectFuncs.GotoFastForward(obj, point(1000, 1000), 10)"), "4");
    EXPECT_EQ(Reports().size(), 1u);
}

TEST_F(GameObjectExports, SoundColourAndRendering)
{
    // Opacity is clamped to 0..100. The colour modifier keeps 24 bits, so -1 reads 16777215. The
    // modulation 300 reads 44, which is 300 modulo 256. PlaySound also sets game flag 0x100000 on
    // obj.
    const zektest::ScriptCase cases[] = {
        {"f.SetOpacity(obj, 150); return f.GetOpacity(obj)", "100"},
        {"f.SetOpacity(obj, -3); return f.GetOpacity(obj)", "0"},
        {"f.SetColorModifier(obj, -1); return f.GetColorModifier(obj)", "16777215"},
        {"f.SetColor(obj, -16777216); return f.GetColor(obj)", "-16777216"},
        {"f.SetSIModulation(obj, 300); return f.GetSIModulation(obj)", "44"},
        {"return f.GetSoundLoopPoints(obj)", "-1|-1"},
        {"return f.GetFadeDistances(obj)", "-1|-1"},
        {"f.SetMirrored(obj, true); return f.GetMirrored(obj)", "true"},
        {"f.PlaySound(obj, 'Hum', 5000); return f.GetFlags(obj, 0x100000)", "1048576"},
        {"return f.GetLastFrame(obj)", "77"}, // the renderer's mark of its last push
    };
    // The mark is set before the cases run; the last case reads it back.
    obj->m_pushMark = 77;
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("local f = g_CObjectFuncs; ") + c.source), c.expected) << c.source;
    EXPECT_TRUE(Reports().empty()) << g_console.AllErrors();

    // The number form sets the start time; the two-name form starts now with the second sound.
    YOK::StrID sound, type, momentSound, momentType;
    int start = 0, momentTime = 0, momentIndex = 0;
    obj->GetSoundState(sound, type, start, momentSound, momentType, momentTime, momentIndex);
    EXPECT_STREQ(sound.c_str(), "Hum");
    EXPECT_EQ(start, 5000);
    // The two-name form starts at the current session time, 700 here, not at a given time.
    SetTime(700);
    EXPECT_EQ(Run("g_CObjectFuncs.PlaySound(obj, 'Hum', 'Echo')"), "");
    obj->GetSoundState(sound, type, start, momentSound, momentType, momentTime, momentIndex);
    EXPECT_STREQ(type.c_str(), "Echo");
    EXPECT_EQ(start, 700);
    // StopSound leaves both names reading "silence" and the time -1.
    EXPECT_EQ(Run("local f = g_CObjectFuncs; f.StopSound(obj); return f.PlayingSound(obj)"), "silence|silence|-1");
    // A single argument is a count error: two are expected.
    EXPECT_EQ(Run("return g_CObjectFuncs.PlaySound(obj)"), "");
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("2 expected, got 1"), std::string::npos);
}

// State 0 holds type 0 at spots 0-3 and type 1 at 4-6; the origin spot type is -1 while the entity store is empty.
void GiveSpots(ZEK::Entity& entity)
{
    // Two states of 1000; only the first gets spots. Spot i is placed 10·i units along x, and spot
    // 5 alone is scaled 200.
    std::vector<ZEK::Entity::State> states;
    states.push_back(zektest::MakeState(1000, true));
    states.push_back(zektest::MakeState(1000, true));
    states[0].spotRanges = {{0, 4}, {4, 7}};
    states[0].attachEnd = 7;
    entity.Build(YOK::StrID("TestEntity"), "Units/Test", std::move(states), 1);
    std::vector<ZEK::Entity::Attach> spots(7);
    for (int i = 0; i < 7; ++i)
    {
        spots[i].pos[0] = 10 * i;
        spots[i].scale = i == 5 ? 200 : 100;
    }
    entity.SetAttaches(std::move(spots));
}

TEST_F(GameObjectExports, SpotRangesAndDraws)
{
    GiveSpots(entity);
    YOK::RandomGenMercenneTwister async;
    // The global async generator is pointed at a local one for this test and restored at the end.
    YOK::RandomGenMercenneTwister* const oldAsync = YOK::g_pAsyncRandomGenerator;
    YOK::g_pAsyncRandomGenerator = &async;
    // T is the script-side number of spot type 1, offset by kSpotTypeBase.
    const int t = ZEK::kSpotTypeBase + 1;
    ASSERT_EQ(Run("T = " + std::to_string(t)), "");
    struct Case
    {
        const char* source;
        const char* expected;
    };
    // The begin and end indexes are half-open (4 to 7), while GetSpotRange gives the last index
    // inclusive (4 to 6). A type without spots reads -1 and -2. Spot 3 sits 30 units along x from
    // obj, at (1030, 1000). Of spots 4 to 6 at x 1040, 1050 and 1060, spot 5 lies nearest (1052,
    // 990).
    const Case cases[] = {
        {"return GetSpotBeginIndex(obj, T), GetSpotEndIndex(obj, T)", "4|7"},
        {"return GetSpotRange(obj, T)", "4|6"},
        {"return GetSpotRange(obj, 0, T)", "4|6"},
        {"return HasSpot(obj, T + 1), GetRandomSpot(obj, T + 1), GetSpotRange(obj, T + 1)", "false|-1|-1|-2"},
        {"return GetSpotEndIndex(obj, 1, T), GetSpotRange(obj, 1, T)", "-1|-1|-2"},
        // The origin type: an empty range still runs a counting loop once, over the object's origin.
        {"return HasSpot(obj, -1), GetSpotRange(obj, -1)", "true|-1|-1"},
        {"return GetAllSpotsBeginIndex(obj, 0), GetAllSpotsEndIndex(obj, 0), GetAllSpotsEndIndex(obj, 1)", "0|7|-1"},
        {"local s = GetRandomSpot(obj, T); return s >= 4 and s <= 6", "true"},
        {"return GetSpotScale(obj, 5), GetSpotScale(obj, -1)", "200|100"},
        {"return obj:GetSpotPos(-1), obj:GetSpotPos(3)", "(1000,1000,0)|(1030,1000,0)"},
        {"return obj:GetNearestSpot(T, point(1052, 990))", "5"},
        {"return GetSpotRange('no such entity', 0, T)", "-1|-2"},
    };
    // The metatable lets the cases call methods with obj:Name syntax.
    ASSERT_EQ(Run("setmetatable(obj, { __index = g_CObjectFuncs })"), "");
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    ASSERT_EQ(Reports().size(), 1u) << g_console.AllErrors();

    // The synchronous draw comes from the session's generator: the same state draws the same spots.
    const YOK::RandomGenMercenneTwister saved = session->GetRandomGenerator();
    const std::string first = Run("return GetRandomSpotSync(obj, T), GetRandomSpotSync(obj, T), "
                                  "obj:GetRandomSpotPosSync(T)");
    session->GetRandomGenerator() = saved;
    EXPECT_EQ(Run("return GetRandomSpotSync(obj, T), GetRandomSpotSync(obj, T), obj:GetRandomSpotPosSync(T)"),
              first);
    YOK::g_pAsyncRandomGenerator = oldAsync;
}

TEST_F(GameObjectExports, AttachesAndScales)
{
    GiveSpots(entity);
    ZEK::GameObject* child = Make(YOK::Point(1500, 1500, YOK::kUnsetZ));
    SetTwin("child", child);
    // The replaced callback hands scripts a fresh table carrying the object, so GetAttach and
    // GetParent return usable twins.
    ZEK::GetLuaGameLinks().pushLuaObject = [](lua_State* state, ZEK::GameObject* o)
    {
        lua_newtable(state);
        lua_pushlightuserdata(state, o);
        lua_setfield(state, -2, "__cobject");
    };
    // child gets scale 50 on spot 5, whose scale is 200, so its world scale is 50 · 200 / 100 =
    // 100.
    ASSERT_EQ(Run("f = g_CObjectFuncs; f.SetScale(child, 50); f.Attach(obj, child, 5)"), "");
    EXPECT_EQ(child->GetParent(), obj);
    // Attach indexes start at 0: with one attach, index 1 and index -1 both give nil.
    EXPECT_EQ(Run("return f.GetNumAttaches(obj), f.GetAttach(obj, f.GetNumAttaches(obj)), f.GetAttach(obj, -1), "
                  "f.GetAttachSpot(child), f.GetScale(child), f.GetWorldScale(child), f.HasEntity(child)"),
              "1|nil|nil|5|50|100|true");
    EXPECT_EQ(Run("return f.GetParent(obj), f.GetScale(f.GetAttach(obj, 0)), f.GetPos(f.GetParent(child))"),
              "nil|50|(1000,1000,g)");
    // A second Detach does nothing more, and the world scale falls back to the child's own 50.
    EXPECT_EQ(Run("f.Detach(child); f.Detach(child); return f.GetNumAttaches(obj), f.GetParent(child), "
                  "f.GetWorldScale(child)"),
              "0|nil|50");
    // A missing child is left alone; a missing object is an argument error with the failure result.
    EXPECT_EQ(Run("f.Attach(obj, false, 1); return f.GetNumAttaches(obj), f.GetWorldScale(false), "
                  "f.GetNumAttaches(false)"),
              "0|-1|0");
    EXPECT_EQ(Reports().size(), 2u) << g_console.AllErrors();
    // The spot is not optional: two arguments are a count error and nothing is attached.
    EXPECT_EQ(Run("f.Attach(obj, child) return f.GetNumAttaches(obj), f.GetParent(child)"), "0|nil");
    ASSERT_EQ(Reports().size(), 3u) << g_console.AllErrors();
    EXPECT_NE(Reports().back().find("Invalid number of arguments - 3 expected, got 2"), std::string::npos)
        << Reports().back();
}

TEST_F(GameObjectExports, CellWalkSkipsTheFirstCellAndStopsOnTheEndsMajorAxis)
{
    std::vector<YOK::Point> seen;
    YOK::Point blocked;
    // With 50-unit cells the walk goes from cell (0, 0) to cell (3, 3). The callback never sees
    // the start cell and receives (0, 1), (1, 2) and (2, 3).
    EXPECT_TRUE(ZEK::WalkCells(YOK::Point(25, 25, YOK::kUnsetZ), YOK::Point(175, 175, YOK::kUnsetZ),
                               [&](int x, int y)
                               {
                                   seen.push_back(YOK::Point(x, y));
                                   return true;
                               },
                               blocked));
    EXPECT_EQ(seen, (std::vector<YOK::Point>{YOK::Point(0, 1), YOK::Point(1, 2), YOK::Point(2, 3)}));
    // Ends in one cell, even at different heights, walk nothing.
    EXPECT_TRUE(ZEK::WalkCells(YOK::Point(10, 10, 0), YOK::Point(40, 40, 500), [](int, int) { return false; },
                               blocked));
}

TEST_F(GameObjectExports, LineOfSightOverPassCells)
{
    ZEK::Terrain::HierarchicalBitGrid* land = terrain->GetGrid(ZEK::Terrain::GridLandPass);
    for (int y = 10; y < 30; ++y)
        land->SetBit(false, 30, unsigned(y)); // a wall at x = 1500..1549
    land->SetBit(false, 20, 20);              // the cell under obj (1000, 1000) is impassable
    ZEK::GameObject* other = Make(YOK::Point(2025, 1025, YOK::kUnsetZ));
    ZEK::GameObject* near = Make(YOK::Point(1040, 1010, YOK::kUnsetZ));
    // An object made without a position, used for the checks against an unplaced object.
    ZEK::GameObject* unplaced = Make();
    SetTwin("other", other);
    SetTwin("near", near);
    SetTwin("east", Make(YOK::Point(1225, 1025, YOK::kUnsetZ)));
    SetTwin("unplaced", unplaced);
    struct Case
    {
        const char* source;
        const char* expected;
    };
    // The wall covers cell x = 30 for rows 10 to 29 (y 500 to 1549), so lines along y = 1025 stop
    // at (1525, 1025), the centre of the wall cell. The line along y = 2025 passes north of it.
    // Water checks fail because the water grid is clear, and the line check stops at (75, 25), the
    // cell after the start.
    const Case cases[] = {
        {"return HasLOS(obj, near)", "true"},   // one cell: open though impassable
        {"return HasLOS(east, obj)", "true"},   // the walk starts in obj's cell, which is never judged
        {"return HasLOS(obj, other)", "false|(1525,1025,g)"},
        {"return HasLOS(obj, point(2025, 1025))", "false|(1525,1025,g)"},
        {"return HasLOS(point(1025, 1025), point(2025, 1025), 0)", "false|(1525,1025,g)"},
        {"return HasLOS(point(1025, 2025), point(2025, 2025), 0)", "true"},
        {"return HasLOS(unplaced, obj), HasLOS(obj, unplaced)", "false|false"},
        {"return IsPassableOnWater(point(100, 100)), LinePassableOnWater(point(25, 25), point(225, 25))",
         "false|false|(75,25,g)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    EXPECT_TRUE(Reports().empty()) << g_console.AllErrors();

    // A forced passable cell counts on water even with the water grid clear; off the map nothing passes.
    terrain->GetGrid(ZEK::Terrain::GridForcedPassable)->SetBit(true, 2, 2);
    EXPECT_EQ(Run("return IsPassableOnWater(point(100, 100)), IsPassableOnWater(point(-100, 100)), "
                  "IsPassableOnWater(point(100000, 100))"),
              "true|false|false");

    // Bad forms: the third form's error, and a path class outside the table.
    EXPECT_EQ(Run("return HasLOS(obj, 5)"), "false");
    EXPECT_EQ(Run("return HasLOS(point(1, 1), point(2, 2), 7)"), "false");
    ASSERT_EQ(Reports().size(), 2u);
    EXPECT_NE(Reports()[0].find("3 expected, got 2"), std::string::npos) << Reports()[0];
    EXPECT_NE(g_console.AllErrors().find("path class 7"), std::string::npos);
}

TEST_F(GameObjectExports, CheckAndCalculateLOS)
{
    // The probe's score: its distance to the object, plus 10000 within 300 units of the target.
    const YOK::Point target(0, 0), object(0, 650);
    // The probe (0, 250) is 400 from the object and within 300 of the target, so it scores 400 +
    // 10000. The probe (350, 0) is 900 from its object and 350 from the target, so it gets no
    // bonus.
    EXPECT_EQ(ZEK::LOSScore(object, target, YOK::Point(0, 250)), 10400);
    EXPECT_EQ(ZEK::LOSScore(YOK::Point(1250, 0), target, YOK::Point(350, 0)), 900);

    ZEK::Terrain::HierarchicalBitGrid* land = terrain->GetGrid(ZEK::Terrain::GridLandPass);
    const YOK::Point b(2025, 1025, YOK::kUnsetZ), a(1025, 1025, YOK::kUnsetZ);
    EXPECT_EQ(ZEK::CheckLOS(b, a, 0), a);
    // Cell (38, 20) covers x 1900 to 1949; walking from b, the check stops at the centre of the
    // last open cell, x = 1975.
    land->SetBit(false, 38, 20);
    EXPECT_EQ(ZEK::CheckLOS(b, a, 0), YOK::Point(1975, 1025, YOK::kUnsetZ));
    // Off the map blocks at the last cell on it.
    EXPECT_EQ(ZEK::CheckLOS(YOK::Point(3125, 1025), YOK::Point(3525, 1025), 0),
              YOK::Point(3175, 1025, YOK::kUnsetZ));

    ZEK::GameObject* target2 = Make(b);
    ZEK::GameObject* unplaced = Make();
    SetTwin("target", target2);
    SetTwin("unplaced", unplaced);
    obj->SetPos(a);
    // The probes up to 21 degrees either side cross the blocked cell, the straight one 50 units from the target
    // (score 10000 + 950); of the two 28-degree probes, equal in score, the earlier (-28) is kept.
    EXPECT_EQ(Run("return g_CObjectFuncs.CalculateLOS(obj, target, 600)"), "(1496,1306,g)");
    land->SetBit(true, 38, 20);
    // With the line clear, the result lies 600 units from the target toward obj, at x = 2025 − 600
    // = 1425. An unplaced object gives false.
    EXPECT_EQ(Run("return g_CObjectFuncs.CalculateLOS(obj, target, 600), "
                  "g_CObjectFuncs.CalculateLOS(unplaced, target, 600)"),
              "(1425,1025,g)|false");
}

TEST_F(GameObjectExports, FindPassableSpace)
{
    // obj stands at cell (5, 32) of the 64-cell grid: west, the rays leave the inner area after 4 cells.
    obj->SetPos(YOK::Point(275, 1625, YOK::kUnsetZ));
    // With a 90-degree step, four rays are cast.
    EXPECT_EQ(Run("return g_CObjectFuncs.FindPassableSpace(obj, 1000, 90, 0, 0)"), "(775,1625,g)");
    std::vector<ZEK::PassableRay> rays;
    ZEK::FindPassableSpace(*terrain, obj->GetPos(), 1000, 90, 0, 0, &rays);
    ASSERT_EQ(rays.size(), 4u);
    EXPECT_EQ(rays[2].length, 4);
    EXPECT_EQ(rays[2].x, 3);
    // With a window of 180 each ray weighs twice and counts its two neighbours once.
    EXPECT_EQ(Run("return g_CObjectFuncs.FindPassableSpace(obj, 1000, 90, 180, 0)"), "(775,1625,g)");
    // Short runs east and south: north, flanked by the west ray, now wins.
    terrain->GetGrid(ZEK::Terrain::GridLandPass)->SetBit(false, 7, 32);
    terrain->GetGrid(ZEK::Terrain::GridLandPass)->SetBit(false, 5, 28);
    EXPECT_EQ(Run("return g_CObjectFuncs.FindPassableSpace(obj, 1000, 90, 180, 0)"), "(275,2125,g)");

    // A 7-degree step gives 52 rays, since 51 steps cover only 357 degrees.
    ZEK::FindPassableSpace(*terrain, obj->GetPos(), 1000, 7, 20, 0, &rays);
    EXPECT_EQ(rays.size(), 52u);

    // Nothing open, or an unplaced object: the centre of cell (-1, -1).
    ZEK::GameObject* unplaced = Make();
    SetTwin("unplaced", unplaced);
    // The centre of cell (-1, -1) is (-25, -25).
    EXPECT_EQ(Run("return g_CObjectFuncs.FindPassableSpace(unplaced, 1000, 45, 90, 0)"), "(-25,-25,g)");
    terrain->GetGrid(ZEK::Terrain::GridLandPass)->Fill(false);
    EXPECT_EQ(Run("return g_CObjectFuncs.FindPassableSpace(obj, 1000, 45, 90, 0)"), "(-25,-25,g)");
    EXPECT_TRUE(Reports().empty()) << g_console.AllErrors();

    // A step of 0 and a last argument of -1 are both refused with a report and return false.
    EXPECT_EQ(Run("return g_CObjectFuncs.FindPassableSpace(obj, 1000, 0, 90, 0)"), "false");
    EXPECT_EQ(Run("return g_CObjectFuncs.FindPassableSpace(obj, 1000, 45, 90, -1)"), "false");
    EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(GameObjectExports, SurfaceQueriesTakeOneKind)
{
    std::vector<ZEK::Entity::State> states;
    states.push_back(zektest::MakeState(1000, true));
    // One triangle of surface kind 0, flagged in the kind mask, with radius 71 and a 100 by 100
    // box.
    states[0].surfaces[0].push_back(zektest::Tri(YOK::Point(0, 0, 0), YOK::Point(100, 0, 0), YOK::Point(0, 100, 0)));
    states[0].surfacesKindMask = 1;
    states[0].surfacesRadius = 71;
    states[0].surfacesBox = YOK::Box(YOK::Point(0, 0, 0), YOK::Point(100, 100, 0));
    entity.Build(YOK::StrID("TestEntity"), "Units/Test", std::move(states), 1);
    struct Case
    {
        const char* source;
        const char* expected;
    };
    // The single triangle gives three boxes for asTerrain. A negative padding of -5 gives four
    // bound points, while kind 0 or 3 gives none.
    const Case cases[] = {
        {"return HasSurfaces(obj, const.asTerrain), HasSurfaces(obj, const.asBuild)", "true|false"},
        {"return GetSurfacesRadius(obj, 0)", "71"},
        {"return #GetSurfacesAsBoxes(obj, 0, const.asTerrain)", "3"},
        // Two kinds, or none, name no kind.
        {"return GetSurfacesAsBoxes(obj, 0, const.asTerrain + const.asBuild)", ""},
        {"return GetSurfacesAsBoxes(obj, 0, 0)", ""},
        {"return #GetSurfacesConvexBounds(obj, 0, 0, 10), #GetSurfacesConvexBounds(obj, 0, 3, 10)", "0|0"},
        {"return #GetSurfacesConvexBounds(obj, 0, const.asTerrain, -5)", "4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    EXPECT_TRUE(Reports().empty()) << g_console.AllErrors();
    // For a missing object the radius reads 100 and the bounds are empty.
    EXPECT_EQ(Run("return GetSurfacesRadius(false, 0), #GetSurfacesConvexBounds(false, 0, 1, 0)"), "100|0");
}

TEST_F(GameObjectExports, PolygonHelpers)
{
    ASSERT_EQ(Run("sq = { point(0, 0), point(10, 0), point(10, 10), point(0, 10) }"), "");
    struct Case
    {
        const char* source;
        const char* expected;
    };
    // The hull drops the inner point (5, 5) and, for collinear points, keeps only the two ends.
    // Shrinking the 10-unit square by 6 on each side leaves nothing. The centre of (0, 0) and
    // (-10, 0) is their mean (-5, 0). Poly2DCenter returns the points relative to the centre (5,
    // 5). FilterAscii keeps the listed letters and turns every other character, including the
    // two-byte sequence, into one '_'.
    const Case cases[] = {
        {"return unpack(ConvexHull2D({ point(0, 0), point(10, 0), point(10, 10), point(0, 10), point(5, 5) }))",
         "(0,10,g)|(10,10,g)|(10,0,g)|(0,0,g)"},
        {"return unpack(ConvexHull2D({ point(0, 0), point(5, 0), point(10, 0) }))", "(0,0,g)|(10,0,g)"},
        {"return ConvexHull2D(5)", "false"},
        // A point on an edge is outside the hull's winding and inside the other.
        {"local h = ConvexHull2D(sq); return IsPointInsidePoly2D(point(5, 5), h), "
         "IsPointInsidePoly2D(point(10, 5), h), IsPointInsidePoly2D(point(10, 5), sq), "
         "IsPointInsidePoly2D(false, h), IsPointInsidePoly2D(point(5, 5), 3)",
         "true|false|true|false|false"},
        {"return #OffsetConvexPoly2D(ConvexHull2D(sq), -6)", "0"},
        {"return Poly2DGetCenter({ point(0, 0), point(-10, 0) }), Poly2DBoundingCircle({ point(0, 0), point(6, 0), "
         "point(0, 6) })",
         "(-5,0,g)|(2,2,4)"},
        {"local p, c = Poly2DCenter(sq); return c, unpack(p)", "(5,5,g)|(-5,-5,g)|(5,-5,g)|(5,5,g)|(-5,5,g)"},
        {"return unpack(Poly2DTransform({ point(10, 20) }, 1, 1, 0, 1, 0, 1, 1, 2, 5, 0))", "(15,10,g)"},
        {"return CompDistances(point(0, 0), point(15, 0), point(23, 0), 4), "
         "CompDistances(point(0, 0), point(17, 0), point(25, 0), 4), CompDistances(1)",
         "true|false|false"},
        {"return FilterAscii('abxc\xC3\xA9' .. 'a', 'abc', '_'), FilterAscii(1)", "ab_c_a|"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    EXPECT_TRUE(Reports().empty()) << g_console.AllErrors();
    // An empty table is a reported error for both functions, and they return nothing.
    EXPECT_EQ(Run("return ConvexHull2D({})"), "");
    EXPECT_EQ(Run("return Poly2DGetCenter({})"), "");
    EXPECT_EQ(Reports().size(), 2u);
    EXPECT_NE(g_console.AllErrors().find("no points for convex hull"), std::string::npos);
    EXPECT_NE(g_console.AllErrors().find("not a polygon"), std::string::npos);
    // Growing the square by 2 keeps every hull point within 2 units of it.
    const std::string grown = Run("local out = {} for _, p in ipairs(OffsetConvexPoly2D(ConvexHull2D(sq), 2)) do "
                                  "if p:x() < -2 or p:x() > 12 or p:y() < -2 or p:y() > 12 then return 'out' end "
                                  "end return 'in'");
    EXPECT_EQ(grown, "in");
}

TEST_F(GameObjectExports, PassabilityConvexHullClipsToTheMap)
{
    // The 3200-unit map is open: a box far larger than the map, sampled every 400 units, records the first
    // neighbour off the map of each edge sample (x before y, so the corners record their side neighbours).
    EXPECT_EQ(Run("return unpack(PassabilityConvexHull(box(-100000000, -100000000, 100000000, 100000000), {}, "
                  "400, 0))"),
              "(400,3200,g)|(2400,3200,g)|(3200,2800,g)|(3200,0,g)|(2400,-400,g)|(400,-400,g)|(-400,0,g)|"
              "(-400,2800,g)");
    // Given one point, the hull has just that point.
    EXPECT_EQ(Run("return #PassabilityConvexHull(box(0, 0, 1000, 1000), { point(5, 5) }, 1000, 0)"), "1");
    EXPECT_TRUE(Reports().empty()) << g_console.AllErrors();
    // A step of 0 and the last argument 9 each give an empty hull and one report.
    EXPECT_EQ(Run("return #PassabilityConvexHull(box(0, 0, 1000, 1000), {}, 0, 0), "
                  "#PassabilityConvexHull(box(0, 0, 1000, 1000), {}, 100, 9)"),
              "0|0");
    EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(GameObjectExports, ObjectHelpers)
{
    ZEK::GameObject* other = Make(YOK::Point(3000, 3000, YOK::kUnsetZ));
    SetTwin("other", other);
    // CompTables orders two objects by address; the script expects the same order as the C++
    // comparison.
    const int order = obj < other ? -1 : 1;
    EXPECT_EQ(Run("return CompTables(obj, other), CompTables(obj, obj), CompTables(obj, 5), CompTables(1, obj)"),
              std::to_string(order) + "|0|1|0");

    SetTime(1000);
    // A target 5 units away leaves the angle at 0, while one 1000 units north turns obj to 90,
    // with an interpolation end of 360 after time 1000.
    ASSERT_EQ(Run("SetOrientaionTo(obj, point(1003, 1004))"), "");
    EXPECT_EQ(obj->GetAngle(), 0);
    ASSERT_EQ(Run("SetOrientaionTo(obj, point(1000, 2000))"), "");
    EXPECT_EQ(obj->GetAngle(), 90);
    EXPECT_EQ(obj->GetTimeToAngleInterpolationEnd(), 360);

    // The high half of the user data holds the walking state 2, which CheckSetWalkState applies
    // while clearing efResting.
    obj->m_userData = 2u << 16;
    obj->SetEnumFlags(ZEK::efResting);
    ASSERT_EQ(Run("CheckSetWalkState(obj)"), "");
    EXPECT_EQ(obj->GetState(), 2);
    EXPECT_FALSE(obj->GetEnumFlags() & ZEK::efResting);
}

TEST_F(GameObjectExports, BestDirectionWorkerResumesWithinItsBudget)
{
    // Ten open cells in a row from the start cell (10, 10) to the rectangle's east edge (19); the last is open
    // as forced impassable land, not as water.
    ZEK::Terrain::HierarchicalBitGrid* water = terrain->GetWaterPassMap();
    ASSERT_NE(water, nullptr);
    water->Fill(false);
    for (unsigned x = 10; x < 19; ++x)
        water->SetBit(true, x, 10);
    terrain->GetForcedImpassableMap()->SetBit(true, 19, 10);
    ASSERT_EQ(Run("w = BestDirToRectEdges(point(525, 525), box(250, 250, 975, 975), "
                  "{ point(2000, 525), point(525, 2000) }, 100, 3)"),
              "");
    // Each Process call works within the budget of 3, so the first three calls return unfinished.
    // The fourth returns one point per direction, and a later call returns the same result again.
    EXPECT_EQ(Run("return (w:Process()), (w:Process()), (w:Process())"), "false|false|false");
    EXPECT_EQ(Run("local done, points = w:Process(); return done, points[1], points[2]"),
              "true|(950,500,g)|(950,500,g)");
    EXPECT_EQ(Run("local done, points = w:Process(); return done, points[1]"), "true|(950,500,g)");

    // A start on the edge serves every direction at cost 0; a start off the grid spreads only over the grid.
    EXPECT_EQ(Run("local v = BestDirToRectEdges(point(975, 525), box(250, 250, 975, 975), { point(0, 0) }, 100, 50)"
                  " local done, p = v:Process() return done, p[1]"),
              "true|(950,500,g)");
    water->Fill(true);
    EXPECT_EQ(Run("local v = BestDirToRectEdges(point(-5000, -5000), box(-100000, -100000, 100000, 100000), "
                  "{ point(0, 0) }, 100, 100000) local done, p = v:Process() return done, #p"),
              "true|1");
    EXPECT_TRUE(Reports().empty()) << g_console.AllErrors();

    // Wrong workers raise; a collected worker is empty.
    EXPECT_NE(Run("return GetMetaOfDirToRectEdges().Process({})").find("'best dir' worker expected"),
              std::string::npos);
    // Collecting twice is harmless; after it, Process on the worker raises "data is empty".
    EXPECT_EQ(Run("GetMetaOfDirToRectEdges().__gc(w); GetMetaOfDirToRectEdges().__gc(w)"), "");
    EXPECT_NE(Run("return w:Process()").find("data is empty"), std::string::npos);
}

TEST_F(GameObjectExports, IntersectionHelpers)
{
    struct Case
    {
        const char* source;
        const char* expected;
    };
    // DistSegmentToPt2D2 is squared: 30² = 900. A vertical segment 50 units from the cylinder's
    // axis, within radius 60, enters at the base z = 100 and leaves at the top z = 300. On the
    // last slanted segment, x = ±60 lies at fractions 0.2 and 0.8 of the way, so z = 40 and z =
    // 160.
    const Case cases[] = {
        // The later side wins, and the second argument receives the result.
        {"local b = point(20, 10); local r = IntersectRayWithBox(point(0, 0), b, box(10, 0, 30, 30)); return r, b",
         "(30,15,g)|(30,15,g)"},
        {"return IntersectRayWithBox(point(100, 100), point(120, 110), box(110, 100, 130, 130))", "(130,115,g)"},
        {"return ClosestPtPointSegment(point(0, 0), point(100, 0), point(150, 20))", "(100,0,g)|6144"},
        {"return ClosestPtPointRay(point(0, 0), point(100, 0), point(150, 20))", "(150,0,g)"},
        {"return BoundSegmentInBox(point(-100, 50, 50), point(50, 50, 50), box(0, 0, 0, 100, 100, 100))",
         "(50,50,50)|(1,50,50)"}, // the scale truncates to 341 / 1024
        {"return IntersectLineWithCircle2D(point(-100, 10), point(100, 10), point(0, 0), 10)", "false"},
        {"return IntersectRayWithSegment2D(point(0, 0), point(10, 0), point(50, -10), point(50, 10))",
         "(50,0,g)"},
        {"return IntersectRayWithSegment2D(point(0, 0), point(-10, 0), point(50, -10), point(50, 10))",
         "false|(50,0,g)"},
        {"return IntersectLineWithLine2D(point(0, 0), point(10, 0), point(0, 5), point(10, 5))", "false"},
        {"return DistSegmentToPt2D2(point(0, 0), point(100, 0), point(50, 30))", "900"},
        {"return IntersectSegmentCylinder(point(100, 100, 0), point(100, 100, 500), point(100, 150, 100), 60, 200)",
         "true|(100,100,100)|(100,100,300)"},
        {"return IntersectSegmentCylinder(point(0, 0, 10), point(5, 5, 20), point(0, 0, 0), 60, 200)", "false|true"},
        {"return IntersectSegmentCylinder(point(0, 0, 300), point(5, 5, 400), point(0, 0, 0), 60, 200)", "false"},
        {"return IntersectSegmentCylinder(point(-100, 0, 50), point(100, 0, 50), point(0, 0, 0), 60, 200)",
         "true|(-60,0,50)|(60,0,50)"},
        {"return IntersectSegmentCylinder(point(-100, 0, 0), point(100, 0, 200), point(0, 0, 0), 60, 500)",
         "true|(-60,0,40)|(60,0,160)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    EXPECT_TRUE(Reports().empty()) << g_console.AllErrors();
    // The map holds no surfaces, and kind 99 names none.
    EXPECT_EQ(Run("return #GetSurfaces(box(0, 0, 3200, 3200), 1), #GetSurfaces(box(0, 0, 3200, 3200), 99)"), "0|0");
    // Both bad calls are reported and return nothing.
    EXPECT_EQ(Run("return IntersectRayWithBox(point(0, 0), 5, box(0, 0, 1, 1))"), "");
    EXPECT_EQ(Run("return IntersectPolyWithPoly2D({}, { point(1, 1) })"), "");
    EXPECT_EQ(Reports().size(), 2u);
}

TEST_F(GameObjectExports, WorldQueries)
{
    ASSERT_EQ(Run("none = setmetatable({}, { __index = { userdatatype__ = 'objlist' } })"), "");
    // Offsets are drawn in 0 .. radius - 1: never below the centre.
    EXPECT_EQ(Run("for i = 1, 50 do local p = GetSummonPt(none, point(1000, 1000), 100, 'x', 0, 10) "
                  "if not p or p:x() < 1000 or p:y() < 1000 or (p:x() - 1000)^2 + (p:y() - 1000)^2 >= 10000 then "
                  "return p end end return 'ok'"),
              "ok");
    EXPECT_EQ(Run("return GetSummonPt(none, point(1000, 1000), 0, 'x', 0, 1)"), "(1000,1000,g)");
    // With 0 tries nothing is returned; a radius of 0 returns the centre itself.
    EXPECT_EQ(Run("return GetSummonPt(none, point(1000, 1000), 100, 'x', 0, 0)"), "");
    // Off the map, or inside an object's clearance, every try fails.
    EXPECT_EQ(Run("return GetSummonPt(none, point(-500, 1000), 100, 'x', 0, 20)"), "");
    ASSERT_EQ(Run("around = setmetatable({ obj }, { __index = { userdatatype__ = 'objlist' } })"), "");
    // obj stands at the centre, and a clearance of 500 covers every offset within radius 100.
    EXPECT_EQ(Run("return GetSummonPt(around, point(1000, 1000), 100, 'x', 500, 20)"), "");

    EXPECT_EQ(Run("return GetWalkableZInRadius(point(1000, 1000), 141)"), "0|0|false|false");
    EXPECT_EQ(Run("return GetWalkableObject(point(1000, 1000))"), "0");
    EXPECT_EQ(Run("return select('#', GetTerrainTextureFiles(-1)), select('#', GetTerrainTextureFiles(100000))"),
              "0|0");
    EXPECT_TRUE(Reports().empty()) << g_console.AllErrors();
    // The three-argument form is a reported argument error.
    EXPECT_EQ(Run("return GetSummonPt(none, point(1000, 1000), 100)"), "");
    EXPECT_EQ(Reports().size(), 1u);

    // Lowering moves raised objects down and only flags those on the ground.
    terrain->GetHeightMap()[5] = 1000;
    ZEK::GameObject* raised = Make(YOK::Point(2000, 2000, 1500));
    ASSERT_EQ(Run("LowerTerrain(100)"), "");
    EXPECT_EQ(terrain->GetHeightMap()[5], 900);
    EXPECT_EQ(terrain->GetHeightMap()[0], 65436); // 16-bit samples wrap below 0
    EXPECT_EQ(raised->GetPos().z, 1400);
    EXPECT_EQ(obj->GetPos().z, YOK::kUnsetZ);
    EXPECT_TRUE(obj->GetGameFlags() & 0x8000000u);
}

// Names become ids in order of first use; "missing" matches no file; id 1 has finished loading.
struct FakeTextures : ZEK::ITextureManagerRT
{
    std::vector<std::string> names;
    std::vector<int> modes;
    int GetTextureID(const char* name, int mode) override
    {
        modes.push_back(mode);
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name)
                return int(i);
        names.push_back(name);
        return int(names.size()) - 1;
    }
    int SafeGetTextureID(const char* name, int mode) override
    {
        // Only the name "missing" is refused; any other goes through GetTextureID.
        return std::string(name) == "missing" ? -1 : GetTextureID(name, mode);
    }
    bool IsTextureLoaded(int id) override { return id == 1; }
};

TEST_F(GameObjectExports, TexturePrefetchGoesThroughTheManager)
{
    EXPECT_EQ(Run("return PrefetchTexture('a.dds'), IsTexturePrefetched(0)"), "-1|false"); // no manager
    FakeTextures fake;
    ZEK::ITextureManagerRT* old = ZEK::SetTextureManagerRT(&fake);
    // The empty name and the bare folder return -1 without reaching the manager, so only two
    // lookups are recorded, both in mode 2.
    EXPECT_EQ(Run("return PrefetchTexture('a.dds'), PrefetchTexture('b.dds'), PrefetchTexture(''), "
                  "PrefetchTexture('Textures/')"),
              "0|1|-1|-1");
    EXPECT_EQ(fake.modes, (std::vector<int>{2, 2}));
    EXPECT_EQ(Run("return IsTexturePrefetched(1), IsTexturePrefetched('b.dds'), IsTexturePrefetched(0), "
                  "IsTexturePrefetched(-1), IsTexturePrefetched('missing'), IsTexturePrefetched({})"),
              "true|true|false|false|false|false");
    // Asking for 'b.dds' again found its existing id 1 and added no name.
    EXPECT_EQ(fake.names.size(), 2u);
    ZEK::SetTextureManagerRT(old);
}

TEST_F(GameObjectExports, RaysAgainstObstaclesAndTheTerrain)
{
    // The callback hands scripts a table carrying the hit object, so its position can be read
    // back.
    ZEK::GetLuaGameLinks().pushLuaObject = [](lua_State* state, ZEK::GameObject* o)
    {
        lua_newtable(state);
        lua_pushlightuserdata(state, o);
        lua_setfield(state, -2, "__cobject");
    };
    // Flat ground at height 0: the segment meets it a third of the way down.
    EXPECT_EQ(Run("return IntersectRayWithObstacles(point(800, 1000, 50), point(1300, 1000, -100), 0)"),
              "true|false|(966,1000,0)");
    EXPECT_EQ(Run("return IntersectRayWithObstacles(point(800, 1000, 50), point(1300, 1000, 40), 0)"), "false");

    // A collision wall 100 units in front of obj stops the segment before the ground does.
    std::vector<ZEK::Entity::State> states;
    states.push_back(zektest::MakeState(1000, true));
    // The wall stands 100 units in front of obj's centre, at x = 900, a fifth of the way along the
    // segment, where z = 50 − 0.2·150 = 20.
    states[0].surfaces[1].push_back(
        zektest::Tri(YOK::Point(-100, -100, 0), YOK::Point(-100, 100, 0), YOK::Point(-100, 0, 300)));
    states[0].surfacesKindMask = 2;
    states[0].surfacesBox = YOK::Box(YOK::Point(-100, -100, 0), YOK::Point(-100, 100, 300));
    entity.Build(YOK::StrID("TestEntity"), "Units/Test", std::move(states), 1);
    // The cache is cleared so the rebuilt entity's surfaces are used instead of any cached ones.
    ZEK::GameObject::ClearSurfaceCache();
    EXPECT_EQ(Run("local hit, o, p = IntersectRayWithObstacles(point(800, 1000, 50), point(1300, 1000, -100), 0) "
                  "return hit, g_CObjectFuncs.GetPos(o), p"),
              "true|(1000,1000,g)|(900,1000,20)");
    // Objects with a flag of the mask are passed over.
    obj->SetEnumFlags(ZEK::efUnit);
    // obj now has efUnit, which the mask skips, so the ground hit is found again.
    EXPECT_EQ(Run("return IntersectRayWithObstacles(point(800, 1000, 50), point(1300, 1000, -100), const.efUnit)"),
              "true|false|(966,1000,0)");
    EXPECT_EQ(Run("return IntersectRayWithScafHeight(point(800, 1000, 50), point(1300, 1000, -100), 0)"), "false");
    EXPECT_TRUE(Reports().empty()) << g_console.AllErrors();
}

TEST_F(GameObjectExports, PlaceParticlesMakesAParticleObjectOfTheClass)
{
    // ParSystem is defined in the script's class table and then loaded as a static class, so
    // PlaceParticles can find it.
    ASSERT_EQ(Run("g_Classes.ParSystem = { __parents = { 'CObject' }, __ancestors = { CObject = true }, "
                  "__gameflags = 0, __classflags = 0 }"),
              "");
    ZEK::ClassManager::ReloadStaticClasses();
    // made is static so the capture-free callback can reach it; it collects each object handed to
    // scripts.
    static std::vector<ZEK::GameObject*> made;
    made.clear();
    ZEK::GetLuaGameLinks().pushLuaObject = [](lua_State* state, ZEK::GameObject* o) {
        made.push_back(o);
        lua_pushstring(state, "twin");
    };
    // The name is lower-cased and loses its ".par.xml"; the class defaults to ParSystem.
    EXPECT_EQ(Run("return PlaceParticles('Fire.PAR.XML'), PlaceParticles('Smoke', 'Rock')"), "twin|twin");
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->GetParSystem(), YOK::StrID("fire"));
    EXPECT_EQ(made[0]->GetClass(), ZEK::ClassManager::GetStaticClass("ParSystem"));
    EXPECT_EQ(made[1]->GetClass(), ZEK::ClassManager::GetStaticClass("Rock"));
    // An unknown class gives nil quietly; empty texts are reported and give nothing.
    EXPECT_EQ(Run("return PlaceParticles('fire', 'NoSuchClass')"), "nil");
    EXPECT_TRUE(Reports().empty()) << g_console.AllErrors();
    // Each empty text fails a check whose text appears in the errors, and the call with no
    // arguments adds the third report.
    EXPECT_EQ(Run("return PlaceParticles('')"), "");
    EXPECT_EQ(Run("return PlaceParticles('fire', '')"), "");
    EXPECT_EQ(Run("return PlaceParticles()"), "");
    const std::string errors = g_console.AllErrors();
    EXPECT_NE(errors.find("strlen(pchName) > 0"), std::string::npos);
    EXPECT_NE(errors.find("strlen(pchClass) > 0"), std::string::npos);
    EXPECT_EQ(Reports().size(), 3u) << errors;
}

} // namespace luaGameObjectTests
