/*
 * Tests the camera script tables cameraRTS, camera3p, cameraFly and camera as installed on a
 * ZEK::Game. SetUp points g_pGame at the fixture's game, installs the scripts, registers the
 * camera and DTM tables, makes the strategy camera see an active window and takes
 * s_LuaAndGameStateCS. TearDown undoes these steps in reverse order. Rts reaches the active
 * strategy camera through the game's frame controller, and the tests step that controller by hand
 * with Update.
 */
#include "zekAppCamera.h"
#include "zekAppGame.h"

#include "qvCameraScript.h"
#include "reDtmLua.h"
#include "qvRtsCam.h"
#include "qvThirdPersonCam.h"
#include "zekScriptFixture.h"

#include <gtest/gtest.h>

namespace zekAppCameraScriptTests
{

class CameraScriptTest : public zektest::ScriptTest
{
  protected:
    void SetUp() override
    {
        zektest::ScriptTest::SetUp();
        ZEK::g_pGame = &m_game;
        ZEK::Game::InstallCameraScripts();
        // The script tables the engine's start-up registers at their steps.
        QV::LuaRegisterCamera(ZEK::g_pLua);
        QV::LuaRegisterDtm(ZEK::g_pLua);
        // The query always answers true, as if the window had focus.
        QV::RtsCam::SetWindowActiveQuery([] { return true; });
        ZEK::s_LuaAndGameStateCS.Enter(); // as on the game-state thread
    }
    void TearDown() override
    {
        // Leaves the section entered in SetUp before any other cleanup runs.
        ZEK::s_LuaAndGameStateCS.Leave();
        QV::RtsCam::SetWindowActiveQuery(nullptr);
        // Clears the links InstallCameraScripts set.
        QV::SetCameraScriptLinks({});
        ZEK::g_pGame = nullptr;
        zektest::ScriptTest::TearDown();
    }
    QV::RtsCam* Rts() const
    {
        // Null when there is no controller, when it is not a CameraController, or when its camera
        // is not an RtsCam.
        auto* c = dynamic_cast<ZEK::CameraController*>(m_game.GetFrameController());
        return c != nullptr ? dynamic_cast<QV::RtsCam*>(c->Get()) : nullptr;
    }
    ZEK::Game m_game;
};

TEST_F(CameraScriptTest, RtsActivationAppliesTheScriptPropertiesOnce)
{
    // Defaults before activation: inactive, zoom 1000, border 1.
    EXPECT_EQ(Run("return cameraRTS.IsActive(), cameraRTS.GetZoom(), cameraRTS.GetBorder()"), "false|1000|1");
    EXPECT_EQ(Run("return type(DTM.Enable)"), "function"); // registered with the camera functions
    // The qv.RTSCamera table is read when the camera is activated.
    ASSERT_EQ(Run("qv = {RTSCamera = {LookatDist = 30, MinZoom = 500, MaxZoom = 2000}} cameraRTS.Activate()"), "");
    QV::RtsCam* first = Rts();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetLookatDist(), 30.0f);
    // Active already: neither replaced nor given the table again.
    ASSERT_EQ(Run("qv.RTSCamera.LookatDist = 99 cameraRTS.Activate()"), "");
    EXPECT_EQ(Rts(), first);
    EXPECT_EQ(first->GetLookatDist(), 30.0f);
    EXPECT_EQ(Run("return cameraRTS.IsActive(), cameraRTS.GetZoomLimits()"), "true|500|2000");
    // 2000 and 7500 are the height interval as no script set it.
    EXPECT_EQ(Run("return cameraRTS.GetLookatDist(), cameraRTS.GetHeightInterval()"), "30|2000|7500");
    ASSERT_EQ(Run("cameraRTS.SetTiltSensitivity(80)"), "");
    // Only the tilt sensitivity changes, and zoom sensitivity keeps 50.
    EXPECT_EQ(Run("return cameraRTS.GetTiltSensitivity(), cameraRTS.GetZoomSensitivity()"), "80|50");
}

TEST_F(CameraScriptTest, ZoomIsSetAtOnceAndReportedAsAProportion)
{
    ASSERT_EQ(Run("cameraRTS.Activate() cameraRTS.SetZoom(1200)"), "");
    // Without a duration, the zoom is set at once.
    EXPECT_EQ(Run("return cameraRTS.GetZoom()"), "1200");
    ASSERT_EQ(Run("cameraRTS.SetZoom(1100)"), "");
    EXPECT_EQ(Run("return cameraRTS.GetZoomProportion(false, 10)"), "500");
    // Over half a second while locked.
    ASSERT_EQ(Run("camera.Lock() cameraRTS.SetZoom(1300, 500)"), "");
    EXPECT_EQ(Run("return camera.IsLocked(), cameraRTS.IsMoving()"), "true|true");
    // Halfway through 0.5 s the zoom is halfway from 1100 to 1300, so 1200.
    m_game.GetFrameController()->Update(0.25);
    EXPECT_EQ(Run("return cameraRTS.GetZoom()"), "1200");
    // At the full duration the target is reached and the movement stops.
    m_game.GetFrameController()->Update(0.25);
    EXPECT_EQ(Run("return cameraRTS.GetZoom(), cameraRTS.IsMoving()"), "1300|false");
}

TEST_F(CameraScriptTest, ScrollEdgeInsetSidesAndArgumentErrors)
{
    ASSERT_EQ(Run("cameraRTS.Activate()"), "");
    // The border is saved to compare after the inset call.
    const YOK::Box border = Rts()->GetEdgeScrollBorder();
    ASSERT_EQ(Run("cameraRTS.SetScrollEdgeInset(10, 5)"), "");
    // The two-argument inset leaves the edge-scroll border as it was.
    EXPECT_EQ(Rts()->GetEdgeScrollBorder(), border);
    // Reported, the script goes on, nothing changes.
    EXPECT_EQ(Run("cameraRTS.SetZoom() cameraRTS.SetYaw('x') cameraRTS.SetProperties(1) return 7"), "7");
    EXPECT_FALSE(zektest::g_console.errors.empty());
    // None of the failed calls changed the zoom from its default.
    EXPECT_EQ(Run("return cameraRTS.GetZoom()"), "1000");
}

TEST_F(CameraScriptTest, OtherCamerasReplaceTheCurrentOneAndAnswerOnlyForThemselves)
{
    ASSERT_EQ(Run("cameraRTS.Activate() camera3p.Activate()"), "");
    // Activating the third-person camera deactivates the strategy one, whose zoom still answers
    // 1000.
    EXPECT_EQ(Run("return cameraRTS.IsActive(), camera3p.IsActive(), cameraRTS.GetZoom()"), "false|true|1000");
    ASSERT_EQ(Run("camera3p.SetEye(point(100, 200, 300), 0) camera3p.SetLookAt(point(1100, 200, 300), 0)"), "");
    // A zero step applies the eye and look-at set with time 0.
    m_game.GetFrameController()->Update(0.0);
    // Looking along +x from the eye gives yaw 0.
    EXPECT_EQ(Run("local p = camera.GetPos() return p:x(), p:y(), p:z(), camera.GetYaw()"), "100|200|300|0");
    EXPECT_EQ(Run("local e = camera3p.GetEye() return e:x(), camera3p.GetYaw(), camera3p.GetPitch()"), "100|0|0");
    ASSERT_EQ(Run("cameraFly.Activate()"), "");
    // An inactive camera3p gives no eye, so the result ends after its IsActive.
    EXPECT_EQ(Run("return cameraFly.IsActive(), camera3p.IsActive(), camera3p.GetEye()"), "true|false");
}

// The drag-rectangle query's view of the camera: the strategy camera's points as the scripts read them, none
// from another camera.
TEST_F(CameraScriptTest, QueriesSeeTheStrategyCamerasPoints)
{
    YOK::Point eye, lookAt;
    // No strategy camera is active, so there are no points.
    EXPECT_FALSE(ZEK::GameRtsCameraPoints(eye, lookAt));
    ASSERT_EQ(Run("cameraRTS.Activate() cameraRTS.SetYaw(30)"), "");
    ASSERT_TRUE(ZEK::GameRtsCameraPoints(eye, lookAt));
    // Yaw 30 makes the eye and look-at differ in both x and y.
    EXPECT_NE(eye.x - lookAt.x, 0);
    EXPECT_NE(eye.y - lookAt.y, 0);
    const std::string expected = std::to_string(eye.x) + "|" + std::to_string(eye.y) + "|" +
                                 std::to_string(lookAt.x) + "|" + std::to_string(lookAt.y);
    EXPECT_EQ(Run("local e, l = cameraRTS.GetPosLookAt() return e:x(), e:y(), l:x(), l:y()"), expected);
    ASSERT_EQ(Run("camera3p.Activate()"), "");
    // Another active camera gives no points again.
    EXPECT_FALSE(ZEK::GameRtsCameraPoints(eye, lookAt));
}

} // namespace zekAppCameraScriptTests
