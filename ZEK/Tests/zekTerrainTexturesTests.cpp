/*
 * Checks TerrainTextures, which builds its table from the Lua TerrainTextures global: entry
 * properties and defaults, case-insensitive lookup, index remapping with dirty flags, named remap
 * tables, and the base layer read from a realm's mapdata. g_nNoTerrainTypes is shown to cut the
 * table short and keep type maps at zero. The fixture's TearDown clears the static table and the
 * flag, so no test sees state left by another.
 */
#include "zekFileFixture.h"

#include "zekTerrain.h"
#include "zekTerrainTextures.h"

namespace zekTerrainTexturesTests
{

using ZEK::TerrainTextures;

class TerrainTexturesTest : public zektest::ScriptFileTest
{
  protected:
    void TearDown() override
    {
        TerrainTextures::Done();
        ZEK::g_nNoTerrainTypes.m_Value = 0;
        zektest::ScriptFileTest::TearDown();
    }
};

} // namespace zekTerrainTexturesTests

using namespace zekTerrainTexturesTests;

TEST_F(TerrainTexturesTest, TableFromScripts)
{
    ASSERT_EQ(Run("TerrainTextures = { terrains = {} } "
                  "for i = 1, 12 do TerrainTextures.terrains[i] = { name = 'T' .. i, diffuse = 'd' .. i } end "
                  "TerrainTextures.terrains[3] = { name = 'Grass', diffuse = 'g', tiles = 2, vertical = true } "
                  "TerrainTextures.terrains[5] = { name = 'grass', diffuse = 'g5' }"),
              "");
    TerrainTextures::Load();
    // 12 scripted entries plus an empty entry 0, which keeps the default of 4 tiles.
    ASSERT_EQ(TerrainTextures::GetTerrainsCount(), 13);
    EXPECT_TRUE(TerrainTextures::GetProps(0)->name.empty());
    EXPECT_EQ(TerrainTextures::GetProps(0)->tiles, 4.0f);
    EXPECT_EQ(TerrainTextures::GetProps(3)->tiles, 2.0f);
    EXPECT_TRUE(TerrainTextures::GetProps(3)->vertical);
    // The editor image path is "UI/editor/" followed by the diffuse name.
    EXPECT_EQ(TerrainTextures::GetProps(3)->editorImage, "UI/editor/g");
    // "GRASS" matches entries 3 and 5; this lookup returns the first.
    EXPECT_EQ(TerrainTextures::GetTerrainIndex("GRASS", nullptr), 3);
    EXPECT_EQ(TerrainTextures::GetTerrainIndex("none", "Tree"), 0);

    // Reading the flag clears it, so the checks below start from a clear flag.
    TerrainTextures::GetTerrainDirtyFlag(3);
    // Copies entry 5's properties into 3 and raises 3's dirty flag, which then reads true once and
    // false afterwards.
    TerrainTextures::RemapIndex(3, 5);
    EXPECT_EQ(TerrainTextures::GetProps(3)->diffuse, "g5");
    EXPECT_TRUE(TerrainTextures::GetTerrainDirtyFlag(3));
    EXPECT_FALSE(TerrainTextures::GetTerrainDirtyFlag(3));
    // 13 is past the last index, 12, so the call is ignored and raises no flag.
    TerrainTextures::RemapIndex(3, 13);
    EXPECT_FALSE(TerrainTextures::GetTerrainDirtyFlag(3));
    EXPECT_EQ(TerrainTextures::GetProps(3)->diffuse, "g5");

    std::map<int, int> a{{-3, 7}}, b{{7, 200}};
    EXPECT_EQ(TerrainTextures::GetTerrainIndexMapped(7), 7);
    TerrainTextures::AddRemap("a", a);
    TerrainTextures::AddRemap("b", b);
    TerrainTextures::SetCurrentRemap("a");
    EXPECT_EQ(TerrainTextures::GetTerrainIndexMapped(-3), 7);
    TerrainTextures::SetCurrentRemap("b");
    // 7 maps to 200 in b, which comes back as 200 - 256 = -56.
    EXPECT_EQ(TerrainTextures::GetTerrainIndexMapped(7), -56);
    TerrainTextures::SetCurrentRemap("never added");
    // An unknown remap name leaves indexes unmapped.
    EXPECT_EQ(TerrainTextures::GetTerrainIndexMapped(7), 7);

    // The realm's base layer names a texture; the last match wins.
    Put("realm/mapdata.lua", "mapdata = { BaseLayer = 'GRASS' }");
    ZEK::Terrain t;
    int w = 0, h = 0;
    bool xored = false;
    t.ReadTerrainParameters("realm/x.visible.terrain", w, h, xored);
    EXPECT_EQ(t.GetBaseLayer(), 5);
    EXPECT_EQ(w, 513);
    EXPECT_TRUE(xored); // XORed missing: a delta file
}

TEST_F(TerrainTexturesTest, NoTerrainTypesStopsAfterTheFirstName)
{
    ASSERT_EQ(Run("TerrainTextures = { terrains = { [1] = { name = 'a' }, [2] = { name = 'b' } } }"), "");
    ZEK::g_nNoTerrainTypes.m_Value = 1;
    TerrainTextures::Load();
    // The table stops after 'a': entry 0 plus one named entry.
    EXPECT_EQ(TerrainTextures::GetTerrainsCount(), 2);
    // Both type maps stay zero and no file is opened.
    ZEK::Terrain t;
    t.Reset(17, 17);
    t.GetTypeMap()[0] = 4;
    t.LoadTerrainTypeMap("no/such.type");
    // The earlier 4 is cleared even though no type file is read.
    EXPECT_EQ(t.GetTypeMap()[0], 0);
}
