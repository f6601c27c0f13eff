/*
 * Pins a game object's timed appearance values and its script-side members. Opacity and
 * colour-modifier blends are read at chosen times to show how they interpolate, hold before their
 * start and share start values. Other tests cover the player mask, packed user values and opacity
 * through ancestors. MemberTest gives each object a Lua twin table, made by a constructor it
 * defines, and checks that the typed getters and setters go through that table without leaving
 * values on the stack.
 */
#include "zekGameObjectFixture.h"

#include "luaBase.h"
#include "luaGameLinks.h"
#include "luaPoint.h"

#include <vector>

extern "C"
{
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

namespace zekGameObjectAppearanceTests
{
using ZEK::GameObject;

class AppearanceTest : public zektest::GameObjectTest
{
};

TEST_F(AppearanceTest, OpacityBlendsAndHoldsBeforeItsStart)
{
    GameObject* o = Make(YOK::Point(100, 100, 0));
    const int t = 5000;
    // Fades from 100 to 0 over 1000 from t: t+500 gives 50 and t+999 still gives 1, so only the
    // end time reaches 0.
    o->SetOpacity(0, t, 1000);
    struct Case
    {
        int time, opacity;
    };
    // Before the start the blend holds its start value: it neither extrapolates nor wraps.
    for (const Case& c : {Case{t - 2000, 100}, Case{t, 100}, Case{t + 500, 50}, Case{t + 999, 1}, Case{t + 1000, 0},
                          Case{t + 90000, 0}})
        EXPECT_EQ(o->GetOpacity(c.time), c.opacity) << c.time;
}

TEST_F(AppearanceTest, ColourModifierBlendsWithAMarkedTopByte)
{
    GameObject* o = Make(YOK::Point(100, 100, 0));
    EXPECT_EQ(o->GetColorModifier(0), 0x646464u);
    // Blends from 0x646464 to black over 100 from 1000. While blending, the top byte reads 0xFF,
    // so at 1050 the halfway value 0x323232 shows as 0xFF323232, and once the blend is finished
    // the mark is gone.
    o->SetColorModifier(0x000000, 1000, 100);
    EXPECT_EQ(o->GetColorModifier(1000), 0xFF646464u);
    EXPECT_EQ(o->GetColorModifier(1050), 0xFF323232u);
    EXPECT_EQ(o->GetColorModifier(500), 0xFF646464u); // held at the start colour
    EXPECT_EQ(o->GetColorModifier(1100), 0u);
    o->SetColorModifier(0x102030, 2000, 0); // no blend: only the target
    EXPECT_EQ(o->GetColorModifier(2000), 0x102030u);
}

TEST_F(AppearanceTest, BlendsShareThePreviousColourWord)
{
    GameObject* o = Make(YOK::Point(100, 100, 0));
    o->SetOpacity(0, 0, 1000);
    EXPECT_EQ(o->GetOpacity(500), 50);
    // A colour blend started mid-fade rewrites the start values: the fade jumps to its end.
    o->SetColorModifier(0x646464, 500, 1000);
    // The fade lost its start value, so at 600 it already reads its target, 0.
    EXPECT_EQ(o->GetOpacity(600), 0);
    o->SetColorModifier(0x000000, 1000, 1000);
    // Opacity now runs from 0 to 100 between 1500 and 2500, giving 50 at 2000, while the colour
    // reads its target with the mark still set.
    o->SetOpacity(100, 1500, 1000); // finishes the colour blend
    EXPECT_EQ(o->GetColorModifier(1600), 0xFF000000u);
    EXPECT_EQ(o->GetOpacity(2000), 50);
}

TEST_F(AppearanceTest, VisualOpacityMultipliesTheAncestors)
{
    GameObject* parent = Make(YOK::Point(100, 100, 0));
    GameObject* child = Make(YOK::Point(100, 100, 0));
    parent->Attach(child);
    parent->SetOpacity(50, 0, 0);
    child->SetOpacity(50, 0, 0);
    // The parent's 50 scales the child's 50: 50 * 50 / 100 = 25.
    EXPECT_EQ(child->GetVisualOpacity(0), 25);
    EXPECT_EQ(parent->GetVisualOpacity(0), 50);
}

TEST_F(AppearanceTest, PlayerMovesTheEnumerationMask)
{
    GameObject* o = Make(YOK::Point(100, 100, 0));
    EXPECT_EQ(o->GetPlayer(), 0);
    EXPECT_EQ(o->GetEnumFlags() & 1u, 1u);
    o->SetPlayer(3);
    EXPECT_EQ(o->GetPlayer(), 3);
    // Player 0 sets bit 0; player 3 clears it and sets bit 3, value 8, so the set bit follows the
    // player.
    EXPECT_EQ(o->GetEnumFlags() & 0x9u, 8u);
    o->SetPlayer(-1);
    EXPECT_EQ(o->GetPlayer(), -1);
    o->SetColor(0x123456);
    o->SetSIModulation(40);
    o->SetMaterialID(YOK::StrID("Gold"));
    EXPECT_EQ(o->GetColor(), 0x123456u);
    EXPECT_EQ(o->GetSIModulation(), 40);
    EXPECT_EQ(o->GetMaterialID(), YOK::StrID("Gold"));
}

TEST_F(AppearanceTest, UserValues)
{
    GameObject* o = Make(YOK::Point(100, 100, 0));
    o->SetUserEx(1, 0);
    EXPECT_TRUE(o->IsDefaultEx()); // storing 0 makes no record
    // The halves pack as hi << 16 | lo, so 0x1234 and 0x5678 give 0x12345678.
    o->SetUserEx16(2, 0x1234, 0x5678);
    EXPECT_EQ(o->GetUserEx(2), 0x12345678);
    unsigned hi = 9, lo = 9;
    o->GetUserEx16(2, hi, lo);
    EXPECT_EQ(hi, 0x1234u);
    EXPECT_EQ(lo, 0x5678u);
    // 1 << 16 and 0x10000 land on the same bit, so the word is 0x10000 and reads back as hi 1, lo
    // 0.
    o->SetUserEx16(2, 1, 0x10000); // the halves overlap
    EXPECT_EQ(o->GetUserEx(2), 0x10000);
    o->GetUserEx16(2, hi, lo);
    EXPECT_EQ(hi, 1u);
    EXPECT_EQ(lo, 0u);
    // Index 8 is out of range: the write is dropped and the read gives 0. Index 9 zeroes both
    // outputs.
    o->SetUserEx(8, 5);
    EXPECT_EQ(o->GetUserEx(8), 0);
    o->GetUserEx16(9, hi, lo);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(lo, 0u);
    o->SetUserEx(7, -5);
    EXPECT_EQ(o->GetUserEx(7), -5);
}

// Members read the twin that the class's script constructor makes.
class MemberTest : public zektest::GameObjectTest
{
  protected:
    // Builds the Lua state and defines TestClass.new, which makes the twin table and files it in
    // __cobjectToCObject under the engine object. The old game links are saved so TearDown can
    // restore them.
    void SetUp() override
    {
        GameObjectTest::SetUp();
        L = ZEK::LuaCreateEnvironment();
        ZEK::g_pLua = L;
        ZEK::LuaRegisterTypes(L);
        ASSERT_EQ(luaL_dostring(L, R"(
            __cobjectToCObject = {}
            g_Classes = { TestClass = {
                new = function(cls, _, obj)
                    local t = { text = "12", number = 7, yes = true, no = false,
                                where = point(1, 2, 3), list = { 4, "x", 5 },
                                points = { point(1, 1), 7, point(2, 2) } }
                    __cobjectToCObject[obj] = t
                    return t
                end } }
        )"),
                  0)
            << lua_tostring(L, -1);
        cls.m_nClassFlags = ZEK::cfLuaObject;
        m_oldLinks = ZEK::GetLuaGameLinks();
        ZEK::InstallGameObjectLinks();
    }
    void TearDown() override
    {
        GameObjectTest::TearDown();
        ZEK::GetLuaGameLinks() = m_oldLinks;
        // g_pLua is cleared before lua_close so it never names a closed state.
        ZEK::g_pLua = nullptr;
        lua_close(L);
    }
    lua_State* L = nullptr;
    ZEK::LuaGameLinks m_oldLinks;
};

TEST_F(MemberTest, GettersJudgeTheFieldType)
{
    GameObject* o = new GameObject(&cls, true, YOK::Point(100, 100, 0));
    const int top = lua_gettop(L);
    // Only numbers and booleans give integers (true is 1, false is 0); a string, even a numeric
    // one, or a missing field gives -2147483647.
    EXPECT_EQ(o->GetMemberInt(YOK::StrID("text")), -2147483647); // a numeric string is not converted
    EXPECT_EQ(o->GetMemberInt(YOK::StrID("number")), 7);
    EXPECT_EQ(o->GetMemberInt(YOK::StrID("yes")), 1);
    EXPECT_EQ(o->GetMemberInt(YOK::StrID("no")), 0);
    EXPECT_EQ(o->GetMemberInt(YOK::StrID("missing")), -2147483647);
    EXPECT_STREQ(o->GetMemberStr(YOK::StrID("text")), "12");
    EXPECT_EQ(o->GetMemberStr(YOK::StrID("number")), nullptr);
    EXPECT_TRUE(o->GetMemberBool(YOK::StrID("yes")));
    EXPECT_FALSE(o->GetMemberBool(YOK::StrID("number")));
    EXPECT_EQ(o->GetMemberPoint(YOK::StrID("where")), YOK::Point(1, 2, 3));
    // A missing or non-point field gives INT32_MIN, INT32_MIN, kUnsetZ.
    EXPECT_EQ(o->GetMemberPoint(YOK::StrID("missing")), YOK::Point(INT32_MIN, INT32_MIN, YOK::kUnsetZ));
    EXPECT_EQ(o->GetMemberPoint(YOK::StrID("number")), YOK::Point(INT32_MIN, INT32_MIN, YOK::kUnsetZ));
    std::vector<int> ints{99};
    // The vector is cleared first, dropping the 99, then takes only the numeric elements, so {4,
    // "x", 5} gives {4, 5}; a field that is not a table leaves it empty.
    o->GetMemberIntVector(YOK::StrID("list"), ints);
    EXPECT_EQ(ints, (std::vector<int>{4, 5}));
    o->GetMemberIntVector(YOK::StrID("number"), ints);
    EXPECT_TRUE(ints.empty());
    // Engine code is not inside a protected call here: an element that is not a point is skipped.
    std::vector<YOK::Point> points;
    o->GetMemberPointVector(YOK::StrID("points"), points);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1], YOK::Point(2, 2));
    EXPECT_EQ(lua_gettop(L), top);

    o->SetMemberStr(YOK::StrID("label"), "tower");
    o->SetMemberBool(YOK::StrID("no"), true);
    EXPECT_STREQ(o->GetMemberStr(YOK::StrID("label")), "tower");
    EXPECT_TRUE(o->GetMemberBool(YOK::StrID("no")));
    EXPECT_EQ(lua_gettop(L), top);
}

} // namespace zekGameObjectAppearanceTests
