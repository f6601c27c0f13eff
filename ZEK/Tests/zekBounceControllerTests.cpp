/*
 * Steps the bounce controller exported to scripts, inside a world fixture. SetUp loads the
 * controller functions and makes one object at (1000, 1000, 500), bound to obj; each test builds a
 * controller with CreateBounceController(obj, velocity, three numbers, step) and calls Simulate,
 * whose results are a rest flag, the new position and the milliseconds used. FlatTerrain gives a
 * ground at height 0, and one test puts a house with a block-pass roof under the object. Other
 * tests check that a controller rebuilt from its 56-byte persisted state keeps stepping alike and
 * that bad arguments create nothing.
 */
#include "zekBounceController.h"
#include "zekWorldScriptFixture.h"

#include <memory>

namespace zekBounceControllerTests
{

class BounceTest : public zektest::WorldScriptTest
{
  protected:
    void SetUp() override
    {
        WorldScriptTest::SetUp();
        ZEK::LoadBounceControllerFuncs(L);
        // The expected positions below are measured from this start.
        thrown = Make(YOK::Point(1000, 1000, 500));
        // Exposes the object to scripts as obj.
        SetTwin("obj", thrown);
    }
    void FlatTerrain()
    {
        realm->terrain = std::make_unique<ZEK::Terrain>();
        realm->terrain->Reset(65, 65); // flat at 0
    }
    ZEK::GameObject* thrown = nullptr;
};

} // namespace zekBounceControllerTests

using zekBounceControllerTests::BounceTest;

TEST_F(BounceTest, SlowPointRestsAfterOneStep)
{
    // No terrain, gravity 0, drag 0: a speed below 50 rests at once, and the whole step is used.
    EXPECT_EQ(Run("c = CreateBounceController(obj, point(30, 0, 0), 0, 0, 0, 40) return c:Simulate()"),
              "true|(1001,1000,500)|40");
    // Speed 30 over a 40 ms step moves 30 x 0.04 = 1.2, read as 1 unit; speed 300 moves 12 and
    // does not rest.
    EXPECT_EQ(Run("c = CreateBounceController(obj, point(300, 0, 0), 0, 0, 0, 40) return c:Simulate()"),
              "false|(1012,1000,500)|40");
    // With drag 0 the speed is unchanged after the step.
    EXPECT_EQ(Run("return c:GetVelocity()"), "(300,0,0)");
}

TEST_F(BounceTest, BouncesOnTheTerrainAndComesToRest)
{
    FlatTerrain();
    ASSERT_EQ(Run("c = CreateBounceController(obj, point(120, 0, -6000), 1000, 0, 500, 100)"), "");
    // The first step meets the ground after five sixths of its length and bounces up with half the speed.
    EXPECT_EQ(Run("return c:Simulate()"), "false|(1010,1000,0)|83");
    const std::string v = Run("return c:GetVelocity()");
    const int z = std::stoi(v.substr(v.rfind(',') + 1));
    // The bounce speed must land near half of 6000.
    EXPECT_GT(z, 2500) << v;
    EXPECT_LT(z, 3200) << v;
    std::string last;
    // Steps until a result starts with true, at most 200 times.
    for (int i = 0; i < 200 && last.rfind("true", 0) != 0; ++i)
        last = Run("return c:Simulate()");
    EXPECT_EQ(last.rfind("true", 0), 0u) << last;
}

TEST_F(BounceTest, StopsAtBlockPassSurfaces)
{
    ZEK::Entity::State roof = zektest::MakeState(1000, true);
    // The roof is a single triangle 200 above the house's origin.
    roof.surfaces[13] = {
        zektest::Tri(YOK::Point(-400, -400, 200), YOK::Point(400, -400, 200), YOK::Point(0, 400, 200))};
    roof.surfacesBox = YOK::Box(YOK::Point(-400, -400, 0), YOK::Point(400, 400, 300));
    roof.surfacesKindMask = ZEK::asBlockPass;
    std::vector<ZEK::Entity::State> states;
    states.push_back(std::move(roof));
    ZEK::Entity house;
    house.Build(YOK::StrID("House"), "Buildings/House", std::move(states), 1);
    // A copy of the fixture class whose entity is the house, so the object built below carries the
    // roof.
    ZEK::CStaticClass houseClass = cls;
    houseClass.m_pEntity = &house;
    // Left to the session, which frees it at the end of the test.
    new ZEK::GameObject(&houseClass, false, YOK::Point(1000, 1000, 0));
    ASSERT_EQ(Run("c = CreateBounceController(obj, point(0, 0, -4000), 0, 0, 0, 100)"), "");
    // The fall from 500 meets the roof at 200 after 300 / 4000 s = 75 ms.
    EXPECT_EQ(Run("return c:Simulate()"), "false|(1000,1000,200)|75");
    EXPECT_EQ(Run("return c:GetVelocity()"), "(0,0,4000)");
    // Leaving the face it rests on does not hit it again.
    EXPECT_EQ(Run("return c:Simulate()"), "false|(1000,1000,600)|100");
    session.reset(); // frees the house before its class and entity go
}

TEST_F(BounceTest, PersistInfoRoundTripsTheNextStep)
{
    FlatTerrain();
    ASSERT_EQ(Run("a = CreateBounceController(obj, point(700, 300, -3000), 980, 200, 300, 40)"), "");
    for (int i = 0; i < 5; ++i)
        ASSERT_NE(Run("return a:Simulate()"), "");
    // The second result of GetPersistInfo is the state string, 56 bytes long.
    ASSERT_EQ(Run("local o, s = a:GetPersistInfo() state = s return #s"), "56");
    ASSERT_EQ(
        Run("b = UnpersistBounceController(obj, state) return getmetatable(b) == GetBounceControllerMeta()"),
        "true");
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Run("return a:Simulate()"), Run("return b:Simulate()")) << i;
    EXPECT_EQ(Run("return a:GetVelocity()"), Run("return b:GetVelocity()"));
}

TEST_F(BounceTest, BadArgumentsAndStates)
{
    const struct
    {
        const char* call;
        const char* result;
    } cases[] = {
        {"select('#', UnpersistBounceController(obj, string.rep('x', 55)))", "0"}, // short state refused
        {"select('#', UnpersistBounceController(obj, string.rep('x', 57)))", "0"},
        {"select('#', UnpersistBounceController(5, string.rep('x', 56)))", "0"},
        {"select('#', CreateBounceController(obj, point(1, 1, 1), 1, 1, 1))", "0"},
        {"select('#', CreateBounceController(obj, 4, 1, 1, 1, 1))", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(std::string("return ") + c.call), c.result) << c.call;
    // The length error names both sizes.
    EXPECT_NE(zektest::g_console.AllErrors().find("56 bytes expected, got 55"), std::string::npos);
    // A plain table as self raises an error naming the expected type, which Run returns as text.
    const std::string wrong = Run("local c = CreateBounceController(obj, point(1, 1, 1), 1, 1, 1, 1) "
                                  "return c.Simulate({})");
    EXPECT_NE(wrong.find("'BounceController' expected"), std::string::npos) << wrong;
}
