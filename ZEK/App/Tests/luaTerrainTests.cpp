// The "terrain" script table: queries, edits and the argument convention.
#include "luaTerrain.h"
#include "reEngine.h"
#include "zekAppRenderer.h"
#include "zekAppSaveLoad.h"
#include "zekFileFixture.h"
#include "zekWorldScriptFixture.h"

#include <memory>
#include <string>

namespace luaTerrainTests
{

// A 16 x 16 square terrain (17 x 17 vertices), flat at height 0 unless a test says otherwise.
class TerrainTable : public zektest::TerrainScriptTest
{
  protected:
    // The base SetUp runs first because it prepares the state L and the terrain that the table is
    // registered over.
    void SetUp() override
    {
        TerrainScriptTest::SetUp();
        ZEK::LoadLuaTerrainFuncs(L);
    }
    // Row-major index into the 17-wide vertex height map: vertex (i, j) is entry j * 17 + i, so
    // Height(16, 3) is entry 67.
    unsigned short& Height(int i, int j) { return terrain->GetHeightMap()[size_t(j) * 17 + size_t(i)]; }
};

TEST_F(TerrainTable, QueriesAnswerInsideAndDefaultOutside)
{
    // Heights use 200-unit tiles, so 16 tiles span 3200: point 3199 is in bounds and 3200 is not.
    // Outside the map the terrain normal is the default (0,0,4096), while flat ground inside gives
    // (0,0,100).
    const zektest::ScriptCase cases[] = {
        {"return terrain.GetHeight(point(-1, 0))", "0"},
        {"return terrain.IsPointInBounds(point(3199, 3199)), terrain.IsPointInBounds(point(3200, 0))", "true|false"},
        {"return terrain.GetTerrainNormal(point(-5, 5))", "(0,0,4096)"},
        {"return terrain.GetTerrainNormal(point(500, 500))", "(0,0,100)"},
        {"return terrain.GetSurfaceNormal(point(500, 500))", "(0,0,100)"},
        {"return terrain.GetMapSize()", "3200|3200"},
        {"return terrain.GetLowestWaterLevel()", "-1"},
        {"return #terrain.GetGrassVector(0, 0)", "0"},
        {"return terrain.HeightTileSize(), terrain.WaterTileSize(), terrain.PassTileSize()", "200|800|50"},
        {"return terrain.IsPassable(point(1, 1), 0, 5)", "false"},
        // Both ends above the ground: the end nearer to it, put on the ground.
        {"return terrain.GetIntersection(point(100, 100, 50), point(900, 900, 30))", "(900,900,0)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    // The error comes from the IsPassable case, which passes three arguments, yet that case still
    // returns false.
    EXPECT_NE(zektest::g_console.AllErrors().find("Invalid number of arguments - 2 expected, got 3"),
              std::string::npos);
}

TEST_F(TerrainTable, TypeEditsAndTheNewTerrainRequest)
{
    // After ClearType(1) and the remap, the type at (250, 250) reads 6, the value the table gives
    // 257, and the visible map's first entry matches.
    ASSERT_EQ(Run("terrain.ClearType(1) terrain.RemapType({[1] = 5, [257] = 6})"), "");
    EXPECT_EQ(Run("return terrain.GetTerrainType(point(250, 250))"), "6");
    EXPECT_EQ(terrain->GetVisibleTypeMap()[0], 6);
    // The type map's dirty box reaches x 3200, the full map width.
    YOK::Box dirty;
    terrain->GetInvBoxType(dirty);
    EXPECT_EQ(dirty.max.x, 3200);

    // The type map has one entry per 200-unit tile in rows of 16, so (250, 250) is tile (1, 1),
    // entry 1 * 16 + 1 = 17.
    ASSERT_EQ(Run("terrain.SetTerrainType(point(250, 250), 9)"), "");
    EXPECT_EQ(terrain->GetTypeMap()[17], 9);
    EXPECT_EQ(terrain->GetVisibleTypeMap()[17], 6); // the visible copy is left alone

    // The request returns two values and leaves a new-terrain request pending.
    EXPECT_EQ(Run("return terrain.SetNewRealmTerrain(point(250, 250), 0, 0, 'W', 'R', 'F/', 'G/')"), "129|129");
    EXPECT_TRUE(ZEK::IsSettingNewTerrain());
    // Drop the request: without a realm it is not served.
    ZEK::GameSession* keep = ZEK::g_pGameSession;
    // With no session there is no realm to serve the request to. The session is put back straight
    // away so the rest of the fixture keeps it.
    ZEK::g_pGameSession = nullptr;
    ZEK::ServeNewTerrainRequest();
    ZEK::g_pGameSession = keep;
}

TEST_F(TerrainTable, UnderwaterEdgesRaiseOnlyWhatLiesTooDeep)
{
    // Water stands at 100, so with every vertex at 70 each border vertex is 30 below it.
    ASSERT_EQ(Run("terrain.SetWaterLevel(100)"), "");
    // Border vertices: 5 below the water stays, 30 below rises by 20; the inside is left.
    for (int j = 0; j < 17; ++j)
        for (int i = 0; i < 17; ++i)
            Height(i, j) = 70;
    // Vertex (0, 5) is set in both the height map and its visible copy, only 5 below the water, so
    // it must stay at 95.
    Height(0, 5) = 95;
    terrain->GetVisibleHeightMap()[5 * 17] = 95;
    // With 10 as the allowed depth and one ring, border vertex (16, 3) rises from 70 to 100 - 10 =
    // 90 in both maps, while inner vertex (5, 5) stays at 70.
    ASSERT_EQ(Run("terrain.RaiseUnderwaterEdges(10, 1)"), "");
    EXPECT_EQ(Height(0, 5), 95);
    EXPECT_EQ(Height(16, 3), 90);
    EXPECT_EQ(terrain->GetVisibleHeightMap()[3 * 17 + 16], 90);
    EXPECT_EQ(Height(5, 5), 70);
    // Ring counts past half the map are kept inside it.
    EXPECT_EQ(Run("terrain.RaiseUnderwaterEdges(10, 500) terrain.ComputeUnderwaterTerrainEdgesHeight(900, 30, 10)"),
              "");
    // The -1 reported for an unwatered terrain gives way to the level set above.
    EXPECT_EQ(Run("return terrain.GetLowestWaterLevel()"), "100");
}

// Records what the table asks of the terrain renderer.
struct RecordingRenderer : ZEK::ITerrainRendererLink
{
    std::string calls;
    bool TestForWater(const YOK::Box&) override { return true; }
    bool TestPointForWater(const YOK::Point&, int level) override { return level == 2; }
    void SaveBakedTerrainToFile(const char* path) override { calls += std::string("diff:") + path + ";"; }
    void SaveBakedTerrainNMapToFile(const char* path) override { calls += std::string("norm:") + path + ";"; }
    void SaveBakedTexture(const char* prefix) override { calls += std::string("save:") + prefix + ";"; }
    void LoadBakedTexture(const char* prefix) override { calls += std::string("load:") + prefix + ";"; }
    void MarkLayersDirty() override { calls += "layers;"; }
    void RecreateLOD() override { calls += "lod;"; }
    void InvalidateBakedTerrain() override { calls += "baked;"; }
    void SaveAOTexture(const char* prefix, ZEK::Terrain&) override { calls += std::string("aosave:") + prefix + ";"; }
    void LoadAOTexture(const char* prefix) override { calls += std::string("aoload:") + prefix + ";"; }
};

TEST_F(TerrainTable, RendererFunctionsGoThroughTheLinkAndTheTableIsComplete)
{
    // With no renderer link set, both water tests answer false.
    EXPECT_EQ(Run("return terrain.TestForWater(box(0, 0, 800, 800)), terrain.TestPointForWater(point(1, 1), 2)"),
              "false|false");
    RecordingRenderer renderer;
    ZEK::SetTerrainRendererLink(&renderer);
    EXPECT_EQ(Run("return terrain.TestForWater(box(0, 0, 800, 800)), terrain.TestPointForWater(point(1, 1), 2)"),
              "true|true");
    // Eleven calls go in. The expected string shows the diff and norm entries with fixed
    // write/terrain paths, ResetTerrains leaving "layers;", and no entry at all from
    // SaveSplatTextures or LoadTerrainVb.
    Run("terrain.SaveTerrainTextures() terrain.SaveBakedTerrainToFile('a', 'b') terrain.SaveBakedTexture('p/')"
        " terrain.LoadBakedTexture('q/') terrain.ResetTerrains() terrain.RecreateLOD() terrain.InvalidateBakedTerrain()"
        " terrain.SaveSplatTextures('s') terrain.LoadTerrainVb('v') terrain.SaveAOTexture('x/') terrain.LoadAOTexture('y/')");
    // Detached while the stack renderer still exists.
    ZEK::SetTerrainRendererLink(nullptr);
    EXPECT_EQ(renderer.calls,
              "diff:write/terrain.diff.tga;norm:write/terrain.norm.tga;save:p/;load:q/;layers;lod;baked;aosave:x/;aoload:y/;");
    // Counts every key of the terrain table, which must hold 87 entries.
    EXPECT_EQ(Run("local n = 0 for k, v in pairs(terrain) do n = n + 1 end return n"), "87");
}

// Realm owning a terrain, so the table reaches heights through the session's realm rather than a
// fixture terrain.
class FileRealm : public ZEK::Realm
{
  public:
    ZEK::Terrain* GetTerrain() const override { return terrain.get(); }
    std::unique_ptr<ZEK::Terrain> terrain = std::make_unique<ZEK::Terrain>();
};

// The table over a realm whose terrain files land in the scratch folder.
class TerrainFiles : public zektest::ScriptFileTest
{
  protected:
    void SetUp() override
    {
        ScriptFileTest::SetUp();
        session = std::make_unique<ZEK::GameSession>();
        // Reset(17, 17) gives the same 17 x 17 vertex grid that the TerrainTable tests use.
        realm = new FileRealm();
        realm->terrain->Reset(17, 17);
        session->InitRealm(realm);
        ZEK::g_pGameSession = session.get();
        ZEK::LoadLuaTerrainFuncs(L);
    }
    void TearDown() override
    {
        // The global is cleared before the session it points to is destroyed.
        ZEK::g_pGameSession = nullptr;
        session.reset();
        ScriptFileTest::TearDown();
    }
    unsigned short* Heights() { return realm->terrain->GetHeightMap(); }

    std::unique_ptr<ZEK::GameSession> session;
    FileRealm* realm = nullptr;
};

TEST_F(TerrainFiles, HeightMapRoundTripAndRefusedImport)
{
    // Each vertex gets i * 7 (at most 288 * 7 = 2016), so every entry differs and the reload can
    // be checked one by one.
    for (int i = 0; i < 17 * 17; ++i)
        Heights()[i] = (unsigned short)(i * 7);
    ASSERT_EQ(Run("terrain.SaveHeightMap('h.hm')"), "");
    // Zeroing in between means only LoadHeightMap can bring the values back.
    std::fill_n(Heights(), 17 * 17, (unsigned short)(0));
    ASSERT_EQ(Run("terrain.LoadHeightMap('h.hm')"), "");
    for (int i = 0; i < 17 * 17; ++i)
        ASSERT_EQ(Heights()[i], i * 7) << i;

    // A three-byte file is refused with "Invalid Format" and the heights are kept; for example,
    // entry 20 still holds 20 * 7 = 140.
    Put("bad.raw", "abc");
    zektest::g_console = zektest::ConsoleCapture();
    EXPECT_EQ(Run("return terrain.ImportHeightMap('bad.raw', 0, 1000)"), "");
    EXPECT_EQ(Heights()[20], 140);
    EXPECT_NE(zektest::g_console.AllErrors().find("Invalid Format"), std::string::npos);
    // Three arguments to a one-flag map function: reported, nothing written.
    EXPECT_EQ(Run("return terrain.SaveHeightMap('other.hm', true, 1)"), "nil");
    // Empty contents mean the refused call did not write other.hm.
    EXPECT_EQ(Contents("other.hm"), "");
}

// With no game session, each function falls back: 0 height, no values from GetMapSize, nil from
// SaveHeightMap and false from IsPointInBounds. The console also reports the missing realm.
TEST(TerrainTableNoRealm, ErrorResults)
{
    zektest::g_console = zektest::ConsoleCapture();
    // The previous sink is kept and restored at the end of the test.
    const ZEK::ConsoleSink old = ZEK::SetConsoleSink(zektest::CaptureConsole);
    lua_State* L = ZEK::LuaCreateEnvironment();
    ZEK::LuaRegisterTypes(L);
    ZEK::LoadLuaTerrainFuncs(L);
    ASSERT_EQ(luaL_dostring(L, "return terrain.GetHeight(point(5, 5)), select('#', terrain.GetMapSize()),"
                               " terrain.SaveHeightMap('x'), terrain.IsPointInBounds(point(1, 1))"),
              0)
        << lua_tostring(L, -1);
    // The four results sit at stack slots 1 to 4; slot 2 holds the count of values GetMapSize
    // returned, here zero.
    EXPECT_EQ(lua_tointeger(L, 1), 0);
    EXPECT_EQ(lua_tointeger(L, 2), 0);
    EXPECT_TRUE(lua_isnil(L, 3));
    EXPECT_FALSE(lua_toboolean(L, 4));
    EXPECT_NE(zektest::g_console.AllErrors().find("pRealm != 0"), std::string::npos);
    ZEK::LuaDeleteEnvironment(L);
    ZEK::SetConsoleSink(old);
}

} // namespace luaTerrainTests

namespace luaTerrainTests
{

// In the game the table's renderer functions reach the terrain the render loop attached, and nothing once
// it is detached.
TEST_F(TerrainTable, ShellLinkReachesTheRenderedTerrain)
{
    // The whole water map is cleared and then only cell 0 gets water, so the first box meets water
    // and the far box does not.
    std::fill_n(terrain->GetWaterMap(), size_t(terrain->GetWaterW()) * terrain->GetWaterH(), 0);
    terrain->GetWaterMap()[0] = 500; // water over the first 800-unit cell
    QV::Engine engine;
    QV::g_pRenderEngine = &engine;
    // With the shell link installed, the table's renderer functions act on whatever terrain the
    // renderer has attached.
    ZEK::Renderer::InstallTerrainRendererLink(true);
    const std::string query =
        "return terrain.TestForWater(box(0, 0, 700, 700)), terrain.TestForWater(box(2400, 2400, 3100, 3100))";
    EXPECT_EQ(Run(query), "false|false"); // nothing rendered yet
    // Attaching the fixture's realm makes TestForWater read that realm's water map.
    ZEK::Renderer::SetTerrain(realm);
    EXPECT_EQ(Run(query), "true|false");
    // These renderer calls run on the attached terrain without a device and return nothing.
    EXPECT_EQ(Run("terrain.RecreateLOD() terrain.InvalidateBakedTerrain() terrain.ResetTerrains()"), "");
    ZEK::Renderer::SetTerrain(nullptr);
    EXPECT_EQ(Run(query), "false|false");
    // Torn down in reverse order of set up, so no link is left over the stack engine.
    ZEK::Renderer::InstallTerrainRendererLink(false);
    QV::g_pRenderEngine = nullptr;
}

} // namespace luaTerrainTests
