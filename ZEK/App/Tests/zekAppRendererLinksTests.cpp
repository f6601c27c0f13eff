// The renderer's links as the game installs them: the script view functions answer from the game's terrain
// cursor, and the game objects' ray tests meet their boxes without a test-installed slab function.
#include "zekAppGame.h"
#include "zekAppRendererLinks.h"

#include "crTerminal.h"
#include "luaExports.h"
#include "luaGameLinks.h"
#include "luaViewExports.h"
#include "qvCameraScript.h"
#include "qvPreciseSelection.h"
#include "qvTerrainCursor.h"
#include "reBounds.h"
#include "reCamera.h"
#include "reFrame.h"
#include "reFrameController.h"
#include "zekGameObjectFixture.h"
#include "zekScriptFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace zekAppRendererLinksTests
{

// Each case checks the hit flag and, on a hit, the point reached. For example, start (-5, 0, 0)
// with direction (2, 0, 0) reaches x = -1 at t = 2, giving (-1, 0, 0). With direction (1, 0.5, 0),
// y is already 2 when x reaches -1 at t = 4, so the ray misses. A start inside the box reports
// where the ray leaves it.
TEST(zekAppRendererLinks, SlabTestEntersTheBoxOrLeavesItFromInside)
{
    const D3DXVECTOR3 mn(-1, -1, -1), mx(1, 1, 1);
    const struct
    {
        D3DXVECTOR3 start, dir;
        bool hit;
        D3DXVECTOR3 at;
    } cases[] = {
        {{-5, 0, 0}, {2, 0, 0}, true, {-1, 0, 0}},         // enters the near face
        {{-5, -5, 0.5f}, {1, 1, 0}, true, {-1, -1, 0.5f}}, // through the edge
        {{0, 0.5f, 0}, {0, 0, -3}, true, {0, 0.5f, -1}},   // from inside: where it leaves
        {{5, 0, 0}, {1, 0, 0}, false, {}},                 // the box lies behind
        {{-5, 2, 0}, {1, 0, 0}, false, {}},                // parallel beside the box
        {{-5, 0, 0}, {1, 0.5f, 0}, false, {}},             // passes above the near face's corner
        {{0, 0, 0}, {0, 0, 0}, false, {}},                 // no direction
    };
    for (const auto& c : cases)
    {
        // The sentinel (7, 7, 7) shows whether a miss wrote to the output point.
        D3DXVECTOR3 at(7, 7, 7);
        EXPECT_EQ(ZEK::IntersectRayBox(mn, mx, c.start, c.dir, at), c.hit) << c.start.x << "," << c.dir.y;
        if (c.hit)
        {
            EXPECT_NEAR(at.x, c.at.x, 1e-5f);
            EXPECT_NEAR(at.y, c.at.y, 1e-5f);
            EXPECT_NEAR(at.z, c.at.z, 1e-5f);
        }
        else
            EXPECT_EQ(at, D3DXVECTOR3(7, 7, 7)) << "a miss leaves the hit alone";
    }
}

// A game over a realm with one box 2 m wide and 2 m high at (10 m, 10 m); the camera looks straight down on
// it from 20 m.
class RendererLinksTest : public zektest::ScriptTest
{
  protected:
    // Update does nothing, so the frame keeps the downward look set in SetUp for every query.
    struct Controller final : QV::FrameController
    {
        void Update(float) override {}
    };

    void SetUp() override
    {
        ScriptTest::SetUp();
        m_view = ZEK::GetLuaViewLinks();
        m_objects = ZEK::GetGameObjectLinks();
        m_luaGame = ZEK::GetLuaGameLinks();
        // Scripts see "box" for m_box and "other" for any other object, so results compare as
        // plain strings. The lambda has no captures and reaches the fixture through s_self.
        ZEK::GetLuaGameLinks().pushLuaObject = [](lua_State* S, ZEK::GameObject* o)
        { lua_pushstring(S, o == s_self->m_box ? "box" : "other"); };
        ZEK::LuaLoadExportsForGlobalLua(L);
        ZEK::LuaLoadExportsForGameLua(L);
        lua_settop(L, 0);

        m_session = std::make_unique<ZEK::GameSession>();
        m_realm = new zektest::MapRealm(102400);
        m_session->InitRealm(m_realm);
        ZEK::g_pGameSession = m_session.get();
        zektest::g_console.errors.clear(); // the realm's start calls script hooks nobody loaded here
        std::vector<ZEK::Entity::State> states(1);
        // The box spans -100..100 in x and y and 0..200 in z, the 2 m the class comment gives. So
        // 100 game units make a metre, and an object placed at (1000, 1000) sits at (10 m, 10 m).
        const int32_t box[6] = {-100, -100, 0, 100, 100, 200};
        std::copy(std::begin(box), std::end(box), states[0].box);
        m_entity.Build(YOK::StrID("LinkBox"), "Props/LinkBox", std::move(states), 1);
        m_cls.m_ClassName = YOK::StrID("LinkBoxClass");
        m_cls.m_nDefaultEnumFlags = 1;
        m_cls.m_nFadeDistanceMin = m_cls.m_nFadeDistanceMax = -1;
        m_cls.m_pEntity = &m_entity;

        YOK::Terminal::SetSizesForTesting(800, 600, 800, 600, false);
        QV::TerrainCursor::SetEngineTerrainQuery([] { return true; });
        // The aspect ratio matches the 800 by 600 terminal size set just above, so the window
        // centre projects to the frame's look-at point.
        m_camera.m_fAspect = 800.0f / 600.0f;
        // Looking from (10, 10, 20) down to (10, 10, 0) with +y up, a cursor at the window centre
        // casts straight down onto game point (1000, 1000).
        m_frame.LookAt(D3DXVECTOR3(10, 10, 20), D3DXVECTOR3(10, 10, 0), D3DXVECTOR3(0, 1, 0), false);
        m_controller.AttachFrame(&m_frame);
        // s_self must be set before the camera links that dereference it are installed.
        s_self = this;
        QV::CameraScriptLinks camera;
        camera.current = [] { return static_cast<QV::FrameController*>(&s_self->m_controller); };
        camera.gameCamera = [] { return &s_self->m_camera; };
        QV::SetCameraScriptLinks(camera);
        QV::PreciseSelection::ResetForTesting();

        // The view links answer from m_game's terrain cursor, so g_pGame and the cursor's realm
        // are set before the links are installed.
        ZEK::g_pGame = &m_game;
        m_game.GetTerrainCursor()->SetRealm(m_realm);
        ZEK::InstallRendererViewLinks();
        ZEK::InstallRendererObjectLinks();
    }
    // TearDown clears globals in roughly reverse order and restores the three saved link tables
    // last, just before the script state is torn down.
    void TearDown() override
    {
        ZEK::g_pGame = nullptr;
        QV::PreciseSelection::ResetForTesting();
        QV::SetCameraScriptLinks({});
        m_controller.AttachFrame(nullptr);
        QV::TerrainCursor::SetEngineTerrainQuery(nullptr);
        YOK::Terminal::ResetForTesting();
        m_session.reset();
        ZEK::g_pGameSession = nullptr;
        ZEK::GetLuaGameLinks() = m_luaGame;
        ZEK::GetGameObjectLinks() = m_objects;
        ZEK::GetLuaViewLinks() = m_view;
        ScriptTest::TearDown();
    }
    // The enum flags combine 1, the class's default, with visible and selectable. The position is
    // set again through SetPos after construction.
    ZEK::GameObject* Place(const YOK::Point& at)
    {
        auto* o = new ZEK::GameObject(&m_cls, false, at);
        o->SetEnumFlags(1 | ZEK::efVisible | ZEK::efSelectable);
        o->SetPos(at, 0, 0);
        return o;
    }

    static inline RendererLinksTest* s_self = nullptr;
    ZEK::LuaViewLinks m_view;
    ZEK::GameObjectLinks m_objects;
    ZEK::LuaGameLinks m_luaGame;
    std::unique_ptr<ZEK::GameSession> m_session;
    zektest::MapRealm* m_realm = nullptr;
    ZEK::Entity m_entity;
    ZEK::CStaticClass m_cls;
    QV::Camera m_camera;
    QV::Frame m_frame;
    Controller m_controller;
    ZEK::Game m_game;
    ZEK::GameObject* m_box = nullptr;
};

// Two objects are placed, but only m_box lies under the downward ray from the window centre. The
// point(0, 0) corner query meets nothing and answers nil.
TEST_F(RendererLinksTest, ScriptViewFunctionsAnswerTheCursorsObject)
{
    m_box = Place({1000, 1000, 0});
    Place({5000, 5000, 0}); // off the ray

    YOK::Point hit;
    // A ray from 1000 units up meets the box's top face at z = 200, its highest extent.
    EXPECT_TRUE(m_box->TestRay({1000, 1000, 1000}, {0, 0, -1}, hit, false, nullptr, YOK::IntersectNone));
    EXPECT_EQ(hit, YOK::Point(1000, 1000, 200)) << "the top of the box";

    YOK::Terminal::SetMousePos(400, 300); // the window centre, straight down
    // Each expected string joins the script's return values with "|".
    const zektest::ScriptCase cases[] = {
        {"return GetTerrainCursorObjXY(point(400, 300)), GetTerrainCursorObjXY(point(0, 0))", "box|nil"},
        {"return GetTerrainCursorObjSelXY(point(400, 300))", "box"},
        {"return tco()", "box|nil|true"}, // no precise pick: the ray test ran
        {"return GetClosestSurfHitPoint():z()", "200"},
        {"local p = GetTerrainCursorXY(point(400, 300)) return p:x(), p:y()", "1000|1000"},
        {"SetPreciseCursorFilter(5) return GetPreciseSelectionFilter(), GetPreciseCursorObj()", "5|nil"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Run(c.source), c.expected) << c.source;
    EXPECT_TRUE(zektest::g_console.errors.empty()) << zektest::g_console.AllErrors();

    // Without the game the cursor functions answer nothing.
    ZEK::g_pGame = nullptr;
    EXPECT_EQ(Run("return GetTerrainCursorObjXY(point(400, 300)), GetTerrainCursor()"), "nil");
}

// The box sits at (5000, 5000), off the centre ray, so any answer naming it must come from the
// precise pick. The third value of tco turns false here, where the ray-test case answered true.
TEST_F(RendererLinksTest, APrecisePickAnswersWithoutTheRayTest)
{
    namespace PS = QV::PreciseSelection;
    m_box = Place({5000, 5000, 0}); // off the ray: only the pick names it
    const float origin[3] = {0, 0, 0}, direction[3] = {0, 0, 1};
    PS::SetRayForTesting(0, 0, origin, direction);
    PS::SetHasBeenNewTouchEvent();
    const QV::BSphere sphere{{0, 0, 5}, 1};
    // Starting at 255 proves that AllocObjectStencil wrote the value 2.
    char stencil = char(255);
    PS::AllocObjectStencil(m_box, &sphere, &stencil);
    ASSERT_EQ(uint8_t(stencil), 2);
    PS::SetWaitLimit(1);
    PS::GetObj(); // nothing picks in time: the touch is answered
    // The picked value equals the stencil 2 allocated to m_box, so the pick resolves to it.
    PS::SetPickedValueForTesting(2);

    EXPECT_EQ(Run("return GetPreciseCursorObj(), GetTerrainCursorObjXY(point(400, 300))"), "box|box");
    YOK::Terminal::SetMousePos(400, 300);
    EXPECT_EQ(Run("return tco()"), "box|nil|false");
}

} // namespace zekAppRendererLinksTests
