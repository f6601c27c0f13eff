#include "zekGameObjectFixture.h"

#include "qvCameraScript.h"
#include "qvPreciseSelection.h"
#include "qvArchitectCameraScope.h"
#include "qvArchitectMode.h"
#include "qvTerrainCursor.h"
#include "reBounds.h"
#include "reCamera.h"
#include "reEngine.h"
#include "reFrame.h"
#include "reFrameController.h"
#include "Particles/parManager.h"
#include "reShellLink.h"

#include "crTerminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace qvTerrainCursorTests
{

class TerrainCursorTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        YOK::Terminal::SetSizesForTesting(800, 600, 800, 600, false);
        s_active = true;
        QV::TerrainCursor::SetWindowActiveQuery([] { return s_active; });
        m_camera.m_fAspect = 800.0f / 600.0f;
    }
    void TearDown() override
    {
        QV::TerrainCursor::SetWindowActiveQuery(nullptr);
        YOK::Terminal::ResetForTesting();
    }
    static inline bool s_active = true;
    QV::TerrainCursor m_cursor;
    QV::Camera m_camera;
    QV::Frame m_frame;
};

TEST_F(TerrainCursorTest, RaysMissingEverythingAnswerThePlaneAheadOrTheEye)
{
    const struct
    {
        D3DXVECTOR3 target;
        YOK::Point expected;
    } cases[] = {
        {{20, 20, 5}, {1000, 1000, 0}},       // along +x +y, no map: nothing ahead, the eye's x, y
        {{10, 10, 50}, {1000, 1000, 0}},      // straight up: the height ceiling above the eye
        {{5, 10, 5}, {0, 1000, 0}},           // towards x = 0
    };
    for (const auto& c : cases)
    {
        m_frame.LookAt(D3DXVECTOR3(10, 10, 5), c.target, D3DXVECTOR3(0, 1, 0), false);
        YOK::Point direction;
        const YOK::Point p = m_cursor.ScreenToGame(400, 300, &m_frame, &m_camera, direction, nullptr);
        EXPECT_EQ(p.x, c.expected.x) << c.target.x << "," << c.target.y << "," << c.target.z;
        EXPECT_EQ(p.y, c.expected.y) << c.target.x << "," << c.target.y << "," << c.target.z;
    }
}

// An orthographic view casts parallel rays from the touched point: the plane ahead is met in line with the touch.
TEST_F(TerrainCursorTest, OrthographicRaysMeetThePlaneAheadOfTheTouchedPoint)
{
    m_camera.m_bOrthographic = true;
    m_camera.m_fOrthoWidth = 20.0f;
    m_camera.m_fOrthoHeight = 15.0f;
    m_frame.LookAt(D3DXVECTOR3(10, 10, 5), D3DXVECTOR3(5, 10, 5), D3DXVECTOR3(0, 0, 1), false); // towards x = 0
    const D3DXVECTOR3 start = m_frame.GetPos() - m_frame.GetAxisX() * 5.0f; // a quarter of the width left
    YOK::Point direction, origin;
    const YOK::Point p = m_cursor.ScreenToGame(200, 300, &m_frame, &m_camera, direction, &origin);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, int(std::lround(start.y * 100)));
    EXPECT_EQ(origin.y, p.y);
}

TEST_F(TerrainCursorTest, InactiveWindowLeavesNoCursorPoint)
{
    m_frame.LookAt(D3DXVECTOR3(10, 10, 5), D3DXVECTOR3(20, 20, 5), D3DXVECTOR3(0, 0, 1), false);
    m_cursor.Update(&m_frame, &m_camera);
    EXPECT_EQ(m_cursor.GetRayOrigin(), YOK::Point(1000, 1000, 500));
    EXPECT_TRUE(m_cursor.Render());
    s_active = false;
    m_cursor.Update(&m_frame, &m_camera);
    EXPECT_EQ(m_cursor.GetPos(), YOK::Point(INT_MAX, INT_MAX, INT_MAX));
    EXPECT_FALSE(m_cursor.Render());
}

// Picking: a camera 20 m above (10 m, 10 m) looking straight down on boxes 2 m wide and 2 m high.
class TerrainCursorPickTest : public zektest::GameObjectTest
{
  protected:
    struct Controller final : QV::FrameController
    {
        void Update(float) override {}
    };

    void SetUp() override
    {
        GameObjectTest::SetUp();
        std::vector<ZEK::Entity::State> states(1);
        const int32_t box[6] = {-100, -100, 0, 100, 100, 200};
        std::copy(std::begin(box), std::end(box), states[0].box);
        entity.Build(YOK::StrID("PickEntity"), "Units/Pick", std::move(states), 1);
        lightClass = cls;
        lightClass.m_nClassFlags = 512; // a point light
        YOK::Terminal::SetSizesForTesting(800, 600, 800, 600, false);
        QV::TerrainCursor::SetEngineTerrainQuery([] { return s_terrain; });
        s_terrain = true;
        m_savedLinks = ZEK::GetGameObjectLinks();
        ZEK::GetGameObjectLinks().intersectRayBox = &Slab;
        m_camera.m_fAspect = 800.0f / 600.0f;
        m_frame.LookAt(D3DXVECTOR3(10, 10, 20), D3DXVECTOR3(10, 10, 0), D3DXVECTOR3(0, 1, 0), false);
        m_controller.AttachFrame(&m_frame);
        s_self = this;
        QV::CameraScriptLinks links;
        links.current = [] { return static_cast<QV::FrameController*>(&s_self->m_controller); };
        links.gameCamera = [] { return &s_self->m_camera; };
        QV::SetCameraScriptLinks(links);
        QV::PreciseSelection::ResetForTesting();
        m_cursor.SetRealm(realm);
    }
    void TearDown() override
    {
        QV::PreciseSelection::ResetForTesting();
        QV::SetCameraScriptLinks({});
        ZEK::GetGameObjectLinks() = m_savedLinks;
        QV::TerrainCursor::SetEngineTerrainQuery(nullptr);
        YOK::Terminal::ResetForTesting();
        m_controller.AttachFrame(nullptr);
        GameObjectTest::TearDown();
    }
    // Entry point of the ray into the box, else nothing.
    static bool Slab(const D3DXVECTOR3& mn, const D3DXVECTOR3& mx, const D3DXVECTOR3& s, const D3DXVECTOR3& d,
                     D3DXVECTOR3& hit)
    {
        const float lo[3] = {mn.x, mn.y, mn.z}, hi[3] = {mx.x, mx.y, mx.z};
        const float from[3] = {s.x, s.y, s.z}, along[3] = {d.x, d.y, d.z};
        float t0 = 0.0f, t1 = 1e30f;
        for (int i = 0; i < 3; ++i)
        {
            if (along[i] == 0.0f)
            {
                if (from[i] < lo[i] || from[i] > hi[i])
                    return false;
                continue;
            }
            float a = (lo[i] - from[i]) / along[i], b = (hi[i] - from[i]) / along[i];
            if (a > b)
                std::swap(a, b);
            t0 = std::max(t0, a);
            t1 = std::min(t1, b);
        }
        if (t0 > t1)
            return false;
        hit = s + d * t0;
        return true;
    }
    ZEK::GameObject* Place(const YOK::Point& at, uint32_t enumFlags, ZEK::CStaticClass* c = nullptr)
    {
        auto* o = new ZEK::GameObject(c != nullptr ? c : &cls, false, at);
        o->SetEnumFlags(1 | enumFlags);
        o->SetPos(at, 0, 0);
        return o;
    }

    static inline bool s_terrain = true;
    static inline TerrainCursorPickTest* s_self = nullptr;
    ZEK::GameObjectLinks m_savedLinks;
    ZEK::CStaticClass lightClass;
    QV::TerrainCursor m_cursor;
    QV::Camera m_camera;
    QV::Frame m_frame;
    Controller m_controller;
};

TEST_F(TerrainCursorPickTest, NearestHitWinsAndPointLightsAreNotSelectable)
{
    ZEK::GameObject* low = Place({1000, 1000, 0}, ZEK::efVisible | ZEK::efSelectable);
    low->SetGameFlags(ZEK::gofEditorSelection);
    ZEK::GameObject* high = Place({1000, 1000, 500}, ZEK::efVisible | ZEK::efSelectable);
    ZEK::GameObject* light = Place({1000, 1000, 900}, ZEK::efVisible | ZEK::efSelectable, &lightClass);
    Place({5000, 5000, 0}, ZEK::efVisible | ZEK::efSelectable); // off the ray

    const struct
    {
        bool selectable;
        ZEK::GameObject* result;
        int32_t hitZ;
        size_t hits;
    } cases[] = {
        {false, light, 1100, 3}, // the nearest box top
        {true, high, 700, 2},    // the light is skipped even though the ray meets it first
    };
    for (const auto& c : cases)
    {
        ZEK::GameObject* selected = nullptr;
        YOK::Point point;
        std::vector<ZEK::GameObject*> hits;
        std::vector<YOK::Point> points;
        EXPECT_EQ(m_cursor.GetObj(400, 300, selected, point, &hits, &points, c.selectable, false), c.result);
        EXPECT_EQ(selected, low) << "the nearest hit carrying the editor flag";
        EXPECT_EQ(point.z, c.hitZ);
        EXPECT_EQ(hits.size(), c.hits);
        EXPECT_EQ(points.size(), c.hits);
        EXPECT_TRUE(m_cursor.WasPreciseSelectionSkipped());
    }
    EXPECT_EQ(m_cursor.GetObj(400, 300), light);
    EXPECT_TRUE(m_cursor.IsPointingOnObject(low, 400, 300));
    EXPECT_FALSE(m_cursor.IsPointingOnObject(low, 0, 0));

    s_terrain = false; // the engine has no terrain yet
    EXPECT_EQ(m_cursor.GetObj(400, 300), nullptr);
}

TEST_F(TerrainCursorPickTest, PreciseSelectionAnswersWithoutRayTests)
{
    namespace PS = QV::PreciseSelection;
    ZEK::GameObject* onRay = Place({1000, 1000, 0}, ZEK::efVisible);
    ZEK::GameObject* parent = Place({5000, 5000, 0}, ZEK::efVisible | ZEK::efSelectable);
    ZEK::GameObject* picked = Place({5000, 5000, 0}, ZEK::efVisible); // off the ray
    parent->Attach(picked);
    ASSERT_EQ(picked->GetParent(), parent);

    // A touch gives the picked object slot 0 and the last pick read slot 0.
    const float origin[3] = {0, 0, 0}, direction[3] = {0, 0, 1};
    PS::SetRayForTesting(0, 0, origin, direction);
    PS::SetHasBeenNewTouchEvent();
    const QV::BSphere sphere{{0, 0, 5}, 1};
    char stencil = char(255);
    PS::AllocObjectStencil(picked, &sphere, &stencil);
    ASSERT_EQ(uint8_t(stencil), 2);
    PS::SetWaitLimit(1);
    PS::GetObj(); // nothing picks in time: the touch is answered
    PS::SetPickedValueForTesting(2);

    ZEK::GameObject* selected = nullptr;
    YOK::Point point;
    EXPECT_EQ(m_cursor.GetObj(400, 300, selected, point, nullptr, nullptr, false, false), picked);
    EXPECT_FALSE(m_cursor.WasPreciseSelectionSkipped());
    EXPECT_EQ(m_cursor.GetObj(400, 300, selected, point, nullptr, nullptr, true, false), parent);
    EXPECT_FALSE(m_cursor.WasPreciseSelectionSkipped());
    // A hit list asks for the ray tests.
    std::vector<ZEK::GameObject*> hits;
    EXPECT_EQ(m_cursor.GetObj(400, 300, selected, point, &hits, nullptr, false, false), onRay);
    EXPECT_TRUE(m_cursor.WasPreciseSelectionSkipped());
}

// Architect mode: the last frame was built through the engine's orthographic camera (the game's camera stays a
// perspective one), so a pick casts the parallel ray through the touched point of the view.
TEST_F(TerrainCursorPickTest, ArchitectModePicksAlongTheOrthographicRay)
{
    OrthoLink link;
    ArchitectCameraScope scope(link, nullptr);
    m_camera.m_fNear = 5.0f; // a perspective ray would be five times as long
    QV::Camera current = m_camera;
    current.m_Frame.LookAt(D3DXVECTOR3(10, 10, 20), D3DXVECTOR3(10, 10, 0), D3DXVECTOR3(0, 1, 0), true);
    scope.UseAsRenderCamera(current);

    // Half the view's 20 m width to the side of the eye at the left edge.
    const D3DXVECTOR3 side = m_frame.GetPos() - m_frame.GetAxisX() * 10.0f;
    const YOK::Point under(int(std::lround(side.x * 100)), int(std::lround(side.y * 100)), 0);
    ZEK::GameObject* centre = Place({1000, 1000, 0}, ZEK::efVisible);
    ZEK::GameObject* left = Place(under, ZEK::efVisible);
    const struct
    {
        int x;
        YOK::Point origin;
        ZEK::GameObject* picked;
    } cases[] = {
        {400, {1000, 1000, 2000}, centre},
        {0, {under.x, under.y, 2000}, left},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(m_cursor.GetObj(c.x, 300), c.picked) << c.x;
        EXPECT_EQ(m_cursor.GetRayOrigin(), c.origin) << c.x;
        EXPECT_EQ(m_cursor.GetRayDirection(), YOK::Point(0, 0, -49999)) << c.x; // f × 100 × 500, truncated
    }
}

// Architect mode over empty ground (no walkable surface, no map border ahead of a ray straight down): the
// point answered is the ground under the touch, where the parallel ray starts, not the one under the eye.
TEST_F(TerrainCursorPickTest, ArchitectModeAnswersTheGroundUnderAnOffCentreTouch)
{
    OrthoLink link;
    ArchitectCameraScope scope(link, nullptr);
    QV::Camera current = m_camera;
    current.m_Frame.LookAt(D3DXVECTOR3(10, 10, 20), D3DXVECTOR3(10, 10, 0), D3DXVECTOR3(0, 1, 0), true);
    scope.UseAsRenderCamera(current);
    QV::Camera seen;
    ASSERT_TRUE(QV::LastFrameCamera(seen));
    ASSERT_TRUE(seen.m_bOrthographic);

    const int x = 200, y = 450;
    float nx = 0, ny = 0;
    YOK::Terminal::NormalizeWindowPoint(x, y, nx, ny);
    const D3DXVECTOR3 under = m_frame.GetPos() + m_frame.GetAxisX() * (seen.m_fOrthoWidth / 2 * nx) -
                              m_frame.GetAxisY() * (seen.m_fOrthoHeight / 2 * ny);
    ZEK::GameObject* selected = nullptr;
    YOK::Point point;
    EXPECT_EQ(m_cursor.GetObj(x, y, selected, point, nullptr, nullptr, false, false), nullptr);
    EXPECT_NEAR(point.x, under.x * 100, 1);
    EXPECT_NEAR(point.y, under.y * 100, 1);
    EXPECT_GT(std::abs(point.x - 1000) + std::abs(point.y - 1000), 500); // well off the eye's ground point
}

} // namespace qvTerrainCursorTests
