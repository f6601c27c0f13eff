#include "qvTerrainCursor.h"
#include "reCamera.h"
#include "reFrame.h"

#include "crTerminal.h"

#include <gtest/gtest.h>

#include <climits>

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

} // namespace qvTerrainCursorTests
