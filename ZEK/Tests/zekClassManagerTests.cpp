/*
 * Runs a script that defines three classes in g_Classes, CObject, Unit under it and Tank under
 * Unit, each with a __parents list and an __ancestors set, plus ClassDescendants, and checks the
 * engine readers against it. ClassManager::ReloadStaticClasses builds static class records from
 * the script fields with defaults and clamps; CLuaClassManager answers hierarchy and field
 * questions from the live script state; the manager from CreateLuaStaticClassManager keeps
 * answering after the script tables are gone. SetUp runs the script before each test, and TearDown
 * frees the static records and clears the entity lookup.
 */
#include "zekScriptFixture.h"

#include "luaClassManager.h"
#include "zekClassManager.h"

#include <memory>
#include <string>
#include <vector>

namespace zekClassManagerTests
{

// ClassDescendants leaves out CObject, yet enumeration lists it first with three names in all, so
// the root is added by the enumerator.
const char* const kClassScript = R"(
g_Classes = {}
local function class(name, fields, parents, ancestors)
    fields.__parents = parents
    fields.__ancestors = {}
    for _, a in ipairs(ancestors) do fields.__ancestors[a] = true end
    g_Classes[name] = fields
end
class('CObject', {}, {}, {})
class('Unit', { __enumflags = 4, radius = 30, terrain_ao_modifier = 250, entity = 'Soldier',
                ShadowBias = 'units', ParSystem = 'Dust', fade_distance_max = true }, { 'CObject' }, { 'CObject' })
class('Tank', { radius = true, terrain_ao_modifier = -5, __enumflags = 6 }, { 'Unit' }, { 'Unit', 'CObject' })
function ClassDescendants(base)
    return { Unit = true, Tank = true }
end
)";

// Collects enumerated class names in the order given.
struct Names : ZEK::IClassEnum
{
    std::vector<std::string> names;
    void Enum(const YOK::StrID& cls) override { names.push_back(cls.c_str()); }
};

ZEK::Entity* FakeEntity(const char* name)
{
    // Soldier resolves to the address of this static and any other name to null; the tests compare
    // entities only by address.
    static int soldier;
    return std::string(name) == "Soldier" ? reinterpret_cast<ZEK::Entity*>(&soldier) : nullptr;
}

class ClassManagerTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptTest::SetUp();
        ASSERT_EQ(Run(kClassScript), "");
    }
    void TearDown() override
    {
        ZEK::ClassManager::Done();
        ZEK::SetStaticClassEntityLookup(nullptr);
        zektest::ScriptTest::TearDown();
    }
};

TEST_F(ClassManagerTest, StaticFieldsTakeTheirDefaultsAndClamps)
{
    // With the lookup set, Unit's entity name resolves.
    ZEK::SetStaticClassEntityLookup(FakeEntity);
    ZEK::ClassManager::ReloadStaticClasses();
    const ZEK::CStaticClass* object = ZEK::ClassManager::GetStaticClass("CObject");
    const ZEK::CStaticClass* unit = ZEK::ClassManager::GetStaticClass("Unit");
    const ZEK::CStaticClass* tank = ZEK::ClassManager::GetStaticClass("Tank");
    ASSERT_TRUE(object && unit && tank);
    EXPECT_EQ(ZEK::ClassManager::GetStaticClass("Nope"), nullptr);

    // CObject sets no fields, so these are the defaults.
    EXPECT_EQ(object->m_nDefaultEnumFlags, -1);
    EXPECT_EQ(object->m_nFadeDistanceMin, -1);
    EXPECT_EQ(object->m_nRadius, 0);
    EXPECT_EQ(object->m_nTerrainAOModifier, 0);
    EXPECT_EQ(object->m_pEntity, nullptr);
    EXPECT_STREQ(object->m_ClassName.c_str(), "CObject");

    // __enumflags 4 reads back as 5.
    EXPECT_EQ(unit->m_nDefaultEnumFlags, 5);
    EXPECT_EQ(unit->m_nRadius, 30);
    // 250 is held at 100, and Tank's -5 at 0 below.
    EXPECT_EQ(unit->m_nTerrainAOModifier, 100);
    // A true value reads as 1 here, while Tank's radius = true reads as 0.
    EXPECT_EQ(unit->m_nFadeDistanceMax, 1);
    EXPECT_EQ(unit->m_pEntity, FakeEntity("Soldier"));
    EXPECT_STREQ(unit->m_ShadowBias.c_str(), "units");
    EXPECT_EQ(unit->m_ParSystem, "Dust");

    EXPECT_EQ(tank->m_nRadius, 0);
    EXPECT_EQ(tank->m_nTerrainAOModifier, 0);

    // A reload refills the same record in place.
    ASSERT_EQ(Run("g_Classes.Unit.terrain_ao_modifier = 40 g_Classes.Unit.entity = 'Other'"), "");
    ZEK::ClassManager::ReloadStaticClasses();
    // The same record, refilled; 'Other' finds no entity, so the pointer goes null.
    EXPECT_EQ(ZEK::ClassManager::GetStaticClass("Unit"), unit);
    EXPECT_EQ(unit->m_nTerrainAOModifier, 40);
    EXPECT_EQ(unit->m_pEntity, nullptr);
}

TEST_F(ClassManagerTest, HierarchyFromScriptsAndFromTheCache)
{
    ZEK::CLuaClassManager scripts;
    Names enumerated;
    scripts.EnumAllClasses(&enumerated);
    ASSERT_FALSE(enumerated.names.empty());
    EXPECT_EQ(enumerated.names.front(), "CObject");
    EXPECT_EQ(enumerated.names.size(), 3u);

    // Built while the script tables still exist; the next line removes them.
    std::unique_ptr<ZEK::CLuaStaticClassManager> cache(ZEK::CreateLuaStaticClassManager());
    // The cache answers with the script state gone.
    ASSERT_EQ(Run("g_Classes = nil ClassDescendants = nil"), "");
    ZEK::IClassManager* managers[] = {cache.get()};
    for (ZEK::IClassManager* m : managers)
    {
        EXPECT_TRUE(m->IsKindOf("Tank", "CObject"));
        // A class is a kind of itself even when unknown, while IsHeirOf leaves the class itself
        // out.
        EXPECT_TRUE(m->IsKindOf("Ghost", "Ghost"));
        EXPECT_FALSE(m->IsHeirOf("Tank", "Tank"));
        // A list matches if any name in it does; an empty list never does.
        EXPECT_TRUE(m->IsHeirOf("Tank", std::vector<YOK::StrID>{"Nope", "Unit"}));
        EXPECT_FALSE(m->IsHeirOf("Unit", std::vector<YOK::StrID>{}));
        EXPECT_TRUE(m->IsKindOf("Unit", std::vector<YOK::StrID>{"Unit"}));
        EXPECT_TRUE(m->IsValid("Unit"));
        EXPECT_FALSE(m->IsValid("Ghost"));
        std::vector<YOK::StrID> parents;
        m->GetParents("Tank", parents);
        EXPECT_EQ(parents, std::vector<YOK::StrID>{"Unit"});
        // The vector still holds Unit from the last call; an unknown class leaves it empty.
        m->GetAncestors("Ghost", parents);
        EXPECT_TRUE(parents.empty());
    }
}

TEST_F(ClassManagerTest, ScriptManagerReadsFieldsAndRestoresTheStack)
{
    ZEK::CLuaClassManager scripts;
    const int top = lua_gettop(L);
    EXPECT_EQ(scripts.GetStaticInt("Unit", "radius"), 30);
    EXPECT_EQ(scripts.GetStaticInt("Unit", "fade_distance_max"), 1);
    // An unknown class gives -1; a non-string field read as a string gives "".
    EXPECT_EQ(scripts.GetStaticInt("Ghost", "radius"), -1);
    EXPECT_STREQ(scripts.GetStaticStr("Unit", "entity"), "Soldier");
    EXPECT_STREQ(scripts.GetStaticStr("Unit", "radius"), "");
    EXPECT_TRUE(scripts.HasStaticInt("Unit", "radius"));
    EXPECT_FALSE(scripts.HasStaticStr("Unit", "radius"));
    EXPECT_TRUE(scripts.IsHeirOf("Tank", "Unit"));
    EXPECT_FALSE(scripts.IsValid("Ghost"));
    // Every read must leave the stack as it found it.
    EXPECT_EQ(lua_gettop(L), top);
}

TEST_F(ClassManagerTest, FailingDescendantsEnumeratesNothing)
{
    ASSERT_EQ(Run("function ClassDescendants() error('no classes') end"), "");
    ZEK::CLuaClassManager scripts;
    Names enumerated;
    scripts.EnumAllClasses(&enumerated);
    // Nothing, not even CObject, is enumerated.
    EXPECT_TRUE(enumerated.names.empty());
}

TEST_F(ClassManagerTest, DescendantsHoldingTheRootNameItOnce)
{
    ASSERT_EQ(Run("function ClassDescendants() return { CObject = true, Unit = true } end"), "");
    ZEK::CLuaClassManager scripts;
    Names enumerated;
    scripts.EnumAllClasses(&enumerated);
    // Listed once, though the enumerator also adds the root.
    EXPECT_EQ(enumerated.names, (std::vector<std::string>{"CObject", "Unit"}));
    // Reloading twice over such a list leaves one record per class (the leak checker sees the rest).
    ZEK::ClassManager::ReloadStaticClasses();
    ZEK::ClassManager::ReloadStaticClasses();
    EXPECT_NE(ZEK::ClassManager::GetStaticClass("CObject"), nullptr);
}

TEST_F(ClassManagerTest, ClassListsAndEnumFlagMasks)
{
    ZEK::ClassManager::ReloadStaticClasses();
    std::string invalid;
    // Names split at ", "; unknown ones are dropped from the list and reported in invalid.
    const std::vector<YOK::StrID> list = ZEK::ClassManager::CreateClassList("Unit, Tank, Ghost", invalid);
    EXPECT_EQ(list, (std::vector<YOK::StrID>{"Unit", "Tank"}));
    EXPECT_EQ(invalid, "Ghost");
    // With no space after the first comma, "Unit,Tank" is one unknown name, so nothing matches and
    // invalid holds all the text.
    EXPECT_TRUE(ZEK::ClassManager::CreateClassList("Unit,Tank, Ghost", invalid).empty());
    EXPECT_EQ(invalid, "Unit,Tank, Ghost");

    // For the And mask an empty list gives 0 and Unit alone 5.
    EXPECT_EQ(ZEK::GetClasslistAndEnumFlags({}), 0u);
    EXPECT_EQ(ZEK::GetClasslistAndEnumFlags({"Unit"}), 5u);
    EXPECT_EQ(ZEK::GetClasslistAndEnumFlags({"Unit", "Tank"}), 5u);
    // For the Or mask Unit with 0 gives 1; with 0xFF, Unit and Tank give 6 and an empty list 0.
    EXPECT_EQ(ZEK::GetClasslistOrEnumFlags({"Unit"}, 0), 1u);
    EXPECT_EQ(ZEK::GetClasslistOrEnumFlags({"Unit", "Tank"}, 0xFF), 6u);
    EXPECT_EQ(ZEK::GetClasslistOrEnumFlags({}, 0xFF), 0u);

    // A new name makes a fresh record on each call, which the caller deletes; a known name returns
    // the registered record.
    ZEK::CStaticClass* a = ZEK::ClassManager::CreateStaticClass("Fresh");
    ZEK::CStaticClass* b = ZEK::ClassManager::CreateStaticClass("Fresh");
    EXPECT_NE(a, b);
    EXPECT_EQ(ZEK::ClassManager::CreateStaticClass("Unit"), ZEK::ClassManager::GetStaticClass("Unit"));
    delete a;
    delete b;
}

} // namespace zekClassManagerTests
