// The realm's global script functions: folder, pass-edit batches, path traces and distances, nearby points.
#include "luaRealm.h"
#include "zekClassManager.h"
#include "zekPathfind.h"
#include "zekWorldScriptFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace luaRealmTests
{

// Only PathNode and Marker carry enum flag 1, which CountObjects filters on; objlist:new returns a
// plain table.
const char* const kClasses = R"(
class('CObject', {}, {})
class('PathNode', { __enumflags = 1 }, { 'CObject' })
class('Marker', { __enumflags = 1 }, { 'CObject' })
objlist = { new = function(self) return {} end }
)";

// A 64 x 64 cell realm of open ground with its pathfinders and the realm functions.
class RealmFuncs : public zektest::TerrainScriptTest
{
  protected:
    void SetUp() override
    {
        TerrainScriptTest::SetUp();
        ASSERT_EQ(LoadClasses(kClasses), "");
        ASSERT_EQ(MakePathContext("depth = 100000, road0 = 1, road1 = 1, terrain = 1"), "");
        // Pathfinders are created after the path context, which they depend on, and before the
        // realm functions are loaded.
        realm->CreatePathfinders();
        ZEK::LoadLuaRealmFuncs(L);
    }
    // Counts the map objects matching enum flag 1, i.e. the PathNode and Marker instances that
    // AddPathTrace creates.
    size_t CountObjects()
    {
        std::vector<ZEK::GameObject*> all;
        map()->GetObjects(all, 1, 0xFFFFFFFFu);
        return all.size();
    }
};

TEST_F(RealmFuncs, PassEditsAreAFlagAndTheFolderAndBoxAnswer)
{
    // Two suspends are ended by one resume, so suspension is a flag rather than a counter.
    EXPECT_EQ(Run("SuspendPassEdits() SuspendPassEdits() local a = IsPassEditSuspended()"
                  " ResumePassEdits() return a, IsPassEditSuspended()"),
              "true|false");
    // A bad box keeps the batch open.
    EXPECT_EQ(Run("SuspendPassEdits() ResumePassEdits(5) return IsPassEditSuspended()"), "true");
    EXPECT_EQ(Run("ResumePassEdits(box(0, 0, 400, 400)) return IsPassEditSuspended()"), "false");

    // SetRealmFolder leaves the folder unchanged; GetRealmFolder still answers "Maps/Test".
    EXPECT_EQ(Run("SetRealmFolder('Maps/Other/') return GetRealmFolder()"), "Maps/Test");
    const YOK::Box box = realm->GetBox();
    EXPECT_EQ(Run("local b = GetRealmBox() return b:min():x(), b:max():x(), b:max():y()"),
              "0|" + std::to_string(box.max.x) + "|" + std::to_string(box.max.y));
    EXPECT_EQ(Run("return GetRealmDescription(), GetWorld(), GetRealm()"), "|nil|nil");
}

TEST_F(RealmFuncs, DistancesTracesAndNearbyPoints)
{
    // Blocks column 30 in every row, cutting the realm in two.
    for (int y = 0; y < 64; ++y)
        Block(30, y);
    // The non-point 'x' is skipped, so two distances come back; point(2000, 125) lies past the
    // wall and gives -1.
    EXPECT_EQ(Run("local d = GetMultiPathDistances(point(125, 125), {point(1125, 125), 'x', point(2000, 125)})"
                  " return #d, d[1], d[2]"),
              "2|1000|-1");
    EXPECT_EQ(Run("return GetPathDistance(point(125, 125), point(1125, 125))"), "1000");
    // A non-table second argument is logged, and nothing is returned.
    EXPECT_EQ(Run("return GetMultiPathDistances(point(125, 125), 5)"), "");
    EXPECT_NE(zektest::g_console.AllErrors().find("GetMultiPathDistances: bad parameter #2, table expected"),
              std::string::npos);

    // The nearest passable cell's centre, not the point itself.
    EXPECT_EQ(Run("return GetPassablePointNearby(point(110, 110))"), "(125,125,g)");
    // The point falls in the blocked column, so the answer is the centre of a passable cell to its
    // left.
    EXPECT_EQ(Run("return GetPassablePointNearby(point(1510, 110))"), "(1475,75,g)");

    // Traces: a class name then a number sets both; two numbers keep "PathNode".
    size_t before = CountObjects();
    // Even a zero-length trace creates at least one object and returns a table.
    EXPECT_EQ(Run("return type(AddPathTrace(point(125, 125), point(125, 125), 100))"), "table");
    EXPECT_GE(CountObjects(), before + 1);
    before = CountObjects();
    Run("AddPathTrace(point(125, 125), point(525, 125), 100, 'Marker', 0)");
    EXPECT_GT(CountObjects(), before + 1);
    // Two numbers after the distance produce no path; the failed check is logged, and nothing is
    // returned.
    EXPECT_EQ(Run("return AddPathTrace(point(125, 125), point(525, 125), 100, 0, 9)"), "");
    EXPECT_NE(zektest::g_console.AllErrors().find("pPath != 0"), std::string::npos);
}

// Without a realm, the folder query answers "--invalid_folder", the description is empty, and
// IsPassEditSuspended returns nothing after logging "pRealm != 0". The console sink is swapped in
// and restored around the check.
TEST(RealmFuncsNoRealm, ErrorResults)
{
    zektest::g_console = zektest::ConsoleCapture();
    const ZEK::ConsoleSink old = ZEK::SetConsoleSink(zektest::CaptureConsole);
    lua_State* L = ZEK::LuaCreateEnvironment();
    ZEK::LuaRegisterTypes(L);
    ZEK::LoadLuaRealmFuncs(L);
    ASSERT_EQ(luaL_dostring(L, "return GetRealmFolder(), GetRealmDescription(), IsPassEditSuspended()"), 0);
    EXPECT_STREQ(lua_tostring(L, 1), "--invalid_folder");
    EXPECT_STREQ(lua_tostring(L, 2), "");
    EXPECT_EQ(lua_gettop(L), 2);
    EXPECT_NE(zektest::g_console.AllErrors().find("pRealm != 0"), std::string::npos);
    ZEK::LuaDeleteEnvironment(L);
    ZEK::SetConsoleSink(old);
}

} // namespace luaRealmTests
